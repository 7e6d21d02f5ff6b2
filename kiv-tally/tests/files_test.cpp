// The UTF-8 file helpers: directories made first, exact bytes, decoding failures inside the call,
// catchIO's reach, a destination that stays whole whatever fails on the way, what the write may
// replace and what it writes in place, the errors it raises, a kill while it waits, how it reaches
// its destination (by open(2) alone), what it writes to once a wait ends, and what it finds when
// the text is complete.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/IO/Exception.hpp"
#include "Kiv/Internal/IO/Finalizer.hpp"
#include "Kiv/Internal/List.hpp"
#include "Kiv/Internal/Stack.hpp"
#include "Kiv/Internal/Time.hpp"
#include "Kiv/Num/Integer.hpp"
#include "Kiv/Tuple.hpp"
#include "System/Directory/Internal/Common.hpp"
#include "Trace/Tally/Mix.hpp"
#include "Trace/Tally/Tix.hpp"
#include "Trace/Tally/Util.hpp"
#include "tally_support.hpp"

namespace {

using rts::Ref;
using namespace tally_support;
namespace fs = std::filesystem;
namespace Ex = Kiv::Internal::Exception;
namespace IOE = Kiv::Internal::IO::Exception;
namespace C = System::Directory::Internal::Common;
namespace Tix = Trace::Tally::Tix;
namespace Mix = Trace::Tally::Mix;

class Files : public ScratchDir {
 protected:
  void write(const std::string& file, Ref text) {
    (void)TallyUtil::writeFileUtf8(kiv::make_string(file), text, rts::World{});
  }
  std::string read(const std::string& file) {
    return kiv::to_string(TallyUtil::readFileUtf8(kiv::make_string(file), rts::World{}));
  }
  // The names in the scratch folder, so that a temporary file left behind shows.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // The IOException a body raises: its text, or "" when it raises none or something else.
  static std::string io_error_text(const std::function<void()>& body) {
    try {
      body();
    } catch (const rts::LangException& e) {
      if (System::Directory::Internal::Common::io_exception_of(e.value()).null())
        return "not an IOException: " + std::string(e.what());
      return e.what();
    }
    return "";
  }
  // Set by a row of the table below: standard output's descriptor during the write, and what to
  // do after it.
  int redirect_ = -1;
  std::function<void()> after_;
};

Ref handled(Ref, rts::World) { return kiv::make_string("handled"); }
Ref error_action(Ref message, rts::World) {
  return Ex::error(Kiv::Internal::Stack::emptyCallStack, message);
}

// Characters enough to fill the write buffer many times over; in the collector stress build, where
// every character costs collections, still more than a page of a file.
constexpr size_t kLong = rts::gc_stress_size(100000, 5000);

// "ab" and n more characters, then a character that raises when it is produced.
Ref failing_text(size_t n) {
  return Kiv::Internal::List::op_plus_plus(kiv::make_string("ab" + std::string(n, 'x')),
                                           kiv::raising(kiv::StdException::divide_by_zero));
}

TEST_F(Files, WritesTheTextExactlyAndMakesTheDirectoriesFirst) {
  const std::string text = "Tix [] \"é\\\"\" \U0001F600";
  write(path("a/b/c.tix"), kiv::make_string(text));
  EXPECT_EQ(contents(path("a/b/c.tix")), text);
  EXPECT_EQ(read(path("a/b/c.tix")), text);
  write(path("a/b/c.tix"), kiv::make_string(""));
  EXPECT_EQ(contents(path("a/b/c.tix")), "");
  // No directory part: the working directory, nothing created beside the file.
  fs::path here = fs::current_path();
  fs::current_path(dir_);
  write("plain.tix", kiv::make_string("x"));
  fs::current_path(here);
  EXPECT_EQ(contents(path("plain.tix")), "x");
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "plain.tix"}));
}

TEST_F(Files, ReadingDecodesInsideTheCallAndCatchIOSeesOnlyIOErrors) {
  put(path("bad"), "ok \xff\xfe");
  Ref handler = RTS_FUN(handled);
  auto read_act = [](Ref p) { return rts::closure<TallyUtil::readFileUtf8>(p); };
  // An invalid byte and a missing file are input/output errors, handled where the call is.
  for (std::string f : {path("bad"), path("missing")}) {
    Ref r = TallyUtil::catchIO(read_act(kiv::make_string(f)), handler, rts::World{});
    EXPECT_EQ(kiv::to_string(r), "handled") << f;
  }
  // An error call passes through untouched.
  Ref erring = rts::closure<error_action>(kiv::make_string("not mine"));
  EXPECT_EQ(message_of([&] { (void)TallyUtil::catchIO(erring, handler, rts::World{}); }),
            "not mine");
}

TEST_F(Files, AFailureOnTheWayLeavesThePreviousFileWhole) {
  const std::string dest = path("run.tix");
  put(dest, "previous");
  // The text raises after a few characters, and after many.
  for (size_t n : {size_t(0), kLong}) {
    EXPECT_EQ(kiv::raised_text([&] { write(dest, failing_text(n)); }), "divide by zero");
    EXPECT_EQ(contents(dest), "previous");
    EXPECT_EQ(names(), std::vector<std::string>{"run.tix"});
  }
  // A character UTF-8 cannot carry.
  EXPECT_NE(io_error_text([&] { write(dest, kiv::make_string(std::u32string(U"ok\xD800"))); }), "");
  EXPECT_EQ(contents(dest), "previous");
  // The device fills up: the file size limit stands in for it.
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = {kLong / 2, old.rlim_max};
  setrlimit(RLIMIT_FSIZE, &small);
  std::string error =
      io_error_text([&] { write(dest, kiv::make_string(std::string(2 * kLong, 'y'))); });
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_NE(error.find("File too large"), std::string::npos) << error;
  EXPECT_EQ(contents(dest), "previous");
  EXPECT_EQ(names(), std::vector<std::string>{"run.tix"});
  // Success replaces it whole.
  write(dest, kiv::make_string("new"));
  EXPECT_EQ(contents(dest), "new");
  EXPECT_EQ(names(), std::vector<std::string>{"run.tix"});
}

TEST_F(Files, FailuresBeforeTheOpenTouchNothing) {
  put(path("x"), "file, not a folder");
  // The directory cannot be made: x is a file.
  std::string e1 = io_error_text([&] { write(path("x/y/f.tix"), kiv::make_string("t")); });
  EXPECT_NE(e1.find("x/y"), std::string::npos) << e1;
  // The directory part cannot be encoded for the file system.
  std::u32string bad = U"" + std::u32string(dir_.begin(), dir_.end()) + U"/d\xD800/f.tix";
  std::string e2 = io_error_text([&] {
    (void)TallyUtil::writeFileUtf8(kiv::make_string(bad), kiv::make_string("t"), rts::World{});
  });
  EXPECT_NE(e2, "");
  // A destination that is a directory.
  fs::create_directory(path("dir.tix"));
  std::string e3 = io_error_text([&] { write(path("dir.tix"), kiv::make_string("t")); });
  EXPECT_NE(e3.find("is a directory"), std::string::npos) << e3;
  EXPECT_EQ(contents(path("x")), "file, not a folder");
  EXPECT_EQ(names(), (std::vector<std::string>{"dir.tix", "x"}));
}

// ---- What the write replaces and what it writes in place ---------------------------------------

const char kText[] = "Tix [TixModule \"M\\233\" 1 1 [5]]";

// Standard output pointed elsewhere for a while: at a descriptor of the test's.
class StdoutTo {
 public:
  explicit StdoutTo(int fd) : saved_(::dup(1)) {
    std::fflush(stdout);
    ::dup2(fd, 1);
  }
  ~StdoutTo() {
    ::dup2(saved_, 1);
    ::close(saved_);
  }

 private:
  int saved_;
};

// What is at a path after the write: its kind ('-' a regular file, 'p' a FIFO, 'c' a character
// device, 'l' a symbolic link; the link itself), mode, number of links, inode and owner.
struct Status {
  char kind = '?';
  mode_t mode = 0;
  nlink_t links = 0;
  ino_t inode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};
Status status_of(const std::string& p) {
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) return {};
  char kind = S_ISREG(st.st_mode)    ? '-'
              : S_ISFIFO(st.st_mode) ? 'p'
              : S_ISCHR(st.st_mode)  ? 'c'
              : S_ISLNK(st.st_mode)  ? 'l'
                                     : '?';
  return {kind, st.st_mode & 07777, st.st_nlink, st.st_ino, st.st_uid, st.st_gid};
}

