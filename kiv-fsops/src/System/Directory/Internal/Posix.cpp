// Module System.Directory.Internal.Posix: the system calls of the directory operations
// (Note [Calls relative to a directory] in Posix.hpp).
#include "System/Directory/Internal/Posix.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/IO/Handle.hpp"
#include "Kiv/Internal/Stack.hpp"
#include "Kiv/Internal/Time.hpp"
#include "Kiv/Internal/Types.hpp"
#include "Kiv/Num/Integer.hpp"
#include "Kiv/Tuple.hpp"
#include "Kiv/Types.hpp"
#include "System/Directory/Internal/C_utimensat.hpp"
#include "System/Directory/Internal/Common.hpp"
#include "System/OsPath/Posix/Internal.hpp"
#include "kiv/values.hpp"

namespace System::Directory::Internal::Posix {

using rts::Ref;
namespace KB = Kiv::Internal::Base;
namespace C = System::Directory::Internal::Common;
namespace IOH = Kiv::Internal::IO::Handle;
namespace Integer = Kiv::Num::Integer;
namespace KI = Kiv::Internal::Types;
namespace PI = System::OsPath::Posix::Internal;
using Kiv::Types::box_bool;
using Kiv::Types::unbox_bool;

// Pins the layout of struct stat that the metadata arrays hold and that status_of reads, so a
// build against a different layout fails at compile time.
static_assert(sizeof(struct stat) == 144 && offsetof(struct stat, st_mode) == 24 &&
              offsetof(struct stat, st_uid) == 28 && offsetof(struct stat, st_gid) == 32 &&
              offsetof(struct stat, st_size) == 48);

namespace {

inline Ref unit() { return Kiv::Tuple::Unit; }

// Evaluates the boxed 32-bit int and takes its field. The next helpers unbox or box a mode word, a
// descriptor and an address in the same way.
int int32_of(Ref i) { return KI::I32_h_field<0>(rts::eval(i)); }
uint32_t mode_of(Ref m) { return KI::W32_h_field<0>(rts::eval(m)); }
Ref box_mode(uint32_t m) { return KI::W32_h(m); }
Ref box_fd(int fd) { return KI::I32_h(fd); }
uint8_t* addr_of(Ref p) { return const_cast<uint8_t*>(KI::Ptr_field<0>(rts::eval(p))); }

// Raises the IOException for the current errno, with location and, when not null, the path. Every
// failing system call below goes through it.
[[noreturn]] void fail(const char* location, Ref path) { C::throw_errno_path(location, path); }

// The metadata of one status call: a fresh 144-byte array filled by `call`.
template <class F>
Ref status_with(F&& call) {
  // Pinned, so the collector does not move the buffer while the system call writes into it through
  // a raw pointer.
  Ref buf = rts::new_pinned_byte_array(sizeof(struct stat));
  call(reinterpret_cast<struct stat*>(rts::byte_array_contents(buf)));
  return Metadata(buf);
}

// Only NoFollow sets AT_SYMLINK_NOFOLLOW; anything else gives 0, so the at-calls follow links.
int follow_flag(Ref follow) { return C::is_no_follow(follow) ? c_AT_SYMLINK_NOFOLLOW : 0; }

}  // namespace

// Nothing means AT_FDCWD, so a relative path resolves against the current directory. Just fd means
// it resolves against that open directory.
int dir_fd(Ref dir) {
  dir = rts::eval(dir);
  return dir.tag() == KB::Nothing_con ? c_AT_FDCWD : int32_of(KB::Just_field<0>(dir));
}

// Copies the path's bytes into a NUL-terminated string. An embedded NUL would cut the path short
// in the C call, so it is refused as EINVAL, with the path, before any call is made.
std::string c_path(Ref path, const char* location) {
  std::string p(C::os_bytes(path));
  if (p.find('\0') != std::string::npos) {
    errno = EINVAL;
    fail(location, path);
  }
  return p;
}

// ---- The at-family ------------------------------------------------------------------------------

Ref getMetadataAt(Ref follow, Ref dir, Ref path, rts::World) {
  // The path is checked before anything else, so a bad path fails as "fstatat" without touching
  // the file system.
  std::string p = c_path(path, "fstatat");
  int fd = dir_fd(dir), flags = follow_flag(follow);
  return status_with([&](struct stat* st) {
    if (::fstatat(fd, p.c_str(), st, flags) == -1) fail("fstatat", path);
  });
}

// AT_REMOVEDIR makes unlinkat act as rmdir. It is chosen when is_directory_type accepts the file
// type.
Ref removePathAt(Ref file_type, Ref dir, Ref path, rts::World) {
  std::string p = c_path(path, "unlinkat");
  int flags = C::is_directory_type(file_type) ? c_AT_REMOVEDIR : 0;
  if (::unlinkat(dir_fd(dir), p.c_str(), flags) == -1) fail("unlinkat", path);
  return unit();
}

Ref setModeAt(Ref follow, Ref dir, Ref path, Ref mode, rts::World) {
  std::string p = c_path(path, "fchmodat");
  if (::fchmodat(dir_fd(dir), p.c_str(), mode_of(mode), follow_flag(follow)) == -1)
    fail("fchmodat", path);
  return unit();
}

namespace {
// O_NONBLOCK keeps opening a FIFO from waiting for a writer, and O_NOCTTY keeps a terminal from
// becoming the controlling one. The open is retried while it is interrupted by a signal.
Ref open_at(int extra_flags, Ref dir, Ref path) {
  std::string p = c_path(path, "openat");
  int flags = O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | extra_flags;
  int fd;
  do fd = ::openat(dir_fd(dir), p.c_str(), flags);
  while (fd == -1 && errno == EINTR);
  if (fd == -1) fail("openat", path);
  return box_fd(fd);
}
}  // namespace

// With NoFollow, O_NOFOLLOW makes the open fail on a symbolic link instead of opening its target.
Ref openRaw(Ref follow, Ref dir, Ref path, rts::World) {
  return open_at(C::is_no_follow(follow) ? O_NOFOLLOW : 0, dir, path);
}

// Fails on a symbolic link and on anything that is not a directory, so the descriptor is always a
// real directory.
Ref open_directory_at(Ref dir, Ref path) { return open_at(O_NOFOLLOW | O_DIRECTORY, dir, path); }

// EINTR is taken as success: close is not retried, since the descriptor may already be released
// and reused. No path is attached to a failure.
Ref closeRaw(Ref fd, rts::World) {
  if (::close(int32_of(fd)) == -1 && errno != EINTR) fail("close", Ref{0});
  return unit();
}

// ---- Times --------------------------------------------------------------------------------------

namespace {
struct timespec time_or_omit(Ref maybe_time) {
  maybe_time = rts::eval(maybe_time);
  // UTIME_OMIT leaves that timestamp as it is, so Nothing means "keep".
  if (maybe_time.tag() == KB::Nothing_con) return {0, UTIME_OMIT};
  return C_utimensat::to_timespec(KB::Just_field<0>(maybe_time));
}
}  // namespace

Ref setTimes(Ref path, Ref times, rts::World) {
  std::string p = c_path(path, "");
  Ref pair = rts::eval(times);
  // utimensat reads index 0 as the access time and index 1 as the modification time. The pair is
  // used in that order.
  struct timespec ts[2] = {time_or_omit(Kiv::Tuple::Tuple2_field<0>(pair)),
                           time_or_omit(Kiv::Tuple::Tuple2_field<1>(pair))};
  // Flags 0, so a symbolic link's target gets the times.
  if (::utimensat(c_AT_FDCWD, p.c_str(), ts, 0) == -1) fail("", path);
  return unit();
}

// ---- Real paths and directory streams -----------------------------------------------------------

Ref realPath(Ref path, rts::World) {
  std::string p = c_path(path, "");
  // Room for PATH_MAX bytes plus the terminator.
  char buf[c_PATH_MAX + 1];
  if (::realpath(p.c_str(), buf) == nullptr) fail("", Ref{0});
  return C::os_from_bytes(buf);
}

Ref withRealpath(Ref cpath, Ref action, rts::World) {
  // Memory of its own, so the buffer lives exactly as long as the action runs.
  std::unique_ptr<char[]> out(new char[c_PATH_MAX + 1]);
  if (::realpath(reinterpret_cast<const char*>(addr_of(cpath)), out.get()) == nullptr)
    fail("", Ref{0});
  // The pointer is valid only while the action runs; out frees the buffer when this function
  // returns or raises.
  return rts::apply(action, KI::Ptr(reinterpret_cast<rts::Addr>(out.get())), rts::World{});
}

// Returns the path as it is, with no simplification.
Ref canonicalizePathSimplify(Ref path, rts::World) { return path; }

Ref prependCurrentDirectory(Ref path, rts::World) {
  Ref drive = PI::takeDrive(path);
  // A path whose drive is non-empty and not relative is returned unchanged. Otherwise the current
  // directory is put in front.
  if (!C::os_bytes(drive).empty() && !unbox_bool(PI::isRelativeDrive(drive))) return path;
  Ref cwd{0};
  try {
    cwd = getCurrentDirectoryInternal(rts::World{});
  } catch (const rts::LangException& ex) {
    Ref e = C::io_exception_of(ex.value());
    // Only IOExceptions are rewritten; any other exception passes through as it was.
    if (e.null()) throw;
    // The failure of getcwd gets the caller's path and "prependCurrentDirectory" in front of its
    // location.
    C::raise_io(
        Kiv::Internal::Stack::emptyCallStack,
        C::ioeAddLocation(C::ioeSetOsPath(e, path), kiv::make_string("prependCurrentDirectory")));
  }
  // The combination is a thunk, built when the result is read.
  return rts::thunk<PI::combine>(cwd, path);
}

Ref openDirFromFd(Ref fd, rts::World) {
  // fdopendir takes over the descriptor it gets and closedir closes it. Working on a copy leaves
  // the caller's descriptor open and in the caller's hands.
  int copy = ::dup(int32_of(fd));
  if (copy == -1) fail("dup", Ref{0});
  DIR* d = ::fdopendir(copy);
  if (d == nullptr) {
    // errno is saved because close may overwrite it, and the error must report fdopendir's cause.
    int err = errno;
    ::close(copy);
    errno = err;
    fail("fdopendir", Ref{0});
  }
  return DirStream(reinterpret_cast<rts::Addr>(d));
}

namespace {
DIR* dir_of(Ref stream) {
  return reinterpret_cast<DIR*>(const_cast<uint8_t*>(DirStream_field<0>(rts::eval(stream))));
}

Ref read_all(DIR* d) {
  rts::RefVector names;
  for (;;) {
    // readdir returns null both at the end and on error. Only a changed errno tells them apart, so
    // errno is cleared before each call.
    errno = 0;
    struct dirent* e = ::readdir(d);
    if (e == nullptr) {
      if (errno != 0) fail("readdir", Ref{0});
      break;
    }
    // Each name is copied out at once, since the dirent storage may be reused by the next readdir.
    // "." and ".." are kept as readdir gives them.
    names.push_back(C::os_from_bytes(e->d_name));
  }
  Ref out = Kiv::Types::Nil;
  // Consing from the last name back to the first gives a list in the order readdir produced. For
  // example, names [x, y] give x : (y : []).
  for (size_t i = names.size(); i > 0; --i) out = Kiv::Types::op_colon(names[i - 1], out);
  return out;
}

// Reads a whole stream and closes it, also when reading fails (C++ exceptions included).
Ref read_and_close(DIR* d) {
  Ref names{0};
  try {
    // Whatever read_all raises, the stream is closed before the exception goes on, so no
    // descriptor leaks.
    names = read_all(d);
  } catch (...) {
    ::closedir(d);
    throw;
  }
  // A close failure is raised only after a successful read.
  if (::closedir(d) == -1) fail("closedir", Ref{0});
  return names;
}
}  // namespace

// The stream stays open; closeDirStream must be called for it.
Ref readDirStreamToEnd(Ref stream, rts::World) { return read_all(dir_of(stream)); }

Ref closeDirStream(Ref stream, rts::World) {
  if (::closedir(dir_of(stream)) == -1) fail("closedir", Ref{0});
  return unit();
}

Ref readDirToEnd(Ref fd, rts::World) {
  // Reads through a copy of fd and closes the copy. The caller's fd stays open and still needs
  // closeRaw.
  return read_and_close(dir_of(openDirFromFd(fd, rts::World{})));
}

Ref getDirectoryContentsInternal(Ref path, rts::World) {
  std::string p = c_path(path, "opendir");
  DIR* d = ::opendir(p.c_str());
  if (d == nullptr) fail("opendir", path);
  return read_and_close(d);
}

// ---- Metadata -----------------------------------------------------------------------------------

Ref getFileMetadata(Ref path, rts::World) {
  std::string p = c_path(path, "stat");
  return status_with([&](struct stat* st) {
    // stat follows links; getSymbolicLinkMetadata below uses lstat to describe the link itself.
    if (::stat(p.c_str(), st) == -1) fail("stat", path);
  });
}

Ref getSymbolicLinkMetadata(Ref path, rts::World) {
  std::string p = c_path(path, "lstat");
  return status_with([&](struct stat* st) {
    if (::lstat(p.c_str(), st) == -1) fail("lstat", path);
  });
}

// A reference into the metadata's byte array. It stays valid only while m is reachable.
const struct stat& status_of(Ref m) {
  Ref buf = Metadata_field<0>(rts::eval(m));
  return *reinterpret_cast<const struct stat*>(rts::byte_array_contents(buf));
}

Ref fileTypeFromMetadata(Ref m) {
  // Only metadata from lstat, or from a NoFollow fstatat, can show S_IFLNK. FIFOs, sockets and
  // devices all fall to File, and DirectoryLink is never produced here.
  switch (status_of(m).st_mode & S_IFMT) {
    case S_IFLNK:
      return C::SymbolicLink;
    case S_IFDIR:
      return C::Directory;
    default:
      return C::File;
  }
}

// The size is widened to an Integer from the 64-bit st_size.
Ref fileSizeFromMetadata(Ref m) { return Integer::integerFromInt64_h(status_of(m).st_size); }
Ref modeFromMetadata(Ref m) { return box_mode(status_of(m).st_mode); }

Ref utc_time_of(int64_t seconds, int64_t nanoseconds) {
  // Floor division: a time before the epoch falls on an earlier day with a positive time of day.
  int64_t days = seconds / 86400, rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  Ref day = Integer::integerAdd(Integer::integerFromInt64_h(Kiv::Internal::Time::kEpochDay),
                                Integer::integerFromInt64_h(days));
  // The time of day is in picoseconds: rest * 10^12 plus nanoseconds * 1000. For example, rest 1
  // and 5 ns give 1000000005000.
  return Kiv::Internal::Time::UTCTime(
      day, Integer::integerFromInt64_h(rest * 1000000000000 + nanoseconds * 1000));
}

Ref accessTimeFromMetadata(Ref m) {
  const struct stat& st = status_of(m);
  return utc_time_of(st.st_atim.tv_sec, st.st_atim.tv_nsec);
}

Ref modificationTimeFromMetadata(Ref m) {
  const struct stat& st = status_of(m);
  return utc_time_of(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

// ---- Permissions and modes ----------------------------------------------------------------------

Ref getAccessPermissions(Ref path, rts::World) {
  // stat runs first, so a missing path fails with stat's error before access is tried.
  Ref m = getFileMetadata(path, rts::World{});
  std::string p = c_path(path, "access");
  // access checks against the real user and group IDs of the process, not its effective ones.
  bool r = ::access(p.c_str(), R_OK) == 0;
  bool w = ::access(p.c_str(), W_OK) == 0;
  bool x = ::access(p.c_str(), X_OK) == 0;
  bool dir = S_ISDIR(status_of(m).st_mode);
  // One execute bit answers two questions. On a directory it counts as searchable; on anything
  // else it counts as executable. A directory with X_OK gives searchable True and executable
  // False.
  return C::Permissions(box_bool(r), box_bool(w), box_bool(x && !dir), box_bool(x && dir));
}

Ref setAccessPermissions(Ref path, Ref permissions, rts::World) {
  // Starts from the current mode, so the group and other bits stay as they are; only the owner's
  // bits change.
  uint32_t mode = status_of(getFileMetadata(path, rts::World{})).st_mode;
  auto set = [&](uint32_t bit, bool on) { mode = on ? mode | bit : mode & ~bit; };
  set(S_IRUSR, unbox_bool(C::readable(permissions)));
  set(S_IWUSR, unbox_bool(C::writable(permissions)));
  set(S_IXUSR, unbox_bool(C::executable(permissions)) || unbox_bool(C::searchable(permissions)));
  return setFileMode(path, box_mode(mode), rts::World{});
}

Ref setFilePermissions(Ref path, Ref mode, rts::World) {
  return setFileMode(path, mode, rts::World{});
}

Ref setFileMode(Ref path, Ref mode, rts::World) {
  std::string p = c_path(path, "chmod");
  if (::chmod(p.c_str(), mode_of(mode)) == -1) fail("chmod", path);
  return unit();
}

// True when any bit of allWriteMode is set in the mode.
Ref hasWriteMode(Ref mode) { return box_bool((mode_of(mode) & allWriteMode) != 0); }
Ref setWriteMode(Ref on, Ref mode) {
  uint32_t m = mode_of(mode);
  // Sets or clears every bit of allWriteMode together, leaving the other bits alone.
  return box_mode(unbox_bool(on) ? m | allWriteMode : m & ~allWriteMode);
}
Ref setForceRemoveMode(Ref mode) { return box_mode(mode_of(mode) | forceRemoveMode); }
// The at-call flag for the follow choice, boxed as a 32-bit int.
Ref atWhetherFollow(Ref follow) { return KI::I32_h(follow_flag(follow)); }

// ---- Ownership and copying ----------------------------------------------------------------------

namespace {
Ref change_owner(Ref dst, uid_t uid, gid_t gid) {
  std::string p = c_path(dst, "chown");
  // An ID of -1 tells chown to leave that ID unchanged, which lets the owner and the group be
  // copied one at a time.
  if (::chown(p.c_str(), uid, gid) == -1) fail("chown", dst);
  return unit();
}

template <class F>
void ignoring_io_errors(F&& f) {
  try {
    f();
  } catch (const rts::LangException& ex) {
    // Only IOExceptions are dropped; anything else is raised again.
    if (C::io_exception_of(ex.value()).null()) throw;
  }
}

// Runs body, then closes the handle on every way out; a failure to close replaces the body's
// failure, as in a bracket.
template <class F>
Ref closing(Ref h, F&& body) {
  Ref result{0};
  try {
    result = body();
  } catch (...) {
    // If the close fails here, its exception replaces the body's.
    IOH::hClose(h, rts::World{});
    throw;
  }
  IOH::hClose(h, rts::World{});
  return result;
}
}  // namespace

Ref copyOwnerFromStatus(Ref m, Ref dst, rts::World) {
  return change_owner(dst, status_of(m).st_uid, gid_t(-1));
}

Ref copyGroupFromStatus(Ref m, Ref dst, rts::World) {
  return change_owner(dst, uid_t(-1), status_of(m).st_gid);
}

Ref tryCopyOwnerAndGroupFromStatus(Ref m, Ref dst, rts::World) {
  // Two separate attempts, so the group can still be copied when changing the owner is refused, as
  // chown often is for a user without privileges.
  ignoring_io_errors([&] { copyOwnerFromStatus(m, dst, rts::World{}); });
  ignoring_io_errors([&] { copyGroupFromStatus(m, dst, rts::World{}); });
  return unit();
}

Ref copyFileContents(Ref src, Ref dst, rts::World) {
  return C::with_location("copyFileContents", [&] {
    // The source is opened first, so a missing source fails before the destination is created or
    // truncated. Closes run innermost first: out, then in.
    Ref in = C::open_binary_file(src, IOH::ReadMode);
    return closing(in, [&] {
      Ref out = C::open_binary_file(dst, IOH::WriteMode);
      // Every IOException from the opens, the copy or the closes gets "copyFileContents" in front
      // of its location.
      return closing(out, [&] { return C::copyHandleData(in, out, rts::World{}); });
    });
  });
}

Ref copyFileWithMetadataInternal(Ref copy_permissions, Ref copy_times, Ref src, Ref dst,
                                 rts::World) {
  // The source's metadata is read before the copy, so owner, group, permissions and times come
  // from the source as it was.
  Ref m = getFileMetadata(src, rts::World{});
  copyFileContents(src, dst, rts::World{});
  tryCopyOwnerAndGroupFromStatus(m, dst, rts::World{});
  rts::apply(copy_permissions, m, dst, rts::World{});
  // Times are set last because writing the contents and changing the permissions could otherwise
  // disturb the times just copied.
  rts::apply(copy_times, m, dst, rts::World{});
  return unit();
}

// ---- One call each ------------------------------------------------------------------------------

Ref createDirectoryInternal(Ref path, rts::World) {
  std::string p = c_path(path, "mkdir");
  // The mode given to mkdir is further reduced by the process umask.
  if (::mkdir(p.c_str(), directoryCreationMode) == -1) fail("mkdir", path);
  return unit();
}

Ref removePathInternal(Ref is_dir, Ref path, rts::World) {
  bool dir = unbox_bool(is_dir);
  // The location names the call actually made, so an error reads "rmdir" or "unlink".
  const char* location = dir ? "rmdir" : "unlink";
  std::string p = c_path(path, location);
  if ((dir ? ::rmdir(p.c_str()) : ::unlink(p.c_str())) == -1) fail(location, path);
  return unit();
}

Ref renamePathInternal(Ref from, Ref to, rts::World) {
  std::string a = c_path(from, "rename"), b = c_path(to, "rename");
  // A failure reports only the source path.
  if (::rename(a.c_str(), b.c_str()) == -1) fail("rename", from);
  return unit();
}

// The first argument is ignored. symlink does not check that the target exists, and an error
// reports the link path.
Ref createSymbolicLink(Ref, Ref target, Ref link, rts::World) {
  std::string a = c_path(target, "symlink"), b = c_path(link, "symlink");
  if (::symlink(a.c_str(), b.c_str()) == -1) fail("symlink", link);
  return unit();
}

Ref createHardLink(Ref existing, Ref link, rts::World) {
  std::string a = c_path(existing, "link"), b = c_path(link, "link");
  if (::link(a.c_str(), b.c_str()) == -1) fail("link", link);
  return unit();
}

Ref setCurrentDirectoryInternal(Ref path, rts::World) {
  std::string p = c_path(path, "chdir");
  if (::chdir(p.c_str()) == -1) fail("chdir", path);
  return unit();
}

Ref getCurrentDirectoryInternal(rts::World) {
  // The buffer starts at 4096 bytes and doubles on each ERANGE, so a longer path gives 8192, then
  // 16384, and so on. Any other error is raised.
  std::string buf(4096, '\0');
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) fail("getcwd", Ref{0});
    buf.resize(buf.size() * 2);
  }
  // c_str stops at the terminator getcwd wrote, dropping the unused tail of the buffer.
  return C::os_from_bytes(buf.c_str());
}

Ref readSymbolicLink(Ref path, rts::World) {
  std::string p = c_path(path, "readlink");
  std::string buf(256, '\0');
  for (;;) {
    // readlink adds no terminator and truncates silently. A result that fills the buffer may be
    // cut short, so it is only accepted when it is shorter. A target of exactly 256 bytes gives n
    // = 256 and a retry with 512 bytes.
    ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size());
    if (n == -1) fail("readlink", path);
    if (size_t(n) < buf.size()) return C::os_from_bytes(std::string_view(buf.data(), size_t(n)));
    buf.resize(buf.size() * 2);
  }
}

