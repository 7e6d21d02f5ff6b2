// Module Kiv.Magic: evaluation shims, runRW# and the operation selector of class DataToTag.
#pragma once

#include "Kiv/MagicMeta.data.hpp"
#include "rts/rts.hpp"

namespace Kiv::Magic {

/*
 * The shims are identities that compiled code uses as markers.  Each still evaluates its argument:
 * a caller may hand over a suspended computation and expects a value back, and a computation that
 * raises makes the shim raise the same exception.
 */

/// Evaluates x and returns it: `inline_(t)` is the value of the thunk t, tagged.
inline rts::Ref inline_(rts::Ref x) { return rts::eval(x); }
/// Evaluates x and returns it.
inline rts::Ref noinline(rts::Ref x) { return rts::eval(x); }
/// Evaluates x and returns it.
inline rts::Ref lazy(rts::Ref x) { return rts::eval(x); }
/// Evaluates the function f and returns it; f itself is not called.
inline rts::Ref oneShot(rts::Ref f) { return rts::eval(f); }

/// Calls f with the world token once and returns its result as it comes, unevaluated and unchanged.
/// R is the shape of that result: one value, void, or several values as a std::tuple.
///   auto [s, n] = runRW_h<std::tuple<rts::Ref, int64_t>>(action);
template <class R = rts::Ref>
inline R runRW_h(rts::Ref f) {
  return rts::apply<R>(f, rts::World{});
}

/// A DataToTag record is its one operation, the function from a value to its constructor number;
/// selecting the operation evaluates the record and gives it back.
inline rts::Ref dataToTag_h(rts::Ref record) { return rts::eval(record); }

extern const rts::Ref inline_closure;
extern const rts::Ref noinline_closure;
extern const rts::Ref lazy_closure;
extern const rts::Ref oneShot_closure;
// The function value of runRW_h<rts::Ref>: the one result shape a single function value can have.
extern const rts::Ref runRW_h_closure;
extern const rts::Ref dataToTag_h_closure;

}  // namespace Kiv::Magic
