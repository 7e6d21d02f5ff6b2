// Module Kiv.Prim.Exception: the constants that raise the arithmetic exceptions.
#pragma once

#include "rts/rts.hpp"

namespace Kiv::Prim::Exception {

/*
 * Each raiser is a constant of every type whose evaluation raises one of the run-time layer's
 * arithmetic exceptions in the evaluating thread: arithmetic code evaluates it on a bad argument
 * (a zero divisor, a negative natural result).  It never gets a value, so every evaluation raises
 * again, and of several threads that evaluate it at once each receives the exception.
 *
 *   try { rts::eval(raiseDivZero); } catch (const rts::LangException& e) { ... }
 */
extern rts::StaticThunk raiseOverflow_closure;
extern rts::StaticThunk raiseUnderflow_closure;
extern rts::StaticThunk raiseDivZero_closure;

/// Raises arithmetic overflow when evaluated.
extern const rts::Ref raiseOverflow;
/// Raises arithmetic underflow when evaluated.
extern const rts::Ref raiseUnderflow;
/// Raises division by zero when evaluated.
extern const rts::Ref raiseDivZero;

}  // namespace Kiv::Prim::Exception
