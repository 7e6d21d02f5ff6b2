// CatchT: outcomes of sequencing, catching and choice, the bracket, the fixed point, repetition
// with many and some, and folding over a structure of outcomes.
#include "Control/Monad/Catch/Pure.hpp"

#include <gtest/gtest.h>

#include <string>

#include "Kiv/Classes.hpp"
#include "Kiv/Internal/Foldable.hpp"
#include "Kiv/Internal/Num.hpp"
#include "Kiv/Internal/Trans.hpp"
#include "Kiv/Internal/Traversable.hpp"
#include "catch_fixtures.hpp"

namespace {

using namespace fixtures;
namespace Pure = Control::Monad::Catch::Pure;
namespace Trans = Kiv::Internal::Trans;
namespace Foldable = Kiv::Internal::Foldable;
namespace IOE = Kiv::Internal::IO::Exception;

// The text of a SomeException: "error:<message>" or "user:<description>".
std::string exception_text(Ref se) {
  // Field 1 of a SomeException is the exception value itself.
  Ref x = rts::eval(rts::field(rts::eval(se).obj(), 1));
  // The info pointer tells an IOError from other values; anything else is read as an ErrorCall by
  // message_of.
  if (x.obj()->info_relaxed() == &IOE::IOError_info.info) {
    // Field 1 of the IOError must be constructor 8; field 3 holds its description.
    EXPECT_EQ(rts::con_number(rts::eval(rts::field(x.obj(), 1))), 8u);  // UserError
    return "user:" + kiv::to_string(rts::field(x.obj(), 3));
  }
  return "error:" + message_of(x);
}

// Renders pairs, Ints and non-empty Char lists (quoted); anything else is read as a list,
// recursively, so an empty string shows as [].
std::string value_text(Ref v) {
  v = rts::eval(v);
  if (v.obj()->info_relaxed() == &Kiv::Tuple::Tuple2_info.info)
    return "(" + value_text(rts::field(v.obj(), 0)) + "," + value_text(rts::field(v.obj(), 1)) +
           ")";
  if (v.obj()->info_relaxed() == &Kiv::Types::I_h_info.info) return std::to_string(kiv::to_int(v));
  if (v.tag() == Kiv::Types::op_colon_con &&
      rts::eval(rts::field(v.obj(), 0)).obj()->info_relaxed() == &Kiv::Types::C_h_info.info)
    return "\"" + kiv::to_string(v) + "\"";
  std::string out = "[";
  // A comma is added before every element except the first, once out holds more than "[".
  for (Ref x : kiv::to_vector(v)) out += (out.size() > 1 ? "," : "") + value_text(x);
  return out + "]";
}

// An outcome: "Right <value>" or "Left <exception text>".
std::string outcome(Ref o) {
  o = rts::eval(o);
  // Any constructor other than Left is read as a Right.
  if (o.tag() == KB::Left_con) return "Left " + exception_text(rts::field(o.obj(), 0));
  return "Right " + value_text(rts::field(o.obj(), 0));
}

Ref error_exception(const char* message) {
  return Ex::SomeException(Ex::Exception_ErrorCall, error_call(message), Ex::EmptyExceptionContext);
}
// CatchT over Identity: the computation is its outcome.
Ref fails(const char* message) { return KB::Left(error_exception(message)); }
// Over Identity a CatchT computation is its outcome, so Right 5 is a computation that succeeds
// with 5.
Ref gives(int64_t v) { return KB::Right(kiv::make_int(v)); }

// Counts calls of counted_plus_one, never and counted_run; each case resets it.
int runs = 0;
Ref counted_plus_one(Ref x) {
  ++runs;
  return gives(kiv::to_int(x) + 1);
}
// Counts its call, so a case expecting 0 runs shows it was never applied.
Ref never(Ref) {
  ++runs;
  return gives(-1);
}
// Gives Right of the message's length: "boom" becomes Right 4.
Ref handled(Ref e) { return gives(int64_t(message_of(e).size())); }
// Ignores its second argument; as a closure over fails("again") it is a handler that always gives
// that Left.
Ref constant(Ref x, Ref) { return x; }

TEST(CatchT, SequencingCatchingAndChoiceOverIdentity) {
  Ref monad = Pure::Monad_CatchT(Trans::Monad_Identity);
  Ref throw_rec = Pure::MonadThrow_CatchT(Trans::Monad_Identity);
  Ref catch_rec = Pure::MonadCatch_CatchT(Trans::Monad_Identity);
  Ref alt = Pure::Alternative_CatchT(Trans::Monad_Identity);
  Ref bind = KB::op_gt_gt_eq(monad);
  // An unevaluated application that every case shares.
  Ref thrown = rts::apply(Catch::throwM(throw_rec), Stack::emptyCallStack, Ex::Exception_ErrorCall,
                          error_call("boom"));
  // Catch applied up to the exception type: catch_error takes ErrorCall, while catch_io takes only
  // IOException, which "boom" is not.
  Ref catch_error =
      rts::apply(Catch::catch_(catch_rec), Stack::emptyCallStack, Ex::Exception_ErrorCall);
  Ref catch_io =
      rts::apply(Catch::catch_(catch_rec), Stack::emptyCallStack, IOE::Exception_IOException);
  // "empty" gives a Left user error with an empty description; in "pure 1 <|> y", y is a suspended
  // call of never, and 0 runs shows it is not evaluated.
  struct Case {
    const char* what;
    Ref computation;
    const char* expected;
    int runs;  // of the functions that count
  } cases[] = {
      {"throwM >>= k", rts::suspend_apply(bind, thrown, RTS_FUN(never)), "Left error:boom", 0},
      {"pure 1 >>= k", rts::suspend_apply(bind, gives(1), RTS_FUN(counted_plus_one)), "Right 2", 1},
      {"catch of another type", rts::suspend_apply(catch_io, thrown, RTS_FUN(never)),
       "Left error:boom", 0},
      {"catch, handler's Right", rts::suspend_apply(catch_error, thrown, RTS_FUN(handled)),
       "Right 4", 0},
      {"catch, handler's Left",
       rts::suspend_apply(catch_error, thrown, rts::closure<constant>(fails("again"))),
       "Left error:again", 0},
      {"empty", KB::empty(alt), "Left user:", 0},
      {"empty <|> pure 1", rts::suspend_apply(KB::op_lt_bar_gt(alt), KB::empty(alt), gives(1)),
       "Right 1", 0},
      {"pure 1 <|> y",
       rts::suspend_apply(KB::op_lt_bar_gt(alt), gives(1),
                          rts::suspend_apply(RTS_FUN(never), gives(0))),
       "Right 1", 0},
      {"fail \"x\"",
       rts::suspend_apply(KB::fail(Pure::MonadFail_CatchT(Trans::Monad_Identity)),
                          kiv::make_string("x")),
       "Left user:x", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    runs = 0;
    // runCatch gives the outcome, rendered as "Right …" or "Left …" for comparison.
    EXPECT_EQ(outcome(Pure::runCatch(c.computation)), c.expected);
    EXPECT_EQ(runs, c.runs);
  }
  // A Left that no handler takes is given back as the very value.
  Ref unhandled = rts::eval(rts::apply(catch_io, thrown, RTS_FUN(never)));
  EXPECT_EQ(unhandled.obj(), rts::eval(thrown).obj());
}

// ---- generalBracket -----------------------------------------------------------------------------

std::string bracket_log;
// Logs the resource and returns the fixed use outcome captured by the closure.
Ref use_step(Ref use, Ref r) {
  bracket_log += "use " + value_text(r) + ";";
  return use;
}
// Logs the resource and exit case as "ok" with the value, "exc" with the exception text, or
// "abort" for any other case.
Ref release_step(Ref release, Ref r, Ref ec) {
  ec = rts::eval(ec);
  bracket_log +=
      "release " + value_text(r) +
      (ec.tag() == Catch::ExitCaseSuccess_con ? " ok " + value_text(rts::field(ec.obj(), 0))
       : ec.tag() == Catch::ExitCaseException_con
           ? " exc " + exception_text(rts::field(ec.obj(), 0))
           : " abort") +
      ";";
  return release;
}

TEST(CatchT, BracketKeepsTheRightFailure) {
  Ref gb = Catch::generalBracket(Pure::MonadMask_CatchT(Trans::Monad_Identity));
  // use's exception carries a call stack in its context; given again, it carries none.
  Ref use_failure = KB::Left(Ex::SomeException(Ex::Exception_ErrorCall, error_call("use"),
                                               Ex::CallStackContext(Stack::emptyCallStack)));
  // If acquire fails, neither use nor release runs and the log is empty; if use and release both
  // fail, release's failure is the result; success gives Right (2,3), use's and release's values.
  struct Case {
    const char* what;
    Ref acquire, use, release;
    const char* log;
    const char* expected;
  } cases[] = {
      {"acquire fails", fails("acquire"), gives(2), gives(3), "", "Left error:acquire"},
      {"use and release fail", gives(1), use_failure, fails("release"),
       "use 1;release 1 exc error:use;", "Left error:release"},
      {"use fails", gives(1), use_failure, gives(3), "use 1;release 1 exc error:use;",
       "Left error:use"},
      {"release fails", gives(1), gives(2), fails("release"), "use 1;release 1 ok 2;",
       "Left error:release"},
      {"success", gives(1), gives(2), gives(3), "use 1;release 1 ok 2;", "Right (2,3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bracket_log.clear();
    // Arguments after the call stack: acquire, then release, then use.
    Ref o =
        rts::eval(rts::apply(gb, Stack::emptyCallStack, c.acquire,
                             rts::closure<release_step>(c.release), rts::closure<use_step>(c.use)));
    EXPECT_EQ(outcome(o), c.expected);
    EXPECT_EQ(bracket_log, c.log);
    // After a successful release, use's exception is given as a new SomeException whose context
    // (field 2) has tag 1.
    if (std::string(c.what) == "use fails") {  // given again: a new value, its context empty
      Ref se = rts::eval(rts::field(o.obj(), 0));
      EXPECT_NE(se.obj(), rts::eval(rts::field(rts::eval(use_failure).obj(), 0)).obj());
      EXPECT_EQ(rts::eval(rts::field(se.obj(), 2)).tag(), 1u);  // EmptyExceptionContext
    }
  }
}

// ---- mfix ---------------------------------------------------------------------------------------

Ref ignores_argument(Ref left, Ref) { return left; }
Ref message_from(Ref v) { return kiv::make_string(std::to_string(kiv::to_int(v))); }
// The ErrorCall's message is a thunk on the argument, so the argument is demanded only when the
// message is.
Ref fails_with_argument(Ref v) {
  return KB::Left(Ex::SomeException(Ex::Exception_ErrorCall,
                                    Ex::ErrorCall(rts::thunk<message_from>(v)),
                                    Ex::EmptyExceptionContext));
}
// Prepends 1 to its argument; under mfix the argument is the result's own list, so the list is
// endless ones.
Ref ones(Ref v) { return KB::Right(Kiv::Types::op_colon(kiv::make_int(1), v)); }

TEST(CatchT, FixedPoint) {
  Ref mfix = Trans::mfix(Pure::MonadFix_CatchT(Trans::MonadFix_Identity));
  // The value is fixed lazily: a list that is its own tail.
  Ref list = rts::field(rts::eval(rts::apply(mfix, RTS_FUN(ones))).obj(), 0);
  // Three cells are forced one at a time; each head is 1.
  for (int i = 0; i < 3; ++i) {
    list = rts::eval(list);
    EXPECT_EQ(kiv::to_int(rts::field(list.obj(), 0)), 1);
    list = rts::field(list.obj(), 1);
  }
  // A Left that never looks at the argument comes back as it is.
  Ref left = fails("stop");
  // mfix returns the same Left object when the function never looks at its argument.
  EXPECT_EQ(rts::eval(rts::apply(mfix, rts::closure<ignores_argument>(left))).obj(),
            rts::eval(left).obj());
  // Demanding the argument of a Left outcome raises the error with its one call-site entry.
  Ref o = rts::eval(rts::apply(mfix, RTS_FUN(fails_with_argument)));
  ASSERT_EQ(o.tag(), 1u);
  // Field 0 of the Left is the SomeException, its field 1 the ErrorCall, and the ErrorCall's field
  // 0 the message thunk.
  Ref message =
      rts::field(rts::eval(rts::field(rts::eval(rts::field(o.obj(), 0)).obj(), 1)).obj(), 0);
  Ref raised = run_catching(rts::closure<Ex::evaluate>(message));
  ASSERT_FALSE(raised.null());
  EXPECT_EQ(message_of(raised), "empty mfix argument");
  // The raised error's context stack has one entry, naming the error call in
  // Control.Monad.Catch.Pure.
  EXPECT_EQ(entries(context_stack(raised)),
            std::vector<std::string>{"error libraries/kiv-catch/src/Control/Monad/Catch/Pure:"
                                     "111:16-111:21 kiv-catch:Control.Monad.Catch.Pure"});
}

// ---- many and some ------------------------------------------------------------------------------

// Gives Right 1, Right 2, ... for the first `limit` runs, then Left "stop".
int64_t limit = 0;
// With limit 2 the runs give Right 1, Right 2, then Left "stop".
Ref counted_run(World) {
  ++runs;
  return runs <= limit ? gives(runs) : fails("stop");
}

TEST(CatchT, ManyAndSomeStopAtTheFirstLeft) {
  Ref alt = Pure::Alternative_CatchT(KB::Monad_IO);
  struct Case {
    const char* what;
    // many or some, applied to the Alternative record.
    Ref (*op)(Ref);
    int64_t limit;
    const char* expected;
    int runs;
  } cases[] = {
      {"many, third run fails", KB::many, 2, "Right [1,2]", 3},
      {"many, first run fails", KB::many, 0, "Right []", 1},
      {"some, third run fails", KB::some, 2, "Right [1,2]", 3},
      {"some, first run fails", KB::some, 0, "Left error:stop", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    runs = 0;
    limit = c.limit;
    // run_catching fills result on success; a null raised means the Left stayed inside the outcome
    // instead of escaping as an exception.
    Ref result{0};
    Ref raised = run_catching(rts::apply(c.op(alt), RTS_FUN(counted_run)), &result);
    ASSERT_TRUE(raised.null());
    EXPECT_EQ(outcome(result), c.expected);
    EXPECT_EQ(runs, c.runs);
  }
}

// ---- Foldable and Traversable over a list of outcomes -------------------------------------------

Ref minus(Ref a, Ref b) { return kiv::make_int(kiv::to_int(a) - kiv::to_int(b)); }
// Gives Just of ten times the value, so traverse runs in Maybe.
Ref times_ten(Ref a) { return KB::Just(kiv::make_int(kiv::to_int(a) * 10)); }

TEST(CatchT, FoldingSeesOnlyTheRightValues) {
  Ref fo = Pure::Foldable_CatchT(Foldable::Foldable_List);
  // Two Lefts and two Rights; the folds below see only the Right values 1 and 2.
  Ref mixed = kiv::make_list({fails("a"), gives(1), fails("b"), gives(2)});
  Ref lefts = kiv::make_list({fails("a"), fails("b")});
  EXPECT_EQ(value_text(rts::apply(Foldable::toList(fo), mixed)), "[1,2]");
  EXPECT_EQ(kiv::to_int(rts::apply(Foldable::length(fo), mixed)), 2);
  EXPECT_FALSE(kiv::to_bool(rts::apply(Foldable::null(fo), mixed)));
  EXPECT_EQ(kiv::to_int(rts::apply(Foldable::sum(fo), Kiv::Internal::Num::Num_Int, mixed)), 3);
  EXPECT_EQ(kiv::to_int(rts::apply(Foldable::maximum(fo), Kiv::Classes::Ord_Int, mixed)), 2);
  // foldr1 minus over [1,2] is 1 - 2 = -1.
  EXPECT_EQ(kiv::to_int(rts::apply(Foldable::foldr1(fo), RTS_FUN(minus), mixed)), -1);
  EXPECT_TRUE(
      kiv::to_bool(rts::apply(Foldable::elem(fo), Kiv::Classes::Eq_Int, kiv::make_int(2), mixed)));
  // With only Lefts there are no values: null is true and length is 0.
  EXPECT_TRUE(kiv::to_bool(rts::apply(Foldable::null(fo), lefts)));
  EXPECT_EQ(kiv::to_int(rts::apply(Foldable::length(fo), lefts)), 0);
  // The applications are suspended, so each error is raised only by the demand inside raised_text.
  struct Empty {
    const char* message;
    Ref value;
  } empties[] = {
      {"foldr1: empty structure", rts::suspend_apply(Foldable::foldr1(fo), RTS_FUN(minus), lefts)},
      {"foldl1: empty structure", rts::suspend_apply(Foldable::foldl1(fo), RTS_FUN(minus), lefts)},
      {"maximum: empty structure",
       rts::suspend_apply(Foldable::maximum(fo), Kiv::Classes::Ord_Int, lefts)},
      {"minimum: empty structure",
       rts::suspend_apply(Foldable::minimum(fo), Kiv::Classes::Ord_Int, lefts)},
  };
  for (const Empty& e : empties)
    EXPECT_EQ(kiv::raised_text([&] { rts::demand(e.value); }), e.message);

  // traverse keeps each Left in its place, the very value, and maps the Right ones.
  Ref traversed =
      rts::eval(rts::apply(Kiv::Internal::Traversable::traverse(Pure::Traversable_CatchT(
                               KB::Monad_List, Kiv::Internal::Traversable::Traversable_List)),
                           KB::Applicative_Maybe, RTS_FUN(times_ten), mixed));
  // Tag 2 is Just: every Right mapped to a Just, and all four places are kept.
  ASSERT_EQ(traversed.tag(), 2u);
  kiv::RefVector out = kiv::to_vector(rts::field(traversed.obj(), 0));
  ASSERT_EQ(out.size(), 4u);
  // The first Left is the same object as in the input.
  EXPECT_EQ(rts::eval(out[0]).obj(), rts::eval(kiv::to_vector(mixed)[0]).obj());
  EXPECT_EQ(outcome(out[1]), "Right 10");
  EXPECT_EQ(outcome(out[2]), "Left error:b");
  EXPECT_EQ(outcome(out[3]), "Right 20");
}

// ---- listen and pass over a writer -------------------------------------------------------------

// A writer over Identity, the computation being its pair: the record CatchT's instance is built on.
Ref writer_writer(Ref p) { return p; }
// Writes w and gives unit as the value.
Ref writer_tell(Ref w) { return Kiv::Tuple::Tuple2(Kiv::Tuple::Unit, w); }
// Gives the value paired with the output, and the same output again; both uses share the one
// selector w.
Ref writer_listen(Ref m) {
  Ref w = rts::selector(1, m);
  return Kiv::Tuple::Tuple2(Kiv::Tuple::Tuple2(rts::selector(0, m), w), w);
}
// The inner value is a pair of a result and a function; the output becomes that function applied
// to the old output, lazily.
Ref writer_pass(Ref m) {
  Ref inner = rts::selector(0, m);
  return Kiv::Tuple::Tuple2(rts::selector(0, inner),
                            rts::suspend_apply(rts::selector(1, inner), rts::selector(1, m)));
}
Ref exclaimed(Ref w) { return kiv::make_string(kiv::to_string(w) + "!"); }

TEST(CatchT, ListenAndPassOfAFailureKeepTheOutput) {
  Ref monad = Trans::Monad_WriterT_Lazy(KB::Monoid_List, Trans::Monad_Identity);
  // A MonadWriter record built from the functions above; MonadWriter_CatchT lifts it over CatchT.
  Ref mw = Pure::MonadWriter_CatchT(
      Trans::C_MonadWriter(KB::Monoid_List, monad, RTS_FUN(writer_writer), RTS_FUN(writer_tell),
                           RTS_FUN(writer_listen), RTS_FUN(writer_pass)));
  auto pair_text = [](Ref p) {
    p = rts::eval(p);
    return outcome(rts::field(p.obj(), 0)) + " " + kiv::to_string(rts::field(p.obj(), 1));
  };
  // A failed computation that still wrote "w".
  Ref failed = Kiv::Tuple::Tuple2(fails("f"), kiv::make_string("w"));
  Ref passed = Kiv::Tuple::Tuple2(
      KB::Right(Kiv::Tuple::Tuple2(kiv::make_int(1), RTS_FUN(exclaimed))), kiv::make_string("w"));
  EXPECT_EQ(pair_text(rts::apply(Trans::listen(mw), failed)), "Left error:f w");
  EXPECT_EQ(
      pair_text(rts::apply(Trans::listen(mw), Kiv::Tuple::Tuple2(gives(1), kiv::make_string("w")))),
      "Right (1,\"w\") w");
  EXPECT_EQ(pair_text(rts::apply(Trans::pass(mw), failed)), "Left error:f w");
  // pass of Right (1, exclaimed) gives value 1 and output "w!"; on the failure above, the output
  // stays "w".
  EXPECT_EQ(pair_text(rts::apply(Trans::pass(mw), passed)), "Right 1 w!");
}

}  // namespace
