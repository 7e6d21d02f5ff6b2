// The generalised bracket of IO and Either: every path, the exit case release gets, what escapes,
// and for IO the masking state of each step from each starting state; IO's mask and
// uninterruptibleMask.
#include <gtest/gtest.h>

#include <string>

#include "catch_fixtures.hpp"

namespace {

using namespace fixtures;

// ---- IO -----------------------------------------------------------------------------------------

// What one run of the bracket saw.
struct Seen {
  // Set by each case before the run; they make use_io and release_io raise an ErrorCall carrying
  // "use" or "release" instead of returning.
  bool use_raises = false, release_raises = false;
  // Masking states as state() numbers them (0 unmasked, 1 masked uninterruptibly, 2 masked
  // interruptibly); -1 means that step never ran, which the acquire-failure test checks for use.
  int acquire_state = -1, use_state = -1, release_state = -1;
  // Counted, not flagged, so a release that ran twice is caught as well as one that never ran.
  int releases = 0;
  std::string exit_case{};  // "success 10", "exception use"
} seen;

// Gives resource 1; release_io expects exactly this value, and use_io turns it into 10.
Ref acquire_io(World) {
  seen.acquire_state = state();
  return kiv::make_int(1);
}
// Returns 1 + 9 = 10, the number both "success 10" and the "(10,20)" pair expect.
Ref use_io(Ref r, World w) {
  seen.use_state = state();
  if (seen.use_raises)
    return Ex::throwIO(Stack::emptyCallStack, Ex::Exception_ErrorCall, error_call("use"), w);
  return kiv::make_int(kiv::to_int(r) + 9);
}
// Records the state it runs in and a text form of the exit case, then returns 20, the second half
// of "(10,20)", or raises when release_raises is set.
Ref release_io(Ref r, Ref ec, World w) {
  EXPECT_EQ(kiv::to_int(r), 1);
  seen.release_state = state();
  ++seen.releases;
  // Forces the exit case so that its tag names one of the ExitCase constructors.
  ec = rts::eval(ec);
  // Field 0 of the success case is use's result and of the exception case the SomeException; any
  // other constructor is written "abort".
  seen.exit_case = ec.tag() == Catch::ExitCaseSuccess_con
                       ? "success " + std::to_string(kiv::to_int(rts::field(ec.obj(), 0)))
                   : ec.tag() == Catch::ExitCaseException_con
                       ? "exception " + message_of(rts::field(ec.obj(), 0))
                       : "abort";
  // Raises only after the exit case is recorded, so the "release" rows still check what release
  // was told.
  if (seen.release_raises)
    return Ex::throwIO(Stack::emptyCallStack, Ex::Exception_ErrorCall, error_call("release"), w);
  return kiv::make_int(20);
}

// Runs all four raise combinations from each of the three starting states, twelve runs in all.
TEST(GeneralBracketIO, EveryPathFromEveryMaskingState) {
  struct Case {
    bool use_raises, release_raises;
    const char* exit_case;
    const char* outcome;  // "(10,20)" or the message of the exception that escapes
  } cases[] = {
      {false, false, "success 10", "(10,20)"},
      {true, false, "exception use", "use"},
      {false, true, "success 10", "release"},
      {true, true, "exception use", "release"},  // release's exception replaces use's
  };
  // Starting state, then the state acquire and release see (use sees the starting state).
  const int starts[][2] = {{0, 2}, {1, 1}, {2, 2}};
  for (const Case& c : cases) {
    // The pairs encode that acquire and release run masked: from 0 they see 2, and from 1 or 2
    // they keep the state they start in.
    for (auto [start, masked] : starts) {
      // Aggregate initialisation sets only the two raise flags; every other field returns to its
      // default, so nothing leaks from the previous run.
      seen = Seen{c.use_raises, c.release_raises};
      // Arguments follow the call stack in the order acquire, release, use.
      Ref action = rts::apply(Catch::generalBracket(Catch::MonadMask_IO), Stack::emptyCallStack,
                              RTS_FUN(acquire_io), RTS_FUN(release_io), RTS_FUN(use_io));
      Ref result{0}, raised{0};
      {
        // The guard sets the starting state, and the state check below runs inside its scope, so
        // it tests that the bracket itself restored the state on exit.
        rts::MaskGuard g(mask_state_of(start));
        raised = run_catching(action, &result);
        EXPECT_EQ(state(), start) << "the state is restored on the way out";
      }
      // A returned result is a pair of use's and release's values, rendered like "(10,20)"; a
      // raise is rendered as its message.
      std::string outcome =
          raised.null()
              ? "(" + std::to_string(kiv::to_int(rts::field(rts::eval(result).obj(), 0))) + "," +
                    std::to_string(kiv::to_int(rts::field(rts::eval(result).obj(), 1))) + ")"
              : message_of(raised);
      std::string what = std::string(c.exit_case) + " from state " + std::to_string(start);
      EXPECT_EQ(outcome, c.outcome) << what;
      EXPECT_EQ(seen.exit_case, c.exit_case) << what;
      EXPECT_EQ(seen.releases, 1) << what;
      // Acquire and release both see the masked state, while use sees the caller's own state.
      EXPECT_EQ(seen.acquire_state, masked) << what;
      EXPECT_EQ(seen.use_state, start) << what;
      EXPECT_EQ(seen.release_state, masked) << what;
    }
  }
}

// Raises before any resource exists, so the bracket has nothing to hand to use or release.
Ref acquire_fails(World w) {
  return Ex::throwIO(Stack::emptyCallStack, Ex::Exception_ErrorCall, error_call("acquire"), w);
}

// When acquire raises, its exception escapes unchanged and neither use nor release runs.
TEST(GeneralBracketIO, AcquireThatRaisesRunsNothingElse) {
  seen = Seen{};
  Ref action = rts::apply(Catch::generalBracket(Catch::MonadMask_IO), Stack::emptyCallStack,
                          RTS_FUN(acquire_fails), RTS_FUN(release_io), RTS_FUN(use_io));
  Ref raised = run_catching(action);
  ASSERT_FALSE(raised.null());
  EXPECT_EQ(message_of(raised), "acquire");
  // Still -1 from the reset, so use was never entered.
  EXPECT_EQ(seen.use_state, -1);
  EXPECT_EQ(seen.releases, 0);
}

// ---- mask and uninterruptibleMask of IO ---------------------------------------------------------

int body_state, restored_state;
// Called through restore, so it records the state that restore brings back.
Ref note_restored(World) {
  restored_state = state();
  return kiv::make_int(0);
}
// Records the state inside the mask body, then runs note_restored through the restore function it
// was given.
Ref masked_body(Ref restore, World w) {
  body_state = state();
  return rts::apply(restore, RTS_FUN(note_restored), w);
}

// mask from 0 gives 2, uninterruptibleMask gives 1 from any start, and restore always returns to
// the starting state.
TEST(MaskIO, BodyAndRestoreStatesFromEachStartingState) {
  struct Case {
    Ref op;
    int start, body, restore;
  } cases[] = {
      {Catch::mask(Catch::MonadMask_IO), 0, 2, 0},
      {Catch::mask(Catch::MonadMask_IO), 1, 1, 1},  // never weakens an uninterruptible state
      {Catch::mask(Catch::MonadMask_IO), 2, 2, 2},
      {Catch::uninterruptibleMask(Catch::MonadMask_IO), 0, 1, 0},
      {Catch::uninterruptibleMask(Catch::MonadMask_IO), 1, 1, 1},
      {Catch::uninterruptibleMask(Catch::MonadMask_IO), 2, 1, 2},
  };
  for (const Case& c : cases) {
    body_state = restored_state = -1;
    rts::MaskGuard g(mask_state_of(c.start));
    // Runs the operation with a fresh World directly under the guard; neither body raises, so
    // there is nothing to catch.
    rts::apply(c.op, Stack::emptyCallStack, RTS_FUN(masked_body), World{});
    std::string what = std::to_string(c.start);
    EXPECT_EQ(body_state, c.body) << what;
    EXPECT_EQ(restored_state, c.restore) << what;
    // After the operation returns, the starting state must be back.
    EXPECT_EQ(state(), c.start) << what;
  }
}

// ---- Either -------------------------------------------------------------------------------------

// The values of one run: acquire, use and release each Right or Left.
struct EitherSeen {
  // Returned as given by use_either and release_either, whatever resource they receive.
  Ref use_value, release_value;  // what use and release give (kept in static data by the test)
  int uses = 0, releases = 0;
  std::string exit_case{};
} eseen;

// Checks that it got the 1 held in acquire's Right, counts the call, and returns the case's value.
Ref use_either(Ref r) {
  EXPECT_EQ(kiv::to_int(r), 1);
  ++eseen.uses;
  return eseen.use_value;
}
// Decodes the exit case exactly as release_io does, then returns the case's release value.
Ref release_either(Ref r, Ref ec) {
  EXPECT_EQ(kiv::to_int(r), 1);
  ++eseen.releases;
  ec = rts::eval(ec);
  eseen.exit_case = ec.tag() == Catch::ExitCaseSuccess_con
                        ? "success " + std::to_string(kiv::to_int(rts::field(ec.obj(), 0)))
                    : ec.tag() == Catch::ExitCaseException_con
                        ? "exception " + message_of(rts::field(ec.obj(), 0))
                        : "abort";
  return eseen.release_value;
}

// An ErrorCall wrapped in a SomeException with an empty context, inside Left, whose message
// message_of reads back.
Ref left_of(const char* message) {
  return KB::Left(
      Ex::SomeException(Ex::Exception_ErrorCall, error_call(message), Ex::EmptyExceptionContext));
}

// Counts how often the Eq_h thunk given to MonadMask_Either is forced; the test expects exactly
// one demand per run, even when acquire fails.
int evidence_demands = 0;
Ref count_evidence() {
  ++evidence_demands;
  return Kiv::Types::Eq_h();
}

TEST(GeneralBracketEither, EveryPath) {
  // The values are kept in roots for the whole test, and the cases use them through get().
  rts::Root acquire_left(left_of("acquire")), use_left(left_of("use")),
      release_left(left_of("release"));
  rts::Root acquire_right(KB::Right(kiv::make_int(1))), use_right(KB::Right(kiv::make_int(10))),
      release_right(KB::Right(kiv::make_int(20)));
  struct Case {
    const char* what;
    Ref acquire, use, release;
    int uses, releases;
    const char* exit_case;
    // Checked by identity, so a Left must be passed through as the very object, not rebuilt.
    Ref same_as;       // the result is this very value, or
    const char* pair;  // Right of the pair
  } cases[] = {
      {"acquire fails", acquire_left.get(), use_right.get(), release_right.get(), 0, 0, "",
       acquire_left.get(), nullptr},
      {"success", acquire_right.get(), use_right.get(), release_right.get(), 1, 1, "success 10",
       Ref{0}, "(10,20)"},
      {"use fails", acquire_right.get(), use_left.get(), release_right.get(), 1, 1, "exception use",
       use_left.get(), nullptr},
      {"release fails", acquire_right.get(), use_right.get(), release_left.get(), 1, 1,
       "success 10", release_left.get(), nullptr},
      {"both fail: release's Left", acquire_right.get(), use_left.get(), release_left.get(), 1, 1,
       "exception use", release_left.get(), nullptr},
  };
  for (const Case& c : cases) {
    eseen = EitherSeen{c.use, c.release};
    evidence_demands = 0;
    // A new record around a new thunk for each case, so the demand count starts at zero every
    // time.
    Ref record = Catch::MonadMask_Either(rts::thunk<count_evidence>());
    Ref r = rts::eval(rts::apply(Catch::generalBracket(record), Stack::emptyCallStack, c.acquire,
                                 RTS_FUN(release_either), RTS_FUN(use_either)));
    EXPECT_EQ(evidence_demands, 1) << c.what;
    EXPECT_EQ(eseen.uses, c.uses) << c.what;
    EXPECT_EQ(eseen.releases, c.releases) << c.what;
    EXPECT_EQ(eseen.exit_case, c.exit_case) << c.what;
    if (c.pair) {
      // Tag 2 is Right; its field 0 holds the (use, release) pair, here (10,20).
      ASSERT_EQ(r.tag(), 2u) << c.what;
      Ref pair = rts::eval(rts::field(r.obj(), 0));
      std::string text = "(" + std::to_string(kiv::to_int(rts::field(pair.obj(), 0))) + "," +
                         std::to_string(kiv::to_int(rts::field(pair.obj(), 1))) + ")";
      EXPECT_EQ(text, c.pair) << c.what;
    } else {
      // Both sides are evaluated before comparing objects, so an indirection to the same Left
      // still matches.
      EXPECT_EQ(r.obj(), rts::eval(c.same_as).obj()) << c.what;
    }
  }
}

// Applies restore to Right 3; for Either, restore is the identity, so the result is that same
// Right 3.
Ref restore_three(Ref restore) { return rts::apply(restore, KB::Right(kiv::make_int(3))); }

TEST(GeneralBracketEither, MaskAppliesTheBodyToTheIdentity) {
  Ref record = Catch::MonadMask_Either(Kiv::Types::Eq_h());
  // mask and uninterruptibleMask must behave the same for Either, since there is no masking state
  // to change.
  for (Ref op : {Catch::mask(record), Catch::uninterruptibleMask(record)}) {
    Ref r = rts::eval(rts::apply(op, Stack::emptyCallStack, RTS_FUN(restore_three)));
    ASSERT_EQ(r.tag(), 2u);
    EXPECT_EQ(kiv::to_int(rts::field(r.obj(), 0)), 3);
  }
}

}  // namespace
