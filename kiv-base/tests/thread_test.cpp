// Thread identifiers, forkIO and killThread, and calls that run in timed slices because nothing
// can wake them (an unnamed semaphore stands in for such a call).
#include "Kiv/Internal/Thread.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/IO/Errno.hpp"
#include "Kiv/Internal/IO/Exception.hpp"
#include "Kiv/Tuple.hpp"
#include "io_support.hpp"

namespace {

using rts::Ref;
using rts::World;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace Ex = Kiv::Internal::Exception;
namespace IOE = Kiv::Internal::IO::Exception;
namespace Thread = Kiv::Internal::Thread;
namespace Errno = Kiv::Internal::IO::Errno;

// ---- Language threads that run a C++ body ------------------------------------------------------

/*
 * A body run by forkIO.  `outcome` tells how it ended: "returned", "killed" (ThreadKilled reached
 * the body's own catch), or the text of any other exception.  The body lives on the test's
 * stack, so every test waits for its threads to end (ended()) before it returns.
 */
struct Body {
  std::function<void()> run;
  std::atomic<bool> finished{false};
  std::string outcome;
};

Ref run_body(rts::Addr p, World) {
  auto* b = const_cast<Body*>(reinterpret_cast<const Body*>(p));
  try {
    b->run();
    b->outcome = "returned";
  } catch (const rts::LangException& e) {
    b->outcome = Thread::is_thread_killed(e.value()) ? "killed" : e.what();
  }
  b->finished = true;
  return Kiv::Tuple::Unit;
}

Ref fork_body(Body& b) {
  return Thread::forkIO(rts::closure<run_body>(reinterpret_cast<rts::Addr>(&b)), World{});
}

int64_t status_of(Ref tid) {
  return std::get<0>(
      rts::prim::threadStatus_h(rts::Ref::make(Thread::thread_object(tid), 0), World{}));
}

// Waits up to `limit` for pred; whether it held.
bool within(std::chrono::milliseconds limit, const std::function<bool()>& pred) {
  auto end = Clock::now() + limit;
  while (!pred()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(200us);
  }
  return true;
}

bool ended(Ref tid) {
  return within(10s, [&] { return status_of(tid) >= rts::kThreadFinished; });
}

// Runs killThread on a thread of its own, so that the test can watch it wait.
struct Killer {
  std::atomic<bool> returned{false};
  Body body;
  explicit Killer(Ref target) : target_(target) {
    body.run = [this] {
      Thread::killThread(target_.get(), World{});
      returned = true;
    };
    tid_.set(fork_body(body));
  }
  ~Killer() { ended(tid_.get()); }

