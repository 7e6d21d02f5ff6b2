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
namespace IOE = Kiv::Internal::IO::Exception;

namespace {

// One row of kTable: an error number and the address of the IOErrorType value it maps to; the
// value is read only when a lookup matches the row.
struct Entry {
  int err;
  const Ref* kind;
};

// Numbers with the same value (EAGAIN and EWOULDBLOCK, ENOTSUP and EOPNOTSUPP) appear once.
const Entry kTable[] = {
    {E2BIG, &IOE::ResourceExhausted},
    {EACCES, &IOE::PermissionDenied},
    {EADDRINUSE, &IOE::ResourceBusy},
    {EADDRNOTAVAIL, &IOE::UnsupportedOperation},
    {EAFNOSUPPORT, &IOE::UnsupportedOperation},
    {EAGAIN, &IOE::ResourceExhausted},
    {EALREADY, &IOE::AlreadyExists},
    {EBADF, &IOE::InvalidArgument},
    {EBUSY, &IOE::ResourceBusy},
    {ECHILD, &IOE::NoSuchThing},
    {ECONNABORTED, &IOE::OtherError},
    {ECONNREFUSED, &IOE::NoSuchThing},
    {ECONNRESET, &IOE::ResourceVanished},
    {EDEADLK, &IOE::ResourceBusy},
    {EDESTADDRREQ, &IOE::InvalidArgument},
    {EDOM, &IOE::InvalidArgument},
    {EDQUOT, &IOE::PermissionDenied},
    {EEXIST, &IOE::AlreadyExists},
    {EFAULT, &IOE::OtherError},
    {EFBIG, &IOE::PermissionDenied},
    {EHOSTDOWN, &IOE::NoSuchThing},
    {EHOSTUNREACH, &IOE::NoSuchThing},
    {EIDRM, &IOE::ResourceVanished},
    {EILSEQ, &IOE::InvalidArgument},
    {EINPROGRESS, &IOE::AlreadyExists},
    {EINTR, &IOE::Interrupted},
    {EINVAL, &IOE::InvalidArgument},
    {EIO, &IOE::HardwareFault},
    {EISCONN, &IOE::AlreadyExists},
    {EISDIR, &IOE::InappropriateType},
    {ELOOP, &IOE::InvalidArgument},
    {EMFILE, &IOE::ResourceExhausted},
    {EMLINK, &IOE::ResourceExhausted},
    {EMSGSIZE, &IOE::ResourceExhausted},
    {ENAMETOOLONG, &IOE::InvalidArgument},
    {ENETDOWN, &IOE::ResourceVanished},
    {ENETRESET, &IOE::ResourceVanished},
    {ENETUNREACH, &IOE::NoSuchThing},
    {ENFILE, &IOE::ResourceExhausted},
    {ENOBUFS, &IOE::ResourceExhausted},
    {ENODATA, &IOE::NoSuchThing},
    {ENODEV, &IOE::UnsupportedOperation},
    {ENOENT, &IOE::NoSuchThing},
    {ENOEXEC, &IOE::InvalidArgument},
    {ENOLCK, &IOE::ResourceExhausted},
    {ENOLINK, &IOE::ResourceVanished},
    {ENOMEM, &IOE::ResourceExhausted},
    {ENOMSG, &IOE::NoSuchThing},
    {ENOPROTOOPT, &IOE::UnsupportedOperation},
    {ENOSPC, &IOE::ResourceExhausted},
    {ENOSR, &IOE::ResourceExhausted},
    {ENOSTR, &IOE::InvalidArgument},
    {ENOSYS, &IOE::UnsupportedOperation},
    {ENOTBLK, &IOE::InvalidArgument},
    {ENOTCONN, &IOE::InvalidArgument},
    {ENOTDIR, &IOE::InappropriateType},
    {ENOTEMPTY, &IOE::UnsatisfiedConstraints},
    {ENOTSOCK, &IOE::InvalidArgument},
    {ENOTTY, &IOE::IllegalOperation},
    {ENXIO, &IOE::NoSuchThing},
    {EOPNOTSUPP, &IOE::UnsupportedOperation},
    {EPERM, &IOE::PermissionDenied},
    {EPFNOSUPPORT, &IOE::UnsupportedOperation},
    {EPIPE, &IOE::ResourceVanished},
    {EPROTO, &IOE::ProtocolError},
    {EPROTONOSUPPORT, &IOE::ProtocolError},
    {EPROTOTYPE, &IOE::ProtocolError},
    {ERANGE, &IOE::UnsupportedOperation},
    {EREMOTE, &IOE::IllegalOperation},
    {EROFS, &IOE::PermissionDenied},
    {ESHUTDOWN, &IOE::IllegalOperation},
    {ESOCKTNOSUPPORT, &IOE::UnsupportedOperation},
    {ESPIPE, &IOE::UnsupportedOperation},
    {ESRCH, &IOE::NoSuchThing},
    {ESTALE, &IOE::ResourceVanished},
    {ETIME, &IOE::TimeExpired},
    {ETIMEDOUT, &IOE::TimeExpired},
    {ETOOMANYREFS, &IOE::ResourceExhausted},
    {ETXTBSY, &IOE::ResourceBusy},
    {EUSERS, &IOE::ResourceExhausted},
    {EXDEV, &IOE::UnsupportedOperation},
};

// A path in an error is decoded as the file-system encoding does, so that encoding it again gives
// the very bytes back and the path can be handed to another call.
Ref maybe_path(const char* path) {
  // A null path gives Nothing, which leaves the file name out of the error's text; any other path
  // becomes Just its decoded characters.
  return path ? Base::Just(Encoding::decode_fs(path)) : Base::Nothing;
}

}  // namespace

