// Module System.Directory.OsPath: the directory operations on OS-native paths.  This part:
// creating, removing and renaming files, directories and symbolic links.
#pragma once

#include "System/Directory/Internal/Common.hpp"
#include "rts/rts.hpp"

namespace System::Directory::OsPath {

/*
 * Every operation is an action on OsPath values that raises an IOException on failure.  The
 * operations that name themselves in the error's location do so for every IOException raised
 * while they run ("renameFile:renamePath:rename"); createDirectory, createDirectoryIfMissing,
 * removeFile and removeDirectory leave the system's error as it is.
 */

rts::Ref createDirectory(rts::Ref path, rts::World);
/// createDirectoryIfMissing parents path: creates the path, and with parents set its missing
/// parents too, trying the whole path first and working back to the deepest existing one.
/// An existing directory (or a link to one) is success; anything else already there is the
/// creation's failure.
rts::Ref createDirectoryIfMissing(rts::Ref parents, rts::Ref path, rts::World);
rts::Ref removeFile(rts::Ref path, rts::World);
rts::Ref removeDirectory(rts::Ref path, rts::World);
/// removeDirectoryRecursive path: a directory and everything in it; symbolic links inside are
/// removed, never followed.  A path that is not a directory (a link to one included) is refused.
rts::Ref removeDirectoryRecursive(rts::Ref path, rts::World);
/// removePathForcibly path: whatever is at the path, also read-only directories (the owner's
/// permissions are added first); a missing path or an entry that vanishes meanwhile is no error.
/// Every entry is tried; the first failure is raised at the end.
rts::Ref removePathForcibly(rts::Ref path, rts::World);
rts::Ref renameFile(rts::Ref from, rts::Ref to, rts::World);
rts::Ref renameDirectory(rts::Ref from, rts::Ref to, rts::World);
rts::Ref renamePath(rts::Ref from, rts::Ref to, rts::World);
/// createFileLink target link: a symbolic link at `link` pointing at `target`.
rts::Ref createFileLink(rts::Ref target, rts::Ref link, rts::World);
rts::Ref createDirectoryLink(rts::Ref target, rts::Ref link, rts::World);
rts::Ref removeDirectoryLink(rts::Ref path, rts::World);
/// Whether the path is a directory once symbolic links are followed.
rts::Ref pathIsDirectory(rts::Ref path, rts::World);

extern const rts::Ref createDirectory_closure, createDirectoryIfMissing_closure, removeFile_closure,
    removeDirectory_closure, removeDirectoryRecursive_closure, removePathForcibly_closure,
    renameFile_closure, renameDirectory_closure, renamePath_closure, createFileLink_closure,
    createDirectoryLink_closure, removeDirectoryLink_closure, pathIsDirectory_closure;

}  // namespace System::Directory::OsPath
