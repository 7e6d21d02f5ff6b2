// slots.cpp: a semaphore under a fresh name, shared by this program and a child process it starts.
// The child opens it by name and gives three units back, one at a time; the parent waits for each
// on a thread of its own, and interrupts a wait that takes too long, so a child that fails cannot
// keep it waiting.  The name is removed before the program ends, whatever the child did.
// Build: g++ -std=c++20 slots.cpp $(pkg-config --cflags --libs kiv-jobslots)
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Tuple.hpp"
#include "System/Semaphore.hpp"
#include "kiv/kiv.hpp"

namespace Semaphore = System::Semaphore;
using rts::World;

std::atomic<int> outcomes{0}, units{0};  // plain C++ state: no reference lives here

// The callback of a waiter: Right True once it took a unit, Left the exception that ended it.
rts::Ref took(rts::Ref outcome, World) {
  outcome = rts::eval(outcome);
  if (outcome.tag() == Kiv::Internal::Base::Right_con &&
      kiv::to_bool(Kiv::Internal::Base::Right_field<0>(outcome)))
    ++units;
  ++outcomes;
  return Kiv::Tuple::Unit;
}

int child(const char* name) {
  rts::Ref s = Semaphore::openSemaphore(kiv::make_string(name), World{});
  for (int i = 0; i < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Semaphore::releaseSemaphore(s, kiv::make_int(1), World{});
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "child") return child(argv[2]);

  kiv::Root s(Semaphore::freshSemaphore(kiv::make_string("kiv-slots"), kiv::make_int(0), World{}));
  std::string name = kiv::to_string(Semaphore::semaphoreName(s.get()));
  pid_t pid = fork();
  if (pid == 0) {
    execl("/proc/self/exe", "slots", "child", name.c_str(), nullptr);
    _exit(127);
  }
  for (int i = 0; i < 3; ++i) {
    int before = outcomes;
    kiv::Root waiter(
        Semaphore::forkWaitOnSemaphoreInterruptible(s.get(), kiv::fun<took>(), World{}));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (outcomes == before && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Still waiting: the kill ends the wait (the callback then sees it) and returns once taken.
    if (outcomes == before) Semaphore::interruptWaitOnSemaphore(waiter.get(), World{});
  }
  Semaphore::destroySemaphore(s.get(), World{});
  int status = 0;
  waitpid(pid, &status, 0);
  std::printf("%s: the child gave back %d of 3 units\n", name.c_str(), units.load());
  return units == 3 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
