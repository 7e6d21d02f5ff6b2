// Module System.Directory.OsPath, continued: what the file system records about an existing
// entry (permissions, existence and type, link targets, sizes, times) and directory listings.
#pragma once

#include <string_view>

#include "rts/rts.hpp"

namespace System::Directory::OsPath {

/*
 * Each operation adds its name to the location of an IOException raised while it runs; those
 * marked "path set" also set the error's path to the argument.  getPermissions, setPermissions,
 * getAccessTime, getModificationTime and setFileTimes read the empty path as ".".
 *
 * The existence tests never raise for a path that cannot be examined: missing, dangling, in an
 * unreadable directory or holding a NUL byte, they answer False.  They ask the system directly
 * and make no error value for such a miss, as a search makes one test per directory.
 */

rts::Ref getPermissions(rts::Ref path, rts::World);
rts::Ref setPermissions(rts::Ref path, rts::Ref permissions, rts::World);
/// copyPermissions src dst: the whole mode word of src (links followed) set on dst (followed).
rts::Ref copyPermissions(rts::Ref src, rts::Ref dst, rts::World);
/// The record with one field replaced by the Bool, stored unevaluated.
rts::Ref setOwnerReadable(rts::Ref b, rts::Ref p);
rts::Ref setOwnerWritable(rts::Ref b, rts::Ref p);
rts::Ref setOwnerExecutable(rts::Ref b, rts::Ref p);
rts::Ref setOwnerSearchable(rts::Ref b, rts::Ref p);

/// Whether anything is at the path once links are followed.
rts::Ref doesPathExist(rts::Ref path, rts::World);
/// Whether the path is there and no directory once links are followed.
rts::Ref doesFileExist(rts::Ref path, rts::World);
/// Whether the path is a directory once links are followed.
rts::Ref doesDirectoryExist(rts::Ref path, rts::World);
/// Whether the path itself is a symbolic link; a path that cannot be examined raises (path set).
rts::Ref pathIsSymbolicLink(rts::Ref path, rts::World);
/// The link's content as stored, not resolved.
rts::Ref getSymbolicLinkTarget(rts::Ref path, rts::World);

/// The size in bytes (of the file a link points to) as an Integer.
rts::Ref getFileSize(rts::Ref path, rts::World);
rts::Ref getAccessTime(rts::Ref path, rts::World);
rts::Ref getModificationTime(rts::Ref path, rts::World);
/// setFileTimes path atime mtime: each a Maybe UTCTime; Nothing leaves that time as it is, and
/// with both Nothing nothing is asked of the system at all (path set).
rts::Ref setFileTimes(rts::Ref path, rts::Ref atime, rts::Ref mtime, rts::World);
rts::Ref setAccessTime(rts::Ref path, rts::Ref time, rts::World);
rts::Ref setModificationTime(rts::Ref path, rts::Ref time, rts::World);

/// Every name in the directory, "." and ".." included, in the order the system gives them
/// (path set).
rts::Ref getDirectoryContents(rts::Ref path, rts::World);
/// The same without "." and ".."; failures read "getDirectoryContents".
rts::Ref listDirectory(rts::Ref path, rts::World);

extern const rts::Ref getPermissions_closure, setPermissions_closure, copyPermissions_closure,
    setOwnerReadable_closure, setOwnerWritable_closure, setOwnerExecutable_closure,
    setOwnerSearchable_closure, doesPathExist_closure, doesFileExist_closure,
    doesDirectoryExist_closure, pathIsSymbolicLink_closure, getSymbolicLinkTarget_closure,
    getFileSize_closure, getAccessTime_closure, getModificationTime_closure, setFileTimes_closure,
    setAccessTime_closure, setModificationTime_closure, getDirectoryContents_closure,
    listDirectory_closure;

/// The status of a path with links followed, without raising: 0 when there is none.  The mode
/// (S_IFMT bits and permissions) otherwise.
unsigned status_mode_quiet(std::string_view path);
/// Runs body; an IOException it raises is raised again with its path set to `path` and
/// `location` added in front.
template <class F>
auto with_location_path(const char* location, rts::Ref path, F&& body) -> decltype(body());
[[noreturn]] void reraise_with_location_path(const rts::LangException& ex, const char* location,
                                             rts::Ref path);

template <class F>
auto with_location_path(const char* location, rts::Ref path, F&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const rts::LangException& ex) {
    reraise_with_location_path(ex, location, path);
  }
}

}  // namespace System::Directory::OsPath
