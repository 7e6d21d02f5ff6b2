// Directory operations against the system's own tools: removing a large tree by force against
// `rm -rf`, and creating an existing deep path with its parents against what `mkdir -p` does.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Kiv/Types.hpp"
#include "System/Directory/Internal/Common.hpp"
#include "System/Directory/OsPath.hpp"
#include "rts/rts.hpp"

// Passed to posix_spawnp so rm inherits the benchmark's environment.
extern char** environ;

namespace {

namespace C = System::Directory::Internal::Common;
namespace D = System::Directory::OsPath;

// 100 directories of 1000 empty files each.
constexpr int kDirs = 100, kFilesPerDir = 1000;

// Same scheme as the other file, with its own prefix: mkdtemp fills XXXXXX in place.
std::string scratch() {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/kiv-fsops-bench-XXXXXX";
  return mkdtemp(tmpl.data());
}

// Builds root with d000 to d099, each holding f0000 to f0999 as empty files, 100000 in all; the
// *at calls resolve each name against an open directory instead of a full path. name is reused for
// both levels.
void make_tree(const std::string& root) {
  ::mkdir(root.c_str(), 0755);
  int top = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  char name[32];
  for (int d = 0; d < kDirs; ++d) {
    std::snprintf(name, sizeof name, "d%03d", d);
    ::mkdirat(top, name, 0755);
    int dir = ::openat(top, name, O_RDONLY | O_DIRECTORY);
    for (int f = 0; f < kFilesPerDir; ++f) {
      std::snprintf(name, sizeof name, "f%04d", f);
      ::close(::openat(dir, name, O_WRONLY | O_CREAT, 0644));
    }
    ::close(dir);
  }
  ::close(top);
}

// The tree is built with the clock paused, so a round times only the removal; rmdir removes base
// only when it is empty, that is, when tree is gone.
void BM_RemovePathForcibly_kiv(benchmark::State& state) {
  std::string base = scratch(), root = base + "/tree";
  for (auto _ : state) {
    state.PauseTiming();
    make_tree(root);
    state.ResumeTiming();
    rts::run_io(rts::suspend_apply(D::removePathForcibly_closure, C::os_from_bytes(root)));
  }
  ::rmdir(base.c_str());
}

// rm is waited for before the next round, so the tree is gone before make_tree builds it again.
void BM_RemovePathForcibly_reference(benchmark::State& state) {
  std::string base = scratch(), root = base + "/tree";
  for (auto _ : state) {
    state.PauseTiming();
    make_tree(root);
    state.ResumeTiming();
    const char* argv[] = {"rm", "-rf", root.c_str(), nullptr};
    pid_t pid;
    // const_cast because posix_spawnp takes char* const argv; on failure the loop is left at once.
    if (posix_spawnp(&pid, "rm", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      state.SkipWithError("cannot run rm");
      break;
    }
    int status;
    ::waitpid(pid, &status, 0);
  }
  ::rmdir(base.c_str());
}

// A path 24 directories deep that exists already.
std::string deep_path(const std::string& base) {
  std::string p = base;
  // Only the name is built here: base/level0 through base/level23, nothing created.
  for (int i = 0; i < 24; ++i) p += "/level" + std::to_string(i);
  return p;
}

void BM_CreateDirectoryIfMissingDeep_kiv(benchmark::State& state) {
  std::string base = scratch(), deep = deep_path(base);
  rts::Ref path = C::os_from_bytes(deep);
  // This first, untimed call with True creates all 24 levels, so every timed round finds the path
  // already there.
  rts::run_io(rts::suspend_apply(D::createDirectoryIfMissing_closure, Kiv::Types::True, path));
  for (auto _ : state)
    rts::run_io(rts::suspend_apply(D::createDirectoryIfMissing_closure, Kiv::Types::True, path));
  // Removes the whole scratch tree through the shell.
  std::system(("rm -rf " + base).c_str());
}

// What `mkdir -p` does, in C: every prefix from the root, each either created or found to be a
// directory (the program itself adds a process start of about a millisecond to each run).
void BM_CreateDirectoryIfMissingDeep_reference(benchmark::State& state) {
  std::string base = scratch(), deep = deep_path(base);
  // Walks the prefixes of deep: the search starts at i + 1, so "/tmp/x/level0" yields "/tmp",
  // "/tmp/x", "/tmp/x/level0" and never an empty prefix. A failed mkdir stops the walk unless
  // errno is EEXIST and stat shows a directory.
  auto mkdir_p = [&] {
    std::string prefix;
    size_t i = 0;
    while (i < deep.size()) {
      size_t j = deep.find('/', i + 1);
      if (j == std::string::npos) j = deep.size();
      prefix = deep.substr(0, j);
      i = j;
      if (::mkdir(prefix.c_str(), 0777) != 0) {
        struct stat st;
        if (errno != EEXIST || ::stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) break;
      }
    }
  };
  // Creates the levels before timing, matching the kiv side.
  mkdir_p();
  for (auto _ : state) mkdir_p();
  std::system(("rm -rf " + base).c_str());
}

// Removal rounds each rebuild 100000 files, so they are fixed at three and timed on the wall clock
// to include the child rm.
BENCHMARK(BM_RemovePathForcibly_kiv)
    ->Name("BM_RemovePathForcibly/kiv")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_RemovePathForcibly_reference)
    ->Name("BM_RemovePathForcibly/reference")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_CreateDirectoryIfMissingDeep_kiv)
    ->Name("BM_CreateDirectoryIfMissingDeep/kiv")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CreateDirectoryIfMissingDeep_reference)
    ->Name("BM_CreateDirectoryIfMissingDeep/reference")
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
