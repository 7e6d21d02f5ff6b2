// Copying, existence tests and canonical paths against the system's own tools: copyFile against
// `cp` for one large file and for many small ones, doesFileExist against a plain stat loop and
// canonicalizePath of an existing path against realpath.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Kiv/Types.hpp"
#include "System/Directory/Internal/Common.hpp"
#include "System/Directory/OsPath/Copy.hpp"
#include "System/Directory/OsPath/Query.hpp"
#include "System/Directory/OsPath/Where.hpp"
#include "rts/rts.hpp"

// The process environment, handed to posix_spawnp so every spawned tool sees the same variables as
// the benchmark itself.
extern char** environ;

namespace {

namespace C = System::Directory::Internal::Common;
namespace D = System::Directory::OsPath;

// Each large-copy round moves 2^30 bytes, the figure SetBytesProcessed multiplies by the iteration
// count.
constexpr size_t kLargeFile = size_t(1) << 30;  // 1 GiB
// 10000 files of 1024 bytes each, so the many-file test weighs the cost per file rather than the
// bytes moved.
constexpr int kSmallFiles = 10000;
constexpr size_t kSmallFile = 1024;

// Makes a fresh, uniquely named directory under $TMPDIR, or under /tmp when TMPDIR is unset or
// empty; mkdtemp rewrites the trailing XXXXXX in place, which is why the template is a mutable
// string passed through data().
std::string scratch() {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/kiv-fsops2-bench-XXXXXX";
  return mkdtemp(tmpl.data());
}

// Creates or truncates path and fills it with 'k' in 64 KiB blocks, the last one cut to what
// remains: size 100000 writes 65536 and then 34464 bytes. Size 0 writes nothing and leaves an
// empty file; a failed write ends the loop.
void write_file(const std::string& path, size_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string block(65536, 'k');
  for (size_t done = 0; done < size; done += block.size())
    if (::write(fd, block.data(), std::min(block.size(), size - done)) < 0) break;
  ::close(fd);
}

// Spawns args[0], looked up on PATH, with args as its argv, waits for it, and returns true only on
// a normal exit with status 0. args is taken by value so data() yields writable char*, and argv
// ends with the nullptr posix_spawnp expects.
bool run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The exit status of rm is ignored here.
void remove_tree(const std::string& base) { run({"rm", "-rf", base}); }

// The paths are converted to OS paths once, outside the loop, so each timed round is only the copy
// of the same 1 GiB source over dst.
void BM_CopyFileLarge_kiv(benchmark::State& state) {
  std::string base = scratch(), src = base + "/src", dst = base + "/dst";
  write_file(src, kLargeFile);
  rts::Ref s = C::os_from_bytes(src), d = C::os_from_bytes(dst);
  for (auto _ : state) rts::run_io(rts::suspend_apply(D::copyFile_closure, s, d));
  // Three rounds, for example, report 3 GiB.
  state.SetBytesProcessed(int64_t(state.iterations() * kLargeFile));
  remove_tree(base);
}

// cp is spawned anew each round, so its process start is inside the timing.
void BM_CopyFileLarge_reference(benchmark::State& state) {
  std::string base = scratch(), src = base + "/src", dst = base + "/dst";
  write_file(src, kLargeFile);
  for (auto _ : state)
    if (!run({"cp", src, dst})) state.SkipWithError("cannot run cp");
  state.SetBytesProcessed(int64_t(state.iterations() * kLargeFile));
  remove_tree(base);
}

// "f" and the index padded to five digits: 42 gives "f00042", six characters plus the terminator
// within the 16-byte buffer.
std::string small_name(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "f%05d", i);
  return name;
}

// Returns a scratch directory whose src holds kSmallFiles files of kSmallFile bytes and whose dst
// starts empty.
std::string make_small_files() {
  std::string base = scratch();
  ::mkdir((base + "/src").c_str(), 0755);
  ::mkdir((base + "/dst").c_str(), 0755);
  for (int i = 0; i < kSmallFiles; ++i) write_file(base + "/src/" + small_name(i), kSmallFile);
  return base;
}

// One copyFile per file per round; each pair of paths is converted inside the timed loop, so the
// conversion counts too.
void BM_CopyFileSmallMany_kiv(benchmark::State& state) {
  std::string base = make_small_files();
  for (auto _ : state) {
    for (int i = 0; i < kSmallFiles; ++i) {
      rts::Ref s = C::os_from_bytes(base + "/src/" + small_name(i));
      rts::Ref d = C::os_from_bytes(base + "/dst/" + small_name(i));
      rts::run_io(rts::suspend_apply(D::copyFile_closure, s, d));
    }
  }
  remove_tree(base);
}

