// Module Kiv.Prim.Panic: panics and the absent-sum-field constant.
#include "Kiv/Prim/Panic.hpp"

namespace Kiv::Prim::Panic {

namespace {

constexpr char kAbsentSumField[] = "entered absent sum field!";

[[noreturn]] rts::Ref enter_absent_sum_field() { rts::panic(kAbsentSumField); }

}  // namespace

// The message goes to the run-time layer as it was given, unread.
rts::Ref panicError(rts::Addr message) { rts::panic(reinterpret_cast<const char*>(message)); }

rts::Ref absentError(rts::Addr message) {
  rts::absent_error(reinterpret_cast<const char*>(message));
}

rts::Ref absentConstraintError(rts::Addr message) { absentError(message); }

constinit const rts::Ref panicError_closure = RTS_FUN(panicError);
constinit const rts::Ref absentError_closure = RTS_FUN(absentError);
constinit const rts::Ref absentConstraintError_closure = RTS_FUN(absentConstraintError);

constinit rts::StaticThunk absentSumFieldError_closure =
    rts::static_thunk<enter_absent_sum_field>();
constinit const rts::Ref absentSumFieldError = RTS_UNTAGGED(absentSumFieldError_closure);

}  // namespace Kiv::Prim::Panic