// POSIX paths use simplifyPosix, which keeps ".." as written.
Ref simplify(Ref path) { return C::simplifyPosix(path); }

// ---- The C calls themselves ---------------------------------------------------------------------

Ref c_fstatat(Ref dirfd, Ref path, Ref buf, Ref flags, rts::World) {
  // The raw C calls from here on raise nothing. They return the call's result boxed (-1 or a null
  // pointer on failure), and the caller reads errno.
  return KI::I32_h(::fstatat(int32_of(dirfd), reinterpret_cast<const char*>(addr_of(path)),
                             reinterpret_cast<struct stat*>(addr_of(buf)), int32_of(flags)));
}

Ref c_fchmodat(Ref dirfd, Ref path, Ref mode, Ref flags, rts::World) {
  return KI::I32_h(::fchmodat(int32_of(dirfd), reinterpret_cast<const char*>(addr_of(path)),
                              mode_of(mode), int32_of(flags)));
}

Ref c_unlinkat(Ref dirfd, Ref path, Ref flags, rts::World) {
  return KI::I32_h(
      ::unlinkat(int32_of(dirfd), reinterpret_cast<const char*>(addr_of(path)), int32_of(flags)));
}

// A null buffer makes realpath allocate its result with malloc; c_free below releases such memory.
Ref c_realpath(Ref path, Ref buf, rts::World) {
  char* r = ::realpath(reinterpret_cast<const char*>(addr_of(path)),
                       reinterpret_cast<char*>(addr_of(buf)));
  return KI::Ptr(reinterpret_cast<rts::Addr>(r));
}

