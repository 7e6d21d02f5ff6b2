// Allocation and collection: memory stays bounded, roots keep values, the allocation counter
// counts.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.hpp"

namespace {

using fixtures::box;
using fixtures::cons;
using rts::Ref;

// Resident set size of this process, in bytes.
size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4096;
}

TEST(Gc, AGibibyteOfShortLivedListCellsKeepsResidentMemoryBounded) {
  constexpr size_t kCellsPerRound = rts::gc_stress_size(size_t(1) << 20, size_t(1) << 14);
  constexpr size_t kBytesPerCell = 2 * 4 * sizeof(rts::Word);  // a cell and a box, rounded up
  size_t bytes = rts::gc_stress_size(size_t(1) << 30, size_t(1) << 24);
  size_t rounds = bytes / (kCellsPerRound * kBytesPerCell) + 1;
  size_t peak = 0;
  for (size_t r = 0; r < rounds; r++) {
    Ref list = fixtures::nil;
    for (size_t i = 0; i < kCellsPerRound; i++) list = cons(box(int64_t(i)), list);
    ASSERT_EQ(fixtures::sum(list), int64_t(kCellsPerRound) * (kCellsPerRound - 1) / 2);
    peak = std::max(peak, resident_bytes());
  }
  EXPECT_LT(peak, size_t(400) << 20) << "the collector did not reclaim the dropped lists";
}

TEST(Gc, RootsAndTracedVectorsKeepValuesAliveOutsideTheHeap) {
  auto* kept = new rts::Root(box(77));
  rts::RefVector vec;
  for (int i = 0; i < 1000; i++) vec.push_back(box(i));
  for (int round = 0; round < 3; round++) {
    for (int i = 0; i < 100000; i++) box(i);  // garbage
    rts::collect();
  }
  EXPECT_EQ(fixtures::unbox(kept->get()), 77);
  for (int i = 0; i < 1000; i++) ASSERT_EQ(fixtures::unbox(vec[i]), i);
  delete kept;
}

// Boxes come from the threads' unscanned lists, whose links the collector does not read: after a
// collection a list must not be followed, or an object the collector reclaimed (and hands out
// again) would be given out a second time and the kept boxes overwritten.
TEST(Gc, UnscannedObjectsKeptAcrossCollectionsInManyThreadsKeepTheirValues) {
  constexpr int kThreads = 4;
  const int64_t boxes = int64_t(rts::gc_stress_size(2'000'000, 20'000));
  std::vector<std::thread> threads;
  std::atomic<int64_t> wrong{0};
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      rts::RefVector kept;
      for (int64_t i = 0; i < boxes; i++) {
        Ref b = box(i * kThreads + t);
        if (i % 64 == 0) kept.push_back(b);
        if (t == 0 && i % 100'000 == 0) rts::collect();
      }
      for (size_t k = 0; k < kept.size(); k++)
        if (fixtures::unbox(kept[k]) != int64_t(k) * 64 * kThreads + t) wrong++;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(Gc, TheAllocationCounterCountsDownByTheBytesAllocated) {
  int64_t before = rts::allocation_counter();
  for (int i = 0; i < 100; i++) box(i);
  EXPECT_EQ(before - rts::allocation_counter(),
            100 * (rts::kHeaderWords + 1) * int64_t(sizeof(rts::Word)));
}

}  // namespace
