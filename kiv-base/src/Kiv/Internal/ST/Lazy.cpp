// Module Kiv.Internal.ST.Lazy: lazy state threads (Note [Lazy state threads]).
#include "Kiv/Internal/ST/Lazy.hpp"

#include "Kiv/Tuple.hpp"

namespace Kiv::Internal::ST::Lazy {

using rts::Ref;
using namespace Kiv::Internal::Base;

namespace {
// These are lazy selections from the pair a step yields. Neither one forces the step until its own
// component is demanded, which is what lets later steps be built without running earlier ones.
Ref result_of(Ref r) { return rts::selector(Tuple::Tuple2_slot[0], r); }
Ref state_of(Ref r) { return rts::selector(Tuple::Tuple2_slot[1], r); }

// This is the body of strictToLazyST's suspension. Forcing the incoming state first makes every
// earlier step run before the strict action, which keeps the thread in order. The new state is the
// evaluated S#.
Ref strict_step(Ref action, Ref state) {
  rts::demand(state);
  Ref r = run_action(action);
  return Tuple::Tuple2(r, S_h);
}
}  // namespace

// The whole pair stays suspended and only its first component is selected, so the last state is
// never forced here.
Ref runST(Ref action) { return result_of(rts::suspend_apply(action, S_h)); }

Ref strictToLazyST(Ref action, Ref state) { return rts::thunk<strict_step>(action, state); }

// Unlike runST, this evaluates the pair and demands its state component. That forces the whole
// chain of states, so every step has run before the strict caller goes on; the result itself is
// returned unevaluated.
Ref lazyToStrictST(Ref action, rts::World) {
  Ref r = rts::eval(rts::apply(action, S_h));
  rts::demand(Tuple::Tuple2_field<1>(r));
  return Tuple::Tuple2_field<0>(r);
}

constinit const Ref runST_closure = RTS_FUN(runST);
constinit const Ref strictToLazyST_closure = RTS_FUN(strictToLazyST);
constinit const Ref lazyToStrictST_closure = RTS_FUN(lazyToStrictST);

// Both running m and applying f are suspended, so fmap itself runs nothing. The new state is m's
// state, selected lazily.
Ref Functor_ST_fmap(Ref f, Ref m, Ref s) {
  Ref r = rts::suspend_apply(m, s);
  return Tuple::Tuple2(rts::suspend_apply(f, result_of(r)), state_of(r));
}

// The result is x itself, yet m is still threaded through: its state stays in the chain, so
// demanding a later state still runs m.
Ref Functor_ST_op_lt_dollar(Ref x, Ref m, Ref s) {
  return Tuple::Tuple2(x, state_of(rts::suspend_apply(m, s)));
}

Ref Applicative_ST_pure(Ref x, Ref s) { return Tuple::Tuple2(x, s); }

Ref Applicative_ST_op_lt_star_gt(Ref mf, Ref mx, Ref s) {
  Ref r1 = rts::suspend_apply(mf, s);
  Ref r2 = rts::suspend_apply(mx, state_of(r1));
  return Tuple::Tuple2(rts::suspend_apply(result_of(r1), result_of(r2)), state_of(r2));
}

Ref Applicative_ST_liftA2(Ref f, Ref ma, Ref mb, Ref s) {
  Ref r1 = rts::suspend_apply(ma, s);
  Ref r2 = rts::suspend_apply(mb, state_of(r1));
  return Tuple::Tuple2(rts::suspend_apply(f, result_of(r1), result_of(r2)), state_of(r2));
}

// mb's own pair is already the answer, so *> only hands it ma's state, without building a new
// tuple.
Ref Applicative_ST_op_star_gt(Ref ma, Ref mb, Ref s) {
  return rts::suspend_apply(mb, state_of(rts::suspend_apply(ma, s)));
}

Ref Applicative_ST_op_lt_star(Ref ma, Ref mb, Ref s) {
  Ref r1 = rts::suspend_apply(ma, s);
  Ref r2 = rts::suspend_apply(mb, state_of(r1));
  return Tuple::Tuple2(result_of(r1), state_of(r2));
}

Ref Monad_ST_op_gt_gt_eq(Ref m, Ref k, Ref s) {
  Ref r = rts::suspend_apply(m, s);
  return rts::suspend_apply(k, result_of(r), state_of(r));
}

KIV_STATIC_RECORD(Functor_ST, C_Functor, 2, KIV_F(Functor_ST_fmap), KIV_F(Functor_ST_op_lt_dollar));
KIV_STATIC_RECORD(Applicative_ST, C_Applicative, 6, KIV_R(Functor_ST), KIV_F(Applicative_ST_pure),
                  KIV_F(Applicative_ST_op_lt_star_gt), KIV_F(Applicative_ST_liftA2),
                  KIV_F(Applicative_ST_op_star_gt), KIV_F(Applicative_ST_op_lt_star));
// The last two fields of the Monad record are filled with the Applicative *> and pure.
KIV_STATIC_RECORD(Monad_ST, C_Monad, 4, KIV_R(Applicative_ST), KIV_F(Monad_ST_op_gt_gt_eq),
                  KIV_F(Applicative_ST_op_star_gt), KIV_F(Applicative_ST_pure));

}  // namespace Kiv::Internal::ST::Lazy
