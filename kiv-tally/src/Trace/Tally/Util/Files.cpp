// Module Trace.Tally.Util: the UTF-8 file helpers (Note [Writing a file whole]).
#include <fcntl.h>
#include <linux/magic.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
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

// Whether a directory lies in /proc or /sys, whose files are no stored text: a link there names an
// open file or the like (its text is no path to follow), and writing a file there is a request.
bool in_pseudo_fs(const std::string& dir) {
  struct statfs fs;
  return ::statfs(dir.empty() ? "." : dir.c_str(), &fs) == 0 &&
         (fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC);
}

// A descriptor closed on every way out, unless handed on.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

// A temporary file's name, removed on every way out unless it was renamed.
struct TempName {
  std::string name;
  TempName() = default;
  TempName(const TempName&) = delete;
  TempName& operator=(const TempName&) = delete;
  ~TempName() {
    if (!name.empty()) ::unlink(name.c_str());
  }
};

// How a file's text reaches it (Note [Writing a file whole]).
enum class Way {
  Stream,   // written in place as it is produced: no stored text to keep
  Replace,  // produced into a new file, renamed over `target` if nobody can tell
  Copy,     // produced into a new file, copied over `target` in place
};
struct Route {
  Way way = Way::Stream;
  std::string target;    // the path a final symbolic link leads to
  bool existed = false;  // whether `target` exists, with the status `old`
  struct stat old {};
};

// The way to `dest`, final symbolic links followed by their text: a name that holds nothing yet
// and a regular file of one link that the process may write are replaced, any other regular file
// is copied into, anything else is a stream.
Route route_to(const std::string& dest) {
  Route r;
  std::string path = dest;
  for (int hops = 0; hops < 40; ++hops) {
    std::string name = path.substr(directory_of(path).size());
    if (name.empty() || name == "." || name == "..") return r;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) r.way = Way::Replace, r.target = path;
      return r;
    }
    if (S_ISLNK(st.st_mode)) {
      if (in_pseudo_fs(directory_of(path))) return r;
      char buf[PATH_MAX];
      ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
      if (n <= 0 || size_t(n) == sizeof buf) return r;
      std::string to(buf, size_t(n));
      path = to[0] == '/' ? to : directory_of(path) + to;
      continue;
    }
    if (S_ISREG(st.st_mode) && !in_pseudo_fs(directory_of(path))) {
      bool writable = ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
      r.way = st.st_nlink == 1 && writable ? Way::Replace : Way::Copy;
      r.existed = true;
      r.target = path;
      r.old = st;
    }
    return r;
  }
  return r;
}

// A new file beside `target`, created exclusively with `mode` (less the process's mask), open for
// reading and writing: its descriptor, and its name in `temp`; -1 with errno when it cannot be made.
int create_beside(const std::string& target, mode_t mode, std::string& temp) {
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
    int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    if (fd >= 0) return fd;
    if (!(errno == EINTR || (errno == EEXIST && attempt < 100))) {
      temp.clear();
      return -1;
    }
  }
}

// A file of the system's temporary folder that has no name and only the owner may read; -1 with
// errno when it cannot be made.
int create_in_temp_folder() {
  const char* env = std::getenv("TMPDIR");
  std::string dir = env && *env ? env : "/tmp";
  int fd;
  do fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  while (fd == -1 && errno == EINTR);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR)) return fd;
  // A file system without unnamed files: a named one, whose name goes at once.
  std::string name = dir + "/.kiv-tally-XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

