// Stack snapshots and frames: the transaction frames' payloads, frames of several words across
// chunks, the standard argument bitmaps, and copies of other threads' stacks (blocked, running,
// ended, asking each other, and a requester interrupted while it waits).
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "thread_fixtures.hpp"

namespace {

using fixtures::box;
using fixtures::unbox;
using rts::Ref;
using rts::Word;
using rts::World;
using namespace tfix;

constexpr World w{};

// One frame of a snapshot: its closure type and payload words.
struct CopiedFrame {
  uint32_t type;
  std::vector<Word> payload;
  bool operator==(const CopiedFrame&) const = default;
};

// The frames of a stack, top first, across chunks.  Each chunk's frames must end exactly at the
// end of its area, and only an underflow frame may end a chunk that is not the last.
std::vector<CopiedFrame> frames_of(rts::Stack* s) {
  std::vector<CopiedFrame> out;
  for (;;) {
    rts::Word* sp = s->sp;
    rts::Stack* next = nullptr;
    while (sp < s->end()) {
      auto* info = reinterpret_cast<const rts::Info*>(sp[0]);
      unsigned n = unsigned(info->layout_word() & 0x3f);
      out.push_back({info->type(), std::vector<Word>(sp + 1, sp + 1 + n)});
      if (info->type() == rts::UNDERFLOW_FRAME) next = reinterpret_cast<rts::Stack*>(sp[1]);
      sp += 1 + n;
    }
    EXPECT_EQ(sp, s->end());
    if (next == nullptr) return out;
    EXPECT_EQ(out.back().type, rts::UNDERFLOW_FRAME);
    s = next;
  }
}

std::vector<uint32_t> types_of(const std::vector<CopiedFrame>& frames) {
  std::vector<uint32_t> out;
  for (const CopiedFrame& f : frames) out.push_back(f.type);
  return out;
}

rts::Stack* stack_of(Ref snapshot) { return reinterpret_cast<rts::Stack*>(snapshot.obj()); }
rts::Stack* my_snapshot() { return stack_of(prim::cloneMyStack_h(w)); }

TEST(Frames, TransactionFramesCarryTheirPayloads) {
  rts::Stack* in_first = nullptr;
  rts::Stack* in_alternative = nullptr;
  Action first = [&]() -> Ref {
    in_first = my_snapshot();
    prim::retry_h(w);
  };
  Action alternative = [&] {
    in_alternative = my_snapshot();
    return unit;
  };
  Ref first_io = io(first), alternative_io = io(alternative);
  Action choice = [&] { return prim::catchRetry_h(first_io, alternative_io, w); };
  Ref choice_io = io(choice);
  Handler h = [&](Ref e) { return e; };
  Ref handler_fn = handler(h);
  Action guarded = [&] { return prim::catchSTM_h(choice_io, handler_fn, w); };
  Ref guarded_io = io(guarded);
  prim::atomically_h(guarded_io, w);

  using namespace rts;
  for (rts::Stack* s : {in_first, in_alternative}) {
    Word running = s == in_first ? 0 : 1;
    std::vector<CopiedFrame> frames = frames_of(s);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0],
              (CopiedFrame{CATCH_RETRY_FRAME, {running, first_io.bits, alternative_io.bits}}));
    EXPECT_EQ(frames[1], (CopiedFrame{CATCH_STM_FRAME, {choice_io.bits, handler_fn.bits}}));
    EXPECT_EQ(frames[2], (CopiedFrame{ATOMICALLY_FRAME, {guarded_io.bits, no_object.bits}}));
    EXPECT_EQ(frames[3].type, STOP_FRAME);
    // Only the running-alternative word is raw.
    auto* info = reinterpret_cast<const rts::Info*>(s->sp[0]);
    EXPECT_EQ(info->layout_word() >> 6, 1u);
  }
  EXPECT_EQ(types_of(frames_of(rts::ctx()->stack)), std::vector<uint32_t>{STOP_FRAME});
}

// A frame of three payload words, the last two raw.
constinit const rts::FrameInfoTable wide_table = {
    rts::frame_bitmap(3, 0b110), rts::RET_SMALL, 0, {nullptr}};

