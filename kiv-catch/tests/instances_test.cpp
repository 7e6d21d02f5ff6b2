// The instances of the pure computation types, the text of ExitCase and Handler's fmap.
#include <gtest/gtest.h>

#include <string>

#include "Kiv/Internal/Show.hpp"
#include "catch_fixtures.hpp"

namespace {

using namespace fixtures;
namespace CQ = Control::Monad::Catch::Quote;

// Wraps an ErrorCall with the given message in a SomeException with an empty context, so that
// showing an ExitCaseException gives the held error's message rather than the wrapper's text.
Ref some_error(const char* message) {
  return Ex::SomeException(Ex::Exception_ErrorCall, error_call(message), Ex::EmptyExceptionContext);
}

// ---- Either, Maybe, lists, Q --------------------------------------------------------------------

Ref handled(Ref e) { return KB::Right(kiv::make_string("handled " + message_of(e))); }

// The catch record takes the call stack, then the exception type's record, then the action, then
// the handler; only the type record decides which exceptions the handler gets.
TEST(Instances, EitherThrowAndCatch) {
  Ref throw_op = Catch::throwM(Catch::MonadThrow_Either_SomeException);
  Ref catch_op = Catch::catch_(Catch::MonadCatch_Either_SomeException);
  Ref thrown = rts::eval(
      rts::apply(throw_op, Stack::emptyCallStack, Ex::Exception_ErrorCall, error_call("boom")));
  // Tag 1 is Left: throwM in Either gives a Left holding the SomeException, and message_of reads
  // "boom" from it.
  ASSERT_EQ(thrown.tag(), 1u);
  EXPECT_EQ(message_of(rts::field(thrown.obj(), 0)), "boom");

  // A matching handler gets the exception; another type gives back the very Left.
  Ref r = rts::eval(rts::apply(catch_op, Stack::emptyCallStack, Ex::Exception_ErrorCall, thrown,
                               RTS_FUN(handled)));
  // Tag 2 is Right: the handler ran on the ErrorCall and gave Right "handled boom".
  ASSERT_EQ(r.tag(), 2u);
  EXPECT_EQ(kiv::to_string(rts::field(r.obj(), 0)), "handled boom");
  r = rts::eval(rts::apply(catch_op, Stack::emptyCallStack, Ex::Exception_ArithException, thrown,
                           RTS_FUN(handled)));
  // An ArithException handler does not match the ErrorCall inside, so catch returns the same Left
  // object; comparing obj() checks identity, not equal contents.
  EXPECT_EQ(r.obj(), thrown.obj());
  // A Right is the result, unchanged.
  Ref right = rts::eval(KB::Right(kiv::make_int(4)));
  // A Right is returned as the same object, whatever the handler's type.
  EXPECT_EQ(rts::eval(rts::apply(catch_op, Stack::emptyCallStack, Ex::Exception_ErrorCall, right,
                                 RTS_FUN(handled)))
                .obj(),
            right.obj());
}

// Any call fails the test; it returns Nil only so that it has the shape of a record field.
Ref conversion_must_wait(Ref) {
  ADD_FAILURE() << "toException ran before the exception was demanded";
  return Kiv::Types::Nil;
}

TEST(Instances, EitherThrowDefersTheConversion) {
  // An Exception record whose toException fails the test: throwM gives a Left at once.
  Ref record = Ex::C_Exception(Ex::S_tcErrorCall, Ex::Show_ErrorCall, RTS_FUN(conversion_must_wait),
                               RTS_FUN(conversion_must_wait), RTS_FUN(conversion_must_wait));
  // The throwM worker is called with the record whose toException fails the test; only the tag is
  // read, so the Left must be built without running the conversion.
  Ref r = rts::eval(Catch::MonadThrow_Either_SomeException_throwM(Stack::emptyCallStack, record,
                                                                  error_call("x")));
  EXPECT_EQ(r.tag(), 1u);
}

// Counts how often counted_evidence runs; the test that reads it resets it first.
int evidence_demands = 0;
Ref counted_evidence() {
  ++evidence_demands;
  return Kiv::Types::Eq_h();
}

TEST(Instances, EitherRecordsOfTheEvidenceEvaluateIt) {
  evidence_demands = 0;
  // The counter shows when this thunk is forced: building the three records leaves it at 0.
  Ref ev = rts::thunk<counted_evidence>();
  Ref throw_rec = Catch::MonadThrow_Either(ev);
  Ref catch_rec = Catch::MonadCatch_Either(ev);
  EXPECT_EQ(evidence_demands, 0) << "building the records demands nothing";
  // Each superclass selector gives a shared record: Monad_Either for MonadThrow, the SomeException
  // MonadThrow for MonadCatch, and the SomeException MonadCatch for MonadMask.
  EXPECT_EQ(rts::eval(Catch::S_p1MonadThrow(throw_rec)).obj(), KB::Monad_Either.obj());
  EXPECT_EQ(rts::eval(Catch::S_p1MonadCatch(catch_rec)).obj(),
            Catch::MonadThrow_Either_SomeException.obj());
  EXPECT_EQ(rts::eval(Catch::S_p1MonadMask(Catch::MonadMask_Either(ev))).obj(),
            Catch::MonadCatch_Either_SomeException.obj());
  Ref thrown = rts::eval(rts::apply(Catch::throwM(throw_rec), Stack::emptyCallStack,
                                    Ex::Exception_ErrorCall, error_call("e")));
  EXPECT_EQ(thrown.tag(), 1u);
  Ref r = rts::eval(rts::apply(Catch::catch_(catch_rec), Stack::emptyCallStack,
                               Ex::Exception_ErrorCall, thrown, RTS_FUN(handled)));
  EXPECT_EQ(kiv::to_string(rts::field(r.obj(), 0)), "handled e");
  // After both a throw and a catch go through the records, the count is 1, so the evidence is
  // forced once and shared by both records.
  EXPECT_EQ(evidence_demands, 1) << "the evidence is one shared value";
}

TEST(Instances, MaybeListsAndQ) {
  // Throws ErrorCall "q!" through the given MonadThrow record and evaluates the result.
  auto thrown = [](Ref record) {
    return rts::eval(rts::apply(Catch::throwM(record), Stack::emptyCallStack,
                                Ex::Exception_ErrorCall, error_call("q!")));
  };
  // A throw in Maybe is the shared Nothing and in lists the shared empty list, checked by object
  // identity.
  EXPECT_EQ(thrown(Catch::MonadThrow_Maybe).obj(), KB::Nothing.obj());
  EXPECT_EQ(thrown(Catch::MonadThrow_List).obj(), Kiv::Types::Nil.obj());
  Ref q = thrown(Catch::MonadThrow_Q);
  // Q's failure holds the exception's shown text, "q!", in field 0.
  ASSERT_EQ(q.tag(), 1u) << "a failure of Q";
  EXPECT_EQ(kiv::to_string(rts::field(q.obj(), 0)), "q!") << "the exception's show";
  // A failure ends a Q computation.
  Ref bound = rts::eval(rts::apply(KB::op_gt_gt_eq(CQ::Monad_Q), q, RTS_FUN(handled)));
  EXPECT_EQ(bound.obj(), q.obj());
}

// ---- Show (ExitCase b) --------------------------------------------------------------------------

TEST(ExitCaseText, ShowsPrecAndShowList) {
  // One Show record for ExitCase Int, built from Show_Int; showsPrec, show and showList are all
  // selected from it.
  Ref show = Catch::Show_ExitCase(Kiv::Internal::Show::Show_Int);
  Ref shows_prec = Kiv::Internal::Show::showsPrec(show);
  // The tail "~" is passed to showsPrec, so every expected text ends in "~": the tail is appended,
  // not replaced.
  auto text = [&](int prec, Ref ec) {
    return kiv::to_string(rts::apply(shows_prec, kiv::make_int(prec), ec, kiv::make_string("~")));
  };
  Ref five = Catch::ExitCaseSuccess(kiv::make_int(5)),
      minus = Catch::ExitCaseSuccess(kiv::make_int(-5));
  Ref boom = Catch::ExitCaseException(some_error("boom"));
  // At precedence 11 ExitCaseSuccess 5 is parenthesised and at 10 it is not; -5 gets parentheses
  // even at 0; ExitCaseAbort has no fields and is never parenthesised.
  struct Case {
    int prec;
    Ref ec;
    const char* text;
  } cases[] = {
      {0, five, "ExitCaseSuccess 5~"},         {10, five, "ExitCaseSuccess 5~"},
      {11, five, "(ExitCaseSuccess 5)~"},      {0, minus, "ExitCaseSuccess (-5)~"},
      {0, boom, "ExitCaseException boom~"},  // the exception held, not SomeException's wrapper
      {11, boom, "(ExitCaseException boom)~"}, {11, Catch::ExitCaseAbort, "ExitCaseAbort~"},
  };
  // The streamed text names the failing case.
  for (const Case& c : cases) EXPECT_EQ(text(c.prec, c.ec), c.text) << c.text;

  Ref show_op = Kiv::Internal::Show::show(show);
  EXPECT_EQ(kiv::to_string(rts::apply(show_op, five)), "ExitCaseSuccess 5");
  // ExitCaseAbort is shown twice so that the results can be compared by identity below.
  Ref abort1 = rts::eval(rts::apply(show_op, Catch::ExitCaseAbort));
  Ref abort2 = rts::eval(rts::apply(show_op, Catch::ExitCaseAbort));
  EXPECT_EQ(kiv::to_string(abort1), "ExitCaseAbort");
  EXPECT_EQ(abort1.obj(), abort2.obj()) << "one shared string";

  // The list [ExitCaseAbort, ExitCaseSuccess 5]; showList writes the elements in brackets,
  // separated by commas without spaces, before the tail.
  Ref xs = Kiv::Types::op_colon(Catch::ExitCaseAbort, Kiv::Types::op_colon(five, Kiv::Types::Nil));
  EXPECT_EQ(
      kiv::to_string(rts::apply(Kiv::Internal::Show::showList(show), xs, kiv::make_string("~"))),
      "[ExitCaseAbort,ExitCaseSuccess 5]~");
}

// ---- Functor (Handler m) ------------------------------------------------------------------------

Ref length_handler(Ref e, World) { return kiv::make_int(int64_t(message_of(e).size())); }
Ref twice(Ref n) { return kiv::make_int(2 * kiv::to_int(n)); }
int handler_runs = 0;
Ref counting_handler(Ref, World) {
  ++handler_runs;
  return kiv::make_int(0);
}

TEST(HandlerFunctor, FmapAndReplaceKeepTheExceptionType) {
  // The Functor of Handler over IO.
  Ref functor = Catch::Functor_Handler(KB::Monad_IO);
  // A Handler holds the exception type's record in field 0 and the function in field 1;
  // length_handler returns the message's length.
  Ref h = Catch::Handler(Ex::Exception_ErrorCall, RTS_FUN(length_handler));
  Ref mapped = rts::eval(rts::apply(KB::fmap(functor), RTS_FUN(twice), h));
  // fmap leaves field 0 as the same ErrorCall record.
  EXPECT_EQ(rts::eval(rts::field(mapped.obj(), 0)).obj(), Ex::Exception_ErrorCall.obj());
  // The mapped function is applied to an ErrorCall and a World: "four" has length 4, which twice
  // turns into 8.
  Ref r = rts::apply(rts::field(mapped.obj(), 1), error_call("four"), World{});
  EXPECT_EQ(kiv::to_int(r), 8);

  handler_runs = 0;
  // <$ makes a handler whose result is 7.
  Ref replaced =
      rts::eval(rts::apply(KB::op_lt_dollar(functor), kiv::make_int(7),
                           Catch::Handler(Ex::Exception_ErrorCall, RTS_FUN(counting_handler))));
  EXPECT_EQ(rts::eval(rts::field(replaced.obj(), 0)).obj(), Ex::Exception_ErrorCall.obj());
  // Over two calls, each gives 7 and raises handler_runs by one, so the replaced handler still
  // runs the original every time.
  for (int i = 1; i <= 2; ++i) {
    EXPECT_EQ(kiv::to_int(rts::apply(rts::field(replaced.obj(), 1), error_call("x"), World{})), 7);
    EXPECT_EQ(handler_runs, i) << "the original handler still runs each time";
  }
}

}  // namespace
