// Module Trace.Tally.Util: the UTF-8 file helpers (Note [Writing a file whole]).
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <string>
#include <utility>

#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/IO/Encoding.hpp"
#include "Kiv/Internal/IO/Errno.hpp"
#include "Kiv/Internal/IO/Exception.hpp"
#include "Kiv/Internal/IO/Handle.hpp"
#include "Kiv/Tuple.hpp"
#include "System/Directory/Internal/Common.hpp"
#include "System/Directory/OsPath.hpp"
#include "System/FilePath/Posix.hpp"
#include "System/OsPath/Internal.hpp"
#include "Trace/Tally/Util.hpp"

namespace Trace::Tally::Util {

using rts::Ref;
namespace Enc = Kiv::Internal::IO::Encoding;
namespace Errno = Kiv::Internal::IO::Errno;
namespace IOH = Kiv::Internal::IO::Handle;
namespace IOE = Kiv::Internal::IO::Exception;
namespace KB = Kiv::Internal::Base;
namespace C = System::Directory::Internal::Common;

namespace {

Ref read_utf8(Ref h, rts::World w) {
  IOH::hSetEncoding(h, Enc::utf8, w);
  return IOH::hGetContents_p(h, w);
}

std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Whether a directory lies in /proc, whose links name open files and the like: their text is no
// path to follow.
bool in_proc(const std::string& dir) {
  struct statfs fs;
  return ::statfs(dir.empty() ? "." : dir.c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// How a file's text reaches it (Note [Writing a file whole]).
struct Route {
  bool replace = false;  // through a new file renamed over `target`
  std::string target;    // the path a final symbolic link leads to
  bool existed = false;  // whether `target` exists, with the status `old`
  struct stat old {};
};

// Replaced: a path that names nothing yet, or a regular file of one link the process may write,
// once a final symbolic link is followed by its text; written in place: anything else.
Route route_to(const std::string& dest) {
  Route r;
  std::string path = dest;
  for (int hops = 0; hops < 40; ++hops) {
    std::string name = path.substr(directory_of(path).size());
    if (name.empty() || name == "." || name == "..") return r;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) r.replace = true, r.target = path;
      return r;
    }
    if (S_ISLNK(st.st_mode)) {
      if (in_proc(directory_of(path))) return r;
      char buf[PATH_MAX];
      ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
      if (n <= 0 || size_t(n) == sizeof buf) return r;
      std::string to(buf, size_t(n));
      path = to[0] == '/' ? to : directory_of(path) + to;
      continue;
    }
    if (S_ISREG(st.st_mode) && st.st_nlink == 1 &&
        ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) {
      r.replace = r.existed = true;
      r.target = path;
      r.old = st;
    }
    return r;
  }
  return r;
}

// A new file beside `target`, created exclusively with the mode a new file gets: its descriptor,
// and its name in `temp`; -1 when the directory refuses it.
int create_beside(const std::string& target, std::string& temp) {
  static std::atomic<uint64_t> counter{0};
  std::string dir = directory_of(target);
  std::string base = target.substr(dir.size());
  if (base.size() > 200) base.resize(200);
  for (int attempt = 0;; ++attempt) {
    uint64_t unique = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                      (uint64_t(::getpid()) << 40) ^ (counter.fetch_add(1) * 0x9e3779b97f4a7c15u);
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(unique));
    temp = dir + "." + base + suffix;
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0 || !(errno == EINTR || (errno == EEXIST && attempt < 100))) return fd;
  }
}

// Gives the new file the owner, group and mode of the file it replaces; false when that is not
// permitted.
bool take_over(int fd, const struct stat& old) {
  struct stat now;
  if (::fstat(fd, &now) != 0) return false;
  if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
      ::fchown(fd, old.st_uid, old.st_gid) != 0)
    return false;
  return ::fchmod(fd, old.st_mode & 07777) == 0;
}

