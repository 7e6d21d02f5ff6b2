// The exception model: matching, call stacks and contexts, masking, brackets.
#include "Kiv/Internal/Exception.hpp"

#include <gtest/gtest.h>

#include <string>

#include "Kiv/Internal/IO/Exception.hpp"
#include "Kiv/Prim/Exception.hpp"
#include "kiv/kiv.hpp"

namespace {

using rts::Ref;
using rts::World;
namespace Ex = Kiv::Internal::Exception;
namespace IOE = Kiv::Internal::IO::Exception;
namespace Stack = Kiv::Internal::Stack;
namespace KB = Kiv::Internal::Base;

// Each KIV_CALL_SITE defines a one-entry stack named with a _stack suffix, plus _name and _loc
// parts used by push_site below. The text tests render site as tests/Test/Site:3:5, so its first
// two numbers give where it starts.
KIV_CALL_SITE(site, "throwIO", "kiv-test", "Test.Site", "tests/Test/Site", 3, 5, 3, 12);
// other is a second call site, used by the rethrowing handler, the failing release and the pure
// throw, so that its entry can be told apart from site's.
KIV_CALL_SITE(other, "rethrow", "kiv-test", "Test.Site", "tests/Test/Site", 9, 1, 9, 8);

// Actions that raise, one per kind of exception.
Ref raise_error_call(World w) {
  (void)w;
  // error raises an ErrorCall carrying "boom" and site_stack. w goes unused because error takes no
  // world.
  return Ex::error(site_stack, kiv::make_string("boom"));
}
Ref raise_io_error(World w) {
  return IOE::ioError(site_stack, IOE::userError(kiv::make_string("no")), w);
}
// The division-by-zero exception comes from the primitive raiser, so it carries the run-time
// layer's own value, not one built here.
Ref raise_div_zero(World) { return rts::eval(Kiv::Prim::Exception::raiseDivZero); }
Ref raise_thread_killed(World w) {
  return Ex::throwIO(Stack::emptyCallStack, IOE::Exception_AsyncException, IOE::ThreadKilled, w);
}
// Raises a plain Int that no exception record wraps; the table below expects only SomeException to
// catch it.
Ref raise_bare_value(World) { rts::raise(kiv::make_int(7)); }

// Two exception types of one name ("Oops") in two modules: two type records that differ only in
// their module and the fingerprint derived from it.
const char oops_text[] = "Oops";
// Both type records below share this name record. Only their module field and their two
// fingerprint words (0x1111, 0x2222 against 0x3333, 0x4444) tell them apart.
constinit const rts::StaticObj<1> oops_name_closure{&Kiv::Types::TrNameS_info.info,
                                                    {rts::Word(oops_text)}};
constinit const rts::StaticObj<6> oops_a_closure{
    &Kiv::Types::TyCon_info.info,
    {RTS_TAGGED(Kiv::Internal::Stack::S_trModule_closure, 1).bits,
     RTS_TAGGED(oops_name_closure, 1).bits, RTS_TAGGED(Kiv::Types::krep_S_star_closure, 1).bits,
     0x1111, 0x2222, 0}};
constinit const rts::StaticObj<6> oops_b_closure{
    &Kiv::Types::TyCon_info.info,
    {RTS_TAGGED(Kiv::Internal::Base::S_trModule_closure, 1).bits,
     RTS_TAGGED(oops_name_closure, 1).bits, RTS_TAGGED(Kiv::Types::krep_S_star_closure, 1).bits,
     0x3333, 0x4444, 0}};
Ref oops_text_of(Ref) { return kiv::make_string("oops"); }
KIV_SHOW_RECORD(Show_Oops, oops_text_of);
// Both exception records share one Show record, so their displayed text is identical and only the
// type record decides matching.
KIV_EXCEPTION_RECORD(Exception_OopsA, oops_a, Show_Oops);
KIV_EXCEPTION_RECORD(Exception_OopsB, oops_b, Show_Oops);
Ref raise_oops_a(World w) {
  // Throws Nil at the OopsA record with an empty call stack.
  return Ex::throwIO(Stack::emptyCallStack, Exception_OopsA, Kiv::Types::Nil, w);
}

// try at a record: "caught", or "passed" when the exception went past it.
std::string outcome(Ref record, Ref action) {
  // try_ evaluates to an Either, Left when the record matched. An exception that does not match
  // propagates out of rts::eval as a C++ LangException.
  try {
    Ref r = rts::eval(Ex::try_(record, action, World{}));
    return r.tag() == KB::Left_con ? "caught" : "returned";
  } catch (const rts::LangException&) {
    return "passed";
  }
}

// The "same name, other module" row shows that matching compares whole type records, not names.
// Every row at SomeException is caught, the bare Int included.
TEST(Exception, RecordsCatchExactlyTheirOwnType) {
  struct Case {
    const char* what;
    Ref record;
    Ref action;
    const char* expected;
  } cases[] = {
      {"error call at the error-call record", Ex::Exception_ErrorCall, RTS_FUN(raise_error_call),
       "caught"},
      {"IOException at the error-call record", Ex::Exception_ErrorCall, RTS_FUN(raise_io_error),
       "passed"},
      {"IOException at its record", IOE::Exception_IOException, RTS_FUN(raise_io_error), "caught"},
      {"division by zero at the arithmetic record", Ex::Exception_ArithException,
       RTS_FUN(raise_div_zero), "caught"},
      {"division by zero at the error-call record", Ex::Exception_ErrorCall,
       RTS_FUN(raise_div_zero), "passed"},
      {"same name, same module", Exception_OopsA, RTS_FUN(raise_oops_a), "caught"},
      {"same name, other module", Exception_OopsB, RTS_FUN(raise_oops_a), "passed"},
      {"error call at SomeException", Ex::Exception_SomeException, RTS_FUN(raise_error_call),
       "caught"},
      {"IOException at SomeException", Ex::Exception_SomeException, RTS_FUN(raise_io_error),
       "caught"},
      {"arithmetic at SomeException", Ex::Exception_SomeException, RTS_FUN(raise_div_zero),
       "caught"},
      {"thread killed at SomeException", Ex::Exception_SomeException, RTS_FUN(raise_thread_killed),
       "caught"},
      {"a bare value at SomeException", Ex::Exception_SomeException, RTS_FUN(raise_bare_value),
       "caught"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.record, c.action), c.expected) << c.what;
}

TEST(Exception, ArithmeticValueOfTheRuntimeIsWrappedAndShown) {
  // Tag 1 is Left, so field 0 is the caught exception value.
  Ref r = rts::eval(Ex::try_(Ex::Exception_ArithException, RTS_FUN(raise_div_zero), World{}));
  ASSERT_EQ(r.tag(), 1u);
  Ref x = rts::field(r.obj(), 0);
  // This compares object identity: the caught value is the same object as the run-time layer's
  // divide-by-zero value, and the arithmetic record renders it as "divide by zero".
  EXPECT_EQ(rts::eval(x).obj(), rts::arith_divide_by_zero.obj());  // the run-time layer's value
  EXPECT_EQ(kiv::to_string(rts::apply(Ex::displayException(Ex::Exception_ArithException), x)),
            "divide by zero");
}

TEST(Exception, TextsOfInputOutputErrorsAndAsynchronousExceptions) {
  auto str = [](const char* s) { return kiv::make_string(s); };
  // Renders a value with the displayException of the given record.
  auto text = [](Ref record, Ref x) {
    return kiv::to_string(rts::apply(Ex::displayException(record), x));
  };
  // The rows show how the text is put together: the path first when there is one, then the
  // location, then the kind's text, then the description in parentheses. Empty parts are left out.
  struct Case {
    Ref error;
    const char* text;
  } cases[] = {
      {IOE::IOError(KB::Nothing, IOE::NoSuchThing, str("openFile"), str("gone"), KB::Nothing,
                    KB::Just(str("a.txt"))),
       "a.txt: openFile: does not exist (gone)"},
      {IOE::IOError(KB::Nothing, IOE::EOF_, str("hGetLine"), str(""), KB::Nothing, KB::Nothing),
       "hGetLine: end of file"},
      {IOE::IOError(KB::Nothing, IOE::Interrupted, str(""), str(""), KB::Nothing, KB::Nothing),
       "interrupted"},
      {IOE::userError(str("boom")), "user error (boom)"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(IOE::Exception_IOException, c.error), c.text);
  EXPECT_EQ(text(IOE::Exception_AsyncException, IOE::ThreadKilled), "thread killed");
  // fail of IO raises a user error.
  Ref failed = rts::suspend_apply(KB::fail(IOE::MonadFail_IO), str("no way"));
  // failed is an unevaluated application, so fail only runs inside try_. fail in IO turns its
  // message into a user error, which the IOException record catches.
  Ref r = rts::eval(Ex::try_(IOE::Exception_IOException, failed, World{}));
  ASSERT_EQ(r.tag(), 1u);
  EXPECT_EQ(text(IOE::Exception_IOException, rts::field(r.obj(), 0)), "user error (no way)");
}

// The SomeException that try at SomeException gives for an action.
Ref caught(Ref action) {
  // The result is expected to be Left. Its field 0 is the SomeException, evaluated so that its
  // fields can be read.
  Ref r = rts::eval(Ex::try_(Ex::Exception_SomeException, action, World{}));
  EXPECT_EQ(r.tag(), 1u);
  return rts::eval(rts::field(r.obj(), 0));
}
// Field 2 of a SomeException is its context. In the tests below, tag 1 is the empty context and
// tag 2 a call-stack context whose field 0 is the stack.
Ref context_of(Ref se) { return rts::eval(rts::field(se.obj(), 2)); }
std::string text_of(Ref action) {
  try {
    // The LangException's what() is the full displayed text, call-stack lines included.
    rts::run_io(action);
  } catch (const rts::LangException& e) {
    return e.what();
  }
  return "(nothing raised)";
}

TEST(Exception, ThrowIOCarriesExactlyItsCallSite) {
  // raise_thread_killed passes the empty call stack, so the context is still a call-stack context
  // but renders as an empty string.
  Ref ctx = context_of(caught(RTS_FUN(raise_thread_killed)));
  ASSERT_EQ(ctx.tag(), 2u);  // CallStackContext, of the empty stack given
  EXPECT_EQ(Stack::render_call_stack(rts::field(ctx.obj(), 0)), "");

  Ref io = context_of(caught(RTS_FUN(raise_io_error)));
  ASSERT_EQ(io.tag(), 2u);
  // getCallStack gives a list of name and location pairs. The single entry is site's, because
  // ioError receives site_stack directly.
  auto entries = kiv::to_vector(Stack::getCallStack(rts::field(io.obj(), 0)));
  ASSERT_EQ(entries.size(), 1u);
  auto [name, loc] = kiv::components<2>(entries[0]);
  EXPECT_EQ(kiv::to_string(name), "throwIO");
  // Field 3 of the evaluated location is 3, the first number given to KIV_CALL_SITE for site.
  EXPECT_EQ(kiv::to_int(rts::field(rts::eval(loc).obj(), 3)), 3);
  EXPECT_EQ(text_of(RTS_FUN(raise_io_error)),
            "user error (no)\ncall stack:\n  throwIO, called at tests/Test/Site:3:5 in "
            "kiv-test:Test.Site");
}

TEST(Exception, ErrorShowsMessageThenStackAndWithoutStackTraceOnlyTheMessage) {
  EXPECT_EQ(text_of(RTS_FUN(raise_error_call)),
            "boom\ncall stack:\n  throwIO, called at tests/Test/Site:3:5 in kiv-test:Test.Site");
  try {
    // errorWithoutStackTrace attaches no stack, so what() is only the message and the context has
    // tag 1.
    Ex::errorWithoutStackTrace(kiv::make_string("plain"));
  } catch (const rts::LangException& e) {
    EXPECT_STREQ(e.what(), "plain");
    EXPECT_EQ(context_of(rts::eval(e.value())).tag(), 1u);  // EmptyExceptionContext
  }
}

TEST(Exception, ErrorLeavesItsMessageUnevaluatedUntilShown) {
  // The message is a thunk that raises division by zero if forced. error must store it unforced;
  // otherwise the ArithException would escape in place of the ErrorCall.
  Ref failing_message = rts::thunk<raise_div_zero>(World{});
  Ref se{0};
  try {
    Ex::error(Stack::emptyCallStack, failing_message);
  } catch (const rts::LangException& e) {
    se = e.value();
  }
  ASSERT_FALSE(se.null());
  // Field 1 of the SomeException holds the ErrorCall, and that value's field 0 is its message,
  // which must still be unevaluated.
  Ref message = rts::field(rts::eval(rts::field(rts::eval(se).obj(), 1)).obj(), 0);
  EXPECT_FALSE(message.evaluated());
}

TEST(Exception, PureThrowOfTheArithmeticRecordCarriesItsCallStack) {
  // A constant that raises the run-time layer's Underflow with a one-entry stack when evaluated.
  Ref raiser = rts::suspend_apply(Ex::throw_closure, other_stack, Ex::Exception_ArithException,
                                  rts::arith_underflow);
  // raiser is a suspended application of the pure throw. Each demand raises again with the
  // underflow text followed by other's single stack entry.
  for (int round = 0; round < 2; round++) {  // it raises again on every demand
    try {
      rts::demand(raiser);
      ADD_FAILURE() << "nothing raised";
    } catch (const rts::LangException& e) {
      EXPECT_STREQ(e.what(),
                   "arithmetic underflow\ncall stack:\n  rethrow, called at tests/Test/Site:9:1 in "
                   "kiv-test:Test.Site");
    }
  }
}

TEST(Exception, FrozenStackPassesUnchanged) {
  // Freezing stops further pushes: push_site on the frozen stack returns the same bits, while on
  // the live site_stack it adds an entry, giving two.
  Ref frozen = rts::eval(Stack::freezeCallStack(site_stack));
  EXPECT_EQ(Stack::push_site(other_name, other_loc, frozen).bits, frozen.bits);
  Ref pushed = rts::eval(Stack::push_site(other_name, other_loc, site_stack));
  EXPECT_EQ(kiv::to_vector(Stack::getCallStack(pushed)).size(), 2u);
  // Freezing a stack that already has two entries keeps both.
  EXPECT_EQ(kiv::to_vector(Stack::getCallStack(Stack::freezeCallStack(pushed))).size(), 2u);
}

// A handler that rethrows what it caught, at SomeException, from another call site.
Ref rethrow(Ref se, World w) {
  // The handler rethrows the caught SomeException at the SomeException record. The test below
  // expects its existing context to survive, so other_stack does not replace site's entry.
  return Ex::throwIO(other_stack, Ex::Exception_SomeException, se, w);
}
Ref catch_and_rethrow(World w) {
  return Ex::catch_(Ex::Exception_SomeException, RTS_FUN(raise_io_error), RTS_FUN(rethrow), w);
}

TEST(Exception, CatchThenRethrowKeepsTheContext) {
  Ref first = caught(RTS_FUN(raise_io_error));
  // After the rethrow the stack still lists only throwIO from site, and the displayed text equals
  // that of the first throw.
  Ref again = caught(RTS_FUN(catch_and_rethrow));
  auto entries = kiv::to_vector(Stack::getCallStack(rts::field(context_of(again).obj(), 0)));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(kiv::to_string(kiv::component(entries[0], 0)), "throwIO");
  EXPECT_EQ(text_of(RTS_FUN(catch_and_rethrow)), text_of(RTS_FUN(raise_io_error)));
  (void)first;
}

// ---- Masking ------------------------------------------------------------------------------------

int64_t seen[2];
Ref record_state(Ref, World w) {
  // Records the masking state seen inside the handler: 0 unmasked, 1 masked uninterruptibly, 2
  // masked interruptibly.
  seen[0] = Ex::getMaskingState_h(w);
  return Kiv::Types::Nil;
}
Ref catch_recording(World w) {
  return Ex::catch_(Ex::Exception_SomeException, RTS_FUN(raise_io_error), RTS_FUN(record_state), w);
}

// From the cases, a handler entered while unmasked or masked interruptibly runs masked
// interruptibly (2); one entered masked uninterruptibly stays at 1. MaskGuard sets the entry state
// for one iteration, and the check after the catch expects that state again.
TEST(Masking, HandlerRunsMaskedInterruptiblyOrInTheStateFound) {
  struct Case {
    rts::MaskState entry;
    int64_t in_handler;
  } cases[] = {{rts::MaskState::Unmasked, 2},
               {rts::MaskState::MaskedUninterruptible, 1},
               {rts::MaskState::MaskedInterruptible, 2}};
  for (const Case& c : cases) {
    rts::MaskGuard g(c.entry);
    seen[0] = -1;
    rts::run_io(RTS_FUN(catch_recording));
    EXPECT_EQ(seen[0], c.in_handler) << int(c.entry);
    EXPECT_EQ(rts::mask_state(), c.entry);  // and the state is back after the catch
  }
}

// body restore: records the state of the body, then that of restore's action.
Ref state_action(World w) {
  seen[1] = Ex::getMaskingState_h(w);
  return Kiv::Types::Nil;
}
Ref body(Ref restore, World w) {
  seen[0] = Ex::getMaskingState_h(w);
  // restore is the function mask hands to the body. Applying it runs state_action, and seen[1]
  // records the state restore gives.
  return rts::apply(restore, RTS_FUN(state_action), w);
}

TEST(Masking, MaskAndUninterruptibleMaskFollowTheTable) {
  // States: 0 unmasked, 1 masked uninterruptibly, 2 masked interruptibly.
  const rts::MaskState by_number[] = {rts::MaskState::Unmasked,
                                      rts::MaskState::MaskedUninterruptible,
                                      rts::MaskState::MaskedInterruptible};
  // Each row gives the entry state, which mask function is used, and the states expected in the
  // body and in restore. mask raises unmasked to 2 and leaves a masked state alone.
  // uninterruptibleMask always gives 1 in the body. restore gives back the entry state in every
  // row.
  struct Case {
    int entry;
    bool uninterruptible;
    int64_t body, restore;
  } cases[] = {{0, false, 2, 0}, {1, false, 1, 1}, {2, false, 2, 2},
               {0, true, 1, 0},  {1, true, 1, 1},  {2, true, 1, 2}};
  for (const Case& c : cases) {
    rts::MaskGuard g(by_number[c.entry]);
    seen[0] = seen[1] = -1;
    if (c.uninterruptible)
      Ex::uninterruptibleMask(RTS_FUN(body), World{});
    else
      Ex::mask(RTS_FUN(body), World{});
    EXPECT_EQ(seen[0], c.body) << c.entry << (c.uninterruptible ? " uninterruptible" : "");
    EXPECT_EQ(seen[1], c.restore) << c.entry << (c.uninterruptible ? " uninterruptible" : "");
    // After either call the state is back to the entry state.
    EXPECT_EQ(Ex::getMaskingState_h(World{}), c.entry);
  }
}

TEST(Masking, GetMaskingStateGivesTheConstructorOfTheState) {
  rts::MaskGuard g(rts::MaskState::MaskedUninterruptible);
  // getMaskingState returns a constructor closure, so comparing bits compares it with the shared
  // MaskedUninterruptible value.
  EXPECT_EQ(rts::eval(Ex::getMaskingState(World{})).bits, Ex::MaskedUninterruptible.bits);
}

// ---- Brackets -----------------------------------------------------------------------------------

int releases;
// When set, release raises an ErrorCall from other. It is reset at the end of the bracket test so
// later tests see a release that succeeds.
bool release_fails;
Ref acquire(World) { return kiv::make_int(5); }
Ref release(Ref, World w) {
  releases++;
  if (release_fails)
    return Ex::throwIO(other_stack, Ex::Exception_ErrorCall,
                       Ex::ErrorCall(kiv::make_string("release")), w);
  return Kiv::Types::Nil;
}
// From the acquired 5, use_ok gives 6.
Ref use_ok(Ref r, World) { return kiv::make_int(kiv::to_int(r) + 1); }
Ref use_fails(Ref, World w) { return raise_io_error(w); }

// Rows: success returns 6; a failing use lets its own exception out after release; a failing
// release raises "release" in place of both the result and the use's exception. Every row must run
// release exactly once.
TEST(Bracket, ReleasesOnceAndAFailingReleaseReplacesTheException) {
  struct Case {
    Ref use;
    bool fails;
    const char* expected;  // the result, or the text of what escaped
  } cases[] = {
      {RTS_FUN(use_ok), false, "6"},
      {RTS_FUN(use_fails), false, "user error (no)"},
      {RTS_FUN(use_ok), true, "release"},
      {RTS_FUN(use_fails), true, "release"},
  };
  for (const Case& c : cases) {
    releases = 0;
    release_fails = c.fails;
    std::string got;
    try {
      got = std::to_string(
          kiv::to_int(Ex::bracket(RTS_FUN(acquire), RTS_FUN(release), c.use, World{})));
    } catch (const rts::LangException& e) {
      got = e.what();
      // Only the first line is compared, which drops the call-stack lines after the message.
      got = got.substr(0, got.find('\n'));
    }
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(releases, 1);
  }
  release_fails = false;
}

Ref fails_acquire(World w) { return raise_io_error(w); }

// When acquire raises, neither use nor release runs, so the count stays 0.
TEST(Bracket, FailedAcquireRunsNothingElse) {
  releases = 0;
  EXPECT_THROW(Ex::bracket(RTS_FUN(fails_acquire), RTS_FUN(release), RTS_FUN(use_ok), World{}),
               rts::LangException);
  EXPECT_EQ(releases, 0);
}

Ref count_release(World) {
  releases++;
  return Kiv::Types::Nil;
}

// finally runs its second action both on exception and on success, which makes two counts.
// onException runs it only when the first action raises, taking the count to 3.
TEST(Bracket, FinallyAndOnException) {
  releases = 0;
  EXPECT_THROW(Ex::finally(RTS_FUN(raise_io_error), RTS_FUN(count_release), World{}),
               rts::LangException);
  EXPECT_EQ(kiv::to_int(Ex::finally(RTS_FUN(acquire), RTS_FUN(count_release), World{})), 5);
  EXPECT_EQ(releases, 2);
  EXPECT_EQ(kiv::to_int(Ex::onException(RTS_FUN(acquire), RTS_FUN(count_release), World{})), 5);
  EXPECT_EQ(releases, 2);  // not run without an exception
  EXPECT_THROW(Ex::onException(RTS_FUN(raise_io_error), RTS_FUN(count_release), World{}),
               rts::LangException);
  EXPECT_EQ(releases, 3);
}

}  // namespace
