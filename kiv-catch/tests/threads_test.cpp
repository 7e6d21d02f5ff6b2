// Transactions and asynchronous kills: STM's catch undoes the failed branch's writes, and the IO
// bracket under a kill delivered while it uses or acquires its resource.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "catch_fixtures.hpp"

namespace {

using namespace fixtures;
namespace prim = rts::prim;
namespace IOE = Kiv::Internal::IO::Exception;

// ---- STM ----------------------------------------------------------------------------------------

Ref tvar_closure{0};  // the variable of the transactions below (kept in static data)

Ref write_then_throw(World w) {
  prim::writeTVar_h(tvar_closure, kiv::make_int(1), w);
  return Catch::MonadThrow_STM_throwM(Stack::emptyCallStack, Ex::Exception_ErrorCall,
                                      error_call("x"), w);
}
Ref read_in_handler(Ref e, World w) {
  EXPECT_EQ(message_of(e), "x");
  return prim::readTVar_h(tvar_closure, w);
}
Ref catching_at(Ref d, World w) {
  return Catch::MonadCatch_STM_catch(Stack::emptyCallStack, d, RTS_FUN(write_then_throw),
                                     RTS_FUN(read_in_handler), w);
}
Ref catch_error_call(World w) { return catching_at(Ex::Exception_ErrorCall, w); }
Ref catch_arith(World w) { return catching_at(Ex::Exception_ArithException, w); }
Ref atomically_catch_arith(World w) { return prim::atomically_h(RTS_FUN(catch_arith), w); }
Ref new_tvar(World w) { return prim::newTVar_h(kiv::make_int(0), w); }

TEST(STM, CatchUndoesTheFailedBranchsWrites) {
  rts::Root tv(prim::atomically_h(RTS_FUN(new_tvar), World{}));
  tvar_closure = tv.get();
  EXPECT_EQ(kiv::to_int(prim::atomically_h(RTS_FUN(catch_error_call), World{})), 0)
      << "the handler sees the value from before the branch";
  EXPECT_EQ(kiv::to_int(prim::readTVarIO_h(tv.get(), World{})), 0);

  // An exception of another type passes the catch and ends the transaction: nothing is written.
  Ref se = run_catching(RTS_FUN(atomically_catch_arith));
  ASSERT_FALSE(se.null());
  EXPECT_EQ(message_of(se), "x");
  EXPECT_EQ(kiv::to_int(prim::readTVarIO_h(tv.get(), World{})), 0);
  tvar_closure = Ref{0};
}

// ---- Asynchronous kills and the IO bracket ------------------------------------------------------

// What the bracket of the forked thread did; the test thread reads it.
struct Progress {
  std::atomic<bool> in_acquire{false}, acquired{false}, in_use{false}, kill_sent{false},
      acquire_waits{false};
  std::atomic<int> releases{0};
  std::atomic<int> exit_case{0};  // the tag of the exit case release got
  std::atomic<bool> killed_seen{false};
  std::atomic<bool> done{false};
} progress;

Ref evaluate_something(Ref n) { return kiv::make_int(kiv::to_int(n) + 1); }

Ref kill_acquire(World w) {
  progress.in_acquire = true;
  if (progress.acquire_waits) {
    prim::delay_h(20'000'000, w);  // an interruptible point: the kill is taken here
  } else {
    // Masked: polls take nothing, so the kill waits while thunks are evaluated.
    while (!progress.kill_sent) std::this_thread::yield();
    for (int i = 0; i < 2000; ++i) {
      kiv::to_int(rts::thunk<evaluate_something>(kiv::make_int(i)));
      if (i % 100 == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
  progress.acquired = true;
  return kiv::make_int(1);
}
Ref kill_use(Ref, World w) {
  progress.in_use = true;
  prim::delay_h(20'000'000, w);  // waits until killed
  return kiv::make_int(2);
}
Ref kill_release(Ref, Ref ec, World) {
  ++progress.releases;
  ec = rts::eval(ec);
  progress.exit_case = int(ec.tag());
  if (ec.tag() == Catch::ExitCaseException_con) {
    Ref x = rts::eval(rts::field(rts::eval(rts::field(ec.obj(), 0)).obj(), 1));
    progress.killed_seen = x.obj() == rts::eval(IOE::ThreadKilled).obj();
  }
  return kiv::make_int(3);
}
Ref bracket_in_thread(World w) {
  Ref bracket = rts::apply(Catch::generalBracket(Catch::MonadMask_IO), Stack::emptyCallStack,
                           RTS_FUN(kill_acquire), RTS_FUN(kill_release), RTS_FUN(kill_use));
  Ref r = Ex::try_(Ex::Exception_SomeException, bracket, w);  // the kill ends here, quietly
  progress.done = true;
  return r;
}

bool eventually(const std::atomic<bool>& flag) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!flag) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

Ref thread_killed() {
  return Ex::SomeException(IOE::Exception_AsyncException, IOE::ThreadKilled,
                           Ex::EmptyExceptionContext);
}

void reset(bool acquire_waits) {
  progress.in_acquire = progress.acquired = progress.in_use = progress.kill_sent = false;
  progress.killed_seen = progress.done = false;
  progress.releases = progress.exit_case = 0;
  progress.acquire_waits = acquire_waits;
}

TEST(AsyncKill, DuringUseReleasesOnceWithTheException) {
  reset(false);
  progress.kill_sent = true;  // acquire does not wait
  rts::Root thread(rts::fork_thread(RTS_FUN(bracket_in_thread)));
  ASSERT_TRUE(eventually(progress.in_use));
  prim::killThread_h(thread.get(), thread_killed(), World{});
  ASSERT_TRUE(eventually(progress.done));
  EXPECT_EQ(progress.releases, 1);
  EXPECT_EQ(progress.exit_case, 2) << "ExitCaseException";
  EXPECT_TRUE(progress.killed_seen);
}

TEST(AsyncKill, DuringMaskedAcquireWaitsForAnInterruptiblePoint) {
  // Acquire evaluates without waiting: the kill is taken only once use runs unmasked.
  reset(false);
  rts::Root thread(rts::fork_thread(RTS_FUN(bracket_in_thread)));
  ASSERT_TRUE(eventually(progress.in_acquire));
  progress.kill_sent = true;
  prim::killThread_h(thread.get(), thread_killed(), World{});  // returns once the kill is taken
  EXPECT_TRUE(progress.acquired) << "acquire ran to its end before the kill was taken";
  ASSERT_TRUE(eventually(progress.done));
  EXPECT_EQ(progress.releases, 1);
  EXPECT_EQ(progress.exit_case, 2);
  EXPECT_TRUE(progress.killed_seen);

  // Acquire waits interruptibly: the kill is taken there, and neither use nor release runs.
  reset(true);
  rts::Root waiting(rts::fork_thread(RTS_FUN(bracket_in_thread)));
  ASSERT_TRUE(eventually(progress.in_acquire));
  prim::killThread_h(waiting.get(), thread_killed(), World{});
  ASSERT_TRUE(eventually(progress.done));
  EXPECT_FALSE(progress.acquired);
  EXPECT_FALSE(progress.in_use);
  EXPECT_EQ(progress.releases, 0);
}

}  // namespace
