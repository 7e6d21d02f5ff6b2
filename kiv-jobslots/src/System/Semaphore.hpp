// Module System.Semaphore: named counting semaphores that several processes share.
#pragma once

#include <cstdint>
#include <string>

#include "System/Semaphore.data.hpp"
#include "System/Semaphore/Posix.data.hpp"
#include "rts/rts.hpp"

namespace System::Semaphore {

/*
 * Values at run time (Semaphore.data):
 *
 *   SemaphoreName   the name, a String (SemaphoreName and getSemaphoreName are the identity)
 *   Semaphore       [semaphoreName][semaphore]: the name and the system's semaphore, a foreign
 *                   pointer closed by its finaliser once the last reference is gone
 *   WaitId          [waitingThreadId]: kiv-base's ThreadId of the waiting thread
 *   AbstractSem     [acquireSem][releaseSem]: two IO actions
 *
 * Names reach the system in the file-system encoding (UTF-8, bytes that do not decode kept as
 * they were read); the C library takes a name without any '/' (a leading one is ignored).  A name
 * holding a NUL, or a character the encoding refuses, is refused with InvalidArgument before any
 * call.  Every failure of the system is kiv-base's IOException of errno, located at the call
 * ("semOpen", "semWait", "semTryWait", "semPost", "semGetValue", "semUnlink") and naming the
 * semaphore as its file name:
 *
 *   "jobs: semOpen: already exists (File exists)"
 *
 * Waiting (Note [Calls that cannot be woken] in Kiv/Internal/IO/Errno.hpp): a wait runs in slices
 * of at most 10 ms, between which a kill reaches the waiting thread when it is unmasked or masked
 * interruptibly; a wait that has taken its unit returns normally, whatever was queued meanwhile.
 * Every function that ends in rts::World is an action; the others are pure.
 */

/// SemaphoreName s / getSemaphoreName n: the identity; Eq_SemaphoreName compares the strings.
rts::Ref SemaphoreName(rts::Ref s);
rts::Ref getSemaphoreName(rts::Ref n);
extern const rts::Ref SemaphoreName_closure, getSemaphoreName_closure, Eq_SemaphoreName;

/// createSemaphore name n: a new semaphore of n units under the name; the open's IOException
/// (AlreadyExists when the name exists) is raised again unchanged.
rts::Ref createSemaphore(rts::Ref name, rts::Ref n, rts::World);
/// freshSemaphore prefix n: a new semaphore under prefix ++ "_" ++ the base-62 digits of s + k
/// for the first k from 0 to 32 whose creation succeeds; s is made of the process id and the clock
/// ticks since an arbitrary moment, so two processes start from different names.  After 33 failed
/// tries the last failure is raised.  An asynchronous exception is raised at once, never counted
/// as a failed try.
rts::Ref freshSemaphore(rts::Ref prefix, rts::Ref n, rts::World);
/// openSemaphore name: the existing semaphore of that name (NoSuchThing when there is none).
rts::Ref openSemaphore(rts::Ref name, rts::World);
/// waitOnSemaphore s: takes a unit, waiting as long as needed (killably: see above).
rts::Ref waitOnSemaphore(rts::Ref s, rts::World);
/// tryWaitOnSemaphore s: True when a unit was free and is now taken, else False.
rts::Ref tryWaitOnSemaphore(rts::Ref s, rts::World);
/// releaseSemaphore s n: gives back n units, one post at a time, asynchronous exceptions masked
/// throughout; nothing at all for n <= 0.  A failing post (the count at its maximum) raises after
/// the units posted before it, which stay posted.
rts::Ref releaseSemaphore(rts::Ref s, rts::Ref n, rts::World);
/// destroySemaphore s: removes s's name from the system (the same bytes opening used); handles
/// open anywhere go on working.  The handle itself is not closed.
rts::Ref destroySemaphore(rts::Ref s, rts::World);
/// getSemaphoreValue s: the current count, an Int.
rts::Ref getSemaphoreValue(rts::Ref s, rts::World);
/// forkWaitOnSemaphoreInterruptible s k: starts a thread that waits for a unit of s with
/// asynchronous exceptions masked interruptibly, then runs the action k gives for the outcome:
/// Right True once the unit is taken, Left the exception that ended the wait (a kill by
/// interruptWaitOnSemaphore, an error).  k runs masked; what it raises is reported by the
/// thread's handler, never the caller's business.  Returns the waiter's WaitId at once.
rts::Ref forkWaitOnSemaphoreInterruptible(rts::Ref s, rts::Ref k, rts::World);
/// interruptWaitOnSemaphore w: kills the waiter and returns once it has taken the kill (or has
/// ended).  A waiter still waiting gives k Left ThreadKilled within one slice; one that had taken
/// its unit already gives k Right True.
rts::Ref interruptWaitOnSemaphore(rts::Ref w, rts::World);
/// withAbstractSem sem action: acquireSem, the action in the caller's masking state, then
/// releaseSem however the action ends; the action's result, or its exception after the release.
rts::Ref withAbstractSem(rts::Ref sem, rts::Ref action, rts::World);
extern const rts::Ref createSemaphore_closure, freshSemaphore_closure, openSemaphore_closure,
    waitOnSemaphore_closure, tryWaitOnSemaphore_closure, releaseSemaphore_closure,
    destroySemaphore_closure, getSemaphoreValue_closure, forkWaitOnSemaphoreInterruptible_closure,
    interruptWaitOnSemaphore_closure, withAbstractSem_closure;

/// The digits of a fresh name's number: base 62 ("0"-"9", "a"-"z", "A"-"Z"), most significant
/// first, of its absolute value (of the largest Int for the smallest).
std::string base62_digits(int64_t v);

}  // namespace System::Semaphore
