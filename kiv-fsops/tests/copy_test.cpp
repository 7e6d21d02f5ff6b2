// Copying files: every failure of copyFile with its location chain and path, the destination left
// as it was and no temporary file behind; copies onto the same file refused; metadata copied.
#include "System/Directory/OsPath/Copy.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Tuple.hpp"
#include "System/Directory/Internal/Posix.hpp"
#include "fsops_support.hpp"

namespace {

using rts::Ref;
using namespace fsops_support;
namespace D = System::Directory::OsPath;
namespace Px = System::Directory::Internal::Posix;
namespace Ex = Kiv::Internal::Exception;

class Copy : public Scratch {
 protected:
  std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The names in a directory that look like copyFile's temporary files.
  std::vector<std::string> temporaries(const std::string& dir = "") const {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(dir.empty() ? dir_ : path(dir), ec))
      if (e.path().filename().string().rfind(".copyFile", 0) == 0)
        out.push_back(e.path().filename());
    return out;
  }
  struct stat status(const std::string& name) const {
    struct stat st {};
    EXPECT_EQ(::stat(path(name).c_str(), &st), 0) << name;
    return st;
  }
};

TEST_F(Copy, EachFailureNamesItsStepsAndLeavesTheDestinationAndNoTemporary) {
  touch("src", "new contents");
  touch("dst", "old contents");
  mkdir("dir");
  touch("dir/inside", "x");
  ::link(path("dst").c_str(), path("hard").c_str());
  symlink("dst", "soft");
  const std::string chain = "copyFile:atomicCopyFileContents:withReplacementFile:";
  struct Case {
    const char* what;
    std::string src, dst;
    int kind;
    std::string location, description, err_path;
    const char* kept;  // the name whose contents must be unchanged
  } cases[] = {
      {"missing source", path("none"), path("dst"), NoSuchThing,
       chain + "copyFileToHandle:openBinaryFile", "", path("none"), "dst"},
      {"source is a directory", path("dir"), path("dst"), InappropriateType,
       chain + "copyFileToHandle:openBinaryFile", "is a directory", path("dir"), "dst"},
      {"destination's directory missing", path("src"), path("nodir/dst"), NoSuchThing,
       chain + "openBinaryTempFile", "", path("nodir"), "src"},
      {"destination is a directory", path("src"), path("dir"), InappropriateType,
       chain + "renameFile", "is a directory", path("dir"), "dir/inside"},
      {"the same path", path("dst"), path("dst"), InvalidArgument, "copyFile",
       "source and destination are the same file", path("dst"), "dst"},
      {"a hard link of the source", path("dst"), path("hard"), InvalidArgument, "copyFile",
       "source and destination are the same file", path("hard"), "dst"},
      {"a symbolic link to the source", path("dst"), path("soft"), InvalidArgument, "copyFile",
       "source and destination are the same file", path("soft"), "dst"},
  };
  for (const Case& c : cases) {
    std::string before = read(c.kept);
    IOErr e = io_error_of([&] { D::copyFile(P(c.src), P(c.dst), rts::World{}); });
    EXPECT_EQ(e.kind, c.kind) << c.what;
    EXPECT_EQ(e.location, c.location) << c.what;
    if (!c.description.empty()) {
      EXPECT_EQ(e.description, c.description) << c.what;
    }
    EXPECT_EQ(e.path, c.err_path) << c.what;
    EXPECT_EQ(read(c.kept), before) << c.what;
    EXPECT_EQ(temporaries(), std::vector<std::string>{}) << c.what;
    EXPECT_EQ(temporaries("dir"), std::vector<std::string>{}) << c.what;
  }
  // The links are still links to one file.
  EXPECT_EQ(status("hard").st_ino, status("dst").st_ino);
  struct stat l;
  ASSERT_EQ(::lstat(path("soft").c_str(), &l), 0);
  EXPECT_TRUE(S_ISLNK(l.st_mode));
}

TEST_F(Copy, AnUnreadableSourceNeverTruncatesTheDestination) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  touch("src", "secret");
  touch("dst", "old contents");
  ASSERT_EQ(::chmod(path("src").c_str(), 0), 0);
  IOErr e = io_error_of([&] { D::copyFile(P(path("src")), P(path("dst")), rts::World{}); });
  EXPECT_EQ(e.kind, PermissionDenied);
  EXPECT_EQ(e.location,
            "copyFile:atomicCopyFileContents:withReplacementFile:copyFileToHandle:openBinaryFile");
  EXPECT_EQ(read("dst"), "old contents");
  EXPECT_EQ(temporaries(), std::vector<std::string>{});
}

TEST_F(Copy, ReplacesTheDestinationWholeWithTheSourcesModeButNotItsTimes) {
  std::string big(300000, 'a');  // more than two blocks of the copy
  for (size_t i = 0; i < big.size(); ++i) big[i] = char('a' + i % 26);
  struct Case {
    const char* what;
    std::string contents;
    bool dst_exists;
  } cases[] = {{"over a longer file", "short", true},
               {"a large file", big, true},
               {"an empty file into a new name", "", false}};
  for (const Case& c : cases) {
    touch("src", c.contents);
    ASSERT_EQ(::chmod(path("src").c_str(), 0751), 0);
    struct timespec old[2] = {{1000, 0}, {2000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path("src").c_str(), old, 0), 0);
    if (c.dst_exists) touch("dst", std::string(400000, 'z'));
    D::copyFile(P(path("src")), P(path("dst")), rts::World{});
    EXPECT_EQ(read("dst"), c.contents) << c.what;
    EXPECT_EQ(status("dst").st_mode & 07777, 0751u) << c.what;
    EXPECT_NE(status("dst").st_mtim.tv_sec, 2000) << c.what;
    EXPECT_EQ(temporaries(), std::vector<std::string>{}) << c.what;
    ::unlink(path("dst").c_str());
  }
}

