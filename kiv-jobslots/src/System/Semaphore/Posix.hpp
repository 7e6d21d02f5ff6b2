// Module System.Semaphore.Posix: the C library's named semaphores for System.Semaphore (not part
// of the library's interface).
#pragma once

#include <semaphore.h>
#include <sys/types.h>

#include <cstdint>

#include "rts/rts.hpp"

namespace System::Semaphore::Posix {

/*
 * A Sem is a foreign pointer to the C library's sem_t, whose C finaliser calls sem_close once the
 * last reference is gone; every call below keeps it alive until the C library is done with the
 * address (Note [Finalised objects] in Kiv/Internal/Foreign.hpp).
 *
 * Names cross to the C library in the file-system encoding (UTF-8, round trip), the same bytes
 * for opening and unlinking.  A name that holds a NUL, or that the encoding refuses, is refused
 * with InvalidArgument before any call.  Every failure is kiv-base's IOException of errno, whose
 * location is the call ("semOpen", "semWait", ...) and whose file name is the semaphore's name,
 * the very string given.
 */

/// The open flags: create the semaphore when missing; fail when it exists (with create).
struct OpenSemFlags {
  bool create;
  bool exclusive;
};
/// The mode of a created semaphore (the process's umask applies).
inline constexpr mode_t stdFileMode = 0666;

/// semOpen name flags mode value: the Sem of the named semaphore, created with `value` units when
/// flags ask for it.  A value outside 0 .. SEM_VALUE_MAX is refused with InvalidArgument.
rts::Ref semOpen(rts::Ref name, OpenSemFlags flags, mode_t mode, int64_t value);
/// Waits until a unit is free and takes it, in timed slices that a kill reaches (Note [Calls that
/// cannot be woken] in Kiv/Internal/IO/Errno.hpp); a slice that took the unit returns normally.
void semThreadWait(rts::Ref sem, rts::Ref name);
/// The same wait, as the interruptible form reports it: true once the unit is taken.
bool semInterruptibleWait(rts::Ref sem, rts::Ref name);
/// Takes a unit when one is free: whether it did.
bool semTryWait(rts::Ref sem, rts::Ref name);
/// The current count.
int64_t semGetValue(rts::Ref sem, rts::Ref name);
/// Removes the name; open semaphores of that name go on working.
void semUnlink(rts::Ref name);

/// The sem_t of a Sem (evaluates it).  The caller keeps `sem` alive while it uses the address.
sem_t* sem_address(rts::Ref sem);
/// Raises the IOException of error number err at location, naming the semaphore.
[[noreturn]] void raise_errno(const char* location, int err, rts::Ref name);

}  // namespace System::Semaphore::Posix
