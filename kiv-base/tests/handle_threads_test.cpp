// Handles and threads: a collection while a thread is blocked reading a handle nothing else holds,
// kills of threads blocked in each kind of handle call, and hClose of a handle another thread is
// blocked on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/IO/Finalizer.hpp"
#include "Kiv/Internal/IO/Handle.hpp"
#include "Kiv/Internal/Types.hpp"
#include "Kiv/Tuple.hpp"
#include "Kiv/Types.hpp"
#include "io_support.hpp"
#include "rts/gc.hpp"

namespace {

using rts::Ref;
using rts::World;
namespace IOH = Kiv::Internal::IO::Handle;
namespace Ex = Kiv::Internal::Exception;
namespace IOE = Kiv::Internal::IO::Exception;
using Clock = std::chrono::steady_clock;

Ref ptr(void* p) { return Kiv::Internal::Types::Ptr(static_cast<rts::Addr>(p)); }
Ref I(int64_t n) { return Kiv::Types::I_h(n); }

struct Pipe {
  int read_fd = -1, write_fd = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe2";
    read_fd = fds[0];
    write_fd = fds[1];
  }
  // Fills the pipe until a write would wait.
  void fill() const {
    int flags = ::fcntl(write_fd, F_GETFL);
    ::fcntl(write_fd, F_SETFL, flags | O_NONBLOCK);
    char block[4096] = {};
    while (::write(write_fd, block, sizeof block) > 0) {
    }
    ::fcntl(write_fd, F_SETFL, flags);
  }
  // Reads whatever the pipe holds now.
  void drain() const {
    int flags = ::fcntl(read_fd, F_GETFL);
    ::fcntl(read_fd, F_SETFL, flags | O_NONBLOCK);
    char block[4096];
    while (::read(read_fd, block, sizeof block) > 0) {
    }
    ::fcntl(read_fd, F_SETFL, flags);
  }
};

