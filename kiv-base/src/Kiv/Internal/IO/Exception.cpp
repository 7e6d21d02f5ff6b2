// Module Kiv.Internal.IO.Exception: IOException and AsyncException, userError, ioError.
#include "Kiv/Internal/IO/Exception.hpp"

#include "Kiv/Internal/Messages.hpp"
#include "kiv/values.hpp"

namespace Kiv::Internal::IO::Exception {

using rts::Ref;
namespace Ex = Kiv::Internal::Exception;

namespace {

std::string maybe_text(Ref m) {
  m = rts::eval(m);
  return m.tag() == Base::Just_con ? kiv::to_string(rts::field(m.obj(), 0)) : std::string();
}

// The text is read whole: an exception's text is shown at once, never consumed in part.
Ref io_exception_text(Ref e) {
  e = rts::eval(e);
  const rts::Obj* o = e.obj();
  std::string out;
  std::string file = maybe_text(rts::field(o, 5));
  if (!file.empty()) {
    out += file + ": ";
  } else if (rts::eval(rts::field(o, 0)).tag() == Base::Just_con) {
    out += Messages::kHandlePrefix;
  }
  std::string location = kiv::to_string(rts::field(o, 2));
  if (!location.empty()) out += location + ": ";
  out += Messages::kIOErrorTypeTexts[rts::con_number(rts::eval(rts::field(o, 1))) - 1];
  std::string description = kiv::to_string(rts::field(o, 3));
  if (!description.empty()) out += " (" + description + ")";
  return kiv::make_string(out);
}

Ref async_exception_text(Ref e) {
  return kiv::make_string(Messages::kAsyncExceptionTexts[rts::con_number(rts::eval(e)) - 1]);
}

}  // namespace

KIV_SHOW_RECORD(Show_IOException, io_exception_text);
KIV_SHOW_RECORD(Show_AsyncException, async_exception_text);
KIV_EXCEPTION_RECORD(Exception_IOException, S_tcIOException, Show_IOException);
KIV_EXCEPTION_RECORD(Exception_AsyncException, S_tcAsyncException, Show_AsyncException);

Ref userError(Ref message) {
  return IOError(Base::Nothing, UserError, Types::Nil, message, Base::Nothing, Base::Nothing);
}

Ref ioError(Ref cs, Ref e, rts::World w) { return Ex::throwIO(cs, Exception_IOException, e, w); }
Ref ioException(Ref cs, Ref e, rts::World w) { return ioError(cs, e, w); }

constinit const Ref userError_closure = RTS_FUN(userError);
constinit const Ref ioError_closure = RTS_FUN(ioError);
constinit const Ref ioException_closure = RTS_FUN(ioException);

namespace {
Ref fail_io(Ref message, rts::World w) {
  return ioError(Stack::emptyCallStack, userError(message), w);
}
}  // namespace

KIV_STATIC_RECORD(MonadFail_IO, Base::C_MonadFail, 2, KIV_R(Base::Monad_IO), KIV_F(fail_io));

}  // namespace Kiv::Internal::IO::Exception
