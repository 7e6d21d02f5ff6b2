// The system calls the operations make, their order and flags, seen through strace, and the
// forced removal of a read-only tree by a user the permissions apply to.  Each case runs this
// program again as a child with one of the DISABLED_Child tests selected; those tests do nothing
// in a normal run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Num/Integer.hpp"
#include "Kiv/Tuple.hpp"
#include "System/Directory/Internal/Posix.hpp"
#include "System/Directory/OsPath.hpp"
#include "System/Directory/OsPath/Copy.hpp"
#include "fsops_support.hpp"

extern char** environ;

namespace {

using rts::Ref;
using namespace fsops_support;
namespace D = System::Directory::OsPath;
namespace Px = System::Directory::Internal::Posix;
namespace KB = Kiv::Internal::Base;
namespace Integer = Kiv::Num::Integer;
namespace KT = Kiv::Types;

constexpr uid_t kNobody = 65534;

// ---- The child side -----------------------------------------------------------------------------

std::string child_dir() {
  const char* d = std::getenv("KIV_FSOPS_DIR");
  return d ? d : "";
}

// A call strace shows, to mark where the calls of interest begin and end.
void mark(const char* what) { ::access(what, F_OK); }

void run(Ref action) { rts::run_io(action); }

TEST(DISABLED_Child, CreateDeep) {
  std::string d = child_dir() + "/a/b/c";
  mark("/kiv-fsops-mark-begin");
  run(rts::suspend_apply(D::createDirectoryIfMissing_closure, KT::True, P(d)));
  mark("/kiv-fsops-mark-again");
  run(rts::suspend_apply(D::createDirectoryIfMissing_closure, KT::True, P(d)));
  mark("/kiv-fsops-mark-end");
}

TEST(DISABLED_Child, RemoveTrees) {
  mark("/kiv-fsops-mark-begin");
  run(rts::suspend_apply(D::removeDirectoryRecursive_closure, P(child_dir() + "/t1")));
  mark("/kiv-fsops-mark-again");
  run(rts::suspend_apply(D::removePathForcibly_closure, P(child_dir() + "/t2")));
  mark("/kiv-fsops-mark-end");
}

TEST(DISABLED_Child, SetTimes) {
  Ref late = Integer::integerFromInt64_h(1500000000000),
      early = Integer::integerFromInt64_h(-1500000000000);
  mark("/kiv-fsops-mark-begin");
  run(rts::suspend_apply(Px::setTimes_closure, P(child_dir() + "/f"),
                         Kiv::Tuple::Tuple2(KB::Nothing, KB::Just(late))));
  run(rts::suspend_apply(Px::setTimes_closure, P(child_dir() + "/f"),
                         Kiv::Tuple::Tuple2(KB::Just(early), KB::Nothing)));
  mark("/kiv-fsops-mark-end");
}

TEST(DISABLED_Child, RemoveReadOnlyTree) {
  std::string t = child_dir() + "/ro";
  fs::create_directories(t + "/sub/deeper");
  std::ofstream(t + "/sub/deeper/file") << "x";
  std::ofstream(t + "/file") << "y";
  ::chmod((t + "/sub/deeper").c_str(), 0);
  ::chmod((t + "/sub").c_str(), 0500);
  ::chmod(t.c_str(), 0500);
  // The permissions do hold for this user: a plain removal is refused.
  ASSERT_NE(::unlink((t + "/file").c_str()), 0);
  run(rts::suspend_apply(D::removePathForcibly_closure, P(t)));
  struct stat st;
  EXPECT_NE(::lstat(t.c_str(), &st), 0);
}

TEST(DISABLED_Child, CopyFile) {
  mark("/kiv-fsops-mark-begin");
  run(rts::suspend_apply(D::copyFile_closure, P(child_dir() + "/src"), P(child_dir() + "/dst")));
  mark("/kiv-fsops-mark-end");
}

// A tree deeper than the descriptors this process may open: the removal stops with the limit's
// failure, naming the directory where it stopped by a path that a call takes back.
TEST(DISABLED_Child, RemoveDeeperThanTheDescriptorLimit) {
  struct rlimit saved, low;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  low = saved;
  low.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::string root = child_dir() + "/deep";
  IOErr e =
      io_error_of([&] { run(rts::suspend_apply(D::removeDirectoryRecursive_closure, P(root))); });
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(e.description, "Too many open files");
  EXPECT_EQ(e.kind, 4) << "ResourceExhausted";
  ASSERT_TRUE(e.path.has_value());
  EXPECT_EQ(e.path->rfind(root + "/d/d", 0), 0u) << *e.path;
  EXPECT_TRUE(fs::is_directory(*e.path)) << *e.path;
  run(rts::suspend_apply(D::removeDirectoryRecursive_closure, P(*e.path)));
  EXPECT_FALSE(fs::exists(*e.path));
}

// ---- The parent side ----------------------------------------------------------------------------

std::string self() { return fs::read_symlink("/proc/self/exe").string(); }

std::string find_program(const char* name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// Runs the child test `name` with KIV_FSOPS_DIR set, under strace writing to `log` when it is not
// empty, as user `uid` when it is not the current one.  The child's exit status.
int run_child(const std::string& name, const std::string& dir, const std::string& log, uid_t uid) {
  std::vector<std::string> args;
  if (!log.empty())
    args = {find_program("strace"),
            "-f",
            "-qq",
            "-s",
            "4096",
            "-o",
            log,
            "-e",
            "trace=access,mkdir,rmdir,unlink,newfstatat,openat,unlinkat,fchmodat,chmod,fchmod,"
            "utimensat,rename"};
  args.insert(args.end(),
              {self(), "--gtest_also_run_disabled_tests", "--gtest_filter=DISABLED_Child." + name});
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back("KIV_FSOPS_DIR=" + dir);
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  for (auto& e : env) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  bool drop = uid != ::getuid();
  pid_t pid = ::fork();
  if (pid == 0) {
    int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 1);
    if (drop && (::setgid(uid) != 0 || ::setuid(uid) != 0)) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The calls of the log between two marks, without the process ids strace puts in front.
std::vector<std::string> calls_between(const std::string& log, const std::string& from,
                                       const std::string& to) {
  std::ifstream in(log);
  std::vector<std::string> out;
  bool inside = false;
  static const std::regex pid_prefix("^[0-9]+ +"), result_padding(" +=  *");
  for (std::string line; std::getline(in, line);) {
    line = std::regex_replace(std::regex_replace(line, pid_prefix, ""), result_padding, " = ");
    // The collector reads its memory map now and then; those calls are not ours.
    if (line.find("/proc/self/maps") != std::string::npos ||
        (line.find(", \"\", ") != std::string::npos &&
         line.find("AT_EMPTY_PATH") != std::string::npos))
      continue;
    if (line.find("kiv-fsops-mark-" + from) != std::string::npos) {
      inside = true;
      continue;
    }
    if (line.find("kiv-fsops-mark-" + to) != std::string::npos) break;
    if (inside) out.push_back(line);
  }
  return out;
}

std::vector<std::string> named(const std::vector<std::string>& calls, const std::string& name) {
  std::vector<std::string> out;
  for (const std::string& c : calls)
    if (c.rfind(name + "(", 0) == 0) out.push_back(c);
  return out;
}

class Syscalls : public Scratch {
 protected:
  void SetUp() override {
    Scratch::SetUp();
    strace_ = find_program("strace");
    if (strace_.empty()) GTEST_SKIP() << "strace is not installed";
    log_ = path("trace.log");
  }
  std::string strace_, log_;
};

TEST_F(Syscalls, CreateDirectoryIfMissingStartsFromTheWholePath) {
  ASSERT_EQ(run_child("CreateDeep", dir_, log_, ::getuid()), 0);
  std::string a = "\"" + path("a"), b = a + "/b", c = b + "/c";
  EXPECT_EQ(calls_between(log_, "begin", "again"),
            (std::vector<std::string>{
                "mkdir(" + c + "\", 0777) = -1 ENOENT (No such file or directory)",
                "mkdir(" + b + "\", 0777) = -1 ENOENT (No such file or directory)",
                "mkdir(" + a + "\", 0777) = 0",
                "mkdir(" + b + "\", 0777) = 0",
                "mkdir(" + c + "\", 0777) = 0",
            }));
  // An existing path: one creation that fails, one status query that follows links.
  std::vector<std::string> again = calls_between(log_, "again", "end");
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0], "mkdir(" + c + "\", 0777) = -1 EEXIST (File exists)");
  EXPECT_EQ(again[1].rfind("newfstatat(AT_FDCWD, " + c + "\", {st_mode=S_IFDIR", 0), 0u)
      << again[1];
  EXPECT_NE(again[1].find("}, 0) = 0"), std::string::npos) << again[1];
}

TEST_F(Syscalls, RecursiveRemovalsWorkThroughDescriptorsAndNeverFollowLinks) {
  mkdir("keep");
  touch("keep/file");
  for (const char* t : {"t1", "t2"}) {
    mkdir(t);
    mkdir(std::string(t) + "/sub");
    touch(std::string(t) + "/sub/g");
    symlink(path("keep"), std::string(t) + "/sub/out");
    touch(std::string(t) + "/f");
  }
  ASSERT_EQ(run_child("RemoveTrees", dir_, log_, ::getuid()), 0);
  EXPECT_TRUE(exists("keep/file"));
  EXPECT_FALSE(exists("t1") || exists("t2"));
  for (auto [from, to, root] : {std::tuple{"begin", "again", "t1"}, {"again", "end", "t2"}}) {
    std::vector<std::string> calls = calls_between(log_, from, to);
    ASSERT_FALSE(calls.empty());
    for (const std::string& c : calls) {
      EXPECT_EQ(c.find("keep"), std::string::npos) << "reached the link's target: " << c;
      if (c.rfind("openat(", 0) == 0) {
        EXPECT_NE(c.find("O_NOFOLLOW"), std::string::npos) << c;
        EXPECT_NE(c.find("O_CLOEXEC"), std::string::npos) << c;
      }
      if (c.rfind("newfstatat(", 0) == 0) {
        EXPECT_NE(c.find("AT_SYMLINK_NOFOLLOW"), std::string::npos) << c;
      }
    }
    // Children are removed by name in their parent's descriptor, files before their directory,
    // and the root last, by its path.
    std::vector<std::string> removals = named(calls, "unlinkat");
    std::vector<std::string> shapes;
    static const std::regex fd_arg("^unlinkat\\([0-9]+, ");
    for (const std::string& r : removals)
      shapes.push_back(std::regex_replace(r, fd_arg, "unlinkat(N, "));
    auto at = [&](const std::string& s) {
      return std::find(shapes.begin(), shapes.end(), s) - shapes.begin();
    };
    ASSERT_EQ(shapes.size(), 5u);
    EXPECT_LT(at("unlinkat(N, \"g\", 0) = 0"), at("unlinkat(N, \"sub\", AT_REMOVEDIR) = 0"));
    EXPECT_LT(at("unlinkat(N, \"out\", 0) = 0"), at("unlinkat(N, \"sub\", AT_REMOVEDIR) = 0"));
    EXPECT_LT(at("unlinkat(N, \"f\", 0) = 0"), 4);
    EXPECT_EQ(shapes.back(), "unlinkat(AT_FDCWD, \"" + path(root) + "\", AT_REMOVEDIR) = 0");
  }
  // The forced removal first gives the owner every right on each directory, without following.
  std::vector<std::string> forced = calls_between(log_, "again", "end");
  bool owner_bits_added = false;
  for (const std::string& c : forced) {
    if (c.rfind("fchmodat", 0) == 0) {
      EXPECT_NE(c.find("AT_SYMLINK_NOFOLLOW"), std::string::npos) << c;
      owner_bits_added = true;
    }
    if (c.rfind("chmod(\"/proc/self/fd/", 0) == 0) owner_bits_added = true;  // the C library's way
  }
  EXPECT_TRUE(owner_bits_added);
  EXPECT_TRUE(named(calls_between(log_, "begin", "again"), "chmod").empty());
}

TEST_F(Syscalls, TimeSettersPassBothTimesAndOmitTheAbsentOne) {
  touch("f");
  ASSERT_EQ(run_child("SetTimes", dir_, log_, ::getuid()), 0);
  std::vector<std::string> calls = named(calls_between(log_, "begin", "end"), "utimensat");
  ASSERT_EQ(calls.size(), 2u);
  std::string head = "utimensat(AT_FDCWD, \"" + path("f") + "\", [";
  EXPECT_EQ(calls[0].rfind(head + "UTIME_OMIT, {tv_sec=1, tv_nsec=500000000}", 0), 0u) << calls[0];
  EXPECT_EQ(calls[1].rfind(head + "{tv_sec=-2, tv_nsec=500000000}", 0), 0u) << calls[1];
  for (const std::string& c : calls) EXPECT_NE(c.find("], 0) = 0"), std::string::npos) << c;
}

TEST_F(Syscalls, CopyFileSetsTheModeThroughTheOpenDescriptor) {
  touch("src", "data");
  ASSERT_EQ(::chmod(path("src").c_str(), 0640), 0);
  ASSERT_EQ(run_child("CopyFile", dir_, log_, ::getuid()), 0);
  struct stat st;
  ASSERT_EQ(::stat(path("dst").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  std::vector<std::string> calls = calls_between(log_, "begin", "end");
  EXPECT_TRUE(named(calls, "chmod").empty()) << "no mode set through a path";
  EXPECT_TRUE(named(calls, "fchmodat").empty()) << "no mode set through a path";
  std::vector<std::string> by_descriptor = named(calls, "fchmod");
  ASSERT_EQ(by_descriptor.size(), 1u);
  EXPECT_NE(by_descriptor[0].find(", 0640) = 0"), std::string::npos) << by_descriptor[0];
  // The mode is set before the copy takes the destination's name.
  auto index = [&](const std::string& c) { return std::find(calls.begin(), calls.end(), c); };
  ASSERT_EQ(named(calls, "rename").size(), 1u);
  EXPECT_LT(index(by_descriptor[0]), index(named(calls, "rename")[0]));
}

TEST_F(Syscalls, ARemovalDeeperThanTheDescriptorLimitNamesWhereItStopped) {
  std::string d = "deep";
  for (int i = 0; i < 100; ++i) {
    d += "/d";
    std::error_code ec;
    fs::create_directories(path(d), ec);
  }
  EXPECT_EQ(run_child("RemoveDeeperThanTheDescriptorLimit", dir_, "", ::getuid()), 0);
}

class ReadOnly : public Scratch {};

// Whether every folder above `path` lets other users pass.
bool others_may_reach(const fs::path& path) {
  for (fs::path p = path.parent_path(); !p.empty() && p != p.root_path(); p = p.parent_path()) {
    struct stat st;
    if (::stat(p.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
  }
  return true;
}

TEST_F(ReadOnly, RemovePathForciblyRemovesATreeItsOwnerMayNotWrite) {
  // As root the permissions would not hold, so the tree is made and removed by another user.
  uid_t uid = ::getuid() == 0 ? kNobody : ::getuid();
  if (uid != ::getuid() && !(others_may_reach(dir_) && others_may_reach(self()))) {
    GTEST_SKIP() << "another user cannot reach " << dir_ << " or this program";
  }
  if (uid != ::getuid()) {
    ASSERT_EQ(::chown(dir_.c_str(), uid, uid), 0);
  }
  ASSERT_EQ(run_child("RemoveReadOnlyTree", dir_, "", uid), 0);
  EXPECT_FALSE(exists("ro"));
}

}  // namespace
