// Transactions: commit, retry and its wake-up, the nested branches of catchRetry# and catchSTM#,
// contention, the frames on the language stack, and interruption of a retried transaction.
#include <atomic>
#include <string>
#include <vector>

#include "thread_fixtures.hpp"

namespace {

using fixtures::box;
using fixtures::unbox;
using rts::Ref;
using rts::World;
using namespace tfix;

// One default-made World value, passed as the state argument of every primitive call in this file.
constexpr World w{};

Ref read(Ref tv) { return prim::readTVar_h(tv, w); }
// Inside a transaction, reads see the transaction's own earlier writes. read_io below reads
// outside any transaction, so the tests use it after a commit to check what was actually
// committed.
int64_t read_int(Ref tv) { return unbox(prim::readTVar_h(tv, w)); }
void write_int(Ref tv, int64_t v) { prim::writeTVar_h(tv, box(v), w); }
int64_t read_io(Ref tv) { return unbox(prim::readTVarIO_h(tv, w)); }

// Starting from a=1 and b=2, the swap leaves a=2 and b=1. The in-transaction reads already see
// those writes, so the result is 2*10+1=21.
TEST(STM, ATransactionSeesItsOwnWritesAndCommitsThem) {
  Ref a = prim::newTVar_h(box(1), w);
  Ref b = prim::newTVar_h(box(2), w);
  Action swap = [&] {
    Ref x = read(a);
    prim::writeTVar_h(a, read(b), w);
    prim::writeTVar_h(b, x, w);
    return box(read_int(a) * 10 + read_int(b));
  };
  EXPECT_EQ(unbox(prim::atomically_h(io(swap), w)), 21);
  EXPECT_EQ(read_io(a), 2);
  EXPECT_EQ(read_io(b), 1);
}

TEST(STM, AnExceptionDropsTheWritesAndPropagates) {
  Ref a = prim::newTVar_h(box(1), w);
  Action fails = [&]() -> Ref {
    // The write of 5 happens before the raise. a still reading 1 afterwards shows the raise threw
    // away the uncommitted write.
    write_int(a, 5);
    rts::raise_overflow();
  };
  Action tx = [&] { return prim::atomically_h(io(fails), w); };
  Handler h = [&](Ref e) { return e; };
  // The handler returns the exception value itself, so catch_h yields arith_overflow.
  EXPECT_EQ(prim::catch_h(io(tx), handler(h), w), rts::arith_overflow);
  EXPECT_EQ(read_io(a), 1);
}

TEST(STM, RetryWakesWhenAVariableItReadIsWritten) {
  Watchdog dog;
  Ref flag = prim::newTVar_h(box(0), w);
  Ref other = prim::newTVar_h(box(0), w);
  // Counts how many times the transaction body runs, so the test can check that one relevant write
  // reruns it exactly once.
  std::atomic<int> runs{0};
  Action wait_flag = [&] {
    runs++;
    if (read_int(flag) == 0) prim::retry_h(w);
    return read(flag);
  };
  // Written by the forked thread; it is read only after ended(t) has been confirmed.
  Ref got{0};
  Action waiter = [&] {
    got = prim::atomically_h(io(wait_flag), w);
    return unit;
  };
  Ref t = prim::fork_h(io(waiter), w);
  ASSERT_TRUE(blocked_on(t, rts::BlockedOnSTM));
  // A write to a variable it did not read leaves it asleep.
  Action touch_other = [&] {
    write_int(other, 1);
    return unit;
  };
  prim::atomically_h(io(touch_other), w);
  // Gives a wrongly woken waiter time to leave BlockedOnSTM before its status is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(status(t), rts::BlockedOnSTM);
  // Taken after the write to other, so the +1 below counts only the rerun caused by the write to
  // flag.
  int runs_before = runs;
  Action set_flag = [&] {
    write_int(flag, 7);
    return unit;
  };
  prim::atomically_h(io(set_flag), w);
  ASSERT_TRUE(ended(t));
  EXPECT_EQ(unbox(got), 7);
  EXPECT_EQ(runs.load(), runs_before + 1);
}

// catchSTM#: the failed branch's writes are gone when the handler runs and after the commit; the
// writes before it stay.
TEST(STM, CatchSTMDiscardsTheFailedBranchsWrites) {
  Ref a = prim::newTVar_h(box(0), w);
  Ref b = prim::newTVar_h(box(0), w);
  // Stays -1 unless the handler runs.
  int64_t seen_in_handler = -1;
  Action branch = [&]() -> Ref {
    write_int(a, 2);
    write_int(b, 2);
    rts::raise(box(-5));
  };
  Handler h = [&](Ref e) {
    // The branch's writes of 2 are gone by now, but the earlier a=1 remains, so this reads
    // 1*10+0=10.
    seen_in_handler = read_int(a) * 10 + read_int(b);
    return e;
  };
  Action tx = [&] {
    write_int(a, 1);
    return prim::catchSTM_h(io(branch), handler(h), w);
  };
  // The handler returns the raised box(-5), which becomes the committed result.
  EXPECT_EQ(unbox(prim::atomically_h(io(tx), w)), -5);
  EXPECT_EQ(seen_in_handler, 10);
  EXPECT_EQ(read_io(a), 1);
  EXPECT_EQ(read_io(b), 0);
}

// catchRetry#: a first branch that retries loses its writes and the alternative runs; when both
// retry, the whole transaction waits on what both read.
TEST(STM, CatchRetryRunsTheAlternativeWithoutTheFirstBranchsWrites) {
  Watchdog dog;
  Ref a = prim::newTVar_h(box(0), w);
  Ref b = prim::newTVar_h(box(0), w);
  Action first = [&]() -> Ref {
    // This write happens before the retry. The alternative then reads b as 0 and returns 100, and
    // b stays 0 after the commit.
    write_int(b, 9);
    if (read_int(a) == 0) prim::retry_h(w);
    return box(1);
  };
  Action alternative = [&] { return box(100 + read_int(b)); };
  Action tx = [&] { return prim::catchRetry_h(io(first), io(alternative), w); };
  EXPECT_EQ(unbox(prim::atomically_h(io(tx), w)), 100);
  EXPECT_EQ(read_io(b), 0);

  Action alternative_retries = [&]() -> Ref {
    if (read_int(b) == 0) prim::retry_h(w);
    return box(200);
  };
  // With a still 0 and b still 0, both branches retry, so the forked waiter blocks.
  Action both = [&] { return prim::catchRetry_h(io(first), io(alternative_retries), w); };
  Ref got{0};
  Action waiter = [&] {
    got = prim::atomically_h(io(both), w);
    return unit;
  };
  Ref t = prim::fork_h(io(waiter), w);
  ASSERT_TRUE(blocked_on(t, rts::BlockedOnSTM));
  Action set_a = [&] {  // read only by the first branch: it wakes the waiter all the same
    write_int(a, 1);
    return unit;
  };
  // With a=1 the first branch returns 1, and its b=9 write now commits.
  prim::atomically_h(io(set_a), w);
  ASSERT_TRUE(ended(t));
  EXPECT_EQ(unbox(got), 1);
  EXPECT_EQ(read_io(b), 9);
}

TEST(STM, ConcurrentTransfersKeepTheTotal) {
  Watchdog dog(std::chrono::seconds(60));
  constexpr int kThreads = 8, kTransactions = 10'000, kVars = 10;
  Ref vars[kVars];
  for (Ref& v : vars) v = prim::newTVar_h(box(1000), w);
  Action workers[kThreads];
  Ref threads[kThreads];
  for (int t = 0; t < kThreads; t++) {
    workers[t] = [&, t] {
      // Each thread gets its own seed and steps it with a fixed multiply-add, so every run uses
      // the same transfers.
      uint64_t seed = 0x9E3779B97F4A7C15ull * (t + 1);
      for (int i = 0; i < kTransactions; i++) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        // from and to come from different bits of the seed and may be equal. In that case the
        // second read sees the first write and the variable ends unchanged. amount is the top six
        // bits of the seed, so it ranges from 0 to 63.
        int from = int(seed >> 33) % kVars, to = int(seed >> 45) % kVars;
        int64_t amount = int64_t(seed >> 58);
        Action transfer = [&] {
          write_int(vars[from], read_int(vars[from]) - amount);
          write_int(vars[to], read_int(vars[to]) + amount);
          return unit;
        };
        prim::atomically_h(io(transfer), w);
      }
      return unit;
    };
    threads[t] = prim::fork_h(io(workers[t]), w);
  }
  // Each thread gets up to 50 s, which is within the 60 s watchdog.
  for (Ref t : threads)
    ASSERT_TRUE(eventually([&] { return status(t) == rts::kThreadFinished; },
                           std::chrono::milliseconds(50000)));
  int64_t total = 0;
  for (Ref v : vars) total += read_io(v);
  // 10 variables of 1000 each must still add up to 10000 after all 80000 transfers.
  EXPECT_EQ(total, 1000 * kVars);
}

