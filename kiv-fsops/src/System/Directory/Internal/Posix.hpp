// Module System.Directory.Internal.Posix: the layer through which the directory operations reach
// the system: file status, removal, modes and times relative to an open directory, real paths,
// directory streams, permissions and the copying of file contents.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "System/Directory/Internal/Posix.data.hpp"
#include "rts/rts.hpp"

namespace System::Directory::Internal::Posix {

/*
 * Note [Calls relative to a directory]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~
 * The at-family (getMetadataAt, removePathAt, setModeAt, openRaw) takes an optional directory
 * handle, `Maybe RawHandle`: Nothing stands for the working directory (AT_FDCWD), Just fd for an
 * open directory, against which the path is resolved.  A recursive removal walks a tree this
 * way: each entry is reached by its name inside its parent's descriptor, never by a path built
 * from the root, so replacing a directory of the tree by a symbolic link while the walk runs
 * cannot lead it outside the tree (the descriptors are opened with O_NOFOLLOW).
 *
 * A RawHandle is a descriptor, boxed as a CInt.  A path is handed to the C library as a
 * NUL-terminated copy; a path holding a NUL byte is refused with InvalidArgument before any call,
 * since the C library would silently act on its prefix.  A failed call raises the IOException of
 * errno whose location is the C function's name and whose path is the path given.
 */

// ---- Constants ----------------------------------------------------------------------------------

inline constexpr int c_AT_FDCWD = -100;
inline constexpr int c_AT_SYMLINK_NOFOLLOW = 0x100;
inline constexpr int c_AT_REMOVEDIR = 0x200;
inline constexpr int c_PATH_MAX = 4096;
inline constexpr uint32_t allWriteMode = 0222;
inline constexpr uint32_t directoryCreationMode = 0777;
inline constexpr uint32_t forceRemoveMode = 0700;
inline constexpr bool linkToDirectoryIsDirectory = false;
inline constexpr bool filesAlwaysRemovable = true;

// ---- The at-family ------------------------------------------------------------------------------

/// getMetadataAt follow dir path: fstatat, with AT_SYMLINK_NOFOLLOW for NoFollow.
rts::Ref getMetadataAt(rts::Ref follow, rts::Ref dir, rts::Ref path, rts::World);
/// removePathAt type dir path: unlinkat, with AT_REMOVEDIR for Directory and DirectoryLink.
rts::Ref removePathAt(rts::Ref file_type, rts::Ref dir, rts::Ref path, rts::World);
/// setModeAt follow dir path mode: fchmodat, with AT_SYMLINK_NOFOLLOW for NoFollow.
rts::Ref setModeAt(rts::Ref follow, rts::Ref dir, rts::Ref path, rts::Ref mode, rts::World);
/// openRaw follow dir path: openat read-only, non-blocking, close-on-exec, no controlling
/// terminal, and O_NOFOLLOW for NoFollow; retried while interrupted.
rts::Ref openRaw(rts::Ref follow, rts::Ref dir, rts::Ref path, rts::World);
rts::Ref closeRaw(rts::Ref fd, rts::World);
/// openRaw NoFollow dir path with O_DIRECTORY as well: the directory itself or a failure, never a
/// link nor any other kind of entry (the recursive removal's open).
rts::Ref open_directory_at(rts::Ref dir, rts::Ref path);

// ---- Times --------------------------------------------------------------------------------------

/// setTimes path (access, modification): utimensat relative to the working directory, following
/// links; an absent time (Nothing) is left as it is.  Times are picoseconds since the epoch.
rts::Ref setTimes(rts::Ref path, rts::Ref times, rts::World);

// ---- Real paths and directory streams -----------------------------------------------------------

rts::Ref realPath(rts::Ref path, rts::World);
/// withRealpath cpath action: the action on a Ptr to the resolved path, valid while it runs.
rts::Ref withRealpath(rts::Ref cpath, rts::Ref action, rts::World);
rts::Ref canonicalizePathSimplify(rts::Ref path, rts::World);
/// An absolute path: the path itself when it starts with '/', else the working directory joined
/// with it (joined when the result is first examined).
rts::Ref prependCurrentDirectory(rts::Ref path, rts::World);
/// A directory stream on a duplicate of the descriptor (the descriptor stays the caller's).
rts::Ref openDirFromFd(rts::Ref fd, rts::World);
/// Every name of the stream, in the order read, "." and ".." included.
rts::Ref readDirStreamToEnd(rts::Ref stream, rts::World);
rts::Ref closeDirStream(rts::Ref stream, rts::World);
rts::Ref readDirToEnd(rts::Ref fd, rts::World);
rts::Ref getDirectoryContentsInternal(rts::Ref path, rts::World);

// ---- Metadata -----------------------------------------------------------------------------------

rts::Ref getFileMetadata(rts::Ref path, rts::World);
rts::Ref getSymbolicLinkMetadata(rts::Ref path, rts::World);
/// File, SymbolicLink or Directory (pipes, sockets and devices are File).
rts::Ref fileTypeFromMetadata(rts::Ref m);
rts::Ref fileSizeFromMetadata(rts::Ref m);
rts::Ref modeFromMetadata(rts::Ref m);
/// The times as UTCTime values (day number and picoseconds since midnight).
rts::Ref accessTimeFromMetadata(rts::Ref m);
rts::Ref modificationTimeFromMetadata(rts::Ref m);
const struct stat& status_of(rts::Ref m);
/// A UTCTime of seconds and nanoseconds since the epoch, exact.
rts::Ref utc_time_of(int64_t seconds, int64_t nanoseconds);

// ---- Permissions and modes ----------------------------------------------------------------------

rts::Ref getAccessPermissions(rts::Ref path, rts::World);
rts::Ref setAccessPermissions(rts::Ref path, rts::Ref permissions, rts::World);
rts::Ref setFilePermissions(rts::Ref path, rts::Ref mode, rts::World);
rts::Ref setFileMode(rts::Ref path, rts::Ref mode, rts::World);
rts::Ref hasWriteMode(rts::Ref mode);
rts::Ref setWriteMode(rts::Ref on, rts::Ref mode);
rts::Ref setForceRemoveMode(rts::Ref mode);
rts::Ref atWhetherFollow(rts::Ref follow);

// ---- Ownership and copying ----------------------------------------------------------------------

rts::Ref copyOwnerFromStatus(rts::Ref m, rts::Ref dst, rts::World);
rts::Ref copyGroupFromStatus(rts::Ref m, rts::Ref dst, rts::World);
rts::Ref tryCopyOwnerAndGroupFromStatus(rts::Ref m, rts::Ref dst, rts::World);
/// copyFileContents src dst: the source is opened first, so a source that cannot be opened
/// leaves the destination untouched; then the destination is created or truncated.
rts::Ref copyFileContents(rts::Ref src, rts::Ref dst, rts::World);
rts::Ref copyFileWithMetadataInternal(rts::Ref copy_permissions, rts::Ref copy_times, rts::Ref src,
                                      rts::Ref dst, rts::World);

// ---- One call each ------------------------------------------------------------------------------

rts::Ref createDirectoryInternal(rts::Ref path, rts::World);
/// removePathInternal is_dir path: rmdir for True, unlink for False.
rts::Ref removePathInternal(rts::Ref is_dir, rts::Ref path, rts::World);
rts::Ref renamePathInternal(rts::Ref from, rts::Ref to, rts::World);
/// createSymbolicLink is_dir target link: the flag is not used on this system.
rts::Ref createSymbolicLink(rts::Ref is_dir, rts::Ref target, rts::Ref link, rts::World);
rts::Ref createHardLink(rts::Ref existing, rts::Ref link, rts::World);
rts::Ref setCurrentDirectoryInternal(rts::Ref path, rts::World);
rts::Ref getCurrentDirectoryInternal(rts::World);
rts::Ref readSymbolicLink(rts::Ref path, rts::World);
rts::Ref simplify(rts::Ref path);

// ---- The C calls themselves ---------------------------------------------------------------------

rts::Ref c_fstatat(rts::Ref dirfd, rts::Ref path, rts::Ref buf, rts::Ref flags, rts::World);
rts::Ref c_fchmodat(rts::Ref dirfd, rts::Ref path, rts::Ref mode, rts::Ref flags, rts::World);
rts::Ref c_unlinkat(rts::Ref dirfd, rts::Ref path, rts::Ref flags, rts::World);
rts::Ref c_realpath(rts::Ref path, rts::Ref buf, rts::World);
rts::Ref c_free(rts::Ref p, rts::World);

/// The descriptor of a Maybe RawHandle: AT_FDCWD for Nothing.
int dir_fd(rts::Ref dir);
/// A NUL-terminated copy of a path; a NUL byte inside raises InvalidArgument at `location`.
std::string c_path(rts::Ref path, const char* location);

extern const rts::Ref getMetadataAt_closure, removePathAt_closure, setModeAt_closure,
    openRaw_closure, closeRaw_closure, setTimes_closure, realPath_closure, withRealpath_closure,
    canonicalizePathSimplify_closure, prependCurrentDirectory_closure, openDirFromFd_closure,
    readDirStreamToEnd_closure, closeDirStream_closure, readDirToEnd_closure,
    getDirectoryContentsInternal_closure, getFileMetadata_closure, getSymbolicLinkMetadata_closure,
    fileTypeFromMetadata_closure, fileSizeFromMetadata_closure, modeFromMetadata_closure,
    accessTimeFromMetadata_closure, modificationTimeFromMetadata_closure,
    getAccessPermissions_closure, setAccessPermissions_closure, setFilePermissions_closure,
    setFileMode_closure, hasWriteMode_closure, setWriteMode_closure, setForceRemoveMode_closure,
    atWhetherFollow_closure, copyOwnerFromStatus_closure, copyGroupFromStatus_closure,
    tryCopyOwnerAndGroupFromStatus_closure, copyFileContents_closure,
    copyFileWithMetadataInternal_closure, createDirectoryInternal_closure,
    removePathInternal_closure, renamePathInternal_closure, createSymbolicLink_closure,
    createHardLink_closure, setCurrentDirectoryInternal_closure,
    getCurrentDirectoryInternal_closure, readSymbolicLink_closure, simplify_closure,
    c_fstatat_closure, c_fchmodat_closure, c_unlinkat_closure, c_realpath_closure, c_free_closure;

}  // namespace System::Directory::Internal::Posix
