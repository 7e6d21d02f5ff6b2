// Weak pointers, stable pointers and stable names.
#include <atomic>

#include "thread_fixtures.hpp"

namespace {

using fixtures::box;
using fixtures::unbox;
using rts::Ref;
using rts::World;
using namespace tfix;

constexpr World w{};

// A full collection.  Under ThreadSanitizer, left out: the sanitizer holds signals back from a
// thread that waits for the collector's lock (the finaliser thread, say), so the collector cannot
// stop it and gives up.
void collect() {
#ifndef __SANITIZE_THREAD__
  rts::collect();
#endif
}

std::atomic<int> c_finalized{0};
extern "C" void count_c_finalizer(void* p) { c_finalized += int(reinterpret_cast<intptr_t>(p)); }
std::atomic<int> c_env_finalized{0};
extern "C" void count_c_env_finalizer(void* env, void* p) {
  c_env_finalized += int(reinterpret_cast<intptr_t>(env) * reinterpret_cast<intptr_t>(p));
}
rts::Addr addr(const void* p) { return static_cast<rts::Addr>(p); }
rts::Addr addr(intptr_t i) { return reinterpret_cast<rts::Addr>(i); }

TEST(Weak, FinalizeWeakGivesTheFinaliserOnceAndTheKeyIsThenGone) {
  c_finalized = 0;
  c_env_finalized = 0;
  Ref key = box(1), value = box(2);
  int finalizer_runs = 0;
  Action fin = [&] {
    finalizer_runs++;
    return unit;
  };
  Ref weak = prim::mkWeak_h(key, value, io(fin), w);
  EXPECT_EQ(prim::deRefWeak_h(weak, w), std::make_tuple(int64_t{1}, value));
  EXPECT_EQ(prim::addCFinalizerToWeak_h(addr(reinterpret_cast<const void*>(count_c_finalizer)),
                                        addr(3), 0, nullptr, weak, w),
            1);
  EXPECT_EQ(prim::addCFinalizerToWeak_h(addr(reinterpret_cast<const void*>(count_c_env_finalizer)),
                                        addr(5), 1, addr(7), weak, w),
            1);

  auto [has, finalizer] = prim::finalizeWeak_h(weak, w);
  ASSERT_EQ(has, 1);
  EXPECT_EQ(c_finalized.load(), 3);  // C finalisers run at once
  EXPECT_EQ(c_env_finalized.load(), 35);
  EXPECT_EQ(finalizer_runs, 0);  // the language finaliser is the caller's to run
  rts::run_io(finalizer);
  EXPECT_EQ(finalizer_runs, 1);

  EXPECT_EQ(std::get<0>(prim::deRefWeak_h(weak, w)), 0);
  EXPECT_EQ(std::get<0>(prim::finalizeWeak_h(weak, w)), 0);
  EXPECT_EQ(prim::addCFinalizerToWeak_h(addr(reinterpret_cast<const void*>(count_c_finalizer)),
                                        addr(1), 0, nullptr, weak, w),
            0);
  EXPECT_EQ(c_finalized.load(), 3);
}

TEST(Weak, AWeakPointerWithoutFinaliserAndOneWhoseValueIsItsKey) {
  Ref key = box(1);
  Ref plain = prim::mkWeakNoFinalizer_h(key, box(2), w);
  EXPECT_EQ(unbox(std::get<1>(prim::deRefWeak_h(plain, w))), 2);
  EXPECT_EQ(std::get<0>(prim::finalizeWeak_h(plain, w)), 0);
  EXPECT_EQ(std::get<0>(prim::deRefWeak_h(plain, w)), 0);

  Ref self = prim::mkWeakNoFinalizer_h(key, key, w);
  collect();
  EXPECT_EQ(prim::deRefWeak_h(self, w), std::make_tuple(int64_t{1}, key));
}

// A key made and dropped on another thread (whose stack is gone) dies at the next collections; its
// finaliser then runs on a thread of its own and the weak pointer is dead.
std::atomic<int> auto_finalized{0};
Ref note_finalized(World) {
  auto_finalized++;
  return unit;
}
Ref weak_of_dropped_key = Ref{0};  // static data: seen by the collector

TEST(Weak, TheFinaliserRunsWhenTheKeyBecomesUnreachable) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "needs collections, which the sanitizer cannot take part in (see collect())";
#endif
  Watchdog dog;
  auto_finalized = 0;
  std::thread([] {
    weak_of_dropped_key = prim::mkWeak_h(box(123), box(4), rts::fun<note_finalized>(), World{});
  }).join();
  ASSERT_TRUE(eventually(
      [] {
        collect();
        return auto_finalized.load() == 1;
      },
      std::chrono::milliseconds(15000)));
  EXPECT_EQ(std::get<0>(prim::deRefWeak_h(weak_of_dropped_key, w)), 0);
}

TEST(StablePtr, KeepsItsValueAndIsReusedAfterFree) {
  rts::Word p = prim::makeStablePtr_h(box(41), w);
  rts::Word q = prim::makeStablePtr_h(box(42), w);
  EXPECT_NE(p, 0u);
  EXPECT_NE(p, q);
  collect();
  EXPECT_EQ(unbox(prim::deRefStablePtr_h(p, w)), 41);
  EXPECT_EQ(unbox(prim::deRefStablePtr_h(q, w)), 42);
  rts::free_stable_ptr(p);
  rts::Word r = prim::makeStablePtr_h(box(43), w);
  EXPECT_EQ(r, p);
  EXPECT_EQ(unbox(prim::deRefStablePtr_h(r, w)), 43);
  rts::free_stable_ptr(q);
  rts::free_stable_ptr(r);
}

Ref seven(int64_t) { return box(7); }

TEST(StableName, OneNamePerObjectAndAThunkSharesItsValuesName) {
  Ref a = box(1), b = box(1);
  Ref na = prim::makeStableName_h(a, w);
  EXPECT_EQ(prim::makeStableName_h(a, w), na);
  EXPECT_EQ(prim::makeStableName_h(Ref::make(a.obj(), 0), w), na);  // tag or no tag
  Ref nb = prim::makeStableName_h(b, w);
  EXPECT_NE(nb, na);
  EXPECT_NE(rts::stable_name_number(nb), rts::stable_name_number(na));

  Ref t = rts::thunk<seven>(int64_t{0});
  Ref value = rts::eval(t);
  EXPECT_EQ(prim::makeStableName_h(t, w), prim::makeStableName_h(value, w));
  collect();
  EXPECT_EQ(prim::makeStableName_h(a, w), na);
  Ref nil_name = prim::makeStableName_h(fixtures::nil, w);  // static data
  EXPECT_EQ(prim::makeStableName_h(fixtures::nil, w), nil_name);
}

}  // namespace
