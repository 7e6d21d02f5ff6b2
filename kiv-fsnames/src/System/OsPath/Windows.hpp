// Module System.OsPath.Windows: every path operation under the Windows rules on WindowsPath
// values.
#pragma once

#include "System/OsPath/Internal/Facade.hpp"
#include "System/OsPath/Internal/Literal.hpp"
#include "System/OsPath/Quote.hpp"
#include "System/OsPath/Strings.hpp"
#include "System/OsPath/Windows/Internal.hpp"
#include "rts/rts.hpp"

namespace System::OsPath::Windows {

/*
 * The operations and constants are those of System.OsPath.Windows.Internal themselves (the same
 * functions and function values); encodeFS and decodeFS convert with UTF-16LE; pstr is the
 * quoter record of WindowsPath literals (Note [Path literals] in Quote.hpp), and
 * R"(C:\x)"_pstr (namespace literals) the same literal for C++.
 */

KIV_PATH_FACADE(::System::OsPath::Windows::Internal, windowsEncodeFS, windowsDecodeFS)

}  // namespace System::OsPath::Windows
