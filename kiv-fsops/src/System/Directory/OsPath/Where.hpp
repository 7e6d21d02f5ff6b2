// Module System.Directory.OsPath, continued: the current directory, absolute and canonical
// paths, the well-known directories and the search for files and executables.
#pragma once

#include "rts/rts.hpp"

namespace System::Directory::OsPath {

/// The working directory; once it has been removed: NoSuchThing, "Current working directory no
/// longer exists".
rts::Ref getCurrentDirectory(rts::World);
rts::Ref setCurrentDirectory(rts::Ref path, rts::World);
/// withCurrentDirectory dir act: act run in dir; the previous working directory is restored
/// however act ends.  The working directory is the whole process's.
rts::Ref withCurrentDirectory(rts::Ref dir, rts::Ref act, rts::World);
/// makeAbsolute path: prefixed with the working directory when relative and simplified
/// lexically; one trailing '/' when the path ends in '/', none otherwise.
rts::Ref makeAbsolute(rts::Ref path, rts::World);
rts::Ref makeRelativeToCurrentDirectory(rts::Ref path, rts::World);

/*
 * Note [Canonical paths]
 * ~~~~~~~~~~~~~~~~~~~~~~
 * canonicalizePath resolves the longest prefix of the absolute path that exists and appends the
 * rest unchanged, ".." included: "/existing/missing/../more" becomes realpath("/existing")
 * followed by "missing/../more", simplified lexically (so "more" stays under "missing", where a
 * later directory named "missing" would put it).  When the first missing component is itself a
 * symbolic link (dangling, or pointing into the missing part), its target is read and the walk
 * starts again on the path it gives, at most 63 times more; a loop of links therefore ends with
 * the path resolved up to the first link, that link not followed.  Only making a relative path
 * absolute can fail (the working directory is gone); every other miss just ends a step.
 */
rts::Ref canonicalizePath(rts::Ref path, rts::World);

rts::Ref getHomeDirectory(rts::World);
rts::Ref getUserDocumentsDirectory(rts::World);
/// The home directory followed by "/." and the name.
rts::Ref getAppUserDataDirectory(rts::Ref name, rts::World);
rts::Ref getTemporaryDirectory(rts::World);
/// getXdgDirectory kind path: $XDG_DATA_HOME (…CONFIG, CACHE, STATE) when it is an absolute
/// path, else the home directory's default, joined with path and simplified.  An empty or
/// relative value counts as unset.
rts::Ref getXdgDirectory(rts::Ref kind, rts::Ref path, rts::World);
/// getXdgDirectoryList kind: the directories of $XDG_DATA_DIRS or $XDG_CONFIG_DIRS in order, or
/// the defaults when the variable is unset or empty.
rts::Ref getXdgDirectoryList(rts::Ref kind, rts::World);
/// The extension of executables: the empty path here.
rts::Ref exeExtension();

/*
 * The searches try dir/name for each directory in order (an absolute name alone, ignoring the
 * directories).  A candidate counts when something that is not a directory is there once links
 * are followed and the predicate, if any, says True; the predicate's failures are raised.
 */
rts::Ref findFile(rts::Ref dirs, rts::Ref name, rts::World);
rts::Ref findFiles(rts::Ref dirs, rts::Ref name, rts::World);
rts::Ref findFileWith(rts::Ref pred, rts::Ref dirs, rts::Ref name, rts::World);
rts::Ref findFilesWith(rts::Ref pred, rts::Ref dirs, rts::Ref name, rts::World);
/// The matches as an effectful list: each candidate is tested, and the predicate applied, only
/// when the list is read that far.
rts::Ref findFilesWithLazy(rts::Ref pred, rts::Ref dirs, rts::Ref name);
/// The executables of the name along $PATH, in its order; $PATH unset raises getEnvOs' error.
rts::Ref findExecutable(rts::Ref name, rts::World);
rts::Ref findExecutables(rts::Ref name, rts::World);
rts::Ref findExecutablesInDirectories(rts::Ref dirs, rts::Ref name, rts::World);

extern const rts::Ref getCurrentDirectory_closure, setCurrentDirectory_closure,
    withCurrentDirectory_closure, makeAbsolute_closure, makeRelativeToCurrentDirectory_closure,
    canonicalizePath_closure, getHomeDirectory_closure, getUserDocumentsDirectory_closure,
    getAppUserDataDirectory_closure, getTemporaryDirectory_closure, getXdgDirectory_closure,
    getXdgDirectoryList_closure, findFile_closure, findFiles_closure, findFileWith_closure,
    findFilesWith_closure, findFilesWithLazy_closure, findExecutable_closure,
    findExecutables_closure, findExecutablesInDirectories_closure;

}  // namespace System::Directory::OsPath
