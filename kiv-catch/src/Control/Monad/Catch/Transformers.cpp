// Module Control.Monad.Catch: the instances for the transformers (Note [Transformer instances] in
// Transformers.hpp).
#include "Control/Monad/Catch/Transformers.hpp"

#include "Control/Monad/Catch.hpp"
#include "Kiv/Internal/Trans.hpp"
#include "Kiv/Tuple.hpp"

namespace Control::Monad::Catch {

namespace {

using rts::Ref;
namespace KB = Kiv::Internal::Base;
namespace Trans = Kiv::Internal::Trans;
using Kiv::Tuple::Tuple2;
using Kiv::Tuple::Tuple2_field;
using Kiv::Tuple::Tuple3;
using Kiv::Tuple::Tuple3_field;

// Kind picks the transformer in each template below. kKinds only counts the kinds and has no site
// row.
enum Kind : unsigned {
  kIdentityT,
  kReaderT,
  kStateTLazy,
  kStateTStrict,
  kWriterTLazy,
  kWriterTStrict,
  kRWSTLazy,
  kRWSTStrict,
  kMaybeT,
  kExceptT,
  kContT,
  kKinds
};
// Op indexes SiteRow::ops, and kOps is the length of that array.
enum Op : unsigned { kThrowM, kCatch, kMask, kUninterruptibleMask, kGeneralBracket, kOps };

// ---- Call sites ---------------------------------------------------------------------------------
// One row per instance: line, first and last column of its throwM, catch, mask,
// uninterruptibleMask and generalBracket sites.
#define TRANSFORMER_SITES(X)                                                        \
  X(IdentityT, 355, 21, 27, 357, 38, 43, 359, 24, 28, 363, 17, 36, 368, 5, 19)      \
  X(StateTLazy, 374, 21, 27, 376, 27, 32, 378, 33, 37, 382, 26, 45, 390, 28, 42)    \
  X(StateTStrict, 402, 21, 27, 404, 29, 34, 406, 35, 39, 410, 28, 47, 415, 28, 42)  \
  X(ReaderT, 427, 21, 27, 429, 45, 52, 431, 28, 32, 435, 21, 40, 440, 5, 19)        \
  X(WriterTStrict, 446, 21, 27, 448, 53, 61, 450, 30, 34, 454, 23, 42, 459, 31, 45) \
  X(WriterTLazy, 479, 21, 27, 481, 49, 57, 483, 28, 32, 487, 21, 40, 492, 31, 45)   \
  X(RWSTLazy, 512, 21, 27, 514, 59, 66, 516, 35, 39, 520, 28, 47, 525, 40, 54)      \
  X(RWSTStrict, 545, 21, 27, 547, 63, 70, 549, 37, 41, 553, 30, 49, 558, 40, 54)    \
  X(MaybeT, 579, 19, 25, 582, 33, 38, 585, 21, 25, 590, 36, 55, 597, 17, 31)        \
  X(ExceptT, 614, 19, 25, 617, 35, 40, 620, 22, 26, 625, 37, 56, 635, 17, 31)

// Each site starts and ends on one line, and the end column is one past the name. For example,
// IdentityT's uninterruptibleMask spans columns 17 to 36, which are the 19 characters of the name.
#define TRANS_SITE(id, fn, line, c1, c2)                    \
  KIV_CALL_SITE(id, fn, "kiv-catch", "Control.Monad.Catch", \
                "libraries/kiv-catch/src/Control/Monad/Catch", line, c1, line, c2)

// Expands one TRANSFORMER_SITES row into five sites, K_throwM through K_generalBracket. SITE_ROW
// later takes the stack closures of these sites by address.
#define DEFINE_SITES(K, l1, a1, b1, l2, a2, b2, l3, a3, b3, l4, a4, b4, l5, a5, b5) \
  TRANS_SITE(K##_throwM, "throwM", l1, a1, b1);                                     \
  TRANS_SITE(K##_catch, "catch", l2, a2, b2);                                       \
  TRANS_SITE(K##_mask, "mask", l3, a3, b3);                                         \
  TRANS_SITE(K##_uninterruptibleMask, "uninterruptibleMask", l4, a4, b4);           \
  TRANS_SITE(K##_generalBracket, "generalBracket", l5, a5, b5);
// ContT gets a single throwM site, because MonadThrow is the only class built for it.
TRANSFORMER_SITES(DEFINE_SITES)
TRANS_SITE(ContT_throwM, "throwM", 653, 19, 25);

// One row per transformer, pairing its Kind with the stack of each of its operations, indexed by
// Op.
struct SiteRow {
  Kind kind;
  const rts::StaticObj<3>* ops[kOps];  // the one-entry stacks of the sites
};
#define SITE_ROW(K, ...)                                                          \
  {k##K,                                                                          \
   {&K##_throwM_stack_closure, &K##_catch_stack_closure, &K##_mask_stack_closure, \
    &K##_uninterruptibleMask_stack_closure, &K##_generalBracket_stack_closure}},
// Rows follow the TRANSFORMER_SITES order, not Kind order, with ContT appended last, so site
// searches by kind instead of indexing. ContT's entries after throwM are null, so kThrowM is the
// only op that may be asked for kContT.
constinit const SiteRow kSiteRows[] = {TRANSFORMER_SITES(SITE_ROW){
    kContT, {&ContT_throwM_stack_closure, nullptr, nullptr, nullptr, nullptr}}};

// Linear search over the 11 rows. Each Kind below kKinds has exactly one row, so the loop returns
// for every valid kind.
Ref site(Kind k, Op op) {
  for (const SiteRow& row : kSiteRows)
    if (row.kind == k) return RTS_TAGGED(*row.ops[op], Kiv::Internal::Stack::PushCallStack_tag);
  // Reached only for kKinds or a value outside the enum.
  __builtin_unreachable();
}

// cs with the site's entry pushed (unless frozen), when the callee demands it.
Ref push_from(Ref site_stack, Ref cs) {
  // The site's stack is evaluated to its PushCallStack object. Its two fields, together with cs,
  // are handed to push_site.
  const rts::Obj* entry = rts::eval(site_stack).obj();
  return Kiv::Internal::Stack::push_site(Kiv::Internal::Stack::PushCallStack_field<0>(entry),
                                         Kiv::Internal::Stack::PushCallStack_field<1>(entry), cs);
}
// The push is built as a thunk, so neither the site's stack nor cs is evaluated until the callee
// forces the result.
inline Ref pushed(Kind k, Op op, Ref cs) { return rts::thunk<push_from>(site(k, op), cs); }

// ---- Helpers ------------------------------------------------------------------------------------

inline Ref bind_m(Ref monad, Ref m, Ref k) { return rts::apply(KB::op_gt_gt_eq(monad), m, k); }
// Applies m's return to x through the Monad record.
inline Ref return_m(Ref monad, Ref x) { return rts::apply(KB::return_(monad), x); }
// Combines w1 then w2 with slot 2 of the Monoid record. The result stays suspended, so output is
// only appended when demanded.
inline Ref append(Ref monoid, Ref w1, Ref w2) {
  return rts::suspend_apply(rts::selector(KB::C_Monoid_slot[2], monoid), w1, w2);
}
// These walk the superclass chain from MonadMask to MonadCatch to MonadThrow, and from there to
// m's Monad record.
inline Ref monad_of_throw(Ref r) { return S_p1MonadThrow(r); }
inline Ref monad_of_catch(Ref r) { return monad_of_throw(S_p1MonadCatch(r)); }
inline Ref monad_of_mask(Ref r) { return monad_of_catch(S_p1MonadMask(r)); }
// The value of a present outcome of MaybeT or ExceptT: a Just's or a Right's.
template <bool IsMaybe>
inline Ref present_value(Ref o) {
  // Only the branch for IsMaybe is compiled, so each instantiation reads a single constructor's
  // field.
  if constexpr (IsMaybe)
    return KB::Just_field<0>(o);
  else
    return KB::Right_field<0>(o);
}

// The transformer's Monad and MonadTrans records over m's Monad record.
template <Kind K>
Ref trans_monad(Ref monoid, Ref monad) {
  // monoid is read only by the writer and RWST families. ContT's Monad record is a constant that
  // does not depend on monad.
  if constexpr (K == kIdentityT) return Trans::Monad_IdentityT(monad);
  if constexpr (K == kReaderT) return Trans::Monad_ReaderT(monad);
  if constexpr (K == kStateTLazy) return Trans::Monad_StateT_Lazy(monad);
  if constexpr (K == kStateTStrict) return Trans::Monad_StateT_Strict(monad);
  if constexpr (K == kWriterTLazy) return Trans::Monad_WriterT_Lazy(monoid, monad);
  if constexpr (K == kWriterTStrict) return Trans::Monad_WriterT_Strict(monoid, monad);
  if constexpr (K == kRWSTLazy) return Trans::Monad_RWST_Lazy(monoid, monad);
  if constexpr (K == kRWSTStrict) return Trans::Monad_RWST_Strict(monoid, monad);
  if constexpr (K == kMaybeT) return Trans::Monad_MaybeT(monad);
  if constexpr (K == kExceptT) return Trans::Monad_ExceptT(monad);
  if constexpr (K == kContT) return Trans::Monad_ContT;
}
template <Kind K>
Ref trans_lift(Ref monoid) {
  // Mirrors trans_monad, but returns the MonadTrans record whose lift throw_op uses.
  if constexpr (K == kIdentityT) return Trans::MonadTrans_IdentityT;
  if constexpr (K == kReaderT) return Trans::MonadTrans_ReaderT;
  if constexpr (K == kStateTLazy) return Trans::MonadTrans_StateT_Lazy;
  if constexpr (K == kStateTStrict) return Trans::MonadTrans_StateT_Strict;
  if constexpr (K == kWriterTLazy) return Trans::MonadTrans_WriterT_Lazy(monoid);
  if constexpr (K == kWriterTStrict) return Trans::MonadTrans_WriterT_Strict(monoid);
  if constexpr (K == kRWSTLazy) return Trans::MonadTrans_RWST_Lazy(monoid);
  if constexpr (K == kRWSTStrict) return Trans::MonadTrans_RWST_Strict(monoid);
  if constexpr (K == kMaybeT) return Trans::MonadTrans_MaybeT;
  if constexpr (K == kExceptT) return Trans::MonadTrans_ExceptT;
  if constexpr (K == kContT) return Trans::MonadTrans_ContT;
}

// ---- throwM -------------------------------------------------------------------------------------

template <Kind K>
Ref throw_op(Ref inner, Ref monoid, Ref cs, Ref d, Ref x) {
  // The call-site push is made once and shared by every branch below.
  Ref cs1 = pushed(K, kThrowM, cs);
  // IdentityT hands the call straight to m's throwM, with no lift.
  if constexpr (K == kIdentityT) return rts::apply(throwM(inner), cs1, d, x);
  // m's throw stays suspended until lift runs it, and lift is given m's Monad record.
  Ref m = rts::suspend_apply(throwM(inner), cs1, d, x);
  return rts::apply(Trans::lift(trans_lift<K>(monoid)), monad_of_throw(inner), m);
}

// ---- catch --------------------------------------------------------------------------------------

// m's catch with its stack and Exception record given; a function of the computation and handler.
Ref catch_with(Ref catch_op, Ref cs, Ref d, Ref v, Ref h) {
  // Partially applied through rts::closure, which leaves a two-argument catch over a computation
  // and a handler, the form the StateT lifts receive.
  return rts::apply(catch_op, cs, d, v, h);
}

// The handler receives the exception y first and then the environment r, so the handler's own
// computation runs at the same r.
Ref handler_at_environment(Ref h, Ref r, Ref y) { return rts::apply(h, y, r); }
// Runs at environment r: both the protected computation and the handler are given r.
Ref reader_catch_at(Ref catch_op, Ref cs, Ref d, Ref v, Ref h, Ref r) {
  return rts::apply(catch_op, cs, d, rts::suspend_apply(v, r),
                    rts::closure<handler_at_environment>(h, r));
}
Ref handler_at_both(Ref h, Ref r, Ref s, Ref y) { return rts::apply(h, y, r, s); }
// Both the protected computation and the handler start from the same r and s. Any state change
// made before the exception is therefore not seen by the handler.
Ref rws_catch_at(Ref catch_op, Ref cs, Ref d, Ref v, Ref h, Ref r, Ref s) {
  return rts::apply(catch_op, cs, d, rts::suspend_apply(v, r, s),
                    rts::closure<handler_at_both>(h, r, s));
}

template <Kind K>
Ref catch_op(Ref inner, Ref, Ref cs, Ref d, Ref v, Ref h) {
  // The unnamed second parameter is the Monoid record, which catch does not use.
  Ref cs1 = pushed(K, kCatch, cs);
  Ref c = catch_(inner);
  // ReaderT and RWST return a closure that waits for the environment (and state) before calling
  // m's catch.
  if constexpr (K == kReaderT) {
    return rts::closure<reader_catch_at>(c, cs1, d, v, h);
  } else if constexpr (K == kRWSTLazy || K == kRWSTStrict) {
    return rts::closure<rws_catch_at>(c, cs1, d, v, h);
  } else if constexpr (K == kStateTLazy || K == kStateTStrict) {
    // StateT partially applies m's catch with the stack and Exception record, then leaves the
    // threading of state to the lazy or strict liftCatch.
    Ref lifted = rts::closure<catch_with>(c, cs1, d);
    return K == kStateTLazy ? Trans::liftCatch_StateT_Lazy(lifted, v, h)
                            : Trans::liftCatch_StateT_Strict(lifted, v, h);
  } else {
    // IdentityT, WriterT, MaybeT and ExceptT give v and h to m's catch as they stand.
    return rts::apply(c, cs1, d, v, h);
  }
}

// ---- mask ---------------------------------------------------------------------------------------

// The restore function lifted through one argument (environment or state) or two.
Ref restore_through_one(Ref u, Ref c, Ref x) { return rts::apply(u, rts::suspend_apply(c, x)); }
// Both the inner computation and the restore function stay suspended until m's restore u is
// applied.
Ref restore_through_two(Ref u, Ref c, Ref r, Ref s) {
  return rts::apply(u, rts::suspend_apply(c, r, s));
}
// The body is given the lifted restore and then the environment or state x, at which it runs
// inside m's mask.
Ref body_at_one(Ref body, Ref x, Ref u) {
  return rts::apply(body, rts::closure<restore_through_one>(u), x);
}
Ref body_at_two(Ref body, Ref r, Ref s, Ref u) {
  return rts::apply(body, rts::closure<restore_through_two>(u), r, s);
}
// The result is the closure that waits for x. mask_op builds it with mask_op, cs and body supplied
// in advance.
Ref mask_at_one(Ref mask_op, Ref cs, Ref body, Ref x) {
  return rts::apply(mask_op, cs, rts::closure<body_at_one>(body, x));
}
Ref mask_at_two(Ref mask_op, Ref cs, Ref body, Ref r, Ref s) {
  return rts::apply(mask_op, cs, rts::closure<body_at_two>(body, r, s));
}

template <Kind K, Op O>
Ref mask_op(Ref inner, Ref, Ref cs, Ref body) {
  // O picks between m's mask and uninterruptibleMask, and also picks which site's stack is pushed.
  Ref cs1 = pushed(K, O, cs);
  Ref m = O == kMask ? mask(inner) : uninterruptibleMask(inner);
  // StateT passes through one argument just like ReaderT, because its computation takes one
  // argument, the state.
  if constexpr (K == kReaderT || K == kStateTLazy || K == kStateTStrict)
    return rts::closure<mask_at_one>(m, cs1, body);
  else if constexpr (K == kRWSTLazy || K == kRWSTStrict)
    return rts::closure<mask_at_two>(m, cs1, body);
  else
    return rts::apply(m, cs1, body);  // the restore function is m's own
}

// ---- generalBracket -----------------------------------------------------------------------------

// ReaderT: the environment handed to every step.
Ref use_at(Ref use, Ref r, Ref a) { return rts::apply(use, a, r); }
// release is given the resource and the exit case, then the same environment r that acquire and
// use saw.
Ref release_at(Ref release, Ref r, Ref a, Ref ec) { return rts::apply(release, a, ec, r); }
// acquire is run at r but kept suspended, so m's generalBracket decides when to run it.
Ref reader_bracket_at(Ref gb, Ref cs, Ref acquire, Ref release, Ref use, Ref r) {
  return rts::apply(gb, cs, rts::suspend_apply(acquire, r), rts::closure<release_at>(release, r),
                    rts::closure<use_at>(use, r));
}

// StateT.
Ref state_use(Ref use, Ref p) {
  // acquire's result is a pair of the resource and a state. use runs from that state.
  p = rts::eval(p);
  return rts::apply(use, Tuple2_field<0>(p), Tuple2_field<1>(p));
}
Ref state_release(Ref release, Ref p, Ref ec) {
  p = rts::eval(p);
  Ref a = Tuple2_field<0>(p), s1 = Tuple2_field<1>(p);
  ec = rts::eval(ec);
  // On success the pair that use produced is unpacked. release gets ExitCaseSuccess of use's value
  // alone and the state that use left.
  if (ec.tag() == ExitCaseSuccess_con) {
    Ref q = rts::eval(ExitCaseSuccess_field<0>(ec));
    return rts::apply(release, a, ExitCaseSuccess(Tuple2_field<0>(q)), Tuple2_field<1>(q));
  }
  // On exception or abort, the exit case is passed on unchanged, and release starts from the state
  // acquire left.
  return rts::apply(release, a, ec, s1);
}
// pr holds use's pair and release's pair. The result is ((use's value, release's value), release's
// state).
Ref state_result(Ref monad, Ref pr) {
  pr = rts::eval(pr);
  Ref used = rts::eval(Tuple2_field<0>(pr)), released = rts::eval(Tuple2_field<1>(pr));
  return return_m(monad, Tuple2(Tuple2(Tuple2_field<0>(used), Tuple2_field<0>(released)),
                                Tuple2_field<1>(released)));
}
// A closure that waits for the initial state s0, which is fed to acquire.
Ref state_bracket_at(Ref inner, Ref cs, Ref acquire, Ref release, Ref use, Ref s0) {
  Ref monad = monad_of_mask(inner);
  Ref pair = rts::apply(generalBracket(inner), cs, rts::suspend_apply(acquire, s0),
                        rts::closure<state_release>(release), rts::closure<state_use>(use));
  return bind_m(monad, pair, rts::closure<state_result>(monad));
}

// WriterT.
Ref output_after(Ref monoid, Ref monad, Ref w, Ref q) {
  // Prefixes the earlier output w to q's output. For example, w = "a" and q = (b, "u") give (b,
  // "au").
  q = rts::eval(q);
  return return_m(monad, Tuple2(Tuple2_field<0>(q), append(monoid, w, Tuple2_field<1>(q))));
}
// p is acquire's pair of resource and output, so use's output ends up prefixed with acquire's.
Ref writer_use(Ref monoid, Ref monad, Ref use, Ref p) {
  p = rts::eval(p);
  return bind_m(monad, rts::apply(use, Tuple2_field<0>(p)),
                rts::closure<output_after>(monoid, monad, Tuple2_field<1>(p)));
}
Ref writer_release(Ref monoid, Ref monad, Ref release, Ref p, Ref ec) {
  p = rts::eval(p);
  Ref a = Tuple2_field<0>(p), w = Tuple2_field<1>(p);
  ec = rts::eval(ec);
  // On success use's combined output replaces acquire's. With acquire "a", use "u" and release
  // "r", the final output is "aur"; on an exception it is "ar".
  if (ec.tag() == ExitCaseSuccess_con) {
    Ref q = rts::eval(ExitCaseSuccess_field<0>(ec));
    ec = ExitCaseSuccess(Tuple2_field<0>(q));
    w = Tuple2_field<1>(q);
  }
  // release's own output is appended after whichever output was chosen above.
  return bind_m(monad, rts::apply(release, a, ec), rts::closure<output_after>(monoid, monad, w));
}
// The result's output comes from release, which already includes the earlier outputs.
Ref writer_result(Ref monad, Ref pr) {
  pr = rts::eval(pr);
  Ref used = rts::eval(Tuple2_field<0>(pr)), released = rts::eval(Tuple2_field<1>(pr));
  return return_m(monad, Tuple2(Tuple2(Tuple2_field<0>(used), Tuple2_field<0>(released)),
                                Tuple2_field<1>(released)));
}
// Calls m's generalBracket right away rather than returning a closure, because a WriterT
// computation takes no argument.
Ref writer_bracket(Ref inner, Ref monoid, Ref cs, Ref acquire, Ref release, Ref use) {
  Ref monad = monad_of_mask(inner);
  Ref pair = rts::apply(generalBracket(inner), cs, acquire,
                        rts::closure<writer_release>(monoid, monad, release),
                        rts::closure<writer_use>(monoid, monad, use));
  return bind_m(monad, pair, rts::closure<writer_result>(monad));
}

// RWST.
Ref rws_after(Ref monoid, Ref monad, Ref w, Ref u) {
  // u is a triple of value, state and output; w is prefixed to its output and the state is kept.
  u = rts::eval(u);
  return return_m(
      monad, Tuple3(Tuple3_field<0>(u), Tuple3_field<1>(u), append(monoid, w, Tuple3_field<2>(u))));
}
// t is acquire's triple. use runs with the resource, environment r and acquire's state, and
// acquire's output is then prefixed.
Ref rws_use(Ref monoid, Ref monad, Ref use, Ref r, Ref t) {
  t = rts::eval(t);
  return bind_m(monad, rts::apply(use, Tuple3_field<0>(t), r, Tuple3_field<1>(t)),
                rts::closure<rws_after>(monoid, monad, Tuple3_field<2>(t)));
}
Ref rws_release(Ref monoid, Ref monad, Ref release, Ref r, Ref t, Ref ec) {
  t = rts::eval(t);
  Ref a = Tuple3_field<0>(t), s = Tuple3_field<1>(t), w = Tuple3_field<2>(t);
  ec = rts::eval(ec);
  // On success the value, state and output come from use's triple. Otherwise release gets
  // acquire's state and output with the exit case unchanged.
  if (ec.tag() == ExitCaseSuccess_con) {
    Ref u = rts::eval(ExitCaseSuccess_field<0>(ec));
    ec = ExitCaseSuccess(Tuple3_field<0>(u));
    s = Tuple3_field<1>(u);
    w = Tuple3_field<2>(u);
  }
  return bind_m(monad, rts::apply(release, a, ec, r, s), rts::closure<rws_after>(monoid, monad, w));
}
// The result is ((use's value, release's value), release's state, release's output).
Ref rws_result(Ref monad, Ref pr) {
  pr = rts::eval(pr);
  Ref used = rts::eval(Tuple2_field<0>(pr)), released = rts::eval(Tuple2_field<1>(pr));
  return return_m(monad, Tuple3(Tuple2(Tuple3_field<0>(used), Tuple3_field<0>(released)),
                                Tuple3_field<1>(released), Tuple3_field<2>(released)));
}
// A closure that waits for the environment r and the initial state s0. Both are given to acquire,
// and r is given to every later step.
Ref rws_bracket_at(Ref inner, Ref monoid, Ref cs, Ref acquire, Ref release, Ref use, Ref r,
                   Ref s0) {
  Ref monad = monad_of_mask(inner);
  Ref pair = rts::apply(generalBracket(inner), cs, rts::suspend_apply(acquire, r, s0),
                        rts::closure<rws_release>(monoid, monad, release, r),
                        rts::closure<rws_use>(monoid, monad, use, r));
  return bind_m(monad, pair, rts::closure<rws_result>(monad));
}

// MaybeT and ExceptT: both fail with their first constructor (Nothing, Left).
static_assert(unsigned(KB::Nothing_con) == unsigned(KB::Left_con));
// Because Nothing and Left share a tag, one comparison against kFailed serves both MaybeT and
// ExceptT.
constexpr unsigned kFailed = KB::Nothing_con;
// Gives m's return of Nothing, the result MaybeT uses when a step does not run.
Ref return_nothing(Ref monad) { return return_m(monad, KB::Nothing); }
// An absent resource: MaybeT's use and release steps each give their own return Nothing, built
// once per bracket (`failed`); ExceptT's give back the very Left.
template <bool IsMaybe>
Ref failing_use(Ref monad, Ref failed, Ref use, Ref o) {
  // o is acquire's outcome. When the resource is present, use runs on it.
  o = rts::eval(o);
  if (o.tag() != kFailed) return rts::apply(use, present_value<IsMaybe>(o));
  // Without a resource, MaybeT returns its prepared failed computation, while ExceptT returns
  // acquire's Left itself.
  return IsMaybe ? failed : return_m(monad, o);
}
template <bool IsMaybe>
Ref failing_release(Ref monad, Ref failed, Ref release, Ref o, Ref ec) {
  o = rts::eval(o);
  // An absent resource means release does not run, by the same rule that failing_use follows.
  if (o.tag() == kFailed) return IsMaybe ? failed : return_m(monad, o);
  ec = rts::eval(ec);
  // use's Nothing or Left turns into ExitCaseAbort. A present value is unwrapped into
  // ExitCaseSuccess.
  if (ec.tag() == ExitCaseSuccess_con) {
    Ref b = rts::eval(ExitCaseSuccess_field<0>(ec));
    ec = b.tag() == kFailed ? ExitCaseAbort : ExitCaseSuccess(present_value<IsMaybe>(b));
  }
  return rts::apply(release, present_value<IsMaybe>(o), ec);
}
// use's Nothing is checked before release's, and either one makes the whole result Nothing.
Ref maybe_result(Ref monad, Ref pr) {
  pr = rts::eval(pr);
  Ref mb = rts::eval(Tuple2_field<0>(pr));
  if (mb.tag() == KB::Nothing_con) return return_m(monad, mb);
  Ref mc = rts::eval(Tuple2_field<1>(pr));
  if (mc.tag() == KB::Nothing_con) return return_m(monad, mc);
  return return_m(monad, KB::Just(Tuple2(KB::Just_field<0>(mb), KB::Just_field<0>(mc))));
}
// release's Left is checked before use's, so when both failed, release's Left is the result.
Ref except_result(Ref monad, Ref pr) {
  pr = rts::eval(pr);
  Ref ec = rts::eval(Tuple2_field<1>(pr));
  if (ec.tag() == KB::Left_con) return return_m(monad, ec);
  Ref eb = rts::eval(Tuple2_field<0>(pr));
  if (eb.tag() == KB::Left_con) return return_m(monad, eb);
  return return_m(monad, KB::Right(Tuple2(KB::Right_field<0>(eb), KB::Right_field<0>(ec))));
}
template <bool IsMaybe>
Ref failing_bracket(Ref inner, Ref cs, Ref acquire, Ref release, Ref use) {
  Ref monad = monad_of_mask(inner);
  // MaybeT builds a separate suspended return Nothing for use and for release. ExceptT never reads
  // these, so Unit fills the slots.
  Ref failed_use = IsMaybe ? rts::thunk<return_nothing>(monad) : Kiv::Tuple::Unit;
  Ref failed_release = IsMaybe ? rts::thunk<return_nothing>(monad) : Kiv::Tuple::Unit;
  Ref pair = rts::apply(generalBracket(inner), cs, acquire,
                        rts::closure<failing_release<IsMaybe>>(monad, failed_release, release),
                        rts::closure<failing_use<IsMaybe>>(monad, failed_use, use));
  // Selects the combiner that joins use's and release's outcomes into one Just or Right pair.
  return bind_m(monad, pair,
                IsMaybe ? rts::closure<maybe_result>(monad) : rts::closure<except_result>(monad));
}

template <Kind K>
Ref bracket_op(Ref inner, Ref monoid, Ref cs, Ref acquire, Ref release, Ref use) {
  // ReaderT, StateT and RWST return closures that wait for the environment or state. The other
  // kinds call m's generalBracket right away.
  Ref cs1 = pushed(K, kGeneralBracket, cs);
  if constexpr (K == kIdentityT)
    return rts::apply(generalBracket(inner), cs1, acquire, release, use);
  else if constexpr (K == kReaderT)
    return rts::closure<reader_bracket_at>(generalBracket(inner), cs1, acquire, release, use);
  else if constexpr (K == kStateTLazy || K == kStateTStrict)
    return rts::closure<state_bracket_at>(inner, cs1, acquire, release, use);
  else if constexpr (K == kWriterTLazy || K == kWriterTStrict)
    return writer_bracket(inner, monoid, cs1, acquire, release, use);
  else if constexpr (K == kRWSTLazy || K == kRWSTStrict)
    return rts::closure<rws_bracket_at>(inner, monoid, cs1, acquire, release, use);
  else if constexpr (K == kMaybeT)
    return failing_bracket<true>(inner, cs1, acquire, release, use);
  else
    return failing_bracket<false>(inner, cs1, acquire, release, use);
}

// ---- Records ------------------------------------------------------------------------------------

template <Kind K>
Ref throw_super(Ref inner, Ref monoid) {
  // The transformer's Monad record is derived from m's Monad record, which is reached through
  // inner's MonadThrow record.
  return trans_monad<K>(monoid, monad_of_throw(inner));
}
template <Kind K>
Ref make_throw(Ref inner, Ref monoid) {
  // The superclass record is a thunk, so it is built only when demanded. Each operation closes
  // over inner and monoid.
  return C_MonadThrow(rts::thunk<throw_super<K>>(inner, monoid),
                      rts::closure<throw_op<K>>(inner, monoid));
}
template <Kind K>
Ref catch_super(Ref inner, Ref monoid) {
  // The MonadThrow record of the same transformer is built from inner's MonadThrow superclass.
  return make_throw<K>(S_p1MonadCatch(inner), monoid);
}
template <Kind K>
Ref make_catch(Ref inner, Ref monoid) {
  // The superclass records form a chain: MonadMask's is built from m's MonadCatch, and that one's
  // from m's MonadThrow.
  return C_MonadCatch(rts::thunk<catch_super<K>>(inner, monoid),
                      rts::closure<catch_op<K>>(inner, monoid));
}
template <Kind K>
Ref mask_super(Ref inner, Ref monoid) {
  return make_catch<K>(S_p1MonadMask(inner), monoid);
}
template <Kind K>
Ref make_mask(Ref inner, Ref monoid) {
  // mask and uninterruptibleMask share mask_op and differ only in O.
  return C_MonadMask(rts::thunk<mask_super<K>>(inner, monoid),
                     rts::closure<mask_op<K, kMask>>(inner, monoid),
                     rts::closure<mask_op<K, kUninterruptibleMask>>(inner, monoid),
                     rts::closure<bracket_op<K>>(inner, monoid));
}

}  // namespace

// The transformers without an output have no Monoid record; Unit stands in its place.
#define PLAIN_INSTANCES(Name, K)                                                \
  Ref MonadThrow_##Name(Ref r) { return make_throw<K>(r, Kiv::Tuple::Unit); }   \
  Ref MonadCatch_##Name(Ref r) { return make_catch<K>(r, Kiv::Tuple::Unit); }   \
  Ref MonadMask_##Name(Ref r) { return make_mask<K>(r, Kiv::Tuple::Unit); }     \
  constinit const Ref MonadThrow_##Name##_closure = RTS_FUN(MonadThrow_##Name); \
  constinit const Ref MonadCatch_##Name##_closure = RTS_FUN(MonadCatch_##Name); \
  constinit const Ref MonadMask_##Name##_closure = RTS_FUN(MonadMask_##Name);
// The writer and RWST families take the Monoid record of the output as a second argument and pass
// it through to every operation.
#define OUTPUT_INSTANCES(Name, K)                                               \
  Ref MonadThrow_##Name(Ref r, Ref w) { return make_throw<K>(r, w); }           \
  Ref MonadCatch_##Name(Ref r, Ref w) { return make_catch<K>(r, w); }           \
  Ref MonadMask_##Name(Ref r, Ref w) { return make_mask<K>(r, w); }             \
  constinit const Ref MonadThrow_##Name##_closure = RTS_FUN(MonadThrow_##Name); \
  constinit const Ref MonadCatch_##Name##_closure = RTS_FUN(MonadCatch_##Name); \
  constinit const Ref MonadMask_##Name##_closure = RTS_FUN(MonadMask_##Name);

// Each use defines three instance functions and their static closures.
PLAIN_INSTANCES(IdentityT, kIdentityT)
PLAIN_INSTANCES(ReaderT, kReaderT)
PLAIN_INSTANCES(StateT_Lazy, kStateTLazy)
PLAIN_INSTANCES(StateT_Strict, kStateTStrict)
OUTPUT_INSTANCES(WriterT_Lazy, kWriterTLazy)
OUTPUT_INSTANCES(WriterT_Strict, kWriterTStrict)
OUTPUT_INSTANCES(RWST_Lazy, kRWSTLazy)
OUTPUT_INSTANCES(RWST_Strict, kRWSTStrict)
PLAIN_INSTANCES(MaybeT, kMaybeT)
PLAIN_INSTANCES(ExceptT, kExceptT)

Ref MonadThrow_ContT(Ref r) { return make_throw<kContT>(r, Kiv::Tuple::Unit); }
// ContT gets only the MonadThrow instance and its closure.
constinit const Ref MonadThrow_ContT_closure = RTS_FUN(MonadThrow_ContT);

}  // namespace Control::Monad::Catch
