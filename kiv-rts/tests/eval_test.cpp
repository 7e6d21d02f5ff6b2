// Thunks: evaluated at most once, waiting, raising again, non-termination, long chains.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.hpp"

namespace {

using fixtures::box;
using fixtures::unbox;
using rts::Ref;

std::atomic<int> runs{0};

Ref slow_answer(int64_t v) {
  runs++;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return box(v);
}

Ref raising(int64_t v) {
  runs++;
  if (v == 0) rts::raise_divide_by_zero();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  rts::raise_overflow();
}

TEST(Eval, EightThreadsRunAThunkOnceAndAllSeeItsValue) {
  runs = 0;
  rts::Root t(rts::thunk<slow_answer>(int64_t{42}));
  std::barrier start(8);
  std::atomic<int> seen{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; i++)
    threads.emplace_back([&] {
      start.arrive_and_wait();
      Ref v = rts::eval(t.get());
      if (unbox(v) == 42 && v == rts::eval(t.get())) seen++;
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(seen, 8);
}

TEST(Eval, AThunkThatRaisesRaisesAgainOnEveryDemand) {
  runs = 0;
  Ref t = rts::thunk<raising>(int64_t{0});
  for (int i = 1; i <= 3; i++) {
    try {
      rts::demand(t);
      FAIL() << "no exception";
    } catch (const rts::LangException& e) {
      EXPECT_EQ(e.value(), rts::arith_divide_by_zero);
      EXPECT_STREQ(e.what(), "divide by zero");
    }
    EXPECT_EQ(runs, i);
    EXPECT_TRUE(rts::is_thunk_type(t.obj()->info.load()->type()));  // put back as it was
  }
}

TEST(Eval, WaitersOfAThunkThatRaisesEvaluateItThemselves) {
  runs = 0;
  rts::Root t(rts::thunk<raising>(int64_t{1}));
  std::barrier start(8);
  std::atomic<int> raised{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; i++)
    threads.emplace_back([&] {
      start.arrive_and_wait();
      try {
        rts::demand(t.get());
      } catch (const rts::LangException& e) {
        if (e.value() == rts::arith_overflow) raised++;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(raised, 8);
  EXPECT_GE(runs, 1);
}

// A thunk whose value is an unlifted object (a byte array): updated like any other, so every
// demand gets the one array its code made once.
Ref fresh_bytes(int64_t n) {
  runs++;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Ref a = rts::new_byte_array(size_t(n));
  for (int64_t i = 0; i < n; i++) rts::byte_array_contents(a)[i] = uint8_t(i);
  return a;
}
Ref same_as(Ref inner) { return inner; }

TEST(Eval, AThunkWhoseValueIsAnUnliftedObjectRunsOnceAndIsShared) {
  runs = 0;
  rts::Root inner(rts::thunk<fresh_bytes>(int64_t{24}));
  rts::Root outer(
      rts::thunk<same_as>(inner.get()));  // its value is the inner one's, by a tail call
  std::barrier start(8);
  Ref seen[8];
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; i++)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      seen[i] = rts::eval(i % 2 ? inner.get() : outer.get());
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(runs, 1);
  for (Ref v : seen) EXPECT_EQ(v, seen[0]);
  EXPECT_EQ(rts::byte_array_size(seen[0]), 24u);
  EXPECT_EQ(rts::byte_array_contents(seen[0])[23], 23);
  for (Ref t : {inner.get(), outer.get()}) {
    EXPECT_TRUE(rts::is_ind(t));
    EXPECT_EQ(rts::eval(t), seen[0]);
  }
  EXPECT_EQ(runs, 1);
}

// A constant whose value is itself, and two constants that are each other.
Ref loop_self();
Ref loop_a();
Ref loop_b();
constinit rts::StaticThunk self_closure = rts::static_thunk<loop_self>();
constinit rts::StaticThunk a_closure = rts::static_thunk<loop_a>();
constinit rts::StaticThunk b_closure = rts::static_thunk<loop_b>();
Ref loop_self() { return box(unbox(RTS_TAGGED(self_closure, 0)) + 1); }
Ref loop_a() { return RTS_TAGGED(b_closure, 0); }
Ref loop_b() { return rts::eval(RTS_TAGGED(a_closure, 0)); }

TEST(Eval, SelfReferenceRaisesNonTerminationInsteadOfHanging) {
  for (Ref r : {RTS_TAGGED(self_closure, 0), RTS_TAGGED(a_closure, 0), RTS_TAGGED(b_closure, 0)}) {
    for (int again = 0; again < 2; again++) {  // and the constant is left to be evaluated again
      try {
        rts::demand(r);
        FAIL() << "no exception";
      } catch (const rts::LangException& e) {
        EXPECT_EQ(e.value(), rts::non_termination);
        EXPECT_STREQ(e.what(), "<<loop>>");
      }
    }
  }
  // Nothing is left on the language stack.
  EXPECT_EQ(rts::top_frame_info(rts::ctx()), rts::stop_frame_info());
}

std::atomic<int> constant_runs{0};
Ref compute_constant() {
  constant_runs++;
  return box(7);
}
constinit rts::StaticThunk constant_closure = rts::static_thunk<compute_constant>();

TEST(Eval, AConstantIsComputedOnFirstUseOnly) {
  Ref c = RTS_TAGGED(constant_closure, 0);
  Ref v1 = rts::eval(c);
  Ref v2 = rts::eval(c);
  EXPECT_EQ(constant_runs, 1);
  EXPECT_EQ(v1, v2);
  EXPECT_EQ(unbox(v1), 7);
  EXPECT_EQ(constant_closure.info.load()->type(), rts::IND_STATIC);
}

Ref twice(Ref x) { return box(unbox(x) * 2); }

TEST(Eval, AnEvaluatedThunkBecomesAnIndirectionAndDropsItsCapturedValues) {
  Ref captured = box(5);
  Ref t = rts::thunk<twice>(captured);
  EXPECT_EQ(unbox(rts::eval(t)), 10);
  EXPECT_EQ(t.obj()->info.load()->type(), rts::IND);
  EXPECT_EQ(rts::payload(t.obj(), rts::kThunkHeaderWords)[0],
            0u);  // the captured reference is gone
}

TEST(Eval, AnUntaggedReferenceToAConstructorComesBackTagged) {
  Ref b = box(3);
  Ref untagged{b.bits & ~rts::kTagMask};
  EXPECT_EQ(rts::eval(untagged), b);
}

// Long chains: each thunk's value is the next one's (a tail call), or is computed from the next
// one's value (a nested evaluation).
Ref tail_link(Ref next) { return next; }
Ref nested_link(Ref next) { return box(unbox(next) + 1); }

// Under the collector stress mode the chains are shorter, still deep enough to need a fresh
// native stack.
const int kChain = int(rts::gc_stress_size(1000000, 100000));

TEST(Eval, AMillionThunksChainedByTailCallsCostNoNativeStack) {
  Ref r = box(0);
  for (int i = 0; i < kChain; i++) r = rts::thunk<tail_link>(r);
  EXPECT_EQ(unbox(r), 0);
}

TEST(Eval, AMillionNestedEvaluationsDoNotOverflowTheNativeStack) {
  Ref r = box(0);
  for (int i = 0; i < kChain; i++) r = rts::thunk<nested_link>(r);
  EXPECT_EQ(unbox(r), kChain);
  EXPECT_EQ(rts::top_frame_info(rts::ctx()), rts::stop_frame_info());
}

TEST(Eval, AnExceptionDeepInANestedChainPutsEveryThunkBack) {
  runs = 0;
  Ref r = rts::thunk<raising>(int64_t{0});
  Ref bottom = r;
  for (int i = 0; i < kChain / 10; i++) r = rts::thunk<nested_link>(r);
  EXPECT_THROW(rts::demand(r), rts::LangException);
  EXPECT_THROW(rts::demand(r), rts::LangException);
  EXPECT_EQ(runs, 2);
  EXPECT_NE(bottom.obj()->info.load()->type(), rts::BLACKHOLE);
  EXPECT_EQ(rts::top_frame_info(rts::ctx()), rts::stop_frame_info());
}

// A lazily produced list of 10^7 cells: each tail is a thunk producing the next cell.
Ref count_from(int64_t n, int64_t limit) {
  if (n == limit) return fixtures::nil;
  return fixtures::cons(box(n), rts::thunk<count_from>(n + 1, limit));
}

TEST(Eval, ATenMillionCellLazyListIsProducedAndWalkedInALoop) {
  const int64_t n = int64_t(rts::gc_stress_size(10000000, 20000));
  Ref list = rts::thunk<count_from>(int64_t{0}, n);
  EXPECT_EQ(fixtures::sum(list), n * (n - 1) / 2);
}

Ref singleton(int64_t a) {
  runs++;
  return fixtures::cons(box(a), fixtures::nil);
}

TEST(Eval, SelectorThunksEvaluateTheirConstructorFirst) {
  runs = 0;
  Ref pair = rts::thunk<singleton>(int64_t{9});
  Ref head = rts::selector(0, pair);
  Ref tail = rts::selector(1, pair);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(unbox(head), 9);
  EXPECT_EQ(rts::eval(tail), fixtures::nil);
  EXPECT_EQ(runs, 1);
}

}  // namespace
