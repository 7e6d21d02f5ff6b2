// The coverage module list: registration order, lists already handed out, double registration,
// and registration from several threads at once.
#include "rts/tally.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

using rts::TallyModule;

std::vector<const TallyModule*> walk(const TallyModule* m) {
  std::vector<const TallyModule*> out;
  for (; m != nullptr; m = m->next) out.push_back(m);
  return out;
}

uint64_t counters[3];
TallyModule first{"A", 3, 7, counters, nullptr, nullptr};
TallyModule second{"B", 0, 9, nullptr, nullptr, nullptr};

// One test, since the list lives as long as the process.
TEST(TallyModules, RegisteredInFrontAndNeverChangedOnceHandedOut) {
  ASSERT_EQ(hs_tally_rootModule(), nullptr);
  ASSERT_TRUE(rts::register_tally_module(&first));
  const TallyModule* handed_out = hs_tally_rootModule();
  EXPECT_EQ(walk(handed_out), std::vector<const TallyModule*>{&first});

  second.next = &second;  // whatever a record holds there is replaced
  ASSERT_TRUE(rts::register_tally_module(&second));
  EXPECT_EQ(walk(hs_tally_rootModule()), (std::vector<const TallyModule*>{&second, &first}));
  EXPECT_EQ(walk(handed_out), std::vector<const TallyModule*>{&first});

  // A second registration would make the list a ring: refused, nothing changes.
  EXPECT_FALSE(rts::register_tally_module(&first));
  EXPECT_FALSE(rts::register_tally_module(&second));
  EXPECT_EQ(walk(hs_tally_rootModule()), (std::vector<const TallyModule*>{&second, &first}));

  // Eight threads register 200 records each: every record is in the list exactly once.
  constexpr int kThreads = 8, kEach = 200;
  static TallyModule many[kThreads][kEach];
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; i++) {
        many[t][i] = TallyModule{"M", 0, uint32_t(i), nullptr, nullptr, nullptr};
        EXPECT_TRUE(rts::register_tally_module(&many[t][i]));
      }
    });
  for (auto& th : threads) th.join();
  std::vector<const TallyModule*> all = walk(hs_tally_rootModule());
  std::set<const TallyModule*> distinct(all.begin(), all.end());
  EXPECT_EQ(all.size(), size_t(kThreads * kEach + 2));
  EXPECT_EQ(distinct.size(), all.size());
  EXPECT_EQ(all.back(), &first);
}

}  // namespace
