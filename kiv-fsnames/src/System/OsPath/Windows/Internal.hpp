// Module System.OsPath.Windows.Internal: paths as strings of 16-bit units under the Windows rules.
#pragma once

#include "System/FilePath/Internal/Operations.hpp"
#include "System/OsPath/Strings.hpp"
#include "rts/rts.hpp"

namespace System::OsPath::Windows::Internal {

/*
 * The operations of System.FilePath.Windows on WindowsPath values: on every path the same
 * result, unit for unit, as the character operation gives on the list of characters with the
 * units' codes.  Where the two readings of a path part is characters above U+FFFF: a surrogate
 * pair is two units here, and a unit has no case of its own, so equalFilePath and makeRelative
 * tell apart two paths that differ only in the case of such characters ('\x{10400}' against
 * '\x{10428}'), which the character module finds equal.  No unit a rule tests for lies in a
 * surrogate pair, so everything else agrees.
 *
 * A string of odd byte length is refused by the even-length assertion when an operation reads
 * one of its units; an operation that returns or copies an argument without reading it passes
 * it on as it is (joinDrive "" x is x, combine x "" is x, and joinDrive copies its second
 * argument behind the first unread).
 */

// The units of the rules ('\', ';', '.', '/', ':') as static Word16 boxes, and ['\', '/']; every
// operation; the drive readers of System.FilePath.Windows on 16-bit units.
KIV_WINDOWS_PATH_DECLARATIONS

/// toLower u: the simple lower-case mapping of the unit's code, cut to 16 bits; a surrogate has
/// no mapping (toLower 0x0041 is 0x0061, toLower 0x0130 is 0x0069, toLower 0xD801 is 0xD801).
rts::Ref toLower(rts::Ref u);
extern const rts::Ref toLower_closure;

}  // namespace System::OsPath::Windows::Internal
