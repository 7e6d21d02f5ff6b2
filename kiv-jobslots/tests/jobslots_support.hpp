// What the tests of kiv-jobslots share: semaphore names that carry the process id and are removed
// on every way out of a test, language threads running C++ bodies, waits with a time limit, child
// processes running a test of this program, and the fields of a raised IOException.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/IO/Exception.hpp"
#include "Kiv/Internal/Thread.hpp"
#include "Kiv/Tuple.hpp"
#include "System/Semaphore.hpp"
#include "kiv/kiv.hpp"

namespace jobslots_support {

using rts::Ref;
using rts::World;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace Semaphore = System::Semaphore;
namespace KB = Kiv::Internal::Base;
namespace Ex = Kiv::Internal::Exception;
namespace IOE = Kiv::Internal::IO::Exception;
namespace Thread = Kiv::Internal::Thread;

inline constexpr char kPrefix[] = "kiv-jobslots-test-";

/// The name of a test's semaphore: the prefix, this process's id, '-' and the tag.
inline std::string name_of(const std::string& tag) {
  return kPrefix + std::to_string(::getpid()) + "-" + tag;
}

/// The names this process has under /dev/shm that start with `start` (the C library keeps a
/// named semaphore there as "sem.<name>").
inline std::vector<std::string> existing(const std::string& start) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir("/dev/shm")) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n.rfind("sem." + start, 0) == 0) out.push_back(n.substr(4));
    }
    ::closedir(d);
  }
  return out;
}

/*
 * A test that makes semaphores: every name of this process (kPrefix and the pid) is unlinked when
 * the test ends, whether it passed, failed or threw, and names left by runs that died (their pid
 * no longer lives) are unlinked before it starts.
 */
class Semaphores : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::string& n : existing(kPrefix)) {
      long pid = std::strtol(n.c_str() + sizeof kPrefix - 1, nullptr, 10);
      if (pid > 0 && pid != ::getpid() && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        ::sem_unlink(n.c_str());
    }
  }
  void TearDown() override {
    for (const std::string& n : existing(kPrefix + std::to_string(::getpid()) + "-"))
      ::sem_unlink(n.c_str());
  }
};

// ---- Language threads ---------------------------------------------------------------------------

/*
 * A body run on a language thread (forkIO).  `outcome` tells how it ended: "returned", "killed"
 * (ThreadKilled reached the body), or the text of another exception.  The body lives on the
 * test's stack: a test waits for its threads to end before it returns.
 */
struct Body {
  std::function<void()> run;
  std::atomic<bool> finished{false};
  std::string outcome;
};

inline Ref run_body(rts::Addr p, World) {
  auto* b = const_cast<Body*>(reinterpret_cast<const Body*>(p));
  try {
    b->run();
    b->outcome = "returned";
  } catch (const rts::LangException& e) {
    b->outcome = Thread::is_thread_killed(e.value()) ? "killed" : e.what();
  }
  b->finished = true;
  return Kiv::Tuple::Unit;
}

inline Ref fork_body(Body& b) {
  return Thread::forkIO(rts::closure<run_body>(reinterpret_cast<rts::Addr>(&b)), World{});
}

/// The status of a thread as threadStatus# gives it (the why-blocked code, or finished/died).
inline int64_t status_of(Ref tid) {
  return std::get<0>(rts::prim::threadStatus_h(Ref::make(Thread::thread_object(tid), 0), World{}));
}

/// Waits up to `limit` for pred; whether it held.
inline bool within(std::chrono::milliseconds limit, const std::function<bool()>& pred) {
  auto end = Clock::now() + limit;
  while (!pred()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(200us);
  }
  return true;
}

/// Whether the thread ends within ten seconds.
inline bool ended(Ref tid) {
  return within(10s, [&] { return status_of(tid) >= rts::kThreadFinished; });
}

/// waitOnSemaphore s on a thread of its own: whether it returned within `limit`.  A wait still
/// going is killed, so a failing test ends.
inline bool waits_within(Ref s, std::chrono::milliseconds limit) {
  Body b;
  rts::Root sem(s);
  b.run = [&] { Semaphore::waitOnSemaphore(sem.get(), World{}); };
  rts::Root tid(fork_body(b));
  bool returned = within(limit, [&] { return b.finished.load(); });
  if (!returned) Thread::killThread(tid.get(), World{});
  ended(tid.get());
  return returned && b.outcome == "returned";
}

// ---- Results ------------------------------------------------------------------------------------

inline bool is_left(Ref e) { return rts::con_number(rts::eval(e)) == KB::Left_con; }
inline Ref payload(Ref e) { return rts::field(rts::eval(e).obj(), 0); }

/// The name of a Semaphore, as a string of code points.
inline std::u32string name_in(Ref s) { return kiv::to_u32string(Semaphore::semaphoreName(s)); }

struct IOErr {
  int kind = 0;  // constructor number of IOErrorType
  std::string location;
  std::optional<int> err;
  std::optional<std::u32string> path;
  std::string text;
};

/// Runs f, which must raise an IOException: its fields.
inline IOErr io_error_of(const std::function<void()>& f) {
  IOErr r;
  try {
    f();
    ADD_FAILURE() << "no exception";
  } catch (const rts::LangException& e) {
    r.text = e.what();
    Ref se = Ex::some_exception(e.value());
    Ref m = rts::eval(rts::apply(Ex::fromException(IOE::Exception_IOException), se));
    if (rts::con_number(m) != KB::Just_con) {
      ADD_FAILURE() << "not an IOException: " << r.text;
      return r;
    }
    const rts::Obj* o = rts::eval(payload(m)).obj();
    r.kind = int(rts::con_number(rts::eval(rts::field(o, 1))));
    r.location = kiv::to_string(rts::field(o, 2));
    Ref en = rts::eval(rts::field(o, 4));
    if (rts::con_number(en) == KB::Just_con)
      r.err = int(int32_t(rts::raw_field(rts::eval(payload(en)).obj(), 0)));
    Ref path = rts::eval(rts::field(o, 5));
    if (rts::con_number(path) == KB::Just_con) r.path = kiv::to_u32string(payload(path));
  }
  return r;
}

inline int kind_number(Ref kind) { return int(rts::con_number(rts::eval(kind))); }

inline std::u32string u32(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

// ---- Child processes ----------------------------------------------------------------------------

/*
 * Runs the disabled test DISABLED_Child.<test> of this program in a child process, with the
 * environment variables given added: its pid.  finish() waits up to `limit` for its exit status
 * (-1 when it did not end by itself in time; it is killed then).
 */
inline pid_t start_child(const std::string& test,
                         const std::vector<std::pair<std::string, std::string>>& vars) {
  std::string filter = "--gtest_filter=DISABLED_Child." + test;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const auto& [k, v] : vars) env.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 1);
    char arg0[] = "child", arg1[] = "--gtest_also_run_disabled_tests";
    char* argv[] = {arg0, arg1, filter.data(), nullptr};
    ::execve("/proc/self/exe", argv, envp.data());
    ::_exit(127);
  }
  return pid;
}

inline int finish(pid_t pid, std::chrono::milliseconds limit) {
  int status = 0;
  bool done = within(limit, [&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
  if (!done) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// An environment variable of a child's, or "".
inline std::string var(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace jobslots_support
