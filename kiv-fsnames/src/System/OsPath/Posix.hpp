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

KIV_PATH_FACADE(::System::OsPath::Posix::Internal, posixEncodeFS, posixDecodeFS)

}  // namespace System::OsPath::Posix
