// Named semaphores beside the C library's calls made directly: the round trip of a unit between
// two processes (post, wake, post back, wake), and a try-wait with the release that gives the unit
// back on an uncontended semaphore.  The other process is this program again, started as an echo
// that waits on one semaphore and posts the other, through kiv or through the C calls alike.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "System/Semaphore.hpp"
#include "kiv/kiv.hpp"

namespace {

using rts::Ref;
using rts::World;
namespace Semaphore = System::Semaphore;

std::string name_of(const char* tag) {
  return "kiv-jobslots-bench-" + std::to_string(::getpid()) + "-" + tag;
}

// The echo: a unit of `ping` in, a unit of `pong` out, until it is killed.
[[noreturn]] void echo(bool through_kiv, const char* ping, const char* pong) {
  if (through_kiv) {
    Ref in = Semaphore::openSemaphore(kiv::make_string(ping), World{});
    Ref out = Semaphore::openSemaphore(kiv::make_string(pong), World{});
    Ref one = kiv::make_int(1);
    for (;;) {
      Semaphore::waitOnSemaphore(in, World{});
      Semaphore::releaseSemaphore(out, one, World{});
    }
  }
  sem_t* in = ::sem_open(ping, 0);
  sem_t* out = ::sem_open(pong, 0);
  if (in == SEM_FAILED || out == SEM_FAILED) ::_exit(1);
  for (;;) {
    while (::sem_wait(in) != 0) {
    }
    ::sem_post(out);
  }
}

// Two fresh semaphores and an echo process over them; everything is removed when it ends.
struct Pair {
  std::string ping = name_of("ping"), pong = name_of("pong");
  sem_t* c_ping;
  sem_t* c_pong;
  pid_t echo_pid;
  explicit Pair(bool through_kiv) {
    c_ping = ::sem_open(ping.c_str(), O_CREAT | O_EXCL, 0600, 0);
    c_pong = ::sem_open(pong.c_str(), O_CREAT | O_EXCL, 0600, 0);
    echo_pid = ::fork();
    if (echo_pid == 0) {
      ::execl("/proc/self/exe", "echo", through_kiv ? "--echo-kiv" : "--echo-c", ping.c_str(),
              pong.c_str(), nullptr);
      ::_exit(127);
    }
  }
  ~Pair() {
    ::kill(echo_pid, SIGKILL);
    ::waitpid(echo_pid, nullptr, 0);
    ::sem_close(c_ping);
    ::sem_close(c_pong);
    ::sem_unlink(ping.c_str());
    ::sem_unlink(pong.c_str());
  }
};

void BM_RoundTrip_kiv(benchmark::State& state) {
  Pair p(true);
  kiv::Root ping(Semaphore::openSemaphore(kiv::make_string(p.ping), World{}));
  kiv::Root pong(Semaphore::openSemaphore(kiv::make_string(p.pong), World{}));
  Ref one = kiv::make_int(1);
  for (auto _ : state) {
    Semaphore::releaseSemaphore(ping.get(), one, World{});
    Semaphore::waitOnSemaphore(pong.get(), World{});
  }
}

void BM_RoundTrip_reference(benchmark::State& state) {
  Pair p(false);
  for (auto _ : state) {
    ::sem_post(p.c_ping);
    while (::sem_wait(p.c_pong) != 0) {
    }
  }
}

void BM_TryWaitRelease_kiv(benchmark::State& state) {
  std::string name = name_of("try");
  kiv::Root s(Semaphore::createSemaphore(kiv::make_string(name), kiv::make_int(1), World{}));
  Ref one = kiv::make_int(1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Semaphore::tryWaitOnSemaphore(s.get(), World{}));
    Semaphore::releaseSemaphore(s.get(), one, World{});
  }
  Semaphore::destroySemaphore(s.get(), World{});
}

void BM_TryWaitRelease_reference(benchmark::State& state) {
  std::string name = name_of("try");
  sem_t* s = ::sem_open(name.c_str(), O_CREAT | O_EXCL, 0600, 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(::sem_trywait(s));
    ::sem_post(s);
  }
  ::sem_close(s);
  ::sem_unlink(name.c_str());
}

}  // namespace

BENCHMARK(BM_RoundTrip_kiv)->Name("BM_RoundTrip/kiv")->UseRealTime();
BENCHMARK(BM_RoundTrip_reference)->Name("BM_RoundTrip/reference")->UseRealTime();
BENCHMARK(BM_TryWaitRelease_kiv)->Name("BM_TryWaitRelease/kiv");
BENCHMARK(BM_TryWaitRelease_reference)->Name("BM_TryWaitRelease/reference");

int main(int argc, char** argv) {
  if (argc == 4 && std::strncmp(argv[1], "--echo-", 7) == 0)
    echo(std::strcmp(argv[1], "--echo-kiv") == 0, argv[2], argv[3]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