// The closure types of a stack's frames, top first, across chunks.
std::vector<uint32_t> frame_types(rts::Stack* s) {
  std::vector<uint32_t> out;
  for (;;) {
    rts::Word* sp = s->sp;
    rts::Word* next_chunk = nullptr;
    // Each frame takes 1 plus the low six bits of its layout word. An underflow frame's second
    // word points to the next chunk, and the walk continues there once this chunk ends.
    while (sp < s->end()) {
      auto* info = reinterpret_cast<const rts::Info*>(sp[0]);
      out.push_back(info->type());
      if (info->type() == rts::UNDERFLOW_FRAME) next_chunk = reinterpret_cast<rts::Word*>(sp[1]);
      sp += 1 + (info->layout_word() & 0x3f);
    }
    if (next_chunk == nullptr) return out;
    s = reinterpret_cast<rts::Stack*>(next_chunk);
  }
}

TEST(STM, ASnapshotInsideATransactionUnderCatchShowsItsFrames) {
  rts::Stack* snapshot = nullptr;
  Action take_snapshot = [&] {
    snapshot = rts::clone_stack(rts::ctx());
    return unit;
  };
  Action never = [&] { return unit; };
  Handler h = [&](Ref e) { return e; };
  Action inner = [&] { return prim::catchRetry_h(io(take_snapshot), io(never), w); };
  Action guarded = [&] { return prim::catchSTM_h(io(inner), handler(h), w); };
  Action tx = [&] { return prim::atomically_h(io(guarded), w); };
  prim::catch_h(io(tx), handler(h), w);
  using namespace rts;
  // Frames are listed innermost first: the snapshot was taken inside catchRetry#, which sits
  // inside catchSTM#, inside atomically, inside catch.
  EXPECT_EQ(frame_types(snapshot),
            (std::vector<uint32_t>{CATCH_RETRY_FRAME, CATCH_STM_FRAME, ATOMICALLY_FRAME,
                                   CATCH_FRAME, STOP_FRAME}));
  // Once everything has returned, only the stop frame is left.
  EXPECT_EQ(frame_types(rts::ctx()->stack), std::vector<uint32_t>{STOP_FRAME});
}