TEST_F(Copy, WithMetadataKeepsModeOwnerAndTimes) {
  touch("src", "data");
  ASSERT_EQ(::chmod(path("src").c_str(), 0640), 0);
  struct timespec t[2] = {{1234567890, 123456789}, {1000000000, 5}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path("src").c_str(), t, 0), 0);
  // As root the owner can be given away, so the copy must carry it over.
  uid_t owner = ::geteuid() == 0 ? 65534 : ::geteuid();
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(path("src").c_str(), owner, gid_t(-1)), 0);
  }
  touch("dst", "older and longer contents");
  D::copyFileWithMetadata(P(path("src")), P(path("dst")), rts::World{});
  struct stat d = status("dst");
  EXPECT_EQ(read("dst"), "data");
  EXPECT_EQ(d.st_mode & 07777, 0640u);
  EXPECT_EQ(d.st_uid, owner);
  EXPECT_EQ(d.st_atim.tv_sec, 1234567890);
  EXPECT_EQ(d.st_atim.tv_nsec, 123456789);
  EXPECT_EQ(d.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(d.st_mtim.tv_nsec, 5);
}

TEST_F(Copy, WithMetadataRefusesTheSameFileThroughAnyPath) {
  touch("f", "precious");
  ::link(path("f").c_str(), path("hard").c_str());
  symlink("f", "soft");
  for (const char* other : {"f", "hard", "soft"}) {
    IOErr e =
        io_error_of([&] { D::copyFileWithMetadata(P(path("f")), P(path(other)), rts::World{}); });
    EXPECT_EQ(e.kind, InvalidArgument) << other;
    EXPECT_EQ(e.location, "copyFileWithMetadata") << other;
    EXPECT_EQ(e.path, path(other)) << other;
    EXPECT_EQ(read("f"), "precious") << other;
  }
}

TEST_F(Copy, WithMetadataOfAMissingSourceLeavesTheDestination) {
  touch("dst", "kept");
  IOErr e =
      io_error_of([&] { D::copyFileWithMetadata(P(path("none")), P(path("dst")), rts::World{}); });
  EXPECT_EQ(e.kind, NoSuchThing);
  EXPECT_EQ(e.location, "copyFileWithMetadata:stat");
  EXPECT_EQ(read("dst"), "kept");
}

// ---- A kill while the copy waits for its source ------------------------------------------------

struct Victim {
  Ref src{0}, dst{0};  // kept in static data while the thread runs
  std::atomic<bool> handler_ran{false}, finished{false};
} victim;

Ref copy_action(rts::World) { return D::copyFile(victim.src, victim.dst, rts::World{}); }
Ref note_kill(Ref e, rts::World) {
  Ref x = rts::eval(rts::field(rts::eval(e).obj(), 1));
  victim.handler_ran = x.obj() == rts::eval(Kiv::Internal::IO::Exception::ThreadKilled).obj();
  return Kiv::Tuple::Unit;
}
Ref copy_in_thread(rts::World w) {
  Ex::catch_(Ex::Exception_SomeException, rts::fun<copy_action>(), rts::fun<note_kill>(), w);
  victim.finished = true;
  return Kiv::Tuple::Unit;
}

bool within(std::chrono::seconds limit, const std::atomic<bool>& flag) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!flag && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return flag;
}

TEST_F(Copy, AKillWhileCopyingFromAFifoEndsTheCopyAndLeavesNoTemporary) {
  for (bool writer : {true, false}) {
    SCOPED_TRACE(writer ? "a writer that writes nothing" : "no writer at all");
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    // Read and write: holds the FIFO open as a writer without waiting for a reader.
    int held = writer ? ::open(path("fifo").c_str(), O_RDWR | O_CLOEXEC) : -1;
    victim.src = P(path("fifo"));
    victim.dst = P(path("dst"));
    victim.handler_ran = victim.finished = false;
    rts::Root thread(rts::fork_thread(rts::fun<copy_in_thread>()));
    auto* t = reinterpret_cast<rts::ThreadObj*>(thread.get().obj());
    for (int i = 0; i < 1000 && std::atomic_ref<uint16_t>(t->why_blocked).load() == rts::NotBlocked;
         ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::atomic<bool> killed{false};
    std::thread killer([&] {
      rts::throw_to(
          thread.get(),
          Ex::SomeException(Kiv::Internal::IO::Exception::Exception_AsyncException,
                            Kiv::Internal::IO::Exception::ThreadKilled, Ex::EmptyExceptionContext));
      killed = true;
    });
    bool prompt = within(std::chrono::seconds(2), killed);
    if (!prompt) {  // end the copy so that the test ends: a writer that closes at once
      int w = ::open(path("fifo").c_str(), O_WRONLY | O_CLOEXEC);
      ::close(w);
      if (held >= 0) ::close(held), held = -1;
    }
    killer.join();
    EXPECT_TRUE(prompt) << "the kill did not reach the copy";
    EXPECT_TRUE(within(std::chrono::seconds(10), victim.finished));
    EXPECT_TRUE(victim.handler_ran);
    EXPECT_TRUE(temporaries().empty());
    EXPECT_FALSE(exists("dst"));
    if (held >= 0) ::close(held);
    ::unlink(path("fifo").c_str());
    victim.src = victim.dst = Ref{0};
  }
}

}  // namespace