Ref c_free(Ref p, rts::World) {
  // Passes the address to free, so it must come from malloc, such as the result of c_realpath with
  // a null buffer.
  std::free(reinterpret_cast<void*>(addr_of(p)));
  return unit();
}

// The constant-initialised closures of the functions above, one for each, so they exist before any
// dynamic initialisation runs.
constinit const Ref getMetadataAt_closure = RTS_FUN(getMetadataAt);
constinit const Ref removePathAt_closure = RTS_FUN(removePathAt);
constinit const Ref setModeAt_closure = RTS_FUN(setModeAt);
constinit const Ref openRaw_closure = RTS_FUN(openRaw);
constinit const Ref closeRaw_closure = RTS_FUN(closeRaw);
constinit const Ref setTimes_closure = RTS_FUN(setTimes);
constinit const Ref realPath_closure = RTS_FUN(realPath);
constinit const Ref withRealpath_closure = RTS_FUN(withRealpath);
constinit const Ref canonicalizePathSimplify_closure = RTS_FUN(canonicalizePathSimplify);
constinit const Ref prependCurrentDirectory_closure = RTS_FUN(prependCurrentDirectory);
constinit const Ref openDirFromFd_closure = RTS_FUN(openDirFromFd);
constinit const Ref readDirStreamToEnd_closure = RTS_FUN(readDirStreamToEnd);
constinit const Ref closeDirStream_closure = RTS_FUN(closeDirStream);
constinit const Ref readDirToEnd_closure = RTS_FUN(readDirToEnd);
constinit const Ref getDirectoryContentsInternal_closure = RTS_FUN(getDirectoryContentsInternal);
constinit const Ref getFileMetadata_closure = RTS_FUN(getFileMetadata);
constinit const Ref getSymbolicLinkMetadata_closure = RTS_FUN(getSymbolicLinkMetadata);
constinit const Ref fileTypeFromMetadata_closure = RTS_FUN(fileTypeFromMetadata);
constinit const Ref fileSizeFromMetadata_closure = RTS_FUN(fileSizeFromMetadata);
constinit const Ref modeFromMetadata_closure = RTS_FUN(modeFromMetadata);
constinit const Ref accessTimeFromMetadata_closure = RTS_FUN(accessTimeFromMetadata);
constinit const Ref modificationTimeFromMetadata_closure = RTS_FUN(modificationTimeFromMetadata);
constinit const Ref getAccessPermissions_closure = RTS_FUN(getAccessPermissions);
constinit const Ref setAccessPermissions_closure = RTS_FUN(setAccessPermissions);
constinit const Ref setFilePermissions_closure = RTS_FUN(setFilePermissions);
constinit const Ref setFileMode_closure = RTS_FUN(setFileMode);
constinit const Ref hasWriteMode_closure = RTS_FUN(hasWriteMode);
constinit const Ref setWriteMode_closure = RTS_FUN(setWriteMode);
constinit const Ref setForceRemoveMode_closure = RTS_FUN(setForceRemoveMode);
constinit const Ref atWhetherFollow_closure = RTS_FUN(atWhetherFollow);
constinit const Ref copyOwnerFromStatus_closure = RTS_FUN(copyOwnerFromStatus);
constinit const Ref copyGroupFromStatus_closure = RTS_FUN(copyGroupFromStatus);
constinit const Ref tryCopyOwnerAndGroupFromStatus_closure =
    RTS_FUN(tryCopyOwnerAndGroupFromStatus);
