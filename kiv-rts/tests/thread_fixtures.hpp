// Helpers for the tests of threads, synchronising variables and transactions: actions made of C++
// functions, a watchdog, and waiting for another thread to reach a state.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include "fixtures.hpp"

namespace tfix {

using rts::Ref;
using rts::World;
namespace prim = rts::prim;

// An IO action or handler made of a C++ function.  The function object must outlive every run of
// the action; lambdas capture by reference only, so that no reference lives in malloc'd memory.
using Action = std::function<Ref()>;
using Handler = std::function<Ref(Ref)>;
inline Ref run_action(const Action* a, World) { return (*a)(); }
inline Ref run_handler(const Handler* h, Ref e, World) { return (*h)(e); }
inline Ref io(const Action& a) { return rts::closure<run_action>(&a); }
inline Ref handler(const Handler& h) { return rts::closure<run_handler>(&h); }

inline const Ref unit = fixtures::nil;

// The deadlines below are there to end a hang, not to time the work: each is some times what the
// work takes in the optimised build with the suite running beside it.  In the collector stress
// build a full collection runs every few allocations, so the same work takes many times longer
// and longer still on a busy machine (a hundred thousand rounds between two threads took 3 to 6 s
// alone, 13 s beside a test collecting a large heap, over 20 s in a full parallel run); there every
// deadline allows ten times as long.
constexpr int kDeadlineScale = rts::kGcStress ? 10 : 1;

// Ends the test program with a message if the scope is not left in time: a hang is a failure.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit = std::chrono::seconds(20))
      : thread_([this, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!cv_.wait_for(lock, limit * kDeadlineScale, [this] { return done_; })) {
            std::fprintf(stderr, "watchdog: %s did not finish in time\n",
                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
            std::_Exit(3);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// Waits until cond() holds, for at most the time given (scaled as the watchdog's); whether it came
// to hold.
template <class Cond>
bool eventually(Cond cond, std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
  auto end = std::chrono::steady_clock::now() + limit * kDeadlineScale;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// The status code of a thread (threadStatus#): the why-blocked code, or finished / died.
inline int64_t status(Ref thread) { return std::get<0>(prim::threadStatus_h(thread, World{})); }

inline bool blocked_on(Ref thread, rts::WhyBlocked why) {
  return eventually([&] { return status(thread) == why; });
}

inline bool ended(Ref thread) {
  return eventually([&] {
    int64_t s = status(thread);
    return s == rts::kThreadFinished || s == rts::kThreadDied;
  });
}

}  // namespace tfix
