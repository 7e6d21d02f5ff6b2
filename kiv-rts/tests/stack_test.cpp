// The language stack: frames pushed by evaluation and handlers, snapshots, chunks; catching.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.hpp"

namespace {

using fixtures::box;
using fixtures::unbox;
using rts::Ref;

// The closure types of a stack's frames, top first, across chunks (copies or live stacks alike).
std::vector<uint32_t> frame_types(rts::Stack* s) {
  std::vector<uint32_t> out;
  for (;;) {
    rts::Word* sp = s->sp;
    rts::Word* next_chunk = nullptr;
    while (sp < s->end()) {
      auto* info = reinterpret_cast<const rts::Info*>(sp[0]);
      uint32_t type = info->type();
      out.push_back(type);
      if (type == rts::UNDERFLOW_FRAME) next_chunk = reinterpret_cast<rts::Word*>(sp[1]);
      sp += 1 + (info->layout_word() & 0x3f);
    }
    if (next_chunk == nullptr) return out;
    s = reinterpret_cast<rts::Stack*>(next_chunk);
  }
}

rts::Stack* snapshot = nullptr;

Ref take_snapshot(int64_t v) {
  snapshot = rts::clone_stack(rts::ctx());
  return box(v);
}
Ref outer(Ref inner) { return box(unbox(inner) + 1); }

TEST(Stack, ASnapshotInsideNestedEvaluationUnderAHandlerShowsItsFrames) {
  Ref inner = rts::thunk<take_snapshot>(int64_t{1});
  Ref t = rts::thunk<outer>(inner);
  Ref r = rts::catching([&] { return rts::eval(t); }, [](Ref) { return box(-1); });
  EXPECT_EQ(unbox(r), 2);
  using namespace rts;
  EXPECT_EQ(frame_types(snapshot),
            (std::vector<uint32_t>{UPDATE_FRAME, UPDATE_FRAME, CATCH_FRAME, STOP_FRAME}));
  // The snapshot names the thunks being evaluated, innermost first.
  EXPECT_EQ(snapshot->sp[1], inner.bits);
  EXPECT_EQ(snapshot->sp[3], t.bits);
  // And the live stack is back to its STOP frame.
  EXPECT_EQ(frame_types(rts::ctx()->stack), std::vector<uint32_t>{STOP_FRAME});
}

Ref deep(int64_t n) {
  if (n == 0) return take_snapshot(0);
  return box(unbox(rts::thunk<deep>(n - 1)) + 1);
}

TEST(Stack, DeepEvaluationSpreadsOverChunksLinkedByUnderflowFrames) {
  EXPECT_EQ(unbox(rts::thunk<deep>(int64_t{20000})), 20000);
  std::vector<uint32_t> types = frame_types(snapshot);
  size_t updates = 0, underflows = 0;
  for (uint32_t t : types) {
    updates += t == rts::UPDATE_FRAME;
    underflows += t == rts::UNDERFLOW_FRAME;
  }
  EXPECT_EQ(updates, 20001u);
  EXPECT_GE(underflows, 1u);
  EXPECT_EQ(types.back(), rts::STOP_FRAME);
  EXPECT_EQ(frame_types(rts::ctx()->stack), std::vector<uint32_t>{rts::STOP_FRAME});
}

Ref fail_inside(Ref) { rts::raise_underflow(); }
Ref handle(Ref e, rts::World) {
  EXPECT_EQ(rts::mask_state(), rts::MaskState::MaskedInterruptible);
  return e;
}
Ref failing_action(rts::World) { return rts::eval(rts::thunk<fail_inside>(box(0))); }
Ref fine_action(rts::World) { return box(3); }

TEST(Stack, CatchRunsTheHandlerMaskedAndOnlyOnAnException) {
  EXPECT_EQ(rts::catch_(rts::fun<failing_action>(), rts::fun<handle>()), rts::arith_underflow);
  EXPECT_EQ(unbox(rts::catch_(rts::fun<fine_action>(), rts::fun<handle>())), 3);
  EXPECT_EQ(rts::mask_state(), rts::MaskState::Unmasked);
  EXPECT_EQ(frame_types(rts::ctx()->stack), std::vector<uint32_t>{rts::STOP_FRAME});
}

TEST(Stack, NestedHandlersCatchInnermostFirst) {
  std::vector<int> order;
  Ref r = rts::catching(
      [&] {
        return rts::catching([&]() -> Ref { rts::raise_overflow(); },
                             [&](Ref e) -> Ref {
                               order.push_back(1);
                               rts::raise(e);  // rethrown to the outer handler
                             });
      },
      [&](Ref e) {
        order.push_back(2);
        return e;
      });
  EXPECT_EQ(r, rts::arith_overflow);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(Stack, ExceptionTextsOfTheRunTimeLayer) {
  struct {
    Ref value;
    const char* text;
  } cases[] = {
      {rts::arith_overflow, "arithmetic overflow"},  {rts::arith_underflow, "arithmetic underflow"},
      {rts::arith_divide_by_zero, "divide by zero"}, {rts::non_termination, "<<loop>>"},
      {rts::stack_overflow, "stack overflow"},       {box(1), "exception kiv-rts-tests:Test.Box"},
  };
  for (auto& c : cases) EXPECT_STREQ(rts::LangException(c.value).what(), c.text);
}

// A C++ recursion without end that passes the stack check at every level, a few hundred bytes of
// frame each and no heap: the native stack it stood on when it stopped.
struct Descent {
  size_t bytes = 0;
  char* last = nullptr;
};
[[gnu::noinline]] void descend(Descent& d) {
  char frame[200];
  asm volatile("" : : "r"(frame) : "memory");  // the frame is there, as a reader's locals would be
  char* here = static_cast<char*>(__builtin_frame_address(0));
  // Between two levels on one stack; a level on a fresh stack starts counting that stack afresh.
  if (d.last != nullptr && d.last > here && d.last - here < (1 << 16))
    d.bytes += size_t(d.last - here);
  d.last = here;
  rts::with_stack_room([&] { descend(d); });
  asm volatile("" : : "r"(frame) : "memory");
}

TEST(Stack, ADeepRecursionStopsAtTheBudgetWhateverTheMachinesMemory) {
  // The budget of fresh stacks is a fixed 1 GiB by default, not a share of the machine's memory
  // (a quarter of it once let a recursion whose levels keep heap too spend 18 GB before it
  // stopped): a recursion without end ends in the catchable stack overflow there, and the thread
  // goes on.  A program moves the point with set_stack_limit, up or down.
  (void)rts::ctx();  // the thread is attached, so its own stack's end is known
  const size_t gib = size_t(1) << 30;
#if defined(RTS_ADDRESS_SANITIZER)
  const size_t default_budget = 6 * gib;
#elif defined(KIV_SANITIZED_FRAMES)
  const size_t default_budget = 4 * gib;
#else
  const size_t default_budget = gib;
#endif
  const size_t saved = rts::stack_limit();
  struct {
    size_t set;  // 0: the default
    size_t budget;
  } cases[] = {{0, default_budget}, {gib / 4, gib / 4}, {gib + gib / 4, gib + gib / 4}};
  for (const auto& c : cases) {
    if (c.set != 0) rts::set_stack_limit(c.set);
    Descent d;
    std::string raised;
    try {
      descend(d);
    } catch (const rts::LangException& e) {
      raised = e.what();
    }
    rts::set_stack_limit(saved);
    EXPECT_EQ(raised, "stack overflow") << c.budget;
    // The thread's own stack (8 MiB) counts too; each fresh stack's last margin goes unused.
    EXPECT_GT(d.bytes, c.budget / 10 * 9) << c.budget;
    EXPECT_LT(d.bytes, c.budget + (size_t(16) << 20)) << c.budget;
  }
}

}  // namespace
