// Module System.Directory.OsPath, continued: copying files.
#pragma once

#include "rts/rts.hpp"

namespace System::Directory::OsPath {

/*
 * Note [Replacing a file]
 * ~~~~~~~~~~~~~~~~~~~~~~~
 * copyFile writes the copy into a new temporary file beside the destination (".copyFileXXXXXX.tmp"
 * in the destination's directory, created exclusively) and renames it over the destination, so
 * the destination is either untouched or replaced whole, as other processes see it.  The whole
 * procedure runs with asynchronous exceptions masked; they are let in only while the data and the
 * permission bits are copied (the bits through the open temporary file's descriptor, before it is
 * closed, never through its path).  On any failure, interruption included, the temporary file is
 * removed and the failure raised; a source that cannot be opened therefore leaves an existing
 * destination as it was.  Failures read "copyFile:atomicCopyFileContents:withReplacementFile:"
 * followed by the step that failed.
 *
 * Copying a file onto itself, the same device and inode reached by any path (the same name, a
 * hard link, a symbolic link), is refused before anything is opened: copyFileWithMetadata would
 * truncate the very file it reads, and copyFile would break the link it was given.
 */

/// copyFile src dst: the contents and the permission bits (when they can be set); not the times.
rts::Ref copyFile(rts::Ref src, rts::Ref dst, rts::World);
/// copyFileWithMetadata src dst: the contents, owner and group (where permitted), the whole mode
/// and the access and modification times.  The destination is written in place.
rts::Ref copyFileWithMetadata(rts::Ref src, rts::Ref dst, rts::World);
/// copyFileToHandle src h: the source's bytes written to h, which is neither flushed nor closed.
rts::Ref copyFileToHandle(rts::Ref src, rts::Ref h, rts::World);
/// The metadata's mode word set on the path (links followed).
rts::Ref copyPermissionsFromMetadata(rts::Ref m, rts::Ref path, rts::World);
/// The metadata's access and modification times set on the path.
rts::Ref copyTimesFromMetadata(rts::Ref m, rts::Ref path, rts::World);

extern const rts::Ref copyFile_closure, copyFileWithMetadata_closure, copyFileToHandle_closure,
    copyPermissionsFromMetadata_closure, copyTimesFromMetadata_closure;

}  // namespace System::Directory::OsPath
