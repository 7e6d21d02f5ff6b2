// Handles: text written and read back, streaming writes that fail part-way, buffers, closed
// handles, open failures, close-on-exec and the finalisers of dropped handles.
#include "Kiv/Internal/IO/Handle.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>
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

// The handles whose finalisers cannot flush: one opened on a FIFO that is full and never read, one
// over a duplicate of the caller's own descriptor of it; and one on a FIFO with room.
[[gnu::noinline]] void drop_fifo_handles(const std::string& full, int shared_fd,
                                         const std::string& roomy) {
  IOH::hPutStr(open(full, IOH::WriteMode), str("never read"), World{});
  Ref shared = IOH::fdToHandle(Kiv::Types::I_h(::dup(shared_fd)), IOH::WriteMode, World{});
  IOH::hPutStr(shared, str("never read either"), World{});
  IOH::hPutStr(open(roomy, IOH::WriteMode), str("delivered"), World{});
}
[[gnu::noinline]] void drop_other_handles(const std::string& text, const std::string& log,
                                          const std::string& logged) {
  for (int i = 0; i < 5; ++i) open(text, IOH::ReadMode);
  IOH::hPutStr(open(log, IOH::WriteMode), str(logged.c_str()), World{});
}

TEST_F(HandleTest, AFinaliserThatCannotFlushToAFifoNeitherWaitsNorStopsTheOthers) {
  std::string full = path("full.fifo"), roomy = path("roomy.fifo");
  ASSERT_EQ(::mkfifo(full.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(roomy.c_str(), 0600), 0);
  int full_reader = ::open(full.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  int roomy_reader = ::open(roomy.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  int filler = ::open(full.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_TRUE(full_reader >= 0 && roomy_reader >= 0 && filler >= 0);
  char block[4096] = {};
  while (::write(filler, block, sizeof block) > 0) {
  }
  // From here the filler's description waits, as the caller left it; the handle over its
  // duplicate shares that description.
  ASSERT_EQ(::fcntl(filler, F_SETFL, ::fcntl(filler, F_GETFL) & ~O_NONBLOCK), 0);

  // Dropped on a thread of their own, which ends: no stale word of this thread's native or
  // language stack keeps a handle alive (under the address sanitizer one did).
  std::thread([&] { drop_fifo_handles(full, filler, roomy); }).join();
  // All still open, but in the collector stress build, where a collection may already have found
  // some dropped on the way back.
  if (!rts::kGcStress) {
    ASSERT_EQ(open_descriptors(full), 4);
  }
  auto read_full = [&] {
    char block[4096];
    (void)!::read(full_reader, block, sizeof block);
  };
  collect_until([&] { return open_descriptors(full) == 2 && open_descriptors(roomy) == 1; },
                read_full);
  EXPECT_EQ(open_descriptors(full), 2) << "the reader's and the filler's alone";
  EXPECT_EQ(open_descriptors(roomy), 1) << "the reader's alone";
  EXPECT_FALSE(::fcntl(filler, F_GETFL) & O_NONBLOCK) << "the shared description was changed";
  char got[64] = {};
  EXPECT_EQ(::read(roomy_reader, got, sizeof got), 9);
  EXPECT_EQ(std::string(got), "delivered") << "a FIFO with room takes what was buffered";

  // The finalisers of later collections still run: a regular file gets all of its buffer.
  std::string text = path("other.txt"), log = path("log.txt"), logged(8000, 'l');
  std::ofstream(text) << "text";
  std::thread([&] { drop_other_handles(text, log, logged); }).join();
  collect_until([&] { return open_descriptors(text) == 0 && open_descriptors(log) == 0; },
                read_full);
  EXPECT_EQ(open_descriptors(text), 0);
  EXPECT_EQ(open_descriptors(log), 0);
  EXPECT_EQ(contents(log), logged);
  for (int fd : {full_reader, roomy_reader, filler}) ::close(fd);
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