// A linear scan of kTable that returns the first matching row. Any number the table lacks, 0
// included, falls through to OtherError: ENOENT gives NoSuchThing, an unlisted number gives
// OtherError.
Ref errno_kind(int err) {
  for (const Entry& e : kTable)
    if (e.err == err) return *e.kind;
  return IOE::OtherError;
}

Ref errno_to_io_error(const char* location, int err, Ref handle, const char* path) {
  char buf[256];
  // The returned pointer is used, not buf, because this form of strerror_r may return a static
  // string and leave buf untouched.
  const char* text = strerror_r(err, buf, sizeof buf);
  // The six fields in order are handle, kind, location, description, Just the error number as a
  // 32-bit integer, and the file name.
  return IOE::IOError(handle, errno_kind(err), kiv::make_string(location), kiv::make_string(text),
                      Base::Just(::Kiv::Internal::Types::I32_h(int32_t(err))), maybe_path(path));
}

void throw_errno_handle(const char* location, int err, Ref handle, const char* path) {
  // ioError raises, so control never comes back here; the unreachable mark lets the function keep
  // its noreturn promise.
  IOE::ioError(Stack::emptyCallStack, errno_to_io_error(location, err, handle, path), rts::World{});
  __builtin_unreachable();
}

// Unlike throw_errno_handle, the name is stored as the String it was given, with no decoding, and
// the handle is always Nothing.
void throw_errno_named(const char* location, int err, Ref name) {
  char buf[256];
  const char* text = strerror_r(err, buf, sizeof buf);
  IOE::ioError(
      Stack::emptyCallStack,
      IOE::IOError(Base::Nothing, errno_kind(err), kiv::make_string(location),
                   kiv::make_string(text), Base::Just(::Kiv::Internal::Types::I32_h(int32_t(err))),
                   Base::Just(name)),
      rts::World{});
  __builtin_unreachable();
}

void refuse_nul(std::string_view bytes, const char* location, Ref name) {
  // A NUL anywhere in the bytes refuses them: "a\0b" raises InvalidArgument with EINVAL and the
  // name, before C could read it as "a".
  if (bytes.find('\0') != std::string_view::npos) throw_errno_named(location, EINVAL, name);
}

void throw_errno(const char* location, const char* path) {
  // errno is read at the call, so nothing that can set errno may run between the failing call and
  // this one.
  throw_errno_handle(location, errno, Base::Nothing, path);
}

void throw_errno(const char* location, std::string_view path) {
  // The error is built without a path, because a C string would cut the path at its first NUL. Its
  // six fields are then copied, and the last one is replaced by the whole decoded path.
  Ref e = errno_to_io_error(location, errno, Base::Nothing, nullptr);
  // The record is evaluated first, so that e.obj() points at the constructed IOError whose fields
  // are read next.
  e = rts::eval(e);
  Ref f[6];
  for (unsigned k = 0; k < 6; ++k) f[k] = rts::field(e.obj(), k);
  IOE::ioError(Stack::emptyCallStack,
               IOE::IOError(f[0], f[1], f[2], f[3], f[4], Base::Just(Encoding::decode_fs(path))),
               rts::World{});
  __builtin_unreachable();
}

timespec slice_deadline() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  // Since kSliceNanoseconds is below one second, one carry is enough: 995,000,000 ns plus
  // 10,000,000 gives 1,005,000,000, which becomes 5,000,000 ns and one more second.
  t.tv_nsec += kSliceNanoseconds;
  if (t.tv_nsec >= 1'000'000'000) {
    t.tv_nsec -= 1'000'000'000;
    ++t.tv_sec;
  }
  return t;
}

void throw_io_error(const char* location, Ref kind, const char* description, Ref handle,
                    const char* path) {
  // The error-number field is Nothing, so the error's text shows only the fixed description given.
  Ref e = IOE::IOError(handle, kind, kiv::make_string(location), kiv::make_string(description),
                       Base::Nothing, maybe_path(path));
  IOE::ioError(Stack::emptyCallStack, e, rts::World{});
  __builtin_unreachable();
}

}  // namespace Kiv::Internal::IO::Errno