// One cp for all the files: the program starts once, as kiv's calls do.
void BM_CopyFileSmallMany_reference(benchmark::State& state) {
  std::string base = make_small_files();
  // The argument list is built once, outside the timing: every source, then the destination
  // directory last, as cp expects with several sources; each copy keeps its name under dst.
  std::vector<std::string> args = {"cp"};
  for (int i = 0; i < kSmallFiles; ++i) args.push_back(base + "/src/" + small_name(i));
  args.push_back(base + "/dst/");
  for (auto _ : state)
    if (!run(args)) state.SkipWithError("cannot run cp");
  remove_tree(base);
}

// 1000 names, every other one missing.
struct Names {
  std::string base;
  std::vector<std::string> paths;
  // Paths f00000 to f00999 in a fresh directory, with an empty file made only for even i, so 500
  // exist and 500 do not.
  Names() : base(scratch()) {
    for (int i = 0; i < 1000; ++i) {
      paths.push_back(base + "/" + small_name(i));
      if (i % 2 == 0) write_file(paths.back(), 0);
    }
  }
  // Removes the directory and its files when the benchmark function returns.
  ~Names() { remove_tree(base); }
};

// Paths are converted once; each result is evaluated and counted when its constructor tag is
// True_con, which should give 500 per round.
void BM_DoesFileExist_kiv(benchmark::State& state) {
  Names names;
  rts::RefVector paths;
  for (auto& p : names.paths) paths.push_back(C::os_from_bytes(p));
  for (auto _ : state) {
    int found = 0;
    for (rts::Ref p : paths)
      found += rts::eval(rts::run_io(rts::suspend_apply(D::doesFileExist_closure, p))).tag() ==
               Kiv::Types::True_con;
    benchmark::DoNotOptimize(found);
  }
}

void BM_DoesFileExist_reference(benchmark::State& state) {
  Names names;
  for (auto _ : state) {
    int found = 0;
    struct stat st;
    // Counts a path when stat succeeds and it is not a directory, the same 500 the kiv side finds.
    for (auto& p : names.paths) found += ::stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
    benchmark::DoNotOptimize(found);
  }
}

// An existing path eight directories deep with a symbolic link, "." and ".." on the way.
std::string deep_existing(const std::string& base) {
  std::string p = base;
  // Creates base/level0 through base/level7, each inside the one before.
  for (int i = 0; i < 8; ++i) {
    p += "/level" + std::to_string(i);
    ::mkdir(p.c_str(), 0755);
  }
  ::symlink((base + "/level0/level1").c_str(), (base + "/link").c_str());
  // Through the link to level1, "." stays, "../level2" returns to level2, then down to level7: the
  // same directory as base/level0/.../level7.
  return base + "/link/./level2/../level2/level3/level4/level5/level6/level7";
}

void BM_CanonicalizePath_kiv(benchmark::State& state) {
  std::string base = scratch(), p = deep_existing(base);
  rts::Ref path = C::os_from_bytes(p);
  for (auto _ : state) {
    rts::Ref r = rts::run_io(rts::suspend_apply(D::canonicalizePath_closure, path));
    // The size of the result's bytes is kept so the call cannot be dropped.
    benchmark::DoNotOptimize(C::os_bytes(r).size());
  }
  remove_tree(base);
}

void BM_CanonicalizePath_reference(benchmark::State& state) {
  std::string base = scratch(), p = deep_existing(base);
  // realpath with a caller buffer needs room for PATH_MAX bytes.
  char buf[PATH_MAX];
  for (auto _ : state) benchmark::DoNotOptimize(::realpath(p.c_str(), buf));
  remove_tree(base);
}

// Copies run a fixed three rounds on wall-clock time, since the work happens in the kernel and in
// child processes that this process's CPU time would not include.
BENCHMARK(BM_CopyFileLarge_kiv)
    ->Name("BM_CopyFileLarge/kiv")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_CopyFileLarge_reference)
    ->Name("BM_CopyFileLarge/reference")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_CopyFileSmallMany_kiv)
    ->Name("BM_CopyFileSmallMany/kiv")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_CopyFileSmallMany_reference)
    ->Name("BM_CopyFileSmallMany/reference")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
// Existence tests and canonical paths let the library choose the iteration count.
BENCHMARK(BM_DoesFileExist_kiv)->Name("BM_DoesFileExist/kiv")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DoesFileExist_reference)
    ->Name("BM_DoesFileExist/reference")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CanonicalizePath_kiv)->Name("BM_CanonicalizePath/kiv")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CanonicalizePath_reference)
    ->Name("BM_CanonicalizePath/reference")
    ->Unit(benchmark::kMicrosecond);

}  // namespace

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
