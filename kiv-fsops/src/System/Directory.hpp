// Module System.Directory: the directory operations with paths as character strings.
#pragma once

#include "System/Directory/OsPath/Query.hpp"
#include "rts/rts.hpp"

namespace System::Directory {

/*
 * Every operation converts its path arguments with the file-system encoding, left to right and
 * each list whole, before it does anything else; then it runs the operation of the same name in
 * System.Directory.OsPath and converts the paths it returns, lists whole.  A path that cannot be
 * converted fails with the conversion's error: an argument before the file system is touched
 * (for two paths also when only the second fails), a result after the operation has run.  The
 * operation's own failures pass through unchanged.
 */

rts::Ref createDirectory(rts::Ref path, rts::World);
rts::Ref createDirectoryIfMissing(rts::Ref parents, rts::Ref path, rts::World);
rts::Ref removeDirectory(rts::Ref path, rts::World);
rts::Ref removeDirectoryRecursive(rts::Ref path, rts::World);
rts::Ref removePathForcibly(rts::Ref path, rts::World);
rts::Ref removeFile(rts::Ref path, rts::World);
rts::Ref renameDirectory(rts::Ref from, rts::Ref to, rts::World);
rts::Ref renameFile(rts::Ref from, rts::Ref to, rts::World);
rts::Ref renamePath(rts::Ref from, rts::Ref to, rts::World);
rts::Ref createFileLink(rts::Ref target, rts::Ref link, rts::World);
rts::Ref createDirectoryLink(rts::Ref target, rts::Ref link, rts::World);
rts::Ref removeDirectoryLink(rts::Ref path, rts::World);
rts::Ref copyFile(rts::Ref src, rts::Ref dst, rts::World);
rts::Ref copyFileWithMetadata(rts::Ref src, rts::Ref dst, rts::World);
rts::Ref copyPermissions(rts::Ref src, rts::Ref dst, rts::World);
rts::Ref getPermissions(rts::Ref path, rts::World);
rts::Ref setPermissions(rts::Ref path, rts::Ref permissions, rts::World);
rts::Ref doesPathExist(rts::Ref path, rts::World);
rts::Ref doesFileExist(rts::Ref path, rts::World);
rts::Ref doesDirectoryExist(rts::Ref path, rts::World);
rts::Ref pathIsSymbolicLink(rts::Ref path, rts::World);
/// The same operation as pathIsSymbolicLink.
rts::Ref isSymbolicLink(rts::Ref path, rts::World);
rts::Ref getSymbolicLinkTarget(rts::Ref path, rts::World);
rts::Ref getFileSize(rts::Ref path, rts::World);
rts::Ref getAccessTime(rts::Ref path, rts::World);
rts::Ref getModificationTime(rts::Ref path, rts::World);
rts::Ref setAccessTime(rts::Ref path, rts::Ref time, rts::World);
rts::Ref setModificationTime(rts::Ref path, rts::Ref time, rts::World);
rts::Ref getDirectoryContents(rts::Ref path, rts::World);
rts::Ref listDirectory(rts::Ref path, rts::World);
rts::Ref getCurrentDirectory(rts::World);
rts::Ref setCurrentDirectory(rts::Ref path, rts::World);
rts::Ref withCurrentDirectory(rts::Ref dir, rts::Ref act, rts::World);
rts::Ref getHomeDirectory(rts::World);
rts::Ref getUserDocumentsDirectory(rts::World);
rts::Ref getAppUserDataDirectory(rts::Ref name, rts::World);
rts::Ref getTemporaryDirectory(rts::World);
rts::Ref getXdgDirectory(rts::Ref kind, rts::Ref path, rts::World);
rts::Ref getXdgDirectoryList(rts::Ref kind, rts::World);
rts::Ref makeAbsolute(rts::Ref path, rts::World);
rts::Ref canonicalizePath(rts::Ref path, rts::World);
rts::Ref makeRelativeToCurrentDirectory(rts::Ref path, rts::World);
rts::Ref findExecutable(rts::Ref name, rts::World);
rts::Ref findExecutables(rts::Ref name, rts::World);
rts::Ref findExecutablesInDirectories(rts::Ref dirs, rts::Ref name, rts::World);
rts::Ref findFile(rts::Ref dirs, rts::Ref name, rts::World);
rts::Ref findFiles(rts::Ref dirs, rts::Ref name, rts::World);
/// The predicate is an action on the candidate as a character string.
rts::Ref findFileWith(rts::Ref pred, rts::Ref dirs, rts::Ref name, rts::World);
rts::Ref findFilesWith(rts::Ref pred, rts::Ref dirs, rts::Ref name, rts::World);

/// Permissions with all four fields False.
rts::Ref emptyPermissions();
/// The extension of executables as a string: empty here.
rts::Ref exeExtension();
using OsPath::setOwnerExecutable;
using OsPath::setOwnerReadable;
using OsPath::setOwnerSearchable;
using OsPath::setOwnerWritable;

}  // namespace System::Directory
