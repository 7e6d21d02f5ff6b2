// Terminals from several threads: output on two terminals from four threads at once, terminals
// dropped and released while others are in use, and a kill reaching a thread that waits for the
// terminal lock.
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/Foreign.hpp"
#include "Kiv/Internal/IO/Exception.hpp"
#include "Kiv/Internal/IO/Finalizer.hpp"
#include "Kiv/PrimopWrappers.hpp"
#include "Kiv/Tuple.hpp"
#include "ttycaps_support.hpp"

namespace {
std::mutex released_mutex;
std::map<const void*, int> released;  // del_curterm calls per description
std::atomic<bool> holding{false}, let_go{false};
}  // namespace

// The library's release of a description, counted on its way to the real one.
extern "C" int del_curterm(struct term* t) {
  {
    std::lock_guard<std::mutex> g(released_mutex);
    ++released[t];
  }
  static auto* f = reinterpret_cast<int (*)(struct term*)>(dlsym(RTLD_NEXT, "del_curterm"));
  return f(t);
}

// The library's flag lookup, which stays inside the library for the made-up flag "kiv-hold" until
// let_go: whoever looks that flag up holds the terminal lock meanwhile.
extern "C" int tigetflag(const char* name) {
  if (std::strcmp(name, "kiv-hold") == 0) {
    holding = true;
    while (!let_go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  static auto* f = reinterpret_cast<int (*)(const char*)>(dlsym(RTLD_NEXT, "tigetflag"));
  return f(name);
}

namespace {

using namespace ttycaps_support;
namespace Terminfo = System::Console::Terminfo;
namespace Ex = Kiv::Internal::Exception;
namespace IOE = Kiv::Internal::IO::Exception;

const void* description(Ref t) {
  return reinterpret_cast<const void*>(
      rts::raw_field(rts::eval(t).obj(), Kiv::Internal::Foreign::ForeignPtr_slot[0]));
}
// The description of a terminal just opened, counted from 0 (the library may reuse the memory
// of a description released before).
const void* fresh(Ref t) {
  const void* d = description(t);
  std::lock_guard<std::mutex> g(released_mutex);
  released[d] = 0;
  return d;
}

// Output that exercises every use of the current terminal: a lookup, an expansion and a padded
// command (vt100 pads its cursor addressing, kivt-full its clear).
Ref busy_output(Ref t, long k) {
  Ref to = TerminfoBase::TermStr_TermOutput;
  Ref cup = just(capability(t, at(to, Terminfo::Cursor::cursorAddress_closure)));
  Ref sgr = just(capability(t, at(to, Terminfo::Effects::setAttributes_closure)));
  Ref clear =
      rts::apply(just(capability(t, Terminfo::Edit::clearScreen_closure)), kiv::make_int(2));
  Ref bold = Terminfo::Effects::Attributes(Kiv::Types::False, Kiv::Types::False, Kiv::Types::False,
                                           Kiv::Types::False, Kiv::Types::False, Kiv::Types::True,
                                           Kiv::Types::False, Kiv::Types::False);
  return append(rts::apply(cup, Terminfo::Cursor::Point(kiv::make_int(k), kiv::make_int(2 * k))),
                append(rts::apply(sgr, bold), append(clear, text("line"))));
}

std::string expected_output(const char* term, long k) {
  return padded(term, "cup", 1, {k, 2 * k}) + padded(term, "sgr", 1, {0, 0, 0, 0, 0, 1}) +
         padded(term, "clear", 2) + "line";
}

TEST(Threads, FourThreadsOnTwoTerminalsEachGetTheirOwnBytes) {
  const char* terms[] = {"kivt-full", "vt100"};
  rts::Root terminals[] = {rts::Root(terminal(terms[0])), rts::Root(terminal(terms[1]))};
  constexpr long kRounds = 150;
  std::string expected[2][3];
  for (int i = 0; i < 2; ++i)
    for (long k = 0; k < 3; ++k) expected[i][k] = expected_output(terms[i], k + 1);
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int n = 0; n < 4; ++n)
    threads.emplace_back([&, n] {
      int which = n % 2;
      for (long r = 0; r < kRounds; ++r) {
        long k = r % 3;
        Ref t = terminals[which].get();
        if (written(t, busy_output(t, k + 1)) != expected[which][k]) ++mismatches;
      }
    });
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(mismatches, 0);
}

// ---- A kill while waiting for the lock ----------------------------------------------------------

std::atomic<bool> waiter_started{false}, waiter_done{false};
Ref held_terminal{0};

// Holds the terminal lock, inside a lookup of t's, until let_go.
void hold_lock(Ref t) {
  EXPECT_TRUE(is_just(
      capability(t, rts::apply(TerminfoBase::tiGetFlag_closure, kiv::make_string("kiv-hold")))));
}
Ref wait_for_lock(World w) {
  waiter_started = true;
  Ref r = Ex::try_(Ex::Exception_SomeException,
                   rts::apply(Terminfo::Cursor::termColumns_closure, held_terminal), w);
  waiter_done = true;
  return r;
}

bool eventually(const std::atomic<bool>& flag,
                std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!flag) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

[[gnu::noinline]] const void* open_and_drop(const char* term) {
  Ref t = terminal(term);
  EXPECT_TRUE(is_just(capability(t, Terminfo::Cursor::termColumns_closure)));
  return fresh(t);
}

[[gnu::noinline]] void clobber_stack() {
  volatile char junk[16384];
  for (size_t i = 0; i < sizeof junk; ++i) junk[i] = 0;
}

TEST(Threads, TerminalsDroppedWhileOthersAreInUseAreReleasedOnce) {
  rts::Root kept(terminal("vt100"));
  fresh(kept.get());
  std::atomic<bool> stop{false};
  std::atomic<long> outputs{0};
  std::vector<std::thread> users;
  for (int n = 0; n < 3; ++n)
    users.emplace_back([&] {
      while (!stop) {
        Ref t = kept.get();
        written(t, busy_output(t, 1));
        ++outputs;
      }
    });
  // The users write before, while and after terminals are dropped and released.
  auto more_outputs = [&] {
    long before = outputs;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (outputs <= before && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    return outputs > before;
  };
  EXPECT_TRUE(more_outputs());
  std::vector<const void*> dropped;
  for (int i = 0; i < 20; ++i) dropped.push_back(open_and_drop(i % 2 ? "kivt-full" : "xterm"));
  auto all_released = [&] {
    std::lock_guard<std::mutex> g(released_mutex);
    for (const void* d : dropped)
      if (released[d] == 0) return false;
    return true;
  };
  for (int i = 0; i < 50 && !all_released(); ++i) {
    clobber_stack();
    rts::collect();
    Kiv::Internal::IO::run_pending_finalizers();
  }
  EXPECT_TRUE(more_outputs());
  stop = true;
  for (std::thread& th : users) th.join();
  rts::collect();
  Kiv::Internal::IO::run_pending_finalizers();
  std::lock_guard<std::mutex> g(released_mutex);
  for (const void* d : dropped) EXPECT_EQ(released[d], 1) << d;
  EXPECT_EQ(released[description(kept.get())], 0);
}

// While another thread holds the lock, a finaliser leaves its description to the holder, which
// releases it before it lets the lock go.
TEST(Threads, ADescriptionDroppedWhileTheLockIsHeldIsReleasedByTheHolder) {
  // Opened first (opening takes the lock), kept until the lock is held, then dropped.
  rts::Root t(terminal("kivt-full"));
  rts::Root opened[5];
  std::vector<const void*> dropped;
  for (rts::Root& r : opened) {
    r.set(terminal("kivt-steps"));
    dropped.push_back(fresh(r.get()));
  }
  holding = let_go = false;
  std::thread holder([&] { hold_lock(t.get()); });
  ASSERT_TRUE(eventually(holding));
  for (rts::Root& r : opened) r.set(Ref{0});
  auto count = [&] {
    std::lock_guard<std::mutex> g(released_mutex);
    int n = 0;
    for (const void* d : dropped) n += released[d];
    return n;
  };
  for (int i = 0; i < 10; ++i) {  // the finalisers run, and queue
    clobber_stack();
    rts::collect();
    Kiv::Internal::IO::run_pending_finalizers();
  }
  EXPECT_EQ(count(), 0);
  let_go = true;
  holder.join();
  EXPECT_EQ(count(), int(dropped.size()));
}

TEST(Threads, AKillReachesAThreadWaitingForTheTerminalLock) {
  rts::Root t(terminal("kivt-full"));
  holding = let_go = false;
  held_terminal = t.get();
  std::thread holder([&] { hold_lock(t.get()); });
  ASSERT_TRUE(eventually(holding));
  rts::Root waiter(rts::fork_thread(RTS_FUN(wait_for_lock)));
  ASSERT_TRUE(eventually(waiter_started));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(waiter_done);
  Ref killed = Ex::SomeException(IOE::Exception_AsyncException, IOE::ThreadKilled,
                                 Ex::EmptyExceptionContext);
  Kiv::PrimopWrappers::killThread_h(waiter.get(), killed, World{});
  EXPECT_TRUE(eventually(waiter_done));
  let_go = true;
  holder.join();
  // The lock is free again.
  EXPECT_EQ(kiv::to_int(just(capability(t.get(), Terminfo::Cursor::termColumns_closure))), 80);
  held_terminal = Ref{0};
}

// ---- What the lock does not hold up ------------------------------------------------------------

using Clock = std::chrono::steady_clock;

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream b;
  b << in.rdbuf();
  return b.str();
}

// kivt-slow's flash: its first bytes, a pause of three seconds, its last bytes.
const std::string kFlashOn = "\x1b[?5h", kFlashOff = "\x1b[?5l";

std::atomic<bool> flash_done{false}, flash_killed{false};

// Writes t's flash through h; notes whether that was killed.
Ref flash_on(Ref h, Ref t, World w) {
  Ref f =
      just(capability(t, rts::apply(TerminfoBase::tiGetOutput_closure, kiv::make_string("flash"))));
  Ref o = rts::apply(f, Kiv::Types::Nil, kiv::make_int(1));
  Ref r = rts::eval(Ex::try_(Ex::Exception_SomeException,
                             rts::apply(TerminfoBase::hRunTermOutput_closure, h, t, o), w));
  flash_killed = rts::con_number(r) == KB::Left_con;
  flash_done = true;
  return r;
}

// A thread writing kivt-slow's flash to a file, once its pause has begun.
struct Flashing {
  std::string path;
  rts::Root handle, thread;
  explicit Flashing(Ref slow)
      : path(terminfo_dir() + "/flash." + std::to_string(::gettid())),
        handle(IOH::openFile(kiv::make_string(path), IOH::WriteMode, World{})) {
    flash_done = flash_killed = false;
    thread.set(rts::fork_thread(rts::apply(RTS_FUN(flash_on), handle.get(), slow)));
    auto end = Clock::now() + std::chrono::seconds(10);
    while (file_text(path) != kFlashOn && Clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(file_text(path), kFlashOn) << "the flash did not start";
  }
  ~Flashing() {
    eventually(flash_done);
    IOH::hClose(handle.get(), World{});
    std::remove(path.c_str());
  }
};

TEST(Threads, AnotherTerminalIsLookedUpWhileOneTerminalPauses) {
  rts::Root slow(terminal("kivt-slow")), other(terminal("xterm"));
  Flashing flashing(slow.get());
  auto start = Clock::now();
  EXPECT_EQ(kiv::to_int(just(capability(other.get(), Terminfo::Cursor::termColumns_closure))), 80);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000))
      << "the lookup waited for the other terminal's pause";
  ASSERT_TRUE(eventually(flash_done));
  EXPECT_FALSE(flash_killed);
  EXPECT_EQ(file_text(flashing.path), kFlashOn + kFlashOff);
}

TEST(Threads, AKillReachesAThreadInAPause) {
  rts::Root slow(terminal("kivt-slow"));
  Flashing flashing(slow.get());
  auto start = Clock::now();
  Ref killed = Ex::SomeException(IOE::Exception_AsyncException, IOE::ThreadKilled,
                                 Ex::EmptyExceptionContext);
  Kiv::PrimopWrappers::killThread_h(flashing.thread.get(), killed, World{});
  EXPECT_TRUE(eventually(flash_done, std::chrono::milliseconds(1000)))
      << "the kill waited for the pause to end";
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
  ASSERT_TRUE(eventually(flash_done));
  EXPECT_TRUE(flash_killed);
  EXPECT_EQ(file_text(flashing.path), kFlashOn) << "bytes after the pause were written";
  // The lock was let go.
  EXPECT_EQ(kiv::to_int(just(capability(slow.get(), Terminfo::Cursor::termColumns_closure))), 80);
}

// withCurTerm's action runs without the lock: another thread's lookup inside it goes through.
std::thread looker;
std::atomic<bool> looked_up{false};
Ref look_up_elsewhere(Ref other, World) {
  looked_up = false;
  looker = std::thread([other] {
    EXPECT_TRUE(is_just(capability(other, Terminfo::Cursor::termColumns_closure)));
    looked_up = true;
  });
  return kiv::make_bool(eventually(looked_up, std::chrono::milliseconds(2000)));
}

TEST(Threads, AnActionInsideWithCurTermHoldsUpNoOtherThread) {
  rts::Root t(terminal("kivt-full")), other(terminal("xterm"));
  Ref prompt = TerminfoBase::withCurTerm(
      t.get(), rts::apply(RTS_FUN(look_up_elsewhere), other.get()), World{});
  looker.join();
  EXPECT_TRUE(kiv::to_bool(prompt)) << "the other thread waited for withCurTerm's action";
  EXPECT_TRUE(looked_up);
}

}  // namespace
