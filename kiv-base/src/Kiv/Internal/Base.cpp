// Module Kiv.Internal.Base: class selectors, the default stimes, and the instances for IO, Maybe,
// Either e and lists.
#include "Kiv/Internal/Base.hpp"

#include "Kiv/Classes.hpp"
#include "Kiv/ClassesInternal.hpp"
#include "Kiv/Internal/Derived.hpp"
#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/List.hpp"
#include "Kiv/Internal/Messages.hpp"

namespace Kiv::Internal::Base {

using rts::Ref;
using rts::World;

namespace {
using Types::unbox_bool;
}  // namespace

// Each number is the field's position in its class record as laid out in the header's table, with
// a superclass record at position 0; liftA2, for example, is field 3 of C:Applicative, after
// [Functor][pure][<*>].
KIV_SELECTOR(fmap, 0);
KIV_SELECTOR(op_lt_dollar, 1);
KIV_SELECTOR(S_p1Applicative, 0);
KIV_SELECTOR(pure, 1);
KIV_SELECTOR(op_lt_star_gt, 2);
KIV_SELECTOR(liftA2, 3);
KIV_SELECTOR(op_star_gt, 4);
KIV_SELECTOR(op_lt_star, 5);
KIV_SELECTOR(S_p1Monad, 0);
KIV_SELECTOR(op_gt_gt_eq, 1);
KIV_SELECTOR(op_gt_gt, 2);
KIV_SELECTOR(return_, 3);
KIV_SELECTOR(S_p1Alternative, 0);
KIV_SELECTOR(empty, 1);
KIV_SELECTOR(op_lt_bar_gt, 2);
KIV_SELECTOR(some, 3);
KIV_SELECTOR(many, 4);
KIV_SELECTOR(S_p1MonadPlus, 0);
KIV_SELECTOR(S_p2MonadPlus, 1);
KIV_SELECTOR(mzero, 2);
KIV_SELECTOR(mplus, 3);
KIV_SELECTOR(S_p1MonadFail, 0);
KIV_SELECTOR(fail, 1);
KIV_SELECTOR(op_lt_gt, 0);
KIV_SELECTOR(sconcat, 1);
KIV_SELECTOR(stimes, 2);
KIV_SELECTOR(S_p1Monoid, 0);
KIV_SELECTOR(mempty, 1);
KIV_SELECTOR(mappend, 2);
KIV_SELECTOR(mconcat, 3);

namespace {
// Ignores its second argument; rts::closure<always>(x) binds x and leaves the one-argument
// function that fmap maps over t.
Ref always(Ref x, Ref) { return x; }
}  // namespace

// x <$ t is fmap (always x) t, so the shape of t is kept and every element is replaced by x.
Ref Functor_default_op_lt_dollar(Ref functor, Ref x, Ref t) {
  return rts::apply(fmap(functor), rts::closure<always>(x), t);
}

// ---- stimes by doubling -------------------------------------------------------------------------

Ref Semigroup_default_stimes(Ref semigroup, Ref integral, Ref n, Ref x) {
  // Integral: [Real][Enum][quot][rem]...; Real: [Num][Ord][toRational]; Enum: ...[toEnum]...
  Ref ord = select(select(integral, 0), 1);
  // The path follows the header comment's layouts: toEnum is field 2 of Enum, which is field 1 of
  // Integral; ord above is field 1 of Real, field 0 of Integral.
  Ref to_enum = select(select(integral, 1), 2);
  Ref quot = select(integral, 2), rem = select(integral, 3);
  Ref le = Kiv::Classes::op_lt_eq(ord);
  Ref eq = Kiv::Classes::op_eq_eq(Kiv::Classes::S_p1Ord(ord));
  // The literals are made by toEnum of n's own type, so the arithmetic below works for any
  // Integral instance without a Num literal.
  Ref zero = rts::apply(to_enum, Types::box_int(0));
  Ref one = rts::apply(to_enum, Types::box_int(1));
  Ref two = rts::apply(to_enum, Types::box_int(2));
  // Any n <= 0, zero included, raises before any append is built.
  if (unbox_bool(rts::apply(le, n, zero)))
    Exception::raise_error_without_stack(Messages::kStimesNotPositive);
  Ref op = op_lt_gt(semigroup);
  auto even = [&](Ref y) { return unbox_bool(rts::apply(eq, rts::apply(rem, y, two), zero)); };
  auto half = [&](Ref y) { return rts::apply(quot, y, two); };
  // The append is suspended, and the one value v is shared by both sides, so doubling costs one
  // node and not a copy.
  auto twice = [&](Ref v) { return rts::suspend_apply(op, v, v); };
  // First loop: while y is even, square x and halve y. n = 1 returns x itself; n = 4 gives x2, y =
  // 2, then x4, y = 1, and returns x4.
  Ref y = n;
  for (;;) {  // x <> x until y is odd
    if (even(y)) {
      x = twice(x);
      y = half(y);
      continue;
    }
    if (unbox_bool(rts::apply(eq, y, one))) return x;
    break;
  }
  // Here y is odd and above 1. The invariant from now on is that the result is y copies of x
  // followed by z. Trace n = 7: z = x1, x = x2, y = 3; then z = x2 <> x1, x = x4, y = 1; the
  // result is x4 <> x3.
  Ref z = x;  // the odd copies, joined on at the end
  x = twice(x);
  y = half(y);
  // Trace n = 6: the first loop gave x2 and y = 3; then z = x2, x = x4, y = 1, and the result is
  // x4 <> x2.
  for (;;) {
    if (even(y)) {
      x = twice(x);
      y = half(y);
    } else if (unbox_bool(rts::apply(eq, y, one))) {
      return rts::suspend_apply(op, x, z);
    } else {
      z = rts::suspend_apply(op, x, z);
      x = twice(x);
      y = half(y);
    }
  }
}
// Semigroup_default_stimes as a heap function value of four arguments.
constinit const Ref Semigroup_default_stimes_closure = RTS_FUN(Semigroup_default_stimes);

// ---- IO -----------------------------------------------------------------------------------------

Ref Functor_IO_fmap(Ref f, Ref m, World) { return rts::suspend_apply(f, rts::run_io(m)); }
// m runs for its effects only; its result is dropped and x comes back unevaluated.
Ref Functor_IO_op_lt_dollar(Ref x, Ref m, World) {
  rts::run_io(m);
  return x;
}
// pure touches no world; it returns x as given.
Ref Applicative_IO_pure(Ref x, World) { return x; }
// mf runs before mx; the application of f to the result of mx stays suspended.
Ref Applicative_IO_op_lt_star_gt(Ref mf, Ref mx, World) {
  Ref f = rts::run_io(mf);
  return rts::suspend_apply(f, rts::run_io(mx));
}
// ma runs before mb, and f of the two results stays suspended.
Ref Applicative_IO_liftA2(Ref f, Ref ma, Ref mb, World) {
  Ref a = rts::run_io(ma);
  return rts::suspend_apply(f, a, rts::run_io(mb));
}
// Goes through run_action rather than rts::run_io, so chains of >> and >>= inside either side are
// also followed in a loop.
Ref Applicative_IO_op_star_gt(Ref ma, Ref mb, World) {
  run_action(ma);
  return run_action(mb);
}
// ma runs first and its result is kept; mb runs after it and its result is dropped.
Ref Applicative_IO_op_lt_star(Ref ma, Ref mb, World) {
  Ref a = rts::run_io(ma);
  rts::run_io(mb);
  return a;
}
// m runs, k is applied to its result, and the action that k returns is run in turn.
Ref Monad_IO_op_gt_gt_eq(Ref m, Ref k, World) { return run_action(rts::apply(k, run_action(m))); }

// These define the _closure constants that the header declares; run_action below finds two of them
// by the identity of their objects.
KIV_FUN_VALUE(Functor_IO_fmap);
KIV_FUN_VALUE(Functor_IO_op_lt_dollar);
KIV_FUN_VALUE(Applicative_IO_pure);
KIV_FUN_VALUE(Applicative_IO_op_lt_star_gt);
KIV_FUN_VALUE(Applicative_IO_liftA2);
KIV_FUN_VALUE(Applicative_IO_op_star_gt);
KIV_FUN_VALUE(Applicative_IO_op_lt_star);
KIV_FUN_VALUE(Monad_IO_op_gt_gt_eq);

Ref run_action(Ref action) {
  // A sequence m >> k or m >>= k is a partial application of the operation to its two arguments;
  // m runs nested, k (the rest of the sequence) in this loop.  A sequence nested to the left as
  // deep as the data makes it, (((a >> b) >> c) >> ...), nests m as deep: it moves to a fresh
  // stack when this one runs low.
  const rts::Obj* then_op = Applicative_IO_op_star_gt_closure.obj();
  const rts::Obj* bind_op = Monad_IO_op_gt_gt_eq_closure.obj();
  for (;;) {
    action = rts::eval(action);
    const rts::Obj* o = action.obj();
    // The pointer is computed for every object, but it is read only after the info check has found
    // a partial application.
    const rts::Word* pap = o->words() + rts::kHeaderWords;  // [counts][function][arguments]
    // Only a pap whose count word has 2 in its upper 32 bits is read as op, m, k; any other
    // object, or a pap of some other function, falls through to call_exact.
    if (o->info_relaxed() == rts::pap_info && (pap[0] >> 32) == 2) {
      const rts::Obj* op = Ref{pap[1]}.obj();
      Ref m{pap[2]}, k{pap[3]};
      // For >>, m's result is dropped and k becomes the next action, so the right spine of a
      // sequence costs no native stack.
      if (op == then_op) {
        rts::with_stack_room([&] { return run_action(m); });
        action = k;
        continue;
      }
      if (op == bind_op) {
        // For >>=, m's result is passed to k, and the action that k returns is followed by this
        // same loop.
        action = rts::apply(k, rts::with_stack_room([&] { return run_action(m); }));
        continue;
      }
    }
    // A non-sequence action is called with a fresh world token.
    return rts::call_exact(action, rts::World{});
  }
}

// The fields follow the header's layouts. Monad_IO's >> is the same *> function whose partial
// applications run_action recognises, and its return is pure.
KIV_STATIC_RECORD(Functor_IO, C_Functor, 2, KIV_F(Functor_IO_fmap), KIV_F(Functor_IO_op_lt_dollar));
KIV_STATIC_RECORD(Applicative_IO, C_Applicative, 6, KIV_R(Functor_IO), KIV_F(Applicative_IO_pure),
                  KIV_F(Applicative_IO_op_lt_star_gt), KIV_F(Applicative_IO_liftA2),
                  KIV_F(Applicative_IO_op_star_gt), KIV_F(Applicative_IO_op_lt_star));
KIV_STATIC_RECORD(Monad_IO, C_Monad, 4, KIV_R(Applicative_IO), KIV_F(Monad_IO_op_gt_gt_eq),
                  KIV_F(Applicative_IO_op_star_gt), KIV_F(Applicative_IO_pure));

// ---- Maybe --------------------------------------------------------------------------------------

namespace {

// A Nothing is returned as the evaluated object itself; for Just, the application of f stays
// suspended inside the new Just.
Ref maybe_fmap(Ref f, Ref m) {
  m = rts::eval(m);
  if (m.tag() == Nothing_con) return m;
  return Just(rts::suspend_apply(f, Just_field<0>(m)));
}
// m is evaluated only to its constructor; its contents are never looked at.
Ref maybe_replace(Ref x, Ref m) { return rts::eval(m).tag() == Nothing_con ? Nothing : Just(x); }
// When mf is Nothing, mx is never evaluated.
Ref maybe_ap(Ref mf, Ref mx) {
  mf = rts::eval(mf);
  if (mf.tag() == Nothing_con) return mf;
  return maybe_fmap(Just_field<0>(mf), mx);
}
// Left to right: when ma is Nothing, mb is not evaluated.
Ref maybe_liftA2(Ref f, Ref ma, Ref mb) {
  ma = rts::eval(ma);
  if (ma.tag() == Nothing_con) return ma;
  mb = rts::eval(mb);
  if (mb.tag() == Nothing_con) return mb;
  return Just(rts::suspend_apply(f, Just_field<0>(ma), Just_field<0>(mb)));
}
// When ma is a Just, mb is returned unevaluated.
Ref maybe_then(Ref ma, Ref mb) { return rts::eval(ma).tag() == Nothing_con ? Nothing : mb; }
// Both sides are evaluated to constructors, and ma's value is kept: Just 1 <* Just 2 is Just 1,
// and Just 1 <* Nothing is Nothing.
Ref maybe_left(Ref ma, Ref mb) {
  ma = rts::eval(ma);
  if (ma.tag() == Nothing_con) return ma;
  return rts::eval(mb).tag() == Nothing_con ? Nothing : ma;
}
// k is applied at once, not suspended, and its result is the result.
Ref maybe_bind(Ref m, Ref k) {
  m = rts::eval(m);
  if (m.tag() == Nothing_con) return m;
  return rts::apply(k, Just_field<0>(m));
}
// The first Just wins; b is returned unevaluated.
Ref maybe_or(Ref a, Ref b) { return rts::eval(a).tag() == Nothing_con ? b : a; }
// some and many of a present value never end: their definitions each demand the other.
Ref maybe_some(Ref v) {
  if (rts::eval(v).tag() == Nothing_con) return Nothing;
  rts::raise_non_termination();
}
Ref maybe_many(Ref v) {
  if (rts::eval(v).tag() == Nothing_con) return Just(Types::Nil);
  rts::raise_non_termination();
}
// The message is ignored.
Ref maybe_fail(Ref) { return Nothing; }

}  // namespace

// pure and return are the Just constructor itself; empty and mzero are a tagged reference to the
// static Nothing, not functions.
KIV_STATIC_RECORD(Functor_Maybe, C_Functor, 2, KIV_F(maybe_fmap), KIV_F(maybe_replace));
KIV_STATIC_RECORD(Applicative_Maybe, C_Applicative, 6, KIV_R(Functor_Maybe), KIV_F(Just),
                  KIV_F(maybe_ap), KIV_F(maybe_liftA2), KIV_F(maybe_then), KIV_F(maybe_left));
KIV_STATIC_RECORD(Monad_Maybe, C_Monad, 4, KIV_R(Applicative_Maybe), KIV_F(maybe_bind),
                  KIV_F(maybe_then), KIV_F(Just));
KIV_STATIC_RECORD(Alternative_Maybe, C_Alternative, 5, KIV_R(Applicative_Maybe),
                  RTS_TAGGED(Nothing_closure, Nothing_con).bits, KIV_F(maybe_or), KIV_F(maybe_some),
                  KIV_F(maybe_many));
KIV_STATIC_RECORD(MonadPlus_Maybe, C_MonadPlus, 4, KIV_R(Alternative_Maybe), KIV_R(Monad_Maybe),
                  RTS_TAGGED(Nothing_closure, Nothing_con).bits, KIV_F(maybe_or));
KIV_STATIC_RECORD(MonadFail_Maybe, C_MonadFail, 2, KIV_R(Monad_Maybe), KIV_F(maybe_fail));

// ---- Either e -----------------------------------------------------------------------------------

namespace {

// The same as the Maybe operations with Left as the failure; a Left is returned as it is, keeping
// its payload.
Ref either_fmap(Ref f, Ref m) {
  m = rts::eval(m);
  if (m.tag() == Left_con) return m;
  return Right(rts::suspend_apply(f, Right_field<0>(m)));
}
Ref either_replace(Ref x, Ref m) {
  m = rts::eval(m);
  return m.tag() == Left_con ? m : Right(x);
}
Ref either_ap(Ref mf, Ref mx) {
  mf = rts::eval(mf);
  if (mf.tag() == Left_con) return mf;
  return either_fmap(Right_field<0>(mf), mx);
}
Ref either_liftA2(Ref f, Ref ma, Ref mb) {
  ma = rts::eval(ma);
  if (ma.tag() == Left_con) return ma;
  mb = rts::eval(mb);
  if (mb.tag() == Left_con) return mb;
  return Right(rts::suspend_apply(f, Right_field<0>(ma), Right_field<0>(mb)));
}
Ref either_then(Ref ma, Ref mb) {
  ma = rts::eval(ma);
  return ma.tag() == Left_con ? ma : mb;
}
// The first Left wins: Left a <* Left b is Left a, and Right 1 <* Left e is Left e.
Ref either_left(Ref ma, Ref mb) {
  ma = rts::eval(ma);
  if (ma.tag() == Left_con) return ma;
  mb = rts::eval(mb);
  return mb.tag() == Left_con ? mb : ma;
}
Ref either_bind(Ref m, Ref k) {
  m = rts::eval(m);
  if (m.tag() == Left_con) return m;
  return rts::apply(k, Right_field<0>(m));
}

}  // namespace

// Either e gets only Functor, Applicative and Monad records.
KIV_STATIC_RECORD(Functor_Either, C_Functor, 2, KIV_F(either_fmap), KIV_F(either_replace));
KIV_STATIC_RECORD(Applicative_Either, C_Applicative, 6, KIV_R(Functor_Either), KIV_F(Right),
                  KIV_F(either_ap), KIV_F(either_liftA2), KIV_F(either_then), KIV_F(either_left));
KIV_STATIC_RECORD(Monad_Either, C_Monad, 4, KIV_R(Applicative_Either), KIV_F(either_bind),
                  KIV_F(either_then), KIV_F(Right));

// ---- Lists --------------------------------------------------------------------------------------

namespace {

Ref const_of(Ref x, Ref) { return x; }
// Every element is replaced by x; the length is kept.
Ref list_replace(Ref x, Ref xs) { return List::map(rts::closure<const_of>(x), xs); }
Ref list_pure(Ref x) { return Types::op_colon(x, Types::Nil); }
Ref map_over(Ref xs, Ref f) { return List::map(f, xs); }
// For each f in fs in turn, map f xs: [f, g] <*> [1, 2] is [f 1, f 2, g 1, g 2]. xs comes first in
// map_over so that the closure can bind it.
Ref list_ap(Ref fs, Ref xs) { return List::concatMap(rts::closure<map_over>(xs), fs); }
Ref apply_to(Ref f, Ref x, Ref y) { return rts::apply(f, x, y); }
// closure<apply_to>(f, x) is y -> f x y, so this is map (f x) ys.
Ref lift_one(Ref f, Ref ys, Ref x) { return List::map(rts::closure<apply_to>(f, x), ys); }
// liftA2 f [1, 2] [a, b] is [f 1 a, f 1 b, f 2 a, f 2 b].
Ref list_liftA2(Ref f, Ref xs, Ref ys) {
  return List::concatMap(rts::closure<lift_one>(f, ys), xs);
}
// Each element of xs is replaced by the whole of ys: [1, 2] *> [a, b] is [a, b, a, b].
Ref list_then(Ref xs, Ref ys) { return List::concatMap(rts::closure<const_of>(ys), xs); }
Ref keep_one(Ref ys, Ref x) { return List::map(rts::closure<const_of>(x), ys); }
// Each x is repeated once for each element of ys: [1, 2] <* [a, b] is [1, 1, 2, 2].
Ref list_left(Ref xs, Ref ys) { return List::concatMap(rts::closure<keep_one>(ys), xs); }
Ref list_bind(Ref xs, Ref k) { return List::concatMap(k, xs); }
Ref list_some(Ref v) {
  if (rts::eval(v).tag() == Types::Nil_con) return Types::Nil;
  rts::raise_non_termination();
}
Ref list_many(Ref v) {
  if (rts::eval(v).tag() == Types::Nil_con) return list_pure(Types::Nil);
  rts::raise_non_termination();
}
Ref list_fail(Ref) { return Types::Nil; }
Ref identity(Ref x) { return x; }
Ref list_concat(Ref xss) { return List::concatMap(RTS_FUN(identity), xss); }
// x :| xs gives x ++ concat xs, with the concat a thunk, so the head list can be consumed before
// the rest is evaluated.
Ref list_sconcat_(Ref ne) {
  ne = rts::eval(ne);
  return List::op_plus_plus(op_colon_bar_field<0>(ne),
                            rts::thunk<list_concat>(op_colon_bar_field<1>(ne)));
}
// Declared ahead of the records because Semigroup_List needs it, while its body needs
// Semigroup_List.
Ref list_stimes(Ref integral, Ref n, Ref xs);

}  // namespace

KIV_STATIC_RECORD(Functor_List, C_Functor, 2, KIV_F(List::map), KIV_F(list_replace));
KIV_STATIC_RECORD(Applicative_List, C_Applicative, 6, KIV_R(Functor_List), KIV_F(list_pure),
                  KIV_F(list_ap), KIV_F(list_liftA2), KIV_F(list_then), KIV_F(list_left));
KIV_STATIC_RECORD(Monad_List, C_Monad, 4, KIV_R(Applicative_List), KIV_F(list_bind),
                  KIV_F(list_then), KIV_F(list_pure));
// empty and mzero are a tagged reference to the static Nil, and <|> and mplus are ++.
KIV_STATIC_RECORD(Alternative_List, C_Alternative, 5, KIV_R(Applicative_List),
                  RTS_TAGGED(Types::Nil_closure, Types::Nil_con).bits, KIV_F(List::op_plus_plus),
                  KIV_F(list_some), KIV_F(list_many));
KIV_STATIC_RECORD(MonadPlus_List, C_MonadPlus, 4, KIV_R(Alternative_List), KIV_R(Monad_List),
                  RTS_TAGGED(Types::Nil_closure, Types::Nil_con).bits, KIV_F(List::op_plus_plus));
KIV_STATIC_RECORD(MonadFail_List, C_MonadFail, 2, KIV_R(Monad_List), KIV_F(list_fail));
KIV_STATIC_RECORD(Semigroup_List, C_Semigroup, 3, KIV_F(List::op_plus_plus), KIV_F(list_sconcat_),
                  KIV_F(list_stimes));
// mappend is ++, as <> is, and mconcat is concat.
KIV_STATIC_RECORD(Monoid_List, C_Monoid, 4, KIV_R(Semigroup_List),
                  RTS_TAGGED(Types::Nil_closure, Types::Nil_con).bits, KIV_F(List::op_plus_plus),
                  KIV_F(list_concat));

namespace {
// The default doubling over ++: stimes 3 [1] makes z = [1], x = [1, 1], y = 1, and gives [1, 1] ++
// [1].
Ref list_stimes(Ref integral, Ref n, Ref xs) {
  return Semigroup_default_stimes(Semigroup_List, integral, n, xs);
}
}  // namespace

}  // namespace Kiv::Internal::Base
