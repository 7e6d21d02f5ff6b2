// Module Kiv.Internal.IO.Errno: the one table from error numbers to IOErrorType.
#include "Kiv/Internal/IO/Errno.hpp"

#include <cstring>

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/IO/Encoding.hpp"
#include "Kiv/Internal/Stack.hpp"
#include "Kiv/Internal/Types.hpp"
#include "kiv/values.hpp"

namespace Kiv::Internal::IO::Errno {

using rts::Ref;
namespace X = Kiv::Internal::IO::Exception;

namespace {

// kind holds the address of an IOErrorType value, and the value is read only when a lookup
// matches.
struct Entry {
  int err;
  const Ref* kind;
};

// Numbers with the same value (EAGAIN and EWOULDBLOCK, ENOTSUP and EOPNOTSUPP) appear once.
const Entry kTable[] = {
    {E2BIG, &X::ResourceExhausted},
    {EACCES, &X::PermissionDenied},
    {EADDRINUSE, &X::ResourceBusy},
    {EADDRNOTAVAIL, &X::UnsupportedOperation},
    {EAFNOSUPPORT, &X::UnsupportedOperation},
    {EAGAIN, &X::ResourceExhausted},
    {EALREADY, &X::AlreadyExists},
    {EBADF, &X::InvalidArgument},
    {EBUSY, &X::ResourceBusy},
    {ECHILD, &X::NoSuchThing},
    {ECONNABORTED, &X::OtherError},
    {ECONNREFUSED, &X::NoSuchThing},
    {ECONNRESET, &X::ResourceVanished},
    {EDEADLK, &X::ResourceBusy},
    {EDESTADDRREQ, &X::InvalidArgument},
    {EDOM, &X::InvalidArgument},
    {EDQUOT, &X::PermissionDenied},
    {EEXIST, &X::AlreadyExists},
    {EFAULT, &X::OtherError},
    {EFBIG, &X::PermissionDenied},
    {EHOSTDOWN, &X::NoSuchThing},
    {EHOSTUNREACH, &X::NoSuchThing},
    {EIDRM, &X::ResourceVanished},
    {EILSEQ, &X::InvalidArgument},
    {EINPROGRESS, &X::AlreadyExists},
    {EINTR, &X::Interrupted},
    {EINVAL, &X::InvalidArgument},
    {EIO, &X::HardwareFault},
    {EISCONN, &X::AlreadyExists},
    {EISDIR, &X::InappropriateType},
    {ELOOP, &X::InvalidArgument},
    {EMFILE, &X::ResourceExhausted},
    {EMLINK, &X::ResourceExhausted},
    {EMSGSIZE, &X::ResourceExhausted},
    {ENAMETOOLONG, &X::InvalidArgument},
    {ENETDOWN, &X::ResourceVanished},
    {ENETRESET, &X::ResourceVanished},
    {ENETUNREACH, &X::NoSuchThing},
    {ENFILE, &X::ResourceExhausted},
    {ENOBUFS, &X::ResourceExhausted},
    {ENODATA, &X::NoSuchThing},
    {ENODEV, &X::UnsupportedOperation},
    {ENOENT, &X::NoSuchThing},
    {ENOEXEC, &X::InvalidArgument},
    {ENOLCK, &X::ResourceExhausted},
    {ENOLINK, &X::ResourceVanished},
    {ENOMEM, &X::ResourceExhausted},
    {ENOMSG, &X::NoSuchThing},
    {ENOPROTOOPT, &X::UnsupportedOperation},
    {ENOSPC, &X::ResourceExhausted},
    {ENOSR, &X::ResourceExhausted},
    {ENOSTR, &X::InvalidArgument},
    {ENOSYS, &X::UnsupportedOperation},
    {ENOTBLK, &X::InvalidArgument},
    {ENOTCONN, &X::InvalidArgument},
    {ENOTDIR, &X::InappropriateType},
    {ENOTEMPTY, &X::UnsatisfiedConstraints},
    {ENOTSOCK, &X::InvalidArgument},
    {ENOTTY, &X::IllegalOperation},
    {ENXIO, &X::NoSuchThing},
    {EOPNOTSUPP, &X::UnsupportedOperation},
    {EPERM, &X::PermissionDenied},
    {EPFNOSUPPORT, &X::UnsupportedOperation},
    {EPIPE, &X::ResourceVanished},
    {EPROTO, &X::ProtocolError},
    {EPROTONOSUPPORT, &X::ProtocolError},
    {EPROTOTYPE, &X::ProtocolError},
    {ERANGE, &X::UnsupportedOperation},
    {EREMOTE, &X::IllegalOperation},
    {EROFS, &X::PermissionDenied},
    {ESHUTDOWN, &X::IllegalOperation},
    {ESOCKTNOSUPPORT, &X::UnsupportedOperation},
    {ESPIPE, &X::UnsupportedOperation},
    {ESRCH, &X::NoSuchThing},
    {ESTALE, &X::ResourceVanished},
    {ETIME, &X::TimeExpired},
    {ETIMEDOUT, &X::TimeExpired},
    {ETOOMANYREFS, &X::ResourceExhausted},
    {ETXTBSY, &X::ResourceBusy},
    {EUSERS, &X::ResourceExhausted},
    {EXDEV, &X::UnsupportedOperation},
};

// A path in an error is decoded as the file-system encoding does, so that encoding it again gives
// the very bytes back and the path can be handed to another call.
Ref maybe_path(const char* path) {
  return path ? Base::Just(Encoding::decode_fs(path)) : Base::Nothing;
}

}  // namespace

// Scans the table in order and returns the first match; any number not listed, such as 0 or a
// negative one, maps to OtherError.
Ref errno_kind(int err) {
  for (const Entry& e : kTable)
    if (e.err == err) return *e.kind;
  return X::OtherError;
}

// This strerror_r is the GNU form returning char*: the text may be in buf or in static storage, so
// text, not buf, is used. The error carries the handle, kind, location, text, the number as an I32
// and the path when there is one.
Ref errno_to_io_error(const char* location, int err, Ref handle, const char* path) {
  char buf[256];
  const char* text = strerror_r(err, buf, sizeof buf);
  return X::IOError(handle, errno_kind(err), kiv::make_string(location), kiv::make_string(text),
                    Base::Just(::Kiv::Internal::Types::I32_h(int32_t(err))), maybe_path(path));
}

void throw_errno_handle(const char* location, int err, Ref handle, const char* path) {
  // __builtin_unreachable tells the compiler that ioError does not come back here, so the function
  // has no return path.
  X::ioError(Stack::emptyCallStack, errno_to_io_error(location, err, handle, path), rts::World{});
  __builtin_unreachable();
}

void throw_errno(const char* location, const char* path) {
  // errno is read as an argument before any other call on this path, so allocations made while
  // building the error cannot change it.
  throw_errno_handle(location, errno, Base::Nothing, path);
}

void throw_errno(const char* location, std::string_view path) {
  // A string_view need not end in a NUL, so this path cannot go through maybe_path. The error is
  // built without a path, then its six fields are copied and rebuilt with the decoded path in the
  // last. errno is again read first.
  Ref e = errno_to_io_error(location, errno, Base::Nothing, nullptr);
  // e is forced to its constructor so that rts::field can read the stored fields.
  e = rts::eval(e);
  Ref f[6];
  for (unsigned k = 0; k < 6; ++k) f[k] = rts::field(e.obj(), k);
  X::ioError(Stack::emptyCallStack,
             X::IOError(f[0], f[1], f[2], f[3], f[4], Base::Just(Encoding::decode_fs(path))),
             rts::World{});
  __builtin_unreachable();
}

// Sets a deadline one slice ahead on the monotonic clock, which wall-clock changes do not move. A
// single carry step is enough while kSliceNanoseconds is below a second: for example, 900,000,000
// ns plus a 200 ms slice becomes 100,000,000 ns with tv_sec + 1.
timespec slice_deadline() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  t.tv_nsec += kSliceNanoseconds;
  if (t.tv_nsec >= 1'000'000'000) {
    t.tv_nsec -= 1'000'000'000;
    ++t.tv_sec;
  }
  return t;
}

// Used for failures that have no errno: the caller gives the kind directly and the error-number
// field is Nothing.
void throw_io_error(const char* location, Ref kind, const char* description, Ref handle,
                    const char* path) {
  Ref e = X::IOError(handle, kind, kiv::make_string(location), kiv::make_string(description),
                     Base::Nothing, maybe_path(path));
  X::ioError(Stack::emptyCallStack, e, rts::World{});
  __builtin_unreachable();
}

}  // namespace Kiv::Internal::IO::Errno
