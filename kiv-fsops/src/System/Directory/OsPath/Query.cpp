// Module System.Directory.OsPath: permissions, existence, links, sizes, times and listings.
#include "System/Directory/OsPath/Query.hpp"

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Stack.hpp"
#include "Kiv/Internal/Time.hpp"
#include "Kiv/Num/Integer.hpp"
#include "Kiv/Tuple.hpp"
#include "System/Directory/Internal/Common.hpp"
#include "System/Directory/Internal/Posix.hpp"
#include "kiv/values.hpp"

namespace System::Directory::OsPath {

using rts::Ref;
namespace C = System::Directory::Internal::Common;
namespace Px = System::Directory::Internal::Posix;
namespace Integer = Kiv::Num::Integer;
namespace Time = Kiv::Internal::Time;
using Kiv::Types::box_bool;

// Must be called only from inside a catch handler, as with_location_path does: the bare throw
// rethrows the exception being handled, so a value that is not an IOException goes on unchanged.
// For an IOException the path is set first and the location is added in front afterwards, and it
// is raised again with an empty call stack.
void reraise_with_location_path(const rts::LangException& ex, const char* location, Ref path) {
  Ref e = C::io_exception_of(ex.value());
  if (e.null()) throw;
  C::raise_io(Kiv::Internal::Stack::emptyCallStack,
              C::ioeAddLocation(C::ioeSetOsPath(e, path), kiv::make_string(location)));
}

// A path holding a NUL byte answers 0 at once, because as a C string it would end at the NUL and a
// shorter, different path would be tested.
unsigned status_mode_quiet(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return 0;
  // Most paths fit the stack; a test is then one copy and one call.
  char small[512];
  std::string large;
  const char* p;
  // The stack buffer is used only when the path and its terminator fit: a 511-byte path needs 512
  // bytes and fits, while a 512-byte path goes to the heap copy.
  if (path.size() < sizeof small) {
    std::memcpy(small, path.data(), path.size());
    small[path.size()] = '\0';
    p = small;
  } else {
    large = std::string(path);
    p = large.c_str();
  }
  struct stat st;
  // Every failure of stat counts as no entry: missing, dangling link, a loop, a directory that
  // cannot be searched. An existing entry always has its file-type bits set, so 0 cannot be
  // mistaken for a real mode.
  if (::stat(p, &st) == -1) return 0;
  return st.st_mode;
}

// ---- Permissions --------------------------------------------------------------------------------

Ref getPermissions(Ref path, rts::World) {
  return C::with_location("getPermissions", [&] {
    // The empty path is turned into the current directory before the system is asked.
    return Px::getAccessPermissions(C::emptyToCurDir(path), rts::World{});
  });
}

Ref setPermissions(Ref path, Ref permissions, rts::World) {
  return C::with_location("setPermissions", [&] {
    return Px::setAccessPermissions(C::emptyToCurDir(path), permissions, rts::World{});
  });
}

Ref copyPermissions(Ref src, Ref dst, rts::World) {
  return C::with_location("copyPermissions", [&] {
    // The source's metadata is read with links followed, and its whole mode word, not just the
    // permission bits Permissions holds, is written to dst.
    Ref m = Px::getFileMetadata(src, rts::World{});
    return Px::setFileMode(dst, Px::modeFromMetadata(m), rts::World{});
  });
}

namespace {
Ref with_field(Ref p, int which, Ref b) {
  // The array order (readable, writable, executable, searchable) must match the Permissions
  // constructor's argument order; for example setOwnerWritable replaces index 1 and keeps the
  // other three.
  Ref f[4] = {C::readable(p), C::writable(p), C::executable(p), C::searchable(p)};
  f[which] = b;
  return C::Permissions(f[0], f[1], f[2], f[3]);
}
}  // namespace

Ref setOwnerReadable(Ref b, Ref p) { return with_field(p, 0, b); }
Ref setOwnerWritable(Ref b, Ref p) { return with_field(p, 1, b); }
Ref setOwnerExecutable(Ref b, Ref p) { return with_field(p, 2, b); }
Ref setOwnerSearchable(Ref b, Ref p) { return with_field(p, 3, b); }

// ---- Existence and type -------------------------------------------------------------------------

Ref doesPathExist(Ref path, rts::World) {
  return box_bool(status_mode_quiet(C::os_bytes(path)) != 0);
}

Ref doesFileExist(Ref path, rts::World) {
  unsigned m = status_mode_quiet(C::os_bytes(path));
  // Anything that exists and is not a directory counts as a file, including FIFOs, sockets and
  // devices.
  return box_bool(m != 0 && !S_ISDIR(m));
}

Ref doesDirectoryExist(Ref path, rts::World) {
  unsigned m = status_mode_quiet(C::os_bytes(path));
  return box_bool(m != 0 && S_ISDIR(m));
}

Ref pathIsSymbolicLink(Ref path, rts::World) {
  return with_location_path("pathIsSymbolicLink", path, [&] {
    // The link's own metadata is examined, so a dangling link still answers True, while a missing
    // path raises.
    return C::fileTypeIsLink(
        Px::fileTypeFromMetadata(Px::getSymbolicLinkMetadata(path, rts::World{})));
  });
}

Ref getSymbolicLinkTarget(Ref path, rts::World) {
  return C::with_location("getSymbolicLinkTarget",
                          [&] { return Px::readSymbolicLink(path, rts::World{}); });
}

// ---- Size and times -----------------------------------------------------------------------------

Ref getFileSize(Ref path, rts::World) {
  return C::with_location("getFileSize", [&] {
    // Unlike the time getters, the empty path is not turned into "." here.
    return Px::fileSizeFromMetadata(Px::getFileMetadata(path, rts::World{}));
  });
}

Ref getAccessTime(Ref path, rts::World) {
  return C::with_location("getAccessTime", [&] {
    return Px::accessTimeFromMetadata(Px::getFileMetadata(C::emptyToCurDir(path), rts::World{}));
  });
}

Ref getModificationTime(Ref path, rts::World) {
  return C::with_location("getModificationTime", [&] {
    return Px::modificationTimeFromMetadata(
        Px::getFileMetadata(C::emptyToCurDir(path), rts::World{}));
  });
}

namespace {
// A UTCTime as picoseconds since the epoch: exact, whatever the day.
Ref posix_picoseconds(Ref utc) {
  utc = rts::eval(utc);
  // The day field minus the epoch day gives the whole days. For example, two days after the epoch
  // with 5 picoseconds into the day gives 2 * kPicosPerDay + 5, all in Integer arithmetic, so
  // nothing overflows.
  Ref days = Integer::integerSub(Time::UTCTime_field<0>(utc),
                                 Integer::integerFromInt64_h(Time::kEpochDay));
  return Integer::integerAdd(
      Integer::integerMul(days, Integer::integerFromInt64_h(Time::kPicosPerDay)),
      Time::UTCTime_field<1>(utc));
}

Ref maybe_posix(Ref maybe_time) {
  // Nothing is passed on as it is; for Just, the conversion is wrapped in a thunk, so it runs only
  // when setTimes reads it.
  maybe_time = rts::eval(maybe_time);
  if (maybe_time.tag() == Kiv::Internal::Base::Nothing_con) return maybe_time;
  return Kiv::Internal::Base::Just(
      rts::thunk<posix_picoseconds>(Kiv::Internal::Base::Just_field<0>(maybe_time)));
}

bool is_nothing(Ref m) { return rts::eval(m).tag() == Kiv::Internal::Base::Nothing_con; }
}  // namespace

Ref setFileTimes(Ref path, Ref atime, Ref mtime, rts::World) {
  // Both times are forced here. With neither set, the path is never examined, so even a missing
  // path returns unit.
  if (is_nothing(atime) && is_nothing(mtime)) return Kiv::Tuple::Unit;
  return with_location_path("setFileTimes", path, [&] {
    return Px::setTimes(C::emptyToCurDir(path),
                        Kiv::Tuple::Tuple2(maybe_posix(atime), maybe_posix(mtime)), rts::World{});
  });
}

Ref setAccessTime(Ref path, Ref time, rts::World) {
  return C::with_location("setAccessTime", [&] {
    // The modification time is passed as Nothing, so only the access time changes; failures carry
    // both this name and setFileTimes's.
    return setFileTimes(path, Kiv::Internal::Base::Just(time), Kiv::Internal::Base::Nothing,
                        rts::World{});
  });
}

Ref setModificationTime(Ref path, Ref time, rts::World) {
  return C::with_location("setModificationTime", [&] {
    return setFileTimes(path, Kiv::Internal::Base::Nothing, Kiv::Internal::Base::Just(time),
                        rts::World{});
  });
}

// ---- Listing ------------------------------------------------------------------------------------

Ref getDirectoryContents(Ref path, rts::World) {
  return with_location_path("getDirectoryContents", path,
                            [&] { return Px::getDirectoryContentsInternal(path, rts::World{}); });
}

Ref listDirectory(Ref path, rts::World) {
  // The dot entries are removed from the finished listing, so every failure comes from the call
  // above and carries its location.
  return C::dropSpecialDotDirs(getDirectoryContents(path, rts::World{}));
}

// constinit makes each closure a compile-time constant, so other translation units can use it
// during their own static initialization without depending on initialization order.
constinit const Ref getPermissions_closure = RTS_FUN(getPermissions);
constinit const Ref setPermissions_closure = RTS_FUN(setPermissions);
constinit const Ref copyPermissions_closure = RTS_FUN(copyPermissions);
constinit const Ref setOwnerReadable_closure = RTS_FUN(setOwnerReadable);
constinit const Ref setOwnerWritable_closure = RTS_FUN(setOwnerWritable);
constinit const Ref setOwnerExecutable_closure = RTS_FUN(setOwnerExecutable);
constinit const Ref setOwnerSearchable_closure = RTS_FUN(setOwnerSearchable);
constinit const Ref doesPathExist_closure = RTS_FUN(doesPathExist);
constinit const Ref doesFileExist_closure = RTS_FUN(doesFileExist);
constinit const Ref doesDirectoryExist_closure = RTS_FUN(doesDirectoryExist);
constinit const Ref pathIsSymbolicLink_closure = RTS_FUN(pathIsSymbolicLink);
constinit const Ref getSymbolicLinkTarget_closure = RTS_FUN(getSymbolicLinkTarget);
constinit const Ref getFileSize_closure = RTS_FUN(getFileSize);
constinit const Ref getAccessTime_closure = RTS_FUN(getAccessTime);
constinit const Ref getModificationTime_closure = RTS_FUN(getModificationTime);
constinit const Ref setFileTimes_closure = RTS_FUN(setFileTimes);
constinit const Ref setAccessTime_closure = RTS_FUN(setAccessTime);
constinit const Ref setModificationTime_closure = RTS_FUN(setModificationTime);
constinit const Ref getDirectoryContents_closure = RTS_FUN(getDirectoryContents);
constinit const Ref listDirectory_closure = RTS_FUN(listDirectory);

}  // namespace System::Directory::OsPath
