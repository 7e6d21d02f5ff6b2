// Synchronising variables and I/O ports: hand-off between threads, first-in-first-out service,
// readers, the try forms, and interruption of a waiting thread.
#include <atomic>
#include <vector>

#include "thread_fixtures.hpp"

namespace {

using fixtures::box;
using fixtures::unbox;
using rts::Ref;
using rts::World;
using namespace tfix;

constexpr World w{};

TEST(MVar, PingPongBetweenTwoThreads) {
  Watchdog dog;
  constexpr int64_t kRounds = 100'000;
  Ref ping = prim::newMVar_h(w);
  Ref pong = prim::newMVar_h(w);
  // The echo thread's loop takes each number from ping and puts that number plus one into pong. In
  // round 0 the main thread puts 0 and gets back 1, which adds 1 to the sum.
  Action echo = [&] {
    for (int64_t i = 0; i < kRounds; i++) {
      Ref v = prim::takeMVar_h(ping, w);
      prim::putMVar_h(pong, box(unbox(v) + 1), w);
    }
    return unit;
  };
  // The echo thread is forked before any put. The main thread's first put then finds ping empty,
  // and its take on pong waits until echo has answered.
  Ref t = prim::fork_h(io(echo), w);
  int64_t sum = 0;
  for (int64_t i = 0; i < kRounds; i++) {
    prim::putMVar_h(ping, box(i), w);
    sum += unbox(prim::takeMVar_h(pong, w)) - i;
  }
  // Each round adds (i + 1) - i = 1, so 100000 rounds give 100000. A value lost, duplicated or
  // paired with the wrong round changes the sum.
  EXPECT_EQ(sum, kRounds);
  // Echo has made exactly kRounds takes, so it ends once the last answer is taken.
  ASSERT_TRUE(ended(t));
}

// Waiters are served in the order they came: takers of an empty variable, putters of a full one.
TEST(MVar, WaitersAreServedFirstInFirstOut) {
  Watchdog dog;
  constexpr int kWaiters = 4;
  Ref mv = prim::newMVar_h(w);
  Ref got[kWaiters] = {};
  Action takers[kWaiters];
  Ref threads[kWaiters];
  // Each taker is forked and seen blocked before the next is forked. This fixes the queue order as
  // 0, 1, 2, 3. The captured got, mv and takers must outlive the threads, which they do as locals
  // of this test.
  for (int i = 0; i < kWaiters; i++) {
    takers[i] = [&, i] {
      got[i] = prim::takeMVar_h(mv, w);
      return unit;
    };
    threads[i] = prim::fork_h(io(takers[i]), w);
    ASSERT_TRUE(blocked_on(threads[i], rts::BlockedOnMVar));
  }
  // Each put must go to the oldest waiting taker: put i ends thread i, and that thread got i.
  for (int i = 0; i < kWaiters; i++) {
    prim::putMVar_h(mv, box(i), w);
    ASSERT_TRUE(ended(threads[i]));
    EXPECT_EQ(unbox(got[i]), i);
  }

  // A full variable holding 100 makes the next four putters block in order, with putter i offering
  // 101 + i.
  prim::putMVar_h(mv, box(100), w);
  Action putters[kWaiters];
  for (int i = 0; i < kWaiters; i++) {
    putters[i] = [&, i] {
      prim::putMVar_h(mv, box(101 + i), w);
      return unit;
    };
    threads[i] = prim::fork_h(io(putters[i]), w);
    ASSERT_TRUE(blocked_on(threads[i], rts::BlockedOnMVar));
  }
  // There are five takes, one more than the putters, because the first take removes the 100
  // already stored. Each later take must find the value of the oldest blocked putter, giving 100,
  // 101, 102, 103, 104. After the fifth take the variable is empty.
  for (int i = 0; i <= kWaiters; i++) EXPECT_EQ(unbox(prim::takeMVar_h(mv, w)), 100 + i);
  EXPECT_EQ(prim::isEmptyMVar_h(mv, w), 1);
}

// A put serves every waiting reader and then the first taker; the variable stays empty.
TEST(MVar, APutServesTheReadersAndThenOneTaker) {
  Watchdog dog;
  Ref mv = prim::newMVar_h(w);
  Ref read_value{0}, taken{0};
  Action reader = [&] {
    read_value = prim::readMVar_h(mv, w);
    return unit;
  };
  Action taker = [&] {
    taken = prim::takeMVar_h(mv, w);
    return unit;
  };
  Ref r = prim::fork_h(io(reader), w);
  // The reader waits in a state of its own, distinct from the taker's.
  ASSERT_TRUE(blocked_on(r, rts::BlockedOnMVarRead));
  Ref t = prim::fork_h(io(taker), w);
  ASSERT_TRUE(blocked_on(t, rts::BlockedOnMVar));
  Ref v = box(5);
  // This single put has to wake both threads. The reader does not remove the value, so the taker
  // still gets it and the variable ends up empty.
  prim::putMVar_h(mv, v, w);
  ASSERT_TRUE(ended(r));
  ASSERT_TRUE(ended(t));
  // The Refs are compared, so both threads must hold the very object that was put.
  EXPECT_EQ(read_value, v);
  EXPECT_EQ(taken, v);
  EXPECT_EQ(prim::isEmptyMVar_h(mv, w), 1);
}

TEST(MVar, TheTryFormsNeverWait) {
  Ref mv = prim::newMVar_h(w);
  Ref v = box(1);
  // On an empty variable both try forms return flag 0 at once instead of waiting.
  EXPECT_EQ(std::get<0>(prim::tryTakeMVar_h(mv, w)), 0);
  EXPECT_EQ(std::get<0>(prim::tryReadMVar_h(mv, w)), 0);
  EXPECT_EQ(prim::tryPutMVar_h(mv, v, w), 1);
  // A try-put into a full variable returns 0 and stores nothing. The reads that follow still see
  // v, not box(2).
  EXPECT_EQ(prim::tryPutMVar_h(mv, box(2), w), 0);
  EXPECT_EQ(prim::isEmptyMVar_h(mv, w), 0);
  EXPECT_EQ(prim::tryReadMVar_h(mv, w), std::make_tuple(int64_t{1}, v));
  // Reading leaves the value in place; only the try-take below empties the variable.
  EXPECT_EQ(prim::readMVar_h(mv, w), v);
  EXPECT_EQ(prim::tryTakeMVar_h(mv, w), std::make_tuple(int64_t{1}, v));
  EXPECT_EQ(prim::isEmptyMVar_h(mv, w), 1);
}

// An interrupted taker leaves the queue: the next value goes to the taker behind it.
TEST(MVar, AnInterruptedWaiterLeavesTheQueue) {
  Watchdog dog;
  Ref mv = prim::newMVar_h(w);
  Ref caught{0}, second_got{0};
  Action take = [&] { return prim::takeMVar_h(mv, w); };
  Handler h = [&](Ref e) {
    caught = e;
    return unit;
  };
  // The first taker waits inside catch_h. An exception thrown at it while it is blocked reaches h,
  // which records it, and the thread then ends normally.
  Action first = [&] { return prim::catch_h(io(take), handler(h), w); };
  Action second = [&] {
    second_got = prim::takeMVar_h(mv, w);
    return unit;
  };
  Ref t1 = prim::fork_h(io(first), w);
  ASSERT_TRUE(blocked_on(t1, rts::BlockedOnMVar));
  Ref t2 = prim::fork_h(io(second), w);
  ASSERT_TRUE(blocked_on(t2, rts::BlockedOnMVar));
  Ref exception = box(-1);
  prim::killThread_h(t1, exception, w);
  ASSERT_TRUE(ended(t1));
  EXPECT_EQ(caught, exception);
  Ref v = box(9);
  // If the killed taker were still queued, this value would be handed to it and t2 would stay
  // blocked.
  prim::putMVar_h(mv, v, w);
  ASSERT_TRUE(ended(t2));
  EXPECT_EQ(second_got, v);
}

TEST(IOPort, IsWrittenOnceAndReadByAWaitingThread) {
  Watchdog dog;
  Ref port = prim::newIOPort_h(w);
  Ref got{0};
  Action reader = [&] {
    got = prim::readIOPort_h(port, w);
    return unit;
  };
  Ref t = prim::fork_h(io(reader), w);
  // A reader of an empty port shows the same blocked state as a taker of an empty variable.
  ASSERT_TRUE(blocked_on(t, rts::BlockedOnMVar));
  Ref v = box(3);
  EXPECT_EQ(prim::writeIOPort_h(port, v, w), 1);
  ASSERT_TRUE(ended(t));
  EXPECT_EQ(got, v);
  // After the reader has been served, one more write of v reports 1 and a write of another value
  // reports 0.
  EXPECT_EQ(prim::writeIOPort_h(port, v, w), 1);
  EXPECT_EQ(prim::writeIOPort_h(port, box(4), w), 0);
}

}  // namespace
