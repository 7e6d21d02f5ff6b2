// Module Kiv.Internal.ST.Lazy: lazy state threads.
#pragma once

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/ST/Lazy.data.hpp"
#include "rts/rts.hpp"

namespace Kiv::Internal::ST::Lazy {

/*
 * Note [Lazy state threads]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~
 * A lazy action is a function of the thread's state, a value, to the pair (result, new state).
 * The state is S# or a suspension that gives S# once every step before it has run; each step
 * evaluates the state it receives before it does anything, so demanding a state runs the thread up
 * to it, in order.  Sequencing builds nothing but suspensions:
 *
 *   (m >>= k) s  =  k a s'   where r = m s (suspended), a = fst r, s' = snd r (selections)
 *
 * so a step runs only when its result, or a state after it, is demanded; a step whose result and
 * later states nobody demands never runs.  runST takes the first component of the final pair, so
 * a thread that loops without end still yields the prefix of its result that is demanded.
 * strictToLazyST turns a strict action into one such step.
 */

/// The initial state of a thread.
inline const rts::Ref& initialState = S_h;

/// runST: the result of the thread started on the initial state, suspended.
rts::Ref runST(rts::Ref action);
/// strictToLazyST (strict action, state): the step that, when its pair is demanded, evaluates the
/// state, runs the strict action and yields (its result, S#).
rts::Ref strictToLazyST(rts::Ref action, rts::Ref state);
/// lazyToStrictST: the strict action that runs the lazy thread to its final state and yields the
/// result, unevaluated.
rts::Ref lazyToStrictST(rts::Ref action, rts::World);
extern const rts::Ref runST_closure, strictToLazyST_closure, lazyToStrictST_closure;

// The operations of the Functor, Applicative and Monad records, the state last.
rts::Ref Functor_ST_fmap(rts::Ref f, rts::Ref m, rts::Ref s);
rts::Ref Functor_ST_op_lt_dollar(rts::Ref x, rts::Ref m, rts::Ref s);
rts::Ref Applicative_ST_pure(rts::Ref x, rts::Ref s);
rts::Ref Applicative_ST_op_lt_star_gt(rts::Ref mf, rts::Ref mx, rts::Ref s);
rts::Ref Applicative_ST_liftA2(rts::Ref f, rts::Ref ma, rts::Ref mb, rts::Ref s);
rts::Ref Applicative_ST_op_star_gt(rts::Ref ma, rts::Ref mb, rts::Ref s);
rts::Ref Applicative_ST_op_lt_star(rts::Ref ma, rts::Ref mb, rts::Ref s);
rts::Ref Monad_ST_op_gt_gt_eq(rts::Ref m, rts::Ref k, rts::Ref s);

/// Functor, Applicative and Monad of lazy state threads.
extern const rts::Ref Functor_ST, Applicative_ST, Monad_ST;
extern const rts::StaticObj<4> Monad_ST_closure;

}  // namespace Kiv::Internal::ST::Lazy