// All a descriptor gives until its end, read by another thread; it gives up after five seconds
// without a byte.  A FIFO's reader counts as at its end only once a writer has come and gone.
std::future<std::string> drain(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return std::async(std::launch::async, [fd] {
    std::string got;
    char buf[4096];
    for (pollfd p{fd, POLLIN, 0}; ::poll(&p, 1, 5000) > 0;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) got.append(buf, size_t(n));
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
    }
    ::close(fd);
    return got;
  });
}

// Clears the flag that makes a directory refuse new files even to the superuser.
struct Mutable {
  std::string dir;
  ~Mutable() {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0) ::close(fd);
  }
};

// Makes a directory refuse new files: the superuser, whom permissions do not stop, by the flag
// that makes it immutable (cleared again with the case).
bool refuse_new_files(const std::string& dir) {
  if (::geteuid() == 0) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
  } else {
    ::chmod(dir.c_str(), 0555);
  }
  std::string probe = dir + "/probe";
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return true;
  ::close(fd);
  ::unlink(probe.c_str());
  return false;
}
TEST_F(Files, TheWriteReplacesOnlyAFileNoOneElseCanTellFromTheOldOne) {
  mode_t mask = umask(027);
  const bool root = ::geteuid() == 0;
  // The destination made by `prepare`, which gives the path written; `seen` is where the result
  // is looked at and `written` what the path written is afterwards.  The contents are those of
  // `seen`, or what a reader of the FIFO or pipe got.
  struct Row {
    const char* what;
    std::function<std::string(std::future<std::string>&)> prepare;
    const char* seen;
    char written, kind;
    mode_t mode;
    nlink_t links;
    bool same_inode;
    std::string contents;
  } rows[] = {
      {"a missing file", [this](auto&) { return path("new.tix"); }, "new.tix", '-', '-', 0640, 1,
       false, kText},
      {"a private file",
       [this](auto&) {
         put(path("run.tix"), "old");
         ::chmod(path("run.tix").c_str(), 0600);
         return path("run.tix");
       },
       "run.tix", '-', '-', 0600, 1, false, kText},
      {"a file of another owner and group",
       [this, root](auto&) {
         if (!root) return std::string();
         put(path("theirs.tix"), "old");
         ::chown(path("theirs.tix").c_str(), 65534, 65534);
         return path("theirs.tix");
       },
       "theirs.tix", '-', '-', 0640, 1, false, kText},
      {"one of two hard links",
       [this](auto&) {
         put(path("a.tix"), "old");
         ::link(path("a.tix").c_str(), path("b.tix").c_str());
         return path("a.tix");
       },
       "b.tix", '-', '-', 0640, 2, true, kText},
      {"a symbolic link to a private file elsewhere",
       [this](auto&) {
         fs::create_directory(path("sub"));
         put(path("sub/target.tix"), "old");
         ::chmod(path("sub/target.tix").c_str(), 0600);
         fs::create_symlink("sub/target.tix", path("link.tix"));
         return path("link.tix");
       },
       "sub/target.tix", 'l', '-', 0600, 1, true, kText},
      {"a file in a directory that refuses new files",
       [this](auto&) {
         fs::create_directory(path("ro"));
         put(path("ro/run.tix"), "old");
         ::chmod(path("ro/run.tix").c_str(), 0600);
         if (!refuse_new_files(path("ro"))) return std::string();  // nothing refuses the superuser
         return path("ro/run.tix");
       },
       "ro/run.tix", '-', '-', 0600, 1, true, kText},
      {"a FIFO with a reader",
       [this](std::future<std::string>& got) {
         ::mkfifo(path("fifo").c_str(), 0600);
         got = drain(::open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
         return path("fifo");
       },
       "fifo", 'p', 'p', 0600, 1, true, kText},
      {"a private copy of the null device",
       [this, root](auto&) {
         if (!root) return std::string();
         ::mknod(path("null").c_str(), S_IFCHR | 0600, makedev(1, 3));
         return path("null");
       },
       "null", 'c', 'c', 0600, 1, true, ""},
      {"/dev/fd/N of a file open for appending",
       [this](auto&) {
         put(path("open.tix"), "old");
         int fd = ::open(path("open.tix").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
         after_ = [fd] {
           EXPECT_EQ(::write(fd, "+", 1), 1);
           ::close(fd);
         };
         return "/dev/fd/" + std::to_string(fd);
       },
       "open.tix", 'l', '-', 0640, 1, true, std::string(kText) + "+"},
      {"/dev/stdout to a file open for appending",
       [this](auto&) {
         put(path("out.txt"), "old");
         int fd = ::open(path("out.txt").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
         redirect_ = fd;
         after_ = [fd] {
           EXPECT_EQ(::write(1, "+", 1), 1);
           ::close(fd);
         };
         return std::string("/dev/stdout");
       },
       "out.txt", 'l', '-', 0640, 1, true, std::string(kText) + "+"},
      {"/dev/stdout to a pipe",
       [this](std::future<std::string>& got) {
         int p[2];
         EXPECT_EQ(::pipe2(p, O_CLOEXEC), 0);
         got = drain(p[0]);
         redirect_ = p[1];
         after_ = [p] {
           EXPECT_EQ(::write(1, "+", 1), 1);
           ::close(p[1]);
         };
         return std::string("/dev/stdout");
       },
       nullptr, 'l', '?', 0, 0, false, std::string(kText) + "+"},
  };
  for (Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::future<std::string> got;
    Mutable unflag{path("ro")};
    redirect_ = -1;
    after_ = nullptr;
    std::string dest = r.prepare(got);
    if (dest.empty()) continue;  // a row the superuser (or only the superuser) can make
    Status before = r.seen ? status_of(path(r.seen)) : Status{};
    {
      std::optional<StdoutTo> redirected;
      if (redirect_ >= 0) redirected.emplace(redirect_);
      EXPECT_EQ(io_error_text([&] { write(dest, kiv::make_string(kText)); }), "");
      EXPECT_EQ(status_of(dest).kind, r.written);
      if (after_) after_();
    }
    if (r.seen) {
      Status now = status_of(path(r.seen));
      EXPECT_EQ(now.kind, r.kind);
      EXPECT_EQ(now.mode, r.mode);
      EXPECT_EQ(now.links, r.links);
      if (r.same_inode) {
        EXPECT_EQ(now.inode, before.inode);
      }
      if (before.kind != '?') {
        EXPECT_EQ(now.uid, before.uid);
        EXPECT_EQ(now.gid, before.gid);
      }
      if (!got.valid()) {
        EXPECT_EQ(contents(path(r.seen)), r.contents);
      }
    }
    if (got.valid()) {
      EXPECT_EQ(got.get(), r.contents);
    }
  }
  umask(mask);
  // Nothing was left behind beside the files written.
  for (const char* sub : {"", "sub", "ro"})
    for (auto& e : fs::directory_iterator(path(sub)))
      EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// ---- The errors of the write ---------------------------------------------------------------------

TEST_F(Files, TheWritesErrorsNameTheOperationAndTheWholePath) {
  const bool root = ::geteuid() == 0;
  fs::create_directory(path("d.tix"));
  put(path("read-only.tix"), "kept");
  ::chmod(path("read-only.tix").c_str(), 0444);
  std::string full = "/dev/full";
  if (root) {
    full = path("full");
    ASSERT_EQ(::mknod(full.c_str(), S_IFCHR | 0600, makedev(1, 7)), 0);
  }
  Ref tix = Tix::Tix(
      kiv::make_list({Tix::TixModule(kiv::make_string("M"), TallyUtil::make_hash(1),
                                     kiv::make_int(1), kiv::make_list({kiv::make_int(5)}))}));
  Ref zero = Kiv::Num::Integer::integerFromWord_h(0);
  Ref mix = Mix::Mix(kiv::make_string("M.hs"), Kiv::Internal::Time::UTCTime(zero, zero),
                     TallyUtil::make_hash(1), kiv::make_int(8), Kiv::Types::Nil);
  // Who writes: 'f' writeFileUtf8, 't' writeTix, 'm' mixCreate of A into the path's directory.
  struct Row {
    const char* what;
    char writer;
    std::string dest;
    std::string location, text;
    bool unprivileged = false;  // only a process that is not the superuser fails
  } rows[] = {
      {"an empty path", 't', "", "writeTix:openFile",
       "writeTix:openFile: does not exist (No such file or directory)"},
      {"a file of /proc", 't', "/proc/version", root ? "writeTix:hClose" : "writeTix:openFile",
       root ? "/proc/version: writeTix:hClose: hardware fault (Input/output error)"
            : "/proc/version: writeTix:openFile: permission denied (Permission denied)"},
      {"a NUL in the name", 'f', path(std::string("a\0b.tix", 7)), "writeFileUtf8:openFile",
       path("a\\x00b.tix") + ": writeFileUtf8:openFile: invalid argument (Invalid argument)"},
      {"a directory", 'f', path("d.tix"), "writeFileUtf8:openFile",
       path("d.tix") + ": writeFileUtf8:openFile: inappropriate type (is a directory)"},
      {"a missing directory", 'm', path("none/A.mix"), "mixCreate:openFile",
       path("none/A.mix") + ": mixCreate:openFile: does not exist (No such file or directory)"},
      {"a full device", 't', full, "writeTix:hClose",
       full + ": writeTix:hClose: resource exhausted (No space left on device)"},
      {"a file the process may not write", 'f', path("read-only.tix"), "writeFileUtf8:openFile",
       path("read-only.tix") + ": writeFileUtf8:openFile: permission denied (Permission denied)",
       true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    if (r.unprivileged && root) continue;
    try {
      if (r.writer == 't')
        (void)Tix::writeTix(kiv::make_string(r.dest), tix, rts::World{});
      else if (r.writer == 'm')
        (void)Mix::mixCreate(kiv::make_string(r.dest.substr(0, r.dest.size() - 6)),
                             kiv::make_string("A"), mix, rts::World{});
      else
        write(r.dest, kiv::make_string(kText));
      ADD_FAILURE() << "no exception";
    } catch (const rts::LangException& e) {
      Ref ioe = C::io_exception_of(e.value());
      ASSERT_FALSE(ioe.null()) << e.what();
      Ref o = rts::eval(ioe);
      EXPECT_EQ(kiv::to_string(rts::field(o.obj(), 2)), r.location);
      Ref file = rts::eval(rts::field(o.obj(), 5));
      ASSERT_EQ(file.tag(), Kiv::Internal::Base::Just_con);
      EXPECT_EQ(kiv::to_string(rts::field(file.obj(), 0)), r.dest);
      EXPECT_EQ(std::string(e.what()), r.text);
    }
  }
  EXPECT_EQ(contents(path("read-only.tix")), "kept");
  std::vector<std::string> left{"d.tix", "read-only.tix"};
  if (root) left.insert(left.begin() + 1, "full");
  EXPECT_EQ(names(), left);
}

// ---- A kill while the write waits ------------------------------------------------------------------

/*
 * A child process that holds a read lease on a file, as a file server holds one for its clients'
 * caches.  When the kernel asks for it back (SIGIO), it gives it up if `gives_up`, else keeps it
 * until the kernel breaks it (fs.lease-break-time, 45 s by default) or the test ends.
 */
class LeaseHolder {
 public:
  LeaseHolder(const std::string& file, bool gives_up) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {  // only calls that are safe after a fork
      sigset_t io;
      ::sigemptyset(&io);
      ::sigaddset(&io, SIGIO);
      ::sigprocmask(SIG_BLOCK, &io, nullptr);
      int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      char held = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0 ? 'y' : 'n';
      ssize_t ignored = ::write(ready[1], &held, 1);
      (void)ignored;
      if (held != 'y') ::_exit(3);
      timespec wait{60, 0};
      if (::sigtimedwait(&io, nullptr, &wait) != SIGIO) ::_exit(2);
      if (gives_up) ::_exit(::fcntl(fd, F_SETLEASE, F_UNLCK) == 0 ? 0 : 4);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char held = 'n';
    held_ = pid_ > 0 && ::read(ready[0], &held, 1) == 1 && held == 'y';
    ::close(ready[0]);
  }
  LeaseHolder(const LeaseHolder&) = delete;
  LeaseHolder& operator=(const LeaseHolder&) = delete;
  ~LeaseHolder() { (void)finish(std::chrono::milliseconds(0)); }

  bool held() const { return held_; }
  // Ends the child, killing it if it has not exited within `grace`: its exit status, 0 where it
  // was asked and gave the lease up.
  int finish(std::chrono::milliseconds grace) {
    if (pid_ <= 0) return -1;
    int status = 0;
    auto end = std::chrono::steady_clock::now() + grace;
    bool exited;
    while (!(exited = ::waitpid(pid_, &status, WNOHANG) == pid_) &&
           std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!exited) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

struct Victim {
  std::atomic<bool> saw_kill{false}, finished{false};
} victim;

Ref note_kill(Ref e, rts::World) {
  Ref x = rts::eval(rts::field(rts::eval(e).obj(), 1));
  victim.saw_kill = x.obj() == rts::eval(IOE::ThreadKilled).obj();
  return Kiv::Tuple::Unit;
}
Ref write_in_thread(Ref write, rts::World w) {
  Ex::catch_(Ex::Exception_SomeException, write, rts::fun<note_kill>(), w);
  victim.finished = true;
  return Kiv::Tuple::Unit;
}

bool within(std::chrono::seconds limit, const std::atomic<bool>& flag) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!flag && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return flag;
}

// The holder of a lease taken while a write's text is produced, and the file it takes it on.
std::optional<LeaseHolder> g_holder;
std::string g_leased;
Ref lease_then_nothing() {
  g_holder.emplace(g_leased, false);
  return Kiv::Types::Nil;
}

TEST_F(Files, AKillReachesAWriteThatWaitsAndEndsIt) {
  enum Wait { kNoReader, kReaderThatReadsNothing, kLeaseKept, kLeaseTakenMeanwhile };
  const char* const what[] = {
      "a FIFO without a reader", "a FIFO whose reader reads nothing of a long text",
      "a file under a lease its holder keeps",
      "a file another process takes a lease on while the text is produced, and keeps"};
  std::optional<LeaseHolder>& holder = g_holder;
  for (Wait wait : {kNoReader, kReaderThatReadsNothing, kLeaseKept, kLeaseTakenMeanwhile}) {
    SCOPED_TRACE(what[wait]);
    const bool leased = wait == kLeaseKept || wait == kLeaseTakenMeanwhile;
    const std::string dest = g_leased = path(leased ? "leased.tix" : "fifo");
    int held = -1;
    if (leased) {
      put(dest, "the old text");
      holder.emplace(dest, false);
      if (!holder->held()) {
        std::printf("[ SKIPPED  ] %s: the file system gives no lease here\n", what[wait]);
        holder.reset();
        ::unlink(dest.c_str());
        continue;
      }
      if (wait == kLeaseTakenMeanwhile) holder.reset();  // taken again by the text
    } else {
      ASSERT_EQ(::mkfifo(dest.c_str(), 0600), 0);
      if (wait == kReaderThatReadsNothing) {
        held = ::open(dest.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ::fcntl(held, F_SETPIPE_SZ, 4096);  // the least it holds
      }
    }
    victim.saw_kill = victim.finished = false;
    // Longer than a FIFO holds.
    const size_t n = rts::gc_stress_size(1 << 18, 1 << 14);
    Ref text = kiv::make_string(std::string(n, 'x'));
    if (wait == kLeaseTakenMeanwhile)  // the commit then waits for the holder
      text = Kiv::Internal::List::op_plus_plus(text, kiv::suspend<lease_then_nothing>());
    Ref write = rts::closure<TallyUtil::writeFileUtf8>(kiv::make_string(dest), text);
    rts::Root thread(rts::fork_thread(rts::closure<write_in_thread>(write)));
    auto* t = reinterpret_cast<rts::ThreadObj*>(thread.get().obj());
    for (int i = 0; i < 2000 && std::atomic_ref<uint16_t>(t->why_blocked).load() == rts::NotBlocked;
         ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::thread killer([&] {
      rts::throw_to(thread.get(), Ex::SomeException(IOE::Exception_AsyncException,
                                                    IOE::ThreadKilled, Ex::EmptyExceptionContext));
    });
    bool ended = within(std::chrono::seconds(5), victim.finished);
    if (!ended) {  // let the write end so that the test does: the lease's holder goes, or a
                   // reader takes everything
      holder.reset();
      int r = leased      ? -1
              : held >= 0 ? held
                          : ::open(dest.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      char buf[65536];
      while (!victim.finished) {
        if (r < 0 || ::read(r, buf, sizeof buf) <= 0)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (r >= 0 && r != held) ::close(r);
    }
    killer.join();
    EXPECT_TRUE(ended) << "the killed write did not end";
    EXPECT_TRUE(victim.saw_kill);
    EXPECT_EQ(status_of(dest).kind, leased ? '-' : 'p');
    if (leased) {
      EXPECT_EQ(contents(dest), "the old text");
    }
    EXPECT_EQ(names(), std::vector<std::string>{fs::path(dest).filename().string()});
    if (held >= 0) ::close(held);
    holder.reset();
    ::unlink(dest.c_str());
  }
}

// ---- Every way out of a write -------------------------------------------------------------------

/*
 * Each kind of destination meets each point of failure, and the table says what must come of it:
 *
 *   N  the new text, complete            O  the old text, untouched
 *   F  a FIFO's reader got the text produced before the failure (all of it when none), then its end
 *   P  a FIFO's reader got a part of the text, then its end
 *   E  the write ended, having written nothing
 *   -  no such case (the comment above the row says why)
 *
 * In every case the kind, mode, owner, links and extended attribute of what the path names are kept
 * (an untouched file keeps its inode, and so does one written in place); no temporary file is left,
 * beside the file or in the temporary folder; no descriptor stays open; an error names the write and
 * the whole path; and the finalisers still run.
 */
enum Kind {
  kFile,
  kPrivate,
  kHardLinked,
  kLinkChain,
  kDangling,
  kAttribute,
  kReadOnlyDir,
  kBound,
  kFifo,
  kFifoNoReader,
};
enum Failure {
  kNone,
  kRaiseAtStart,
  kRaiseHalfway,
  kSizeLimit,
  kNoInode,
  kFullHalfway,
  kKillProducing,
  kKillClosing,
};
const char* const kFailureNames[] = {
    "no failure",
    "the text raises at once",
    "the text raises half way",
    "the file size limit half way",
    "a small device without a free inode",
    "the device full half way",
    "a kill while the text is produced",
    "a kill while the file is closed",
};
struct KindRow {
  Kind kind;
  const char* what;
  const char* outcomes;  // one letter per Failure, in order
};
// The outcomes of each kind, failure by failure: none, the text raising at once and half way, the
// size limit, no free inode, the device full, a kill while producing and while closing.
const KindRow kKinds[] = {
    // Closing a regular file never waits, so nothing can be killed there.
    {kFile, "a file", "NOOOOOO-"},
    {kPrivate, "a 0600 file", "NOOOOOO-"},
    {kHardLinked, "one of two hard links", "NOOOOOO-"},
    {kLinkChain, "a chain of two symbolic links", "NOOOOOO-"},
    // The file the link names does not exist yet, and does not until the text is complete.
    {kDangling, "a dangling symbolic link", "NOOOOOO-"},
    {kAttribute, "a file with an extended attribute", "NOOOOOO-"},
    // The text goes through the temporary folder and is copied in.
    {kReadOnlyDir, "a file in a directory that refuses new files", "NOOOOOO-"},
    // The text cannot be renamed over a mount and is copied in; the full device is the mounted file's.
    {kBound, "a bind-mounted file", "NOOOOOO-"},
    // A FIFO has no size limit and stores nothing.  Killed while closing, its reader reads nothing
    // until the write has ended.
    {kFifo, "a FIFO with a reader", "FFF---PP"},
    // The write waits for a reader that never comes.
    {kFifoNoReader, "a FIFO without a reader", "------E-"},
};

bool needs_mounts(Kind kind, Failure failure) {
  return kind == kBound || failure == kNoInode || failure == kFullHalfway;
}

// The old text, and a device that holds it and has room neither for the new text beside it nor for
// the new text in its place (a long text takes more pages than the old one and the free ones).
const size_t kOldBytes = rts::gc_stress_size(30000, 1000);
const size_t kSmallDeviceKiB = rts::gc_stress_size(64, 4);

// The descriptors open in this process.
std::set<int> open_descriptors() {
  std::set<int> fds;
  for (auto& e : fs::directory_iterator("/proc/self/fd"))
    fds.insert(std::stoi(e.path().filename()));
  std::set<int> still;  // without the one the listing itself had open
  for (int fd : fds)
    if (::fcntl(fd, F_GETFD) != -1) still.insert(fd);
  return still;
}

// Every name under a folder, with what it is, so that a file left behind or changed shows.
std::vector<std::string> tree(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::string name = it->path().lexically_relative(dir).string();
    if (it->is_symlink(ec)) name += " -> " + fs::read_symlink(it->path(), ec).string();
    out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string attribute(const std::string& p, const char* name) {
  char buf[256];
  ssize_t n = ::getxattr(p.c_str(), name, buf, sizeof buf);
  return n < 0 ? "(none)" : std::string(buf, size_t(n));
}

// What a FIFO's reader got, and whether it saw the end (every writer gone).
struct Drained {
  std::string bytes;
  bool ended = false;
};
// Reads what is there without waiting.
Drained read_available(int fd) {
  Drained d;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) d.bytes.append(buf, size_t(n));
    if (n == 0) d.ended = true;
    if (n <= 0) return d;
  }
}
// Reads on another thread until the end, or five seconds without a byte.
std::future<Drained> read_to_end(int fd) {
  return std::async(std::launch::async, [fd] {
    Drained d;
    for (pollfd p{fd, POLLIN, 0}; !d.ended && ::poll(&p, 1, 5000) > 0;) {
      Drained more = read_available(fd);
      d.bytes += more.bytes;
      d.ended = more.ended;
    }
    return d;
  });
}

// A character that waits until the thread is killed, as a slow computation would.
std::atomic<bool> g_text_waits{false};
Ref wait_for_kill() {
  g_text_waits = true;
  rts::ThreadControl* self = rts::self_control();
  for (;;) {
    rts::BlockedScope blocked(rts::BlockedOnDelay, Ref{0}, rts::wake_parked, self);
    if (!rts::park(self, blocked, [] { return false; })) rts::interruption_point();
  }
}

// A tmpfs mounted for one case, and a bind mount: both gone with the case.
struct Mount {
  std::string at;
  std::string error;  // why it could not be made
  Mount(const std::string& source, const std::string& target, const char* type, unsigned long flags,
        const std::string& options)
      : at(target) {
    if (::mount(source.c_str(), target.c_str(), type, flags, options.c_str()) != 0) {
      error = "mount " + source + ": " + std::strerror(errno);
      at.clear();
    }
  }
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;
  ~Mount() {
    if (!at.empty()) ::umount2(at.c_str(), MNT_DETACH);
  }
};

/*
 * Mounts of a test's own (a small device, a bind mount, a file system that follows no link) must
 * neither outlive the test nor show outside it: such a test runs again in a child process with a
 * mount namespace of its own.  This process has several threads (the collector's, the
 * finaliser's) and unshare(CLONE_NEWNS) would move only the calling one; so the child is forked
 * (it holds only the forking thread), unshares there, makes every mount private and runs this
 * program again, filtered to the test: every thread of the new program shares the new namespace.
 * Where that is not permitted (not the superuser, a container that forbids it) the test says why
 * it skips.
 */
constexpr char kMountsNote[] = "KIV_TALLY_MOUNTS_NOTE";  // in the child: where to say why it skips

// Whether this is the child, with mounts of its own.
bool in_own_mount_namespace() { return std::getenv(kMountsNote) != nullptr; }

// In the child: a tmpfs mounted in `m` on the new folder `dir`, with `flags`; "" or why it could
// not be, which the parent is told too.  Its root is not the sticky, world-writable one a tmpfs
// has by default, where the kernel's protections would refuse to open another user's file.
std::string mount_tmpfs(std::optional<Mount>& m, const std::string& dir, unsigned long flags) {
  fs::create_directory(dir);
  m.emplace("tmpfs", dir, "tmpfs", flags, "mode=0755");
  if (!m->error.empty()) std::ofstream(std::getenv(kMountsNote)) << m->error;
  return m->error;
}

// Runs the current test in the child and waits for it; a failure there (reported on its output)
// fails the test here.  "" once the child has run; else why it could not, or skipped (`note` is a
// scratch file for the child to say so).
std::string run_in_own_mount_namespace(const std::string& note) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string filter =
      std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  std::string note_var = std::string(kMountsNote) + "=" + note;
  std::string exe = "/proc/self/exe";
  std::vector<char*> argv{exe.data(), filter.data(), nullptr};
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  envp.push_back(note_var.data());
  envp.push_back(nullptr);
  int why[2];
  if (::pipe2(why, O_CLOEXEC) != 0) return std::string("pipe2: ") + std::strerror(errno);
  std::fflush(nullptr);
  pid_t child = ::fork();
  if (child == 0) {  // only calls that are safe between fork and exec
    const char* step = "unshare(CLONE_NEWNS)";
    if (::unshare(CLONE_NEWNS) == 0) {
      step = "making every mount private";
      if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) {
        step = "execve";
        ::execve(exe.c_str(), argv.data(), envp.data());
      }
    }
    int err = errno;
    ssize_t ignored = ::write(why[1], step, std::strlen(step));
    ignored = ::write(why[1], &err, sizeof err);
    (void)ignored;
    ::_exit(1);
  }
  ::close(why[1]);
  std::string failed;
  char buf[256];
  for (ssize_t r; (r = ::read(why[0], buf, sizeof buf)) > 0;) failed.append(buf, size_t(r));
  ::close(why[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child)
    return std::string("no child process: ") + std::strerror(errno);
  if (failed.size() > sizeof(int)) {
    int err;
    std::memcpy(&err, failed.data() + failed.size() - sizeof err, sizeof err);
    failed.resize(failed.size() - sizeof err);
    return "no mount namespace of its own: " + failed + ": " + std::strerror(err);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the cases with mounts of their own failed (their output is above)";
  std::ifstream in(note);
  std::string skipped{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return skipped.empty() ? "" : "no mounts: " + skipped;
}

struct AcceptNewFiles {
  std::string dir;
  ~AcceptNewFiles() {
    if (dir.empty()) return;
    Mutable{dir};
    ::chmod(dir.c_str(), 0755);
  }
};

class EveryWayOut : public Files {
 protected:
  void SetUp() override {
    Files::SetUp();
    const char* tmp = std::getenv("TMPDIR");
    if (tmp) saved_tmpdir_ = tmp;
    temp_folder_ = path("tmp");
    fs::create_directory(temp_folder_);
    ::setenv("TMPDIR", temp_folder_.c_str(), 1);
    saved_mask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(saved_mask_);
    if (saved_tmpdir_)
      ::setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
    Files::TearDown();
  }

  // Runs every case of the table that needs mounts of its own, or every case that does not.
  void run_table(bool mounted) {
    int n = 0;
    for (const KindRow& row : kKinds)
      for (int f = kNone; f <= kKillClosing; ++f)
        if (row.outcomes[f] != '-' && needs_mounts(row.kind, Failure(f)) == mounted)
          run_case(row, Failure(f), ++n);
  }

  void run_case(const KindRow& row, Failure failure, int n);

  std::optional<std::string> saved_tmpdir_;
  std::string temp_folder_;
  mode_t saved_mask_ = 0;
};

void EveryWayOut::run_case(const KindRow& row, Failure failure, int n) {
  const char outcome = row.outcomes[failure];
  const std::string name = std::string(row.what) + ", " + kFailureNames[failure];
  SCOPED_TRACE(name);
  auto skip = [&](const char* why) { std::printf("[ SKIPPED  ] %s: %s\n", name.c_str(), why); };
  const bool root = ::geteuid() == 0;
  const std::string old_text(kOldBytes, 'o');
  const std::string base = path("case" + std::to_string(n));
  fs::create_directory(base);

  // Where the destination's files live: a tmpfs of its own when the case needs one.
  std::string home = base;
  std::optional<Mount> device, bound;
  if (needs_mounts(row.kind, failure)) {
    home = base + "/device";
    fs::create_directory(home);
    size_t kib = failure == kNoInode || failure == kFullHalfway ? kSmallDeviceKiB : 1024;
    // Not the sticky, world-writable root a tmpfs has by default, where the kernel's protections
    // would refuse to open another user's file.
    device.emplace("tmpfs", home, "tmpfs", 0, "mode=0755,size=" + std::to_string(kib) + "k");
    ASSERT_EQ(device->error, "");
  }

  auto make_file = [&](const std::string& p, mode_t mode) {
    put(p, old_text);
    ::chmod(p.c_str(), mode);
    if (root) ::chown(p.c_str(), 65534, 65534);  // the write must give the owner back
  };
  std::string dest, seen;
  int reader = -1;
  AcceptNewFiles refusing;
  switch (row.kind) {
    case kFile:
    case kPrivate:
    case kAttribute:
      dest = seen = home + "/run.tix";
      make_file(dest, row.kind == kPrivate ? 0600 : 0644);
      if (row.kind == kAttribute && ::setxattr(dest.c_str(), "user.kiv", "kept", 4, 0) != 0) {
        ASSERT_EQ(errno, ENOTSUP) << std::strerror(errno);
        return skip("the file system keeps no user attributes");
      }
      break;
    case kHardLinked:
      dest = home + "/a.tix";
      seen = home + "/b.tix";
      make_file(dest, 0644);
      ASSERT_EQ(::link(dest.c_str(), seen.c_str()), 0);
      break;
    case kLinkChain:
      fs::create_directory(home + "/sub");
      dest = home + "/link.tix";
      seen = home + "/sub/target.tix";
      make_file(seen, 0600);
      fs::create_symlink("link2.tix", dest);
      fs::create_symlink("sub/target.tix", home + "/link2.tix");
      break;
    case kDangling:
      fs::create_directory(home + "/sub");
      dest = home + "/link.tix";
      seen = home + "/sub/target.tix";
      fs::create_symlink("sub/target.tix", dest);
      break;
    case kReadOnlyDir:
      fs::create_directory(home + "/ro");
      dest = seen = home + "/ro/run.tix";
      make_file(dest, 0600);
      refusing.dir = home + "/ro";
      if (!refuse_new_files(refusing.dir))
        return skip("nothing here makes a directory refuse the superuser a new file");
      break;
    case kBound:
      make_file(home + "/src.tix", 0644);
      dest = seen = base + "/bound.tix";
      put(dest, "");
      bound.emplace(home + "/src.tix", dest, nullptr, MS_BIND, "");
      ASSERT_EQ(bound->error, "");
      break;
    case kFifo:
    case kFifoNoReader:
      dest = home + "/fifo";
      ASSERT_EQ(::mkfifo(dest.c_str(), 0600), 0);
      if (row.kind == kFifo) {
        reader = ::open(dest.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ::fcntl(reader, F_SETPIPE_SZ, 4096);  // the least it holds, so that it fills soon
      }
      break;
  }
  if (failure == kNoInode) {
    struct statvfs vfs;
    ASSERT_EQ(::statvfs(home.c_str(), &vfs), 0);
    std::string used = std::to_string(vfs.f_files - vfs.f_ffree);
    ASSERT_EQ(::mount("tmpfs", home.c_str(), "tmpfs", MS_REMOUNT, ("nr_inodes=" + used).c_str()), 0)
        << std::strerror(errno);
  }

  // The text: "ab" and a long text, the failure at its end.  Killed while closing, the text is
  // twice what the FIFO holds, and no more than the handle keeps before it writes: the close then
  // waits for the reader with the second half.
  const size_t pipe_size = reader >= 0 ? size_t(::fcntl(reader, F_GETPIPE_SZ)) : 0;
  const size_t length = failure == kKillClosing ? 2 * pipe_size : kLong + 2;
  const std::string whole = "ab" + std::string(length - 2, 'x');
  Ref text = failure == kRaiseAtStart   ? failing_text(0)
             : failure == kRaiseHalfway ? failing_text(kLong)
             : failure == kKillProducing
                 ? Kiv::Internal::List::op_plus_plus(kiv::make_string(whole),
                                                     kiv::suspend<wait_for_kill>())
                 : kiv::make_string(whole);
  const std::string before_failure = failure == kRaiseAtStart ? "ab" : whole;

  const Status before = status_of(seen), dest_before = status_of(dest);
  const std::vector<std::string> files_before = tree(base);
  std::future<Drained> got;
  if (reader >= 0 && failure != kKillClosing) got = read_to_end(reader);
  const std::set<int> fds_before = open_descriptors();

  std::string error;
  bool killed = false;
  if (failure == kKillProducing || failure == kKillClosing) {
    victim.saw_kill = victim.finished = false;
    g_text_waits = false;
    Ref write = rts::closure<TallyUtil::writeFileUtf8>(kiv::make_string(dest), text);
    rts::Root thread(rts::fork_thread(rts::closure<write_in_thread>(write)));
    auto* t = reinterpret_cast<rts::ThreadObj*>(thread.get().obj());
    auto waits = [&] {
      return failure == kKillProducing && row.kind != kFifoNoReader
                 ? g_text_waits.load()
                 : std::atomic_ref<uint16_t>(t->why_blocked).load() != rts::NotBlocked;
    };
    for (int i = 0; i < 5000 && !waits(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(waits()) << "the write never came to the point of the kill";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The text of a private file is private while it is produced too.
    if (before.kind == '-' && (before.mode & 077) == 0) {
      for (auto& e : fs::recursive_directory_iterator(base)) {
        if (fs::is_regular_file(e.symlink_status()) && e.path().string() != seen) {
          EXPECT_EQ(status_of(e.path()).mode & 077, 0u) << e.path();
        }
      }
    }
    std::thread killer([&] {
      rts::throw_to(thread.get(), Ex::SomeException(IOE::Exception_AsyncException,
                                                    IOE::ThreadKilled, Ex::EmptyExceptionContext));
    });
    bool ended = within(std::chrono::seconds(5), victim.finished);
    while (!victim.finished) {  // a write that ignores the kill: let it end, so that the test does
      if (reader >= 0) read_available(reader);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    killer.join();
    EXPECT_TRUE(ended) << "the killed write did not end";
    killed = victim.saw_kill;
  } else {
    struct rlimit unlimited;
    ::getrlimit(RLIMIT_FSIZE, &unlimited);
    if (failure == kSizeLimit) {
      ::signal(SIGXFSZ, SIG_IGN);
      struct rlimit half = {kLong / 2, unlimited.rlim_max};
      ::setrlimit(RLIMIT_FSIZE, &half);
    }
    try {
      write(dest, text);
    } catch (const rts::LangException& e) {
      error = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &unlimited);
  }

  // How the write ended.
  if (failure == kKillProducing || failure == kKillClosing) {
    EXPECT_TRUE(killed) << "the write did not end by the kill";
  } else if (outcome == 'N' || (outcome == 'F' && failure == kNone)) {
    EXPECT_EQ(error, "");
  } else if (failure == kRaiseAtStart || failure == kRaiseHalfway) {
    EXPECT_EQ(error, "divide by zero");
  } else {
    EXPECT_EQ(error.rfind(dest + ": writeFileUtf8:", 0), 0u) << error;
    EXPECT_NE(error.find(failure == kSizeLimit ? "File too large" : "No space left on device"),
              std::string::npos)
        << error;
  }

  // Nothing stays open, and nothing is left for a finaliser that would wait for the reader.
  EXPECT_EQ(open_descriptors(), fds_before);
  std::atomic<bool> finalised{false}, stalled{false};
  std::thread watchdog([&] {
    if (within(std::chrono::seconds(5), finalised)) return;
    stalled = true;
    while (!finalised) {
      if (reader >= 0) read_available(reader);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  rts::collect();
  Kiv::Internal::IO::run_pending_finalizers();
  finalised = true;
  watchdog.join();
  EXPECT_FALSE(stalled) << "the finalisers stalled";

  // What the destination holds.
  if (reader >= 0) {
    Drained d = got.valid() ? got.get() : read_available(reader);
    EXPECT_TRUE(d.ended) << "the reader never saw the end of the text";
    EXPECT_EQ(whole.compare(0, d.bytes.size(), d.bytes), 0) << "not a part of the text";
    if (outcome == 'F') {
      EXPECT_EQ(d.bytes.size(), before_failure.size());
    } else {
      EXPECT_LT(d.bytes.size(), whole.size());
    }
    ::close(reader);
  }
  // A dangling link's file is made by the write, as open makes a file, or is still missing.
  const bool made = row.kind == kDangling && outcome == 'N';
  if (row.kind == kDangling && outcome == 'O') {
    EXPECT_EQ(status_of(seen).kind, '?') << "made, though the write failed";
  } else if (outcome == 'N' || outcome == 'O') {
    std::string now = contents(seen);
    EXPECT_TRUE(now == (outcome == 'N' ? whole : old_text))
        << now.size() << " bytes, starting " << now.substr(0, 40);
  }
  const Status after = status_of(seen);
  const Status expected = made ? Status{'-', 0644, 1, 0, ::geteuid(), ::getegid()} : before;
  EXPECT_EQ(after.kind, expected.kind);
  EXPECT_EQ(after.mode, expected.mode);
  EXPECT_EQ(after.uid, expected.uid);
  EXPECT_EQ(after.gid, expected.gid);
  EXPECT_EQ(after.links, expected.links);
  // An untouched file keeps its inode, and so does one written in place: one of several links, one
  // in a folder that refuses new files, one mounted on its own, one reached through a link.
  if (outcome != 'N' || row.kind == kHardLinked || row.kind == kReadOnlyDir || row.kind == kBound ||
      row.kind == kLinkChain) {
    EXPECT_EQ(after.inode, before.inode);
  }
  EXPECT_EQ(status_of(dest).kind, dest_before.kind);
  if (row.kind == kAttribute) {
    EXPECT_EQ(attribute(seen, "user.kiv"), "kept");
  }
  std::vector<std::string> files_after = files_before;
  if (made) {
    files_after.push_back(fs::path(seen).lexically_relative(base).string());
    std::sort(files_after.begin(), files_after.end());
  }
  EXPECT_EQ(tree(base), files_after);
  EXPECT_EQ(tree(temp_folder_), std::vector<std::string>{});
}

TEST_F(EveryWayOut, EachKindOfDestinationKeepsOneWholeTextAndLeavesNothingBehind) {
  run_table(false);
}

TEST_F(EveryWayOut, EachKindOfDestinationOnADeviceOfItsOwn) {
  if (in_own_mount_namespace()) {
    std::optional<Mount> probe;
    std::string why = mount_tmpfs(probe, path("probe"), 0);
    if (!why.empty()) GTEST_SKIP() << why;
    run_table(true);
    return;
  }
  std::string why = run_in_own_mount_namespace(path("note"));
  if (!why.empty()) GTEST_SKIP() << why;
}

// ---- How the write reaches its destination ---------------------------------------------------

// Everything under a folder that a write may change: per name, its kind, mode, owner, number of
// links and contents (a regular file's bytes, a link's text; a FIFO is not read).
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    struct stat st;
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    char head[64];
    std::snprintf(head, sizeof head, "%o %u:%u %u | ", unsigned(st.st_mode), unsigned(st.st_uid),
                  unsigned(st.st_gid), unsigned(st.st_nlink));
    std::string what = head;
    if (S_ISLNK(st.st_mode)) what += fs::read_symlink(it->path(), ec).string();
    if (S_ISREG(st.st_mode)) {
      std::ifstream in(it->path(), std::ios::binary);
      what.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    out[it->path().lexically_relative(dir).string()] = what;
  }
  return out;
}

// The setting of one of the kernel's protections, or 0 where it cannot be read.
int protection(const char* name) {
  std::ifstream in(std::string("/proc/sys/fs/") + name);
  int on = 0;
  in >> on;
  return on;
}

/*
 * The write reaches its destination as open(2) of the path for writing does: the kernel follows
 * every final link, and refuses what its protections of sticky, world-writable folders refuse
 * (fs.protected_symlinks: following a link another user owns there; fs.protected_regular and
 * fs.protected_fifos: opening another user's file or FIFO there to create it), and what a file
 * system mounted to follow no link (nosymfollow) refuses: every link.  Each row is built twice, in
 * two folders alike: in one, open(path, O_WRONLY | O_CREAT) and, where it succeeds, the text
 * written through it and the file cut to it; in the other, the write.  The write must succeed
 * exactly where the open did, raise the open's error where it did not, and leave its folder as
 * the open left the other.  The protections are settings of the machine, so their rows skip where
 * they are off; the rows on a file system that follows no link run wherever a mount namespace can
 * be made (in a child process, Note above).
 */
TEST_F(Files, TheWriteReachesItsDestinationAsOpenDoes) {
  const mode_t mask = ::umask(022);
  const bool root = ::geteuid() == 0;
  const std::string text = "the new text";
  // A shape of links from the path written: (name, text) in the folder written to, and the file
  // at the end of them, if any; "../other/" leads to a plain folder beside it.
  struct Shape {
    const char* what;
    std::vector<std::pair<const char*, const char*>> links;
    const char* file;
  } shapes[] = {
      {"a link to a file", {{"link", "t.tix"}}, "t.tix"},
      {"a chain of two links", {{"link", "link2"}, {"link2", "t.tix"}}, "t.tix"},
      {"a dangling link", {{"link", "t.tix"}}, nullptr},
      {"a link into another folder", {{"link", "../other/t.tix"}}, "../other/t.tix"},
      {"a dangling link into another folder", {{"link", "../other/t.tix"}}, nullptr},
  };
  // What a row needs: the protection it shows (skipped where it is off), the superuser (to give
  // a link or a file to another user), a file system that follows no link, and how it is built
  // under a root folder: the path written, and a FIFO's reader, if any, in `reader`.
  struct Row {
    std::string what;
    const char* protection;
    bool other_owner;
    std::function<std::string(const std::string& root, int& reader)> make;
    bool follows_no_link = false;
  };
  auto folder = [](const std::string& root, bool sticky) {
    fs::create_directories(root + "/other");
    std::string f = root + "/f";
    fs::create_directory(f);
    ::chmod(f.c_str(), sticky ? 01777 : 0755);
    return f;
  };
  std::vector<Row> rows;
  for (bool sticky : {false, true}) {
    for (const Shape& shape : shapes) {
      rows.push_back({std::string(shape.what) +
                          (sticky ? ", owned by another user in a sticky world-writable folder"
                                  : ", in a plain folder"),
                      sticky ? "protected_symlinks" : nullptr, sticky,
                      [&folder, &shape, sticky](const std::string& root, int&) {
                        std::string f = folder(root, sticky);
                        if (shape.file) put(f + "/" + shape.file, "old");
                        for (auto [name, to] : shape.links) {
                          std::string link = f + "/" + name;
                          fs::create_symlink(to, link);
                          if (sticky) ::lchown(link.c_str(), 65534, 65534);
                        }
                        return f + "/link";
                      }});
    }
  }
  for (bool sticky : {false, true}) {
    rows.push_back({std::string("a file of another user, in a ") +
                        (sticky ? "sticky world-writable folder" : "plain folder"),
                    sticky ? "protected_regular" : nullptr, true,
                    [&folder, sticky](const std::string& root, int&) {
                      std::string file = folder(root, sticky) + "/t.tix";
                      put(file, "old");
                      ::chown(file.c_str(), 65534, 65534);
                      return file;
                    }});
  }
  rows.push_back({"a FIFO of another user with a reader, in a sticky world-writable folder",
                  "protected_fifos", true, [&folder](const std::string& root, int& reader) {
                    std::string fifo = folder(root, true) + "/fifo";
                    ::mkfifo(fifo.c_str(), 0666);
                    ::chown(fifo.c_str(), 65534, 65534);
                    reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                    return fifo;
                  }});

  for (const Shape& shape : shapes) {
    rows.push_back({std::string(shape.what) + ", on a file system that follows no link", nullptr,
                    false,
                    [&folder, &shape](const std::string& root, int&) {
                      std::string f = folder(root, false);
                      if (shape.file) put(f + "/" + shape.file, "old");
                      for (auto [name, to] : shape.links) fs::create_symlink(to, f + "/" + name);
                      return f + "/link";
                    },
                    true});
  }

  // The rows that follow no link run in the child, the others here.
  const bool child = in_own_mount_namespace();
  std::optional<Mount> no_links;
  if (child && !mount_tmpfs(no_links, path("no-links"), MS_NOSYMFOLLOW).empty())
    GTEST_SKIP() << no_links->error;
  const std::string why_not_here = child ? "" : run_in_own_mount_namespace(path("note"));
  const std::map<int, const char*> kind_of{{EACCES, "permission denied"},
                                           {ELOOP, "invalid argument"}};
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.follows_no_link != child) {
      if (!child && !why_not_here.empty())
        std::printf("[ SKIPPED  ] %s: %s\n", row.what.c_str(), why_not_here.c_str());
      continue;
    }
    if (row.other_owner && !root) {
      std::printf("[ SKIPPED  ] %s: only the superuser gives a file to another user\n",
                  row.what.c_str());
      continue;
    }
    if (row.protection && protection(row.protection) == 0) {
      std::printf("[ SKIPPED  ] %s: fs.%s is off here\n", row.what.c_str(), row.protection);
      continue;
    }
    const std::string home = child ? "no-links/" : "";
    const std::string by_open = path(home + "open" + std::to_string(++n)),
                      by_write = path(home + "write" + std::to_string(n));
    int open_reader = -1, write_reader = -1;
    std::string opened = row.make(by_open, open_reader), written = row.make(by_write, write_reader);

    int fd = ::open(opened.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    const int err = errno;
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      EXPECT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
      EXPECT_EQ(::ftruncate(fd, off_t(text.size())), 0);
    }
    if (fd >= 0) ::close(fd);
    if (open_reader >= 0) ::close(open_reader);
    std::future<Drained> got;  // what the write gives a FIFO's reader, once it has finished
    if (write_reader >= 0 && fd >= 0) got = read_to_end(write_reader);

    const std::string error = io_error_text([&] { write(written, kiv::make_string(text)); });
    if (fd >= 0) {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_EQ(error, written + ": writeFileUtf8:openFile: " +
                           (kind_of.count(err) ? kind_of.at(err) : "?") + " (" +
                           std::strerror(err) + ")");
    }
    EXPECT_EQ(snapshot(by_write), snapshot(by_open));
    if (write_reader >= 0) {
      EXPECT_EQ(got.valid() ? got.get().bytes : read_available(write_reader).bytes,
                fd >= 0 ? text : "");
      ::close(write_reader);
    }
  }
  ::umask(mask);
}

/*
 * Another user makes a link at a missing destination's name and removes it again, over and over,
 * while the write makes the file there: a privileged writer that followed the link by its text
 * would make a file of that user's choosing (in a folder only the writer may write).  On a file
 * system that follows no link, the kernel refuses every link, so the link's target must never
 * come to exist: each write makes the file at its own name, or raises the open's refusal.
 */
TEST_F(Files, ALinkThatComesAndGoesAtAMissingNameLeadsTheWriteNowhere) {
  if (!in_own_mount_namespace()) {
    std::string why = run_in_own_mount_namespace(path("note"));
    if (!why.empty()) GTEST_SKIP() << why;
    return;
  }
  std::optional<Mount> no_links;
  if (!mount_tmpfs(no_links, path("m"), MS_NOSYMFOLLOW).empty()) GTEST_SKIP() << no_links->error;
  const std::string pub = path("m/pub"), priv = path("m/priv"), dest = pub + "/out.tix",
                    target = priv + "/chosen";
  fs::create_directory(pub);
  fs::create_directory(priv);
  ::chmod(pub.c_str(), 01777);
  ::chmod(priv.c_str(), 0700);
  std::atomic<bool> stop{false};
  std::thread other([&] {
    while (!stop)
      if (::symlink(target.c_str(), dest.c_str()) == 0) ::unlink(dest.c_str());
  });
  const std::string refused =
      dest + ": writeFileUtf8:openFile: invalid argument (" + std::strerror(ELOOP) + ")";
  const std::set<int> fds_before = open_descriptors();
  int made = 0;
  for (int i = 0; i < int(rts::gc_stress_size(3000, 300)) && !HasFailure(); ++i) {
    std::string error = io_error_text([&] { write(dest, kiv::make_string("the text")); });
    struct stat st;
    EXPECT_NE(::lstat(target.c_str(), &st), 0) << "the write made the link's target";
    if (error.empty()) {
      ++made;
    } else {
      EXPECT_EQ(error, refused);
    }
    if (::lstat(dest.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(dest.c_str());
  }
  stop = true;
  other.join();
  EXPECT_EQ(open_descriptors(), fds_before);
  std::printf("%d writes made the file, the others met the link\n", made);
  for (auto& e : fs::directory_iterator(pub))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// ---- What a write that waits writes to -------------------------------------------------------------

// The error of a write run on a thread of its own, once it has finished.
struct Waiter {
  std::atomic<bool> finished{false};
  std::string error;
} waiter;

Ref write_and_note(Ref path, Ref text, rts::World) {
  try {
    (void)TallyUtil::writeFileUtf8(path, text, rts::World{});
  } catch (const rts::LangException& e) {
    waiter.error = e.what();
  }
  waiter.finished = true;
  return Kiv::Tuple::Unit;
}

/*
 * A write that has to wait, for a FIFO's reader or for a lease's holder to give the lease up,
 * writes to what its path leads to once it may open it, by the route that takes: a file that
 * replaced the FIFO meanwhile gets the whole text, not the text over the start of its own, and a
 * file under a lease is written once the lease is given up, as open(2) waits for that.
 */
TEST_F(Files, AWriteThatWaitsWritesWhatItFindsOnceItMayOpen) {
  const std::string dest = path("run.tix"), text = "the new text";
  std::optional<LeaseHolder> holder;
  // `make` makes the destination and says why the row cannot run here, if it cannot.
  struct Row {
    const char* what;
    std::function<std::string()> make;
    std::function<void()> while_waiting;
  } rows[] = {
      {"a FIFO without a reader, replaced by a file with a longer text",
       [&] { return ::mkfifo(dest.c_str(), 0644) == 0 ? "" : std::strerror(errno); },
       [&] {
         put(path("longer"), "A TEXT THAT SOMEONE ELSE PUT THERE, LONGER");
         EXPECT_EQ(::rename(path("longer").c_str(), dest.c_str()), 0);
       }},
      {"a file under a read lease, given up when the holder is asked",
       [&] {
         put(dest, "the old text");
         holder.emplace(dest, true);
         return holder->held() ? "" : "the file system gives no lease here";
       },
       [] {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ::unlink(dest.c_str());
    if (std::string why = row.make(); !why.empty()) {
      std::printf("[ SKIPPED  ] %s: %s\n", row.what, why.c_str());
      continue;
    }
    waiter.finished = false;
    waiter.error.clear();
    const std::set<int> fds_before = open_descriptors();
    rts::Root thread(rts::fork_thread(
        rts::closure<write_and_note>(kiv::make_string(dest), kiv::make_string(text))));
    auto* t = reinterpret_cast<rts::ThreadObj*>(thread.get().obj());
    for (int i = 0; i < 2000 && !waiter.finished &&
                    std::atomic_ref<uint16_t>(t->why_blocked).load() == rts::NotBlocked;
         ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    row.while_waiting();
    EXPECT_TRUE(within(std::chrono::seconds(10), waiter.finished)) << "the write did not end";
    while (!waiter.finished) {  // let the write end, so that the test does
      holder.reset();
      ::unlink(dest.c_str());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(waiter.error, "");
    EXPECT_EQ(open_descriptors(), fds_before);
    EXPECT_EQ(status_of(dest).kind, '-');
    EXPECT_EQ(contents(dest), text);
    if (holder) {
      EXPECT_EQ(holder->finish(std::chrono::seconds(5)), 0)
          << "the holder was not asked for the lease, or kept it";
      holder.reset();
    }
    EXPECT_EQ(names(), std::vector<std::string>{"run.tix"});
  }
}

// ---- What the commit finds ------------------------------------------------------------------------

// The change made while the text is produced, half way through it.
std::function<void()> g_change;
std::string g_second_half;
Ref change_then_rest() {
  g_change();
  return kiv::make_string(g_second_half);
}

/*
 * The destination as it is when the text is complete is the one written: its mode, owner, links,
 * attributes and the file its path names then, whatever they were when the write began.  Each row
 * makes the destination run.tix, changes it while the text is produced (half of it written), and
 * says what must come of it.
 */
TEST_F(Files, TheTextGoesToTheDestinationAsItIsWhenTheTextIsComplete) {
  const mode_t mask = ::umask(022);
  const bool root = ::geteuid() == 0;
  const std::string old_text(rts::gc_stress_size(1 << 20, 1 << 14), 'o');
  struct Row {
    const char* what;
    bool superuser;
    std::function<void(const std::string&dir)> make, change;
    std::string new_text;
    // After the write: the file's path, mode, number of links, whether it keeps the inode the
    // path had before the change, and the other names with what they must hold.
    mode_t mode;
    nlink_t links;
    bool same_inode;
    std::vector<std::pair<const char*, std::string>> others;
  };
  auto file = [&](const std::string& p, mode_t mode) {
    put(p, old_text);
    ::chmod(p.c_str(), mode);
  };
  const std::string long_text = "new " + std::string(kLong, 'n');
  Row rows[] = {
      {"made private",
       false,
       [&](auto& d) { file(d + "/run.tix", 0644); },
       [](auto& d) { ::chmod((d + "/run.tix").c_str(), 0600); },
       long_text,
       0600,
       1,
       false,
       {}},
      {"given to another owner",
       true,
       [&](auto& d) { file(d + "/run.tix", 0644); },
       [](auto& d) { ::chown((d + "/run.tix").c_str(), 65534, 65534); },
       long_text,
       0644,
       1,
       false,
       {}},
      {"given an extended attribute",
       false,
       [&](auto& d) { file(d + "/run.tix", 0644); },
       [](auto& d) { ::setxattr((d + "/run.tix").c_str(), "user.kiv", "kept", 4, 0); },
       long_text,
       0644,
       1,
       false,
       {}},
      {"given a second link",
       false,
       [&](auto& d) { file(d + "/run.tix", 0644); },
       [](auto& d) { ::link((d + "/run.tix").c_str(), (d + "/twin.tix").c_str()); },
       long_text,
       0644,
       2,
       true,
       {{"twin.tix", long_text}}},
      {"renamed away, another file put in its place",
       false,
       [&](auto& d) { file(d + "/run.tix", 0644); },
       [&](auto& d) {
         ::rename((d + "/run.tix").c_str(), (d + "/away.tix").c_str());
         file(d + "/run.tix", 0640);
       },
       long_text,
       0640,
       1,
       false,
       {{"away.tix", old_text}}},
      {"one of two links, another file renamed over it",
       false,
       [&](auto& d) {
         file(d + "/run.tix", 0644);
         ::link((d + "/run.tix").c_str(), (d + "/twin.tix").c_str());
       },
       [&](auto& d) {
         file(d + "/new.tix", 0640);
         ::rename((d + "/new.tix").c_str(), (d + "/run.tix").c_str());
       },
       long_text,
       0640,
       1,
       false,
       {{"twin.tix", old_text}}},
      {"a link turned to another file",
       false,
       [&](auto& d) {
         file(d + "/a.tix", 0644);
         file(d + "/b.tix", 0640);
         fs::create_symlink("a.tix", d + "/run.tix");
       },
       [](auto& d) {
         ::unlink((d + "/run.tix").c_str());
         fs::create_symlink("b.tix", d + "/run.tix");
       },
       long_text,
       0640,
       1,
       false,
       {{"a.tix", old_text}}},
      {"removed",
       false,
       [&](auto& d) { file(d + "/run.tix", 0600); },
       [](auto& d) { ::unlink((d + "/run.tix").c_str()); },
       long_text,
       0644,
       1,
       false,
       {}},
      {"one of two links, a long text given a short one",
       false,
       [&](auto& d) {
         file(d + "/run.tix", 0644);
         ::link((d + "/run.tix").c_str(), (d + "/twin.tix").c_str());
       },
       [](auto&) {},
       "0123456789",
       0644,
       2,
       true,
       {{"twin.tix", "0123456789"}}},
  };
  const bool attributes = [&] {
    put(path("probe"), "");
    return ::setxattr(path("probe").c_str(), "user.kiv", "", 0, 0) == 0;
  }();
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const bool attribute_row = std::string(row.what) == "given an extended attribute";
    if ((row.superuser && !root) || (attribute_row && !attributes)) continue;
    const std::string d = path("case" + std::to_string(++n));
    fs::create_directory(d);
    row.make(d);
    const std::string dest = d + "/run.tix";
    struct stat before;
    ASSERT_EQ(::stat(dest.c_str(), &before), 0);
    g_change = [&] { row.change(d); };
    const size_t half = row.new_text.size() / 2;
    g_second_half = row.new_text.substr(half);
    Ref text = Kiv::Internal::List::op_plus_plus(kiv::make_string(row.new_text.substr(0, half)),
                                                 kiv::suspend<change_then_rest>());
    struct stat changed;
    EXPECT_EQ(io_error_text([&] { write(dest, text); }), "");
    EXPECT_EQ(contents(dest), row.new_text);
    ASSERT_EQ(::stat(dest.c_str(), &changed), 0);
    EXPECT_EQ(changed.st_mode & 07777, row.mode);
    EXPECT_EQ(changed.st_nlink, row.links);
    EXPECT_EQ(changed.st_uid, row.superuser ? 65534u : ::geteuid());
    if (row.same_inode) {
      EXPECT_EQ(changed.st_ino, before.st_ino);
    }
    for (auto& [name, held] : row.others) {
      EXPECT_EQ(contents(d + "/" + name), held) << name;
    }
    if (attribute_row) {
      EXPECT_EQ(attribute(dest, "user.kiv"), "kept");
    }
    for (auto& e : fs::directory_iterator(d))
      EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  }
  ::umask(mask);
}

}  // namespace
