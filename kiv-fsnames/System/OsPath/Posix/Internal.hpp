// Module System.OsPath.Posix.Internal: paths as strings of 8-bit units under the POSIX rules.
#pragma once

#include "System/FilePath/Internal/Operations.hpp"
#include "System/OsPath/Strings.hpp"
#include "rts/rts.hpp"

namespace System::OsPath::Posix::Internal {

/*
 * The operations of System.FilePath.Posix on PosixPath values, unit for unit the same results
 * (Note [Rules and families] in System/FilePath/Internal/Core.hpp).  Positions are found by
 * index in the array; every result that is not an argument itself is a new array.  splitDrive,
 * splitExtension and splitExtensions return their pair at once; splitFileName and
 * splitFileName_ find the split point first; either way each half is made when examined.
 */

// The units of the rules ('/', ':', '.', NUL, '_') as static Word8 boxes, and ['/'].
extern const rts::StaticObj<1> pathSeparator_closure, searchPathSeparator_closure,
    extSeparator_closure, _nul_closure, _underscore_closure;
extern const rts::StaticObj<2> pathSeparators_closure;
extern const rts::Ref pathSeparator, pathSeparators, searchPathSeparator, extSeparator, _nul,
    _underscore;

KIV_PATH_OPERATIONS(KIV_PATH_DECLARE1, KIV_PATH_DECLARE2)
KIV_PATH_DECLARE_OPERATORS

/// isRelativeDrive d: a letter, ':' and no separator after them; false on every POSIX drive.
rts::Ref isRelativeDrive(rts::Ref d);
extern const rts::Ref isRelativeDrive_closure;

}  // namespace System::OsPath::Posix::Internal
