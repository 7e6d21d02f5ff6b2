// Call stacks: what reaches throwIO from throwM and from the rethrows of the bracket and the
// selecting combinators, and the stack each combinator hands the class operation it calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Kiv/Internal/Foldable.hpp"
#include "Kiv/Internal/ST.hpp"
#include "catch_fixtures.hpp"

namespace {

using namespace fixtures;
using Entries = std::vector<std::string>;

// caller_stack, used throughout, is the one-entry stack of this site; kCaller is how entries()
// renders it.
KIV_CALL_SITE(caller, "f", "kiv-test", "Test.Caller", "tests/Test/Caller", 5, 3, 5, 9);

// The entry IO's throwM pushes: throwIO at the site in the Catch module, rendered as entries()
// writes it.
const std::string kThrowIO =
    "throwIO libraries/kiv-catch/src/Control/Monad/Catch:308:12-308:36 "
    "kiv-catch:Control.Monad.Catch";
// ST's throwM pushes a throwIO entry from a different site in the same module.
const std::string kThrowIOST =
    "throwIO libraries/kiv-catch/src/Control/Monad/Catch:323:27-323:51 "
    "kiv-catch:Control.Monad.Catch";
const std::string kCaller = "f tests/Test/Caller:5:3-5:9 kiv-test:Test.Caller";
// A throwM entry on one line between columns c1 and c2; for example, throw_m(318, 7, 13) renders
// as "…Catch:318:7-318:13 …".
std::string throw_m(int line, int c1, int c2) {
  return "throwM libraries/kiv-catch/src/Control/Monad/Catch:" + std::to_string(line) + ":" +
         std::to_string(c1) + "-" + std::to_string(line) + ":" + std::to_string(c2) +
         " kiv-catch:Control.Monad.Catch";
}

// The exception an action raised; fails the test when it returned.
Ref raised_by(Ref action) {
  // When nothing was raised, the test fails but still gets an ErrorCall with an empty message, so
  // the checks that follow have an exception to read.
  Ref se = run_catching(action);
  EXPECT_FALSE(se.null());
  return se.null()
             ? Ex::SomeException(Ex::Exception_ErrorCall, error_call(""), Ex::EmptyExceptionContext)
             : se;
}

// Runs a state thread to its result, as an IO action.
Ref run_state_thread(Ref st, World) { return rts::eval(Kiv::Internal::ST::runST(st)); }

// An empty or open stack gets the throwIO site pushed on top, while a frozen stack is passed on
// untouched, so only the caller's entry remains.
TEST(CallStacks, ThrowMPushesItsThrowIOSiteUnlessFrozen) {
  rts::Root frozen(Stack::FreezeCallStack(caller_stack));
  struct Case {
    const char* what;
    Ref record;
    Ref cs;
    Entries expected;
  } cases[] = {
      {"IO, empty stack", Catch::MonadThrow_IO, Stack::emptyCallStack, {kThrowIO}},
      {"IO, caller's stack", Catch::MonadThrow_IO, caller_stack, {kThrowIO, kCaller}},
      {"IO, frozen stack", Catch::MonadThrow_IO, frozen.get(), {kCaller}},
      {"ST, empty stack", Catch::MonadThrow_ST, Stack::emptyCallStack, {kThrowIOST}},
      {"ST, caller's stack", Catch::MonadThrow_ST, caller_stack, {kThrowIOST, kCaller}},
  };
  for (const Case& c : cases) {
    Ref action =
        rts::apply(Catch::throwM(c.record), c.cs, Ex::Exception_ErrorCall, error_call("x"));
    // ST's throwM yields a state thread, which is run as an IO action through run_state_thread
    // before its exception can be caught.
    Ref se = c.record.obj() == Catch::MonadThrow_ST.obj()
                 ? raised_by(rts::closure<run_state_thread>(action))
                 : raised_by(action);
    EXPECT_EQ(message_of(se), "x") << c.what;
    EXPECT_EQ(entries(context_stack(se)), c.expected) << c.what;
  }
  // A frozen stack is passed on as the very value.
  Ref se = raised_by(rts::apply(Catch::throwM(Catch::MonadThrow_IO), frozen.get(),
                                Ex::Exception_ErrorCall, error_call("x")));
  // Identity after evaluation: the frozen stack is the same object, not a copy with the same
  // entries.
  EXPECT_EQ(rts::eval(context_stack(se)).obj(), rts::eval(frozen.get()).obj());
}

// The exported site name and location, pushed onto an empty stack, give the same entry IO's throwM
// pushes.
TEST(CallStacks, ThrowIOSiteIsExported) {
  EXPECT_EQ(kiv::to_string(Catch::throwIOSiteName), "throwIO");
  Ref one =
      Stack::PushCallStack(Catch::throwIOSiteName, Catch::throwIOSiteLoc, Stack::emptyCallStack);
  EXPECT_EQ(entries(one), Entries{kThrowIO});
}

// ---- Rethrows -----------------------------------------------------------------------------------

// An exception raised with no context of its own, so the stack of a rethrow becomes its context.
Ref raise_bare(World) {
  // Raises with an empty context, so whatever stack a rethrow attaches becomes the exception's
  // whole context.
  Ex::raise_exception(Ex::Exception_ErrorCall, error_call("x"), Ex::EmptyExceptionContext);
}
// One raised through throwIO with the caller's stack.
Ref raise_with_stack(World w) {
  // Its context is the caller's stack alone, {kCaller}, as the test of first contexts expects.
  return Ex::throwIO(caller_stack, Ex::Exception_ErrorCall, error_call("x"), w);
}
Ref no_resource(World) { return Kiv::Tuple::Unit; }
Ref use_raising(Ref, World w) { return raise_bare(w); }
Ref release_nothing(Ref, Ref, World) { return Kiv::Tuple::Unit; }
// Always False, so catchIf declines every exception it is offered.
Ref never(Ref) { return Kiv::Types::False; }
// Always Nothing, so catchJust and its relatives decline every exception.
Ref nothing(Ref) { return KB::Nothing; }
Ref unit_action(World) { return Kiv::Tuple::Unit; }
Ref unused_handler(Ref, World) { return Kiv::Tuple::Unit; }

// A bracket's rethrow goes through throwM at 318:7-13, which pushes its own entry and then
// throwIO's above the caller's; a frozen stack gets neither.
TEST(CallStacks, BracketRethrowPushesThrowMThenThrowIO) {
  rts::Root frozen(Stack::FreezeCallStack(caller_stack));
  struct Case {
    const char* what;
    Ref cs;
    Ref use;
    Entries expected;
  } cases[] = {
      {"empty stack", Stack::emptyCallStack, RTS_FUN(use_raising), {kThrowIO, throw_m(318, 7, 13)}},
      {"caller's stack",
       caller_stack,
       RTS_FUN(use_raising),
       {kThrowIO, throw_m(318, 7, 13), kCaller}},
      {"frozen stack", frozen.get(), RTS_FUN(use_raising), {kCaller}},
  };
  for (const Case& c : cases) {
    Ref se = raised_by(rts::apply(Catch::generalBracket(Catch::MonadMask_IO), c.cs,
                                  RTS_FUN(no_resource), RTS_FUN(release_nothing), c.use));
    EXPECT_EQ(message_of(se), "x") << c.what;
    EXPECT_EQ(entries(context_stack(se)), c.expected) << c.what;
  }
}

Ref use_raising_with_stack(Ref, World w) { return raise_with_stack(w); }

// An exception that already carries a stack keeps it when the bracket, catches with no handlers,
// or onException rethrows it: no throwM or throwIO entries are added.
TEST(CallStacks, RethrowsOfTheCaughtSomeExceptionKeepItsFirstContext) {
  Ref raising = RTS_FUN(raise_with_stack);
  Ref actions[] = {
      rts::apply(Catch::generalBracket(Catch::MonadMask_IO), Stack::emptyCallStack,
                 RTS_FUN(no_resource), RTS_FUN(release_nothing), RTS_FUN(use_raising_with_stack)),
      Catch::catches(Stack::emptyCallStack, Kiv::Internal::Foldable::Foldable_List,
                     Catch::MonadCatch_IO, raising, Kiv::Types::Nil),
      Catch::onException(Stack::emptyCallStack, Catch::MonadCatch_IO, raising,
                         RTS_FUN(unit_action)),
  };
  for (Ref action : actions) EXPECT_EQ(entries(context_stack(raised_by(action))), Entries{kCaller});
}

// Each selecting combinator, declining the exception, at call stack cs.
Ref declining(const std::string& name, Ref cs) {
  // Every combinator below wraps the same bare raise with the ErrorCall record and IO's MonadCatch
  // record, so only the rethrow site differs between them.
  Ref act = RTS_FUN(raise_bare), d = Ex::Exception_ErrorCall, rec = Catch::MonadCatch_IO;
  if (name == "catchIf")
    return Catch::catchIf(cs, rec, d, RTS_FUN(never), act, RTS_FUN(unused_handler));
  // handleIf and handleJust take the handler before the action, unlike their catch forms.
  if (name == "handleIf")
    return Catch::handleIf(cs, rec, d, RTS_FUN(never), RTS_FUN(unused_handler), act);
  if (name == "catchJust")
    return Catch::catchJust(cs, rec, d, RTS_FUN(nothing), act, RTS_FUN(unused_handler));
  if (name == "handleJust")
    return Catch::handleJust(cs, rec, d, RTS_FUN(nothing), RTS_FUN(unused_handler), act);
  if (name == "tryJust") return Catch::tryJust(cs, rec, d, RTS_FUN(nothing), act);
  if (name == "catches")
    return Catch::catches(cs, Kiv::Internal::Foldable::Foldable_List, rec, act, Kiv::Types::Nil);
  if (name == "onException") return Catch::onException(cs, rec, act, RTS_FUN(unit_action));
  // An unknown name fails the test, but an action is still returned so the caller can go on.
  ADD_FAILURE() << name;
  return act;
}

// Each declining combinator rethrows through throwM at its own site; handleIf and handleJust go
// through catchIf and catchJust with a frozen stack, so they add nothing.
TEST(CallStacks, SelectingCombinatorsRethrowFromTheirOwnSite) {
  rts::Root frozen(Stack::FreezeCallStack(caller_stack));
  struct Case {
    const char* name;
    Entries expected;  // at the caller's stack; at a frozen one, only the caller's entry
  } cases[] = {
      {"catchIf", {kThrowIO, throw_m(735, 73, 79), kCaller}},
      {"catchJust", {kThrowIO, throw_m(741, 61, 67), kCaller}},
      {"tryJust", {kThrowIO, throw_m(774, 73, 79), kCaller}},
      {"catches", {kThrowIO, throw_m(786, 30, 36), kCaller}},
      {"onException", {kThrowIO, throw_m(797, 84, 90), kCaller}},
      {"handleIf", {kCaller}},  // its catchIf gets the stack frozen: no entry of its own
      {"handleJust", {kCaller}},
  };
  for (const Case& c : cases) {
    Ref se = raised_by(declining(c.name, caller_stack));
    EXPECT_EQ(message_of(se), "x") << c.name;
    EXPECT_EQ(entries(context_stack(se)), c.expected) << c.name;
    se = raised_by(declining(c.name, frozen.get()));
    // From a frozen stack, every combinator leaves only the caller's entry.
    EXPECT_EQ(entries(context_stack(se)), Entries{kCaller}) << c.name << ", frozen";
  }
}

// ---- The stack each combinator hands the class operation ----------------------------------------

// A MonadMask record of IO that notes which operation was called, with which stack and Exception
// record, before doing what IO's does.
struct Call {
  // Kept across spy calls so the test can check that exactly one class operation ran.
  int calls = 0;
  const char* op = "";
  // The stack and the Exception record the spied operation received; d stays null for the masking
  // and bracket operations.
  Ref cs{0}, d{0};
} call;

Ref spy_throw(Ref cs, Ref d, Ref x, World w) {
  // Replaces the whole record while carrying the count forward, then does what IO's own throwM
  // does.
  call = Call{call.calls + 1, "throwM", cs, d};
  return Catch::MonadThrow_IO_throwM(cs, d, x, w);
}
Ref spy_catch(Ref cs, Ref d, Ref act, Ref h, World w) {
  call = Call{call.calls + 1, "catch", cs, d};
  return Catch::MonadCatch_IO_catch(cs, d, act, h, w);
}
Ref spy_mask(Ref cs, Ref body, World w) {
  call = Call{call.calls + 1, "mask", cs, Ref{0}};
  return Catch::MonadMask_IO_mask(cs, body, w);
}
Ref spy_uninterruptible(Ref cs, Ref body, World w) {
  call = Call{call.calls + 1, "uninterruptibleMask", cs, Ref{0}};
  return Catch::MonadMask_IO_uninterruptibleMask(cs, body, w);
}
Ref spy_bracket(Ref cs, Ref acquire, Ref release, Ref use, World w) {
  call = Call{call.calls + 1, "generalBracket", cs, Ref{0}};
  return Catch::MonadMask_IO_generalBracket(cs, acquire, release, use, w);
}
// SpyMask nests SpyCatch, which nests SpyThrow over IO's Monad record, so whichever class
// operation a combinator reaches is a spy.
KIV_STATIC_RECORD(SpyThrow, Catch::C_MonadThrow, 2, KIV_R(Kiv::Internal::Base::Monad_IO),
                  KIV_F(spy_throw));
KIV_STATIC_RECORD(SpyCatch, Catch::C_MonadCatch, 2, KIV_R(SpyThrow), KIV_F(spy_catch));
KIV_STATIC_RECORD(SpyMask, Catch::C_MonadMask, 4, KIV_R(SpyCatch), KIV_F(spy_mask),
                  KIV_F(spy_uninterruptible), KIV_F(spy_bracket));

Ref just(Ref x) { return KB::Just(x); }
// Accepts every exception; with just, these select every exception, though the action here never
// raises.
Ref always(Ref) { return Kiv::Types::True; }
Ref resource_action(World) { return kiv::make_int(1); }
Ref use_resource(Ref, World) { return kiv::make_int(2); }
Ref release_resource(Ref, World) { return Kiv::Tuple::Unit; }

// Each combinator must reach exactly one class operation and pass the caller's stack wrapped in
// FreezeCallStack; the depth counts the combinator layers in between, for example three for
// finally.
TEST(CallStacks, CombinatorsFreezeTheStackTheyPass) {
  Ref act = RTS_FUN(unit_action), h = RTS_FUN(unused_handler), d = Ex::Exception_ErrorCall;
  Ref cs = caller_stack, mrec = SpyMask, crec = SpyCatch;
  // The records that catchAll, handleAll, catches and onException, and the IOError combinators,
  // hand catch instead of d.
  Ref some = Ex::Exception_SomeException, io = Kiv::Internal::IO::Exception::Exception_IOException;
  struct Case {
    const char* name;
    Ref action;
    const char* op;
    int depth;
    Ref d;  // the Exception record catch gets
  } cases[] = {
      {"mask_", Catch::mask_(cs, mrec, act), "mask", 1, Ref{0}},
      {"uninterruptibleMask_", Catch::uninterruptibleMask_(cs, mrec, act), "uninterruptibleMask", 1,
       Ref{0}},
      {"catchAll", rts::apply(Catch::catchAll(cs, crec), act, h), "catch", 1, some},
      {"catchIOError", rts::apply(Catch::catchIOError(cs, crec), act, h), "catch", 1, io},
      {"catchIf", Catch::catchIf(cs, crec, d, RTS_FUN(always), act, h), "catch", 1, d},
      {"handleIf", Catch::handleIf(cs, crec, d, RTS_FUN(always), h, act), "catch", 2, d},
      {"catchJust", Catch::catchJust(cs, crec, d, RTS_FUN(just), act, h), "catch", 1, d},
      {"handleJust", Catch::handleJust(cs, crec, d, RTS_FUN(just), h, act), "catch", 2, d},
      {"handle", rts::apply(Catch::handle(cs, crec, d), h, act), "catch", 1, d},
      {"handleIOError", rts::apply(Catch::handleIOError(cs, crec), h, act), "catch", 2, io},
      {"handleAll", rts::apply(Catch::handleAll(cs, crec), h, act), "catch", 2, some},
      {"try", Catch::try_(cs, crec, d, act), "catch", 1, d},
      {"tryJust", Catch::tryJust(cs, crec, d, RTS_FUN(just), act), "catch", 1, d},
      {"catches",
       Catch::catches(cs, Kiv::Internal::Foldable::Foldable_List, crec, act, Kiv::Types::Nil),
       "catch", 1, some},
      {"onException", Catch::onException(cs, crec, act, act), "catch", 2, some},
      {"bracket",
       Catch::bracket(cs, mrec, RTS_FUN(resource_action), RTS_FUN(release_resource),
                      RTS_FUN(use_resource)),
       "generalBracket", 1, Ref{0}},
      {"bracket_", Catch::bracket_(cs, mrec, act, act, act), "generalBracket", 2, Ref{0}},
      {"finally", Catch::finally(cs, mrec, act, act), "generalBracket", 3, Ref{0}},
      {"bracketOnError",
       Catch::bracketOnError(cs, mrec, RTS_FUN(resource_action), RTS_FUN(release_resource),
                             RTS_FUN(use_resource)),
       "generalBracket", 1, Ref{0}},
      {"onError", Catch::onError(cs, mrec, act, act), "generalBracket", 2, Ref{0}},
  };
  for (const Case& c : cases) {
    call = Call{};
    Ref result{0};
    // unit_action never raises, so every case must return normally.
    EXPECT_TRUE(run_catching(c.action, &result).null()) << c.name;
    EXPECT_EQ(call.calls, 1) << c.name;
    EXPECT_STREQ(call.op, c.op) << c.name;
    Ref inner{0};
    // freeze_depth also hands back the stack inside the wrappers, which must be caller_stack
    // itself, not an equal copy.
    EXPECT_EQ(freeze_depth(call.cs, &inner), c.depth) << c.name;
    EXPECT_EQ(inner.obj(), caller_stack.obj()) << c.name << ": the caller's stack itself";
    if (!c.d.null()) {
      // Evaluated before comparing, because the spy stored the record as it was passed.
      EXPECT_EQ(rts::eval(call.d).obj(), c.d.obj()) << c.name;
    }
  }
}

}  // namespace
