// Module Kiv.Internal.IO.Exception: IOException and AsyncException, userError, ioError.
#include "Kiv/Internal/IO/Exception.hpp"

#include <iterator>

#include "Kiv/Internal/Messages.hpp"
#include "kiv/values.hpp"

namespace Kiv::Internal::IO::Exception {

using rts::Ref;
namespace Ex = Kiv::Internal::Exception;

namespace {

// Nothing and Just "" both give the empty string, so the caller treats an empty file name as no
// file name.
std::string maybe_text(Ref m) {
  m = rts::eval(m);
  return m.tag() == Base::Just_con ? kiv::to_string(Base::Just_field<0>(m)) : std::string();
}

// The text is read whole: an exception's text is shown at once, never consumed in part.
Ref io_exception_text(Ref e) {
  // The record is evaluated once, and all five fields it uses are read from the same object.
  e = rts::eval(e);
  const rts::Obj* o = e.obj();
  std::string out;
  std::string file = maybe_text(IOError_field<5>(o));
  if (!file.empty()) {
    out += file + ": ";
  } else if (rts::eval(IOError_field<0>(o)).tag() == Base::Just_con) {
    out += Messages::kHandlePrefix;
  }
  std::string location = kiv::to_string(IOError_field<2>(o));
  if (!location.empty()) out += location + ": ";
  // The text table must have one entry for each constructor from AlreadyExists to Interrupted. A
  // kind's index is its constructor number minus AlreadyExists_con.
  static_assert(std::size(Messages::kIOErrorTypeTexts) == Interrupted_con - AlreadyExists_con + 1);
  out += Messages::kIOErrorTypeTexts[rts::con_number(rts::eval(IOError_field<1>(o))) -
                                     AlreadyExists_con];
  std::string description = kiv::to_string(IOError_field<3>(o));
  if (!description.empty()) out += " (" + description + ")";
  return kiv::make_string(out);
}

Ref async_exception_text(Ref e) {
  // The same tie between the constructor range and the text table, starting at StackOverflow_con.
  static_assert(std::size(Messages::kAsyncExceptionTexts) ==
                UserInterrupt_con - StackOverflow_con + 1);
  return kiv::make_string(
      Messages::kAsyncExceptionTexts[rts::con_number(rts::eval(e)) - StackOverflow_con]);
}

}  // namespace

KIV_SHOW_RECORD(Show_IOException, io_exception_text);
KIV_SHOW_RECORD(Show_AsyncException, async_exception_text);
KIV_EXCEPTION_RECORD(Exception_IOException, S_tcIOException, Show_IOException);
KIV_EXCEPTION_RECORD(Exception_AsyncException, S_tcAsyncException, Show_AsyncException);

Ref userError(Ref message) {
  // The location is the empty list, so it is skipped in the text, which reads "user error
  // (message)".
  return IOError(Base::Nothing, UserError, Types::Nil, message, Base::Nothing, Base::Nothing);
}

// The IOException record is passed with the value, so the raised exception is caught as an
// IOException.
Ref ioError(Ref cs, Ref e, rts::World w) { return Ex::throwIO(cs, Exception_IOException, e, w); }
Ref ioException(Ref cs, Ref e, rts::World w) { return ioError(cs, e, w); }

constinit const Ref userError_closure = RTS_FUN(userError);
constinit const Ref ioError_closure = RTS_FUN(ioError);
constinit const Ref ioException_closure = RTS_FUN(ioException);

namespace {
// This is the fail method of MonadFail_IO: it raises userError of the message with an empty call
// stack.
Ref fail_io(Ref message, rts::World w) {
  return ioError(Stack::emptyCallStack, userError(message), w);
}
}  // namespace

// A two-field record: the Monad IO superclass record, then fail_io.
KIV_STATIC_RECORD(MonadFail_IO, Base::C_MonadFail, 2, KIV_R(Base::Monad_IO), KIV_F(fail_io));

}  // namespace Kiv::Internal::IO::Exception
