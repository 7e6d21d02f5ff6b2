// Module System.OsPath.Strings: OS-native strings and their conversions to and from characters.
#pragma once

#include "System/OsPath/Strings.data.hpp"
#include "rts/rts.hpp"

namespace System::OsPath::Strings {

/*
 * Note [OS-native strings]
 * ~~~~~~~~~~~~~~~~~~~~~~~~
 * PosixString, WindowsString and OsString are newtypes: at run time each is the short byte
 * string (Kiv.Internal.ShortByteString's SBS box around a byte array) that holds its units.
 *
 *   PosixString    8-bit units, one byte each
 *   WindowsString  16-bit units, two bytes each, least significant first; an odd byte length
 *                  is refused by assert_even wherever a unit is read
 *   OsString       the native kind: a PosixString on this build, so the two are one value
 *
 * The path types are the same values: PosixPath = PosixString, WindowsPath = WindowsString,
 * OsPath = OsString.  Their units (PosixChar, WindowsChar, OsChar) are the Word8 and Word16
 * boxes of Kiv.Internal.Types.
 *
 * Conversions report a failure as the library chooses by their shapes: encodeWith and
 * decodeWith give Left (EncodingError text offset); encodeUtf, decodeUtf and fromBytes hand the
 * same value to the throwM of the MonadThrow record they are given; encodeFS and decodeFS are
 * actions that raise an IOException of kind InvalidArgument.
 */

// ---- The failure --------------------------------------------------------------------------------

/// The text of an encoding failure: its description, then " at offset " and the offset when
/// there is one ("cannot encode character U+D800 with UTF-8 at offset 2").
rts::Ref showEncodingException(rts::Ref e);
extern const rts::Ref showEncodingException_closure;
extern const rts::StaticObj<3> Show_EncodingException_closure;
extern const rts::StaticObj<5> Exception_EncodingException_closure;
extern const rts::Ref Show_EncodingException, Exception_EncodingException;

/// The even-length assertion: raises an error call ("odd byte length of a 16-bit string: N")
/// for a WindowsString of odd byte length.
[[noreturn]] void assert_even(rts::Ref s);

// ---- PosixString --------------------------------------------------------------------------------

/// posixEncodeWith enc s: Right of the bytes of s in the TextEncoding enc, or Left of the
/// failure (every failure mode but raising makes every string encodable).
rts::Ref posixEncodeWith(rts::Ref enc, rts::Ref s);
/// posixDecodeWith enc p: Right of the characters of p, or Left of the failure.
rts::Ref posixDecodeWith(rts::Ref enc, rts::Ref p);
/// With the file-system encoding (UTF-8, round trip): encoding fails only on a surrogate
/// outside U+DC80..U+DCFF; decoding never fails, and decoding then encoding gives every byte
/// string back.
rts::Ref posixEncodeFS(rts::Ref s, rts::World);
rts::Ref posixDecodeFS(rts::Ref p, rts::World);
/// UTF-8, strict, failures through the MonadThrow record m.
rts::Ref posixEncodeUtf(rts::Ref m, rts::Ref s);
rts::Ref posixDecodeUtf(rts::Ref m, rts::Ref p);
extern const rts::Ref posixEncodeWith_closure, posixDecodeWith_closure, posixEncodeFS_closure,
    posixDecodeFS_closure, posixEncodeUtf_closure, posixDecodeUtf_closure;

// ---- WindowsString ------------------------------------------------------------------------------

/// The same over 16-bit units; the file-system operations use strict UTF-16LE.
rts::Ref windowsEncodeWith(rts::Ref enc, rts::Ref s);
rts::Ref windowsDecodeWith(rts::Ref enc, rts::Ref w);
rts::Ref windowsEncodeFS(rts::Ref s, rts::World);
rts::Ref windowsDecodeFS(rts::Ref w, rts::World);
rts::Ref windowsEncodeUtf(rts::Ref m, rts::Ref s);
rts::Ref windowsDecodeUtf(rts::Ref m, rts::Ref w);
/// windowsFromBytes m bytes: the bytes as a WindowsString; an odd length fails through m.
rts::Ref windowsFromBytes(rts::Ref m, rts::Ref bytes);
extern const rts::Ref windowsEncodeWith_closure, windowsDecodeWith_closure, windowsEncodeFS_closure,
    windowsDecodeFS_closure, windowsEncodeUtf_closure, windowsDecodeUtf_closure,
    windowsFromBytes_closure;

// ---- OsString (the native kind) -----------------------------------------------------------------

/// encodeWith posixEnc windowsEnc s: the encoding of the native kind (posixEnc on this build).
rts::Ref encodeWith(rts::Ref posix_enc, rts::Ref windows_enc, rts::Ref s);
rts::Ref decodeWith(rts::Ref posix_enc, rts::Ref windows_enc, rts::Ref p);
rts::Ref encodeUtf(rts::Ref m, rts::Ref s);
rts::Ref decodeUtf(rts::Ref m, rts::Ref p);
rts::Ref encodeFS(rts::Ref s, rts::World);
rts::Ref decodeFS(rts::Ref p, rts::World);
/// fromBytes m bytes: the bytes as an OsString (always succeeds on this build: pure bytes).
rts::Ref fromBytes(rts::Ref m, rts::Ref bytes);
/// pack: from a list of units (Word8); unpack: the list of the units.
rts::Ref pack(rts::Ref units);
rts::Ref unpack(rts::Ref p);
extern const rts::Ref encodeWith_closure, decodeWith_closure, encodeUtf_closure, decodeUtf_closure,
    encodeFS_closure, decodeFS_closure, fromBytes_closure, pack_closure, unpack_closure;

}  // namespace System::OsPath::Strings
