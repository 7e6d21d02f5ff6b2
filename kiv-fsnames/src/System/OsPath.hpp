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

namespace Native = ::System::OsPath::Posix::Internal;

using Native::extSeparator;
using Native::pathSeparator;
using Native::pathSeparators;
using Native::searchPathSeparator;

// The 8-bit module's operations themselves.
using Native::addExtension;
using Native::addExtension_closure;
using Native::addTrailingPathSeparator;
using Native::addTrailingPathSeparator_closure;
using Native::combine;
using Native::combine_closure;
using Native::dropDrive;
using Native::dropDrive_closure;
using Native::dropExtension;
using Native::dropExtension_closure;
using Native::dropExtensions;
using Native::dropExtensions_closure;
using Native::dropFileName;
using Native::dropFileName_closure;
using Native::dropTrailingPathSeparator;
using Native::dropTrailingPathSeparator_closure;
using Native::equalFilePath;
using Native::equalFilePath_closure;
using Native::hasDrive;
using Native::hasDrive_closure;
using Native::hasExtension;
using Native::hasExtension_closure;
using Native::hasTrailingPathSeparator;
using Native::hasTrailingPathSeparator_closure;
using Native::isAbsolute;
using Native::isAbsolute_closure;
using Native::isDrive;
using Native::isDrive_closure;
using Native::isExtensionOf;
using Native::isExtensionOf_closure;
using Native::isExtSeparator;
using Native::isExtSeparator_closure;
using Native::isPathSeparator;
using Native::isPathSeparator_closure;
using Native::isRelative;
using Native::isRelative_closure;
using Native::isSearchPathSeparator;
using Native::isSearchPathSeparator_closure;
using Native::isValid;
using Native::isValid_closure;
using Native::joinDrive;
using Native::joinDrive_closure;
using Native::makeRelative;
using Native::makeRelative_closure;
using Native::makeValid;
using Native::makeValid_closure;
using Native::normalise;
using Native::normalise_closure;
using Native::op_lt_dot_gt;
using Native::op_lt_dot_gt_closure;
using Native::op_lt_slash_gt;
using Native::op_lt_slash_gt_closure;
using Native::op_minus_lt_dot_gt;
using Native::op_minus_lt_dot_gt_closure;
using Native::replaceBaseName;
using Native::replaceBaseName_closure;
using Native::replaceDirectory;
using Native::replaceDirectory_closure;
using Native::replaceExtension;
using Native::replaceExtension_closure;
using Native::replaceExtensions;
using Native::replaceExtensions_closure;
using Native::replaceFileName;
using Native::replaceFileName_closure;
using Native::splitDirectories;
using Native::splitDirectories_closure;
using Native::splitSearchPath;
using Native::splitSearchPath_closure;
using Native::takeBaseName;
using Native::takeBaseName_closure;
using Native::takeDirectory;
using Native::takeDirectory_closure;
using Native::takeDrive;
using Native::takeDrive_closure;
using Native::takeExtension;
using Native::takeExtension_closure;
using Native::takeExtensions;
using Native::takeExtensions_closure;
using Native::takeFileName;
using Native::takeFileName_closure;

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
