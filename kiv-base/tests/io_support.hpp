// Helpers of the input/output tests: the fields of a raised IOException, a scratch folder,
// collections that run the finalisers under a watchdog, and a test run in a child process.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Kiv/Internal/IO/Exception.hpp"
#include "Kiv/Internal/IO/Finalizer.hpp"
#include "kiv/kiv.hpp"
#include "rts/gc.hpp"

namespace io_support {

struct IOErr {
  bool has_handle;
  int kind;  // constructor number of IOErrorType, from 1
  std::string location, description;
  std::optional<int> err;
  std::optional<std::string> path;
  std::string text;
};

inline std::optional<std::string> maybe_string(rts::Ref m) {
  m = rts::eval(m);
  if (m.tag() != Kiv::Internal::Base::Just_con) return std::nullopt;
  return kiv::to_string(rts::field(m.obj(), 0));
}

// Runs f, which must raise an IOException; its fields.
inline IOErr io_error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const rts::LangException& e) {
    rts::Ref x = rts::eval(rts::field(rts::eval(e.value()).obj(), 1));
    const rts::Obj* o = x.obj();
    IOErr r;
    r.has_handle = rts::eval(rts::field(o, 0)).tag() == Kiv::Internal::Base::Just_con;
    r.kind = int(rts::con_number(rts::eval(rts::field(o, 1))));
    r.location = kiv::to_string(rts::field(o, 2));
    r.description = kiv::to_string(rts::field(o, 3));
    rts::Ref en = rts::eval(rts::field(o, 4));
    if (en.tag() == Kiv::Internal::Base::Just_con)
      r.err = int(int32_t(rts::raw_field(rts::eval(rts::field(en.obj(), 0)).obj(), 0)));
    r.path = maybe_string(rts::field(o, 5));
    r.text = e.what();
    return r;
  }
  ADD_FAILURE() << "no exception";
  return {};
}

inline int kind_number(rts::Ref kind) { return int(rts::con_number(rts::eval(kind))); }

// A fresh folder under the temporary folder, removed with the fixture; in a child process that
// run_child_test started, under the folder that the parent removes when the child has ended
// (KIV_IO_SCRATCH), however the child ended.
class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* under = std::getenv("KIV_IO_SCRATCH");
    std::string tmpl = std::string(under ? under : "/tmp") + "/kiv-io-XXXXXX";
    dir_ = mkdtemp(tmpl.data());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

// How many of this process's descriptors are open on the object that fd is open on, fd included.
inline int descriptors_on(int fd) {
  struct stat want;
  if (::fstat(fd, &want) != 0) return -1;
  int n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    struct stat st;
    if (::stat(e.path().c_str(), &st) == 0 && st.st_dev == want.st_dev && st.st_ino == want.st_ino)
      ++n;
  }
  return n;
}

// Whether a SIGPIPE is pending for the process or for any of its threads.
inline bool sigpipe_pending() {
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) {
        if (std::stoull(line.substr(7), nullptr, 16) & (1ull << (SIGPIPE - 1))) return true;
      }
    }
  }
  return false;
}

// How long a test waits for what should take a moment before it calls that a hang.
inline constexpr std::chrono::seconds kPatience{rts::kGcStress ? 60 : 10};

[[gnu::noinline]] inline void clobber_stack() {
  volatile char junk[16384];
  for (size_t i = 0; i < sizeof junk; ++i) junk[i] = 0;
}

// Collects until `settled` holds (ten rounds at most), running the finalisers of each collection.
// A finaliser that does not come back would hang the test: after kPatience the watchdog calls
// `unblock` (again and again, until the round ends), and the test fails.
inline void collect_until(const std::function<bool()>& settled,
                          const std::function<void()>& unblock) {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::atomic<bool> fired{false};
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(m);
    if (cv.wait_for(lock, kPatience, [&] { return done; })) return;
    fired = true;
    while (!done) {
      lock.unlock();
      unblock();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      lock.lock();
    }
  });
  for (int i = 0; i < 10 && !settled(); ++i) {
    clobber_stack();
    rts::collect();
    Kiv::Internal::IO::run_pending_finalizers();
  }
  {
    std::lock_guard<std::mutex> lock(m);
    done = true;
  }
  cv.notify_one();
  watchdog.join();
  EXPECT_FALSE(fired) << "a finaliser did not come back until the watchdog stepped in";
}

// How a child process running one test of this program ended.
struct ChildRun {
  int status = -1;         // as waitpid gives it
  bool timed_out = false;  // still running at the deadline, and killed then
  std::string output;      // its standard error, and its standard output unless that went elsewhere

  bool ok() const { return !timed_out && WIFEXITED(status) && WEXITSTATUS(status) == 0; }
  std::string how() const {
    if (timed_out) return "still running at the deadline";
    if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
      return "killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
             strsignal(WTERMSIG(status)) + ")";
    return "status " + std::to_string(status);
  }
};

struct ChildOptions {
  int out = -1;                // its standard output: this descriptor, or (-1) its standard error
  bool block_sigpipe = false;  // SIGPIPE blocked on its first thread, and so on those it starts
  std::chrono::seconds deadline = 2 * kPatience;
};

// Runs the disabled test `test` ("DISABLED_Suite.Name") of this program in a child process that
// starts afresh (the program executed again), with SIGPIPE's default action whatever this process
// does with it, and waits for its end; a child still running at the deadline is killed.
inline ChildRun run_child_test(const std::string& test, const ChildOptions& options = {}) {
  ChildRun run;
  char scratch[] = "/tmp/kiv-io-child-XXXXXX";
  if (!mkdtemp(scratch)) {
    ADD_FAILURE() << "mkdtemp: " << strerror(errno);
    return run;
  }
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2: " << strerror(errno);
    std::filesystem::remove_all(scratch);
    return run;
  }
  std::string filter = "--gtest_filter=" + test,
              scratch_entry = "KIV_IO_SCRATCH=" + std::string(scratch);
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "KIV_IO_SCRATCH=", 15) != 0) env.push_back(*e);
  env.push_back(scratch_entry.data());
  env.push_back(nullptr);
  char program[] = "child", also[] = "--gtest_also_run_disabled_tests";
  char* argv[] = {program, also, filter.data(), nullptr};
  sigset_t sigpipe;
  sigemptyset(&sigpipe);
  sigaddset(&sigpipe, SIGPIPE);
  pid_t pid = ::fork();
  if (pid == -1) {
    ADD_FAILURE() << "fork: " << strerror(errno);
    ::close(out[0]);
    ::close(out[1]);
    std::filesystem::remove_all(scratch);
    return run;
  }
  if (pid == 0) {
    ::dup2(options.out == -1 ? out[1] : options.out, 1);
    ::dup2(out[1], 2);
    ::signal(SIGPIPE, SIG_DFL);
    ::sigprocmask(options.block_sigpipe ? SIG_BLOCK : SIG_UNBLOCK, &sigpipe, nullptr);
    ::execve("/proc/self/exe", argv, env.data());
    ::_exit(127);
  }
  ::close(out[1]);
  auto end = std::chrono::steady_clock::now() + options.deadline;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    pollfd ready{out[0], POLLIN, 0};
    int r = left.count() > 0 ? ::poll(&ready, 1, int(left.count())) : 0;
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      run.timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    char block[4096];
    ssize_t n = ::read(out[0], block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    run.output.append(block, size_t(n));
  }
  ::close(out[0]);
  while (::waitpid(pid, &run.status, 0) == -1 && errno == EINTR) {
  }
  std::filesystem::remove_all(scratch);
  return run;
}

}  // namespace io_support
