// Mutable variables: the clean/dirty report, atomic modification from many threads, laziness.
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "fixtures.hpp"

namespace {

using fixtures::box;
using fixtures::cons;
using fixtures::unbox;
using rts::Ref;

uint32_t kind(Ref v) { return v.obj()->info_relaxed()->type(); }

TEST(MutVar, EveryKindOfStoreReportsAFreshVariableOnceAndADirtyOneNever) {
  Ref one = box(1);
  struct Case {
    const char* name;
    std::function<void(Ref)> store;
  };
  const Case cases[] = {
      {"write", [&](Ref v) { rts::write_mut_var(v, one); }},
      {"swap", [&](Ref v) { rts::swap_mut_var(v, one); }},
      {"cas", [&](Ref v) { rts::cas_mut_var(v, rts::read_mut_var(v), one); }},
      {"modify", [&](Ref v) { rts::atomic_modify_mut_var_(v, fixtures::nil); }},
      {"modify2", [&](Ref v) { rts::atomic_modify_mut_var2(v, fixtures::nil); }},
  };
  for (const Case& c : cases) {
    Ref v = rts::new_mut_var(fixtures::nil);
    EXPECT_EQ(kind(v), rts::MUT_VAR_CLEAN) << c.name;
    uint64_t before = rts::dirty_mut_var_reports();
    c.store(v);
    EXPECT_EQ(rts::dirty_mut_var_reports() - before, 1u) << c.name;
    EXPECT_EQ(kind(v), rts::MUT_VAR_DIRTY) << c.name;
    c.store(v);
    c.store(v);
    EXPECT_EQ(rts::dirty_mut_var_reports() - before, 1u) << c.name << " on a dirty variable";
  }
  // A compare-and-swap that fails stores nothing and reports nothing.
  Ref v = rts::new_mut_var(one);
  uint64_t before = rts::dirty_mut_var_reports();
  auto [failed, found] = rts::cas_mut_var(v, box(1), box(2));
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(found, one);
  EXPECT_EQ(rts::dirty_mut_var_reports(), before);
  EXPECT_EQ(kind(v), rts::MUT_VAR_CLEAN);
}

TEST(MutVar, SwapAndCompareAndSwapGiveTheValueTheyReplaced) {
  Ref a = box(1), b = box(2), c = box(3);
  Ref v = rts::new_mut_var(a);
  EXPECT_EQ(rts::payload(v.obj())[0], a.bits);
  EXPECT_EQ(rts::swap_mut_var(v, b), a);
  EXPECT_EQ(rts::read_mut_var(v), b);
  auto [failed, now] = rts::cas_mut_var(v, b, c);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(now, c);
  EXPECT_EQ(rts::read_mut_var(v), c);
}

// \x -> (x + 1, [])
Ref increment_pair(Ref x) { return cons(box(unbox(x) + 1), fixtures::nil); }

// Under ThreadSanitizer the threads allocate less than the heap's first 32 MB: the sanitizer holds
// signals back from a thread waiting for the collector's lock, so a collection while they allocate
// cannot stop them and gives up.
#ifdef __SANITIZE_THREAD__
constexpr int kEachModifying = 10000;
#else
constexpr int kEachModifying = int(rts::gc_stress_size(100000, 5000));
#endif

TEST(MutVar, ModifyingFromEightThreadsLosesNoIncrement) {
  constexpr int kThreads = 8, kEach = kEachModifying;
  rts::Root v(rts::new_mut_var(box(0)));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([&] {
      Ref f = rts::fun<increment_pair>();
      for (int i = 0; i < kEach; i++) {
        auto [old, pair] = rts::atomic_modify_mut_var2(v.get(), f);
        // Now and then a thread evaluates what it installed, which keeps the chain of suspended
        // increments short without making every step wait for another thread's evaluation.
        if (i % 256 == 255) rts::demand(pair);
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(unbox(rts::read_mut_var(v.get())), kThreads * kEach);
}

Ref overflowing(Ref) { rts::raise_overflow(); }

TEST(MutVar, ModifyingEvaluatesNeitherTheFunctionNorTheValue) {
  Ref lazy_value = rts::suspend_apply(rts::fun<overflowing>(), fixtures::nil);
  Ref v = rts::new_mut_var(lazy_value);
  auto [old, pair] = rts::atomic_modify_mut_var2(v, rts::fun<increment_pair>());
  EXPECT_EQ(old, lazy_value);
  EXPECT_FALSE(pair.evaluated());
  Ref stored = rts::read_mut_var(v);
  EXPECT_EQ(stored.obj()->info_relaxed()->type(), rts::THUNK_SELECTOR);
  EXPECT_THROW(rts::demand(stored), rts::LangException);

  Ref w = rts::new_mut_var(box(41));
  auto [old2, now] = rts::atomic_modify_mut_var_(w, rts::fun<overflowing>());
  EXPECT_EQ(unbox(old2), 41);
  EXPECT_EQ(rts::read_mut_var(w), now);
  EXPECT_THROW(rts::demand(now), rts::LangException);
  // The pair's first field is what the variable now holds.
  Ref x = rts::new_mut_var(box(1));
  auto [old3, pair3] = rts::atomic_modify_mut_var2(x, rts::fun<increment_pair>());
  EXPECT_EQ(unbox(rts::read_mut_var(x)), 2);
  EXPECT_EQ(unbox(rts::field(rts::eval(pair3).obj(), 0)), 2);
}

}  // namespace
