// Module Control.Monad.Catch.Pure: CatchT and its instances (the summary is in Pure.hpp).
#include "Control/Monad/Catch/Pure.hpp"

#include "Kiv/CString.hpp"
#include "Kiv/Internal/Foldable.hpp"
#include "Kiv/Internal/IO/Exception.hpp"
#include "Kiv/Internal/Stack.hpp"
#include "Kiv/Internal/Trans.hpp"
#include "Kiv/Internal/Traversable.hpp"
#include "Kiv/Tuple.hpp"

namespace Control::Monad::Catch::Pure {

using rts::Ref;
namespace KB = Kiv::Internal::Base;
namespace Ex = Kiv::Internal::Exception;
namespace Foldable = Kiv::Internal::Foldable;
namespace Trans = Kiv::Internal::Trans;
namespace Traversable = Kiv::Internal::Traversable;
namespace Catch = Control::Monad::Catch;
namespace Tuple = Kiv::Tuple;

namespace {

// Runs m then k through m's own >>= taken from the monad record; every CatchT step is built from
// this and return_m alone.
inline Ref bind_m(Ref monad, Ref m, Ref k) { return rts::apply(KB::op_gt_gt_eq(monad), m, k); }
// Wraps an already built outcome, Left or Right, as an m computation with m's return.
inline Ref return_m(Ref monad, Ref x) { return rts::apply(KB::return_(monad), x); }
Ref identity(Ref x) { return x; }
// Returns its first argument and drops the second; partly applied to one value it becomes a
// function that always gives that value back.
Ref constant(Ref x, Ref) { return x; }

// The user error of a message as a SomeException, converted when demanded.
Ref user_error_exception(Ref message) {
  // The conversion is built when this function runs, so callers wrap it in a thunk to delay it
  // until the exception is demanded.
  return rts::apply(Ex::toException(Kiv::Internal::IO::Exception::Exception_IOException),
                    Kiv::Internal::IO::Exception::userError(message));
}
// The message is the empty list.
Ref empty_exception() { return user_error_exception(Kiv::Types::Nil); }
// One static thunk, so every empty and mzero of every instance refers to the same exception value.
constinit rts::StaticThunk empty_exception_closure = rts::static_thunk<empty_exception>();
// The reference is placed inside Left without being forced.
const Ref kEmptyException = RTS_UNTAGGED(empty_exception_closure);

// "empty mfix argument", raised with the one entry of its call site.
KIV_CALL_SITE(mfixErrorSite, "error", "kiv-catch", "Control.Monad.Catch.Pure",
              "libraries/kiv-catch/src/Control/Monad/Catch/Pure", 111, 16, 111, 21);
// Evaluating this raises the error with the stack of its one call site; it returns no value.
Ref mfix_error() {
  return Ex::error(mfixErrorSite_stack, Kiv::CString::lit("empty mfix argument"));
}
// Shared by every mfix whose outcome is a Left; nothing is raised until it is demanded.
constinit rts::StaticThunk mfix_error_closure = rts::static_thunk<mfix_error>();

// ---- Sequencing ---------------------------------------------------------------------------------

// A Left outcome goes on as it is; a Right one is handed to `next`.
template <class Next>
inline Ref on_right(Ref monad, Ref o, Next next) {
  // Only the Either is forced here; the value inside a Right stays unevaluated when it is handed
  // on.
  o = rts::eval(o);
  // The evaluated Left itself is returned again, so no new Left is allocated.
  if (o.tag() == KB::Left_con) return return_m(monad, o);
  return next(KB::Right_field<0>(o));
}

// f's application is suspended, so f runs only when the value is demanded. Example: Right 3 with f
// = (+1) gives return (Right (thunk of 4)); Left e gives return (Left e).
Ref fmap_outcome(Ref monad, Ref f, Ref o) {
  return on_right(monad, o,
                  [&](Ref a) { return return_m(monad, KB::Right(rts::suspend_apply(f, a))); });
}
Ref fmap_(Ref monad, Ref f, Ref x) {
  return bind_m(monad, x, rts::closure<fmap_outcome>(monad, f));
}
// The <$ step: a Right's value is dropped and c is put in its place; a Left is kept.
Ref replace_outcome(Ref monad, Ref c, Ref o) {
  return on_right(monad, o, [&](Ref) { return return_m(monad, KB::Right(c)); });
}
Ref replace(Ref monad, Ref c, Ref x) {
  return bind_m(monad, x, rts::closure<replace_outcome>(monad, c));
}
Ref pure_(Ref monad, Ref a) { return return_m(monad, KB::Right(a)); }
// x runs only after f's outcome is a Right g, so f's effects come first and a Left from f means x
// never runs.
Ref ap_outcome(Ref monad, Ref x, Ref o) {
  return on_right(monad, o, [&](Ref g) { return fmap_(monad, g, x); });
}
Ref ap(Ref monad, Ref f, Ref x) { return bind_m(monad, f, rts::closure<ap_outcome>(monad, x)); }
// The result of fmap runs before y; either one's Left ends the whole computation.
Ref liftA2_(Ref monad, Ref g, Ref x, Ref y) { return ap(monad, fmap_(monad, g, x), y); }
// x's value is replaced by id, so applying it to y's value gives y's value; x still runs first,
// and x's Left skips y.
Ref then(Ref monad, Ref x, Ref y) { return ap(monad, replace(monad, RTS_FUN(identity), x), y); }
// constant applied to x's value a gives a function that ignores y's value b and returns a, so the
// result is x's value after both have run.
Ref keep(Ref monad, Ref x, Ref y) { return ap(monad, fmap_(monad, RTS_FUN(constant), x), y); }
Ref bind_outcome(Ref monad, Ref k, Ref o) {
  return on_right(monad, o, [&](Ref a) { return rts::apply(k, a); });
}
Ref bind(Ref monad, Ref x, Ref k) { return bind_m(monad, x, rts::closure<bind_outcome>(monad, k)); }
// The closure holds y as the kept argument of constant, so whatever value x gives, the next
// computation is y.
Ref bind_ignoring(Ref monad, Ref x, Ref y) { return bind(monad, x, rts::closure<constant>(y)); }

// These build whole instance records; the records use them as lazy superclass fields, so a record
// is built only when its superclass is asked for.
Ref functor_of(Ref monad) { return Functor_CatchT(monad); }
Ref applicative_of(Ref monad) { return Applicative_CatchT(monad); }
Ref monad_of(Ref monad) { return Monad_CatchT(monad); }
Ref alternative_of(Ref monad) { return Alternative_CatchT(monad); }

// ---- Failure, choice ----------------------------------------------------------------------------

Ref fail_(Ref monad, Ref message) {
  // m's own fail is not called; the failure is a Left that m's return wraps.
  return return_m(monad, KB::Left(rts::thunk<user_error_exception>(message)));
}
// Each call makes a new m computation, but its Left holds the shared exception.
Ref empty_of(Ref monad) { return return_m(monad, KB::Left(kEmptyException)); }
Ref alt_outcome(Ref monad, Ref y, Ref o) {
  o = rts::eval(o);
  // After x's Left, y itself becomes the rest of the computation and x's exception is lost; a
  // Right is returned again unchanged.
  return o.tag() == KB::Left_con ? y : return_m(monad, o);
}
Ref alt(Ref monad, Ref x, Ref y) { return bind_m(monad, x, rts::closure<alt_outcome>(monad, y)); }

// some v = (:) <$> v <*> many v;  many v = some v <|> pure []
Ref many_(Ref monad, Ref v);
// many_ is suspended in a thunk; building it eagerly would make some_ and many_ call each other
// without end before anything runs.
Ref some_(Ref monad, Ref v) {
  return ap(monad, fmap_(monad, Kiv::Types::op_colon_closure, v), rts::thunk<many_>(monad, v));
}
// Example: if v gives Right 1, then Right 2, then Left e, some_ fails at the third run, the
// alternative gives pure [], and the result is Right [1,2].
Ref many_(Ref monad, Ref v) { return alt(monad, some_(monad, v), pure_(monad, Kiv::Types::Nil)); }

// ---- Fixed point --------------------------------------------------------------------------------

Ref fixed_value(Ref r) {
  // Forcing r forces the outcome of the whole fixed computation, so f must not demand this value
  // before that outcome exists.
  r = rts::eval(r);
  if (r.tag() == KB::Left_con) return RTS_UNTAGGED(mfix_error_closure);
  return KB::Right_field<0>(r);
}
// f receives a thunk of the fixed value, not the outcome, so it can refer to its own result
// lazily.
Ref fix_step(Ref f, Ref r) { return rts::apply(f, rts::thunk<fixed_value>(r)); }
// The fixed point is taken by m's mfix over the outcome, and the value is read back out of it only
// on demand.
Ref mfix_(Ref monad_fix, Ref f) {
  return rts::apply(Trans::mfix(monad_fix), rts::closure<fix_step>(f));
}
// The Monad superclass is the CatchT monad over the first superclass of m's MonadFix record.
Ref fix_monad(Ref monad_fix) { return Monad_CatchT(Trans::S_p1MonadFix(monad_fix)); }

// ---- Folding ------------------------------------------------------------------------------------

// The functions under composition, a monoid: foldr is foldMap of it applied to the start value.
Ref composed(Ref f, Ref g, Ref x) { return rts::apply(f, rts::suspend_apply(g, x)); }
// g's application is suspended, so g runs only if f demands its argument.
Ref compose(Ref f, Ref g) { return rts::closure<composed>(f, g); }
// Example: [f, g, h] gives f . (g . (h . id)); an empty list gives identity.
Ref compose_all(Ref fs) {
  return Foldable::Foldable_List_foldr(RTS_FUN(compose), RTS_FUN(identity), fs);
}
Ref compose_non_empty(Ref ne) {
  // A non-empty list is forced to reach its head; the composition of the rest is left as a thunk.
  ne = rts::eval(ne);
  return compose(KB::op_colon_bar_field<0>(ne),
                 rts::thunk<compose_all>(KB::op_colon_bar_field<1>(ne)));
}
// Declared first because the Semigroup record below names it before its definition.
Ref compose_times(Ref integral, Ref n, Ref f);
// The fields are, in order, the combining operation, the non-empty fold and the repeat count
// operation.
KIV_STATIC_RECORD(Semigroup_Endo, KB::C_Semigroup, 3, KIV_F(compose), KIV_F(compose_non_empty),
                  KIV_F(compose_times));
// The Semigroup record is its superclass; identity is its unit, compose its combination and
// compose_all its list fold.
KIV_STATIC_RECORD(Monoid_Endo, KB::C_Monoid, 4, KIV_R(Semigroup_Endo), KIV_F(identity),
                  KIV_F(compose), KIV_F(compose_all));
Ref compose_times(Ref integral, Ref n, Ref f) {
  // The default repeat is given this module's Semigroup record, so it repeats by composition.
  return KB::Semigroup_default_stimes(Semigroup_Endo, integral, n, f);
}

// foldMapEither: a Left contributes mempty, Right a contributes f a.
Ref map_outcome(Ref monoid, Ref f, Ref o) {
  o = rts::eval(o);
  // Left contributes the monoid's unit, so it adds nothing to the result.
  return o.tag() == KB::Left_con ? KB::mempty(monoid) : rts::apply(f, KB::Right_field<0>(o));
}
Ref fold_map(Ref foldable, Ref monoid, Ref f, Ref t) {
  // m's foldMap walks the inner structure, whose elements are outcomes, and map_outcome turns each
  // one into a monoid value.
  return rts::apply(Foldable::foldMap(foldable), monoid, rts::closure<map_outcome>(monoid, f), t);
}
// A value's step of foldr: the function applied to it first.
Ref step_of(Ref f, Ref a) { return rts::suspend_apply(f, a); }
// Example: outcomes Right 1, Left e, Right 2 with f = (:) and z = [] give (1:) . id . (2:) applied
// to [], that is [1,2].
Ref fold_r(Ref foldable, Ref f, Ref z, Ref t) {
  return rts::apply(fold_map(foldable, Monoid_Endo, rts::closure<step_of>(f), t), z);
}

// The other operations are the class defaults over this record.
inline Ref self(Ref foldable) { return Foldable_CatchT(foldable); }
// fold is foldMap of identity, so Left outcomes contribute the unit here too.
Ref fold(Ref fo, Ref m, Ref t) { return fold_map(fo, m, RTS_FUN(identity), t); }
Ref fold_map_p(Ref fo, Ref m, Ref f, Ref t) {
  return Foldable::Foldable_default_foldMap_p(self(fo), m, f, t);
}
Ref fold_r_p(Ref fo, Ref f, Ref z, Ref t) {
  return Foldable::Foldable_default_foldr_p(self(fo), f, z, t);
}
Ref fold_l(Ref fo, Ref f, Ref z, Ref t) {
  return Foldable::Foldable_default_foldl(self(fo), f, z, t);
}
Ref fold_l_p(Ref fo, Ref f, Ref z, Ref t) {
  return Foldable::Foldable_default_foldl_p(self(fo), f, z, t);
}
Ref fold_r1(Ref fo, Ref f, Ref t) { return Foldable::Foldable_default_foldr1(self(fo), f, t); }
Ref fold_l1(Ref fo, Ref f, Ref t) { return Foldable::Foldable_default_foldl1(self(fo), f, t); }
Ref to_list(Ref fo, Ref t) { return Foldable::Foldable_default_toList(self(fo), t); }
Ref null_(Ref fo, Ref t) { return Foldable::Foldable_default_null(self(fo), t); }
Ref length_(Ref fo, Ref t) { return Foldable::Foldable_default_length(self(fo), t); }
Ref elem_(Ref fo, Ref e, Ref y, Ref t) {
  return Foldable::Foldable_default_elem(self(fo), e, y, t);
}
Ref maximum_(Ref fo, Ref o, Ref t) { return Foldable::Foldable_default_maximum(self(fo), o, t); }
Ref minimum_(Ref fo, Ref o, Ref t) { return Foldable::Foldable_default_minimum(self(fo), o, t); }
Ref sum_(Ref fo, Ref n, Ref t) { return Foldable::Foldable_default_sum(self(fo), n, t); }
Ref product_(Ref fo, Ref n, Ref t) { return Foldable::Foldable_default_product(self(fo), n, t); }

// ---- Traversal ----------------------------------------------------------------------------------

// traverseEither: a Left becomes pure of the same Left, Right a becomes Right <$> g a.
Ref traverse_outcome(Ref applicative, Ref g, Ref o) {
  // A Left is forced to choose the case and is given back through pure as the same evaluated
  // value.
  o = rts::eval(o);
  if (o.tag() == KB::Left_con) return rts::apply(KB::pure(applicative), o);
  // g's application is suspended; the applicative's fmap puts Right around its result.
  return rts::apply(KB::fmap(KB::S_p1Applicative(applicative)), KB::Right_closure,
                    rts::suspend_apply(g, KB::Right_field<0>(o)));
}
Ref traverse_(Ref traversable, Ref applicative, Ref g, Ref x) {
  // m's traverse visits each outcome in place, so the shape of the structure, Left outcomes
  // included, is kept.
  return rts::apply(Traversable::traverse(traversable), applicative,
                    rts::closure<traverse_outcome>(applicative, g), x);
}
Ref sequence_a(Ref traversable, Ref applicative, Ref x) {
  return traverse_(traversable, applicative, RTS_FUN(identity), x);
}
Ref map_m(Ref traversable, Ref monad, Ref g, Ref x) {
  // mapM is traverse with the Applicative superclass of the given monad.
  return traverse_(traversable, KB::S_p1Monad(monad), g, x);
}
Ref sequence_(Ref traversable, Ref monad, Ref x) {
  return map_m(traversable, monad, RTS_FUN(identity), x);
}
Ref foldable_of_traversable(Ref traversable) {
  // The Foldable superclass comes from the second superclass of the given Traversable record.
  return Foldable_CatchT(Traversable::S_p2Traversable(traversable));
}

// ---- Lifting and the classes of the transformers ------------------------------------------------

Ref return_right(Ref monad, Ref a) { return return_m(monad, KB::Right(a)); }
// Lifting needs only m's >>= and return: m's value is put in Right, so a lifted computation never
// gives a Left by itself.
Ref lift_(Ref monad, Ref m) { return bind_m(monad, m, rts::closure<return_right>(monad)); }

Ref io_monad(Ref monad_io) { return Monad_CatchT(Trans::S_p1MonadIO(monad_io)); }
Ref lift_io(Ref monad_io, Ref act) {
  // m's liftIO builds the inner computation; anything it raises is not turned into a Left.
  return lift_(Trans::S_p1MonadIO(monad_io), rts::apply(Trans::liftIO(monad_io), act));
}

Ref state_monad(Ref ms) { return Monad_CatchT(Trans::S_p1MonadState(ms)); }
Ref state_get(Ref ms) { return lift_(Trans::S_p1MonadState(ms), Trans::get(ms)); }
Ref state_put(Ref ms, Ref s) {
  return lift_(Trans::S_p1MonadState(ms), rts::apply(Trans::put(ms), s));
}
Ref state_state(Ref ms, Ref f) {
  return lift_(Trans::S_p1MonadState(ms), rts::apply(Trans::state(ms), f));
}

Ref reader_monad(Ref mr) { return Monad_CatchT(Trans::S_p1MonadReader(mr)); }
Ref reader_ask(Ref mr) { return lift_(Trans::S_p1MonadReader(mr), Trans::ask(mr)); }
// A CatchT computation is its inner m computation, so m's local applies to it directly and the
// outcome passes through unchanged.
Ref reader_local(Ref mr, Ref f, Ref x) { return rts::apply(Trans::local(mr), f, x); }
Ref applied_right(Ref monad, Ref f, Ref r) {
  return return_m(monad, KB::Right(rts::suspend_apply(f, r)));
}
// Built from the lifted ask: the environment comes back as a Right, and f's application to it is
// suspended.
Ref reader_reader(Ref mr, Ref f) {
  Ref monad = Trans::S_p1MonadReader(mr);
  return bind(monad, reader_ask(mr), rts::closure<applied_right>(monad, f));
}

Ref writer_monad(Ref mw) { return Monad_CatchT(Trans::S_p2MonadWriter(mw)); }
Ref writer_writer(Ref mw, Ref p) {
  return lift_(Trans::S_p2MonadWriter(mw), rts::apply(Trans::writer(mw), p));
}
Ref writer_tell(Ref mw, Ref w) {
  return lift_(Trans::S_p2MonadWriter(mw), rts::apply(Trans::tell(mw), w));
}
// The pair holds the outcome and the written output; a Left drops the output and is returned again
// as it is.
Ref listened(Ref monad, Ref p) {
  p = rts::eval(p);
  Ref o = rts::eval(Tuple::Tuple2_field<0>(p));
  if (o.tag() == KB::Left_con) return return_m(monad, o);
  // For Right a, the result is Right of the pair of a and the output.
  return return_m(monad,
                  KB::Right(Kiv::Tuple::Tuple2(KB::Right_field<0>(o), Tuple::Tuple2_field<1>(p))));
}
Ref writer_listen(Ref mw, Ref x) {
  Ref monad = Trans::S_p2MonadWriter(mw);
  return bind_m(monad, rts::apply(Trans::listen(mw), x), rts::closure<listened>(monad));
}
Ref passing(Ref monad, Ref o) {
  o = rts::eval(o);
  // A Left is paired with identity, so m's pass leaves the written output as it is.
  if (o.tag() == KB::Left_con) return return_m(monad, Kiv::Tuple::Tuple2(o, RTS_FUN(identity)));
  Ref p = rts::eval(KB::Right_field<0>(o));
  // For Right of a pair (a, g), the value a goes into Right and g is handed to m's pass.
  return return_m(
      monad, Kiv::Tuple::Tuple2(KB::Right(Tuple::Tuple2_field<0>(p)), Tuple::Tuple2_field<1>(p)));
}
Ref writer_pass(Ref mw, Ref x) {
  Ref monad = Trans::S_p2MonadWriter(mw);
  // The computation is reshaped before m's pass, so pass sees pairs whose first part is the
  // outcome.
  return rts::apply(Trans::pass(mw), bind_m(monad, x, rts::closure<passing>(monad)));
}

// Each superclass is the matching CatchT instance over the corresponding superclass of m's RWS
// record.
Ref rws_reader(Ref mrws) { return MonadReader_CatchT(Trans::S_p2MonadRWS(mrws)); }
Ref rws_writer(Ref mrws) { return MonadWriter_CatchT(Trans::S_p3MonadRWS(mrws)); }
Ref rws_state(Ref mrws) { return MonadState_CatchT(Trans::S_p4MonadRWS(mrws)); }

// ---- The exception-control classes --------------------------------------------------------------

Ref converted(Ref d, Ref x) { return rts::apply(Ex::toException(d), x); }
Ref throw_(Ref monad, Ref, Ref d, Ref x) {
  // d's toException is deferred in a thunk, so the conversion runs only when the exception is
  // demanded.
  return return_m(monad, KB::Left(rts::thunk<converted>(d, x)));
}
Ref caught(Ref monad, Ref d, Ref h, Ref o) {
  o = rts::eval(o);
  // A Right is given back unchanged; the handler never runs.
  if (o.tag() == KB::Right_con) return return_m(monad, o);
  // fromException of d decides whether the handler accepts this exception.
  Ref m = rts::eval(rts::apply(Ex::fromException(d), KB::Left_field<0>(o)));
  // A refused exception keeps the original Left, so an outer catch can still see it.
  if (m.tag() == KB::Nothing_con) return return_m(monad, o);
  // The handler's computation replaces the failed one and its outcome becomes the result.
  return rts::apply(h, KB::Just_field<0>(m));
}
Ref catch_op(Ref monad, Ref, Ref d, Ref x, Ref h) {
  return bind_m(monad, x, rts::closure<caught>(monad, d, h));
}
// f receives identity as its restore function; the record uses this for both mask slots.
Ref mask_op(Ref, Ref, Ref f) { return rts::apply(f, RTS_FUN(identity)); }

// The exception of se again, with an empty context.
Ref without_context(Ref se) {
  se = rts::eval(se);
  // The first two fields are kept and only the context is replaced.
  return Ex::SomeException(Ex::SomeException_field<0>(se), Ex::SomeException_field<1>(se),
                           Ex::EmptyExceptionContext);
}
// release ran after use's Left; release's own Left is returned in its place.
Ref released_after_failure(Ref monad, Ref se, Ref o) {
  o = rts::eval(o);
  if (o.tag() == KB::Left_con) return return_m(monad, o);
  // Otherwise use's exception is returned again, rebuilt on demand by the thunk.
  return return_m(monad, KB::Left(rts::thunk<without_context>(se)));
}
Ref released(Ref monad, Ref b, Ref o) {
  o = rts::eval(o);
  if (o.tag() == KB::Left_con) return return_m(monad, o);
  // Both succeeded: the result pairs use's value b with release's value.
  return return_m(monad, KB::Right(Kiv::Tuple::Tuple2(b, KB::Right_field<0>(o))));
}
// Runs release on the acquired resource r whatever use's outcome was, with the exit case telling
// how use ended.
Ref used(Ref monad, Ref release, Ref r, Ref o) {
  o = rts::eval(o);
  if (o.tag() == KB::Left_con) {
    Ref se = KB::Left_field<0>(o);
    return bind_m(monad, rts::apply(release, r, Catch::ExitCaseException(se)),
                  rts::closure<released_after_failure>(monad, se));
  }
  Ref b = KB::Right_field<0>(o);
  return bind_m(monad, rts::apply(release, r, Catch::ExitCaseSuccess(b)),
                rts::closure<released>(monad, b));
}
Ref acquired(Ref monad, Ref release, Ref use, Ref o) {
  // If acquire gave a Left, neither use nor release runs.
  return on_right(monad, o, [&](Ref r) {
    return bind_m(monad, rts::apply(use, r), rts::closure<used>(monad, release, r));
  });
}
Ref bracket_op(Ref monad, Ref, Ref acquire, Ref release, Ref use) {
  // The order is acquire, then use with the resource, then release with the resource and the exit
  // case.
  return bind_m(monad, acquire, rts::closure<acquired>(monad, release, use));
}

Ref throw_monad(Ref monad) { return Monad_CatchT(monad); }
Ref catch_throw(Ref monad) { return MonadThrow_CatchT(monad); }
Ref mask_catch(Ref monad) { return MonadCatch_CatchT(monad); }

}  // namespace

// ---- Functions ----------------------------------------------------------------------------------

Ref CatchT(Ref inner) { return inner; }
// The computation is its inner m computation, so these are identities and nothing is allocated.
Ref runCatchT(Ref x) { return x; }
Ref runCatch(Ref x) { return x; }
// f works on the m computation itself, outcome type included.
Ref mapCatchT(Ref f, Ref x) { return rts::apply(f, x); }
constinit const Ref CatchT_closure = RTS_FUN(CatchT);
constinit const Ref runCatchT_closure = RTS_FUN(runCatchT);
constinit const Ref runCatch_closure = RTS_FUN(runCatch);
constinit const Ref mapCatchT_closure = RTS_FUN(mapCatchT);

// ---- Instances ----------------------------------------------------------------------------------

Ref Functor_CatchT(Ref monad) {
  // Each field closure captures m's monad record; fmap and <$ are the only two fields.
  return KB::C_Functor(rts::closure<fmap_>(monad), rts::closure<replace>(monad));
}
Ref Applicative_CatchT(Ref monad) {
  // The Functor superclass is a thunk, so the Functor record is built only if it is asked for.
  return KB::C_Applicative(rts::thunk<functor_of>(monad), rts::closure<pure_>(monad),
                           rts::closure<ap>(monad), rts::closure<liftA2_>(monad),
                           rts::closure<then>(monad), rts::closure<keep>(monad));
}
Ref Monad_CatchT(Ref monad) {
  // The fields are the superclass, >>=, >> and return; return is the same pure_ as Applicative's.
  return KB::C_Monad(rts::thunk<applicative_of>(monad), rts::closure<bind>(monad),
                     rts::closure<bind_ignoring>(monad), rts::closure<pure_>(monad));
}
Ref MonadFail_CatchT(Ref monad) {
  return KB::C_MonadFail(rts::thunk<monad_of>(monad), rts::closure<fail_>(monad));
}
Ref MonadFix_CatchT(Ref monad_fix) {
  // Takes m's MonadFix record; the Monad superclass is derived from it on demand.
  return Trans::C_MonadFix(rts::thunk<fix_monad>(monad_fix), rts::closure<mfix_>(monad_fix));
}
Ref Foldable_CatchT(Ref fo) {
  // Seventeen field closures in the class's order, each capturing m's Foldable record fo.
  return Foldable::C_Foldable(
      rts::closure<fold>(fo), rts::closure<fold_map>(fo), rts::closure<fold_map_p>(fo),
      rts::closure<fold_r>(fo), rts::closure<fold_r_p>(fo), rts::closure<fold_l>(fo),
      rts::closure<fold_l_p>(fo), rts::closure<fold_r1>(fo), rts::closure<fold_l1>(fo),
      rts::closure<to_list>(fo), rts::closure<null_>(fo), rts::closure<length_>(fo),
      rts::closure<elem_>(fo), rts::closure<maximum_>(fo), rts::closure<minimum_>(fo),
      rts::closure<sum_>(fo), rts::closure<product_>(fo));
}
Ref Traversable_CatchT(Ref monad, Ref traversable) {
  // Takes two records: the Functor superclass comes from m's monad, the Foldable one and every
  // operation from m's Traversable.
  return Traversable::C_Traversable(
      rts::thunk<functor_of>(monad), rts::thunk<foldable_of_traversable>(traversable),
      rts::closure<traverse_>(traversable), rts::closure<sequence_a>(traversable),
      rts::closure<map_m>(traversable), rts::closure<sequence_>(traversable));
}
Ref Alternative_CatchT(Ref monad) {
  // empty is a thunk, evaluated at most once per record, and some and many use the same alt as
  // <|>.
  return KB::C_Alternative(rts::thunk<applicative_of>(monad), rts::thunk<empty_of>(monad),
                           rts::closure<alt>(monad), rts::closure<some_>(monad),
                           rts::closure<many_>(monad));
}
Ref MonadPlus_CatchT(Ref monad) {
  // mzero and mplus are the same empty_of and alt as the Alternative record.
  return KB::C_MonadPlus(rts::thunk<alternative_of>(monad), rts::thunk<monad_of>(monad),
                         rts::thunk<empty_of>(monad), rts::closure<alt>(monad));
}
Ref MonadIO_CatchT(Ref monad_io) {
  return Trans::C_MonadIO(rts::thunk<io_monad>(monad_io), rts::closure<lift_io>(monad_io));
}
Ref MonadState_CatchT(Ref ms) {
  // get is a thunk, so one lifted get computation is shared by every use of the record.
  return Trans::C_MonadState(rts::thunk<state_monad>(ms), rts::thunk<state_get>(ms),
                             rts::closure<state_put>(ms), rts::closure<state_state>(ms));
}
Ref MonadReader_CatchT(Ref mr) {
  // ask is shared per record like get; local and reader are closures over m's Reader record.
  return Trans::C_MonadReader(rts::thunk<reader_monad>(mr), rts::thunk<reader_ask>(mr),
                              rts::closure<reader_local>(mr), rts::closure<reader_reader>(mr));
}
Ref MonadWriter_CatchT(Ref mw) {
  // The first field is the same field of mw, read by a selector when demanded.
  return Trans::C_MonadWriter(rts::selector(Trans::C_MonadWriter_slot[0], mw),
                              rts::thunk<writer_monad>(mw), rts::closure<writer_writer>(mw),
                              rts::closure<writer_tell>(mw), rts::closure<writer_listen>(mw),
                              rts::closure<writer_pass>(mw));
}
Ref MonadRWS_CatchT(Ref mrws) {
  // As for MonadWriter, the first field is the matching field of mrws, read by a selector.
  return Trans::C_MonadRWS(rts::selector(Trans::C_MonadRWS_slot[0], mrws),
                           rts::thunk<rws_reader>(mrws), rts::thunk<rws_writer>(mrws),
                           rts::thunk<rws_state>(mrws));
}
Ref MonadThrow_CatchT(Ref monad) {
  // The throw operation puts the converted exception in Left.
  return Catch::C_MonadThrow(rts::thunk<throw_monad>(monad), rts::closure<throw_>(monad));
}
Ref MonadCatch_CatchT(Ref monad) {
  return Catch::C_MonadCatch(rts::thunk<catch_throw>(monad), rts::closure<catch_op>(monad));
}
Ref MonadMask_CatchT(Ref monad) {
  // Both mask slots share the one mask_op, so neither masks anything.
  return Catch::C_MonadMask(rts::thunk<mask_catch>(monad), RTS_FUN(mask_op), RTS_FUN(mask_op),
                            rts::closure<bracket_op>(monad));
}
// One static record; its lift_ takes m's monad record as its first argument.
KIV_STATIC_RECORD(MonadTrans_CatchT, Trans::C_MonadTrans, 1, KIV_F(lift_));

constinit const Ref Functor_CatchT_closure = RTS_FUN(Functor_CatchT);
constinit const Ref Applicative_CatchT_closure = RTS_FUN(Applicative_CatchT);
constinit const Ref Monad_CatchT_closure = RTS_FUN(Monad_CatchT);
constinit const Ref MonadFail_CatchT_closure = RTS_FUN(MonadFail_CatchT);
constinit const Ref MonadFix_CatchT_closure = RTS_FUN(MonadFix_CatchT);
constinit const Ref Foldable_CatchT_closure = RTS_FUN(Foldable_CatchT);
constinit const Ref Traversable_CatchT_closure = RTS_FUN(Traversable_CatchT);
constinit const Ref Alternative_CatchT_closure = RTS_FUN(Alternative_CatchT);
constinit const Ref MonadPlus_CatchT_closure = RTS_FUN(MonadPlus_CatchT);
constinit const Ref MonadIO_CatchT_closure = RTS_FUN(MonadIO_CatchT);
constinit const Ref MonadState_CatchT_closure = RTS_FUN(MonadState_CatchT);
constinit const Ref MonadReader_CatchT_closure = RTS_FUN(MonadReader_CatchT);
constinit const Ref MonadWriter_CatchT_closure = RTS_FUN(MonadWriter_CatchT);
constinit const Ref MonadRWS_CatchT_closure = RTS_FUN(MonadRWS_CatchT);
constinit const Ref MonadThrow_CatchT_closure = RTS_FUN(MonadThrow_CatchT);
constinit const Ref MonadCatch_CatchT_closure = RTS_FUN(MonadCatch_CatchT);
constinit const Ref MonadMask_CatchT_closure = RTS_FUN(MonadMask_CatchT);

}  // namespace Control::Monad::Catch::Pure
