// The user era through the actions of Kiv.Profiling.Eras: what is set reads back, increments add
// up and return the new era, from one thread and from several at once.
#include "Kiv/Profiling/Eras.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Kiv/Tuple.hpp"
#include "kiv/kiv.hpp"
#include "rts/era.hpp"

namespace {

using rts::Ref;
using rts::World;
namespace Eras = Kiv::Profiling::Eras;

Ref seven() { return kiv::make_word(7); }
uint64_t get() { return kiv::to_word(Eras::getUserEra(World{})); }
uint64_t increment(uint64_t n) {
  return kiv::to_word(Eras::incrementUserEra(kiv::make_word(n), World{}));
}

TEST(Eras, WhatIsSetReadsBackAndIncrementsReturnTheNewEra) {
  Ref unit = rts::eval(Eras::setUserEra(kiv::make_word(41), World{}));
  EXPECT_EQ(unit.tag(), Kiv::Tuple::Unit_con);
  EXPECT_EQ(get(), 41u);
  EXPECT_EQ(getUserEra(), 41u);  // the run-time layer's own counter
  EXPECT_EQ(increment(1), 42u);
  EXPECT_EQ(increment(0), 42u);
  EXPECT_EQ(get(), 42u);
  // The era is a word: it wraps.
  (void)Eras::setUserEra(kiv::make_word(~uint64_t(0)), World{});
  EXPECT_EQ(increment(2), 1u);
  // The argument is evaluated when the action runs.
  Ref later = rts::thunk<seven>();
  (void)Eras::setUserEra(later, World{});
  EXPECT_EQ(get(), 7u);
}

TEST(Eras, ThreadsSeeOneCounter) {
  (void)Eras::setUserEra(kiv::make_word(1000), World{});
  // Set in one thread, read in another.
  std::thread([] { (void)Eras::setUserEra(kiv::make_word(5), World{}); }).join();
  uint64_t seen = 0;
  std::thread([&seen] { seen = get(); }).join();
  EXPECT_EQ(seen, 5u);
  // Increments from two threads at once all count, and each returns a new era of its own.
  constexpr int kEach = 20000;
  std::vector<uint64_t> returned[2];
  std::thread threads[2];
  for (int t = 0; t < 2; ++t)
    threads[t] = std::thread([&returned, t] {
      for (int i = 0; i < kEach; ++i) returned[t].push_back(increment(1));
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(get(), 5u + 2 * kEach);
  std::vector<uint64_t> all(returned[0]);
  all.insert(all.end(), returned[1].begin(), returned[1].end());
  std::sort(all.begin(), all.end());
  for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], 6 + i);
}

}  // namespace
