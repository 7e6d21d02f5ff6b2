// Module System.OsPath.Internal: conversions between character strings and OsPath values.
#pragma once

#include "System/OsPath/Quote.hpp"  // the literal osp
#include "System/OsPath/Strings.hpp"
#include "rts/rts.hpp"

namespace System::OsPath::Internal {

// The conversions of System.OsPath.Strings for the native kind, forwarded unchanged.
using ::System::OsPath::Strings::decodeUtf;
using ::System::OsPath::Strings::decodeUtf_closure;
using ::System::OsPath::Strings::decodeWith;
using ::System::OsPath::Strings::decodeWith_closure;
using ::System::OsPath::Strings::encodeFS;
using ::System::OsPath::Strings::encodeFS_closure;
using ::System::OsPath::Strings::encodeUtf;
using ::System::OsPath::Strings::encodeUtf_closure;
using ::System::OsPath::Strings::encodeWith;
using ::System::OsPath::Strings::encodeWith_closure;
using ::System::OsPath::Strings::fromBytes;
using ::System::OsPath::Strings::fromBytes_closure;
using ::System::OsPath::Strings::pack;
using ::System::OsPath::Strings::pack_closure;
using ::System::OsPath::Strings::unpack;
using ::System::OsPath::Strings::unpack_closure;

/// decodeFS: the POSIX decoding with the file-system encoding, as an action.
rts::Ref decodeFS(rts::Ref p, rts::World);
extern const rts::Ref decodeFS_closure;

/// unsafeEncodeUtf cs s: the strict UTF-8 encoding of s.  A string UTF-8 cannot carry (a lone
/// surrogate) raises an error call of the failure's text, with cs and the entry
/// "unsafeEncodeUtf" pushed on it (cs itself when it is frozen).
rts::Ref unsafeEncodeUtf(rts::Ref cs, rts::Ref s);
extern const rts::Ref unsafeEncodeUtf_closure;

/// The entry unsafeEncodeUtf pushes: its label and source location.
extern const rts::Ref unsafeEncodeUtfSiteName, unsafeEncodeUtfSiteLoc;

}  // namespace System::OsPath::Internal