// `depth` wide frames, then a snapshot; raises at the bottom when asked.
rts::Stack* deep_snapshot = nullptr;
void push_wide(Word depth, bool raise) {
  if (depth == 0) {
    deep_snapshot = my_snapshot();
    if (raise) rts::raise_overflow();
    return;
  }
  rts::WideFrame<3> frame(rts::ctx(), &wide_table.info, {box(int64_t(depth)).bits, depth, 0});
  frame.payload(2) = depth * 10;
  push_wide(depth - 1, raise);
}

TEST(Frames, WideFramesSpreadOverChunksAndArePoppedWhileUnwinding) {
  rts::Stack* bottom = rts::ctx()->stack;
  // The first chunk holds 1024 words: 600 frames of four words need a second one.
  push_wide(600, false);
  Word depth = 1;
  int underflows = 0;
  for (const CopiedFrame& f : frames_of(deep_snapshot)) {
    if (f.type == rts::UNDERFLOW_FRAME) {
      underflows++;
    } else if (f.type == rts::RET_SMALL) {
      ASSERT_EQ(f.payload.size(), 3u);
      EXPECT_EQ(unbox(Ref{f.payload[0]}), int64_t(depth));
      EXPECT_EQ(f.payload[1], depth);
      EXPECT_EQ(f.payload[2], depth * 10);
      depth++;
    } else {
      EXPECT_EQ(f.type, rts::STOP_FRAME);
    }
  }
  EXPECT_EQ(depth, 601u);
  EXPECT_GE(underflows, 1);
  EXPECT_EQ(rts::ctx()->stack, bottom);
  EXPECT_EQ(types_of(frames_of(rts::ctx()->stack)), std::vector<uint32_t>{rts::STOP_FRAME});

  Ref r = rts::catching(
      [] {
        push_wide(600, true);
        return box(0);
      },
      [](Ref e) { return e; });
  EXPECT_EQ(r, rts::arith_overflow);
  EXPECT_EQ(rts::ctx()->stack, bottom);
  EXPECT_EQ(types_of(frames_of(rts::ctx()->stack)), std::vector<uint32_t>{rts::STOP_FRAME});
}

// Functions of each standard argument pattern: their records' bitmaps are the table's.
Ref f_n(int64_t) { return unit; }
Ref f_p(Ref) { return unit; }
Ref f_f(float) { return unit; }
Ref f_d(double) { return unit; }
Ref f_nn(int64_t, int64_t) { return unit; }
Ref f_np(int64_t, Ref) { return unit; }
Ref f_pn(Ref, int64_t) { return unit; }
Ref f_pp(Ref, Ref) { return unit; }
Ref f_nnn(int64_t, int64_t, int64_t) { return unit; }
Ref f_nnp(int64_t, int64_t, Ref) { return unit; }
Ref f_npn(int64_t, Ref, int64_t) { return unit; }
Ref f_npp(int64_t, Ref, Ref) { return unit; }
Ref f_pnn(Ref, int64_t, int64_t) { return unit; }
Ref f_pnp(Ref, int64_t, Ref) { return unit; }
Ref f_ppn(Ref, Ref, int64_t) { return unit; }
Ref f_ppp(Ref, Ref, Ref) { return unit; }
Ref f_p4(Ref, Ref, Ref, Ref) { return unit; }
Ref f_p5(Ref, Ref, Ref, Ref, Ref) { return unit; }
Ref f_p6(Ref, Ref, Ref, Ref, Ref, Ref) { return unit; }
Ref f_p7(Ref, Ref, Ref, Ref, Ref, Ref, Ref) { return unit; }
Ref f_p8(Ref, Ref, Ref, Ref, Ref, Ref, Ref, Ref) { return unit; }

