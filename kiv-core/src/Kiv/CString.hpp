// Module Kiv.CString: NUL-terminated string literals decoded into character lists on demand.
#pragma once

#include <cstdint>
#include <cstring>

#include "Kiv/CString.data.hpp"
#include "Kiv/Types.hpp"
#include "rts/rts.hpp"

namespace Kiv::CString {

/*
 * Compiled code keeps a string literal as NUL-terminated bytes in read-only data and passes its
 * address here.  The lazy decoders build one fresh `:` cell and one fresh `C#` box per character,
 * with the rest of the text suspended: a literal that is only partly demanded is only partly read,
 * and nothing is ever read past the terminating 0.  The end of the text is the shared static `[]`
 * (or, for the appending and folding forms, the tail's own object or the initial value).
 */

/// The characters of a literal, one per byte (code point = byte value), lazily.
///   unpackCString_h(rts::Addr("ab"))  ==>  'a' : <suspended "b">
rts::Ref unpackCString_h(rts::Addr literal);

/// The characters of a literal followed by `tail` itself (never copied), lazily.  An empty literal
/// gives the tail's object, evaluated.
///   unpackAppendCString_h(rts::Addr("ab"), xs)  ==>  'a' : 'b' : xs
rts::Ref unpackAppendCString_h(rts::Addr literal, rts::Ref tail);

/// A C++ literal as a character list unpacked as it is demanded, alone or in front of a tail:
///   lit("[]"),  lit_append("array ", rest)
inline rts::Ref lit(const char* s) { return unpackCString_h(reinterpret_cast<rts::Addr>(s)); }
inline rts::Ref lit_append(const char* s, rts::Ref tail) {
  return unpackAppendCString_h(reinterpret_cast<rts::Addr>(s), tail);
}

/// The right fold of `f` (applied to a character box, then the suspended rest of the fold) over a
/// literal's characters, ending in `z`, evaluated.  The result may itself be unevaluated (it is
/// what `f` returns); how far the literal is read depends on `f` alone.
///   unpackFoldrCString_h(rts::Addr("ab"), cons, nil)  ==>  f 'a' <suspended: f 'b' <... z>>
rts::Ref unpackFoldrCString_h(rts::Addr literal, rts::Ref f, rts::Ref z);

/// Exactly `count` characters, one per byte, built at once; bytes 0 are ordinary characters here.
/// A count of 0 or below gives `[]`.
///   unpackNBytes_h(rts::Addr("a\0b"), 3)  ==>  ['a', '\0', 'b']
rts::Ref unpackNBytes_h(rts::Addr bytes, int64_t count);

/// The UTF-8 forms of the three lazy decoders: one character per UTF-8 sequence.  Nothing is
/// validated (continuation bits, overlong forms, surrogates and values past U+10FFFF decode by the
/// same arithmetic), except that a sequence cut short by the terminating 0 ends the text there.
///   unpackCStringUtf8_h(rts::Addr("\xC3\xA9"))  ==>  [U+00E9]
rts::Ref unpackCStringUtf8_h(rts::Addr literal);
rts::Ref unpackAppendCStringUtf8_h(rts::Addr literal, rts::Ref tail);
rts::Ref unpackFoldrCStringUtf8_h(rts::Addr literal, rts::Ref f, rts::Ref z);

/// The C library's strlen, called directly on the caller's thread.
inline int64_t c_strlen(rts::Addr literal) {
  return int64_t(std::strlen(reinterpret_cast<const char*>(literal)));
}

/// The number of bytes before the first 0.
///   cstringLength_h(rts::Addr("abc"))  ==>  3
inline int64_t cstringLength_h(rts::Addr literal) { return c_strlen(literal); }

// The operations as function values.
extern const rts::Ref unpackCString_h_closure;
extern const rts::Ref unpackAppendCString_h_closure;
extern const rts::Ref unpackFoldrCString_h_closure;
extern const rts::Ref unpackNBytes_h_closure;
extern const rts::Ref unpackCStringUtf8_h_closure;
extern const rts::Ref unpackAppendCStringUtf8_h_closure;
extern const rts::Ref unpackFoldrCStringUtf8_h_closure;
extern const rts::Ref cstringLength_h_closure;

}  // namespace Kiv::CString
