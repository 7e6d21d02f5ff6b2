// Module System.Semaphore.Posix: sem_open and its companions, with errors that name the semaphore.
#include "System/Semaphore/Posix.hpp"

#include <fcntl.h>
#include <limits.h>

#include <cerrno>
#include <string>

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Foreign.hpp"
#include "Kiv/Internal/IO/Encoding.hpp"
#include "Kiv/Internal/IO/Errno.hpp"
#include "Kiv/Internal/Types.hpp"
#include "Kiv/Types.hpp"

namespace System::Semaphore::Posix {

using rts::Ref;
namespace Enc = Kiv::Internal::IO::Encoding;
namespace Errno = Kiv::Internal::IO::Errno;
namespace Foreign = Kiv::Internal::Foreign;

namespace {

// The C finaliser of a Sem.  Runs on the finaliser thread once nothing refers to the Sem, so no
// call uses the address any more.
void close_sem(void* address) { ::sem_close(static_cast<sem_t*>(address)); }

// The bytes the C library gets for a name: the file-system encoding of every character, refused
// whole (InvalidArgument, naming the semaphore) when the encoding cannot take a character or the
// bytes hold a NUL, which the C library would take for the end of a shorter name.
std::string name_bytes(Ref name, const char* location) {
  std::u32string code_points = Enc::string_code_points(name);
  std::string bytes;
  if (Enc::utf8_encode(code_points.data(), code_points.size(), bytes, Enc::OnFailure::RoundTrip) !=
      Enc::kOk)
    raise_errno(location, EINVAL, name);
  Errno::refuse_nul(bytes, location, name);
  return bytes;
}

// The result of a call that failed with -1 when it is not EINTR: calls it again on EINTR.
template <class F>
auto again_on_eintr(F&& call) {
  for (;;) {
    auto r = call();
    if (r != -1 || errno != EINTR) return r;
  }
}

}  // namespace

void raise_errno(const char* location, int err, Ref name) {
  Errno::throw_errno_named(location, err, name);
}

sem_t* sem_address(Ref sem) {
  return reinterpret_cast<sem_t*>(
      const_cast<uint8_t*>(Foreign::ForeignPtr_field<0>(rts::eval(sem))));
}

Ref semOpen(Ref name, OpenSemFlags flags, mode_t mode, int64_t value) {
  std::string bytes = name_bytes(name, "semOpen");
  if (value < 0 || value > SEM_VALUE_MAX) raise_errno("semOpen", EINVAL, name);
  int oflag = (flags.create ? O_CREAT : 0) | (flags.create && flags.exclusive ? O_EXCL : 0);
  sem_t* s = ::sem_open(bytes.c_str(), oflag, mode, static_cast<unsigned>(value));
  while (s == SEM_FAILED && errno == EINTR)
    s = ::sem_open(bytes.c_str(), oflag, mode, static_cast<unsigned>(value));
  if (s == SEM_FAILED) raise_errno("semOpen", errno, name);
  namespace KI = Kiv::Internal::Types;
  return Foreign::newForeignPtr(KI::FunPtr(reinterpret_cast<rts::Addr>(&close_sem)),
                                KI::Ptr(reinterpret_cast<rts::Addr>(s)), rts::World{});
}

void semThreadWait(Ref sem, Ref name) {
  sem_t* s = sem_address(sem);
  // A free unit is taken without waiting (Note [Calls that cannot be woken]).
  if (again_on_eintr([s] { return ::sem_trywait(s); }) == 0) return Foreign::keep_alive(sem);
  if (errno != EAGAIN) raise_errno("semWait", errno, name);
  Errno::retry_sliced_with(
      [s](const timespec& deadline) { return ::sem_clockwait(s, CLOCK_MONOTONIC, &deadline); },
      [name](int err) { raise_errno("semWait", err, name); });
  Foreign::keep_alive(sem);
}

bool semInterruptibleWait(Ref sem, Ref name) {
  semThreadWait(sem, name);
  return true;
}

bool semTryWait(Ref sem, Ref name) {
  sem_t* s = sem_address(sem);
  int r = again_on_eintr([s] { return ::sem_trywait(s); });
  int err = errno;
  Foreign::keep_alive(sem);
  if (r == 0) return true;
  if (err == EAGAIN) return false;
  raise_errno("semTryWait", err, name);
}

int64_t semGetValue(Ref sem, Ref name) {
  sem_t* s = sem_address(sem);
  int value = 0;
  int r = ::sem_getvalue(s, &value);
  int err = errno;
  Foreign::keep_alive(sem);
  if (r != 0) raise_errno("semGetValue", err, name);
  return value;
}

void semUnlink(Ref name) {
  std::string bytes = name_bytes(name, "semUnlink");
  if (again_on_eintr([&] { return ::sem_unlink(bytes.c_str()); }) != 0)
    raise_errno("semUnlink", errno, name);
}

}  // namespace System::Semaphore::Posix
