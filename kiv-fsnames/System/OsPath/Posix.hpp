// Module System.OsPath.Posix: every path operation under the POSIX rules on PosixPath values.
#pragma once

#include "System/OsPath/Internal/Facade.hpp"
#include "System/OsPath/Internal/Literal.hpp"
#include "System/OsPath/Posix/Internal.hpp"
#include "System/OsPath/Quote.hpp"
#include "System/OsPath/Strings.hpp"
#include "rts/rts.hpp"

namespace System::OsPath::Posix {

/*
 * The operations and constants are those of System.OsPath.Posix.Internal themselves (the same
 * functions and function values); encodeFS and decodeFS convert with the file-system encoding;
 * pstr is the quoter record of PosixPath literals (Note [Path literals] in Quote.hpp), and
 * "a/b"_pstr (namespace literals) the same literal for C++.
 */

namespace Module = ::System::OsPath::Posix::Internal;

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

/// encodeFS s: an action giving s encoded with the file-system encoding; decodeFS the reverse.
inline constexpr auto& encodeFS = ::System::OsPath::Strings::posixEncodeFS;
inline constexpr auto& decodeFS = ::System::OsPath::Strings::posixDecodeFS;
inline const rts::Ref& encodeFS_closure = ::System::OsPath::Strings::posixEncodeFS_closure;
inline const rts::Ref& decodeFS_closure = ::System::OsPath::Strings::posixDecodeFS_closure;

}  // namespace System::OsPath::Posix
