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

namespace Module = ::System::OsPath::Windows::Internal;

using Module::extSeparator;
using Module::pathSeparator;
using Module::pathSeparators;
using Module::searchPathSeparator;
KIV_FACADE_OPERATIONS(KIV_FACADE_USING)
using Module::op_lt_dot_gt;
using Module::op_lt_dot_gt_closure;
using Module::op_lt_slash_gt;
using Module::op_lt_slash_gt_closure;
using Module::op_minus_lt_dot_gt;
using Module::op_minus_lt_dot_gt_closure;

/// encodeFS s: an action giving s encoded as UTF-16LE; decodeFS the reverse.
inline constexpr auto& encodeFS = ::System::OsPath::Strings::windowsEncodeFS;
inline constexpr auto& decodeFS = ::System::OsPath::Strings::windowsDecodeFS;
inline const rts::Ref& encodeFS_closure = ::System::OsPath::Strings::windowsEncodeFS_closure;
inline const rts::Ref& decodeFS_closure = ::System::OsPath::Strings::windowsDecodeFS_closure;

}  // namespace System::OsPath::Windows
