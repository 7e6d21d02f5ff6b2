// Waiting in a thread of its own and interrupting it, what an idle waiter costs, and the bracket of
// abstract semaphores.
#include <sys/resource.h>

#include <mutex>

#include "Kiv/Internal/Stack.hpp"
#include "jobslots_support.hpp"

namespace {

using namespace jobslots_support;

Ref I(int64_t n) { return kiv::make_int(n); }
int64_t value_of(Ref s) { return kiv::to_int(Semaphore::getSemaphoreValue(s, World{})); }

/*
 * What the callback k of a waiter saw: the outcome (kept in a Root) and the masking state it ran
 * in.  One per waiter, reached through the captured address.
 */
struct Seen {
  rts::Root outcome{Kiv::Tuple::Unit};
  std::atomic<int64_t> mask{-1};
  std::atomic<bool> called{false};
  // "right" for Right True, "killed" for Left ThreadKilled, else a description.
  std::string kind() const {
    Ref o = outcome.get();
    if (!is_left(o)) return kiv::to_bool(payload(o)) ? "right" : "right False";
    return Thread::is_thread_killed(payload(o)) ? "killed" : "left other";
  }
};

Ref record_outcome(rts::Addr p, Ref outcome, World) {
  auto* seen = const_cast<Seen*>(reinterpret_cast<const Seen*>(p));
  seen->outcome.set(outcome);
  seen->mask = Ex::getMaskingState_h(World{});
  seen->called = true;
  return Kiv::Tuple::Unit;
}

Ref callback(Seen& seen) {
  return rts::closure<record_outcome>(reinterpret_cast<rts::Addr>(&seen));
}

Ref fork_wait(Ref s, Seen& seen) {
  return Semaphore::forkWaitOnSemaphoreInterruptible(s, callback(seen), World{});
}

Ref waiter_thread(Ref wait_id) { return Semaphore::waitingThreadId(wait_id); }

TEST_F(Semaphores, AnInterruptedWaitEndsWithinOneSliceAndTheCallbackGetsTheKill) {
  rts::Root s(Semaphore::createSemaphore(kiv::make_string(name_of("interrupted")), I(0), World{}));
  Seen seen;
  rts::Root w(fork_wait(s.get(), seen));
  ASSERT_TRUE(within(
      10s, [&] { return status_of(waiter_thread(w.get())) == rts::BlockedOnCCall_Interruptible; }));
  auto start = Clock::now();
  Semaphore::interruptWaitOnSemaphore(w.get(), World{});
  auto took = Clock::now() - start;
  bool done = within(10s, [&] { return seen.called.load(); });
  if (!done)
    Semaphore::releaseSemaphore(s.get(), I(1), World{});  // a failing test still ends its thread
  ASSERT_TRUE(done);
  ASSERT_TRUE(ended(waiter_thread(w.get())));
  EXPECT_EQ(seen.kind(), "killed");
  EXPECT_EQ(seen.mask, 2) << "k runs masked interruptibly";
  // A slice is 10 ms; the bound leaves room for a loaded machine, never for a lost wake-up.
  EXPECT_LT(took, 250ms);
  EXPECT_EQ(value_of(s.get()), 0);
}

TEST_F(Semaphores, AWaiterWokenByAReleaseGivesRightTrueAndItsThreadEnds) {
  rts::Root s(Semaphore::createSemaphore(kiv::make_string(name_of("woken")), I(0), World{}));
  Seen seen;
  rts::Root w(fork_wait(s.get(), seen));
  std::this_thread::sleep_for(20ms);
  Semaphore::releaseSemaphore(s.get(), I(1), World{});
  ASSERT_TRUE(within(10s, [&] { return seen.called.load(); }));
  ASSERT_TRUE(ended(waiter_thread(w.get())));
  EXPECT_EQ(seen.kind(), "right");
  EXPECT_EQ(value_of(s.get()), 0);
  Semaphore::interruptWaitOnSemaphore(w.get(), World{});  // the waiter has ended: nothing happens
}

// A release and an interruption at the same moment, many times: either the waiter took the unit
// and says so (Right True), or it was interrupted and the unit is still there.  A unit taken and
// then reported as an interruption would be lost.
TEST_F(Semaphores, AUnitTakenIsNeverReportedAsAnInterruption) {
  rts::Root s(Semaphore::createSemaphore(kiv::make_string(name_of("race")), I(0), World{}));
  int rights = 0, kills = 0;
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    Seen seen;
    rts::Root w(fork_wait(s.get(), seen));
    std::this_thread::sleep_for(std::chrono::microseconds(500 * (round % 5)));
    std::thread releaser([&] { Semaphore::releaseSemaphore(s.get(), I(1), World{}); });
    Semaphore::interruptWaitOnSemaphore(w.get(), World{});
    releaser.join();
    ASSERT_TRUE(within(10s, [&] { return seen.called.load(); }));
    ASSERT_TRUE(ended(waiter_thread(w.get())));
    int64_t left = value_of(s.get());
    if (seen.kind() == "right") {
      ++rights;
      EXPECT_EQ(left, 0);
    } else {
      ++kills;
      EXPECT_EQ(seen.kind(), "killed");
      EXPECT_EQ(left, 1);
    }
    while (kiv::to_bool(Semaphore::tryWaitOnSemaphore(s.get(), World{}))) {
    }
  }
  RecordProperty("rights", rights);
  RecordProperty("kills", kills);
}

