// Module System.OsPath: the native facade, paths as OsPath values under this build's (POSIX)
// rules.
#pragma once

#include "System/OsPath/Posix/Internal.hpp"
#include "System/OsPath/Strings.hpp"
#include "rts/rts.hpp"

namespace System::OsPath {

/*
 * An OsPath is a PosixPath on this build (Note [OS-native strings] in System/OsPath/Strings.hpp),
 * so the facade's constants and most of its operations are those of System.OsPath.Posix.Internal
 * themselves: the same functions and function values.  The pair operations are the facade's
 * own: they return the pair without examining the path, and each half comes from one shared,
 * suspended call of the 8-bit operation.
 */

namespace PI = ::System::OsPath::Posix::Internal;

using PI::extSeparator;
using PI::pathSeparator;
using PI::pathSeparators;
using PI::searchPathSeparator;

// The 8-bit module's operations themselves.
using PI::addExtension;
using PI::addExtension_closure;
using PI::addTrailingPathSeparator;
using PI::addTrailingPathSeparator_closure;
using PI::combine;
using PI::combine_closure;
using PI::dropDrive;
using PI::dropDrive_closure;
using PI::dropExtension;
using PI::dropExtension_closure;
using PI::dropExtensions;
using PI::dropExtensions_closure;
using PI::dropFileName;
using PI::dropFileName_closure;
using PI::dropTrailingPathSeparator;
using PI::dropTrailingPathSeparator_closure;
using PI::equalFilePath;
using PI::equalFilePath_closure;
using PI::hasDrive;
using PI::hasDrive_closure;
using PI::hasExtension;
using PI::hasExtension_closure;
using PI::hasTrailingPathSeparator;
using PI::hasTrailingPathSeparator_closure;
using PI::isAbsolute;
using PI::isAbsolute_closure;
using PI::isDrive;
using PI::isDrive_closure;
using PI::isExtensionOf;
using PI::isExtensionOf_closure;
using PI::isExtSeparator;
using PI::isExtSeparator_closure;
using PI::isPathSeparator;
using PI::isPathSeparator_closure;
using PI::isRelative;
using PI::isRelative_closure;
using PI::isSearchPathSeparator;
using PI::isSearchPathSeparator_closure;
using PI::isValid;
using PI::isValid_closure;
using PI::joinDrive;
using PI::joinDrive_closure;
using PI::makeRelative;
using PI::makeRelative_closure;
using PI::makeValid;
using PI::makeValid_closure;
using PI::normalise;
using PI::normalise_closure;
using PI::op_lt_dot_gt;
using PI::op_lt_dot_gt_closure;
using PI::op_lt_slash_gt;
using PI::op_lt_slash_gt_closure;
using PI::op_minus_lt_dot_gt;
using PI::op_minus_lt_dot_gt_closure;
using PI::replaceBaseName;
using PI::replaceBaseName_closure;
using PI::replaceDirectory;
using PI::replaceDirectory_closure;
using PI::replaceExtension;
using PI::replaceExtension_closure;
using PI::replaceExtensions;
using PI::replaceExtensions_closure;
using PI::replaceFileName;
using PI::replaceFileName_closure;
using PI::splitDirectories;
using PI::splitDirectories_closure;
using PI::splitSearchPath;
using PI::splitSearchPath_closure;
using PI::takeBaseName;
using PI::takeBaseName_closure;
using PI::takeDirectory;
using PI::takeDirectory_closure;
using PI::takeDrive;
using PI::takeDrive_closure;
using PI::takeExtension;
using PI::takeExtension_closure;
using PI::takeExtensions;
using PI::takeExtensions_closure;
using PI::takeFileName;
using PI::takeFileName_closure;

// Computed here from the 8-bit operations, with the same results.

/// stripExtension e x: the 8-bit module's result.
rts::Ref stripExtension(rts::Ref e, rts::Ref x);
/// The pair at once; each half from one shared, suspended call of the 8-bit operation.
rts::Ref splitFileName(rts::Ref x);
rts::Ref splitDrive(rts::Ref x);
rts::Ref splitExtension(rts::Ref x);
rts::Ref splitExtensions(rts::Ref x);
/// joinPath: the right fold of combine over the list, ending in the empty path.
rts::Ref joinPath(rts::Ref paths);
/// splitPath: the drive when it is not empty, then the components of the rest.
rts::Ref splitPath(rts::Ref x);
extern const rts::Ref stripExtension_closure, splitFileName_closure, splitDrive_closure,
    splitExtension_closure, splitExtensions_closure, joinPath_closure, splitPath_closure;

/// encodeFS: a string in the file-system encoding, as an action; decodeFS the other way.
rts::Ref encodeFS(rts::Ref s, rts::World);
rts::Ref decodeFS(rts::Ref p, rts::World);
extern const rts::Ref encodeFS_closure, decodeFS_closure;

}  // namespace System::OsPath