constinit const Ref copyFileContents_closure = RTS_FUN(copyFileContents);
constinit const Ref copyFileWithMetadataInternal_closure = RTS_FUN(copyFileWithMetadataInternal);
constinit const Ref createDirectoryInternal_closure = RTS_FUN(createDirectoryInternal);
constinit const Ref removePathInternal_closure = RTS_FUN(removePathInternal);
constinit const Ref renamePathInternal_closure = RTS_FUN(renamePathInternal);
constinit const Ref createSymbolicLink_closure = RTS_FUN(createSymbolicLink);
constinit const Ref createHardLink_closure = RTS_FUN(createHardLink);
constinit const Ref setCurrentDirectoryInternal_closure = RTS_FUN(setCurrentDirectoryInternal);
constinit const Ref getCurrentDirectoryInternal_closure = RTS_FUN(getCurrentDirectoryInternal);
constinit const Ref readSymbolicLink_closure = RTS_FUN(readSymbolicLink);
constinit const Ref simplify_closure = RTS_FUN(simplify);
constinit const Ref c_fstatat_closure = RTS_FUN(c_fstatat);
constinit const Ref c_fchmodat_closure = RTS_FUN(c_fchmodat);
constinit const Ref c_unlinkat_closure = RTS_FUN(c_unlinkat);
constinit const Ref c_realpath_closure = RTS_FUN(c_realpath);
constinit const Ref c_free_closure = RTS_FUN(c_free);

}  // namespace System::Directory::Internal::Posix
