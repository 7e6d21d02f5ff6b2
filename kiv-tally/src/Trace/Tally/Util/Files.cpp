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

// Whether a file system is /proc or /sys, whose files are no stored text: a link there names an
// open file or the like (its text is no path to follow), and writing a file there is a request.
bool pseudo(const struct statfs& fs) {
  return fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC;
}
bool in_pseudo_fs(const std::string& dir) {
  struct statfs fs;
  return ::statfs(dir.empty() ? "." : dir.c_str(), &fs) == 0 && pseudo(fs);
}

// A descriptor closed on every way out, unless handed on.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      if (fd >= 0) ::close(fd);
      fd = o.release();
    }
    return *this;
  }
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

// A name in a directory that is open to be worked in: where a file is made, renamed or removed.
struct Place {
  Fd dir;
  std::string name;
  explicit operator bool() const { return dir.fd >= 0; }
};

// Whether the place names the file of status `st` (the same device and inode), as it is now.
bool names(const Place& p, const struct stat& st) {
  struct stat now;
  return p && ::fstatat(p.dir.fd, p.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
         now.st_dev == st.st_dev && now.st_ino == st.st_ino;
}

// The place `dest` leads to through ordinary symbolic links, each followed by its text: none where
// the path ends in no name, a link lies in /proc or /sys (its text names an open file or the like,
// not a path), the links go round, or the last directory cannot be opened.  Only a proposal: the
// kernel's own following of the path (Note [Writing a file whole]) decides whether it is used.
Place place_of(const std::string& dest) {
  std::string path = dest;
  for (int hops = 0; hops < 40; ++hops) {
    std::string dir = directory_of(path), name = path.substr(dir.size());
    if (name.empty() || name == "." || name == "..") return {};
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      Place p{Fd(::open(dir.empty() ? "." : dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)), name};
      return p;
    }
    if (in_pseudo_fs(dir)) return {};
    char buf[PATH_MAX];
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    if (n <= 0 || size_t(n) == sizeof buf) return {};
    std::string to(buf, size_t(n));
    path = to[0] == '/' ? to : dir + to;
  }
  return {};
}

// Every open of the destination is open(2)'s for writing, creating what is missing: the kernel
// follows each final link and applies its protections, and the permissions are checked as for any
// writer.  Nothing is truncated, and nothing waits (a FIFO without a reader answers ENXIO).
int open_for_writing(const std::string& dest) {
  int fd;
  do fd = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  while (fd == -1 && errno == EINTR);
  return fd;
}

// What the path of the destination leads to now.
struct Reached {
  enum What { Failed, Missing, Regular, Stream } what = Failed;
  int err = 0;        // Failed: the open's errno
  Fd fd;              // Regular, Stream: the destination, open for writing
  struct stat st {};  // Regular: its status
  Place place;        // Missing: where it is made; Regular: its name there, when one is known
};

// Reaches the destination as open(2) does, without making it: a file that is missing (the path's
// last name, or the target of a final link that the kernel follows) is only given a place.
Reached reach(const std::string& dest) {
  Reached r;
  struct stat st;
  bool missing = false;
  if (::lstat(dest.c_str(), &st) != 0) {
    missing = errno == ENOENT;
  } else if (S_ISLNK(st.st_mode)) {  // the kernel follows the links, or refuses to (open says why)
    int probe = ::open(dest.c_str(), O_PATH | O_CLOEXEC);
    missing = probe < 0 && errno == ENOENT;
    if (probe >= 0) ::close(probe);
  }
  if (missing) {
    r.place = place_of(dest);
    if (r.place) {
      r.what = Reached::Missing;
      return r;
    }
  }
  r.fd = Fd(open_for_writing(dest));
  if (r.fd.fd < 0) {
    r.err = errno;
    return r;
  }
  struct statfs fs;
  if (::fstat(r.fd.fd, &r.st) != 0 || !S_ISREG(r.st.st_mode) ||
      (::fstatfs(r.fd.fd, &fs) == 0 && pseudo(fs))) {
    r.what = Reached::Stream;
    return r;
  }
  r.what = Reached::Regular;
  r.place = place_of(dest);
  if (!names(r.place, r.st)) r.place = {};
  return r;
}

