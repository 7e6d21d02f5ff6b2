// Module Kiv.Internal.IO.Errno: system error numbers as IOExceptions, retrying interrupted calls,
// and the wrapper of blocking system calls that have no descriptor to wait for.
#pragma once

#include <cerrno>
#include <string>
#include <string_view>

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

}  // namespace Kiv::Internal::IO::Errno