TEST_F(Semaphores, AnIdleWaiterWakesOncePerSliceAndCostsLittleProcessorTime) {
  rts::Root s(Semaphore::createSemaphore(kiv::make_string(name_of("idle")), I(0), World{}));
  Seen seen;
  rts::Root w(fork_wait(s.get(), seen));
  ASSERT_TRUE(within(
      10s, [&] { return status_of(waiter_thread(w.get())) == rts::BlockedOnCCall_Interruptible; }));
  // The quietest of three one-second windows: another program's burst on a shared machine costs
  // the waiter's wake-ups cold caches, not a lost wake-up.
  auto micros = [](const timeval& t) { return t.tv_sec * 1e6 + t.tv_usec; };
  double cpu = 1e9, seconds = 1;
  long switches = 0;
  for (int window = 0; window < 3; ++window) {
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    auto start = Clock::now();
    std::this_thread::sleep_for(1s);
    ::getrusage(RUSAGE_SELF, &after);
    double took = std::chrono::duration<double>(Clock::now() - start).count();
    double used = (micros(after.ru_utime) + micros(after.ru_stime) - micros(before.ru_utime) -
                   micros(before.ru_stime)) /
                  1e6;
    if (used / took < cpu / seconds) {
      cpu = used, seconds = took;
      switches = after.ru_nvcsw - before.ru_nvcsw;
    }
  }
  Semaphore::interruptWaitOnSemaphore(w.get(), World{});
  ASSERT_TRUE(within(10s, [&] { return seen.called.load(); }));
  // A timed wake-up costs 10 to 150 us of kernel time on the virtual machines we run on, so a
  // hundred of them cost up to 1.5 % of a core; a busy wait costs all of it, and a wake-up per
  // millisecond ten times what this allows.
  EXPECT_LT(cpu / seconds, 0.03) << "the quietest window: " << cpu << " s of processor time in "
                                 << seconds << " s";
  // One wake-up per 10 ms slice, and a few for the process's other threads.
  EXPECT_LE(switches, long(seconds * 100 * 1.5) + 10);
}

// ---- withAbstractSem ----------------------------------------------------------------------------

struct Journal {
  std::mutex m;
  std::vector<std::string> steps;
  void add(const std::string& step) {
    std::lock_guard<std::mutex> g(m);
    steps.push_back(step + "@" + std::to_string(Ex::getMaskingState_h(World{})));
  }
} journal;

Ref acquire(World) {
  journal.add("acquire");
  return Kiv::Tuple::Unit;
}
Ref release_(World) {
  journal.add("release");
  return Kiv::Tuple::Unit;
}
Ref returns_seven(World) {
  journal.add("action");
  return kiv::make_int(7);
}
Ref raises(World w) {
  journal.add("action");
  return Ex::throwIO(Kiv::Internal::Stack::emptyCallStack, Ex::Exception_ErrorCall,
                     Ex::ErrorCall(kiv::make_string("action failed")), w);
}

TEST(WithAbstractSem, ReleasesAfterTheActionHoweverItEndsAndOnlyTheActionRunsUnmasked) {
  rts::Root sem(Semaphore::AbstractSem(kiv::fun<acquire>(), kiv::fun<release_>()));
  // Masking states: 0 unmasked, 2 masked interruptibly.
  journal.steps.clear();
  EXPECT_EQ(kiv::to_int(Semaphore::withAbstractSem(sem.get(), kiv::fun<returns_seven>(), World{})),
            7);
  EXPECT_EQ(journal.steps, (std::vector<std::string>{"acquire@2", "action@0", "release@2"}));

  journal.steps.clear();
  std::string text;
  try {
    Semaphore::withAbstractSem(sem.get(), kiv::fun<raises>(), World{});
  } catch (const rts::LangException& e) {
    text = e.what();
  }
  EXPECT_EQ(text.rfind("action failed", 0), 0u) << text;
  EXPECT_EQ(journal.steps, (std::vector<std::string>{"acquire@2", "action@0", "release@2"}));
}

TEST_F(Semaphores, ASemaphoreAsAnAbstractOneIsGivenBackWhenTheActionRaises) {
  rts::Root s(Semaphore::createSemaphore(kiv::make_string(name_of("abstract")), I(1), World{}));
  rts::Root sem(Semaphore::AbstractSem(rts::closure<Semaphore::waitOnSemaphore>(s.get()),
                                       rts::closure<Semaphore::releaseSemaphore>(s.get(), I(1))));
  EXPECT_THROW(Semaphore::withAbstractSem(sem.get(), kiv::fun<raises>(), World{}),
               rts::LangException);
  EXPECT_EQ(value_of(s.get()), 1);
}

}  // namespace
