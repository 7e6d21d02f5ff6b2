// Handles: text written and read back, streaming writes that fail part-way, buffers, closed
// handles, open failures, close-on-exec and the finalisers of dropped handles, over every kind of
// descriptor and over one that another process writes through.
#include "Kiv/Internal/IO/Handle.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "Kiv/Internal/IO/Encoding.hpp"
#include "Kiv/Internal/IO/Finalizer.hpp"
#include "Kiv/Internal/Types.hpp"
#include "Kiv/Types.hpp"
#include "io_support.hpp"

namespace {

using rts::Ref;
using rts::World;
namespace IOH = Kiv::Internal::IO::Handle;
namespace IOE = Kiv::Internal::IO::Exception;
using io_support::clobber_stack;
using io_support::collect_until;
using io_support::descriptors_on;
using io_support::io_error_of;
using io_support::kind_number;

std::string contents(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// How many of this process's descriptors are open on the file.
int open_descriptors(const std::string& path) {
  int n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code ec2;
    auto target = std::filesystem::read_symlink(e.path(), ec2);
    if (!ec2 && target == std::filesystem::path(path)) ++n;
  }
  return n;
}

Ref str(const char* s) { return kiv::make_string(s); }
Ref open(const std::string& p, Ref mode) { return IOH::openFile(str(p.c_str()), mode, World{}); }
Ref ptr(void* p) { return Kiv::Internal::Types::Ptr(static_cast<rts::Addr>(p)); }
int64_t get_buf(Ref h, void* p, int64_t n) {
  return kiv::to_int(IOH::hGetBuf(h, ptr(p), Kiv::Types::I_h(n), World{}));
}

class HandleTest : public io_support::ScratchDir {};

TEST_F(HandleTest, Utf8TextOutsideTheBmpWrittenAndReadBackByteExact) {
  std::string p = path("t.txt");
  const char* text = "a\xF0\x9F\x98\x80\xC3\xA9\xE2\x82\xAC\n\xF4\x8F\xBF\xBFz";
  IOH::writeFile(str(p.c_str()), str(text), World{});
  EXPECT_EQ(contents(p), text);
  EXPECT_EQ(kiv::to_string(IOH::readFile_p(str(p.c_str()), World{})), text);
  EXPECT_EQ(open_descriptors(p), 0);
}

TEST_F(HandleTest, StringRaisingAtItsFourthCharacterLeavesThreeAndTheFileClosed) {
  std::string p = path("partial.txt");
  namespace KT = Kiv::Types;
  Ref boom = kiv::raising(IOE::userError(str("boom")));
  Ref s = KT::op_colon(
      KT::C_h('a'),
      KT::op_colon(
          KT::C_h(0xE9),
          KT::op_colon(KT::C_h('c'), KT::op_colon(boom, KT::op_colon(KT::C_h('d'), KT::Nil)))));
  EXPECT_THROW(IOH::writeFile(str(p.c_str()), s, World{}), rts::LangException);
  EXPECT_EQ(contents(p),
            "a\xC3\xA9"
            "c");
  EXPECT_EQ(open_descriptors(p), 0);
}

TEST_F(HandleTest, GetBufGivesPartialCountsThenZeroAtTheEnd) {
  std::string p = path("ten");
  std::ofstream(p) << "0123456789";
  Ref h = open(p, IOH::ReadMode);
  char buf[8] = {};
  EXPECT_EQ(get_buf(h, buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "0123");
  EXPECT_EQ(get_buf(h, buf, 4), 4);
  EXPECT_EQ(get_buf(h, buf, 4), 2);
  EXPECT_EQ(std::string(buf, 2), "89");
  EXPECT_EQ(get_buf(h, buf, 4), 0);
  EXPECT_EQ(get_buf(h, buf, 0), 0);
  auto e = io_error_of([&] { get_buf(h, buf, -1); });
  EXPECT_EQ(e.kind, kind_number(IOE::InvalidArgument));
  EXPECT_EQ(e.description, "illegal buffer size (-1)");
  IOH::hClose(h, World{});
}

TEST_F(HandleTest, PutBufSmallAndLargeKeepsOrder) {
  std::string p = path("bin");
  Ref h = open(p, IOH::WriteMode);
  std::string small = "head:", large(100000, 'x');
  large[0] = 'L', large.back() = 'E';
  IOH::hPutBuf(h, ptr(small.data()), Kiv::Types::I_h(int64_t(small.size())), World{});
  IOH::hPutBuf(h, ptr(large.data()), Kiv::Types::I_h(int64_t(large.size())), World{});
  IOH::hPutStr(h, str(":tail"), World{});
  IOH::hClose(h, World{});
  EXPECT_EQ(contents(p), small + large + ":tail");
}

TEST_F(HandleTest, EveryUseOfAClosedHandleRaisesNamingTheOperation) {
  std::string p = path("c");
  Ref h = open(p, IOH::ReadWriteMode);
  IOH::hClose(h, World{});
  IOH::hClose(h, World{});  // closing again does nothing
  char buf[4];
  struct Case {
    const char* op;
    std::function<void()> use;
  } cases[] = {
      {"hPutStr", [&] { IOH::hPutStr(h, str("x"), World{}); }},
      {"hFlush", [&] { IOH::hFlush(h, World{}); }},
      {"hGetBuf", [&] { get_buf(h, buf, 4); }},
      {"hPutBuf", [&] { IOH::hPutBuf(h, ptr(buf), Kiv::Types::I_h(4), World{}); }},
      {"hGetContents'", [&] { IOH::hGetContents_p(h, World{}); }},
      {"hSetEncoding",
       [&] { IOH::hSetEncoding(h, Kiv::Internal::IO::Encoding::utf16le, World{}); }},
      {"hGetEncoding", [&] { IOH::hGetEncoding(h, World{}); }},
  };
  for (const Case& c : cases) {
    auto e = io_error_of(c.use);
    EXPECT_EQ(e.location, c.op);
    EXPECT_EQ(e.kind, kind_number(IOE::IllegalOperation)) << c.op;
    EXPECT_EQ(e.description, "handle is closed");
    EXPECT_TRUE(e.has_handle);
    EXPECT_EQ(e.path, p);
  }
}

TEST_F(HandleTest, WrongDirectionRaises) {
  std::string p = path("w");
  Ref h = open(p, IOH::WriteMode);
  char buf[4];
  auto e = io_error_of([&] { get_buf(h, buf, 4); });
  EXPECT_EQ(e.description, "handle is not open for reading");
  IOH::hClose(h, World{});
  Ref r = open(p, IOH::ReadMode);
  e = io_error_of([&] { IOH::hPutStr(r, str("x"), World{}); });
  EXPECT_EQ(e.description, "handle is not open for writing");
  IOH::hClose(r, World{});
}

TEST_F(HandleTest, OpeningAMissingFileOrAFolder) {
  std::string p = path("missing/file");
  auto e = io_error_of([&] { open(p, IOH::ReadMode); });
  EXPECT_EQ(e.kind, kind_number(IOE::NoSuchThing));
  EXPECT_EQ(e.location, "openFile");
  EXPECT_EQ(e.path, p);
  EXPECT_EQ(e.err, ENOENT);
  EXPECT_FALSE(e.has_handle);
  e = io_error_of([&] { open(dir_, IOH::ReadMode); });
  EXPECT_EQ(e.kind, kind_number(IOE::InappropriateType));
  EXPECT_EQ(open_descriptors(dir_), 0);
}

TEST_F(HandleTest, DescriptorsAreCloseOnExec) {
  std::string p = path("e");
  for (Ref mode : {IOH::ReadWriteMode, IOH::WriteMode, IOH::AppendMode, IOH::ReadMode}) {
    Ref h = open(p, mode);
    int fd = IOH::handle_fd(h);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    IOH::hClose(h, World{});
    EXPECT_EQ(IOH::handle_fd(h), -1);
  }
}

TEST_F(HandleTest, DecodingFailureRaisesWhileTheFileIsOpenThenItIsClosed) {
  std::string p = path("bad");
  std::ofstream(p) << "ok\xFF";
  auto e = io_error_of([&] { IOH::readFile_p(str(p.c_str()), World{}); });
  EXPECT_EQ(e.kind, kind_number(IOE::InvalidArgument));
  EXPECT_EQ(e.description, "invalid byte sequence");
  EXPECT_EQ(open_descriptors(p), 0);
  // With a replacing encoding the same bytes read.
  Ref h = open(p, IOH::ReadMode);
  IOH::hSetEncoding(h, Kiv::Internal::IO::Encoding::TextEncoding(0, 1), World{});
  EXPECT_EQ(kiv::to_u32string(IOH::hGetContents_p(h, World{})),
            (std::u32string{U'o', U'k', 0xFFFD}));
  IOH::hClose(h, World{});
}

TEST_F(HandleTest, CharacterTheEncodingCannotTakeRaisesAfterThePrefixIsWritten) {
  namespace KT = Kiv::Types;
  namespace Enc = Kiv::Internal::IO::Encoding;
  struct Case {
    Ref encoding;
    const char* written;
  } cases[] = {
      {Enc::utf8, "ab"},
      {Enc::utf16le, "a\0b\0"},
      {Enc::fileSystemEncoding, "ab"},  // only U+DC80..U+DCFF go back to bytes
  };
  for (const Case& c : cases) {
    std::string p = path("enc");
    Ref h = open(p, IOH::WriteMode);
    IOH::hSetEncoding(h, c.encoding, World{});
    Ref s = KT::op_colon(KT::C_h('a'),
                         KT::op_colon(KT::C_h('b'), KT::op_colon(KT::C_h(0xD800), KT::Nil)));
    auto e = io_error_of([&] { IOH::hPutStr(h, s, World{}); });
    EXPECT_EQ(e.kind, kind_number(IOE::InvalidArgument));
    EXPECT_EQ(e.location, "hPutStr");
    IOH::hClose(h, World{});
    EXPECT_EQ(contents(p), std::string(c.written, c.encoding.bits == Enc::utf16le.bits ? 4 : 2));
  }
}

// Opens the file and writes to it without flushing or closing; the handle dies with the frame.
[[gnu::noinline]] void write_and_drop(const std::string& p) {
  Ref h = open(p, IOH::WriteMode);
  IOH::hPutStr(h, str("buffered"), World{});
}

TEST_F(HandleTest, DroppedHandleIsFlushedAndClosedByItsFinaliser) {
  std::string p = path("dropped");
  write_and_drop(p);
  EXPECT_EQ(open_descriptors(p), 1);
  EXPECT_EQ(contents(p), "");
  for (int i = 0; i < 10 && open_descriptors(p) > 0; ++i) {
    clobber_stack();
    rts::collect();
    Kiv::Internal::IO::run_pending_finalizers();
  }
  EXPECT_EQ(open_descriptors(p), 0);
  EXPECT_EQ(contents(p), "buffered");
}

// ---- The finalisers of dropped handles over descriptors that may wait --------------------------

constexpr char kUnflushed[] = "unflushed";

// Writes to fd until a write would wait, even after a pause: a terminal moves what it took on to
// its other side a while later, making room again.  The descriptor is set not to wait meanwhile.
void fill(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  char block[4096] = {};
  for (bool wrote = true; wrote;) {
    wrote = false;
    for (size_t n : {sizeof block, size_t(1)}) {
      while (::write(fd, block, n) > 0) wrote = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::fcntl(fd, F_SETFL, flags);
}

// Everything fd holds now (fd set not to wait); "" for -1.
std::string read_now(int fd) {
  std::string got;
  char block[4096];
  for (ssize_t n; fd != -1 && (n = ::read(fd, block, sizeof block)) > 0;) got.append(block, n);
  return got;
}

// The descriptors of one kind of file a dropped handle may be over.  The handle is opened on
// `path` where that is set, or else made over a duplicate of `near`, the caller's descriptor; what
// it writes arrives at `far` (-1: nowhere), which is set not to wait.
struct Ends {
  int near = -1, far = -1;
  std::string path;
};

Ends fifo_ends(const std::string& path, bool full, bool by_path) {
  Ends e;
  EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
  if (by_path) e.path = path;
  e.far = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  e.near = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (full) fill(e.near);
  return e;
}

// Room for the text, none, or nobody left to read it.
enum class Peer { Room, Full, Gone };

Ends pipe_ends(Peer peer) {
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);  // the reading end's own description
  if (peer == Peer::Full) fill(fds[1]);
  if (peer == Peer::Gone) ::close(std::exchange(fds[0], -1));
  return {fds[1], fds[0], ""};
}

Ends socket_ends(Peer peer) {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  if (peer == Peer::Full) fill(fds[0]);
  if (peer == Peer::Gone) ::close(std::exchange(fds[1], -1));
  return {fds[0], fds[1], ""};
}

// A pseudo-terminal in raw mode: the handle over its slave (or its master), the far end the other.
Ends terminal_ends(bool over_master, bool full) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[64] = {};
  EXPECT_TRUE(master != -1 && ::grantpt(master) == 0 && ::unlockpt(master) == 0 &&
              ::ptsname_r(master, name, sizeof name) == 0);
  int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  struct termios raw;
  EXPECT_EQ(::tcgetattr(slave, &raw), 0);
  ::cfmakeraw(&raw);
  EXPECT_EQ(::tcsetattr(slave, TCSANOW, &raw), 0);
  Ends e{over_master ? master : slave, over_master ? slave : master, ""};
  ::fcntl(e.far, F_SETFL, O_NONBLOCK);
  if (full) fill(e.near);
  return e;
}

// Drops a handle over each, with text buffered.
[[gnu::noinline]] void drop_handles(const std::vector<Ends>& all) {
  for (const Ends& e : all) {
    Ref h = e.path.empty()
                ? IOH::fdToHandle(Kiv::Types::I_h(::dup(e.near)), IOH::WriteMode, World{})
                : open(e.path, IOH::WriteMode);
    IOH::hPutStr(h, str(kUnflushed), World{});
  }
}
[[gnu::noinline]] void drop_other_handles(const std::string& text, const std::string& log,
                                          const std::string& logged) {
  for (int i = 0; i < 5; ++i) open(text, IOH::ReadMode);
  IOH::hPutStr(open(log, IOH::WriteMode), str(logged.c_str()), World{});
}

// Run in a child by the test below, which tells how it ended: a finaliser that raised SIGPIPE ends
// it, or leaves the signal pending where it is blocked.
TEST_F(HandleTest, DISABLED_FinalisersOverEveryKindOfDescriptor) {
  struct Kind {
    const char* name;
    std::function<Ends()> make;
    bool delivered;  // whether the buffered text arrives
  } kinds[] = {
      {"a FIFO with room, opened by its path", [&] { return fifo_ends(path("a"), false, true); },
       true},
      {"a full FIFO, opened by its path", [&] { return fifo_ends(path("b"), true, true); }, false},
      {"a full FIFO, over the caller's descriptor",
       [&] { return fifo_ends(path("c"), true, false); }, false},
      {"a pipe with room", [] { return pipe_ends(Peer::Room); }, true},
      {"a full pipe", [] { return pipe_ends(Peer::Full); }, false},
      {"a pipe whose reader has gone", [] { return pipe_ends(Peer::Gone); }, false},
      {"a socket with room", [] { return socket_ends(Peer::Room); }, true},
      {"a full socket", [] { return socket_ends(Peer::Full); }, false},
      {"a socket whose peer has gone", [] { return socket_ends(Peer::Gone); }, false},
      {"a terminal with room", [] { return terminal_ends(false, false); }, true},
      {"a full terminal", [] { return terminal_ends(false, true); }, false},
      // Its own description cannot be had: opening its entry makes a new pseudo-terminal.
      {"the master of a pseudo-terminal", [] { return terminal_ends(true, false); }, false},
  };
  std::vector<Ends> ends;
  std::vector<int> flags, open_before;
  for (const Kind& k : kinds) {
    ends.push_back(k.make());
    ASSERT_NE(ends.back().near, -1) << k.name;
    flags.push_back(::fcntl(ends.back().near, F_GETFL));
    open_before.push_back(descriptors_on(ends.back().near));
  }
  auto settled = [&] {
    for (size_t i = 0; i < ends.size(); ++i)
      if (descriptors_on(ends[i].near) != open_before[i]) return false;
    return true;
  };
  auto read_far_ends = [&] {
    for (const Ends& e : ends) read_now(e.far);
  };

  // Dropped on a thread of their own, which ends: no stale word of this thread's native or
  // language stack keeps a handle alive (under the address sanitizer one did).
  std::thread([&] { drop_handles(ends); }).join();
  // All still open, but in the collector stress build, where a collection may already have found
  // some dropped on the way back.
  if (!rts::kGcStress) {
    for (size_t i = 0; i < ends.size(); ++i)
      ASSERT_EQ(descriptors_on(ends[i].near), open_before[i] + 1) << kinds[i].name;
  }
  collect_until(settled, read_far_ends);
  for (size_t i = 0; i < ends.size(); ++i) {
    SCOPED_TRACE(kinds[i].name);
    EXPECT_EQ(descriptors_on(ends[i].near), open_before[i]) << "the handle's descriptor is open";
    EXPECT_EQ(::fcntl(ends[i].near, F_GETFL), flags[i]) << "the caller's description changed";
    std::string got = read_now(ends[i].far);
    if (kinds[i].delivered)
      EXPECT_EQ(got, kUnflushed);
    else
      EXPECT_EQ(got.find(kUnflushed), std::string::npos) << "delivered";
  }

  // The finalisers of later collections still run: a regular file gets all of its buffer.
  std::string text = path("other.txt"), log = path("log.txt"), logged(8000, 'l');
  std::ofstream(text) << "text";
  std::thread([&] { drop_other_handles(text, log, logged); }).join();
  collect_until([&] { return open_descriptors(text) == 0 && open_descriptors(log) == 0; },
                read_far_ends);
  EXPECT_EQ(open_descriptors(text), 0);
  EXPECT_EQ(open_descriptors(log), 0);
  EXPECT_EQ(contents(log), logged);
  EXPECT_FALSE(io_support::sigpipe_pending());
  for (const Ends& e : ends) {
    for (int fd : {e.near, e.far})
      if (fd != -1) ::close(fd);
  }
}

TEST(HandleFinaliser, FlushesToEveryKindOfDescriptorWithoutWaitingNorChangingTheCallersAndCloses) {
  for (bool blocked : {false, true}) {
    io_support::ChildOptions options;
    options.block_sigpipe = blocked;
    auto run = io_support::run_child_test("HandleTest.DISABLED_FinalisersOverEveryKindOfDescriptor",
                                          options);
    EXPECT_TRUE(run.ok()) << (blocked ? "SIGPIPE blocked: " : "SIGPIPE not blocked: ") << run.how()
                          << "\n"
                          << run.output;
  }
}

// What the writer below saw, bits of its exit status.
enum WriterSaw {
  kWouldWait = 1,     // a write failed with EAGAIN
  kCutShort = 2,      // a write took only some of its bytes
  kFlagsChanged = 4,  // the description's flags were not as it had set them
  kFailed = 8,        // another failure
};

std::string writer_saw(int saw) {
  std::string s;
  const char* what[] = {"a blocking write failed with EAGAIN", "a blocking write was cut short",
                        "the description's flags changed under it", "a write or fcntl failed"};
  for (int bit = 0; bit < 4; ++bit)
    if (saw & (1 << bit)) s += std::string(what[bit]) + "; ";
  return s;
}

// The child process of the test below: blocking writes to w, each checked, with the pipe's packet
// mode (O_DIRECT, a flag of the open file description) switched before each and the description's
// flags read back after it; until `stop` is readable.  It leaves packet mode on.  System calls
// only: the child of a process with threads.
[[noreturn]] void write_until_stopped(int w, int stop) {
  static char block[16384];
  int base = ::fcntl(w, F_GETFL) & ~O_DIRECT, saw = 0;
  for (unsigned i = 0;; ++i) {
    int set = base | (i % 2 ? O_DIRECT : 0);
    if (::fcntl(w, F_SETFL, set) != 0) saw |= kFailed;
    ssize_t r = ::write(w, block, sizeof block);
    if (r == -1) saw |= errno == EAGAIN ? kWouldWait : kFailed;
    if (r != -1 && r != ssize_t(sizeof block)) saw |= kCutShort;
    if (::fcntl(w, F_GETFL) != set) saw |= kFlagsChanged;
    pollfd stopped{stop, POLLIN, 0};
    if (::poll(&stopped, 1, 0) != 0) break;
  }
  if (::fcntl(w, F_SETFL, base | O_DIRECT) != 0) saw |= kFailed;
  ::_exit(saw);
}

[[gnu::noinline]] void drop_over_duplicates(int fd, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    Ref h = IOH::fdToHandle(Kiv::Types::I_h(::dup(fd)), IOH::WriteMode, World{});
    IOH::hPutStr(h, str(kUnflushed), World{});
  }
}

TEST(HandleFinaliser, LeavesADescriptionAnotherProcessWritesThroughAsThatProcessSetsIt) {
  int data[2], stop[2];
  ASSERT_EQ(::pipe2(data, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(stop, O_CLOEXEC), 0);
  pid_t pid = ::fork();
  ASSERT_NE(pid, -1);
  if (pid == 0) {
    ::close(stop[1]);
    ::close(data[0]);
    write_until_stopped(data[1], stop[0]);
  }
  ::close(stop[0]);
  // Read as fast as the child writes, until told to stop.
  std::atomic<bool> reading{true};
  std::atomic<size_t> got{0};
  std::thread reader([&] {
    char block[65536];
    while (reading) {
      pollfd ready{data[0], POLLIN, 0};
      if (::poll(&ready, 1, 100) > 0) {
        ssize_t n = ::read(data[0], block, sizeof block);
        if (n > 0) got += size_t(n);
      }
    }
  });
  auto end = std::chrono::steady_clock::now() + io_support::kPatience;
  while (got == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GT(got, 0u) << "the child has not written";

  // Handles over duplicates of the parent's descriptor, dropped with text buffered while the child
  // writes, and finalised: some while the pipe is full, some while it has room.
  int open_before = descriptors_on(data[1]);
  for (int round = 0; round < 4; ++round) {
    std::thread([&] { drop_over_duplicates(data[1], rts::gc_stress_size(300, 40)); }).join();
    collect_until([&] { return descriptors_on(data[1]) == open_before; }, [] {});
  }
  EXPECT_EQ(descriptors_on(data[1]), open_before);

  ::close(stop[1]);
  int status = 0;
  end = std::chrono::steady_clock::now() + io_support::kPatience;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      ADD_FAILURE() << "the child goes on writing";
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  reading = false;
  reader.join();
  int flags = ::fcntl(data[1], F_GETFL);
  ::close(data[0]);
  ::close(data[1]);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << writer_saw(WEXITSTATUS(status));
  EXPECT_TRUE(flags & O_DIRECT) << "packet mode, as the child left it";
  EXPECT_FALSE(flags & O_NONBLOCK);
}

TEST_F(HandleTest, APathHoldingANulIsRefusedAndShownWhole) {
  Ref p = Kiv::Internal::IO::Encoding::decode_fs(std::string("a\0b", 3));
  auto e = io_error_of([&] { IOH::openFile(p, IOH::ReadMode, World{}); });
  EXPECT_EQ(e.kind, kind_number(IOE::InvalidArgument));
  EXPECT_EQ(e.path, std::optional<std::string>(std::string("a\0b", 3)));
  EXPECT_EQ(e.text, "a\\x00b: openFile: invalid argument (Invalid argument)");
}

// ---- Writes that fail ---------------------------------------------------------------------------

TEST_F(HandleTest, AFailedFlushKeepsFailingUntilTheHandleIsClosed) {
  Ref h = open("/dev/full", IOH::WriteMode);
  IOH::hPutStr(h, str("kept"), World{});
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto e = io_error_of([&] { IOH::hFlush(h, World{}); });
    EXPECT_EQ(e.err, ENOSPC) << attempt;
    EXPECT_EQ(e.location, "hFlush");
  }
  auto e = io_error_of([&] { IOH::hClose(h, World{}); });
  EXPECT_EQ(e.err, ENOSPC);
  EXPECT_EQ(e.location, "hClose");
  EXPECT_EQ(IOH::handle_fd(h), -1) << "closed all the same";
  IOH::hClose(h, World{});  // a closed handle closes quietly
}

// Run in a child by the test below: writes to standard output without a newline, so the text
// stays buffered until the process ends, and ends normally.
TEST(DISABLED_Child, WritesToStandardOutputAndEnds) {
  IOH::hPutStr(IOH::stdout_, str("lost at exit"), World{});
}

TEST(HandleExit, OutputThatCannotBeWrittenAtExitIsReportedAndTheStatusFails) {
  io_support::ChildOptions options;
  options.out = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_NE(options.out, -1);
  auto run = io_support::run_child_test("DISABLED_Child.WritesToStandardOutputAndEnds", options);
  ::close(options.out);
  ASSERT_FALSE(run.timed_out);
  ASSERT_TRUE(WIFEXITED(run.status)) << run.how();
  EXPECT_EQ(WEXITSTATUS(run.status), 1);
  EXPECT_NE(run.output.find("kiv: <stdout>: hFlush: resource exhausted (No space left on device)"),
            std::string::npos)
      << run.output;
}

}  // namespace
