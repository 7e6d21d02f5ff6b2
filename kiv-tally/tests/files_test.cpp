// The UTF-8 file helpers: directories made first, exact bytes, decoding failures inside the call,
// catchIO's reach, a destination that stays whole whatever fails on the way, what the write may
// replace and what it writes in place, the errors it raises, and a kill while it waits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/IO/Exception.hpp"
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
  // The text raises after a few characters, and after more than a buffer's worth.
  for (size_t n : {0u, 100000u}) {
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
  struct rlimit small = {50000, old.rlim_max};
  setrlimit(RLIMIT_FSIZE, &small);
  std::string error =
      io_error_text([&] { write(dest, kiv::make_string(std::string(200000, 'y'))); });
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_NE(error.find("File too large"), std::string::npos) << error;
  EXPECT_EQ(contents(dest), "previous");
  EXPECT_EQ(names(), std::vector<std::string>{"run.tix"});
  // Success replaces it whole.
  write(dest, kiv::make_string("new"));
  EXPECT_EQ(contents(dest), "new");
  EXPECT_EQ(names(), std::vector<std::string>{"run.tix"});
  // A file with a second link is written in place: what came before the failure stays.
  ASSERT_EQ(::link(dest.c_str(), path("other").c_str()), 0);
  EXPECT_EQ(kiv::raised_text([&] { write(dest, failing_text(100000)); }), "divide by zero");
  EXPECT_EQ(contents(path("other")), "ab" + std::string(100000, 'x'));
  EXPECT_EQ(names(), (std::vector<std::string>{"other", "run.tix"}));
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
       "sub/target.tix", 'l', '-', 0600, 1, false, kText},
      {"a file in a directory that refuses new files",
       [this, root](auto&) {
         fs::create_directory(path("ro"));
         put(path("ro/run.tix"), "old");
         ::chmod(path("ro/run.tix").c_str(), 0600);
         if (root) {
           int fd = ::open(path("ro").c_str(), O_RDONLY | O_DIRECTORY);
           int flags = 0;
           if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
             flags |= FS_IMMUTABLE_FL;
             ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
           }
           ::close(fd);
         } else {
           ::chmod(path("ro").c_str(), 0555);
         }
         int probe = ::open(path("ro/probe").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
         if (probe >= 0) {
           ::close(probe);
           return std::string();  // nothing here refuses the superuser
         }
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

TEST_F(Files, AKillReachesAWriteThatWaitsForAFifoAndEndsIt) {
  for (bool reader : {false, true}) {
    SCOPED_TRACE(reader ? "a reader that reads nothing of a long text" : "no reader");
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    int held = reader ? ::open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    victim.saw_kill = victim.finished = false;
    Ref write = rts::closure<TallyUtil::writeFileUtf8>(kiv::make_string(path("fifo")),
                                                       kiv::make_string(std::string(1 << 18, 'x')));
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
    if (!ended) {  // let the write end so that the test does: a reader that takes everything
      int r = held >= 0 ? held : ::open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      char buf[65536];
      while (!victim.finished) {
        if (::read(r, buf, sizeof buf) <= 0)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (r != held) ::close(r);
    }
    killer.join();
    EXPECT_TRUE(ended) << "the killed write did not end";
    EXPECT_TRUE(victim.saw_kill);
    EXPECT_EQ(status_of(path("fifo")).kind, 'p');
    EXPECT_EQ(names(), std::vector<std::string>{"fifo"});
    if (held >= 0) ::close(held);
    ::unlink(path("fifo").c_str());
  }
}

}  // namespace
