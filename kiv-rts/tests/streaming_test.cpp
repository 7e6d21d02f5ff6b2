// Consuming a lazily produced list in constant space: the live heap stays bounded while 10^7
// cells pass through a loop, through function application, through frames between a caller and
// the loop and through a thunk that consumes what it captured, past a word its producer leaves in
// its frame (Note [Streaming a list] in rts/gc.hpp); the measure itself, hand-over slots and
// thunks that do not update.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "rts/live_heap.hpp"

namespace {

using fixtures::box;
using fixtures::cons;
using fixtures::unbox;
using rts::Ref;

constexpr int64_t kCells = int64_t(rts::gc_stress_size(10'000'000, 20'000));
constexpr int64_t kSampleEvery = int64_t(rts::gc_stress_size(1 << 20, 4096));
constexpr size_t kBound = size_t(64) << 20;
// What the walked list would hold if it were kept: a cell, a box and an evaluated thunk each.
constexpr size_t kHeldWhole = size_t(kCells) * 80;

rts::LiveHeapPeak* peak = nullptr;  // sampled by the producers while a test runs

// The list [i .. n-1], one cell per demand, the live heap sampled as it goes.
Ref cells_from(int64_t i, int64_t n) {
  if (i == n) return fixtures::nil;
  if (i % kSampleEvery == 0) peak->sample();
  return cons(box(i), rts::thunk<cells_from>(i + 1, n));
}
Ref once_cells_from(int64_t i, int64_t n) {
  if (i == n) return fixtures::nil;
  if (i % kSampleEvery == 0) peak->sample();
  return cons(box(i), rts::once_thunk<once_cells_from>(i + 1, n));
}

constexpr int64_t sum_below(int64_t n) { return n * (n - 1) / 2; }

// The consumer as the rule has it: one loop variable, the dead stack scrubbed after the first
// evaluation.
[[gnu::noinline]] int64_t sum_loop(rts::Handover& list) {
  Ref l = rts::eval(list.take());
  rts::scrub_dead_stack();
  int64_t total = 0;
  for (; l.tag() == 2; l = rts::eval(rts::field(l.obj(), 1)))
    total += unbox(rts::field(l.obj(), 0));
  return total;
}

// The same as a function value: its parameter is the loop variable.
Ref sum_fun(Ref l) {
  l = rts::eval(l);
  rts::scrub_dead_stack();
  int64_t total = 0;
  for (; l.tag() == 2; l = rts::eval(rts::field(l.obj(), 1)))
    total += unbox(rts::field(l.obj(), 0));
  return box(total);
}

// Two frames between the list's maker and the loop, each doing work of its own around the call.
[[gnu::noinline]] int64_t middle(rts::Handover& list, int64_t bias) {
  Ref marker = box(bias);
  int64_t total = sum_loop(list);
  return total + unbox(marker) - bias;
}
[[gnu::noinline]] int64_t outer(Ref list) {
  rts::Handover h(list);
  return middle(h, 5);
}

class Streaming : public ::testing::Test {
 protected:
  void SetUp() override { peak = &peak_; }
  void TearDown() override { peak = nullptr; }
  rts::LiveHeapPeak peak_;
};

TEST_F(Streaming, ALoopThatTakesTheListKeepsTheLiveHeapBounded) {
  int64_t total;
  {
    rts::Handover h(rts::thunk<cells_from>(int64_t{0}, kCells));
    total = sum_loop(h);
  }
  EXPECT_EQ(total, sum_below(kCells));
  EXPECT_LT(peak_.peak(), kBound);
}

TEST_F(Streaming, AConsumingFunctionAppliedToTheListKeepsTheLiveHeapBounded) {
  Ref total = rts::apply(RTS_FUN(sum_fun), rts::thunk<cells_from>(int64_t{0}, kCells));
  EXPECT_EQ(unbox(total), sum_below(kCells));
  EXPECT_LT(peak_.peak(), kBound);
}

TEST_F(Streaming, TwoFramesBetweenTheMakerAndTheLoopKeepTheLiveHeapBounded) {
  EXPECT_EQ(outer(rts::thunk<cells_from>(int64_t{0}, kCells)), sum_below(kCells));
  EXPECT_LT(peak_.peak(), kBound);
}

// A thunk whose code walks a list it captured: the thunk under evaluation keeps its payload, so
// without the hand-over it would hold the whole list.
Ref sum_code(rts::Handover& list) {
  Ref l = rts::eval(list.take());
  rts::scrub_dead_stack();
  int64_t total = 0;
  for (; l.tag() == 2; l = rts::eval(rts::field(l.obj(), 1)))
    total += unbox(rts::field(l.obj(), 0));
  return box(total);
}

// The total of the stream as a thunk, made where the test's frame keeps no copy of the list.
[[gnu::noinline]] Ref suspended_total(int64_t n) {
  return rts::consuming_thunk<sum_code>(rts::thunk<cells_from>(int64_t{0}, n));
}

TEST_F(Streaming, AConsumingThunkKeepsTheLiveHeapBounded) {
  Ref total = suspended_total(kCells);
  EXPECT_EQ(unbox(rts::eval(total)), sum_below(kCells));
  EXPECT_LT(peak_.peak(), kBound);
}

// The list [i .. n-1] whose last element raises the exception `box(99)` when the walk reaches it.
Ref raising_at_end(int64_t i, int64_t n) {
  if (i == n) return fixtures::nil;
  if (i % kSampleEvery == 0) peak->sample();
  if (i == n - 1) rts::raise(box(99));
  return cons(box(i), rts::thunk<raising_at_end>(i + 1, n));
}

int64_t raised_value(Ref thunk) {
  try {
    (void)rts::eval(thunk);
  } catch (const rts::LangException& e) {
    return unbox(e.value());
  }
  return -1;
}

bool fail_once = false;
Ref sum_failing_once(rts::Handover& list) {
  Ref l = rts::eval(list.take());
  int64_t total = 0;
  for (; l.tag() == 2; l = rts::eval(rts::field(l.obj(), 1))) {
    total += unbox(rts::field(l.obj(), 0));
    if (fail_once && total > 10) {
      fail_once = false;
      rts::raise(box(7));
    }
  }
  return box(total);
}

TEST_F(Streaming, AConsumingThunkThatRaisesIsPutBackWithItsList) {
  // The list is held elsewhere too: the thunk gets it back and walks it again from the start.
  rts::Root list(rts::thunk<cells_from>(int64_t{0}, int64_t{100}));
  fail_once = true;
  Ref total = rts::consuming_thunk<sum_failing_once>(list.get());
  EXPECT_EQ(raised_value(total), 7);
  EXPECT_EQ(unbox(rts::eval(total)), sum_below(100));

  // Nothing else holds this one, and collections run while it is walked: the walked cells are
  // gone when the last one raises, and the thunk raises the same exception on every demand.
  Ref gone =
      rts::consuming_thunk<sum_code>(rts::thunk<raising_at_end>(int64_t{0}, 2 * kSampleEvery + 10));
  EXPECT_EQ(raised_value(gone), 99);
  rts::collect();
  EXPECT_EQ(raised_value(gone), 99);
}

// A reference to the list's first thunk that stays alive through the walk (as a stale stack word
// would): an updated thunk is an indirection to its cell and pins everything produced since; a
// thunk that does not update holds only what it captured.
TEST_F(Streaming, AHeldFirstThunkPinsTheListOnlyWhenItsThunksUpdate) {
  rts::Root held(rts::thunk<once_cells_from>(int64_t{0}, kCells));
  rts::Handover h(held.get());
  EXPECT_EQ(sum_loop(h), sum_below(kCells));
  EXPECT_LT(peak_.peak(), kBound);

  if (rts::kGcStress) return;  // the stress mode's short list fits under any bound
  rts::LiveHeapPeak once_peak = std::exchange(peak_, rts::LiveHeapPeak{});
  held.set(rts::thunk<cells_from>(int64_t{0}, kCells / 4));
  rts::Handover h2(held.get());
  EXPECT_EQ(sum_loop(h2), sum_below(kCells / 4));
  EXPECT_GT(peak_.peak(), once_peak.peak() + kHeldWhole / 8)
      << "an updated first thunk held during the walk should have kept the walked cells";
}

// A producer that, once in a while, leaves the thunk it made in a slot of its frame that its usual
// path never writes (as compiled code keeps a value across the allocator's slow path): the next
// evaluations build their frame at the same depth around it, so it pins every cell produced since
// until the walk clears the dead stack between two evaluations.
Ref spilling_cells_from(int64_t i, int64_t n) {
  volatile uintptr_t slot[8];
  if (i == n) return fixtures::nil;
  if (i % kSampleEvery == 0) peak->sample();
  Ref next = rts::thunk<spilling_cells_from>(i + 1, n);
  if (i == 100)
    for (volatile uintptr_t& w : slot) w = next.bits;
  return cons(box(i), next);
}

// The loop above, clearing the dead stack as it walks.
[[gnu::noinline]] int64_t sum_loop_clearing(rts::Handover& list) {
  Ref l = list.take();
  int64_t total = 0;
  for (uint64_t walked = 1;; walked++) {
    rts::scrub_while_walking(walked);
    l = rts::eval(l);
    if (l.tag() != 2) return total;
    total += unbox(rts::field(l.obj(), 0));
    l = rts::field(l.obj(), 1);
  }
}

TEST_F(Streaming, AWordTheProducerLeftInItsFrameIsLetGoAsTheWalkGoesOn) {
  {
    rts::Handover h(rts::thunk<spilling_cells_from>(int64_t{0}, kCells));
    EXPECT_EQ(sum_loop_clearing(h), sum_below(kCells));
  }
  EXPECT_LT(peak_.peak(), kBound);

  // The fixture leaves its word where the walk's frames do not reach: cleared only once, after
  // the first cell, the list is held from its hundredth cell on.
  if (rts::kGcStress) return;  // the stress mode's short list fits under any bound
  peak_ = rts::LiveHeapPeak{};
  {
    rts::Handover h(rts::thunk<spilling_cells_from>(int64_t{0}, kCells / 4));
    EXPECT_EQ(sum_loop(h), sum_below(kCells / 4));
  }
  EXPECT_GT(peak_.peak(), kHeldWhole / 8)
      << "the producer's word should have kept the walked cells";
}

int runs = 0;
Ref counted_box(int64_t v) {
  runs++;
  return box(v);
}

TEST(OnceThunk, EveryDemandRunsTheCodeAgainAndTheThunkIsNeverUpdated) {
  runs = 0;
  Ref t = rts::once_thunk<counted_box>(int64_t{41});
  Ref a = rts::eval(t), b = rts::eval(t);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(unbox(a), 41);
  EXPECT_NE(a.bits, b.bits) << "each demand makes its own value";
  EXPECT_FALSE(rts::is_ind_type(t.obj()->info_acquire()->type()));
}

TEST(Handover, TakeGivesTheReferenceOnceAndLeavesTheSlotEmpty) {
  Ref x = box(3);
  rts::Handover h(x);
  EXPECT_EQ(h.take().bits, x.bits);
  EXPECT_EQ(h.take().bits, 0u);
}

// ---- Fresh closures -----------------------------------------------------------------------------

// A word no call writes, and the stack pointer of the frame that makes a call.
constexpr uintptr_t kStale = 0x57a1e0057a1e0000;
uintptr_t caller_sp = 0;

// How many words hold kStale from a slot of this frame that is never written (as a buffer used on
// another path would be) up to the caller's frame: the frames of the call, the entry's included.
// Out of the address sanitizer's view, which would put the slot elsewhere and fence it.
__attribute__((no_sanitize("address"))) int64_t stale_words_here() {
  volatile uintptr_t room[16];
  int64_t found = 0;
  for (auto* w = reinterpret_cast<volatile uintptr_t*>(uintptr_t(room)); uintptr_t(w) < caller_sp;
       w++)
    found += *w == kStale;
  return found;
}
Ref stale_in_run(Ref, rts::World) { return box(stale_words_here()); }
Ref stale_in_call(Ref, Ref) { return box(stale_words_here()); }

// Calls f's generic entry (a World argument) or its direct one (a reference) with the dead stack
// below this frame (32 KiB of it) full of kStale, as earlier calls leave their words there.
[[gnu::noinline]] int64_t stale_words_in_call(Ref f, bool direct) {
  asm volatile(
      "mov %%rsp, %0\n"
      "lea -32768(%%rsp), %%rdi\n"
      "1: mov %1, (%%rdi)\n"
      "add $8, %%rdi\n"
      "cmp %%rsp, %%rdi\n"
      "jb 1b"
      : "=m"(caller_sp)
      : "r"(kStale)
      : "rdi", "memory", "cc");
  const rts::FunInfoTable& t = rts::fun_table(f.obj()->info_relaxed());
  if (direct) return unbox(t.direct.p1(f.obj(), box(0)));
  rts::Word args[1] = {0}, result = 0;
  t.info.entry.call(f.obj(), args, &result);
  return unbox(Ref{result});
}

// An action that walks a list it captured keeps the list (it may run again), but no frame of a
// run may keep a copy that an earlier call left in the stack, such as the list's first suspension
// from the calls that made the list and the action.
TEST(FreshFramesClosure, NoFrameOfACallHoldsWhatEarlierCallsLeftInTheStack) {
  EXPECT_EQ(stale_words_in_call(rts::fresh_frames_closure<stale_in_run>(box(1)), false), 0);
  EXPECT_EQ(stale_words_in_call(rts::fresh_frames_closure<stale_in_call>(box(1)), true), 0);
  // A plain closure's frames hold them, where the fixture's slot at least lies.
  EXPECT_GT(stale_words_in_call(rts::closure<stale_in_run>(box(1)), false), 0);
  EXPECT_GT(stale_words_in_call(rts::closure<stale_in_call>(box(1)), true), 0);
}

// The measure: a list held through a root counts, and stops counting once let go.
[[gnu::noinline]] Ref evaluated_list(int64_t n) {
  Ref l = fixtures::nil;
  for (int64_t i = 0; i < n; i++) l = cons(box(i), l);
  return l;
}

TEST(LiveHeap, CountsWhatIsHeldAndForgetsWhatWasLetGo) {
  constexpr int64_t n = int64_t(rts::gc_stress_size(1'000'000, 20'000));
  constexpr size_t held_bytes = size_t(n) * 48;  // a 32-byte cell and a 16-byte box each
  size_t before = rts::live_heap_bytes();
  auto* list = new rts::Root(evaluated_list(n));
  size_t holding = rts::live_heap_bytes();
  delete list;
  size_t after = rts::live_heap_bytes();
  EXPECT_GE(holding, before + held_bytes * 9 / 10);
  EXPECT_LT(after, holding - held_bytes * 9 / 10);
}

}  // namespace