// Waits until the language thread is blocked (on anything), or a second has passed.
void until_blocked(Ref thread) {
  auto* t = reinterpret_cast<rts::ThreadObj*>(thread.obj());
  auto end = Clock::now() + std::chrono::seconds(1);
  while (std::atomic_ref<uint16_t>(t->why_blocked).load() == rts::NotBlocked && Clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // well inside the wait by now
}

bool eventually(const std::atomic<bool>& flag) {
  auto end = Clock::now() + std::chrono::seconds(10);
  while (!flag) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// Runs `act` on a thread of its own; true when it returns within two seconds (twenty under the
// collector stress, where a kill waits out a masked encoding of the text that collects every few
// characters).  Otherwise `unblock` runs (so that a failing test ends) before the thread is
// joined.
bool returns_promptly(const std::function<void()>& act, const std::function<void()>& unblock) {
  std::atomic<bool> done{false};
  std::thread t([&] {
    act();
    done = true;
  });
  auto end = Clock::now() + std::chrono::seconds(rts::kGcStress ? 20 : 2);
  while (!done && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  bool prompt = done;
  if (!prompt) unblock();
  t.join();
  return prompt;
}

// ---- A collection during a blocked read ---------------------------------------------------------

struct Reader {
  int fd = -1;
  char buf[8] = {};
  std::atomic<int64_t> got{-1};
  std::atomic<bool> done{false};
} reader;

// hGetBuf on a handle made for this call alone: nothing but the call holds the handle.
Ref read_five(World w) {
  reader.got = kiv::to_int(
      IOH::hGetBuf(IOH::make_handle(reader.fd, "<pipe>", true, false), ptr(reader.buf), I(5), w));
  reader.done = true;
  return Kiv::Tuple::Unit;
}

[[gnu::noinline]] void clobber_stack() {
  volatile char junk[16384];
  for (size_t i = 0; i < sizeof junk; ++i) junk[i] = 0;
}

TEST(HandleThreads, ACollectionWhileAReadIsBlockedLeavesTheHandleOpen) {
  Pipe p;
  reader.fd = p.read_fd;
  reader.done = false;
  rts::Root thread(rts::fork_thread(rts::fun<read_five>()));
  until_blocked(thread.get());
  for (int i = 0; i < 5; ++i) {
    clobber_stack();
    rts::collect();
    Kiv::Internal::IO::run_pending_finalizers();
  }
  EXPECT_NE(::fcntl(p.read_fd, F_GETFD), -1) << "the descriptor was closed under the read";
  ASSERT_EQ(::write(p.write_fd, "hello", 5), 5);
  ASSERT_TRUE(eventually(reader.done));
  EXPECT_EQ(reader.got, 5);
  EXPECT_EQ(std::string(reader.buf, 5), "hello");
  ::close(p.write_fd);
}

// ---- Kills of blocked handle calls --------------------------------------------------------------

struct Victim {
  Ref handle{0};  // kept in static data while the thread runs
  std::function<void(Ref)> call;
  std::atomic<bool> handler_ran{false}, finished{false};
} victim;

Ref victim_call(World) {
  victim.call(victim.handle);
  return Kiv::Tuple::Unit;
}
Ref victim_handler(Ref e, World) {
  Ref x = rts::eval(rts::field(rts::eval(e).obj(), 1));
  victim.handler_ran = x.obj() == rts::eval(IOE::ThreadKilled).obj();
  return Kiv::Tuple::Unit;
}
Ref victim_main(World w) {
  Ex::catch_(Ex::Exception_SomeException, rts::fun<victim_call>(), rts::fun<victim_handler>(), w);
  victim.finished = true;
  return Kiv::Tuple::Unit;
}

Ref thread_killed() {
  return Ex::SomeException(IOE::Exception_AsyncException, IOE::ThreadKilled,
                           Ex::EmptyExceptionContext);
}

TEST(HandleThreads, AKillReachesAThreadBlockedInEachKindOfHandleCall) {
  static char big[1 << 20];
  struct Case {
    const char* name;
    bool write_end;  // the handle is over the pipe's write end
    std::function<void(const Pipe&)> prepare;
    std::function<void(Ref)> call;
    std::function<void(const Pipe&)> unblock;  // what ends the call when the kill cannot
  };
  const Case cases[] = {
      {"hGetBuf on an empty pipe", false, [](const Pipe&) {},
       [](Ref h) { IOH::hGetBuf(h, ptr(big), I(16), World{}); },
       [](const Pipe& p) { (void)!::write(p.write_fd, big, 16); }},
      {"hGetContents' of a pipe", false, [](const Pipe&) {},
       [](Ref h) { IOH::hGetContents_p(h, World{}); }, [](const Pipe& p) { ::close(p.write_fd); }},
      {"hPutBuf on a full pipe", true, [](const Pipe& p) { p.fill(); },
       [](Ref h) { IOH::hPutBuf(h, ptr(big), I(sizeof big), World{}); },
       [](const Pipe& p) {
         for (int i = 0; i < 400; ++i) p.drain();
       }},
      {"hPutStr longer than the buffer, to a full pipe", true, [](const Pipe& p) { p.fill(); },
       [](Ref h) { IOH::hPutStr(h, kiv::make_string(std::string(20000, 'x')), World{}); },
       [](const Pipe& p) {
         for (int i = 0; i < 40; ++i) p.drain();
       }},
      {"hFlush on a full pipe", true, [](const Pipe& p) { p.fill(); },
       [](Ref h) {
         IOH::hPutStr(h, kiv::make_string("buffered"), World{});
         IOH::hFlush(h, World{});
       },
       [](const Pipe& p) { p.drain(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pipe p;
    c.prepare(p);
    rts::Root h(c.write_end ? IOH::make_handle(p.write_fd, "<pipe>", false, true)
                            : IOH::make_handle(p.read_fd, "<pipe>", true, false));
    victim.handle = h.get();
    victim.call = c.call;
    victim.handler_ran = victim.finished = false;
    rts::Root thread(rts::fork_thread(rts::fun<victim_main>()));
    until_blocked(thread.get());
    EXPECT_TRUE(returns_promptly([&] { rts::throw_to(thread.get(), thread_killed()); },
                                 [&] { c.unblock(p); }));
    EXPECT_TRUE(eventually(victim.finished));
    EXPECT_TRUE(victim.handler_ran);
    victim.handle = Ref{0};
    p.drain();  // room for what a killed flush left buffered
    IOH::hClose(h.get(), World{});
    ::close(c.write_end ? p.read_fd : p.write_fd);
  }
}

// ---- Closing a handle another thread is blocked on ---------------------------------------------

struct Blocked {
  Ref handle{0};
  std::atomic<bool> done{false};
  std::string error;
} blocked;

Ref read_until_closed(World) {
  char buf[4];
  blocked.error = io_support::io_error_of([&] {
                    IOH::hGetBuf(blocked.handle, ptr(buf), I(sizeof buf), World{});
                  }).text;
  blocked.done = true;
  return Kiv::Tuple::Unit;
}

TEST(HandleThreads, ClosingAHandleWakesTheThreadBlockedOnItWithTheClosedError) {
  Pipe p;
  rts::Root h(IOH::make_handle(p.read_fd, "<pipe>", true, false));
  blocked.handle = h.get();
  blocked.done = false;
  rts::Root thread(rts::fork_thread(rts::fun<read_until_closed>()));
  until_blocked(thread.get());
  EXPECT_TRUE(returns_promptly([&] { IOH::hClose(h.get(), World{}); },
                               [&] { (void)!::write(p.write_fd, "abcd", 4); }));
  ASSERT_TRUE(eventually(blocked.done));
  EXPECT_EQ(blocked.error, "<pipe>: hGetBuf: illegal operation (handle is closed)");
  blocked.handle = Ref{0};
  ::close(p.write_fd);
}

}  // namespace
