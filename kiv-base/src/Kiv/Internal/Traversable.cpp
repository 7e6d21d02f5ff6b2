// Module Kiv.Internal.Traversable: Traversable of lists and Maybe.
#include "Kiv/Internal/Traversable.hpp"

namespace Kiv::Internal::Traversable {

using rts::Ref;
namespace KB = Kiv::Internal::Base;

namespace {

Ref identity(Ref x) { return x; }

// traverse over a list from `xs` on: liftA2 (:) (f x) (the traversal of the rest, suspended).
Ref traverse_from(Ref applicative, Ref f, Ref xs) {
  // The list is evaluated only as far as its first cell; an empty list gives pure [], so
  // traversing [] needs no effect at all.
  xs = rts::eval(xs);
  if (xs.tag() == Types::Nil_con) return rts::apply(KB::pure(applicative), Types::Nil);
  const rts::Obj* c = xs.obj();
  // Each step combines the head's effect, f x left suspended, with the traversal of the tail,
  // which is built only when liftA2 demands it. This lets Maybe's liftA2 stop at the first Nothing
  // without ever looking at the rest of the list. For [a, b], the result is liftA2 (:) (f a)
  // (liftA2 (:) (f b) (pure [])), with effects in list order.
  return rts::apply(KB::liftA2(applicative), Types::op_colon_closure,
                    rts::suspend_apply(f, Types::op_colon_field<0>(c)),
                    rts::thunk<traverse_from>(applicative, f, Types::op_colon_field<1>(c)));
}

Ref list_sequenceA(Ref applicative, Ref xs) {
  return traverse_from(applicative, RTS_FUN(identity), xs);
}
// mapM and sequence hand the Monad record's Applicative (its first field) to the same traversal.
Ref list_mapM(Ref monad, Ref f, Ref xs) { return traverse_from(KB::S_p1Monad(monad), f, xs); }
Ref list_sequence(Ref monad, Ref xs) {
  return traverse_from(KB::S_p1Monad(monad), RTS_FUN(identity), xs);
}

Ref maybe_traverse(Ref applicative, Ref f, Ref m) {
  m = rts::eval(m);
  // Nothing is passed to pure as the evaluated value itself, so no new Nothing is built.
  if (m.tag() == KB::Nothing_con) return rts::apply(KB::pure(applicative), m);
  // Just x becomes fmap Just (f x), through the Functor held in the Applicative record.
  return rts::apply(KB::fmap(KB::S_p1Applicative(applicative)), KB::Just_closure,
                    rts::apply(f, KB::Just_field<0>(m)));
}
Ref maybe_sequenceA(Ref applicative, Ref m) {
  return maybe_traverse(applicative, RTS_FUN(identity), m);
}
Ref maybe_mapM(Ref monad, Ref f, Ref m) { return maybe_traverse(KB::S_p1Monad(monad), f, m); }
Ref maybe_sequence(Ref monad, Ref m) {
  return maybe_traverse(KB::S_p1Monad(monad), RTS_FUN(identity), m);
}

}  // namespace

Ref Traversable_default_sequenceA(Ref self, Ref applicative, Ref t) {
  return rts::apply(traverse(self), applicative, RTS_FUN(identity), t);
}
Ref Traversable_default_mapM(Ref self, Ref monad, Ref f, Ref t) {
  return rts::apply(traverse(self), KB::S_p1Monad(monad), f, t);
}
Ref Traversable_default_sequence(Ref self, Ref monad, Ref t) {
  return Traversable_default_mapM(self, monad, RTS_FUN(identity), t);
}
Ref Bifunctor_default_first(Ref self, Ref f, Ref p) {
  return rts::apply(bimap(self), f, RTS_FUN(identity), p);
}
Ref Bifunctor_default_second(Ref self, Ref g, Ref p) {
  return rts::apply(bimap(self), RTS_FUN(identity), g, p);
}

// Field order matches the selectors 0 to 5. traverse_from serves directly as traverse, because its
// arguments (Applicative record, function, list) come in traverse's order.
KIV_STATIC_RECORD(Traversable_List, C_Traversable, 6, KIV_R(KB::Functor_List),
                  KIV_R(Foldable::Foldable_List), KIV_F(traverse_from), KIV_F(list_sequenceA),
                  KIV_F(list_mapM), KIV_F(list_sequence));
KIV_STATIC_RECORD(Traversable_Maybe, C_Traversable, 6, KIV_R(KB::Functor_Maybe),
                  KIV_R(Foldable::Foldable_Maybe), KIV_F(maybe_traverse), KIV_F(maybe_sequenceA),
                  KIV_F(maybe_mapM), KIV_F(maybe_sequence));

}  // namespace Kiv::Internal::Traversable