// The bytes get(buffer, size) gives (the list of a file's extended attributes, or the value of
// one), asked for their size first and again if they grew in between; false when they cannot be
// read.
template <class Get>
bool attribute_value(Get get, std::string& value) {
  for (;;) {
    ssize_t n = get(nullptr, 0);
    if (n < 0) return false;
    value.resize(size_t(n));
    n = get(value.data(), value.size());
    if (n >= 0) {
      value.resize(size_t(n));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

// The names of a file's extended attributes, each ended by a NUL, from list(buffer, size); false
// when they cannot be read.  A file system without them has none.
template <class List>
bool attribute_names(List list, std::string& names) {
  if (attribute_value(list, names)) return true;
  names.clear();
  return errno == ENOTSUP;
}

bool has_name(const std::string& names, const char* name) {
  for (size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1)
    if (std::strcmp(names.data() + at, name) == 0) return true;
  return false;
}

// Gives the new file fd exactly the extended attributes of `target`: those it has of its own (a
// default ACL of the directory, say) and the old file lacks are removed, the old file's copied.
// False when any of that fails.
bool copy_attributes(int fd, const std::string& target) {
  const char* t = target.c_str();
  std::string old_names, new_names, value, now;
  if (!attribute_names([&](char* b, size_t n) { return ::listxattr(t, b, n); }, old_names) ||
      !attribute_names([&](char* b, size_t n) { return ::flistxattr(fd, b, n); }, new_names))
    return false;
  for (size_t at = 0; at < new_names.size(); at += std::strlen(new_names.data() + at) + 1) {
    const char* name = new_names.data() + at;
    if (!has_name(old_names, name) && ::fremovexattr(fd, name) != 0) return false;
  }
  for (size_t at = 0; at < old_names.size(); at += std::strlen(old_names.data() + at) + 1) {
    const char* name = old_names.data() + at;
    if (!attribute_value([&](char* b, size_t n) { return ::getxattr(t, name, b, n); }, value))
      return false;
    if (attribute_value([&](char* b, size_t n) { return ::fgetxattr(fd, name, b, n); }, now) &&
        now == value)
      continue;  // the same already: a label nobody may set need not be set
    if (::fsetxattr(fd, name, value.data(), value.size(), 0) != 0) return false;
  }
  return true;
}

// Gives the new file the owner, group, extended attributes and mode of the file it replaces (the
// owner first, as changing it clears the set-user-ID bit and file capabilities); false when that
// is not permitted or does not hold afterwards.
bool take_over(int fd, const struct stat& old, const std::string& target) {
  struct stat now;
  if (::fstat(fd, &now) != 0) return false;
  if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
      ::fchown(fd, old.st_uid, old.st_gid) != 0)
    return false;
  if (!copy_attributes(fd, target) || ::fchmod(fd, old.st_mode & 07777) != 0) return false;
  return ::fstat(fd, &now) == 0 && now.st_uid == old.st_uid && now.st_gid == old.st_gid &&
         (now.st_mode & 07777) == (old.st_mode & 07777);
}

// The destination itself opened for writing, created when missing: truncated for a stream, left
// whole for a copy.  Opening a FIFO waits inside open() for a reader, where no kill reaches the
// thread; so a stream's FIFO is opened without waiting, again after a growing pause while it has
// no reader, in the slices of Note [Calls that cannot be woken].  A copy expects a regular file
// and waits for nobody.
int open_in_place(const std::string& dest, bool stream) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | (stream ? O_TRUNC : O_NONBLOCK);
  auto fail = [&](int err) {
    if (err == EISDIR)
      Errno::throw_io_error("openFile", IOE::InappropriateType, "is a directory",
                            Kiv::Internal::Base::Nothing, dest.c_str());
    errno = err;
    Errno::throw_errno("openFile", std::string_view(dest));
  };
  struct stat st;
  if (stream && ::stat(dest.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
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
  if (!stream) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

[[noreturn]] void fail_at(const char* location, int err, const std::string& dest) {
  errno = err;
  Errno::throw_errno(location, std::string_view(dest));
}

constexpr size_t kCopyChunk = 65536;

// Copies the bytes of the produced file `from` over the start of the destination `to`, then cuts
// the destination to their length.  The room is reserved before the first byte is written, so a
// full device (or quota) fails while the old text is still whole.
void copy_in_place(int from, int to, const std::string& dest) {
  struct stat src, dst;
  if (::fstat(from, &src) != 0) fail_at("fstat", errno, dest);
  const off_t n = src.st_size;
  const bool regular = ::fstat(to, &dst) == 0 && S_ISREG(dst.st_mode);
  if (regular && n > 0) {
    int r;
    do r = ::fallocate(to, FALLOC_FL_KEEP_SIZE, 0, n);
    while (r != 0 && errno == EINTR);
    if (r != 0 && errno != EOPNOTSUPP && errno != ENOSYS) fail_at("fallocate", errno, dest);
  }
  std::unique_ptr<char[]> buf(new char[kCopyChunk]);
  for (off_t done = 0; done < n;) {
    ssize_t got = ::pread(from, buf.get(), size_t(std::min<off_t>(kCopyChunk, n - done)), done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) fail_at("read", got < 0 ? errno : EIO, dest);
    for (ssize_t off = 0; off < got;) {
      ssize_t w = ::write(to, buf.get() + off, size_t(got - off));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) fail_at("write", errno, dest);
      off += w;
    }
    done += got;
  }
  if (regular && dst.st_size > n && ::ftruncate(to, n) != 0) fail_at("ftruncate", errno, dest);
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

// Closes h without writing what it still holds: its descriptor is pointed at the null device
// (`null`, opened beforehand so that this cannot fail for want of a descriptor), so closing waits
// for no reader.  An IOException (the handle closed already) is of no interest.
void close_dropping(Ref h, int null) {
  try {
    IOH::with_descriptor(h, "hClose", [null](int fd) {
      if (null >= 0) ::dup2(null, fd);
    });
    IOH::hClose(h, rts::World{});
  } catch (const rts::LangException& e) {
    if (C::io_exception_of(e.value()).null()) throw;
  }
}

// Closes h once the write has failed: what it holds is written out first (a stream keeps the text
// before the failure), and the failure of that is not reported.  A kill while that waits drops
// the rest and closes, and is raised.
void close_after_failure(Ref h, int null) {
  try {
    IOH::hClose(h, rts::World{});
  } catch (const rts::AsyncException&) {
    close_dropping(h, null);
    throw;
  } catch (const rts::LangException& e) {
    if (C::io_exception_of(e.value()).null()) throw;
  }
}

// Writes the text into fd through a handle named by the destination, and closes it, on every way
// out: nothing is left for the handle's finaliser.  The text is produced under the caller's
// masking state; everything else runs masked.
void produce(const char* op, int fd, const std::string& dest, rts::MaskState caller, int null,
             const std::function<void(Ref handle)>& write) {
  Ref h{0};
  try {
    h = IOH::make_handle(fd, dest, false, true);
  } catch (...) {
    ::close(fd);
    throw;
  }
  try {
    rts::MaskGuard restore(caller);
    write(h);
  } catch (const rts::AsyncException&) {
    close_dropping(h, null);
    throw;
  } catch (const rts::LangException& e) {
    close_after_failure(h, null);
    if (failure_of(h, e)) C::reraise_with_location(e, op);
    throw;
  } catch (...) {
    close_after_failure(h, null);
    throw;
  }
  try {
    IOH::hClose(h, rts::World{});  // a stream's last bytes may wait for its reader here
  } catch (const rts::AsyncException&) {
    close_dropping(h, null);
    throw;
  } catch (const rts::LangException& e) {
    C::reraise_with_location(e, op);  // the descriptor is closed
  }
}

// Something that holds no text (a device, a FIFO, a file of /proc): opened, truncated, and
// written as the text comes.
void write_stream(const char* op, const std::string& dest, rts::MaskState caller,
                  const std::function<void(Ref handle)>& write) {
  Fd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (null.fd < 0) C::with_location(op, [&] { fail_at("openFile", errno, dest); });
  int fd = C::with_location(op, [&] { return open_in_place(dest, true); });
  produce(op, fd, dest, caller, null.fd, write);
}

// A file that holds a text: the whole text first, into a new file, then the commit.
void write_then_commit(const char* op, const Route& route, const std::string& dest,
                       rts::MaskState caller, const std::function<void(Ref handle)>& write) {
  Fd out;  // the destination opened in place, for a copy
  TempName temp;
  Fd made;
  Fd keep;  // the new file, still open once its handle is closed
  C::with_location(op, [&] {
    if (route.way == Way::Copy) out.fd = open_in_place(dest, false);
    // A file that replaces another is readable by its owner alone until it gets the old mode.
    made.fd = create_beside(route.target, route.existed ? 0600 : 0666, temp.name);
    if (made.fd < 0) {
      int err = errno;
      // A directory that refuses new files would refuse a missing destination too.
      if (!(err == EACCES || err == EPERM || err == EROFS) || !route.existed)
        fail_at("openFile", err, dest);
      if (out.fd < 0) out.fd = open_in_place(dest, false);
      made.fd = create_in_temp_folder();
      if (made.fd < 0) fail_at("openFile", errno, dest);
    }
    keep.fd = ::fcntl(made.fd, F_DUPFD_CLOEXEC, 0);
    if (keep.fd < 0) fail_at("openFile", errno, dest);
  });
  produce(op, made.release(), dest, caller, -1, write);

  // Committing waits for no peer, and stopping a copy half way would lose the old text: no kill
  // is taken until it is done.
  rts::MaskGuard whole(rts::MaskState::MaskedUninterruptible);
  C::with_location(op, [&] {
    if (out.fd < 0 && (!route.existed || take_over(keep.fd, route.old, route.target))) {
      if (::rename(temp.name.c_str(), route.target.c_str()) == 0) {
        temp.name.clear();
        return;
      }
      if (errno != EBUSY && errno != EXDEV) fail_at("rename", errno, dest);
    }
    if (out.fd < 0) out.fd = open_in_place(dest, false);
    copy_in_place(keep.fd, out.fd, dest);
    if (::close(out.release()) != 0 && errno != EINTR) fail_at("close", errno, dest);
  });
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
  if (route.way == Way::Stream)
    write_stream(op, dest, caller, write);
  else
    write_then_commit(op, route, dest, caller, write);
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
