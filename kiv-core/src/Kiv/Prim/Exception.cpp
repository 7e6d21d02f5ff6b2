// Module Kiv.Prim.Exception: the arithmetic raisers as static thunks whose code raises.
#include "Kiv/Prim/Exception.hpp"

namespace Kiv::Prim::Exception {

namespace {

// The thunk code raises instead of returning, so the evaluator puts each raiser back unevaluated.
[[noreturn]] rts::Ref enter_overflow() { rts::raise_overflow(); }
[[noreturn]] rts::Ref enter_underflow() { rts::raise_underflow(); }
[[noreturn]] rts::Ref enter_div_zero() { rts::raise_divide_by_zero(); }

}  // namespace

constinit rts::StaticThunk raiseOverflow_closure = rts::static_thunk<enter_overflow>();
constinit rts::StaticThunk raiseUnderflow_closure = rts::static_thunk<enter_underflow>();
constinit rts::StaticThunk raiseDivZero_closure = rts::static_thunk<enter_div_zero>();

constinit const rts::Ref raiseOverflow = RTS_UNTAGGED(raiseOverflow_closure);
constinit const rts::Ref raiseUnderflow = RTS_UNTAGGED(raiseUnderflow_closure);
constinit const rts::Ref raiseDivZero = RTS_UNTAGGED(raiseDivZero_closure);

}  // namespace Kiv::Prim::Exception
