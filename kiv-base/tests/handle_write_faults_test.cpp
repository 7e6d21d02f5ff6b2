// Handles over a file whose writes misbehave: a write that takes none of its bytes, from an
// operation, a dropped handle's finaliser and the flush at exit; and a pipe whose reader goes just
// as a finaliser writes to it.  This program defines write itself (the library's calls reach it
// first): while a file is armed, every write to it, through any descriptor, does as armed; every
// other write goes to the C library as it is.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "Kiv/Internal/IO/Handle.hpp"
#include "Kiv/Internal/Types.hpp"
#include "Kiv/Types.hpp"
#include "io_support.hpp"

namespace {

enum class Fault {
  None,
  TakesNothing,  // a write of bytes returns 0
  ReaderGoes,    // the first write closes the pipe's last reader before it is made
};

struct Armed {
  std::atomic<Fault> fault{Fault::None};
  std::atomic<dev_t> dev{0};
  std::atomic<ino_t> ino{0};
  std::atomic<int> reader{-1};
};
Armed armed;

bool is_armed(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && st.st_ino == armed.ino && st.st_dev == armed.dev;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* p, size_t n) {
  using Write = ssize_t (*)(int, const void*, size_t);
  static Write real = reinterpret_cast<Write>(::dlsym(RTLD_NEXT, "write"));
  Fault fault = armed.fault;
  if (fault != Fault::None && is_armed(fd)) {
    if (fault == Fault::TakesNothing && n > 0) return 0;
    if (fault == Fault::ReaderGoes)
      if (int reader = armed.reader.exchange(-1); reader != -1) ::close(reader);
  }
  return real(fd, p, n);
}

namespace {

using rts::Ref;
using rts::World;
namespace IOH = Kiv::Internal::IO::Handle;
using io_support::descriptors_on;
using io_support::io_error_of;

// Arms the file that fd is open on, until disarm().
void arm(int fd, Fault fault, int reader = -1) {
  struct stat st;
  ASSERT_EQ(::fstat(fd, &st), 0);
  armed.dev = st.st_dev;
  armed.ino = st.st_ino;
  armed.reader = reader;
  armed.fault = fault;
}
void disarm() { armed.fault = Fault::None; }

// Whether f ends within io_support::kPatience; disarms either way.  One that does not end in time
// is let go so: the writes it keeps making take their bytes again, and it ends.
bool ends_in_time(const std::function<void()>& f) {
  std::atomic<bool> ended{false};
  std::thread t([&] {
    f();
    ended = true;
  });
  auto end = std::chrono::steady_clock::now() + io_support::kPatience;
  while (!ended && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  bool in_time = ended;
  disarm();
  t.join();
  return in_time;
}

std::string contents(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

Ref str(const char* s) { return kiv::make_string(s); }
Ref open(const std::string& p) { return IOH::openFile(str(p.c_str()), IOH::WriteMode, World{}); }

class WriteFaults : public io_support::ScratchDir {};

TEST_F(WriteFaults, AnOperationWhoseWriteTakesNothingRaisesInsteadOfTryingForGood) {
  std::string large(20000, 'x');  // past the buffer: written at once
  struct Case {
    const char* op;
    std::function<void(Ref h)> run;
    std::string kept;  // what the file holds once writes take bytes again and the handle closes
  } cases[] = {
      {"hFlush",
       [](Ref h) {
         IOH::hPutStr(h, str("kept"), World{});
         IOH::hFlush(h, World{});
       },
       "kept"},
      {"hClose",
       [](Ref h) {
         IOH::hPutStr(h, str("lost"), World{});
         IOH::hClose(h, World{});
       },
       ""},
      {"hPutBuf",
       [&](Ref h) {
         IOH::hPutBuf(h, Kiv::Internal::Types::Ptr(reinterpret_cast<rts::Addr>(large.data())),
                      Kiv::Types::I_h(int64_t(large.size())), World{});
       },
       ""},
  };
  for (const Case& c : cases) {
    std::string p = path(c.op);
    Ref h = open(p);
    io_support::IOErr e;
    arm(IOH::handle_fd(h), Fault::TakesNothing);
    if (!ends_in_time([&] { e = io_error_of([&] { c.run(h); }); })) {
      ADD_FAILURE() << c.op << " kept writing";
      IOH::hClose(h, World{});
      continue;
    }
    EXPECT_EQ(e.err, EIO) << c.op;
    EXPECT_EQ(e.location, c.op);
    EXPECT_TRUE(e.has_handle);
    EXPECT_EQ(e.path, p);
    IOH::hClose(h, World{});
    EXPECT_EQ(contents(p), c.kept) << c.op;
  }
}

// Drops a handle over a duplicate of fd with text buffered.
[[gnu::noinline]] void drop_handle(int fd) {
  Ref h = IOH::fdToHandle(Kiv::Types::I_h(::dup(fd)), IOH::WriteMode, World{});
  IOH::hPutStr(h, str("buffered"), World{});
}

TEST_F(WriteFaults, AFinaliserWhoseWriteTakesNothingGivesUp) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  int file = ::open(path("file").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_NE(file, -1);
  // A regular file is written in full; a pipe with room, through a description of the finaliser's.
  for (int fd : {file, fds[1]}) {
    SCOPED_TRACE(fd == file ? "a regular file" : "a pipe");
    int before = descriptors_on(fd);
    arm(fd, Fault::TakesNothing);
    std::thread([&] { drop_handle(fd); }).join();
    io_support::collect_until([&] { return descriptors_on(fd) == before; }, disarm);
    disarm();
    EXPECT_EQ(descriptors_on(fd), before) << "the dropped handle's descriptor is closed";
  }
  for (int fd : {file, fds[0], fds[1]}) ::close(fd);
}

// Run in a child by the test below: the text stays buffered until the process ends.
TEST(DISABLED_WriteFaultsChild, WritesToStandardOutputThatTakesNothingAndEnds) {
  arm(1, Fault::TakesNothing);  // and still armed at exit
  IOH::hPutStr(IOH::stdout_, str("never taken"), World{});
}

TEST_F(WriteFaults, OutputAtExitThatNoWriteTakesIsReportedAndTheStatusFails) {
  io_support::ChildOptions options;
  options.out = ::open(path("out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_NE(options.out, -1);
  auto run = io_support::run_child_test(
      "DISABLED_WriteFaultsChild.WritesToStandardOutputThatTakesNothingAndEnds", options);
  ::close(options.out);
  ASSERT_TRUE(WIFEXITED(run.status)) << run.how() << "\n" << run.output;
  EXPECT_EQ(WEXITSTATUS(run.status), 1);
  EXPECT_NE(run.output.find("kiv: <stdout>: hFlush: hardware fault (Input/output error)"),
            std::string::npos)
      << run.output;
}

// ---- A reader that goes as the finaliser writes ------------------------------------------------

[[gnu::noinline]] void drop_log(const std::string& log) {
  IOH::hPutStr(open(log), str("logged"), World{});
}

// Run in a child by the test below, which tells how it ended: a finaliser that raised SIGPIPE ends
// it, or leaves the signal pending where it is blocked.
TEST_F(WriteFaults, DISABLED_AReaderGoesAsTheFinaliserWrites) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  int before = descriptors_on(fds[1]);  // both ends: one pipe
  arm(fds[1], Fault::ReaderGoes, fds[0]);
  std::thread([&] { drop_handle(fds[1]); }).join();
  io_support::collect_until([&] { return descriptors_on(fds[1]) == before - 1; }, disarm);
  EXPECT_EQ(armed.reader, -1) << "no write reached the pipe";
  disarm();
  EXPECT_EQ(descriptors_on(fds[1]), before - 1) << "the reader's is closed, the handle's too";
  EXPECT_FALSE(io_support::sigpipe_pending());
  // Later finalisers still run.
  std::string log = path("log");
  std::thread([&] { drop_log(log); }).join();
  io_support::collect_until([&] { return contents(log) == "logged"; }, [] {});
  EXPECT_EQ(contents(log), "logged");
  ::close(fds[1]);
}

TEST(WriteFaultsFinaliser, DoesNotRaiseSigpipeWhenTheReaderGoesAsItWrites) {
  for (bool blocked : {false, true}) {
    io_support::ChildOptions options;
    options.block_sigpipe = blocked;
    auto run =
        io_support::run_child_test("WriteFaults.DISABLED_AReaderGoesAsTheFinaliserWrites", options);
    EXPECT_TRUE(run.ok()) << (blocked ? "SIGPIPE blocked: " : "SIGPIPE not blocked: ") << run.how()
                          << "\n"
                          << run.output;
  }
}

}  // namespace