TEST(Frames, StandardArgumentBitmapsAreThoseOfFunctionsOfThosePatterns) {
  using namespace rts;
  struct Case {
    FunType type;
    Ref f;
  } cases[] = {
      {ARG_N, fun<f_n>()},         {ARG_P, fun<f_p>()},       {ARG_F, fun<f_f>()},
      {ARG_D, fun<f_d>()},         {ARG_L, fun<f_n>()},       {ARG_NN, fun<f_nn>()},
      {ARG_NP, fun<f_np>()},       {ARG_PN, fun<f_pn>()},     {ARG_PP, fun<f_pp>()},
      {ARG_NNN, fun<f_nnn>()},     {ARG_NNP, fun<f_nnp>()},   {ARG_NPN, fun<f_npn>()},
      {ARG_NPP, fun<f_npp>()},     {ARG_PNN, fun<f_pnn>()},   {ARG_PNP, fun<f_pnp>()},
      {ARG_PPN, fun<f_ppn>()},     {ARG_PPP, fun<f_ppp>()},   {ARG_PPPP, fun<f_p4>()},
      {ARG_PPPPP, fun<f_p5>()},    {ARG_PPPPPP, fun<f_p6>()}, {ARG_PPPPPPP, fun<f_p7>()},
      {ARG_PPPPPPPP, fun<f_p8>()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(stg_arg_bitmaps[c.type], fun_table(c.f.obj()->info_relaxed()).extra.arg_bitmap);
  }
  // No argument; vectors of two, four and eight raw words.
  EXPECT_EQ(stg_arg_bitmaps[ARG_NONE], 0u);
  EXPECT_EQ(stg_arg_bitmaps[ARG_V16], frame_bitmap(2, 0b11));
  EXPECT_EQ(stg_arg_bitmaps[ARG_V32], frame_bitmap(4, 0b1111));
  EXPECT_EQ(stg_arg_bitmaps[ARG_V64], frame_bitmap(8, 0xff));
}

// ---- Copies of other threads' stacks -----------------------------------------------------------

Ref killed() { return box(-99); }
Ref take_from(Ref mv) { return prim::takeMVar_h(mv, w); }
// n nested evaluations, each an UPDATE frame while the next runs; every evaluation polls.
Ref nest(int64_t n) {
  if (n == 0) return box(0);
  return box(unbox(rts::thunk<nest>(n - 1)) + 1);
}
Ref copy_of(Ref thread) { return prim::cloneThreadStack_h(thread, w); }

TEST(Snapshots, ABlockedThreadIsCopiedWhereItWaitsAndAnEndedOneAsItEnded) {
  Watchdog dog;
  Ref mv = prim::newMVar_h(w);
  Ref waiting = rts::thunk<take_from>(mv);
  Action body = [&] { return rts::eval(waiting); };
  Handler h = [&](Ref e) { return e; };
  Ref body_io = io(body), handler_fn = handler(h);
  Action main = [&] { return prim::catch_h(body_io, handler_fn, w); };
  Ref t = prim::fork_h(io(main), w);
  ASSERT_TRUE(blocked_on(t, rts::BlockedOnMVar));
  std::vector<CopiedFrame> frames = frames_of(stack_of(copy_of(t)));
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0], (CopiedFrame{rts::UPDATE_FRAME, {waiting.bits}}));
  EXPECT_EQ(frames[1], (CopiedFrame{rts::CATCH_FRAME, {handler_fn.bits}}));
  EXPECT_EQ(frames[2].type, rts::STOP_FRAME);
  // The copy is the thread's no more: it stays as it was while the thread goes on and ends.
  Ref copy = copy_of(t);
  prim::putMVar_h(mv, box(5), w);
  ASSERT_TRUE(ended(t));
  EXPECT_EQ(unbox(waiting), 5);
  EXPECT_EQ(frames_of(stack_of(copy)), frames);
  EXPECT_EQ(types_of(frames_of(stack_of(copy_of(t)))), std::vector<uint32_t>{rts::STOP_FRAME});
}

/*
 * A running thread evaluates nested thunks, deep enough for a second chunk, over and over, while
 * this one copies its stack: every copy is whole (each chunk's frames end at its end, only
 * UPDATE, UNDERFLOW and STOP frames, no more UPDATE frames than the nesting).  The thread makes
 * the copies at its polls whatever its masking state.
 */
