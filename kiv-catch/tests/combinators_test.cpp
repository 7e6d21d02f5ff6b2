// The combinators over IO and Either: what they give, which steps run and how often, which
// exception escapes.
#include <gtest/gtest.h>

#include <string>

#include "Kiv/Internal/Foldable.hpp"
#include "catch_fixtures.hpp"

namespace {

using namespace fixtures;

// A log of the steps that ran, as letters.
std::string steps;

// Logs "r" and raises an ErrorCall "boom", which outcome() renders as "raised boom".
Ref raise_error(World w) {
  steps += "r";
  return Ex::throwIO(Stack::emptyCallStack, Ex::Exception_ErrorCall, error_call("boom"), w);
}
Ref raise_arith(World) {
  steps += "r";
  // Raises the runtime's divide-by-zero arithmetic exception; outcome() renders it through
  // displayException as "divide by zero".
  rts::raise_divide_by_zero();
}
Ref return_five(World) {
  steps += "v";
  return kiv::make_int(5);
}
Ref step_a(World) {
  steps += "a";
  return kiv::make_int(0);
}
Ref step_a_raising(World w) {
  steps += "a";
  return Ex::throwIO(Stack::emptyCallStack, Ex::Exception_ErrorCall, error_call("from a"), w);
}
// Each handler logs its own name and returns 0, so a handled case gives "value 0" and the log
// shows which handler ran.
Ref handler_named(const char* name, World) {
  steps += name;
  return kiv::make_int(0);
}
Ref h1(Ref, World w) { return handler_named("1", w); }
Ref h2(Ref, World w) { return handler_named("2", w); }
Ref h3(Ref, World w) { return handler_named("3", w); }

// The outcome of an IO action: "value 5", "raised boom", …
std::string outcome(Ref action) {
  // Checks in order: a raise (an ErrorCall by message, anything else through the displayException
  // of its Exception record), then Left, Right, or a plain Int.
  Ref result{0};
  Ref se = run_catching(action, &result);
  if (!se.null()) {
    Ref x = rts::eval(rts::field(se.obj(), 1));
    return "raised " +
           (x.obj()->info_relaxed() == &Ex::ErrorCall_info.info
                ? message_of(x)
                : kiv::to_string(rts::apply(Ex::displayException(rts::field(se.obj(), 0)), x)));
  }
  result = rts::eval(result);
  if (result.obj()->info_relaxed() == &KB::Left_info.info) {
    Ref x = rts::eval(rts::field(result.obj(), 0));
    // A Left holding an Int comes from tryJust's selected value; any other Left holds an exception
    // shown by its message.
    return "Left " + (x.obj()->info_relaxed() == &Kiv::Types::I_h_info.info
                          ? std::to_string(kiv::to_int(x))
                          : message_of(x));
  }
  if (result.obj()->info_relaxed() == &KB::Right_info.info)
    return "Right " + std::to_string(kiv::to_int(rts::field(result.obj(), 0)));
  return "value " + std::to_string(kiv::to_int(result));
}

// Conses from the back, so the first element ends up at the head; an empty list gives Nil.
Ref list_of(std::initializer_list<Ref> xs) {
  Ref out = Kiv::Types::Nil;
  for (auto it = std::rbegin(xs); it != std::rend(xs); ++it) out = Kiv::Types::op_colon(*it, out);
  return out;
}

// Handlers are tried in list order, and only the first that matches runs; when none matches, the
// original exception escapes.
TEST(Combinators, CatchesTriesHandlersInOrder) {
  Ref arith = Catch::Handler(Ex::Exception_ArithException, RTS_FUN(h1));
  Ref error = Catch::Handler(Ex::Exception_ErrorCall, RTS_FUN(h2));
  Ref any = Catch::Handler(Ex::Exception_SomeException, RTS_FUN(h3));
  struct Case {
    const char* what;
    Ref act;
    Ref handlers;
    const char* steps;
    const char* outcome;
  } cases[] = {
      {"the first matching one", RTS_FUN(raise_error), list_of({arith, error, any}), "r2",
       "value 0"},
      {"two that match: only the first", RTS_FUN(raise_error), list_of({any, error}), "r3",
       "value 0"},
      {"arithmetic", RTS_FUN(raise_arith), list_of({error, arith}), "r1", "value 0"},
      {"none matches: raised again", RTS_FUN(raise_arith), list_of({error}), "r",
       "raised divide by zero"},
      {"no handlers", RTS_FUN(raise_error), Kiv::Types::Nil, "r", "raised boom"},
      {"nothing raised", RTS_FUN(return_five), list_of({any}), "v", "value 5"},
  };
  for (const Case& c : cases) {
    steps.clear();
    Ref action = Catch::catches(Stack::emptyCallStack, Kiv::Internal::Foldable::Foldable_List,
                                Catch::MonadCatch_IO, c.act, c.handlers);
    EXPECT_EQ(outcome(action), c.outcome) << c.what;
    EXPECT_EQ(steps, c.steps) << c.what;
  }
}

Ref is_boom(Ref e) { return message_of(e) == "boom" ? Kiv::Types::True : Kiv::Types::False; }
// Selects every exception with its message length: "boom" gives Just 4, which shown_number turns
// into 40.
Ref just_length(Ref e) { return KB::Just(kiv::make_int(int64_t(message_of(e).size()))); }
Ref shown_number(Ref n, World) {
  steps += "h";
  return kiv::make_int(kiv::to_int(n) * 10);
}
Ref h_value(Ref, World) {
  steps += "h";
  return kiv::make_int(1);
}

// A case whose exception type does not match passes the raise through unchanged, and onException
// runs its extra action only on a raise, letting that action's own exception win.
TEST(Combinators, CatchingIntoHandlersAndResults) {
  Ref cs = Stack::emptyCallStack, rec = Catch::MonadCatch_IO, d = Ex::Exception_ErrorCall;
  Ref arith = Ex::Exception_ArithException;
  struct Case {
    const char* what;
    Ref action;
    const char* steps;
    const char* outcome;
  } cases[] = {
      {"try, raised", Catch::try_(cs, rec, d, RTS_FUN(raise_error)), "r", "Left boom"},
      {"try, returned", Catch::try_(cs, rec, d, RTS_FUN(return_five)), "v", "Right 5"},
      {"try, another type passes", Catch::try_(cs, rec, arith, RTS_FUN(raise_error)), "r",
       "raised boom"},
      {"catchIf, accepted",
       Catch::catchIf(cs, rec, d, RTS_FUN(is_boom), RTS_FUN(raise_error), RTS_FUN(h_value)), "rh",
       "value 1"},
      {"catchJust, selected",
       Catch::catchJust(cs, rec, d, RTS_FUN(just_length), RTS_FUN(raise_error),
                        RTS_FUN(shown_number)),
       "rh", "value 40"},
      {"tryJust, selected", Catch::tryJust(cs, rec, d, RTS_FUN(just_length), RTS_FUN(raise_error)),
       "r", "Left 4"},
      {"handle", rts::apply(Catch::handle(cs, rec, d), RTS_FUN(h_value), RTS_FUN(raise_error)),
       "rh", "value 1"},
      {"handleAll", rts::apply(Catch::handleAll(cs, rec), RTS_FUN(h_value), RTS_FUN(raise_arith)),
       "rh", "value 1"},
      {"catchAll", rts::apply(Catch::catchAll(cs, rec), RTS_FUN(raise_arith), RTS_FUN(h_value)),
       "rh", "value 1"},
      {"catchIOError, another type passes",
       rts::apply(Catch::catchIOError(cs, rec), RTS_FUN(raise_error), RTS_FUN(h_value)), "r",
       "raised boom"},
      {"onException, raised", Catch::onException(cs, rec, RTS_FUN(raise_error), RTS_FUN(step_a)),
       "ra", "raised boom"},
      {"onException, returned", Catch::onException(cs, rec, RTS_FUN(return_five), RTS_FUN(step_a)),
       "v", "value 5"},
      {"onException, what raises too: its exception wins",
       Catch::onException(cs, rec, RTS_FUN(raise_error), RTS_FUN(step_a_raising)), "ra",
       "raised from a"},
  };
  for (const Case& c : cases) {
    steps.clear();
    EXPECT_EQ(outcome(c.action), c.outcome) << c.what;
    EXPECT_EQ(steps, c.steps) << c.what;
  }
}

// ---- Brackets on IO -----------------------------------------------------------------------------

int use_state = -1;
Ref acquire_seven(World) {
  steps += "a";
  return kiv::make_int(7);
}
// Returns the resource plus one: 7 + 1 = 8, the value bracket yields; release's 99 is discarded.
Ref use_returning(Ref r, World) {
  steps += "u";
  use_state = state();
  return kiv::make_int(kiv::to_int(r) + 1);
}
Ref use_raising(Ref, World w) {
  steps += "u";
  use_state = state();
  return Ex::throwIO(Stack::emptyCallStack, Ex::Exception_ErrorCall, error_call("boom"), w);
}
Ref release_seven(Ref r, World) {
  EXPECT_EQ(kiv::to_int(r), 7);
  steps += "R";
  return kiv::make_int(99);
}
// Returns the masking state it runs in, so mask_ gives 2 and uninterruptibleMask_ gives 1 when
// started unmasked.
Ref act_masked_state(World) {
  steps += "m";
  return kiv::make_int(state());
}

// bracketOnError and onError run their cleanup only when the action raises; bracket and finally
// run it either way.
TEST(Combinators, BracketsOnIO) {
  Ref cs = Stack::emptyCallStack, rec = Catch::MonadMask_IO;
  Ref acq = RTS_FUN(acquire_seven), rel = RTS_FUN(release_seven);
  Ref ok = RTS_FUN(use_returning), bad = RTS_FUN(use_raising);
  struct Case {
    const char* what;
    Ref action;
    const char* steps;
    const char* outcome;
  } cases[] = {
      {"bracket, use returns", Catch::bracket(cs, rec, acq, rel, ok), "auR", "value 8"},
      {"bracket, use raises", Catch::bracket(cs, rec, acq, rel, bad), "auR", "raised boom"},
      {"bracketOnError, use returns: no release", Catch::bracketOnError(cs, rec, acq, rel, ok),
       "au", "value 8"},
      {"bracketOnError, use raises", Catch::bracketOnError(cs, rec, acq, rel, bad), "auR",
       "raised boom"},
      {"bracket_", Catch::bracket_(cs, rec, RTS_FUN(step_a), RTS_FUN(step_a), RTS_FUN(return_five)),
       "ava", "value 5"},
      {"finally, returned", Catch::finally(cs, rec, RTS_FUN(return_five), RTS_FUN(step_a)), "va",
       "value 5"},
      {"finally, raised", Catch::finally(cs, rec, RTS_FUN(raise_error), RTS_FUN(step_a)), "ra",
       "raised boom"},
      {"onError, returned", Catch::onError(cs, rec, RTS_FUN(return_five), RTS_FUN(step_a)), "v",
       "value 5"},
      {"onError, raised", Catch::onError(cs, rec, RTS_FUN(raise_error), RTS_FUN(step_a)), "ra",
       "raised boom"},
      {"mask_ while unmasked: masked interruptibly",
       Catch::mask_(cs, rec, RTS_FUN(act_masked_state)), "m", "value 2"},
      {"uninterruptibleMask_", Catch::uninterruptibleMask_(cs, rec, RTS_FUN(act_masked_state)), "m",
       "value 1"},
  };
  for (const Case& c : cases) {
    steps.clear();
    use_state = -1;
    EXPECT_EQ(outcome(c.action), c.outcome) << c.what;
    EXPECT_EQ(steps, c.steps) << c.what;
    // Every combinator must leave the thread unmasked, as it was at the start.
    EXPECT_EQ(state(), 0) << c.what;
  }
  // bracket's use runs in the state found on entry.
  rts::MaskGuard g(rts::MaskState::MaskedInterruptible);
  outcome(Catch::bracket(cs, rec, acq, rel, ok));
  EXPECT_EQ(use_state, 2);
}

// ---- Brackets on Either -------------------------------------------------------------------------

Ref left_of(const char* message) {
  return KB::Left(
      Ex::SomeException(Ex::Exception_ErrorCall, error_call(message), Ex::EmptyExceptionContext));
}
std::string either_text(Ref v) {
  v = rts::eval(v);
  return v.tag() == KB::Left_con ? "Left " + message_of(rts::field(v.obj(), 0))
                                 : "Right " + std::to_string(kiv::to_int(rts::field(v.obj(), 0)));
}
// Ignores its second argument, so closure<constant>(x) is a function that always returns x.
Ref constant(Ref x, Ref) { return x; }

TEST(Combinators, BracketsOnEither) {
  // Either's mask record needs Eq_h evidence, built directly here rather than through a counting
  // thunk.
  Ref rec = Catch::MonadMask_Either(Kiv::Types::Eq_h());
  Ref cs = Stack::emptyCallStack;
  // The Lefts and Rights are kept in roots, since the cases hold them by reference.
  rts::Root act_left(left_of("act")), fin_left(left_of("fin"));
  rts::Root right5(KB::Right(kiv::make_int(5))), right0(KB::Right(kiv::make_int(0)));
  struct Case {
    const char* what;
    Ref action;
    const char* outcome;
  } cases[] = {
      {"finally, both Right", Catch::finally(cs, rec, right5.get(), right0.get()), "Right 5"},
      {"finally, act Left", Catch::finally(cs, rec, act_left.get(), right0.get()), "Left act"},
      {"finally, both Left: fin's", Catch::finally(cs, rec, act_left.get(), fin_left.get()),
       "Left fin"},
      {"finally, fin Left", Catch::finally(cs, rec, right5.get(), fin_left.get()), "Left fin"},
      {"bracket",
       Catch::bracket(cs, rec, right0.get(), rts::closure<constant>(right0.get()),
                      rts::closure<constant>(right5.get())),
       "Right 5"},
      {"onError, act Right: handler not run", Catch::onError(cs, rec, right5.get(), fin_left.get()),
       "Right 5"},
      {"onError, act Left: handler's Left", Catch::onError(cs, rec, act_left.get(), fin_left.get()),
       "Left fin"},
  };
  for (const Case& c : cases) EXPECT_EQ(either_text(c.action), c.outcome) << c.what;

  // try gives Right (Left e), e the ErrorCall the Left held.
  Ref r = rts::eval(Catch::try_(cs, Catch::MonadCatch_Either_SomeException, Ex::Exception_ErrorCall,
                                act_left.get()));
  // Right is tag 2 and Left tag 1; the inner Left's field 0 is the ErrorCall itself, not a
  // SomeException.
  ASSERT_EQ(r.tag(), 2u);
  Ref inner = rts::eval(rts::field(r.obj(), 0));
  ASSERT_EQ(inner.tag(), 1u);
  EXPECT_EQ(message_of(rts::field(inner.obj(), 0)), "act");
}

}  // namespace
