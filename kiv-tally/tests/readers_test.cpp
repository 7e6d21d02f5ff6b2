// The coverage readers on a FIFO that gives nothing: a kill reaches the reader waiting there, and
// the file is closed on that way out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Thread.hpp"
#include "Kiv/Tuple.hpp"
#include "Trace/Tally/Mix.hpp"
#include "Trace/Tally/Tix.hpp"
#include "tally_support.hpp"

namespace {

using rts::Ref;
using rts::World;
using namespace tally_support;
using Clock = std::chrono::steady_clock;
namespace Thread = Kiv::Internal::Thread;
namespace KB = Kiv::Internal::Base;

// How many of this process's descriptors are open on the file.
int open_descriptors(const std::string& path) {
  int n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code ec2;
    if (std::filesystem::read_symlink(e.path(), ec2) == path && !ec2) ++n;
  }
  return n;
}

// A language thread running a reader: "killed" when the kill reached the reader's caller,
// "returned", or the text of another exception.  It lives on the test's stack until it ends.
struct Reader {
  std::function<void()> read;
  std::atomic<bool> finished{false};
  std::string outcome;
};

Ref run_reader(rts::Addr p, World) {
  auto* r = const_cast<Reader*>(reinterpret_cast<const Reader*>(p));
  try {
    r->read();
    r->outcome = "returned";
  } catch (const rts::LangException& e) {
    r->outcome = Thread::is_thread_killed(e.value()) ? "killed" : e.what();
  }
  r->finished = true;
  return Kiv::Tuple::Unit;
}

// Waits up to `limit` for pred; whether it held.
bool within(std::chrono::milliseconds limit, const std::function<bool()>& pred) {
  auto end = Clock::now() + limit;
  while (!pred()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class ReadersTest : public ScratchDir {};

TEST_F(ReadersTest, AKillReachesAReaderWaitingOnAFifoAndLeavesNoDescriptor) {
  struct Case {
    const char* name;
    const char* file;  // made a FIFO
    bool writer;       // opened before the read, never writing
    std::function<void(const std::string& dir, const std::string& file)> read;
  };
  auto read_tix = [](const std::string&, const std::string& file) {
    Trace::Tally::Tix::readTix(kiv::make_string(file.c_str()), World{});
  };
  auto read_mix = [](const std::string& dir, const std::string&) {
    kiv::ListBuilder dirs;
    dirs.push(kiv::make_string(dir.c_str()));
    Trace::Tally::Mix::readMix(dirs.finish(), KB::Left(kiv::make_string("Main")), World{});
  };
  const Case cases[] = {
      {"readTix, a writer that never writes", "prog.tix", true, read_tix},
      {"readTix, no writer yet", "prog.tix", false, read_tix},
      {"readMix, a writer that never writes", "Main.mix", true, read_mix},
      {"readMix, no writer yet", "Main.mix", false, read_mix},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string fifo = path(c.file);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Read and write: the open needs no reader, and the reader then sees a writer.
    int writer = c.writer ? ::open(fifo.c_str(), O_RDWR | O_CLOEXEC) : -1;
    Reader reader;
    reader.read = [&] { c.read(dir_, fifo); };
    rts::Root tid(
        Thread::forkIO(rts::closure<run_reader>(reinterpret_cast<rts::Addr>(&reader)), World{}));
    // Blocked in the read by then, unless the reader has returned without waiting.
    within(std::chrono::seconds(1), [&] { return open_descriptors(fifo) > (c.writer ? 1 : 0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    std::atomic<bool> kill_returned{false};
    std::thread killer([&] {
      Thread::killThread(tid.get(), World{});
      kill_returned = true;
    });
    bool prompt =
        within(std::chrono::seconds(rts::kGcStress ? 20 : 2), [&] { return kill_returned.load(); });
    if (!prompt) {
      // The kill cannot reach the reader: end the read with the end of the file.
      if (writer != -1) ::close(writer), writer = -1;
      int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (w != -1) ::close(w);
    }
    killer.join();
    EXPECT_TRUE(prompt) << "the kill waited for the read";
    EXPECT_TRUE(within(std::chrono::seconds(10), [&] { return reader.finished.load(); }));
    EXPECT_EQ(reader.outcome, "killed");
    if (writer != -1) ::close(writer);
    EXPECT_EQ(open_descriptors(fifo), 0);
    std::filesystem::remove(fifo);
  }
}

}  // namespace