// A file made for the text, removed on every way out unless it was renamed: a named one beside
// the destination, or a nameless one of the temporary folder (`at` empty).
struct TempFile {
  Place at;
  bool as_new = false;  // made as open makes a new file (not readable by its owner alone)
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (at) ::unlinkat(at.dir.fd, at.name.c_str(), 0);
  }
};

// A new file in the directory of `beside`, named after it, created exclusively with `mode` (less
// the process's mask), open for reading and writing: its descriptor, its place in `temp` (the
// directory handed over from `beside`); -1 with errno when it cannot be made.
int create_beside(Place& beside, mode_t mode, TempFile& temp) {
  static std::atomic<uint64_t> counter{0};
  std::string base = beside.name.substr(0, 200);
  for (int attempt = 0;; ++attempt) {
    uint64_t unique = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                      (uint64_t(::getpid()) << 40) ^ (counter.fetch_add(1) * 0x9e3779b97f4a7c15u);
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(unique));
    std::string name = "." + base + suffix;
    int fd = ::openat(beside.dir.fd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                      mode);
    if (fd >= 0) {
      temp.at = Place{std::move(beside.dir), name};
      return fd;
    }
    if (!(errno == EINTR || (errno == EEXIST && attempt < 100))) return -1;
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

// Gives the new file `fd` exactly the extended attributes of the destination `old`: those it has
// of its own (a default ACL of the directory, say) and the destination lacks are removed, the
// destination's copied.  False when any of that fails.
bool copy_attributes(int fd, int old) {
  std::string old_names, new_names, value, now;
  if (!attribute_names([&](char* b, size_t n) { return ::flistxattr(old, b, n); }, old_names) ||
      !attribute_names([&](char* b, size_t n) { return ::flistxattr(fd, b, n); }, new_names))
    return false;
  for (size_t at = 0; at < new_names.size(); at += std::strlen(new_names.data() + at) + 1) {
    const char* name = new_names.data() + at;
    if (!has_name(old_names, name) && ::fremovexattr(fd, name) != 0) return false;
  }
  for (size_t at = 0; at < old_names.size(); at += std::strlen(old_names.data() + at) + 1) {
    const char* name = old_names.data() + at;
    if (!attribute_value([&](char* b, size_t n) { return ::fgetxattr(old, name, b, n); }, value))
      return false;
    if (attribute_value([&](char* b, size_t n) { return ::fgetxattr(fd, name, b, n); }, now) &&
        now == value)
      continue;  // the same already: a label nobody may set need not be set
    if (::fsetxattr(fd, name, value.data(), value.size(), 0) != 0) return false;
  }
  return true;
}

// Whether a file's owner, group, mode and number of links are as they were.
bool same_status(const struct stat& a, const struct stat& b) {
  return a.st_uid == b.st_uid && a.st_gid == b.st_gid && a.st_mode == b.st_mode &&
         a.st_nlink == b.st_nlink;
}

// Gives the new file `fd` the owner, group, extended attributes and mode of the destination `old`,
// whose status was `was` (the owner first, as changing it clears the set-user-ID bit and file
// capabilities); false when that is not permitted, does not hold afterwards, or the destination
// changed meanwhile.
bool take_over(int fd, int old, const struct stat& was) {
  struct stat now, is;
  if (::fstat(fd, &now) != 0) return false;
  if ((now.st_uid != was.st_uid || now.st_gid != was.st_gid) &&
      ::fchown(fd, was.st_uid, was.st_gid) != 0)
    return false;
  if (!copy_attributes(fd, old) || ::fchmod(fd, was.st_mode & 07777) != 0) return false;
  return ::fstat(fd, &now) == 0 && now.st_uid == was.st_uid && now.st_gid == was.st_gid &&
         (now.st_mode & 07777) == (was.st_mode & 07777) && ::fstat(old, &is) == 0 &&
         same_status(is, was);
}

[[noreturn]] void fail_at(const char* location, int err, const std::string& dest) {
  errno = err;
  Errno::throw_errno(location, std::string_view(dest));
}

// The failure of an open of the destination, raised as opening it raises.
[[noreturn]] void fail_to_open(int err, const std::string& dest) {
  if (err == EISDIR)
    Errno::throw_io_error("openFile", IOE::InappropriateType, "is a directory",
                          Kiv::Internal::Base::Nothing, dest.c_str());
  fail_at("openFile", err, dest);
}

// A FIFO without a reader, opened for writing once a reader comes.  Opening it so that it waits
// would wait inside open(), where no kill reaches the thread; so it is opened without waiting,
// again after a growing pause, in the slices of Note [Calls that cannot be woken].
int open_when_read(const std::string& dest) {
  long pause_ns = 50'000;
  return Errno::retry_sliced_with(
      [&](const timespec& deadline) {
        int r = open_for_writing(dest);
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
      [&](int err) { fail_to_open(err, dest); });
}

constexpr size_t kCopyChunk = 65536;

// Copies the bytes of the produced file `from` over the start of the destination `to`, then cuts
// the destination to their length.  The room is reserved before the first byte is written, so a
// full device (or quota) fails while the old text is still whole.
void copy_in_place(int from, int to, const std::string& dest) {
  struct stat src, dst;
  if (::fstat(from, &src) != 0 || ::fstat(to, &dst) != 0) fail_at("fstat", errno, dest);
  const off_t n = src.st_size;
  if (n > 0) {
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
      ssize_t w = ::pwrite(to, buf.get() + off, size_t(got - off), done + off);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) fail_at("write", w < 0 ? errno : EIO, dest);  // 0: no progress, nor will there be
      off += w;
    }
    done += got;
  }
  if (dst.st_size > n && ::ftruncate(to, n) != 0) fail_at("ftruncate", errno, dest);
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

// Something that holds no text (a device, a FIFO, a file of /proc), open for writing as `fd`, or
// a FIFO still without a reader (fd -1): written as the text comes.
void write_stream(const char* op, const std::string& dest, Fd fd, rts::MaskState caller,
                  const std::function<void(Ref handle)>& write) {
  Fd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  C::with_location(op, [&] {
    if (null.fd < 0) fail_at("openFile", errno, dest);
    if (fd.fd < 0) fd.fd = open_when_read(dest);
    // The open file description is this write's own; its writes wait, interruptibly.
    ::fcntl(fd.fd, F_SETFL, ::fcntl(fd.fd, F_GETFL) & ~O_NONBLOCK);
  });
  produce(op, fd.release(), dest, caller, null.fd, write);
}

// Whether the destination reached has changed since: its status, or the name that led to it.
bool changed(const Reached& r) {
  struct stat is;
  return ::fstat(r.fd.fd, &is) != 0 || !same_status(is, r.st) || !names(r.place, r.st);
}

// An empty destination that a commit made, so that a new file has what open gives a new file
// (mode, attributes), removed again unless the commit ends with the text in it.
struct Placeholder {
  const std::string& dest;
  struct stat st {};
  bool made = false;
  ~Placeholder() {
    if (!made) return;
    Place p = place_of(dest);
    if (names(p, st)) ::unlinkat(p.dir.fd, p.name.c_str(), 0);
  }
};

// Puts the complete text, in `made` (and named by `temp`, unless nameless), at the destination as
// its path leads to it now, reached again (Note [Writing a file whole]).
void commit(const std::string& dest, TempFile& temp, int made) {
  Placeholder placeholder{dest};
  for (int attempt = 0;; ++attempt) {
    const bool last = attempt == 8;  // the destination keeps changing under the commit
    Reached now = reach(dest);
    switch (now.what) {
      case Reached::Failed:
        fail_to_open(now.err, dest);
      case Reached::Stream:
        Errno::throw_io_error("openFile", IOE::InappropriateType, "no longer a regular file",
                              Kiv::Internal::Base::Nothing, dest.c_str());
      case Reached::Missing: {
        // The new file takes the place whole, unless another came meanwhile.  One made readable
        // by its owner alone, to replace a file that has gone since, is not what open would
        // make: open makes that (empty), and it is replaced.
        if (temp.at && temp.as_new) {
          if (::renameat2(temp.at.dir.fd, temp.at.name.c_str(), now.place.dir.fd,
                          now.place.name.c_str(), RENAME_NOREPLACE) == 0) {
            temp.at = {};
            return;
          }
          if (errno == EEXIST && !last) continue;
          if (errno != EXDEV && errno != EINVAL) fail_at("rename", errno, dest);
        }
        if (placeholder.made || last) fail_at("openFile", EBUSY, dest);
        Fd empty(open_for_writing(dest));
        if (empty.fd < 0) fail_to_open(errno, dest);
        placeholder.made = ::fstat(empty.fd, &placeholder.st) == 0 && placeholder.st.st_size == 0;
        continue;
      }
      case Reached::Regular:
        if (temp.at && now.place && now.st.st_nlink == 1) {
          if (take_over(made, now.fd.fd, now.st) && names(now.place, now.st)) {
            if (::renameat(temp.at.dir.fd, temp.at.name.c_str(), now.place.dir.fd,
                           now.place.name.c_str()) == 0) {
              temp.at = {};
              placeholder.made = false;
              return;
            }
            if (errno != EBUSY && errno != EXDEV) fail_at("rename", errno, dest);
          } else if (!last && changed(now)) {
            continue;  // what it is now is read again
          }
        }
        copy_in_place(made, now.fd.fd, dest);
        if (::close(now.fd.release()) != 0 && errno != EINTR) fail_at("close", errno, dest);
        placeholder.made = false;
        return;
    }
  }
}

// A file that holds a text: the whole text first, into a new file, then the commit.
void write_then_commit(const char* op, const std::string& dest, Reached first,
                       rts::MaskState caller, const std::function<void(Ref handle)>& write) {
  TempFile temp;
  Fd made;
  Fd keep;  // the new file, still open once its handle is closed
  C::with_location(op, [&] {
    const bool replacing = first.what == Reached::Regular;
    // A file that replaces another is readable by its owner alone until it gets the old mode.
    if (first.place) made.fd = create_beside(first.place, replacing ? 0600 : 0666, temp);
    temp.as_new = !replacing;
    if (made.fd < 0) {
      // A directory that refuses new files would refuse a missing destination too.
      if (!replacing || (first.place && !(errno == EACCES || errno == EPERM || errno == EROFS)))
        fail_at("openFile", errno, dest);
      made.fd = create_in_temp_folder();
      if (made.fd < 0) fail_at("openFile", errno, dest);
    }
    keep.fd = ::fcntl(made.fd, F_DUPFD_CLOEXEC, 0);
    if (keep.fd < 0) fail_at("openFile", errno, dest);
  });
  first.fd = {};  // what the destination is then is read again once the text is complete
  produce(op, made.release(), dest, caller, -1, write);

  // Committing waits for no peer, and stopping a copy half way would lose the old text: no kill
  // is taken until it is done.
  rts::MaskGuard whole(rts::MaskState::MaskedUninterruptible);
  C::with_location(op, [&] { commit(dest, temp, keep.fd); });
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
  rts::MaskState caller = rts::mask_state();
  rts::MaskGuard mask(caller == rts::MaskState::Unmasked ? rts::MaskState::MaskedInterruptible
                                                         : caller);
  Reached first = reach(dest);
  struct stat st;
  if (first.what == Reached::Failed &&
      !(first.err == ENXIO && ::stat(dest.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)))
    C::with_location(op, [&] { fail_to_open(first.err, dest); });
  if (first.what == Reached::Failed || first.what == Reached::Stream)
    write_stream(op, dest, std::move(first.fd), caller, write);  // no fd: a FIFO without a reader
  else
    write_then_commit(op, dest, std::move(first), caller, write);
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
