// Fresh names: their digits, the candidates tried, what ends the tries, and two processes that
// start from different names.  This program defines sem_open itself (the library's calls reach it
// first): while a plan is armed on a thread, that thread's opens are recorded and may be made to
// fail, or to wait for a kill first; every other open goes to the C library as it is.
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>

#include "jobslots_support.hpp"

namespace {

using namespace jobslots_support;

struct Plan {
  std::mutex m;
  std::vector<std::string> names;  // the names opened while armed, in order
  int fail_first = 0;              // so many opens fail with EEXIST, creating nothing
  bool wait_for_kill = false;      // the first open waits until a kill is queued for its thread
};
Plan plan;
thread_local bool armed = false;

}  // namespace

extern "C" sem_t* sem_open(const char* name, int oflag, ...) {
  mode_t mode = 0;
  unsigned value = 0;
  if (oflag & O_CREAT) {
    va_list ap;
    va_start(ap, oflag);
    mode = va_arg(ap, mode_t);
    value = va_arg(ap, unsigned);
    va_end(ap);
  }
  using Open = sem_t* (*)(const char*, int, ...);
  static Open real = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "sem_open"));
  if (armed) {
    size_t count;
    {
      std::lock_guard<std::mutex> g(plan.m);
      plan.names.push_back(name);
      count = plan.names.size();
    }
    if (count == 1 && plan.wait_for_kill)
      within(10s, [] { return rts::async_pending(rts::current_thread()); });
    if (int(count) <= plan.fail_first) {
      errno = EEXIST;
      return SEM_FAILED;
    }
  }
  return real(name, oflag, mode, value);
}

namespace {

Ref I(int64_t n) { return kiv::make_int(n); }

// The number whose base-62 digits end a candidate name.
int64_t number_of(const std::string& name) {
  static const std::string digits =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  uint64_t n = 0;
  for (size_t i = name.rfind('_') + 1; i < name.size(); ++i) n = n * 62 + digits.find(name[i]);
  return int64_t(n);
}

// Arms a plan on the calling thread for the life of the guard.
struct Armed {
  explicit Armed(int fail_first, bool wait_for_kill = false) {
    std::lock_guard<std::mutex> g(plan.m);
    plan.names.clear();
    plan.fail_first = fail_first;
    plan.wait_for_kill = wait_for_kill;
    armed = true;
  }
  ~Armed() { armed = false; }
};

std::vector<std::string> names_opened() {
  std::lock_guard<std::mutex> g(plan.m);
  return plan.names;
}

// Forgets the names an earlier test recorded, so a wait for this test's first open sees only it.
void forget_names() {
  std::lock_guard<std::mutex> g(plan.m);
  plan.names.clear();
}

TEST(FreshNames, DigitsAreBase62MostSignificantFirst) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0"},
      {9, "9"},
      {10, "a"},
      {36, "A"},
      {61, "Z"},
      {62, "10"},
      {3843, "ZZ"},
      {3844, "100"},
      {-62, "10"},
      {-1, "1"},
      {INT64_MAX, "aZl8N0y58M7"},
      {INT64_MIN, "aZl8N0y58M7"},
  };
  for (auto [v, digits] : cases) EXPECT_EQ(Semaphore::base62_digits(v), digits) << v;
}

TEST_F(Semaphores, ANameThatExistsIsSkippedForTheNextNumber) {
  std::string prefix = name_of("fresh");
  rts::Root s(Kiv::Tuple::Unit);
  {
    Armed a(1);
    s.set(Semaphore::freshSemaphore(kiv::make_string(prefix), I(2), World{}));
  }
  std::vector<std::string> tried = names_opened();
  ASSERT_EQ(tried.size(), 2u);
  for (const std::string& n : tried) EXPECT_EQ(n.rfind(prefix + "_", 0), 0u) << n;
  EXPECT_EQ(number_of(tried[1]), number_of(tried[0]) + 1);
  EXPECT_EQ(name_in(s.get()), u32(tried[1]));
  EXPECT_EQ(kiv::to_int(Semaphore::getSemaphoreValue(s.get(), World{})), 2);
  EXPECT_EQ(existing(prefix), std::vector<std::string>{tried[1]});
}

TEST_F(Semaphores, After33FailedTriesTheLastFailureIsRaised) {
  // An empty prefix: the names start with the underscore.  Every open fails, so nothing is made.
  IOErr e;
  {
    Armed a(1000);
    e = io_error_of([] { Semaphore::freshSemaphore(Kiv::Types::Nil, I(0), World{}); });
  }
  std::vector<std::string> tried = names_opened();
  ASSERT_EQ(tried.size(), 33u);
  for (size_t k = 0; k < tried.size(); ++k) {
    EXPECT_EQ(tried[k][0], '_') << tried[k];
    EXPECT_EQ(number_of(tried[k]), number_of(tried[0]) + int64_t(k));
  }
  EXPECT_EQ(e.kind, kind_number(IOE::AlreadyExists));
  EXPECT_EQ(e.location, "semOpen");
  EXPECT_EQ(e.path, u32(tried.back()));
}

// A kill that comes while a try is under way ends freshSemaphore: it is not one more failed try
// after which another name is created, with the kill lost.
TEST_F(Semaphores, AKillDuringATryEndsFreshSemaphoreAtOnce) {
  std::string prefix = name_of("killed");
  forget_names();
  Body b;
  b.run = [&] {
    Armed a(1, true);
    Semaphore::freshSemaphore(kiv::make_string(prefix), I(0), World{});
  };
  rts::Root tid(fork_body(b));
  ASSERT_TRUE(within(10s, [] { return !names_opened().empty(); }));
  Thread::killThread(tid.get(), World{});
  ASSERT_TRUE(ended(tid.get()));
  EXPECT_EQ(b.outcome, "killed");
  EXPECT_EQ(names_opened().size(), 1u) << "another name was tried after the kill";
  EXPECT_TRUE(existing(prefix).empty()) << "a semaphore was made after the kill";
}

// The child: the first name freshSemaphore makes for the prefix it is given, written to the
// descriptor it is given; the semaphore is destroyed again at once.
TEST(DISABLED_Child, MakesAFreshName) {
  rts::Root s(
      Semaphore::freshSemaphore(kiv::make_string(var("KIV_JOBSLOTS_PREFIX")), I(0), World{}));
  std::string name = kiv::to_string(Semaphore::semaphoreName(s.get()));
  Semaphore::destroySemaphore(s.get(), World{});
  int fd = std::atoi(var("KIV_JOBSLOTS_FD").c_str());
  ASSERT_EQ(::write(fd, name.data(), name.size()), ssize_t(name.size()));
}

// Two processes just started (each destroys its semaphore before the next starts) begin with
// different names, so names leaked by one run never stand in the way of the next.
TEST_F(Semaphores, TwoFreshProcessesStartFromDifferentNames) {
  std::string prefix = name_of("proc");
  std::vector<std::string> first_names;
  for (int child = 0; child < 2; ++child) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = start_child("MakesAFreshName", {{"KIV_JOBSLOTS_PREFIX", prefix},
                                                {"KIV_JOBSLOTS_FD", std::to_string(fds[1])}});
    ::close(fds[1]);
    EXPECT_EQ(finish(pid, 20s), 0);
    char buf[256];
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    ::close(fds[0]);
    first_names.emplace_back(buf, n > 0 ? size_t(n) : 0);
    EXPECT_EQ(first_names.back().rfind(prefix + "_", 0), 0u) << first_names.back();
  }
  EXPECT_NE(first_names[0], first_names[1]);
  EXPECT_TRUE(existing(prefix).empty());
}

}  // namespace