 private:
  rts::Root target_, tid_;
};

// ---- forkIO, myThreadId, killThread
// --------------------------------------------------------------

TEST(Thread, ForkIOStartsInTheCallersMaskingStateAndGivesTheThreadsId) {
  // getMaskingState# numbers: 0 unmasked, 1 masked uninterruptibly, 2 masked interruptibly.
  const std::pair<rts::MaskState, int64_t> states[] = {{rts::MaskState::Unmasked, 0},
                                                       {rts::MaskState::MaskedUninterruptible, 1},
                                                       {rts::MaskState::MaskedInterruptible, 2}};
  for (auto [state, number] : states) {
    SCOPED_TRACE(number);
    std::atomic<int64_t> seen_state{-1};
    rts::Root seen_id(Kiv::Tuple::Unit);
    Body b;
    b.run = [&] {
      seen_state = Ex::getMaskingState_h(World{});
      seen_id.set(Thread::myThreadId(World{}));
    };
    rts::Root tid(Kiv::Tuple::Unit);
    {
      rts::MaskGuard g(state);
      tid.set(fork_body(b));
    }
    ASSERT_TRUE(ended(tid.get()));
    EXPECT_EQ(seen_state, number);
    EXPECT_EQ(Thread::thread_object(seen_id.get()), Thread::thread_object(tid.get()));
    EXPECT_NE(Thread::thread_object(tid.get()), Thread::thread_object(Thread::myThreadId(World{})));
  }
}

// An uncaught exception ends its thread alone, reported on standard error; a killed thread ends
// quietly.  Standard error goes to a file meanwhile.
Ref raise_error(World w) {
  return Ex::throwIO(Kiv::Internal::Stack::emptyCallStack, Ex::Exception_ErrorCall,
                     Ex::ErrorCall(kiv::make_string("worker gave up")), w);
}
Ref wait_forever(World) {
  for (;;) {
    rts::interruption_point();
    std::this_thread::sleep_for(1ms);
  }
}

TEST(Thread, AnUncaughtExceptionEndsThatThreadAloneAndIsReportedButAKillIsNot) {
  char path[] = "/tmp/kiv-thread-stderr-XXXXXX";
  int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::unlink(path);
  int saved = ::dup(2);
  ::dup2(fd, 2);
  rts::Root failing(Thread::forkIO(rts::fun<raise_error>(), World{}));
  rts::Root killed(Thread::forkIO(rts::fun<wait_forever>(), World{}));
  bool failing_ended = ended(failing.get());
  Thread::killThread(killed.get(), World{});
  bool killed_ended = ended(killed.get());
  ::dup2(saved, 2);
  ::close(saved);
  ASSERT_TRUE(failing_ended && killed_ended);
  EXPECT_EQ(status_of(failing.get()), rts::kThreadDied);
  EXPECT_EQ(status_of(killed.get()), rts::kThreadFinished);
  std::string report(4096, '\0');
  report.resize(std::max<ssize_t>(0, ::pread(fd, report.data(), report.size(), 0)));
  ::close(fd);
  EXPECT_NE(report.find("uncaught exception"), std::string::npos) << report;
  EXPECT_NE(report.find("worker gave up"), std::string::npos) << report;
  EXPECT_EQ(report.find("thread killed"), std::string::npos) << report;
}

TEST(Thread, KillThreadReturnsOnlyOnceTheTargetHasTakenTheKill) {
  // The target holds off exceptions (masked uninterruptibly) until it is let go.
  std::atomic<bool> let_go{false}, unmasking{false};
  Body target;
  target.run = [&] {
    {
      rts::MaskGuard g(rts::MaskState::MaskedUninterruptible);
      within(10s, [&] { return let_go.load(); });
      unmasking = true;
    }
    wait_forever(World{});
  };
  rts::Root tid(fork_body(target));
  {
    Killer killer(tid.get());
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(killer.returned) << "returned before the target could take the kill";
    let_go = true;
    EXPECT_TRUE(within(10s, [&] { return killer.returned.load(); }));
  }
  ASSERT_TRUE(ended(tid.get()));
  EXPECT_TRUE(unmasking);
  EXPECT_EQ(target.outcome, "killed");
  // A thread that has ended: the kill does nothing and returns at once.
  Thread::killThread(tid.get(), World{});
  EXPECT_EQ(status_of(tid.get()), rts::kThreadFinished);
}

// ---- Calls in timed slices ----------------------------------------------------------------------

// An unnamed semaphore: the call that cannot be woken, as a waiter sees it.
struct Unnamed {
  sem_t sem;
  std::atomic<int> slices{0};
  Unnamed() { ::sem_init(&sem, 0, 0); }
  ~Unnamed() { ::sem_destroy(&sem); }
  int wait() {
    return Errno::retry_sliced("semWait", [this](const timespec& deadline) {
      ++slices;
      return ::sem_clockwait(&sem, CLOCK_MONOTONIC, &deadline);
    });
  }
};

TEST(SlicedCall, AKillReachesTheWaitWithinOneSliceUnmaskedOrMaskedInterruptibly) {
  for (auto state : {rts::MaskState::Unmasked, rts::MaskState::MaskedInterruptible}) {
    SCOPED_TRACE(int(state));
    Unnamed u;
    Body waiter;
    waiter.run = [&] {
      rts::MaskGuard g(state);
      u.wait();
    };
    rts::Root tid(fork_body(waiter));
    ASSERT_TRUE(within(10s, [&] { return u.slices >= 2; }));
    EXPECT_EQ(status_of(tid.get()), rts::BlockedOnCCall_Interruptible);
    auto start = Clock::now();
    Thread::killThread(tid.get(), World{});
    auto took = Clock::now() - start;
    if (!ended(tid.get())) ::sem_post(&u.sem);  // a failing test still ends its thread
    ASSERT_TRUE(ended(tid.get()));
    EXPECT_EQ(waiter.outcome, "killed");
    // One slice is 10 ms; the bound leaves room for a loaded machine, never for a lost wake-up.
    EXPECT_LT(took, 250ms);
  }
}

TEST(SlicedCall, MaskedUninterruptiblyTheWaitGoesOnUntilItsUnitArrives) {
  Unnamed u;
  std::atomic<int> result{-2};
  Body waiter;
  waiter.run = [&] {
    {
      rts::MaskGuard g(rts::MaskState::MaskedUninterruptible);
      result = u.wait();
    }
    wait_forever(World{});
  };
  rts::Root tid(fork_body(waiter));
  ASSERT_TRUE(within(10s, [&] { return u.slices >= 2; }));
  {
    Killer killer(tid.get());
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(result, -2) << "the wait ended while it could not be interrupted";
    EXPECT_FALSE(killer.returned);
    ::sem_post(&u.sem);
    EXPECT_TRUE(within(10s, [&] { return killer.returned.load(); }));
  }
  ASSERT_TRUE(ended(tid.get()));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(waiter.outcome, "killed");
}

TEST(SlicedCall, ASliceThatSucceededIsReportedThoughAKillWasQueuedDuringIt) {
  // The third slice succeeds only once a kill is queued for its thread: the unit is taken.
  std::atomic<int> slices{0}, result{-2};
  Body waiter;
  waiter.run = [&] {
    rts::MaskGuard g(rts::MaskState::MaskedInterruptible);
    result = Errno::retry_sliced("semWait", [&](const timespec& deadline) {
      if (++slices < 3) {
        ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
        errno = ETIMEDOUT;
        return -1;
      }
      within(10s, [] { return rts::async_pending(rts::current_thread()); });
      return 0;
    });
    wait_forever(World{});  // where the kill is taken
  };
  rts::Root tid(fork_body(waiter));
  ASSERT_TRUE(within(10s, [&] { return slices >= 3; }));
  Thread::killThread(tid.get(), World{});
  ASSERT_TRUE(ended(tid.get()));
  EXPECT_EQ(result, 0) << "the unit taken was lost to the kill";
  EXPECT_EQ(waiter.outcome, "killed");
}

TEST(SlicedCall, AnIdleWaitWakesOncePerSlice) {
  Unnamed u;
  Body waiter;
  waiter.run = [&] { u.wait(); };
  rts::Root tid(fork_body(waiter));
  ASSERT_TRUE(within(10s, [&] { return u.slices >= 1; }));
  int before = u.slices;
  std::this_thread::sleep_for(500ms);
  int during = u.slices - before;
  ::sem_post(&u.sem);
  ASSERT_TRUE(ended(tid.get()));
  EXPECT_EQ(waiter.outcome, "returned");
  // 50 slices of 10 ms; a few more for slices a collection's signal cut short.
  EXPECT_GE(during, 10);
  EXPECT_LE(during, 70);
}

TEST(SlicedCall, AnotherFailureRaisesTheErrorOfTheCall) {
  auto e = io_support::io_error_of([] {
    Errno::retry_sliced(
        "semWait",
        [](const timespec&) {
          errno = EINVAL;
          return -1;
        },
        "jobs");
  });
  EXPECT_EQ(e.location, "semWait");
  EXPECT_EQ(e.err, EINVAL);
  EXPECT_EQ(e.path, "jobs");
  EXPECT_EQ(e.kind, io_support::kind_number(IOE::InvalidArgument));
}

}  // namespace
