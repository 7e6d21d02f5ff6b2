// Threads, masking and asynchronous exceptions: delivery at polls and interruptible waits, what
// masking holds back, thunks put back, deadlocked thunks, status, labels and waits.
#include <unistd.h>

#include <atomic>
#include <string>

#include "thread_fixtures.hpp"

namespace {

using fixtures::box;
using fixtures::unbox;
using rts::MaskState;
using rts::Ref;
using rts::World;
using namespace tfix;

constexpr World w{};

// The exception thrown at threads in these tests.
Ref killed() { return box(-99); }

// The codes as the tests below read them: 0 is unmasked, 1 masked uninterruptibly and 2 masked
// interruptibly.
int64_t masking_state() { return prim::getMaskingState_h(w); }

using Masker = Ref (*)(Ref, World);
// Runs the action with the masking state left as it is, so that it fits the Masker slot beside the
// masking primitives in the case tables.
Ref no_mask(Ref io, World) { return rts::run_io(io); }

// Each case runs outer under one form and inner under another, recording the state inside each and
// again after inner returns. For example, in "uninterruptible inside mask" outer sees 2, inner
// sees 1, and outer sees 2 again once inner returns.
TEST(Masking, EachFormGivesItsStateAndRestoresTheStateFound) {
  struct Case {
    const char* name;
    Masker outer, inner;
    int64_t in_outer, in_inner;
  } cases[] = {
      {"unmasked", no_mask, no_mask, 0, 0},
      {"mask", prim::maskAsyncExceptions_h, no_mask, 2, 2},
      {"uninterruptible", prim::maskUninterruptible_h, no_mask, 1, 1},
      {"unmask inside mask", prim::maskAsyncExceptions_h, prim::unmaskAsyncExceptions_h, 2, 0},
      {"unmask inside uninterruptible", prim::maskUninterruptible_h, prim::unmaskAsyncExceptions_h,
       1, 0},
      {"uninterruptible inside mask", prim::maskAsyncExceptions_h, prim::maskUninterruptible_h, 2,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // -1 is no state code, so an action that never ran fails its check instead of passing by
    // chance.
    int64_t seen_outer = -1, seen_inner = -1, after_inner = -1;
    Action inner = [&] {
      seen_inner = masking_state();
      return unit;
    };
    Action outer = [&] {
      seen_outer = masking_state();
      c.inner(io(inner), w);
      after_inner = masking_state();
      return unit;
    };
    c.outer(io(outer), w);
    EXPECT_EQ(seen_outer, c.in_outer);
    EXPECT_EQ(seen_inner, c.in_inner);
    // Equal to the outer state only if the inner form put back what it found on leaving.
    EXPECT_EQ(after_inner, c.in_outer);
    EXPECT_EQ(masking_state(), 0);
  }
}

TEST(Masking, AnExceptionLeavingAMaskRestoresTheStateFound) {
  Action fails = [&]() -> Ref { rts::raise(killed()); };
  Action masked = [&] { return prim::maskUninterruptible_h(io(fails), w); };
  // Packs the handler's masking state and the exception's number into one result as state * 100 +
  // number.
  Handler h = [&](Ref e) { return box(masking_state() * 100 + unbox(e)); };
  // The handler runs masked interruptibly (2); the state is unmasked again afterwards.
  EXPECT_EQ(unbox(prim::catch_h(io(masked), handler(h), w)), 200 - 99);
  EXPECT_EQ(masking_state(), 0);
}

TEST(Threads, AForkedThreadInheritsTheMaskingState) {
  Watchdog dog;
  for (Masker m :
       {no_mask, Masker(prim::maskAsyncExceptions_h), Masker(prim::maskUninterruptible_h)}) {
    // Read by the parent inside the masking form, so it is the state the child should inherit.
    int64_t expected = -1;
    std::atomic<int64_t> seen{-1};
    Action child = [&] {
      seen = masking_state();
      return unit;
    };
    Action parent = [&] {
      expected = masking_state();
      // The forked thread's reference goes back out through the masker as t, so the test can wait
      // on the child.
      return prim::fork_h(io(child), w);
    };
    Ref t = m(io(parent), w);
    // The child must have ended before seen is read, or it may still hold -1.
    ASSERT_TRUE(ended(t));
    EXPECT_EQ(seen.load(), expected);
  }
}

TEST(Threads, AnUncaughtExceptionEndsOnlyItsThreadAndIsReported) {
  Watchdog dog;
  Action fails = [&]() -> Ref { rts::raise_divide_by_zero(); };
  Action fine = [&] { return unit; };
  // Capture starts before the threads are forked, so the report printed when the failing thread
  // dies is caught.
  testing::internal::CaptureStderr();
  Ref bad = prim::fork_h(io(fails), w);
  Ref good = prim::fork_h(io(fine), w);
  ASSERT_TRUE(ended(bad));
  ASSERT_TRUE(ended(good));
  // Taken only after both threads have ended, so the dying thread's report is complete.
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status(bad), rts::kThreadDied);
  EXPECT_EQ(status(good), rts::kThreadFinished);
  EXPECT_NE(err.find("uncaught exception"), std::string::npos) << err;
  EXPECT_NE(err.find("divide by zero"), std::string::npos) << err;
}

/*
 * A thread blocked on an empty MVar, in each masking state, is thrown at.  Unmasked or masked
 * interruptibly, the wait is interrupted and the handler runs at once; masked uninterruptibly, the
 * wait goes on, the thrower waits too, and the exception arrives when the mask ends.
 */
TEST(AsyncExceptions, ABlockedThreadIsInterruptedUnlessMaskedUninterruptibly) {
  Watchdog dog;
  struct Case {
    const char* name;
    Masker mask;
    bool interrupted_while_blocked;
  } cases[] = {
      {"unmasked", no_mask, true},
      {"masked interruptibly", prim::maskAsyncExceptions_h, true},
      {"masked uninterruptibly", prim::maskUninterruptible_h, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref mv = prim::newMVar_h(w);
    std::atomic<bool> took{false}, handled{false}, kill_returned{false};
    std::atomic<int64_t> handler_mask{-1};
    // A plain Ref written by the target thread; it is read only after ended(target), once that
    // thread is done with it.
    Ref caught{0};
    Action take = [&] {
      prim::takeMVar_h(mv, w);
      took = true;
      return unit;
    };
    Action body = [&] { return c.mask(io(take), w); };
    Handler h = [&](Ref e) {
      caught = e;
      handler_mask = masking_state();
      handled = true;
      return unit;
    };
    Action target_main = [&] { return prim::catch_h(io(body), handler(h), w); };
    Ref target = prim::fork_h(io(target_main), w);
    // The throw waits until the target is inside its take, so the case tests a blocked thread and
    // not one that has not reached the wait yet.
    ASSERT_TRUE(blocked_on(target, rts::BlockedOnMVar));

    Ref exception = killed();
    Action killer_main = [&] {
      prim::killThread_h(target, exception, w);
      kill_returned = true;
      return unit;
    };
    Ref killer = prim::fork_h(io(killer_main), w);
    if (c.interrupted_while_blocked) {
      ASSERT_TRUE(eventually([&] { return kill_returned.load(); }));
      EXPECT_TRUE(eventually([&] { return handled.load(); }));
      EXPECT_FALSE(took);
    } else {
      // In the uninterruptible case the thrower itself blocks until the exception can be
      // delivered.
      ASSERT_TRUE(blocked_on(killer, rts::BlockedOnMsgThrowTo));
      // Gives a wrongly delivered exception 30 ms to show up before the checks that it did not.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      EXPECT_FALSE(kill_returned);
      EXPECT_FALSE(handled);
      EXPECT_EQ(status(target), rts::BlockedOnMVar);
      // Filling the MVar lets the take finish and the mask end, and only then does the queued
      // exception arrive.
      prim::putMVar_h(mv, unit, w);
      ASSERT_TRUE(eventually([&] { return kill_returned.load(); }));
      EXPECT_TRUE(took);  // the take finished first; the exception came as the mask ended
      EXPECT_TRUE(eventually([&] { return handled.load(); }));
    }
    ASSERT_TRUE(ended(target));
    ASSERT_TRUE(ended(killer));
    EXPECT_EQ(caught, exception);
    // The handler sees state 2 in all three cases, even when the body ran unmasked.
    EXPECT_EQ(handler_mask.load(), 2);
  }
}

// A thread masked interruptibly that never waits keeps the exception queued (the thrower waits)
// until it unmasks; the unmasked action then does not run.
TEST(AsyncExceptions, UnmaskingTakesWhatIsQueued) {
  Watchdog dog;
  std::atomic<bool> go{false}, unmasked_body_ran{false}, kill_returned{false};
  Ref caught{0};
  Action unmasked_body = [&] {
    unmasked_body_ran = true;
    return unit;
  };
  Action masked_body = [&] {
    while (!go) std::this_thread::yield();  // no evaluation, no wait: nothing polls here
    // The exception queued while masked is taken as soon as the unmask begins, before
    // unmasked_body can run.
    return prim::unmaskAsyncExceptions_h(io(unmasked_body), w);
  };
  Action body = [&] { return prim::maskAsyncExceptions_h(io(masked_body), w); };
  Handler h = [&](Ref e) {
    caught = e;
    return unit;
  };
  Action target_main = [&] { return prim::catch_h(io(body), handler(h), w); };
  Ref target = prim::fork_h(io(target_main), w);
  Ref exception = killed();
  Action killer_main = [&] {
    prim::killThread_h(target, exception, w);
    kill_returned = true;
    return unit;
  };
  Ref killer = prim::fork_h(io(killer_main), w);
  // A thrower blocked on the throw shows that the exception is queued and not delivered while the
  // target stays masked.
  ASSERT_TRUE(blocked_on(killer, rts::BlockedOnMsgThrowTo));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(kill_returned);
  // Only now may the target leave its loop and unmask.
  go = true;
  ASSERT_TRUE(ended(target));
  ASSERT_TRUE(ended(killer));
  EXPECT_EQ(caught, exception);
  EXPECT_FALSE(unmasked_body_ran);
}

// A running thread that evaluates takes the exception at its next evaluation; the thunk it was
// evaluating is put back, and evaluates afresh on the next demand.
std::atomic<bool> stop_spinning{false};
std::atomic<bool> spinning{false};
Ref step(int64_t i) { return box(i); }
// Each round makes and evaluates a fresh thunk of step, so the loop keeps passing evaluation
// points where the exception can be taken.
Ref spin(int64_t) {
  // Lets the test wait until the target is inside the shared thunk before it throws.
  spinning = true;
  int64_t i = 0;
  while (!stop_spinning) i += unbox(rts::thunk<step>(int64_t{1}));
  // Reached only after the test sets stop_spinning, which it does after the kill, so 42 comes from
  // a fresh evaluation on the main thread.
  return box(42);
}

TEST(AsyncExceptions, ARunningThreadIsInterruptedAndItsThunkPutBack) {
  Watchdog dog;
  stop_spinning = false;
  spinning = false;
  Ref shared = rts::thunk<spin>(int64_t{0});
  Ref caught{0};
  Action eval_shared = [&] {
    rts::demand(shared);
    return unit;
  };
  Handler h = [&](Ref e) {
    caught = e;
    return unit;
  };
  Action target_main = [&] { return prim::catch_h(io(eval_shared), handler(h), w); };
  Ref target = prim::fork_h(io(target_main), w);
  ASSERT_TRUE(eventually([] { return spinning.load(); }));
  Ref exception = killed();
  // Thrown from the main thread while the target is still looping inside shared.
  prim::killThread_h(target, exception, w);
  ASSERT_TRUE(ended(target));
  EXPECT_EQ(caught, exception);
  EXPECT_EQ(shared.obj()->info_relaxed()->type(), rts::THUNK_0_1);  // put back, not a black hole
  stop_spinning = true;
  // Demands shared again on the main thread; with stop_spinning set, the re-run returns 42 at
  // once.
  EXPECT_EQ(unbox(shared), 42);
}

TEST(AsyncExceptions, ThrowingToOneselfRaisesAtOnceEvenMasked) {
  // The current thread as a reference with tag 0, the form the thread primitives take.
  Ref self = Ref::make(rts::current_thread(), 0);
  Ref exception = killed();
  Action kill_self = [&]() -> Ref {
    prim::killThread_h(self, exception, w);
    // Gives the lambda a result type; the catch is expected to hand back the exception rather than
    // this value.
    return box(0);
  };
  Action masked = [&] { return prim::maskUninterruptible_h(io(kill_self), w); };
  Handler h = [&](Ref e) { return e; };
  EXPECT_EQ(prim::catch_h(io(masked), handler(h), w), exception);
}

TEST(AsyncExceptions, ThrowingToAnEndedThreadDoesNothing) {
  Watchdog dog;
  Action fine = [&] { return unit; };
  Ref t = prim::fork_h(io(fine), w);
  ASSERT_TRUE(ended(t));
  prim::killThread_h(t, killed(), w);
  // The throw leaves a finished thread finished, not died.
  EXPECT_EQ(status(t), rts::kThreadFinished);
}

// A thread waiting for a thunk that another thread evaluates is at an interruptible point.
Ref gate;  // static data: seen by the collector
// Evaluating this thunk blocks its owner on gate, so the thunk stays under evaluation for as long
// as the test leaves gate empty.
Ref wait_at_gate(int64_t) { return prim::takeMVar_h(gate, World{}); }

TEST(AsyncExceptions, AThreadWaitingForAnotherThreadsThunkCanBeInterrupted) {
  Watchdog dog;
  gate = prim::newMVar_h(w);
  Ref slow = rts::thunk<wait_at_gate>(int64_t{0});
  Action owner_main = [&] {
    rts::demand(slow);
    return unit;
  };
  Ref owner = prim::fork_h(io(owner_main), w);
  // Owner blocked on the MVar means it is inside slow, holding it as a black hole.
  ASSERT_TRUE(blocked_on(owner, rts::BlockedOnMVar));

  Ref caught{0};
  Action wait_slow = [&] {
    rts::demand(slow);
    return unit;
  };
  Handler h = [&](Ref e) {
    caught = e;
    return unit;
  };
  Action waiter_main = [&] { return prim::catch_h(io(wait_slow), handler(h), w); };
  Ref waiter = prim::fork_h(io(waiter_main), w);
  // The second demand of slow finds it under evaluation by owner and waits on the black hole.
  ASSERT_TRUE(blocked_on(waiter, rts::BlockedOnBlackHole));
  Ref exception = killed();
  prim::killThread_h(waiter, exception, w);
  ASSERT_TRUE(ended(waiter));
  EXPECT_EQ(caught, exception);
  // Filling the gate lets owner finish slow; its value 7 shows that interrupting the waiter did
  // not disturb the thunk.
  prim::putMVar_h(gate, box(7), w);
  ASSERT_TRUE(ended(owner));
  EXPECT_EQ(unbox(slow), 7);
}

/*
 * Two threads, each evaluating a thunk whose value needs the other's: at least one of them ends in
 * the non-termination exception instead of both waiting forever.
 */
std::atomic<int> started{0};
Ref thunk_x, thunk_y;  // static data: seen by the collector
// Counts the threads that have entered, and spins until both are inside their own thunk before
// demanding the other's. Each thread then holds one thunk and needs the other, which closes the
// cycle. which 0 is thunk_x, which needs thunk_y.
Ref needs_the_other(int64_t which) {
  started++;
  while (started.load() < 2) std::this_thread::yield();
  return rts::eval(which == 0 ? thunk_y : thunk_x);
}

TEST(AsyncExceptions, TwoThreadsWaitingForEachOthersThunksDoNotHang) {
  Watchdog dog;
  started = 0;
  thunk_x = rts::thunk<needs_the_other>(int64_t{0});
  thunk_y = rts::thunk<needs_the_other>(int64_t{1});
  std::atomic<int> loops{0};
  // A thread whose evaluation got a value never writes its slot, so null counts as a pass in the
  // check below.
  Ref results[2] = {Ref{0}, Ref{0}};
  Action eval_x = [&] { return rts::eval(thunk_x); };
  Action eval_y = [&] { return rts::eval(thunk_y); };
  Handler h0 = [&](Ref e) {
    results[0] = e;
    loops++;
    return unit;
  };
  Handler h1 = [&](Ref e) {
    results[1] = e;
    loops++;
    return unit;
  };
  Action t0 = [&] { return prim::catch_h(io(eval_x), handler(h0), w); };
  Action t1 = [&] { return prim::catch_h(io(eval_y), handler(h1), w); };
  Ref a = prim::fork_h(io(t0), w);
  Ref b = prim::fork_h(io(t1), w);
  ASSERT_TRUE(ended(a));
  ASSERT_TRUE(ended(b));
  EXPECT_GE(loops.load(), 1);
  for (Ref r : results) EXPECT_TRUE(r.null() || r == rts::non_termination);
}

TEST(Threads, StatusLabelsAndTheListOfThreads) {
  Watchdog dog;
  Ref gate = prim::newMVar_h(w);
  Action wait_gate = [&] { return prim::takeMVar_h(gate, w); };
  Ref plain = prim::fork_h(io(wait_gate), w);
  // Pinned to capability 3; the status below reports that 3 and a pinned flag of 1.
  Ref pinned = prim::forkOn_h(3, io(wait_gate), w);
  ASSERT_TRUE(blocked_on(plain, rts::BlockedOnMVar));
  ASSERT_TRUE(blocked_on(pinned, rts::BlockedOnMVar));
  // The tuple is the status code, the capability and the pinned flag; the status code 1 here is
  // the one blocked_on just matched as BlockedOnMVar.
  EXPECT_EQ(prim::threadStatus_h(plain, w), std::make_tuple(int64_t{1}, int64_t{0}, int64_t{0}));
  EXPECT_EQ(prim::threadStatus_h(pinned, w), std::make_tuple(int64_t{1}, int64_t{3}, int64_t{1}));

  // A first element of 0 means the thread has no label yet; after labelThread_h it is 1, with the
  // label beside it.
  EXPECT_EQ(std::get<0>(prim::threadLabel_h(plain, w)), 0);
  Ref label = box(5);
  prim::labelThread_h(plain, label, w);
  EXPECT_EQ(prim::threadLabel_h(plain, w), std::make_tuple(int64_t{1}, label));

  // The array from listThreads_h holds its count at payload word 0 and the thread references from
  // payload word 2 on.
  auto listed = [&](Ref t) {
    Ref arr = prim::listThreads_h(w);
    rts::Word n = rts::payload(arr.obj())[0];
    for (rts::Word i = 0; i < n; i++)
      if (rts::payload(arr.obj())[2 + i] == t.bits) return true;
    return false;
  };
  EXPECT_TRUE(listed(plain));
  EXPECT_TRUE(listed(Ref::make(rts::current_thread(), 0)));
  // Two puts, one for each of the two threads waiting on gate.
  prim::putMVar_h(gate, unit, w);
  prim::putMVar_h(gate, unit, w);
  ASSERT_TRUE(ended(plain));
  ASSERT_TRUE(ended(pinned));
  // A thread that has ended no longer appears in the list.
  EXPECT_FALSE(listed(plain));
  EXPECT_EQ(prim::isCurrentThreadBound_h(w), 1);
}

TEST(Waiting, DelayWaitsAndIsInterruptible) {
  Watchdog dog;
  auto t0 = std::chrono::steady_clock::now();
  // The argument is in microseconds: 20000 is 20 ms.
  prim::delay_h(20000, w);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(20));

  Ref caught{0};
  Action sleep_long = [&] {
    // 60 s, longer than the watchdog's limit, so only the kill can end this wait in time.
    prim::delay_h(60'000'000, w);
    return unit;
  };
  Handler h = [&](Ref e) {
    caught = e;
    return unit;
  };
  Action main_ = [&] { return prim::catch_h(io(sleep_long), handler(h), w); };
  Ref t = prim::fork_h(io(main_), w);
  ASSERT_TRUE(blocked_on(t, rts::BlockedOnDelay));
  Ref exception = killed();
  prim::killThread_h(t, exception, w);
  ASSERT_TRUE(ended(t));
  EXPECT_EQ(caught, exception);
}

TEST(Waiting, WaitReadReturnsWhenDataArrivesAndIsInterruptible) {
  Watchdog dog;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::atomic<bool> readable{false};
  Action wait_read = [&] {
    prim::waitRead_h(fds[0], w);
    readable = true;
    return unit;
  };
  Ref reader = prim::fork_h(io(wait_read), w);
  ASSERT_TRUE(blocked_on(reader, rts::BlockedOnRead));
  EXPECT_FALSE(readable);
  // One byte makes the read end ready, which should wake the reader.
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  ASSERT_TRUE(ended(reader));
  EXPECT_TRUE(readable);
  prim::waitWrite_h(fds[1], w);  // a pipe with room is writable at once

  char c;
  // Drains that byte so the pipe is empty again and the next wait really blocks.
  ASSERT_EQ(read(fds[0], &c, 1), 1);
  Ref caught{0};
  Handler h = [&](Ref e) {
    caught = e;
    return unit;
  };
  Action guarded = [&] { return prim::catch_h(io(wait_read), handler(h), w); };
  readable = false;
  Ref t = prim::fork_h(io(guarded), w);
  ASSERT_TRUE(blocked_on(t, rts::BlockedOnRead));
  Ref exception = killed();
  prim::killThread_h(t, exception, w);
  ASSERT_TRUE(ended(t));
  EXPECT_EQ(caught, exception);
  // Still false: the kill ended the wait, not data arriving.
  EXPECT_FALSE(readable);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