TEST(Snapshots, ARunningThreadIsCopiedWholeAtItsPollsEvenMasked) {
  Watchdog dog(std::chrono::seconds(120));
  const int64_t depth = int64_t(rts::gc_stress_size(1500, 600));
  using Masker = Ref (*)(Ref, World);
  Masker plain = [](Ref io, World) { return rts::run_io(io); };
  for (Masker mask : {plain, Masker(prim::maskUninterruptible_h)}) {
    std::atomic<bool> stop{false};
    Action busy = [&] {
      while (!stop) (void)unbox(rts::thunk<nest>(depth));
      return unit;
    };
    Ref busy_io = io(busy);
    Action main = [&] { return mask(busy_io, w); };
    Ref t = prim::fork_h(io(main), w);
    size_t deepest = 0;
    for (int i = 0; i < 40; i++) {
      std::vector<CopiedFrame> frames = frames_of(stack_of(copy_of(t)));
      size_t updates = 0;
      for (const CopiedFrame& f : frames) {
        if (f.type == rts::UPDATE_FRAME) {
          updates++;
          EXPECT_NE(f.payload[0], 0u);
        } else if (f.type != rts::UNDERFLOW_FRAME) {
          EXPECT_EQ(&f, &frames.back());
          EXPECT_EQ(f.type, rts::STOP_FRAME);
        }
      }
      EXPECT_LE(updates, size_t(depth) + 1);
      deepest = std::max(deepest, updates);
    }
    EXPECT_GT(deepest, 0u);
    stop = true;
    ASSERT_TRUE(ended(t));
    EXPECT_EQ(status(t), rts::kThreadFinished);
  }
}

TEST(Snapshots, ARequesterWaitingForAThreadThatDoesNotPollIsInterruptible) {
  Watchdog dog;
  std::atomic<bool> go{false}, looping{false}, stop{false};
  // Plain C++ until `go`, which polls nowhere; then evaluations until `stop`.
  Action quiet = [&] {
    looping = true;
    while (!go) std::this_thread::yield();
    while (!stop) (void)unbox(rts::thunk<nest>(int64_t{3}));
    return unit;
  };
  Ref target = prim::fork_h(io(quiet), w);
  ASSERT_TRUE(eventually([&] { return looping.load(); }));

  std::atomic<bool> copied{false};
  Ref caught{0};
  Action ask = [&] {
    copy_of(target);
    copied = true;
    return unit;
  };
  Handler h = [&](Ref e) {
    caught = e;
    return unit;
  };
  Action requester_main = [&] { return prim::catch_h(io(ask), handler(h), w); };
  Ref requester = prim::fork_h(io(requester_main), w);
  ASSERT_TRUE(blocked_on(requester, rts::BlockedOnMsgThrowTo));
  Ref exception = killed();
  prim::killThread_h(requester, exception, w);
  ASSERT_TRUE(ended(requester));
  EXPECT_FALSE(copied.load());
  EXPECT_EQ(caught, exception);
  // The request was withdrawn: nothing is left in the target's queue to raise or serve.
  auto* t = reinterpret_cast<rts::ThreadObj*>(target.obj());
  EXPECT_EQ(std::atomic_ref<Word>(t->blocked_exceptions.bits).load(), 0u);

  // A requester that waits on is served once the target polls.
  std::thread starter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    go = true;
  });
  std::vector<CopiedFrame> frames = frames_of(stack_of(copy_of(target)));
  starter.join();
  EXPECT_EQ(frames.back().type, rts::STOP_FRAME);
  stop = true;
  ASSERT_TRUE(ended(target));
  EXPECT_EQ(status(target), rts::kThreadFinished);
}

TEST(Snapshots, TwoThreadsCopyingEachOthersStacksBothFinish) {
  Watchdog dog(std::chrono::seconds(60));
  std::atomic<Word> ids[2] = {0, 0};
  std::atomic<int> copies[2] = {0, 0};
  Action copier[2];
  for (int me = 0; me < 2; me++) {
    copier[me] = [&, me] {
      while (ids[0] == 0 || ids[1] == 0) std::this_thread::yield();
      Ref other{ids[1 - me].load()};
      for (int i = 0; i < 50; i++) {
        (void)unbox(rts::thunk<nest>(int64_t{5}));
        if (frames_of(stack_of(copy_of(other))).back().type == rts::STOP_FRAME) copies[me]++;
      }
      return unit;
    };
  }
  Ref a = prim::fork_h(io(copier[0]), w);
  Ref b = prim::fork_h(io(copier[1]), w);
  ids[0] = a.bits;
  ids[1] = b.bits;
  ASSERT_TRUE(ended(a));
  ASSERT_TRUE(ended(b));
  EXPECT_EQ(copies[0].load(), 50);
  EXPECT_EQ(copies[1].load(), 50);
}

}  // namespace
