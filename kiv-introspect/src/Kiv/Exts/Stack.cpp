// Module Kiv.Exts.Stack: the size of a decoded frame.
#include "Kiv/Exts/Stack.hpp"

#include "Kiv/Exts/Stack/Messages.hpp"
#include "Kiv/Internal/Derived.hpp"
#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/Stack.hpp"

namespace Kiv::Exts::Stack {

using rts::Ref;
namespace Closures = Kiv::Exts::Heap::Closures;

// The call site whose stack, stop_frame_stack, is passed to the error raised for a StopFrame
// below.
KIV_CALL_SITE(stop_frame, "error", "kiv-introspect", "Kiv.Exts.Stack",
              "libraries/kiv-introspect/Kiv/Exts/Stack", 33, 20, 33, 25);

namespace {

// Counts cons cells, evaluating each tail as it goes; the first cell that is not a cons ends the
// count, so Nil gives 0.
int64_t length(Ref list) {
  int64_t n = 0;
  for (Ref l = rts::eval(list); rts::con_number(l) == Types::op_colon_con;
       l = rts::eval(Types::op_colon_field<1>(l)))
    n++;
  return n;
}

}  // namespace

Ref stackFrameSize(Ref frame) {
  frame = rts::eval(frame);
  const rts::Obj* f = frame.obj();
  switch (rts::con_number(frame)) {
    case Closures::UpdateFrame_con:
    case Closures::CatchFrame_con:
    case Closures::UnderflowFrame_con:
      return Types::I_h(2);
    case Closures::CatchStmFrame_con:
    case Closures::AtomicallyFrame_con:
      return Types::I_h(3);
    case Closures::CatchRetryFrame_con:
      return Types::I_h(4);
    case Closures::RetSmall_con:
      // Slot 1 holds the payload list. A RetSmall with 3 payload entries gives 1 + 3 = 4.
      return Types::I_h(1 + length(rts::field(f, Closures::RetSmall_slot[1])));
    case Closures::RetBig_con:
      return Types::I_h(1 + length(rts::field(f, Closures::RetBig_slot[1])));
    case Closures::RetFun_con:
      // Three fixed words come before the arguments. A RetFun with 2 arguments gives 3 + 2 = 5.
      return Types::I_h(3 + length(rts::field(f, Closures::RetFun_slot[3])));
    case Closures::RetBCO_con:
      return Types::I_h(2 + length(rts::field(f, Closures::RetBCO_slot[2])));
    // Reached by a StopFrame, and by any constructor not listed above. It raises instead of
    // returning a size.
    default:  // StopFrame
      return Kiv::Internal::Exception::error(
          stop_frame_stack, Kiv::Internal::Derived::text(Messages::kStopFrameSize, Types::Nil));
  }
}
constinit const Ref stackFrameSize_closure = RTS_FUN(stackFrameSize);

}  // namespace Kiv::Exts::Stack
