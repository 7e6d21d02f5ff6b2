// Module Kiv.Internal.Trans: the Monad records of the transformers, lifting, liftCatch of the state
// modules, and the few class instances the libraries call.
#include "Kiv/Internal/Trans.hpp"

namespace Kiv::Internal::Trans {

using rts::Ref;
namespace KB = Kiv::Internal::Base;
using Kiv::Tuple::Tuple2;
using Kiv::Tuple::Tuple3;

namespace {

// The inner record's >>= and return applied.
inline Ref bind_m(Ref monad, Ref m, Ref k) { return rts::apply(KB::op_gt_gt_eq(monad), m, k); }
// Applies the inner monad's return to x; return_m and bind_m are how every transformer below
// reaches the monad it wraps.
inline Ref return_m(Ref monad, Ref x) { return rts::apply(KB::return_(monad), x); }
// Called only through rts::thunk, so mempty is taken from the monoid record only when the log of a
// result is demanded.
Ref mempty_of(Ref monoid) { return KB::mempty(monoid); }
// w1 <> w2, when demanded
inline Ref append_later(Ref monoid, Ref w1, Ref w2) {
  // The record field and the append are both suspended, so a chain of binds builds a chain of
  // unevaluated appends; no log is combined until something reads it.
  return rts::suspend_apply(rts::selector(KB::C_Monoid_slot[2], monoid), w1, w2);
}
// A two-argument function that drops its second: derived_then uses it as \_ -> mb, lift_reader as
// \r -> m.
Ref constant(Ref x, Ref) { return x; }
// Identity's return and, in MonadIO IO, liftIO: a value is passed on unchanged.
Ref identity(Ref x) { return x; }
}  // namespace

// Each selector reads one slot of a class record. Superclass records take the first slots (S_p1 at
// 0, S_p2 at 1, and so on) and the operations follow, so an operation's number counts the
// superclasses before it.
KIV_SELECTOR(lift, 0);
KIV_SELECTOR(S_p1MonadIO, 0);
KIV_SELECTOR(liftIO, 1);
KIV_SELECTOR(S_p1MonadFix, 0);
KIV_SELECTOR(mfix, 1);
KIV_SELECTOR(S_p1MonadState, 0);
KIV_SELECTOR(get, 1);
KIV_SELECTOR(put, 2);
KIV_SELECTOR(state, 3);
KIV_SELECTOR(S_p1MonadReader, 0);
KIV_SELECTOR(ask, 1);
KIV_SELECTOR(local, 2);
KIV_SELECTOR(reader, 3);
// MonadWriter has two superclass slots, so writer starts at slot 2.
KIV_SELECTOR(S_p1MonadWriter, 0);
KIV_SELECTOR(S_p2MonadWriter, 1);
KIV_SELECTOR(writer, 2);
KIV_SELECTOR(tell, 3);
KIV_SELECTOR(listen, 4);
KIV_SELECTOR(pass, 5);
// MonadRWS: only its four superclass slots are selected.
KIV_SELECTOR(S_p1MonadRWS, 0);
KIV_SELECTOR(S_p2MonadRWS, 1);
KIV_SELECTOR(S_p3MonadRWS, 2);
KIV_SELECTOR(S_p4MonadRWS, 3);

// ---- Monad records from >>= and return ----------------------------------------------------------

namespace {

// \a -> return (f a)
Ref return_applied(Ref ret, Ref f, Ref a) { return rts::apply(ret, rts::suspend_apply(f, a)); }
// \_ -> return x
Ref return_constant(Ref ret, Ref x, Ref) { return rts::apply(ret, x); }

// fmap f m = m >>= \a -> return (f a); f a is suspended, so f runs only when the result is read.
Ref derived_fmap(Ref bind, Ref ret, Ref f, Ref m) {
  return rts::apply(bind, m, rts::closure<return_applied>(ret, f));
}
// x <$ m = m >>= \_ -> return x: m's effects are kept, its value dropped.
Ref derived_replace(Ref bind, Ref ret, Ref x, Ref m) {
  return rts::apply(bind, m, rts::closure<return_constant>(ret, x));
}
Ref ap_rest(Ref bind, Ref ret, Ref mx, Ref f) { return derived_fmap(bind, ret, f, mx); }
// mf <*> mx = mf >>= \f -> fmap f mx, so mf's effects come before mx's.
Ref derived_ap(Ref bind, Ref ret, Ref mf, Ref mx) {
  return rts::apply(bind, mf, rts::closure<ap_rest>(bind, ret, mx));
}
Ref lift2_rest(Ref bind, Ref ret, Ref f, Ref mb, Ref a) {
  return derived_fmap(bind, ret, rts::suspend_apply(f, a), mb);
}
// liftA2 f ma mb = ma >>= \a -> fmap (f a) mb, in the order ma, then mb.
Ref derived_liftA2(Ref bind, Ref ret, Ref f, Ref ma, Ref mb) {
  return rts::apply(bind, ma, rts::closure<lift2_rest>(bind, ret, f, mb));
}
// ma >> mb: binds with a function that ignores ma's value.
Ref derived_then(Ref bind, Ref ma, Ref mb) {
  return rts::apply(bind, ma, rts::closure<constant>(mb));
}
Ref keep_rest(Ref bind, Ref ret, Ref mb, Ref a) { return derived_replace(bind, ret, a, mb); }
// ma <* mb = ma >>= \a -> mb >>= \_ -> return a; both run, ma's value is kept.
Ref derived_keep(Ref bind, Ref ret, Ref ma, Ref mb) {
  return rts::apply(bind, ma, rts::closure<keep_rest>(bind, ret, mb));
}

}  // namespace

// Builds the Functor, Applicative and Monad records of a monad from its >>= and return alone;
// every other operation is derived above from those two. The records nest: the Monad record holds
// the Applicative one, which holds the Functor one.
Ref monad_of(Ref bind, Ref ret) {
  Ref functor = KB::C_Functor(rts::closure<derived_fmap>(bind, ret),
                              rts::closure<derived_replace>(bind, ret));
  // One closure serves as both the Applicative's *> and the Monad's >>, so the two always agree.
  Ref then = rts::closure<derived_then>(bind);
  Ref applicative = KB::C_Applicative(functor, ret, rts::closure<derived_ap>(bind, ret),
                                      rts::closure<derived_liftA2>(bind, ret), then,
                                      rts::closure<derived_keep>(bind, ret));
  return KB::C_Monad(applicative, bind, then, ret);
}

// ---- Identity and IdentityT ---------------------------------------------------------------------

namespace {
// An Identity value is its contents itself (return is identity), so m >>= k is just k m.
Ref identity_bind(Ref m, Ref k) { return rts::apply(k, m); }
Ref identity_monad() { return monad_of(RTS_FUN(identity_bind), RTS_FUN(identity)); }
// A static thunk: the Identity record is built on first demand and then shared by every user,
// MonadFix_Identity included.
constinit rts::StaticThunk identity_monad_closure = rts::static_thunk<identity_monad>();
}  // namespace

constinit const Ref Monad_Identity = RTS_UNTAGGED(identity_monad_closure);

// An IdentityT computation is represented as the inner computation, so the inner monad's record
// serves unchanged.
Ref Monad_IdentityT(Ref monad) { return monad; }

// ---- ReaderT ------------------------------------------------------------------------------------

namespace {
// A ReaderT value is a function of the environment r giving an inner computation; the continuation
// f also receives r, as its second argument.
Ref at_environment(Ref f, Ref r, Ref a) { return rts::apply(f, a, r); }
Ref reader_bind_at(Ref monad, Ref v, Ref f, Ref r) {
  // v >>= f at environment r is v r >>= \a -> f a r: both steps see the same r.
  return bind_m(monad, rts::suspend_apply(v, r), rts::closure<at_environment>(f, r));
}
Ref reader_bind(Ref monad, Ref v, Ref f) { return rts::closure<reader_bind_at>(monad, v, f); }
// return a ignores the environment.
Ref reader_return_at(Ref monad, Ref a, Ref) { return return_m(monad, a); }
Ref reader_return(Ref monad, Ref a) { return rts::closure<reader_return_at>(monad, a); }
}  // namespace

Ref Monad_ReaderT(Ref monad) {
  return monad_of(rts::closure<reader_bind>(monad), rts::closure<reader_return>(monad));
}

// ---- StateT -------------------------------------------------------------------------------------

namespace {
// The pair is not matched: f gets lazy projections of it, so the inner result's pair is evaluated
// only if f demands the value or the state.
Ref state_rest_lazy(Ref f, Ref p) {
  return rts::apply(f, rts::selector(Tuple::Tuple2_slot[0], p),
                    rts::selector(Tuple::Tuple2_slot[1], p));
}
// Evaluates the pair before calling f, so each bind forces the inner step's (value, state)
// constructor.
Ref state_rest_strict(Ref f, Ref p) {
  p = rts::eval(p);
  return rts::apply(f, Tuple::Tuple2_field<0>(p), Tuple::Tuple2_field<1>(p));
}
template <Ref (*Rest)(Ref, Ref)>
Ref state_bind_at(Ref monad, Ref v, Ref f, Ref s) {
  // A StateT value is s -> m (a, s); v s runs the first step, and Rest passes its value and new
  // state to f, in that order.
  return bind_m(monad, rts::suspend_apply(v, s), rts::closure<Rest>(f));
}
template <Ref (*Rest)(Ref, Ref)>
Ref state_bind(Ref monad, Ref v, Ref f) {
  return rts::closure<state_bind_at<Rest>>(monad, v, f);
}
// return a = \s -> return (a, s): the state goes through unchanged.
Ref state_return_at(Ref monad, Ref a, Ref s) { return return_m(monad, Tuple2(a, s)); }
Ref state_return(Ref monad, Ref a) { return rts::closure<state_return_at>(monad, a); }
}  // namespace

// The two StateT monads differ only in whether a bind matches the pair.
Ref Monad_StateT_Lazy(Ref monad) {
  return monad_of(rts::closure<state_bind<state_rest_lazy>>(monad),
                  rts::closure<state_return>(monad));
}
Ref Monad_StateT_Strict(Ref monad) {
  return monad_of(rts::closure<state_bind<state_rest_strict>>(monad),
                  rts::closure<state_return>(monad));
}

// ---- WriterT ------------------------------------------------------------------------------------

namespace {
// The second step's pair q after the first's p: (b, w <> w').
Ref writer_join_lazy(Ref monoid, Ref monad, Ref p, Ref q) {
  // For example, a first step giving (1, "a") and a second giving (2, "b") join to (2, "a" <>
  // "b"); the earlier log comes first.
  return return_m(monad, Tuple2(rts::selector(Tuple::Tuple2_slot[0], q),
                                append_later(monoid, rts::selector(Tuple::Tuple2_slot[1], p),
                                             rts::selector(Tuple::Tuple2_slot[1], q))));
}
// p is left unevaluated; only selectors into it are taken, so neither the value nor the log of the
// first step is forced here.
Ref writer_rest_lazy(Ref monoid, Ref monad, Ref f, Ref p) {
  return bind_m(monad, rts::suspend_apply(f, rts::selector(Tuple::Tuple2_slot[0], p)),
                rts::closure<writer_join_lazy>(monoid, monad, p));
}
// w is the first step's log, already taken out of its evaluated pair.
Ref writer_join_strict(Ref monoid, Ref monad, Ref w, Ref q) {
  q = rts::eval(q);
  return return_m(
      monad, Tuple2(Tuple::Tuple2_field<0>(q), append_later(monoid, w, Tuple::Tuple2_field<1>(q))));
}
Ref writer_rest_strict(Ref monoid, Ref monad, Ref f, Ref p) {
  // Matches the first step's pair at once, so its constructor is forced at each bind; the log
  // itself is still appended lazily.
  p = rts::eval(p);
  return bind_m(monad, rts::suspend_apply(f, Tuple::Tuple2_field<0>(p)),
                rts::closure<writer_join_strict>(monoid, monad, Tuple::Tuple2_field<1>(p)));
}
template <Ref (*Rest)(Ref, Ref, Ref, Ref)>
Ref writer_bind(Ref monoid, Ref monad, Ref v, Ref f) {
  // A WriterT value is m (a, w): bind is done directly in the inner monad, with Rest continuing
  // from the first step's pair.
  return bind_m(monad, v, rts::closure<Rest>(monoid, monad, f));
}
Ref writer_return(Ref monoid, Ref monad, Ref a) {
  // return a pairs a with an empty log.
  return return_m(monad, Tuple2(a, rts::thunk<mempty_of>(monoid)));
}
}  // namespace

Ref Monad_WriterT_Lazy(Ref monoid, Ref monad) {
  return monad_of(rts::closure<writer_bind<writer_rest_lazy>>(monoid, monad),
                  rts::closure<writer_return>(monoid, monad));
}
Ref Monad_WriterT_Strict(Ref monoid, Ref monad) {
  return monad_of(rts::closure<writer_bind<writer_rest_strict>>(monoid, monad),
                  rts::closure<writer_return>(monoid, monad));
}

// ---- RWST ---------------------------------------------------------------------------------------

namespace {
// The new value and state come from u, the second step; the log is t's followed by u's.
Ref rws_join_lazy(Ref monoid, Ref monad, Ref t, Ref u) {
  return return_m(monad, Tuple3(rts::selector(Tuple::Tuple3_slot[0], u),
                                rts::selector(Tuple::Tuple3_slot[1], u),
                                append_later(monoid, rts::selector(Tuple::Tuple3_slot[2], t),
                                             rts::selector(Tuple::Tuple3_slot[2], u))));
}
Ref rws_rest_lazy(Ref monoid, Ref monad, Ref f, Ref r, Ref t) {
  // f gets the first step's value, the environment r, then the first step's state.
  return bind_m(monad,
                rts::suspend_apply(f, rts::selector(Tuple::Tuple3_slot[0], t), r,
                                   rts::selector(Tuple::Tuple3_slot[1], t)),
                rts::closure<rws_join_lazy>(monoid, monad, t));
}
Ref rws_join_strict(Ref monoid, Ref monad, Ref w, Ref u) {
  u = rts::eval(u);
  return return_m(monad, Tuple3(Tuple::Tuple3_field<0>(u), Tuple::Tuple3_field<1>(u),
                                append_later(monoid, w, Tuple::Tuple3_field<2>(u))));
}
Ref rws_rest_strict(Ref monoid, Ref monad, Ref f, Ref r, Ref t) {
  t = rts::eval(t);
  return bind_m(monad,
                rts::suspend_apply(f, Tuple::Tuple3_field<0>(t), r, Tuple::Tuple3_field<1>(t)),
                rts::closure<rws_join_strict>(monoid, monad, Tuple::Tuple3_field<2>(t)));
}
template <Ref (*Rest)(Ref, Ref, Ref, Ref, Ref)>
Ref rws_bind_at(Ref monoid, Ref monad, Ref v, Ref f, Ref r, Ref s) {
  // An RWST value is r -> s -> m (a, s, w); both steps are run with the same r.
  return bind_m(monad, rts::suspend_apply(v, r, s), rts::closure<Rest>(monoid, monad, f, r));
}
template <Ref (*Rest)(Ref, Ref, Ref, Ref, Ref)>
Ref rws_bind(Ref monoid, Ref monad, Ref v, Ref f) {
  return rts::closure<rws_bind_at<Rest>>(monoid, monad, v, f);
}
Ref rws_return_at(Ref monoid, Ref monad, Ref a, Ref, Ref s) {
  // return a = \_ s -> return (a, s, mempty).
  return return_m(monad, Tuple3(a, s, rts::thunk<mempty_of>(monoid)));
}
Ref rws_return(Ref monoid, Ref monad, Ref a) {
  return rts::closure<rws_return_at>(monoid, monad, a);
}
}  // namespace

Ref Monad_RWST_Lazy(Ref monoid, Ref monad) {
  return monad_of(rts::closure<rws_bind<rws_rest_lazy>>(monoid, monad),
                  rts::closure<rws_return>(monoid, monad));
}
Ref Monad_RWST_Strict(Ref monoid, Ref monad) {
  return monad_of(rts::closure<rws_bind<rws_rest_strict>>(monoid, monad),
                  rts::closure<rws_return>(monoid, monad));
}

// ---- MaybeT and ExceptT -------------------------------------------------------------------------

namespace {
// The failure (Nothing, Left) goes on through return, the very value; a success (Just, Right)
// runs f on the value Value reads from it.
Ref just_value(Ref o) { return KB::Just_field<0>(o); }
Ref right_value(Ref o) { return KB::Right_field<0>(o); }
template <unsigned Failure, Ref (*Value)(Ref)>
Ref failure_rest(Ref monad, Ref f, Ref o) {
  // The inner result is evaluated to see its constructor. A failure is returned as the very same
  // value, so Left e keeps its e and nothing is rebuilt; otherwise f runs on the value Value reads
  // from it.
  o = rts::eval(o);
  if (o.tag() == Failure) return return_m(monad, o);
  return rts::apply(f, Value(o));
}
template <unsigned Failure, Ref (*Value)(Ref)>
Ref failure_bind(Ref monad, Ref v, Ref f) {
  return bind_m(monad, v, rts::closure<failure_rest<Failure, Value>>(monad, f));
}
Ref maybe_return(Ref monad, Ref a) { return return_m(monad, KB::Just(a)); }
Ref except_return(Ref monad, Ref a) { return return_m(monad, KB::Right(a)); }
}  // namespace

// MaybeT and ExceptT share one bind, picked by the failure constructor and the accessor of the
// success field.
Ref Monad_MaybeT(Ref monad) {
  return monad_of(rts::closure<failure_bind<KB::Nothing_con, just_value>>(monad),
                  rts::closure<maybe_return>(monad));
}
Ref Monad_ExceptT(Ref monad) {
  return monad_of(rts::closure<failure_bind<KB::Left_con, right_value>>(monad),
                  rts::closure<except_return>(monad));
}

// ---- ContT --------------------------------------------------------------------------------------

namespace {
// A ContT value takes a continuation k; bind v f = \k -> v (\a -> f a k).
Ref cont_rest(Ref f, Ref k, Ref a) { return rts::apply(f, a, k); }
Ref cont_bind_at(Ref v, Ref f, Ref k) { return rts::apply(v, rts::closure<cont_rest>(f, k)); }
Ref cont_bind(Ref v, Ref f) { return rts::closure<cont_bind_at>(v, f); }
Ref cont_return_at(Ref a, Ref k) { return rts::apply(k, a); }
Ref cont_return(Ref a) { return rts::closure<cont_return_at>(a); }
// ContT's monad never uses the inner monad, so one shared record serves every inner monad.
Ref cont_monad() { return monad_of(RTS_FUN(cont_bind), RTS_FUN(cont_return)); }
constinit rts::StaticThunk cont_monad_closure = rts::static_thunk<cont_monad>();
}  // namespace

constinit const Ref Monad_ContT = RTS_UNTAGGED(cont_monad_closure);

// ---- Lifting ------------------------------------------------------------------------------------

namespace {
// Each lift takes the inner monad record first, then the computation m.
Ref lift_identity(Ref, Ref m) { return m; }
// \_ -> m: the lifted step ignores the environment.
Ref lift_reader(Ref, Ref m) { return rts::closure<constant>(m); }
Ref pair_with(Ref monad, Ref s, Ref a) { return return_m(monad, Tuple2(a, s)); }
// \s -> m >>= \a -> return (a, s): the state goes through unchanged.
Ref lift_state_at(Ref monad, Ref m, Ref s) {
  return bind_m(monad, m, rts::closure<pair_with>(monad, s));
}
Ref lift_state(Ref monad, Ref m) { return rts::closure<lift_state_at>(monad, m); }
Ref pair_mempty(Ref monoid, Ref monad, Ref a) {
  return return_m(monad, Tuple2(a, rts::thunk<mempty_of>(monoid)));
}
Ref lift_writer(Ref monoid, Ref monad, Ref m) {
  // m >>= \a -> return (a, mempty): a lifted step writes an empty log.
  return bind_m(monad, m, rts::closure<pair_mempty>(monoid, monad));
}
Ref triple_with(Ref monoid, Ref monad, Ref s, Ref a) {
  return return_m(monad, Tuple3(a, s, rts::thunk<mempty_of>(monoid)));
}
// \_ s -> m >>= \a -> return (a, s, mempty).
Ref lift_rws_at(Ref monoid, Ref monad, Ref m, Ref, Ref s) {
  return bind_m(monad, m, rts::closure<triple_with>(monoid, monad, s));
}
Ref lift_rws(Ref monoid, Ref monad, Ref m) { return rts::closure<lift_rws_at>(monoid, monad, m); }
Ref lift_maybe(Ref monad, Ref m) { return bind_m(monad, m, rts::closure<maybe_return>(monad)); }
Ref lift_except(Ref monad, Ref m) { return bind_m(monad, m, rts::closure<except_return>(monad)); }
// \k -> m >>= k: the inner monad's bind feeds m's value straight to the continuation.
Ref lift_cont_at(Ref monad, Ref m, Ref k) { return bind_m(monad, m, k); }
Ref lift_cont(Ref monad, Ref m) { return rts::closure<lift_cont_at>(monad, m); }
}  // namespace

KIV_STATIC_RECORD(MonadTrans_IdentityT, C_MonadTrans, 1, KIV_F(lift_identity));
KIV_STATIC_RECORD(MonadTrans_ReaderT, C_MonadTrans, 1, KIV_F(lift_reader));
// Lifting never matches a pair, so lazy and strict StateT share lift_state.
KIV_STATIC_RECORD(MonadTrans_StateT_Lazy, C_MonadTrans, 1, KIV_F(lift_state));
KIV_STATIC_RECORD(MonadTrans_StateT_Strict, C_MonadTrans, 1, KIV_F(lift_state));
KIV_STATIC_RECORD(MonadTrans_MaybeT, C_MonadTrans, 1, KIV_F(lift_maybe));
KIV_STATIC_RECORD(MonadTrans_ExceptT, C_MonadTrans, 1, KIV_F(lift_except));
KIV_STATIC_RECORD(MonadTrans_ContT, C_MonadTrans, 1, KIV_F(lift_cont));

// Lifting into WriterT or RWST needs the monoid for mempty, so these records are built by
// functions of the monoid, one per call.
Ref MonadTrans_WriterT_Lazy(Ref monoid) { return C_MonadTrans(rts::closure<lift_writer>(monoid)); }
Ref MonadTrans_WriterT_Strict(Ref monoid) {
  return C_MonadTrans(rts::closure<lift_writer>(monoid));
}
Ref MonadTrans_RWST_Lazy(Ref monoid) { return C_MonadTrans(rts::closure<lift_rws>(monoid)); }
Ref MonadTrans_RWST_Strict(Ref monoid) { return C_MonadTrans(rts::closure<lift_rws>(monoid)); }

// ---- liftCatch ----------------------------------------------------------------------------------

namespace {
Ref handler_at(Ref h, Ref s, Ref e) { return rts::apply(h, e, s); }
// liftCatch catch v h = \s -> catch (v s) (\e -> h e s): the handler starts from the state s the
// guarded step began with, so state changes made in v before the exception do not reach h.
Ref lift_catch_at(Ref catch_op, Ref v, Ref h, Ref s) {
  return rts::apply(catch_op, rts::suspend_apply(v, s), rts::closure<handler_at>(h, s));
}
}  // namespace

Ref liftCatch_StateT_Lazy(Ref catch_op, Ref v, Ref h) {
  return rts::closure<lift_catch_at>(catch_op, v, h);
}
Ref liftCatch_StateT_Strict(Ref catch_op, Ref v, Ref h) {
  return rts::closure<lift_catch_at>(catch_op, v, h);
}
constinit const Ref liftCatch_StateT_Lazy_closure = RTS_FUN(liftCatch_StateT_Lazy);
constinit const Ref liftCatch_StateT_Strict_closure = RTS_FUN(liftCatch_StateT_Strict);

// ---- MonadIO IO, MonadFix Identity --------------------------------------------------------------

namespace {
// The value v = f v: a thunk whose second captured reference is itself.
Ref fixed_point(Ref f, Ref self) { return rts::apply(f, self); }
// fix f for Identity: the thunk is first made with f in both captured slots, then its second slot
// is overwritten with the thunk's own reference before v is returned, so when v is forced f is
// applied to v itself.
Ref identity_mfix(Ref f) {
  Ref v = rts::thunk<fixed_point>(f, f);
  v.obj()->words()[rts::kThunkHeaderWords + 1] = v.bits;  // the payload after the header: f, self
  return v;
}
}  // namespace

// IO is its own base, so liftIO is identity; the first field is the Monad IO superclass record.
KIV_STATIC_RECORD(MonadIO_IO, C_MonadIO, 2, KIV_R(KB::Monad_IO), KIV_F(identity));
// Laid out by hand as a C_MonadFix constructor: the superclass slot holds the reference to the
// Identity monad's static thunk, untagged as that value is not yet evaluated, then mfix.
constinit const rts::StaticObj<2> MonadFix_Identity_closure{
    &C_MonadFix_info.info, {RTS_UNTAGGED(identity_monad_closure).bits, KIV_F(identity_mfix)}};
constinit const Ref MonadFix_Identity = RTS_TAGGED(MonadFix_Identity_closure, C_MonadFix_tag);

}  // namespace Kiv::Internal::Trans