TEST(STM, ATransactionWaitingInRetryCanBeInterrupted) {
  Watchdog dog;
  Ref flag = prim::newTVar_h(box(0), w);
  Action wait_flag = [&]() -> Ref {
    if (read_int(flag) == 0) prim::retry_h(w);
    return unit;
  };
  Ref caught{0};
  Action tx = [&] { return prim::atomically_h(io(wait_flag), w); };
  Handler h = [&](Ref e) {
    caught = e;
    return unit;
  };
  Action main_ = [&] { return prim::catch_h(io(tx), handler(h), w); };
  Ref t = prim::fork_h(io(main_), w);
  ASSERT_TRUE(blocked_on(t, rts::BlockedOnSTM));
  Ref exception = box(-3);
  // The exception reaches a thread that is asleep in retry. The catch_h around atomically handles
  // it, so the thread finishes normally with caught set.
  prim::killThread_h(t, exception, w);
  ASSERT_TRUE(ended(t));
  EXPECT_EQ(caught, exception);
}

TEST(STM, MisusesRaise) {
  Ref tv = prim::newTVar_h(box(0), w);
  // The inner atomically runs inside the outer transaction and must raise there.
  Action nested = [&] { return prim::atomically_h(io(nested), w); };
  Action write_outside = [&] {
    write_int(tv, 1);
    return unit;
  };
  Action retry_outside = [&] { return prim::retry_h(w); };
  // Every misuse must raise a LangException whose text mentions "transaction". ADD_FAILURE is
  // reached only if run_io returns normally.
  for (const Action* a : {&nested, &write_outside, &retry_outside}) {
    try {
      rts::run_io(io(*a));
      ADD_FAILURE() << "no exception";
    } catch (const rts::LangException& e) {
      EXPECT_NE(std::string(e.what()).find("transaction"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
