// The exception-control instances of the transformers: what a bracket's steps see and leave over an
// IO and an Either inner computation, how catch treats environment, state and output, and that the
// lazy namesakes leave the pairs of their steps alone.
#include <gtest/gtest.h>

#include <string>

#include "Kiv/Internal/Trans.hpp"
#include "catch_fixtures.hpp"

namespace {

using namespace fixtures;
namespace Trans = Kiv::Internal::Trans;

// ---- Rendering values ---------------------------------------------------------------------------

template <class O>
bool is(Ref v, const O& static_obj) {
  // Identity, not structure: true only when v points at that very static object, so a separately
  // built value of the same shape does not match.
  return v.obj() == reinterpret_cast<const rts::Obj*>(&static_obj);
}

// Renders a value in the notation the expected strings use. Each field is shown recursively
// through at, so a nested value such as ((20,30),102,"aur") is walked to the leaves. A constructor
// it does not know renders as "?", so a surprise shows up as a mismatch in the expected text.
std::string show(Ref v) {
  // Reduce to a constructor first, so the info pointer and fields read below are those of a built
  // value and not of a thunk.
  v = rts::eval(v);
  const rts::Info* i = v.obj()->info_relaxed();
  auto at = [&](unsigned k) { return show(rts::field(v.obj(), k)); };
  if (i == &Kiv::Types::I_h_info.info) return std::to_string(kiv::to_int(v));
  // A cons cell or the empty list is taken to be a string and shown quoted, so [] renders as ""
  // and an output such as "aur" keeps its quotes.
  if (i == &Kiv::Types::op_colon_info.info || is(v, Kiv::Types::Nil_closure))
    return "\"" + kiv::to_string(v) + "\"";
  if (i == &Kiv::Tuple::Tuple2_info.info) return "(" + at(0) + "," + at(1) + ")";
  if (i == &Kiv::Tuple::Tuple3_info.info) return "(" + at(0) + "," + at(1) + "," + at(2) + ")";
  if (i == &KB::Just_info.info) return "Just " + at(0);
  if (i == &KB::Right_info.info) return "Right " + at(0);
  if (i == &KB::Left_info.info) return "Left " + at(0);
  if (is(v, KB::Nothing_closure)) return "Nothing";
  if (is(v, Kiv::Tuple::Unit_closure)) return "()";
  return "?";
}

// ---- What the steps of a bracket do -------------------------------------------------------------

// Every step notes what it sees in the inner computation: an IO action appending to the log when it
// runs, or an Either value appending when it is evaluated.
std::string note_log;
// Chooses the inner monad the transformer runs over: it selects the inner MonadMask record in
// Records and the kind of note built by note.
enum Inner : int64_t { kIO, kEither };

// Partially applied to its label by note, so the World argument is the one left; the append
// therefore happens when the IO action is run, and the log shows run order.
Ref io_note(Ref label, World) {
  note_log += kiv::to_string(label) + ";";
  return Kiv::Tuple::Unit;
}
// Built as a thunk, so the append happens when the Either value is forced; Right () lets the
// Either computation go on to its next step.
Ref either_note(Ref label) {
  note_log += kiv::to_string(label) + ";";
  return KB::Right(Kiv::Tuple::Unit);
}
Ref note(int64_t inner, Ref label) {
  // For example, note(kEither, "use") is a thunk that writes "use;" when forced, and note(kIO,
  // "use") is an IO action that writes it when run.
  return inner == kIO ? rts::closure<io_note>(label) : rts::thunk<either_note>(label);
}

// The features of a transformer decide how its steps read and change environment, state and
// output, and how they fail on their own.
enum Feature : int64_t { kEnv = 1, kState = 2, kOutput = 4, kMaybe = 8, kExcept = 16 };

// A constant function: used as the continuation of a bind that ignores the value it is given.
Ref always(Ref x, Ref) { return x; }
// return of whatever Monad record is passed; the helpers below pass the inner record, building the
// inner computation that a transformer's step is made of.
Ref ret(Ref monad, Ref x) { return rts::apply(KB::return_(monad), x); }
// A StateT step over the inner monad: the incoming state is dropped and s becomes the new state,
// giving ((), s).
Ref state_put_at(Ref m, Ref s, Ref) { return ret(m, Kiv::Tuple::Tuple2(Kiv::Tuple::Unit, s)); }
Ref state_get_at(Ref m, Ref s) { return ret(m, Kiv::Tuple::Tuple2(s, s)); }
// The RWST form of put: the environment and the old state are ignored, and the empty output Nil is
// written alongside ((), s).
Ref rws_put_at(Ref m, Ref s, Ref, Ref) {
  return ret(m, Kiv::Tuple::Tuple3(Kiv::Tuple::Unit, s, Kiv::Types::Nil));
}
// The RWST get reads the state, ignores the environment and writes nothing.
Ref rws_get_at(Ref m, Ref, Ref s) { return ret(m, Kiv::Tuple::Tuple3(s, s, Kiv::Types::Nil)); }
Ref rws_ask_at(Ref m, Ref r, Ref s) { return ret(m, Kiv::Tuple::Tuple3(r, s, Kiv::Types::Nil)); }
// The RWST tell: the state passes through unchanged and w is the step's output.
Ref rws_tell_at(Ref m, Ref w, Ref, Ref s) {
  return ret(m, Kiv::Tuple::Tuple3(Kiv::Tuple::Unit, s, w));
}
// The plain ReaderT ask: the environment itself is the result.
Ref reader_ask_at(Ref m, Ref r) { return ret(m, r); }

// put is only called for state-carrying kits, so kEnv here means RWST and selects its
// three-argument form.
Ref put(int64_t f, Ref m, Ref s) {
  return f & kEnv ? rts::closure<rws_put_at>(m, s) : rts::closure<state_put_at>(m, s);
}
Ref get(int64_t f, Ref m) {
  return f & kEnv ? rts::closure<rws_get_at>(m) : rts::closure<state_get_at>(m);
}
// ask is only called for environment-carrying kits, so kState here likewise means RWST.
Ref ask(int64_t f, Ref m) {
  return f & kState ? rts::closure<rws_ask_at>(m) : rts::closure<reader_ask_at>(m);
}
// Without kEnv this is WriterT, whose computation is an inner one returning ((), w) directly, with
// no function of environment or state to close over.
Ref tell(int64_t f, Ref m, Ref w) {
  return f & kEnv ? rts::closure<rws_tell_at>(m, w)
                  : ret(m, Kiv::Tuple::Tuple2(Kiv::Tuple::Unit, w));
}
// The transformer's own failure as an inner computation: Nothing for MaybeT, Left carrying the
// message otherwise; the abort scenarios below are listed only for MaybeT and ExceptT.
Ref abort_with(int64_t f, Ref m, const char* what) {
  return ret(m, f & kMaybe ? KB::Nothing : KB::Left(kiv::make_string(what)));
}

// kHandler: the steps of a catch handler rather than a bracket's.
enum Scenario : int64_t { kOk, kThrow, kAbortUse, kAbortAcquire, kAbortBoth, kHandler };

// One step: note the label, set the state, write the output, then `last`.
struct Steps {
  // f holds the Feature bits of the kit, inner the Inner choice.
  int64_t f, inner;
  Ref m, rec, lift;  // inner Monad record, the transformer's MonadMask and MonadTrans records
  // The transformer's Monad, reached through the superclass chain MonadMask to MonadCatch to
  // MonadThrow to Monad.
  Ref monad() const {
    return Catch::S_p1MonadThrow(Catch::S_p1MonadCatch(Catch::S_p1MonadMask(rec)));
  }
  // a >> b in the transformer's monad.
  Ref then(Ref a, Ref b) const { return rts::apply(KB::op_gt_gt(monad()), a, b); }
  // The chain is built from last backwards: tell is wrapped first and the note last, so the
  // finished computation runs note, put, tell, then last. The note is lifted into the transformer
  // with the inner Monad record m.
  Ref step(Ref label, Ref state, const char* out, Ref last) const {
    if (f & kOutput) last = then(tell(f, m, kiv::make_string(out)), last);
    if (f & kState) last = then(put(f, m, state), last);
    return then(rts::apply(Trans::lift(lift), m, note(inner, label)), last);
  }
  // The transformer's return of an integer, the value a step ends with when it succeeds.
  Ref done(int64_t v) const { return rts::apply(KB::return_(monad()), kiv::make_int(v)); }
};

// The state release leaves: with use's state 2 this gives 102, as in ((20,30),102).
Ref plus100(Ref s) { return kiv::make_int(kiv::to_int(s) + 100); }
// Builds the label a release or handler notes. It runs inside a thunk, so the exit case and state
// are only read when the note is written. Success shows its value, an exception its message, and
// any other case is "abort". For example, RWST success gives "release(ok 20,s=2,r=E)".
Ref describe(int64_t f, int64_t sc, Ref ec, Ref s, Ref r) {
  ec = rts::eval(ec);
  std::string text = ec.tag() == Catch::ExitCaseSuccess_con ? "ok " + show(rts::field(ec.obj(), 0))
                     : ec.tag() == Catch::ExitCaseException_con
                         ? "exc " + message_of(rts::field(ec.obj(), 0))
                         : "abort";
  // State is listed before environment, matching the order in the expected strings.
  if (f & kState) text += ",s=" + show(s);
  if (f & kEnv) text += ",r=" + kiv::to_string(r);
  return kiv::make_string((sc == kHandler ? "handler(" : "release(") + text + ")");
}

// release a ec: read the state and environment there are, note them, then state + 100, output "r"
// and the value 30 (or the transformer's own failure).
Ref release_with(int64_t f, int64_t inner, int64_t sc, Ref m, Ref rec, Ref lift, Ref ec, Ref s,
                 Ref r) {
  // Last step of release or handler: return 30 (7 in a handler), or, in kAbortBoth, the
  // transformer's own failure carrying "release".
  Steps st{f, inner, m, rec, lift};
  // A release's state becomes s + 100; its output is "r", a handler's "h".
  Ref last = sc == kAbortBoth ? abort_with(f, m, "release") : st.done(sc == kHandler ? 7 : 30);
  return st.step(rts::thunk<describe>(f, sc, ec, s, r), rts::thunk<plus100>(s),
                 sc == kHandler ? "h" : "r", last);
}
// Third link of the release chain. With an environment it runs ask first and binds the answer to
// the r argument of release_with. Without one, Unit stands in for r, which describe does not show.
Ref release_state(int64_t f, int64_t inner, int64_t sc, Ref m, Ref rec, Ref lift, Ref ec, Ref s) {
  if (!(f & kEnv)) return release_with(f, inner, sc, m, rec, lift, ec, s, Kiv::Tuple::Unit);
  Steps st{f, inner, m, rec, lift};
  return rts::apply(KB::op_gt_gt_eq(st.monad()), ask(f, m),
                    rts::closure<release_with>(f, inner, sc, m, rec, lift, ec, s));
}
// The closure generalBracket calls with the resource, which is ignored, and the exit case. For
// state kits it runs get and binds the state into release_state, so the order is get, then ask,
// then the noted step.
Ref release_fn(int64_t f, int64_t inner, int64_t sc, Ref m, Ref rec, Ref lift, Ref, Ref ec) {
  if (!(f & kState)) return release_state(f, inner, sc, m, rec, lift, ec, Kiv::Tuple::Unit);
  Steps st{f, inner, m, rec, lift};
  return rts::apply(KB::op_gt_gt_eq(st.monad()), get(f, m),
                    rts::closure<release_state>(f, inner, sc, m, rec, lift, ec));
}
// throwM of the transformer's own record.
Ref boom(Ref rec) {
  // Raises ErrorCall "boom" with an empty call stack through the transformer's throwM; the message
  // reaches the expected strings as "exc boom" or "raised boom".
  return rts::apply(Catch::throwM(Catch::S_p1MonadCatch(Catch::S_p1MonadMask(rec))),
                    Stack::emptyCallStack, Ex::Exception_ErrorCall, error_call("boom"));
}
// use sets state 2 and writes "u". It returns 20 on kOk and throws on kThrow; any other scenario
// aborts with "use". With kAbortAcquire, generalBracket never calls it.
Ref use_fn(int64_t f, int64_t inner, int64_t sc, Ref m, Ref rec, Ref lift, Ref) {
  Steps st{f, inner, m, rec, lift};
  Ref last = sc == kOk ? st.done(20) : sc == kThrow ? boom(rec) : abort_with(f, m, "use");
  return st.step(kiv::make_string("use"), kiv::make_int(2), "u", last);
}
// The catch handler receives the bare ErrorCall; wrapping it as a SomeException in an
// ExitCaseException lets release_fn serve as the handler, with the kHandler label, value 7 and
// output "h".
Ref handler_fn(int64_t f, int64_t inner, Ref m, Ref rec, Ref lift, Ref e) {
  Ref se = Ex::SomeException(Ex::Exception_ErrorCall, e, Ex::EmptyExceptionContext);
  return release_fn(f, inner, kHandler, m, rec, lift, Kiv::Tuple::Unit,
                    Catch::ExitCaseException(se));
}

// mask builds the transformer's MonadMask record from the inner one; trans gives its MonadTrans
// record, used to lift notes. Writer and RWST kits use the list monoid, so the outputs "a", "u"
// and "r" concatenate to "aur".
struct Kit {
  const char* name;
  int64_t f;
  Ref (*mask)(Ref inner_mask);
  Ref (*trans)();
};
// The table the tests look kits up in by name; TransformerMask iterates over all of it.
const Kit kKits[] = {
    {"IdentityT", 0, Catch::MonadMask_IdentityT, [] { return Trans::MonadTrans_IdentityT; }},
    {"ReaderT", kEnv, Catch::MonadMask_ReaderT, [] { return Trans::MonadTrans_ReaderT; }},
    {"StateT lazy", kState, Catch::MonadMask_StateT_Lazy,
     [] { return Trans::MonadTrans_StateT_Lazy; }},
    {"StateT strict", kState, Catch::MonadMask_StateT_Strict,
     [] { return Trans::MonadTrans_StateT_Strict; }},
    {"WriterT lazy", kOutput,
     [](Ref m) { return Catch::MonadMask_WriterT_Lazy(m, KB::Monoid_List); },
     [] { return Trans::MonadTrans_WriterT_Lazy(KB::Monoid_List); }},
    {"WriterT strict", kOutput,
     [](Ref m) { return Catch::MonadMask_WriterT_Strict(m, KB::Monoid_List); },
     [] { return Trans::MonadTrans_WriterT_Strict(KB::Monoid_List); }},
    {"RWST lazy", kEnv | kState | kOutput,
     [](Ref m) { return Catch::MonadMask_RWST_Lazy(m, KB::Monoid_List); },
     [] { return Trans::MonadTrans_RWST_Lazy(KB::Monoid_List); }},
    {"RWST strict", kEnv | kState | kOutput,
     [](Ref m) { return Catch::MonadMask_RWST_Strict(m, KB::Monoid_List); },
     [] { return Trans::MonadTrans_RWST_Strict(KB::Monoid_List); }},
    {"MaybeT", kMaybe, Catch::MonadMask_MaybeT, [] { return Trans::MonadTrans_MaybeT; }},
    {"ExceptT", kExcept, Catch::MonadMask_ExceptT, [] { return Trans::MonadTrans_ExceptT; }},
};

// An unknown name records a test failure but returns the first kit, so the loop goes on to the
// remaining cases.
const Kit& kit(const char* name) {
  for (const Kit& k : kKits)
    if (std::string(k.name) == name) return k;
  ADD_FAILURE() << "no kit " << name;
  return kKits[0];
}

// The inner computation of a transformer's computation, started with environment "E" and state 0.
// Run it: the notes, then what came out: the value (with the final state and output), or "raised"
// and the message of what escaped.
std::string run_in(const Kit& k, int64_t inner, Ref comp) {
  // RWST takes the environment before the state, so "E" is applied first and 0 second.
  if (k.f & kEnv && k.f & kState)
    comp = rts::suspend_apply(comp, kiv::make_string("E"), kiv::make_int(0));
  else if (k.f & kEnv)
    comp = rts::suspend_apply(comp, kiv::make_string("E"));
  else if (k.f & kState)
    comp = rts::suspend_apply(comp, kiv::make_int(0));
  std::string out;
  if (inner == kIO) {
    // For IO, run_catching returns whatever escaped, or null with the value stored in result.
    Ref result{0};
    Ref raised = run_catching(comp, &result);
    out = raised.null() ? show(result) : "raised " + message_of(raised);
  } else {
    // For Either, evaluation alone runs the computation; a Left is an exception that escaped, a
    // Right carries the value.
    Ref v = rts::eval(comp);
    out = v.tag() == KB::Left_con ? "raised " + message_of(rts::field(v.obj(), 0))
                                  : show(rts::field(v.obj(), 0));
  }
  // For example, "acquire;use;release(ok 20); => (20,30)": the notes in order, then the outcome.
  return note_log + " => " + out;
}

// m is the inner Monad record, rec the transformer's MonadMask record, and lift its MonadTrans
// record, all derived from the kit and the chosen inner monad.
struct Records {
  Ref m, rec, lift;
  Records(const Kit& k, int64_t inner) {
    Ref inner_mask =
        inner == kIO ? Catch::MonadMask_IO : Catch::MonadMask_Either(Kiv::Types::Eq_h());
    m = Catch::S_p1MonadThrow(Catch::S_p1MonadCatch(Catch::S_p1MonadMask(inner_mask)));
    rec = k.mask(inner_mask);
    lift = k.trans();
  }
};

// The log is cleared first, since notes from earlier runs would otherwise prefix the result.
// acquire sets state 1, writes "a" and yields 10, or aborts with "acquire". generalBracket's value
// pairs use's result with release's, giving (20,30).
std::string run_bracket(const Kit& k, int64_t inner, int64_t sc) {
  note_log.clear();
  Records u(k, inner);
  Steps st{k.f, inner, u.m, u.rec, u.lift};
  Ref acquire = st.step(kiv::make_string("acquire"), kiv::make_int(1), "a",
                        sc == kAbortAcquire ? abort_with(k.f, u.m, "acquire") : st.done(10));
  return run_in(k, inner,
                rts::apply(Catch::generalBracket(u.rec), Stack::emptyCallStack, acquire,
                           rts::closure<release_fn>(k.f, inner, sc, u.m, u.rec, u.lift),
                           rts::closure<use_fn>(k.f, inner, sc, u.m, u.rec, u.lift)));
}

// catch of a computation that sets state 5, writes "p" and raises; the handler notes what it sees.
std::string run_catch(const Kit& k, int64_t inner) {
  // The protected computation notes "p", sets state 5, writes "p" and then throws; the handler
  // receives the exception through handler_fn.
  note_log.clear();
  Records u(k, inner);
  Steps st{k.f, inner, u.m, u.rec, u.lift};
  Ref protected_ = st.step(kiv::make_string("p"), kiv::make_int(5), "p", boom(u.rec));
  return run_in(k, inner,
                rts::apply(Catch::catch_(Catch::S_p1MonadMask(u.rec)), Stack::emptyCallStack,
                           Ex::Exception_ErrorCall, protected_,
                           rts::closure<handler_fn>(k.f, inner, u.m, u.rec, u.lift)));
}

// Trace for StateT on kOk: the state starts at 0, acquire sets 1, use sets 2, release sees 2 and
// sets 102. On kThrow, release sees acquire's 1 instead, and the exception leaves no final state.
TEST(TransformerBracket, WhatEachStepSeesAndWhatComesOut) {
  struct Case {
    const char* kit;
    int64_t scenario;
    const char* expected;  // the same over IO and over Either
  } cases[] = {
      {"IdentityT", kOk, "acquire;use;release(ok 20); => (20,30)"},
      {"IdentityT", kThrow, "acquire;use;release(exc boom); => raised boom"},
      {"ReaderT", kOk, "acquire;use;release(ok 20,r=E); => (20,30)"},
      {"ReaderT", kThrow, "acquire;use;release(exc boom,r=E); => raised boom"},
      // release starts from the state use left on success, from acquire's on an exception; the
      // final state is release's
      {"StateT lazy", kOk, "acquire;use;release(ok 20,s=2); => ((20,30),102)"},
      {"StateT lazy", kThrow, "acquire;use;release(exc boom,s=1); => raised boom"},
      {"StateT strict", kOk, "acquire;use;release(ok 20,s=2); => ((20,30),102)"},
      {"StateT strict", kThrow, "acquire;use;release(exc boom,s=1); => raised boom"},
      // the output is acquire's, use's and release's, in that order
      {"WriterT lazy", kOk, "acquire;use;release(ok 20); => ((20,30),\"aur\")"},
      {"WriterT lazy", kThrow, "acquire;use;release(exc boom); => raised boom"},
      {"WriterT strict", kOk, "acquire;use;release(ok 20); => ((20,30),\"aur\")"},
      {"WriterT strict", kThrow, "acquire;use;release(exc boom); => raised boom"},
      {"RWST lazy", kOk, "acquire;use;release(ok 20,s=2,r=E); => ((20,30),102,\"aur\")"},
      {"RWST lazy", kThrow, "acquire;use;release(exc boom,s=1,r=E); => raised boom"},
      {"RWST strict", kOk, "acquire;use;release(ok 20,s=2,r=E); => ((20,30),102,\"aur\")"},
      {"RWST strict", kThrow, "acquire;use;release(exc boom,s=1,r=E); => raised boom"},
      // a failed use is an abort for release; a failed acquire runs neither use nor release
      {"MaybeT", kOk, "acquire;use;release(ok 20); => Just (20,30)"},
      {"MaybeT", kThrow, "acquire;use;release(exc boom); => raised boom"},
      {"MaybeT", kAbortUse, "acquire;use;release(abort); => Nothing"},
      {"MaybeT", kAbortAcquire, "acquire; => Nothing"},
      {"MaybeT", kAbortBoth, "acquire;use;release(abort); => Nothing"},
      // release's Left wins over use's, and use's is kept when release succeeds
      {"ExceptT", kOk, "acquire;use;release(ok 20); => Right (20,30)"},
      {"ExceptT", kThrow, "acquire;use;release(exc boom); => raised boom"},
      {"ExceptT", kAbortUse, "acquire;use;release(abort); => Left \"use\""},
      {"ExceptT", kAbortAcquire, "acquire; => Left \"acquire\""},
      {"ExceptT", kAbortBoth, "acquire;use;release(abort); => Left \"release\""},
  };
  // Each case runs over IO and over Either and must give the same text.
  for (const Case& c : cases) {
    for (int64_t inner : {kIO, kEither}) {
      SCOPED_TRACE(std::string(c.kit) + (inner == kIO ? " over IO" : " over Either"));
      EXPECT_EQ(run_bracket(kit(c.kit), inner, c.scenario), c.expected);
    }
  }
}

// For StateT, the handler sees s=0 and sets 0 + 100, giving (7,100) rather than anything built on
// the protected state 5.
TEST(TransformerCatch, TheHandlerSeesTheEnvironmentAndTheStartingState) {
  // The protected computation's state (5) and output ("p") are gone; the handler starts from the
  // state the computation started from and sees the same environment.
  struct Case {
    const char* kit;
    const char* expected;
  } cases[] = {
      {"IdentityT", "p;handler(exc boom); => 7"},
      {"ReaderT", "p;handler(exc boom,r=E); => 7"},
      {"StateT lazy", "p;handler(exc boom,s=0); => (7,100)"},
      {"StateT strict", "p;handler(exc boom,s=0); => (7,100)"},
      {"WriterT lazy", "p;handler(exc boom); => (7,\"h\")"},
      {"WriterT strict", "p;handler(exc boom); => (7,\"h\")"},
      {"RWST lazy", "p;handler(exc boom,s=0,r=E); => (7,100,\"h\")"},
      {"RWST strict", "p;handler(exc boom,s=0,r=E); => (7,100,\"h\")"},
      {"MaybeT", "p;handler(exc boom); => Just 7"},
      {"ExceptT", "p;handler(exc boom); => Right 7"},
  };
  // Same loop shape as the bracket test: each kit over both inner monads.
  for (const Case& c : cases) {
    for (int64_t inner : {kIO, kEither}) {
      SCOPED_TRACE(std::string(c.kit) + (inner == kIO ? " over IO" : " over Either"));
      EXPECT_EQ(run_catch(kit(c.kit), inner), c.expected);
    }
  }
}

// ---- Masking ------------------------------------------------------------------------------------

Ref note_state(World) {
  // Notes the masking state as state() reports it at the moment the lifted IO action runs.
  note_log += std::to_string(state()) + ";";
  return Kiv::Tuple::Unit;
}
// body restore: note the masking state, then the same through restore.
Ref mask_body(Ref monad, Ref lift, Ref restore) {
  // The same lifted action runs twice: once directly inside the masked body, and once through
  // restore.
  Ref noted = rts::apply(Trans::lift(lift), KB::Monad_IO, RTS_FUN(note_state));
  return rts::apply(KB::op_gt_gt(monad), noted, rts::apply(restore, noted));
}

// Over every kit, the state inside the body must differ between mask and uninterruptibleMask, and
// restore must return to 0, the state found before masking.
TEST(TransformerMask, RestoreReturnsToTheStateFound) {
  for (const Kit& k : kKits) {
    SCOPED_TRACE(k.name);
    Records u(k, kIO);
    Ref monad = Catch::S_p1MonadThrow(Catch::S_p1MonadCatch(Catch::S_p1MonadMask(u.rec)));
    for (auto op : {Catch::mask, Catch::uninterruptibleMask}) {
      note_log.clear();
      run_in(k, kIO,
             rts::apply(op(u.rec), Stack::emptyCallStack, rts::closure<mask_body>(monad, u.lift)));
      // run_in supplies environment and state, so the body runs in every kit; only the notes are
      // checked, not the value.
      EXPECT_EQ(note_log, op == Catch::mask ? "2;0;" : "1;0;");
    }
  }
}

// ---- Lazy and strict namesakes ------------------------------------------------------------------

Ref pair_demanded() { Ex::raise_error_without_stack("pair demanded"); }
// A StateT step over Identity: given a state, its result pair is a thunk that raises when
// demanded.
Ref failing_state_step(Ref) { return rts::thunk<pair_demanded>(); }
// The same for RWST, which takes an environment and a state.
Ref failing_rws_step(Ref, Ref) { return rts::thunk<pair_demanded>(); }

TEST(TransformerLaziness, LazyNamesakesLeaveThePairOfAStepAlone) {
  // v >>= \_ -> return 1 over Identity, where v's pair (triple) raises when demanded: the lazy
  // ones give 1 as the first component, the strict ones raise.
  Ref id = Trans::Monad_Identity, w = KB::Monoid_List;
  // WriterT over Identity takes no arguments, so its step is the raising thunk itself.
  Ref state_step = RTS_FUN(failing_state_step), rws_step = RTS_FUN(failing_rws_step);
  Ref writer_step = rts::thunk<pair_demanded>();
  struct Case {
    const char* what;
    Ref monad, v;
    // 2 for RWST (environment, state), 1 for StateT (state), 0 for WriterT.
    int args;  // environment and state it is run with
    bool lazy;
  } cases[] = {
      {"StateT lazy", Trans::Monad_StateT_Lazy(id), state_step, 1, true},
      {"StateT strict", Trans::Monad_StateT_Strict(id), state_step, 1, false},
      {"WriterT lazy", Trans::Monad_WriterT_Lazy(w, id), writer_step, 0, true},
      {"WriterT strict", Trans::Monad_WriterT_Strict(w, id), writer_step, 0, false},
      {"RWST lazy", Trans::Monad_RWST_Lazy(w, id), rws_step, 2, true},
      {"RWST strict", Trans::Monad_RWST_Strict(w, id), rws_step, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The first component of the result, or what was raised on the way to it.
    auto first = [&] {
      // Binds v to a function returning 1, then applies the arguments the kit needs.
      Ref one = rts::apply(KB::return_(c.monad), kiv::make_int(1));
      Ref comp = rts::apply(KB::op_gt_gt_eq(c.monad), c.v, rts::closure<always>(one));
      // RWST is given Unit as environment and 0 as state.
      Ref result = c.args == 2   ? rts::apply(comp, Kiv::Tuple::Unit, kiv::make_int(0))
                   : c.args == 1 ? rts::apply(comp, kiv::make_int(0))
                                 : comp;
      // Forcing the result and reading field 0 works only if the bind did not demand v's pair; a
      // strict bind matches on it and raises "pair demanded" here.
      return kiv::to_int(rts::field(rts::eval(result).obj(), 0));
    };
    // raised_text runs first and yields the message it raises.
    if (c.lazy)
      EXPECT_EQ(first(), 1);
    else
      EXPECT_EQ(kiv::raised_text(first), "pair demanded");
  }
}

// ---- Call sites ---------------------------------------------------------------------------------

// An IO record that notes the call stack each operation receives, then does as IO's.
std::vector<std::string> seen_stacks;
// Compared by object identity in the frozen-stack check at the end of the call-site test.
Ref seen_stack_object{0};  // the last stack received, evaluated
// Records the first entry of the stack, with " +" appended if it has more than one, or "(empty)".
void see(Ref cs) {
  seen_stack_object = rts::eval(cs);
  std::vector<std::string> e = entries(cs);
  seen_stacks.push_back(e.empty() ? "(empty)" : e.front() + (e.size() > 1 ? " +" : ""));
}
// Each spy notes the stack, then returns IO's own operation with the same arguments, so behaviour
// is IO's.
Ref spy_throw(Ref cs, Ref d, Ref x) {
  see(cs);
  return rts::closure<Catch::MonadThrow_IO_throwM>(cs, d, x);
}
Ref spy_catch(Ref cs, Ref d, Ref act, Ref h) {
  see(cs);
  return rts::closure<Catch::MonadCatch_IO_catch>(cs, d, act, h);
}
Ref spy_mask(Ref cs, Ref body) {
  see(cs);
  return rts::closure<Catch::MonadMask_IO_mask>(cs, body);
}
Ref spy_uninterruptible(Ref cs, Ref body) {
  see(cs);
  return rts::closure<Catch::MonadMask_IO_uninterruptibleMask>(cs, body);
}
Ref spy_bracket(Ref cs, Ref acquire, Ref release, Ref use) {
  see(cs);
  return rts::closure<Catch::MonadMask_IO_generalBracket>(cs, acquire, release, use);
}
// An IO MonadMask record built from its superclass records with the spies as methods; a
// transformer record built on it passes every call stack through see.
Ref spy_record() {
  Ref t = Catch::C_MonadThrow(KB::Monad_IO, RTS_FUN(spy_throw));
  Ref c = Catch::C_MonadCatch(t, RTS_FUN(spy_catch));
  return Catch::C_MonadMask(c, RTS_FUN(spy_mask), RTS_FUN(spy_uninterruptible),
                            RTS_FUN(spy_bracket));
}

// Ignores its second argument and yields one; returns_one2 does the same with two ignored
// arguments.
Ref returns_one(Ref one, Ref) { return one; }
Ref returns_one2(Ref one, Ref, Ref) { return one; }

// The text form of a single call-stack entry: the label, its source span, then package and module.
std::string site(const char* label, int line, int c1, int c2) {
  return std::string(label) +
         " libraries/kiv-catch/src/Control/Monad/Catch:" + std::to_string(line) + ":" +
         std::to_string(c1) + "-" + std::to_string(line) + ":" + std::to_string(c2) +
         " kiv-catch:Control.Monad.Catch";
}

// Each operation of each transformer must reach the inner record with exactly one entry, its own
// site, pushed onto the empty stack. A single entry means nothing else was pushed on the way in.
TEST(TransformerCallSites, EachOperationPushesItsOwnSite) {
  struct Case {
    const char* kit;
    int sites[5][3];  // throwM, catch, mask, uninterruptibleMask, generalBracket
  } cases[] = {
      {"IdentityT", {{355, 21, 27}, {357, 38, 43}, {359, 24, 28}, {363, 17, 36}, {368, 5, 19}}},
      {"StateT lazy", {{374, 21, 27}, {376, 27, 32}, {378, 33, 37}, {382, 26, 45}, {390, 28, 42}}},
      {"StateT strict",
       {{402, 21, 27}, {404, 29, 34}, {406, 35, 39}, {410, 28, 47}, {415, 28, 42}}},
      {"ReaderT", {{427, 21, 27}, {429, 45, 52}, {431, 28, 32}, {435, 21, 40}, {440, 5, 19}}},
      {"WriterT strict",
       {{446, 21, 27}, {448, 53, 61}, {450, 30, 34}, {454, 23, 42}, {459, 31, 45}}},
      {"WriterT lazy", {{479, 21, 27}, {481, 49, 57}, {483, 28, 32}, {487, 21, 40}, {492, 31, 45}}},
      {"RWST lazy", {{512, 21, 27}, {514, 59, 66}, {516, 35, 39}, {520, 28, 47}, {525, 40, 54}}},
      {"RWST strict", {{545, 21, 27}, {547, 63, 70}, {549, 37, 41}, {553, 30, 49}, {558, 40, 54}}},
      {"MaybeT", {{579, 19, 25}, {582, 33, 38}, {585, 21, 25}, {590, 36, 55}, {597, 17, 31}}},
      {"ExceptT", {{614, 19, 25}, {617, 35, 40}, {620, 22, 26}, {625, 37, 56}, {635, 17, 31}}},
  };
  // Aligned with the five columns of sites.
  const char* labels[] = {"throwM", "catch", "mask", "uninterruptibleMask", "generalBracket"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kit);
    const Kit& k = kit(c.kit);
    // The transformer's records are built over the spy record, so each operation's inner call is
    // observed.
    Ref rec = k.mask(spy_record());
    Ref catch_rec = Catch::S_p1MonadMask(rec);
    Ref monad = Catch::S_p1MonadThrow(Catch::S_p1MonadCatch(catch_rec));
    Ref one = rts::apply(KB::return_(monad), kiv::make_int(1));
    // The arguments are applied without running; each operation calls the spy only when run_in
    // runs it.
    Ref ops[] = {
        // suspended: each calls m when it is run
        rts::suspend_apply(Catch::throwM(Catch::S_p1MonadCatch(catch_rec)), Stack::emptyCallStack,
                           Ex::Exception_ErrorCall, error_call("boom")),
        rts::suspend_apply(Catch::catch_(catch_rec), Stack::emptyCallStack, Ex::Exception_ErrorCall,
                           one, rts::closure<returns_one>(one)),
        rts::suspend_apply(Catch::mask(rec), Stack::emptyCallStack, rts::closure<returns_one>(one)),
        rts::suspend_apply(Catch::uninterruptibleMask(rec), Stack::emptyCallStack,
                           rts::closure<returns_one>(one)),
        rts::suspend_apply(Catch::generalBracket(rec), Stack::emptyCallStack, one,
                           rts::closure<returns_one2>(one), rts::closure<returns_one>(one)),
    };
    for (int i = 0; i < 5; ++i) {
      // Cleared per operation, so the comparison sees only that operation's stacks.
      seen_stacks.clear();
      run_in(k, kIO, ops[i]);
      EXPECT_EQ(seen_stacks, std::vector<std::string>{
                                 site(labels[i], c.sites[i][0], c.sites[i][1], c.sites[i][2])});
    }
  }

  // ContT throws only; run with return as the continuation.
  seen_stacks.clear();
  // ContT has only a throwM instance here, so it is checked on its own; applying pure as the
  // continuation gives an IO action.
  Ref cont = rts::apply(Catch::throwM(Catch::MonadThrow_ContT(
                            Catch::S_p1MonadCatch(Catch::S_p1MonadMask(spy_record())))),
                        Stack::emptyCallStack, Ex::Exception_ErrorCall, error_call("boom"));
  Ref raised = run_catching(rts::apply(cont, KB::Applicative_IO_pure_closure));
  // Nothing raised would mean throwM never reached IO's, so the rest of the test is skipped.
  ASSERT_FALSE(raised.null());
  EXPECT_EQ(message_of(raised), "boom");
  EXPECT_EQ(seen_stacks, std::vector<std::string>{site("throwM", 653, 19, 25)});

  // A frozen stack is passed on as it is.
  seen_stacks.clear();
  // A frozen stack must reach the inner throwM as the very same object, with nothing pushed;
  // StateT lazy also needs its state, 0.
  Ref frozen = Stack::FreezeCallStack(Stack::emptyCallStack);
  run_catching(rts::apply(Catch::throwM(Catch::S_p1MonadCatch(
                              Catch::S_p1MonadMask(Catch::MonadMask_StateT_Lazy(spy_record())))),
                          frozen, Ex::Exception_ErrorCall, error_call("boom"), kiv::make_int(0)));
  // Compared by address after evaluation, so an equal but rebuilt stack would fail.
  EXPECT_EQ(seen_stack_object.obj(), rts::eval(frozen).obj());
}

}  // namespace
