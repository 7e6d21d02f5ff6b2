// Module Kiv.Internal.IO.Encoding: the codecs.
#include "Kiv/Internal/IO/Encoding.hpp"

#include <cstring>

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/IO/Errno.hpp"
#include "Kiv/Internal/IO/Messages.hpp"
#include "Kiv/Types.hpp"

namespace Kiv::Internal::IO::Encoding {

using rts::Ref;

namespace {

// U+FFFD is put in place of undecodable input in any mode other than Error.
constexpr char32_t kReplacement = 0xFFFD;

inline bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
// These are the round-trip escapes. RoundTrip decoding turns each undecodable byte b into U+DC00 +
// b, and b is always 0x80 or above because ASCII always decodes, so these 128 code points stand
// for raw bytes.
inline bool is_escape(char32_t c) { return c >= 0xDC80 && c <= 0xDCFF; }

// Writes the shortest UTF-8 form of c, which must be at most 0x10FFFF, and returns its length; o
// needs room for 4 bytes. For c = 0xE9: 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
inline size_t put_utf8(char32_t c, uint8_t* o) {
  if (c < 0x80) {
    o[0] = uint8_t(c);
    return 1;
  }
  if (c < 0x800) {
    o[0] = uint8_t(0xC0 | (c >> 6));
    o[1] = uint8_t(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    o[0] = uint8_t(0xE0 | (c >> 12));
    o[1] = uint8_t(0x80 | ((c >> 6) & 0x3F));
    o[2] = uint8_t(0x80 | (c & 0x3F));
    return 3;
  }
  o[0] = uint8_t(0xF0 | (c >> 18));
  o[1] = uint8_t(0x80 | ((c >> 12) & 0x3F));
  o[2] = uint8_t(0x80 | ((c >> 6) & 0x3F));
  o[3] = uint8_t(0x80 | (c & 0x3F));
  return 4;
}

// The length of the well-formed sequence at p (at most n bytes), with its code point; 0 if bad.
inline size_t utf8_sequence(const uint8_t* p, size_t n, char32_t& c) {
  uint8_t b0 = p[0];
  // A position at or past n counts as a bad continuation, so a sequence cut off at the end of the
  // input is rejected.
  auto cont = [&](size_t i) { return i < n && (p[i] & 0xC0) == 0x80; };
  if (b0 < 0xC2) return 0;  // continuation bytes and overlong two-byte leads
  if (b0 < 0xE0) {
    if (!cont(1)) return 0;
    c = char32_t(b0 & 0x1F) << 6 | (p[1] & 0x3F);
    return 2;
  }
  if (b0 < 0xF0) {
    if (!cont(1) || !cont(2)) return 0;
    c = char32_t(b0 & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    // Rejects overlong three-byte forms (below 0x800) and encoded surrogates.
    if (c < 0x800 || is_surrogate(c)) return 0;
    return 3;
  }
  // A lead byte from F5 to FF could only start a value above 0x10FFFF.
  if (b0 < 0xF5) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    c = char32_t(b0 & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 | char32_t(p[2] & 0x3F) << 6 |
        (p[3] & 0x3F);
    // Rejects overlong four-byte forms and values past the last code point: F4 90 80 80 would give
    // 0x110000.
    if (c < 0x10000 || c > 0x10FFFF) return 0;
    return 4;
  }
  return 0;
}

}  // namespace

// Writes at most n code points to out and returns how many it wrote. *bad ends as kOk or, in Error
// mode, as the byte offset of the first bad sequence, where decoding stops.
size_t utf8_decode_into(const uint8_t* p, size_t n, char32_t* out, OnFailure mode, size_t* bad) {
  char32_t* o = out;
  size_t i = 0;
  *bad = kOk;
  while (i < n) {
    // Runs of ASCII eight bytes at a time.
    while (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      // If any of the eight bytes has its top bit set, control leaves the fast loop for the
      // byte-by-byte path.
      if (w & 0x8080808080808080u) break;
      for (int k = 0; k < 8; ++k) o[k] = p[i + k];
      o += 8;
      i += 8;
    }
    if (i >= n) break;
    if (p[i] < 0x80) {
      *o++ = p[i++];
      continue;
    }
    char32_t c;
    size_t len = utf8_sequence(p + i, n - i, c);
    if (len) {
      *o++ = c;
      i += len;
      continue;
    }
    if (mode == OnFailure::Error) {
      *bad = i;
      break;
    }
    *o++ = mode == OnFailure::RoundTrip ? char32_t(0xDC00 + p[i]) : kReplacement;
    ++i;
  }
  return size_t(o - out);
}

size_t utf8_decode(const uint8_t* p, size_t n, std::u32string& out, OnFailure mode) {
  size_t start = out.size(), bad;
  // The buffer is first grown to the largest possible size, then cut to what was written; earlier
  // contents of out are kept.
  out.resize(start + n);  // never more code points than bytes
  out.resize(start + utf8_decode_into(p, n, out.data() + start, mode, &bad));
  return bad;
}

// Writes one code point in the codec's bytes and returns how many; it returns 0 when the mode
// leaves the code point unencodable. out needs room for 4 bytes.
size_t encode_char(Codec codec, OnFailure mode, char32_t c, uint8_t* out) {
  if (c > 0x10FFFF) c = kReplacement;  // cannot come from a Char
  if (is_surrogate(c)) {
    // A round-trip escape goes back to the single byte it stands for, so U+DCFF becomes 0xFF; only
    // UTF-8 does this.
    if (codec == Codec::Utf8 && mode == OnFailure::RoundTrip && is_escape(c)) {
      out[0] = uint8_t(c - 0xDC00);
      return 1;
    }
    // Any other surrogate fails, except in Transliterate mode, which writes '?' instead.
    if (mode != OnFailure::Transliterate) return 0;
    c = '?';
  }
  if (codec == Codec::Utf8) return put_utf8(c, out);
  // UTF-16LE writes the low byte first, and a code point below 0x10000 takes one 16-bit unit.
  if (c < 0x10000) {
    out[0] = uint8_t(c);
    out[1] = uint8_t(c >> 8);
    return 2;
  }
  // Anything higher becomes a surrogate pair: c = 0x1F600 gives v = 0xF600, hi = 0xD83D and lo =
  // 0xDE00, written 3D D8 00 DE.
  char32_t v = c - 0x10000;
  char32_t hi = 0xD800 + (v >> 10), lo = 0xDC00 + (v & 0x3FF);
  out[0] = uint8_t(hi);
  out[1] = uint8_t(hi >> 8);
  out[2] = uint8_t(lo);
  out[3] = uint8_t(lo >> 8);
  return 4;
}

// out needs 4 bytes per code point. *bad ends as kOk or as the index of the first code point that
// could not be encoded, where encoding stops.
size_t utf8_encode_into(const char32_t* p, size_t n, uint8_t* out, OnFailure mode, size_t* bad) {
  uint8_t* o = out;
  *bad = kOk;
  size_t i = 0;
  while (i < n) {
    // Runs of ASCII four code points at a time.
    while (i + 4 <= n && (p[i] | p[i + 1] | p[i + 2] | p[i + 3]) < 0x80) {
      for (int k = 0; k < 4; ++k) o[k] = uint8_t(p[i + k]);
      o += 4;
      i += 4;
    }
    if (i >= n) break;
    char32_t c = p[i];
    if (c < 0x80) {
      *o++ = uint8_t(c);
      ++i;
      continue;
    }
    // A valid scalar value is written directly; surrogates and out-of-range values go to
    // encode_char, which handles them as the mode says.
    if (c <= 0x10FFFF && !is_surrogate(c)) {
      o += put_utf8(c, o);
      ++i;
      continue;
    }
    size_t len = encode_char(Codec::Utf8, mode, c, o);
    if (len == 0) {
      *bad = i;
      break;
    }
    o += len;
    ++i;
  }
  return size_t(o - out);
}

size_t utf8_encode(const char32_t* p, size_t n, std::string& out, OnFailure mode) {
  size_t start = out.size(), bad;
  // Four bytes is the longest UTF-8 form of one code point.
  out.resize(start + 4 * n);
  out.resize(start +
             utf8_encode_into(p, n, reinterpret_cast<uint8_t*>(out.data()) + start, mode, &bad));
  return bad;
}

// Appends to out and returns kOk or, in Error mode, the byte offset of the first bad unit. Outside
// Error mode every bad byte adds one U+FFFD.
size_t utf16le_decode(const uint8_t* p, size_t n, std::u32string& out, OnFailure mode) {
  size_t i = 0;
  auto bad = [&]() {
    if (mode == OnFailure::Error) return false;
    out.push_back(kReplacement);
    return true;
  };
  while (i < n) {
    if (i + 1 >= n) {  // an odd byte at the end
      if (!bad()) return i;
      ++i;
      continue;
    }
    char32_t u = char32_t(p[i]) | char32_t(p[i + 1]) << 8;
    if (!is_surrogate(u)) {
      out.push_back(u);
      i += 2;
      continue;
    }
    // A high surrogate (below 0xDC00) joins a following low surrogate when four bytes remain: 3D
    // D8 00 DE gives 0x1F600.
    if (u < 0xDC00 && i + 3 < n) {
      char32_t l = char32_t(p[i + 2]) | char32_t(p[i + 3]) << 8;
      if (l >= 0xDC00 && l <= 0xDFFF) {
        out.push_back(0x10000 + ((u - 0xD800) << 10) + (l - 0xDC00));
        i += 4;
        continue;
      }
    }
    // A lone surrogate: both of its bytes are bad.
    if (!bad()) return i;
    // This adds the second U+FFFD for the lone surrogate's two bytes; the first bad() call above
    // already added one.
    bad();
    i += 2;
  }
  return kOk;
}

// Returns kOk, or the index of the first code point encode_char refuses; the bytes for the code
// points before it stay in out.
size_t utf16le_encode(const char32_t* p, size_t n, std::string& out, OnFailure mode) {
  uint8_t buf[4];
  for (size_t i = 0; i < n; ++i) {
    size_t len = encode_char(Codec::Utf16le, mode, p[i], buf);
    if (len == 0) return i;
    out.append(reinterpret_cast<const char*>(buf), len);
  }
  return kOk;
}

size_t decode(Codec codec, const uint8_t* p, size_t n, std::u32string& out, OnFailure mode) {
  return codec == Codec::Utf8 ? utf8_decode(p, n, out, mode) : utf16le_decode(p, n, out, mode);
}

size_t encode(Codec codec, const char32_t* p, size_t n, std::string& out, OnFailure mode) {
  return codec == Codec::Utf8 ? utf8_encode(p, n, out, mode) : utf16le_encode(p, n, out, mode);
}

// Field 0 of a TextEncoding is read as its codec, and field 1 as its failure mode.
Codec codec_of(Ref e) { return Codec(TextEncoding_field<0>(rts::eval(e))); }
OnFailure mode_of(Ref e) { return OnFailure(TextEncoding_field<1>(rts::eval(e))); }

// Builds the codec's name plus a suffix for any mode other than Error, such as "UTF-8//ROUNDTRIP".
std::string encoding_name(Ref e) {
  std::string name = codec_of(e) == Codec::Utf8 ? "UTF-8" : "UTF-16LE";
  switch (mode_of(e)) {
    case OnFailure::Error:
      break;
    case OnFailure::Transliterate:
      name += "//TRANSLIT";
      break;
    case OnFailure::RoundTrip:
      name += "//ROUNDTRIP";
      break;
  }
  return name;
}

Ref textEncodingName(Ref e) {
  std::string name = encoding_name(e);
  return make_string(std::u32string(name.begin(), name.end()));
}

namespace {
// Each object holds a codec number and then a mode number, in the order codec_of and mode_of read
// them. fs_obj has the same codec as utf8_obj and differs only in mode.
constinit const rts::StaticObj<2> utf8_obj{&TextEncoding_info.info, {0, 0}};
constinit const rts::StaticObj<2> utf16le_obj{&TextEncoding_info.info, {1, 0}};
constinit const rts::StaticObj<2> fs_obj{&TextEncoding_info.info, {0, 2}};
}  // namespace

constinit const Ref utf8 = RTS_TAGGED(utf8_obj, TextEncoding_tag);
constinit const Ref utf16le = RTS_TAGGED(utf16le_obj, TextEncoding_tag);
constinit const Ref fileSystemEncoding = RTS_TAGGED(fs_obj, TextEncoding_tag);

// Both queries return the same constant encoding.
Ref getFileSystemEncoding(rts::World) { return fileSystemEncoding; }
Ref getForeignEncoding(rts::World) { return fileSystemEncoding; }
constinit const Ref textEncodingName_closure = RTS_FUN(textEncodingName);
constinit const Ref getFileSystemEncoding_closure = RTS_FUN(getFileSystemEncoding);
constinit const Ref getForeignEncoding_closure = RTS_FUN(getForeignEncoding);

// A handle whose bits are zero means there is none, which puts Nothing in the raised IO error.
void throw_decoding_error(const char* location, Ref handle) {
  Errno::throw_io_error(location, Exception::InvalidArgument, Messages::kInvalidByteSequence,
                        handle.bits ? Base::Just(handle) : Base::Nothing, nullptr);
}
void throw_encoding_error(const char* location, Ref handle) {
  Errno::throw_io_error(location, Exception::InvalidArgument, Messages::kInvalidCharacter,
                        handle.bits ? Base::Just(handle) : Base::Nothing, nullptr);
}

std::u32string string_code_points(Ref s) {
  std::u32string out;
  // Forces the whole spine and every character, and stops at the first cell that is not a cons.
  for (Ref cell = rts::eval(s); cell.tag() == ::Kiv::Types::op_colon_con;
       cell = rts::eval(::Kiv::Types::op_colon_field<1>(cell)))
    out.push_back(::Kiv::Types::unbox_char(::Kiv::Types::op_colon_field<0>(cell)));
  return out;
}

Ref make_string(std::u32string_view s) {
  Ref list = ::Kiv::Types::Nil;
  // The list is built from the back so its order matches s; an empty s gives the empty list.
  for (size_t i = s.size(); i-- > 0;) list = ::Kiv::Types::op_colon(::Kiv::Types::C_h(s[i]), list);
  return list;
}

std::string encode_fs(Ref s, const char* location) {
  std::u32string cps = string_code_points(s);
  std::string out;
  // RoundTrip mode turns the escapes made by decode_fs back into their bytes; any other surrogate
  // fails and raises.
  if (utf8_encode(cps.data(), cps.size(), out, OnFailure::RoundTrip) != kOk)
    throw_encoding_error(location);
  return out;
}

Ref decode_fs(std::string_view bytes) {
  std::u32string out;
  // RoundTrip decoding cannot fail, so its result goes unchecked: each bad byte becomes an escape
  // that encode_fs turns back into the same byte.
  utf8_decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out,
              OnFailure::RoundTrip);
  return make_string(out);
}

}  // namespace Kiv::Internal::IO::Encoding