// The destination itself opened for writing: created when missing, truncated.  Opening a FIFO
// waits inside open() for a reader, where no kill reaches the thread; so a FIFO is opened without
// waiting, again after a growing pause while it has no reader, in the slices of Note [Calls that
// cannot be woken].
int open_in_place(const std::string& dest) {
  const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY;
  auto fail = [&](int err) {
    if (err == EISDIR)
      Errno::throw_io_error("openFile", IOE::InappropriateType, "is a directory",
                            Kiv::Internal::Base::Nothing, dest.c_str());
    errno = err;
    Errno::throw_errno("openFile", std::string_view(dest));
  };
  struct stat st;
  if (::stat(dest.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
    long pause_ns = 50'000;
    int fd = Errno::retry_sliced_with(
        [&](const timespec& deadline) {
          int r = ::open(dest.c_str(), flags | O_NONBLOCK, 0666);
          if (r != -1 || errno != ENXIO) return r;
          timespec until;
          ::clock_gettime(CLOCK_MONOTONIC, &until);
          until.tv_nsec += pause_ns;
          until.tv_sec += until.tv_nsec / 1'000'000'000;
          until.tv_nsec %= 1'000'000'000;
          if (std::make_pair(deadline.tv_sec, deadline.tv_nsec) <
              std::make_pair(until.tv_sec, until.tv_nsec))
            until = deadline;
          ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
          pause_ns = std::min(pause_ns * 2, 5'000'000L);
          errno = ETIMEDOUT;
          return -1;
        },
        fail);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
  }
  int fd;
  do fd = ::open(dest.c_str(), flags, 0666);
  while (fd == -1 && errno == EINTR);
  if (fd == -1) fail(errno);
  return fd;
}

// Whether an exception is an IOException of the handle h (its write or close failed).
bool failure_of(Ref h, const rts::LangException& e) {
  Ref ioe = C::io_exception_of(e.value());
  if (ioe.null()) return false;
  Ref handle = rts::eval(IOE::IOError_field<0>(rts::eval(ioe)));
  return handle.tag() == KB::Just_tag &&
         IOH::Handle_field<0>(rts::eval(KB::Just_field<0>(handle))) ==
             IOH::Handle_field<0>(rts::eval(h));
}

// Closes h, discarding an IOException (the write has failed already).  After an asynchronous
// exception what is still buffered is dropped rather than waited for: the descriptor is pointed at
// the null device first, so closing cannot wait for a reader that does not read.
void close_quietly(Ref h, bool drop) {
  try {
    if (drop)
      IOH::with_descriptor(h, "hClose", [](int fd) {
        int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) ::dup2(null, fd), ::close(null);
      });
    IOH::hClose(h, rts::World{});
  } catch (const rts::LangException& e) {
    if (C::io_exception_of(e.value()).null()) throw;
  }
}

}  // namespace

void create_parent_directory(Ref path) {
  Ref dir = System::FilePath::Posix::takeDirectory(path);
  Ref os = System::OsPath::Internal::encodeFS(dir, rts::World{});
  System::Directory::OsPath::createDirectoryIfMissing(Kiv::Types::True, os, rts::World{});
}

void write_file_whole(const char* op, Ref path, const std::function<void(Ref handle)>& write) {
  std::string dest = C::with_location(op, [&] {
    std::string bytes = Enc::encode_fs(path, "openFile");
    if (bytes.find('\0') != std::string::npos) {
      errno = EINVAL;
      Errno::throw_errno("openFile", std::string_view(bytes));
    }
    return bytes;
  });
  Route route = route_to(dest);

  rts::MaskState caller = rts::mask_state();
  rts::MaskGuard mask(caller == rts::MaskState::Unmasked ? rts::MaskState::MaskedInterruptible
                                                         : caller);
  std::string temp;
  int fd = route.replace ? create_beside(route.target, temp) : -1;
  if (fd != -1 && route.existed && !take_over(fd, route.old)) {
    ::close(fd);
    ::unlink(temp.c_str());
    fd = -1;
  }
  const bool replacing = fd != -1;
  if (!replacing) fd = C::with_location(op, [&] { return open_in_place(dest); });
  try {
    Ref h = IOH::make_handle(fd, dest, false, true);
    try {
      rts::MaskGuard restore(caller);
      write(h);
    } catch (const rts::AsyncException&) {
      close_quietly(h, true);
      throw;
    } catch (const rts::LangException& e) {
      close_quietly(h, false);
      if (failure_of(h, e)) C::reraise_with_location(e, op);
      throw;
    } catch (...) {
      close_quietly(h, false);
      throw;
    }
    C::with_location(op, [&] { IOH::hClose(h, rts::World{}); });
    if (replacing && ::rename(temp.c_str(), route.target.c_str()) != 0)
      C::with_location(op, [&] { Errno::throw_errno("rename", std::string_view(dest)); });
  } catch (...) {
    if (replacing) ::unlink(temp.c_str());
    throw;
  }
}

Ref readFileUtf8(Ref path, rts::World w) {
  return IOH::withFile(path, IOH::ReadMode, RTS_FUN(read_utf8), w);
}

Ref writeFileUtf8(Ref path, Ref text, rts::World) {
  create_parent_directory(path);
  write_file_whole("writeFileUtf8", path, [&](Ref h) {
    IOH::hSetEncoding(h, Enc::utf8, rts::World{});
    IOH::hPutStr(h, text, rts::World{});
  });
  return Kiv::Tuple::Unit;
}

Ref catchIO(Ref act, Ref handler, rts::World w) {
  return Kiv::Internal::Exception::catch_(IOE::Exception_IOException, act, handler, w);
}

constinit const Ref readFileUtf8_closure = RTS_FUN(readFileUtf8);
constinit const Ref writeFileUtf8_closure = RTS_FUN(writeFileUtf8);
constinit const Ref catchIO_closure = RTS_FUN(catchIO);

}  // namespace Trace::Tally::Util
