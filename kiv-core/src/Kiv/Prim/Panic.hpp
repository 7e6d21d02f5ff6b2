// Module Kiv.Prim.Panic: the fatal-error entry points of compiled code.
#pragma once

#include "rts/rts.hpp"

namespace Kiv::Prim::Panic {

/*
 * None of these returns: each reports its NUL-terminated message through the run-time layer and
 * ends the process.  They are typed as giving a reference because compiled code uses them where a
 * value of any type is expected.  Reaching one of the absent-value entries means compiled code
 * entered a value it had itself marked as never used.
 */

/// Ends the program with the message: `panicError(reinterpret_cast<rts::Addr>("bad state"))`.
[[noreturn]] rts::Ref panicError(rts::Addr message);
/// Ends the program reporting an absent argument that was entered.
[[noreturn]] rts::Ref absentError(rts::Addr message);
/// The same as absentError with the same message.
[[noreturn]] rts::Ref absentConstraintError(rts::Addr message);

extern const rts::Ref panicError_closure;
extern const rts::Ref absentError_closure;
extern const rts::Ref absentConstraintError_closure;

/// A constant of every type that compiled code puts in the unused pointer slots of unboxed-sum
/// results; evaluating it panics with "entered absent sum field!".
extern rts::StaticThunk absentSumFieldError_closure;
extern const rts::Ref absentSumFieldError;

}  // namespace Kiv::Prim::Panic
