// Decoding stack snapshots: a live stack with every frame the run-time layer pushes, another
// thread's stack, the frames of the other kinds from chunks built here, the errors and when they
// come, chunks that contradict themselves, and the time of long chains.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Kiv/Exts/Heap/FFIClosures.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Thread.hpp"
#include "Kiv/Internal/Types.hpp"
#include "stack_support.hpp"

namespace {

using namespace stack_support;
using rts::World;
using support::raised;
namespace Decode = Kiv::Exts::Stack::Decode;
namespace StackSnapshot = Kiv::Internal::StackSnapshot;
namespace KT = Kiv::Types;
namespace prim = rts::prim;

Ref decode(Ref snapshot) { return rts::eval(Decode::decodeStack(snapshot, World{})); }

std::string error_at(const std::string& text, int line, int column) {
  return text + "\ncall stack:\n  error, called at libraries/kiv-introspect/Kiv/Exts/Stack/" +
         "Decode:" + std::to_string(line) + ":" + std::to_string(column) +
         " in kiv-introspect:Kiv.Exts.Stack.Decode";
}

// ---- A live stack
// --------------------------------------------------------------------------------

/*
 * The scene: nested thunks, deep enough for a second chunk, evaluate at the bottom a transaction
 * that catches (catchSTM#) a choice (catchRetry#) whose first branch catches (catch#) while it
 * evaluates a thunk, which takes the snapshot.
 */
Ref snapshot{0};
Ref take_snapshot(int64_t) {
  snapshot = StackSnapshot::cloneMyStack(World{});
  return kiv::make_int(1);
}
Ref under{0};
Ref handler_fn(Ref e, World) { return e; }
Ref body(World) { return rts::eval(under); }
Ref first(World) { return prim::catch_h(RTS_FUN(body), RTS_FUN(handler_fn), World{}); }
Ref alternative(World) { return kiv::make_int(2); }
Ref choice(World) { return prim::catchRetry_h(RTS_FUN(first), RTS_FUN(alternative), World{}); }
Ref guarded(World) { return prim::catchSTM_h(RTS_FUN(choice), RTS_FUN(handler_fn), World{}); }
Ref scene(int64_t depth) {
  if (depth > 0) return kiv::make_int(kiv::to_int(rts::thunk<scene>(depth - 1)));
  return prim::atomically_h(RTS_FUN(guarded), World{});
}

TEST(DecodeStack, ALiveStackGivesEveryFrameInOrderWithItsPayload) {
  under = rts::thunk<take_snapshot>(int64_t{0});
  const int64_t depth = 600;  // 1200 words: more than the first chunk holds
  EXPECT_EQ(kiv::to_int(rts::thunk<scene>(depth)), 1);

  Ref stack = decode(snapshot);
  EXPECT_EQ(support::tipe(Closures::ssc_info(stack)), rts::STACK);
  auto* top = reinterpret_cast<rts::Stack*>(support::unbox(snapshot).obj());
  EXPECT_EQ(support::number<uint32_t>(Closures::ssc_stack_size(stack)), top->stack_size);

  kiv::RefVector frames = frames_of(stack);
  ASSERT_GE(frames.size(), 8u);
  EXPECT_EQ(con(frames[0]), Closures::UpdateFrame_con);
  EXPECT_EQ(boxed(Closures::updatee(frames[0])), under.bits);
  EXPECT_EQ(con(frames[1]), Closures::CatchFrame_con);
  EXPECT_EQ(boxed(Closures::handler(frames[1])), RTS_FUN(handler_fn).bits);
  EXPECT_EQ(con(frames[2]), Closures::CatchRetryFrame_con);
  EXPECT_EQ(support::number<uint64_t>(Closures::running_alt_code(frames[2])), 0u);
  EXPECT_EQ(boxed(Closures::first_code(frames[2])), RTS_FUN(first).bits);
  EXPECT_EQ(boxed(Closures::alt_code(frames[2])), RTS_FUN(alternative).bits);
  EXPECT_EQ(con(frames[3]), Closures::CatchStmFrame_con);
  EXPECT_EQ(boxed(Closures::catchFrameCode(frames[3])), RTS_FUN(choice).bits);
  EXPECT_EQ(boxed(Closures::handler(frames[3])), RTS_FUN(handler_fn).bits);
  EXPECT_EQ(con(frames[4]), Closures::AtomicallyFrame_con);
  EXPECT_EQ(boxed(Closures::atomicallyFrameCode(frames[4])), RTS_FUN(guarded).bits);
  EXPECT_EQ(boxed(Closures::result(frames[4])), rts::no_object.bits);
  // Each frame's info table is its own, the bitmap word in ptrs and nptrs.
  Ref retry_itbl = Closures::info_tbl(frames[2]);
  EXPECT_EQ(support::tipe(retry_itbl), rts::CATCH_RETRY_FRAME);
  EXPECT_EQ(support::number<uint32_t>(Kiv::Exts::Heap::InfoTable::Types::ptrs(retry_itbl)),
            (1u << 6) | 3);

  // Then the nested evaluations, an underflow frame where the first chunk ends, and the stop.
  size_t updates = 0, underflow = 0;
  for (size_t k = 5; k + 1 < frames.size(); k++) {
    unsigned c = con(frames[k]);
    if (c == Closures::UnderflowFrame_con) {
      EXPECT_EQ(underflow, 0u);
      underflow = k;
    } else {
      EXPECT_EQ(c, Closures::UpdateFrame_con);
      updates++;
    }
  }
  EXPECT_EQ(updates, size_t(depth) + 1);  // scene(depth) .. scene(0)
  ASSERT_NE(underflow, 0u);
  EXPECT_EQ(con(frames.back()), Closures::StopFrame_con);
  const struct {
    unsigned con, type;
  } types[] = {{Closures::UpdateFrame_con, rts::UPDATE_FRAME},
               {Closures::CatchFrame_con, rts::CATCH_FRAME},
               {Closures::CatchRetryFrame_con, rts::CATCH_RETRY_FRAME},
               {Closures::CatchStmFrame_con, rts::CATCH_STM_FRAME},
               {Closures::AtomicallyFrame_con, rts::ATOMICALLY_FRAME},
               {Closures::UnderflowFrame_con, rts::UNDERFLOW_FRAME},
               {Closures::StopFrame_con, rts::STOP_FRAME}};
  for (Ref f : frames)
    for (auto t : types)
      if (con(f) == t.con) {
        EXPECT_EQ(frame_tipe(f), t.type);
      }

  // The underflow frame holds the decoding of the chunk below, whose frames are the very rest of
  // the list: the same cells, not a second decoding.
  Ref below = Closures::nextChunk(frames[underflow]);
  EXPECT_EQ(support::number<uint32_t>(Closures::ssc_stack_size(below)), 1024u);
  Ref rest = rts::eval(Closures::ssc_stack(stack));
  for (size_t k = 0; k <= underflow; k++) rest = rts::eval(rts::field(rest.obj(), 1));
  EXPECT_EQ(rts::eval(Closures::ssc_stack(below)).bits, rest.bits);
  EXPECT_EQ(frames_of(below).size(), frames.size() - underflow - 1);
}

// ---- Another thread's stack ------------------------------------------------------------------

Ref mvar{0};
Ref take_mvar(int64_t) { return prim::takeMVar_h(mvar, World{}); }
Ref waiting{0};
Ref explode(int64_t) { rts::raise_overflow(); }
Ref wait_on_it(World) { return rts::eval(waiting); }
Ref masked_wait(World) { return prim::maskAsyncExceptions_h(RTS_FUN(wait_on_it), World{}); }

template <class Cond>
bool eventually(Cond cond) {
  for (int i = 0; i < 20000; i++) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return false;
}
int64_t status(Ref t) { return std::get<0>(prim::threadStatus_h(t, World{})); }

TEST(DecodeStack, AnotherThreadBlockedOnAnMVarShowsWhereAndWhyItWaits) {
  mvar = prim::newMVar_h(World{});
  waiting = rts::thunk<take_mvar>(int64_t{0});
  Ref t = prim::fork_h(RTS_FUN(masked_wait), World{});
  ASSERT_TRUE(eventually([&] { return status(t) == rts::BlockedOnMVar; }));

  kiv::RefVector frames = frames_of(
      decode(StackSnapshot::cloneThreadStack(Kiv::Internal::Thread::ThreadId(t), World{})));
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(con(frames[0]), Closures::UpdateFrame_con);
  EXPECT_EQ(boxed(Closures::updatee(frames[0])), waiting.bits);
  EXPECT_EQ(con(frames[1]), Closures::StopFrame_con);

  // The thread object's fields, read from a copy of its words: blocked on an MVar, masked
  // interruptibly.  The first argument is never looked at.
  namespace FFIClosures = Kiv::Exts::Heap::FFIClosures;
  auto [record, words, refs] = prim::unpackClosure_h(t);
  (void)record;
  (void)refs;
  Ref ptr = Kiv::Internal::Types::Ptr(rts::byte_array_contents(words));
  Ref fields = rts::eval(FFIClosures::peekTSOFields(rts::thunk<explode>(int64_t{0}), ptr, World{}));
  EXPECT_EQ(con(FFIClosures::tso_what_next(fields)), Closures::ThreadRunKiv_con);
  EXPECT_EQ(con(FFIClosures::tso_why_blocked(fields)), Closures::BlockedOnMVar_con);
  kiv::RefVector flags = kiv::to_vector(FFIClosures::tso_flags(fields));
  ASSERT_EQ(flags.size(), 2u);
  EXPECT_EQ(con(flags[0]), Closures::TsoBlockx_con);
  EXPECT_EQ(con(flags[1]), Closures::TsoInterruptible_con);
  auto* tso = reinterpret_cast<rts::ThreadObj*>(t.obj());
  EXPECT_EQ(support::number<uint64_t>(FFIClosures::tso_threadId(fields)), tso->id);
  EXPECT_EQ(support::number<uint32_t>(FFIClosures::tso_tot_stack_size(fields)), 1024u);
  EXPECT_EQ(con(FFIClosures::tso_prof(fields)), Kiv::Internal::Base::Nothing_con);

  prim::putMVar_h(mvar, kiv::make_int(3), World{});
  ASSERT_TRUE(eventually([&] { return status(t) == rts::kThreadFinished; }));
  EXPECT_EQ(kiv::to_int(waiting), 3);
}

// ---- Frames the run-time layer never pushes, from chunks built here -----------------------------

Ref r(int64_t n) { return kiv::make_int(n); }

constinit const rts::FrameInfoTable ret_small_3 = small_frame(rts::RET_SMALL, 3, 0b010);
constinit const rts::FrameInfoTable catch_retry = small_frame(rts::CATCH_RETRY_FRAME, 3, 0b001);
constinit const rts::FrameInfoTable update = small_frame(rts::UPDATE_FRAME, 1);
constinit const rts::FrameInfoTable stop = small_frame(rts::STOP_FRAME, 0);
constinit const rts::FrameInfoTable underflow = small_frame(rts::UNDERFLOW_FRAME, 1);
// Large bitmaps of 64 bits (every other word raw) and of 65 (the 65th raw, from the second word).
constexpr Word kOdd = 0xaaaaaaaaaaaaaaaa;
constinit const auto ret_big_64 = big_frame<2>({64, kOdd});
constinit const auto ret_big_65 = big_frame<3>({65, kOdd, 1});
// Functions of each kind of argument bitmap: their own small one (words: raw, reference), the
// table's (ARG_PNP), a large one (three words, the middle raw).
constexpr Word kNone[1] = {0};
constinit const auto fun_gen = fun_table<1>(rts::ARG_GEN, rts::frame_bitmap(2, 0b01), kNone);
constinit const auto fun_pnp = fun_table<1>(rts::ARG_PNP, 0, kNone);
constinit const auto fun_big = fun_table<2>(rts::ARG_GEN_BIG, 0, {3, 0b010});
constinit const rts::StaticObj<0> gen_fn{&fun_gen.info}, pnp_fn{&fun_pnp.info},
    big_fn{&fun_big.info};
constinit const rts::FrameInfoTable ret_fun = small_frame(rts::RET_FUN, 0);
// A byte-code object whose bitmap (from byte 40) has two words, the second raw.
constinit const rts::StdInfoTable bco_table = {{3, 2, rts::BCO, 0}, {nullptr}};
constinit const rts::StaticObj<6> bco{&bco_table.info, {0, 0, 0, 0, 2, 0b10}};
constinit const rts::FrameInfoTable ret_bco = small_frame(rts::RET_BCO, 0);

TEST(DecodeStack, FramesOfEveryKindDecodeWithTheirPayloads) {
  std::vector<Word> w;
  auto push = [&](std::initializer_list<Word> words) { w.insert(w.end(), words); };
  Ref a = r(1), b = r(2), c = r(3), d = r(4);
  push({word_of(&ret_small_3.info), a.bits, 77, b.bits});
  push({word_of(&catch_retry.info), 1, c.bits, d.bits});
  push({word_of(&ret_big_64.info)});
  kiv::RefVector keep;
  for (int i = 0; i < 64; i++) {
    keep.push_back(r(100 + i));
    w.push_back(i % 2 ? Word(i) : keep.back().bits);
  }
  push({word_of(&ret_big_65.info)});
  for (int i = 0; i < 65; i++) w.push_back(i % 2 || i == 64 ? Word(i) : keep[i % 64].bits);
  // RET_FUN frames: size word, function (tagged), payload.
  push({word_of(&ret_fun.info), 2, Ref::make(&gen_fn, 2).bits, 5, a.bits});
  push({word_of(&ret_fun.info), 3, Ref::make(&pnp_fn, 3).bits, b.bits, 6, c.bits});
  push({word_of(&ret_fun.info), 3, Ref::make(&big_fn, 1).bits, d.bits, 7, a.bits});
  push({word_of(&ret_bco.info), Ref::make(&bco, 0).bits, b.bits, 8});
  push({word_of(&stop.info)});
  rts::Stack* chunk = make_chunk(w, 5);

  Ref stack = decode(snapshot_of(chunk));
  EXPECT_EQ(support::number<uint32_t>(Closures::ssc_stack_size(stack)), uint32_t(w.size() + 5));
  kiv::RefVector frames = frames_of(stack);
  ASSERT_EQ(frames.size(), 9u);
  using P = std::vector<std::pair<Field, Word>>;
  // Bit i of the bitmap describes word i after the frame's fixed words; 0 a reference.
  EXPECT_EQ(con(frames[0]), Closures::RetSmall_con);
  EXPECT_EQ(payload_of(Closures::stack_payload(frames[0])),
            (P{{Field::Box, a.bits}, {Field::Word, 77}, {Field::Box, b.bits}}));
  // The running-alternative word stays a word.
  EXPECT_EQ(support::number<uint64_t>(Closures::running_alt_code(frames[1])), 1u);
  EXPECT_EQ(boxed(Closures::first_code(frames[1])), c.bits);
  EXPECT_EQ(boxed(Closures::alt_code(frames[1])), d.bits);
  for (int k : {2, 3}) {
    P p = payload_of(Closures::stack_payload(frames[k]));
    ASSERT_EQ(p.size(), k == 2 ? 64u : 65u);
    for (size_t i = 0; i < p.size(); i++) {
      bool raw = i % 2 || i == 64;
      EXPECT_EQ(p[i].first, raw ? Field::Word : Field::Box) << i;
      EXPECT_EQ(p[i].second, raw ? Word(i) : keep[i % 64].bits) << i;
    }
  }
  // The function's own bitmap, the table's, a large one: the payload from word 3 on; the size is
  // the frame's word 1 and the function keeps its tag.
  struct {
    Ref fn;
    Word size;
    P payload;
  } funs[] = {
      {Ref::make(&gen_fn, 2), 2, {{Field::Word, 5}, {Field::Box, a.bits}}},
      {Ref::make(&pnp_fn, 3), 3, {{Field::Box, b.bits}, {Field::Word, 6}, {Field::Box, c.bits}}},
      {Ref::make(&big_fn, 1), 3, {{Field::Box, d.bits}, {Field::Word, 7}, {Field::Box, a.bits}}},
  };
  for (int k = 0; k < 3; k++) {
    Ref f = frames[4 + k];
    EXPECT_EQ(con(f), Closures::RetFun_con);
    EXPECT_EQ(support::number<uint64_t>(Closures::retFunSize(f)), funs[k].size);
    EXPECT_EQ(boxed(Closures::retFunFun(f)), funs[k].fn.bits);
    EXPECT_EQ(payload_of(Closures::retFunPayload(f)), funs[k].payload);
  }
  EXPECT_EQ(con(frames[7]), Closures::RetBCO_con);
  EXPECT_EQ(boxed(Closures::bco(frames[7])), Ref::make(&bco, 0).bits);
  EXPECT_EQ(payload_of(Closures::bcoArgs(frames[7])), (P{{Field::Box, b.bits}, {Field::Word, 8}}));
  EXPECT_EQ(con(frames[8]), Closures::StopFrame_con);
  // Every frame but the stop says how many words it took.
  size_t total = 1;
  for (size_t k = 0; k + 1 < frames.size(); k++)
    total += size_t(kiv::to_int(Kiv::Exts::Stack::stackFrameSize(frames[k])));
  EXPECT_EQ(total, w.size());
}

TEST(DecodeStack, AnUnderflowFrameAmidItsChunkDecodesTheChunksBelowOnTheirOwn) {
  Ref x = r(9);
  rts::Stack* below = make_chunk({word_of(&update.info), x.bits, word_of(&stop.info)});
  rts::Stack* top = make_chunk({word_of(&underflow.info), word_of(below), word_of(&stop.info)});
  kiv::RefVector frames = frames_of(decode(snapshot_of(top)));
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(con(frames[0]), Closures::UnderflowFrame_con);
  EXPECT_EQ(con(frames[1]), Closures::StopFrame_con);
  kiv::RefVector nested = frames_of(Closures::nextChunk(frames[0]));
  ASSERT_EQ(nested.size(), 2u);
  EXPECT_EQ(boxed(Closures::updatee(nested[0])), x.bits);
  EXPECT_EQ(con(nested[1]), Closures::StopFrame_con);
}

// ---- Errors
// --------------------------------------------------------------------------------------

constinit const rts::FrameInfoTable constr_frame = small_frame(rts::CONSTR, 0);
constinit const rts::FrameInfoTable type_66 = small_frame(66, 0);
constinit const auto ret_big_0 = big_frame<1>({0});
constinit const auto fun_big_0 = fun_table<1>(rts::ARG_GEN_BIG, 0, {0});
constinit const rts::StaticObj<0> big_0_fn{&fun_big_0.info};
constinit const rts::StaticObj<5> bco_0{&bco_table.info, {0, 0, 0, 0, 0}};
constinit const auto fun_99 = fun_table<1>(99, 0, kNone);
constinit const rts::StaticObj<0> fn_99{&fun_99.info};
constinit const rts::FrameInfoTable ret_small_5 = small_frame(rts::RET_SMALL, 5);
// Sizes that wrap around when the words before the payload are added to them.
constexpr Word kMax = ~Word(0);
constinit const auto ret_big_max = big_frame<1>({kMax});
constinit const auto fun_big_max = fun_table<1>(rts::ARG_GEN_BIG, 0, {kMax});
constinit const rts::StaticObj<0> big_max_fn{&fun_big_max.info};
constinit const rts::StaticObj<5> bco_max{&bco_table.info, {0, 0, 0, 0, kMax}};

TEST(DecodeStack, EachErrorComesWithItsTextWhileTheActionRuns) {
  const std::string bitmap_0 = error_at("Invalid large bitmap size 0.", 239, 25);
  const std::string outside = "Malformed stack chunk: a frame reaches beyond the end of its chunk";
  Ref a = r(1);
  struct Case {
    const char* what;
    std::vector<Word> frames;
    std::string text;
  } cases[] = {
      {"a frame of a constructor's type",
       {word_of(&constr_frame.info)},
       error_at("Unexpected closure type on stack: CONSTR", 380, 14)},
      {"a closure type beyond the enumeration",
       {word_of(&type_66.info)},
       "toEnum{ClosureType}: tag (66) is outside of enumeration's range (0,65)"},
      {"a large bitmap of size 0", {word_of(&ret_big_0.info)}, bitmap_0},
      {"a function's large bitmap of size 0",
       {word_of(&ret_fun.info), 0, Ref::make(&big_0_fn, 1).bits},
       bitmap_0},
      {"a byte-code object's bitmap of size 0",
       {word_of(&ret_bco.info), Ref::make(&bco_0, 0).bits},
       bitmap_0},
      // The first failing frame fails, whatever comes after it.
      {"frames in order",
       {word_of(&update.info), a.bits, word_of(&constr_frame.info), word_of(&ret_big_0.info)},
       error_at("Unexpected closure type on stack: CONSTR", 380, 14)},
      // Frames that would read past the end of their chunk.
      {"a payload past the end", {word_of(&ret_small_5.info), a.bits, a.bits}, outside},
      {"an updatee past the end", {word_of(&update.info)}, outside},
      {"a function past the end", {word_of(&ret_fun.info), 1}, outside},
      {"a large payload past the end", {word_of(&ret_big_65.info), a.bits}, outside},
      // ... also when the frame's size, added up, wraps around.
      {"a large bitmap of the largest size", {word_of(&ret_big_max.info), a.bits}, outside},
      {"a function's large bitmap of the largest size",
       {word_of(&ret_fun.info), 0, Ref::make(&big_max_fn, 1).bits, a.bits},
       outside},
      {"a byte-code object's bitmap of the largest size",
       {word_of(&ret_bco.info), Ref::make(&bco_max, 0).bits, a.bits},
       outside},
      {"a function frame whose size word takes the walk back into the frame",
       {word_of(&ret_fun.info), kMax - 1, Ref::make(&gen_fn, 2).bits, 5, a.bits},
       outside},
      {"an unknown function type",
       {word_of(&ret_fun.info), 0, Ref::make(&fn_99, 1).bits},
       "Malformed stack frame: unknown function type 99"},
      {"no frame at all", {}, outside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rts::Stack* chunk = make_chunk(c.frames, 2);
    Ref action_result{0};
    EXPECT_EQ(raised([&] { action_result = Decode::decodeStack(snapshot_of(chunk), World{}); }),
              c.text);
  }
}

TEST(DecodeStack, WhatIsNoStackOrNoWellFormedChainIsRefused) {
  // Not a stack chunk (the tag of the reference aside): the object's info table in the text.
  Ref n = r(5);
  std::string not_a_stack = error_at(
      "Expected STACK closure, got StgInfoTable {entry = Nothing, ptrs = 0, nptrs = 1, tipe = "
      "CONSTR_0_1, srtlen = 0, code = Nothing}",
      418, 10);
  EXPECT_EQ(raised([&] { decode(Kiv::Internal::StackSnapshot::StackSnapshot(n)); }), not_a_stack);
  // ... also where an underflow frame leads.
  rts::Stack* top = make_chunk({word_of(&underflow.info), n.bits});
  EXPECT_EQ(raised([&] { decode(snapshot_of(top)); }), not_a_stack);

  // A chain that comes back to a chunk; a stack pointer outside the area; an area beyond the
  // object.
  rts::Stack* looped = make_chunk({word_of(&underflow.info), 0});
  looped->sp[1] = word_of(looped);
  EXPECT_EQ(raised([&] { decode(snapshot_of(looped)); }),
            "Malformed stack: a chunk is linked twice");
  rts::Stack* wild = make_chunk({word_of(&stop.info)});
  wild->sp = wild->end() + 1;
  EXPECT_EQ(raised([&] { decode(snapshot_of(wild)); }),
            "Malformed stack chunk: its stack pointer lies outside its area");
  rts::Stack* big = make_chunk({word_of(&stop.info)});
  big->stack_size += 1000;
  EXPECT_EQ(raised([&] { decode(snapshot_of(big)); }),
            "Malformed stack chunk: its size exceeds the object");
}

// ---- Long chains
// ---------------------------------------------------------------------------------

// A chain of n chunks, each an update frame and the underflow frame to the next, the last a stop.
rts::Stack* chain(size_t n, Ref x) {
  rts::Stack* below = make_chunk({word_of(&update.info), x.bits, word_of(&stop.info)});
  for (size_t i = 1; i < n; i++)
    below = make_chunk({word_of(&update.info), x.bits, word_of(&underflow.info), word_of(below)});
  return below;
}

double seconds_to_decode(rts::Stack* top) {
  double best = 1e9;
  for (int run = 0; run < 5; run++) {
    auto start = std::chrono::steady_clock::now();
    Ref stack = decode(snapshot_of(top));
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    (void)stack;
  }
  return best;
}

TEST(DecodeStack, AChainOfChunksDecodesInTimeLinearInItsLength) {
  const size_t n = rts::gc_stress_size(10000, 1000);
  Ref x = r(4);
  rts::Stack* small = chain(n / 10, x);
  rts::Stack* large = chain(n, x);
  kiv::RefVector frames = frames_of(decode(snapshot_of(large)));
  EXPECT_EQ(frames.size(), 2 * n);
  double t_small = seconds_to_decode(small), t_large = seconds_to_decode(large);
  // Ten times the chunks: ten times the time when each is decoded once, a hundred times when each
  // is decoded again for every chunk above it (seconds for the large chain).  The room of 0.1 s
  // is for a collection or a busy machine in the large run (17 ms seen beside a 0.2 ms small one).
  EXPECT_LT(t_large, 30 * t_small + 0.1)
      << t_small << " s for " << n / 10 << ", " << t_large << " s for " << n;
}

}  // namespace
