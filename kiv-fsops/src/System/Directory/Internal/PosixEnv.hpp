// Module System.Directory.Internal.Posix, continued: the well-known directories and the
// environment, as the operations that answer "where" need them.
#pragma once

#include "rts/rts.hpp"

namespace System::Directory::Internal::Posix {

/*
 * The environment is read afresh on every call; nothing is cached but the literal paths.  A
 * variable that is set to the empty text is set: HOME="" gives the empty home directory and no
 * password look-up, TMPDIR="" the empty temporary directory.
 */

/// $HOME when set, else the home field of the effective user's password entry.
rts::Ref getHomeDirectoryInternal(rts::World);
rts::Ref getUserDocumentsDirectoryInternal(rts::World);
/// The home directory, "/." and the name, joined byte for byte ("/home/u/" and "x" give
/// "/home/u//.x").
rts::Ref getAppUserDataDirectoryInternal(rts::Ref name, rts::World);
/// getXdgDirectoryFallback getHome kind: the home directory (getHome run) joined with
/// ".local/share", ".config", ".cache" or ".local/state".
rts::Ref getXdgDirectoryFallback(rts::Ref get_home, rts::Ref kind, rts::World);
/// ["/usr/local/share/", "/usr/share/"] for XdgDataDirs, ["/etc/xdg"] for XdgConfigDirs.
rts::Ref getXdgDirectoryListFallback(rts::Ref kind, rts::World);
/// $TMPDIR when set, else "/tmp".
rts::Ref getTemporaryDirectoryInternal(rts::World);
/// Just the variable's value, or Nothing when it is not set.
rts::Ref lookupEnvOs(rts::Ref name, rts::World);
/// The variable's value; an unset one raises NoSuchThing at "env var \"NAME\" not found".
rts::Ref getEnvOs(rts::Ref name, rts::World);
/// The directories of $PATH in order, an empty element standing for "."; $PATH unset is
/// getEnvOs' failure.
rts::Ref getPath(rts::World);
/// findExecutablesLazyInternal search name: search applied to getPath's directories and name.
rts::Ref findExecutablesLazyInternal(rts::Ref search, rts::Ref name, rts::World);
rts::Ref exeExtensionInternal();

extern const rts::Ref getHomeDirectoryInternal_closure, getUserDocumentsDirectoryInternal_closure,
    getAppUserDataDirectoryInternal_closure, getXdgDirectoryFallback_closure,
    getXdgDirectoryListFallback_closure, getTemporaryDirectoryInternal_closure, lookupEnvOs_closure,
    getEnvOs_closure, getPath_closure, findExecutablesLazyInternal_closure;

}  // namespace System::Directory::Internal::Posix
