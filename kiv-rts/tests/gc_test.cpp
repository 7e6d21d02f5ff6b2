// Allocation and collection: memory stays bounded, roots keep values, the allocation counter
// counts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.hpp"

extern char** environ;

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

// ---- The collector's warnings ----------------------------------------------------------------

// The child: asks for more than the heap may grow to, which the collector warns about before the
// allocation gives up.
TEST(DISABLED_Child, AsksForMoreThanTheHeapMayHold) {
  rts::Obj* o = rts::alloc_atomic((size_t(256) << 20) / sizeof(rts::Word));
  std::printf("%p\n", static_cast<void*>(o));
}

// What the child above writes on its standard error, KIV_GC_WARNINGS set to `wanted` (null:
// unset).
std::string child_errors(const char* wanted) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "KIV_GC_WARNINGS=", 16) != 0 && std::strncmp(*e, "GC_", 3) != 0)
      env.emplace_back(*e);
  env.emplace_back("GC_MAXIMUM_HEAP_SIZE=64M");
  if (wanted != nullptr) env.emplace_back(std::string("KIV_GC_WARNINGS=") + wanted);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = "/tmp/kiv-rts-gc-warnings." + std::to_string(::getpid());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  char arg0[] = "child", arg1[] = "--gtest_also_run_disabled_tests",
       arg2[] = "--gtest_filter=DISABLED_Child.AsksForMoreThanTheHeapMayHold";
  char* argv[] = {arg0, arg1, arg2, nullptr};
  pid_t pid;
  int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start the child";
    return "";
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  ::unlink(path.c_str());
  return text.str();
}

TEST(Gc, TheCollectorsWarningsReachStandardErrorOnlyWhenAskedFor) {
  struct Case {
    const char* wanted;
    bool shown;
  } cases[] = {{nullptr, false}, {"0", false}, {"", false}, {"1", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted ? c.wanted : "unset");
    std::string errors = child_errors(c.wanted);
    EXPECT_NE(errors.find("out of memory"), std::string::npos) << "the child did not run out";
    EXPECT_EQ(errors.find("GC Warning") != std::string::npos, c.shown) << errors;
  }
}

}  // namespace
