// The arithmetic raisers: every demand raises, from any number of threads, and nothing is kept.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "Kiv/Prim/Exception.hpp"

namespace {

using namespace Kiv::Prim::Exception;
using rts::Ref;

// The exception one demand of r raises, caught by a handler as compiled code installs it.
Ref raised_by(Ref r) {
  return rts::catching(
      [&] {
        rts::demand(r);
        return Ref{0};
      },
      [](Ref e) { return e; });
}

TEST(Raisers, RaiseTheirExceptionOnEveryDemand) {
  struct Case {
    const char* name;
    Ref raiser;
    Ref exception;
  };
  const Case cases[] = {
      {"raiseOverflow", raiseOverflow, rts::arith_overflow},
      {"raiseUnderflow", raiseUnderflow, rts::arith_underflow},
      {"raiseDivZero", raiseDivZero, rts::arith_divide_by_zero},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(raised_by(c.raiser), c.exception);
    EXPECT_EQ(raised_by(c.raiser), c.exception);
    // Still the unevaluated constant: no value and no claim was left behind.
    EXPECT_EQ(c.raiser.obj()->info_relaxed()->type(), rts::THUNK_STATIC);
  }
}

TEST(Raisers, EveryThreadDemandingAtOnceReceivesTheException) {
  constexpr int kThreads = 8, kDemands = 500;
  std::latch start(kThreads);
  std::atomic<int> divide_by_zero{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; i++)
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (int d = 0; d < kDemands; d++)
        if (raised_by(raiseDivZero) == rts::arith_divide_by_zero) divide_by_zero++;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(divide_by_zero, kThreads * kDemands);
  EXPECT_EQ(raiseDivZero.obj()->info_relaxed()->type(), rts::THUNK_STATIC);
}

}  // namespace
