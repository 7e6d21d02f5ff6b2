// Thunks: evaluation at most once, waiting, re-raising, non-termination, long chains.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "rts/rts.hpp"

namespace {

using rts::Ref;

std::atomic<int> runs{0};

constinit const auto box_info = rts::con_info("kiv-rts-tests:Test.Box", 0, 0, 1);
Ref box(int64_t v) { return rts::construct(&box_info.info, 1, v); }
int64_t unbox(Ref r) { return int64_t(rts::raw_field(rts::eval(r).obj(), 0)); }

Ref slow_answer(int64_t v) {
  runs++;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return box(v);
}

TEST(Eval, EightThreadsRunAThunkOnce) {
  runs = 0;
  rts::Root t(rts::thunk<slow_answer>(int64_t{42}));
  std::vector<std::thread> threads;
  std::atomic<int> seen{0};
  for (int i = 0; i < 8; i++)
    threads.emplace_back([&] {
      if (unbox(t.get()) == 42) seen++;
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(seen, 8);
}

}  // namespace
