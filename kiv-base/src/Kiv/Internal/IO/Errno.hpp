// Module Kiv.Internal.IO.Errno: system error numbers as IOExceptions, retrying interrupted calls,
// the wrapper of blocking system calls that have no descriptor to wait for, and the timed slices of
// calls that wait for something no thrower can wake.
#pragma once

#include <time.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

#include "Kiv/Internal/IO/Exception.hpp"
#include "rts/rts.hpp"

namespace Kiv::Internal::IO::Errno {

/// The IOErrorType value of an error number (OtherError for numbers the table does not know).
rts::Ref errno_kind(int err);

/*
 * The IOException of error number err: kind from the table, the location given, the system's
 * description of the number, the number itself, the handle (a Maybe value) and, when path is not
 * null, the file name.  `errno_to_io_error("openFile", ENOENT, Nothing, "/x")` shows as
 * "/x: openFile: does not exist (No such file or directory)".
 */
rts::Ref errno_to_io_error(const char* location, int err, rts::Ref handle, const char* path);

/// Raises errno_to_io_error for the current errno, with no handle.
[[noreturn]] void throw_errno(const char* location, const char* path = nullptr);
/// The same for a path that may hold NUL bytes (a path refused for holding one), kept whole.
[[noreturn]] void throw_errno(const char* location, std::string_view path);
/// Raises errno_to_io_error for err with the given handle (a Maybe value).
[[noreturn]] void throw_errno_handle(const char* location, int err, rts::Ref handle,
                                     const char* path);
/// Raises errno_to_io_error for err with no handle, naming `name` (a String, kept as it was
/// given) as the file name: a name of something that is not a file (a semaphore, a terminal).
[[noreturn]] void throw_errno_named(const char* location, int err, rts::Ref name);
/// Refuses the bytes of a name bound for a NUL-terminated C string when they hold a NUL, which C
/// would take for the end of a shorter name: throw_errno_named with EINVAL (InvalidArgument).
void refuse_nul(std::string_view bytes, const char* location, rts::Ref name);

/// Raises an IOException of the given kind with a fixed description and no error number.
[[noreturn]] void throw_io_error(const char* location, rts::Ref kind, const char* description,
                                 rts::Ref handle, const char* path);

/*
 * Runs a system call that may block but has no descriptor to wait for first (opening a file).
 * Reads and writes of handles instead wait for their descriptor interruptibly (rts::FdWait, Note
 * [Handle operations] in Handle.cpp) and then make a call that does not block.
 */
template <class F>
auto blocking(F&& call) {
  return call();
}

/*
 * Calls `call` until it does not fail with EINTR; any other failure (result -1) raises the
 * IOException of errno at `location`.  `retry_eintr("hGetBuf", [&] { return read(fd, p, n); })`
 */
template <class F>
auto retry_eintr(const char* location, F&& call, const char* path = nullptr) {
  for (;;) {
    auto r = blocking(call);
    if (r != -1) return r;
    if (errno != EINTR) throw_errno(location, path);
  }
}

/*
 * Note [Calls that cannot be woken]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~
 * Some calls wait for something that has no descriptor to poll (a semaphore's count), so a thrower
 * has nothing to write to, and no signal is sent to interrupt a call (Note [Interruptible waits] in
 * rts/thread.hpp).  Such a call runs in timed slices instead: each slice is the call with an
 * absolute deadline on the monotonic clock, at most kSliceNanoseconds ahead, inside a BlockedScope
 * whose reason is BlockedOnCCall_Interruptible.  Before each slice a queued asynchronous exception
 * is taken whenever the masking state allows it (unmasked, or masked interruptibly), so a kill
 * reaches the thread within one slice and an idle waiter wakes once per slice.  A slice that
 * succeeded is the result even when an exception was queued meanwhile: the call's effect (a unit
 * taken, say) is reported, never lost to the interruption, and the exception is taken at the
 * thread's next poll.
 *
 * A caller that can try without waiting does so first, outside the slices (sem_trywait before the
 * timed waits): a call that need not wait is then never interrupted and costs what the plain call
 * costs.  A timed wait given a deadline already past is no such try: it registers as a waiter, so
 * the next post pays a wake-up for it (a round trip between two processes took ten times as long).
 *
 *   retry_sliced("semWait", [&](const timespec& deadline) {
 *     return sem_clockwait(s, CLOCK_MONOTONIC, &deadline);
 *   });
 */
inline constexpr long kSliceNanoseconds = 10'000'000;

/// The deadline of a slice that starts now: the monotonic clock plus kSliceNanoseconds.
timespec slice_deadline();

/*
 * Runs call(deadline) in slices (Note [Calls that cannot be woken]): a result other than -1 is
 * returned; -1 with ETIMEDOUT or EINTR starts the next slice; -1 with any other error calls
 * fail(err), which raises.
 */
template <class F, class Fail>
auto retry_sliced_with(F&& call, Fail&& fail) {
  decltype(call(slice_deadline())) r = -1;
  int err = ETIMEDOUT;
  while (r == -1 && (err == ETIMEDOUT || err == EINTR)) {
    bool interrupted = false;
    {
      rts::BlockedScope blocked(rts::BlockedOnCCall_Interruptible, rts::Ref{0}, nullptr, nullptr);
      while (!(interrupted = blocked.interrupted())) {
        r = call(slice_deadline());
        if (r != -1) break;
        err = errno;
        if (err != ETIMEDOUT && err != EINTR) break;
      }
    }
    if (interrupted) rts::interruption_point();  // raises, unless the thrower withdrew meanwhile
  }
  if (r == -1) fail(err);
  return r;
}

/// The same, raising the IOException of the error at `location`, naming `path` when not null.
/// `retry_sliced("semWait", [&](const timespec& d) { return sem_clockwait(s, CLOCK_MONOTONIC, &d);
/// })`
template <class F>
auto retry_sliced(const char* location, F&& call, const char* path = nullptr) {
  return retry_sliced_with(std::forward<F>(call), [&](int err) {
    errno = err;
    throw_errno(location, path);
  });
}

}  // namespace Kiv::Internal::IO::Errno
