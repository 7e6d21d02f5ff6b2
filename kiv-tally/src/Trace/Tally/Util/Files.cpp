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

// Whether a file system is /proc or /sys, whose files are no stored text (writing one is a request)
// and whose folders (of open files and the like) hold no file of ours.
bool pseudo(int fd) {
  struct statfs fs;
  return ::fstatfs(fd, &fs) == 0 && (fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC);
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

// A name in a folder that is open to be worked in: where a file is made, renamed or removed.
struct Place {
  Fd dir;
  std::string name;
  explicit operator bool() const { return dir.fd >= 0; }
};

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the place names the file of status `st` itself (not a link to it), as it is now.
bool names(const Place& p, const struct stat& st) {
  struct stat now;
  return p && ::fstatat(p.dir.fd, p.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
         same_file(now, st);
}

// The path's own last name, in its folder as open(2) reaches that folder (the kernel follows the
// links on the way).  None, with errno 0, where the path ends in no name or the folder is of /proc
// or /sys; none, with errno set, where the folder cannot be reached.
Place place_of(const std::string& dest) {
  std::string dir = directory_of(dest), name = dest.substr(dir.size());
  errno = 0;
  if (name.empty() || name == "." || name == "..") return {};
  int fd;
  do fd = ::open(dir.empty() ? "." : dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  while (fd == -1 && errno == EINTR);
  Place p{Fd(fd), name};
  if (p && pseudo(fd)) {
    errno = 0;
    return {};
  }
  return p;
}

// What the path of the destination leads to now, reached by open(2) for writing.
struct Look {
  enum What {
    Failed,   // the open's error
    Missing,  // nothing there: the last name, or the target of a final link
    Leased,   // a file another process holds a lease on, which the open began to break
    Unread,   // a FIFO without a reader
    Regular,  // a file that holds a text
    Stream,   // anything else: a device, a FIFO, a file of /proc or /sys
  } what = Failed;
  int err = 0;
  Fd fd;                // Regular, Stream: the destination, open for writing
  struct stat st {};    // Regular, Stream: its status
  Place place;          // the first look's Missing and Regular: the path's last name in its folder
  bool direct = false;  // there the last name is nothing (Missing) or the file itself (Regular)
};

// Reaches the destination by open(2) of its path for writing, with `flags` (O_CREAT or none): the
// kernel follows every final link, applies its protections and checks the permissions as for any
// writer.  Nothing is truncated, and nothing waits.
Look reach(const std::string& dest, int flags) {
  Look l;
  int fd;
  do fd = ::open(dest.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags, 0666);
  while (fd == -1 && errno == EINTR);
  if (fd < 0) {
    l.err = errno;
    struct stat st;
    if (l.err == ENOENT && !(flags & O_CREAT)) {
      l.what = Look::Missing;
    } else if (l.err == EWOULDBLOCK) {
      l.what = Look::Leased;
    } else if (l.err == ENXIO) {  // a FIFO without a reader, as the kernel finds it
      Fd probe(::open(dest.c_str(), O_PATH | O_CLOEXEC));
      if (probe.fd >= 0 && ::fstat(probe.fd, &st) == 0 && S_ISFIFO(st.st_mode))
        l.what = Look::Unread;
    }
    return l;
  }
  l.fd = Fd(fd);
  if (::fstat(fd, &l.st) != 0) {
    l.err = errno;
    return l;
  }
  l.what = S_ISREG(l.st.st_mode) && !pseudo(fd) ? Look::Regular : Look::Stream;
  return l;
}

// reach, waiting while a lease is broken, or (`for_reader`) for a FIFO's reader.  Opening so that
// it waits would wait inside open(), where no kill reaches the thread; so the open is tried again
// after a growing pause, in the slices of Note [Calls that cannot be woken].
Look reach_waiting(const std::string& dest, int flags, bool for_reader) {
  auto waits = [for_reader](const Look& l) {
    return l.what == Look::Leased || (for_reader && l.what == Look::Unread);
  };
  Look l = reach(dest, flags);
  long pause_ns = 50'000;
  if (waits(l))
    Errno::retry_sliced_with(
        [&](const timespec& deadline) {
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
          l = reach(dest, flags);
          errno = ETIMEDOUT;
          return waits(l) ? -1 : 0;
        },
        [](int) {});
  return l;
}

// The first look, which makes nothing: the destination reached without O_CREAT, waiting for a
// FIFO's reader or a lease's holder; and, for a file that holds a text, its place.
Look look_first(const std::string& dest) {
  Look l = reach_waiting(dest, 0, true);
  if (l.what == Look::Missing) {
    l.place = place_of(dest);
    struct stat st;
    if (!l.place) {
      l.what = Look::Failed;  // as open(2) with O_CREAT refuses it
      l.err = errno ? errno : !dest.empty() && dest.back() == '/' ? EISDIR : ENOENT;
    } else {
      l.direct = ::fstatat(l.place.dir.fd, l.place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
                 errno == ENOENT;
    }
  } else if (l.what == Look::Regular) {
    l.place = place_of(dest);
    l.direct = names(l.place, l.st);
  }
  return l;
}

// A file that an open with O_CREAT may have made itself (the look before it saw nothing, or
// something else, at the name): removed on a way out that leaves no text in it, once its name is
// seen to hold that very file, still empty.
struct MadeByOpen {
  Place at;
  struct stat st {};
  void note(const Place& p, const struct stat& made) {
    at = Place{Fd(::fcntl(p.dir.fd, F_DUPFD_CLOEXEC, 0)), p.name};
    st = made;
  }
  void clear() { at = {}; }
  ~MadeByOpen() {
    struct stat now;
    if (at && ::fstatat(at.dir.fd, at.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        same_file(now, st) && now.st_size == 0)
      ::unlinkat(at.dir.fd, at.name.c_str(), 0);
  }
};

// Notes what an open with O_CREAT gave, where the look before it saw something else: an empty file
// at the path's own name may be one the open made.
void note_if_made(const std::string& dest, const Look& opened, MadeByOpen& made) {
  if (opened.what != Look::Regular || opened.st.st_size != 0) return;
  Place p = place_of(dest);
  if (names(p, opened.st)) made.note(p, opened.st);
}

// How many times a write looks again when what it opens is not what it saw just before.
constexpr int kLooks = 8;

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

// Something that holds no text (a device, a FIFO, a file of /proc), open for writing as `fd`:
// written as the text comes.
void write_stream(const char* op, const std::string& dest, Fd fd, rts::MaskState caller,
                  const std::function<void(Ref handle)>& write) {
  Fd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (null.fd < 0) C::with_location(op, [&] { fail_at("openFile", errno, dest); });
  // The open file description is this write's own; its writes wait, interruptibly.
  ::fcntl(fd.fd, F_SETFL, ::fcntl(fd.fd, F_GETFL) & ~O_NONBLOCK);
  produce(op, fd.release(), dest, caller, null.fd, write);
}

// Whether the destination opened as `now` has changed since: its status, or the name that led to
// it.
bool changed(const Look& now, const Place& place) {
  struct stat is;
  return ::fstat(now.fd.fd, &is) != 0 || !same_status(is, now.st) || !names(place, now.st);
}

// Puts the complete text, in `text` (and named by `temp`, unless nameless), at the destination as
// its path leads to it now, looked at again (Note [Writing a file whole]).  Waiting for a lease's
// holder can be interrupted; the rename or copy cannot.
void commit(const std::string& dest, TempFile& temp, int text, MadeByOpen& made) {
  for (int attempt = 0;; ++attempt) {
    const bool last = attempt == kLooks;  // the destination keeps changing under the commit
    Place place = place_of(dest);
    if (!place && errno != 0) fail_to_open(errno, dest);
    struct stat at;
    const bool named =
        place && ::fstatat(place.dir.fd, place.name.c_str(), &at, AT_SYMLINK_NOFOLLOW) == 0;
    // A missing destination takes the new file whole, unless another file came meanwhile.
    if (place && !named && temp.at && temp.as_new) {
      if (::renameat2(temp.at.dir.fd, temp.at.name.c_str(), place.dir.fd, place.name.c_str(),
                      RENAME_NOREPLACE) == 0) {
        temp.at = {};
        return;
      }
      if (errno == EEXIST && !last) continue;
      if (errno != EEXIST && errno != EXDEV && errno != EINVAL) fail_at("rename", errno, dest);
    }
    // Otherwise the destination is opened as open(2) with O_CREAT opens it: through a final link
    // only by the kernel, and a missing file (the name, or a dangling link's target) made as open
    // makes one, empty, for the text to go into.
    Look now = reach_waiting(dest, O_CREAT, false);
    if (now.what == Look::Failed) fail_to_open(now.err, dest);
    if (now.what != Look::Regular)
      Errno::throw_io_error("openFile", IOE::InappropriateType, "no longer a regular file",
                            Kiv::Internal::Base::Nothing, dest.c_str());
    const bool direct = named && same_file(at, now.st);
    if (place && !direct && !(named && S_ISLNK(at.st_mode))) {
      note_if_made(dest, now, made);  // the open found what the look did not see
      if (!last) continue;
    }
    rts::MaskGuard whole(rts::MaskState::MaskedUninterruptible);
    // A file of one link, at its own name, is replaced, once the new file is all it was.
    if (direct && temp.at && now.st.st_nlink == 1) {
      if (take_over(text, now.fd.fd, now.st) && names(place, now.st)) {
        if (::renameat(temp.at.dir.fd, temp.at.name.c_str(), place.dir.fd, place.name.c_str()) ==
            0) {
          temp.at = {};
          made.clear();
          return;
        }
        if (errno != EBUSY && errno != EXDEV) fail_at("rename", errno, dest);
      } else if (!last && changed(now, place)) {
        continue;  // what it is now is looked at again
      }
    }
    copy_in_place(text, now.fd.fd, dest);
    if (::close(now.fd.release()) != 0 && errno != EINTR) fail_at("close", errno, dest);
    made.clear();
    return;
  }
}

// A file that holds a text, or a missing one: the whole text first, into a new file, then the
// commit.  The new file goes beside the destination where a rename may put it in place (a missing
// destination, or a file at the path's own name), else into the temporary folder.
void write_then_commit(const char* op, const std::string& dest, Look first, rts::MaskState caller,
                       MadeByOpen& made, const std::function<void(Ref handle)>& write) {
  TempFile temp;
  Fd text;
  Fd keep;  // the new file, still open once its handle is closed
  C::with_location(op, [&] {
    const bool missing = first.what == Look::Missing, fresh = missing && first.direct;
    if (first.place && (missing || first.direct)) {
      // Readable by its owner alone unless it is to be the new file as it is.
      text.fd = create_beside(first.place, fresh ? 0666 : 0600, temp);
      temp.as_new = fresh;
      // A folder that refuses new files refuses a missing name too.
      if (text.fd < 0 && (fresh || !(errno == EACCES || errno == EPERM || errno == EROFS)))
        fail_at("openFile", errno, dest);
    }
    if (text.fd < 0) text.fd = create_in_temp_folder();
    if (text.fd < 0) fail_at("openFile", errno, dest);
    keep.fd = ::fcntl(text.fd, F_DUPFD_CLOEXEC, 0);
    if (keep.fd < 0) fail_at("openFile", errno, dest);
  });
  first.fd = {};  // what the destination is then is looked at again once the text is complete
  produce(op, text.release(), dest, caller, -1, write);
  C::with_location(op, [&] { commit(dest, temp, keep.fd, made); });
}

// The destination as the write finds it, with no file made: a file that holds a text (Regular), a
// missing one, or something written as the text comes (Stream).  What each open gives decides
// the route.  A FIFO is opened again as open(2) with O_CREAT opens it, so that the kernel's
// protection of FIFOs in sticky folders applies to it as to a plain write.
Look destination(const std::string& dest, MadeByOpen& made) {
  for (int attempt = 0;; ++attempt) {
    Look first = look_first(dest);
    if (first.what == Look::Failed) fail_to_open(first.err, dest);
    if (first.what != Look::Stream || !S_ISFIFO(first.st.st_mode)) return first;
    Look again = reach(dest, O_CREAT);
    if (again.what == Look::Failed) fail_to_open(again.err, dest);
    if (again.what == Look::Stream && same_file(again.st, first.st)) return again;
    note_if_made(dest, again, made);
    if (attempt == kLooks) fail_at("openFile", EBUSY, dest);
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
  rts::MaskState caller = rts::mask_state();
  rts::MaskGuard mask(caller == rts::MaskState::Unmasked ? rts::MaskState::MaskedInterruptible
                                                         : caller);
  MadeByOpen made;
  Look first = C::with_location(op, [&] { return destination(dest, made); });
  if (first.what == Look::Stream)
    write_stream(op, dest, std::move(first.fd), caller, write);
  else
    write_then_commit(op, dest, std::move(first), caller, made, write);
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
