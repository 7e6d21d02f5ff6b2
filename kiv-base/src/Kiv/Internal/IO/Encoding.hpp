// Module Kiv.Internal.IO.Encoding: UTF-8 and UTF-16LE, each raising, replacing or round-tripping
// on bad input; the file-system and foreign encodings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Kiv/Internal/IO/Encoding.data.hpp"
#include "rts/rts.hpp"

namespace Kiv::Internal::IO::Encoding {

enum class Codec : uint64_t { Utf8 = 0, Utf16le = 1 };

/*
 * What a codec does with input it cannot convert:
 *   - Error: stops and reports the offset of the first bad unit;
 *   - Transliterate: decoding gives one U+FFFD per bad byte, encoding gives '?' per character;
 *   - RoundTrip: decoding gives U+DC00 + b for each bad byte b (b is 0x80..0xFF, since bytes
 *     below 0x80 always decode), and encoding turns U+DC80..U+DCFF back into the byte (other
 *     surrogates still fail).  Decoding then encoding is the identity on every byte string.
 * A bad sequence is replaced one byte at a time: its first byte is replaced, and decoding goes on
 * from the next byte.
 */
enum class OnFailure : uint64_t { Error = 0, Transliterate = 1, RoundTrip = 2 };

inline constexpr size_t kOk = size_t(-1);

/// Decodes n bytes of UTF-8, appending to out; kOk, or the offset of the first bad byte (Error).
size_t utf8_decode(const uint8_t* p, size_t n, std::u32string& out, OnFailure mode);
/// The same into out, which has room for n code points: the count written; *bad is kOk or the
/// offset of the first bad byte.
size_t utf8_decode_into(const uint8_t* p, size_t n, char32_t* out, OnFailure mode, size_t* bad);
/// Encodes n code points as UTF-8, appending to out; kOk, or the index of the first bad one.
size_t utf8_encode(const char32_t* p, size_t n, std::string& out, OnFailure mode);
/// The same into out, which has room for 4 * n bytes: the count written; *bad is kOk or the
/// index of the first bad code point.
size_t utf8_encode_into(const char32_t* p, size_t n, uint8_t* out, OnFailure mode, size_t* bad);
size_t utf16le_decode(const uint8_t* p, size_t n, std::u32string& out, OnFailure mode);
size_t utf16le_encode(const char32_t* p, size_t n, std::string& out, OnFailure mode);

/// One code point into at most 4 bytes at out: the count, or 0 when the character cannot be
/// encoded (after the failure mode had its say).
size_t encode_char(Codec codec, OnFailure mode, char32_t c, uint8_t* out);

size_t decode(Codec codec, const uint8_t* p, size_t n, std::u32string& out, OnFailure mode);
size_t encode(Codec codec, const char32_t* p, size_t n, std::string& out, OnFailure mode);

/// A TextEncoding value's codec and failure mode.
Codec codec_of(rts::Ref encoding);
OnFailure mode_of(rts::Ref encoding);
/// Its name: "UTF-8", "UTF-16LE", with "//TRANSLIT" or "//ROUNDTRIP" after a non-raising mode.
std::string encoding_name(rts::Ref encoding);
rts::Ref textEncodingName(rts::Ref encoding);

/// The encodings that raise on bad input; utf8_bom-free.
extern const rts::Ref utf8, utf16le;
/// The file-system and foreign encodings: UTF-8 with round trip, whatever the locale.
extern const rts::Ref fileSystemEncoding;
rts::Ref getFileSystemEncoding(rts::World);
rts::Ref getForeignEncoding(rts::World);
extern const rts::Ref textEncodingName_closure, getFileSystemEncoding_closure,
    getForeignEncoding_closure;

/*
 * Raises the encoding failure: an IOException of kind InvalidArgument, location given,
 * description "invalid byte sequence" (decoding) or "cannot encode character" (encoding).
 */
[[noreturn]] void throw_decoding_error(const char* location, rts::Ref handle = rts::Ref{0});
[[noreturn]] void throw_encoding_error(const char* location, rts::Ref handle = rts::Ref{0});

/// The code points of a character list, evaluated in order (an exception escapes unchanged).
std::u32string string_code_points(rts::Ref s);
/// A character list of code points.
rts::Ref make_string(std::u32string_view s);

/// A string encoded with the file-system encoding (cannot fail: every character but the lone
/// surrogates outside U+DC80..U+DCFF encodes; those raise).
std::string encode_fs(rts::Ref s, const char* location);
/// Bytes decoded with the file-system encoding (never fails).
rts::Ref decode_fs(std::string_view bytes);

}  // namespace Kiv::Internal::IO::Encoding
