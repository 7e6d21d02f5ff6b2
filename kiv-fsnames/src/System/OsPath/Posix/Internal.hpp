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

// The units of the rules ('/', ':', '.', NUL, '_') as static Word8 boxes, and ['/']; every
// operation; isRelativeDrive.
KIV_POSIX_PATH_DECLARATIONS

}  // namespace System::OsPath::Posix::Internal
