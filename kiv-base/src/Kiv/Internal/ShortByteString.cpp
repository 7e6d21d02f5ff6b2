// Module Kiv.Internal.ShortByteString.
#include "Kiv/Internal/ShortByteString.hpp"

#include <algorithm>
#include <cstring>

#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/IO/Messages.hpp"
#include "Kiv/Internal/Types.hpp"
#include "Kiv/Tuple.hpp"
#include "Kiv/Types.hpp"
#include "kiv/values.hpp"

namespace Kiv::Internal::ShortByteString {

using rts::Ref;
namespace KT = ::Kiv::Types;

namespace {

// Raises the error call of a message made at run time (its text is read when shown).
[[noreturn]] void raise_error(const std::string& message) {
  ::Kiv::Internal::Exception::errorWithoutStackTrace(kiv::make_string(message));
  // Marks the path after the raise as unreachable, which lets the function keep its [[noreturn]]
  // declaration.
  __builtin_unreachable();
}

// The byte array is field SBS_slot[0] of the evaluated SBS box. bytes_of and so every operation
// reads through it.
Ref array_of(Ref s) { return rts::field(rts::eval(s).obj(), SBS_slot[0]); }
using KT::unbox_int;

// Callers pass 0 <= from <= to <= length, which clamp ensures, so substr never throws. The slice
// is copied into a new array through from_bytes, not shared with s.
Ref slice(Ref s, int64_t from, int64_t to) {
  std::string_view b = bytes_of(s);
  return from_bytes(b.substr(size_t(from), size_t(to - from)));
}

// For example, n = 7 on a 5-byte string gives 5, and n = -2 gives 0.
int64_t clamp(Ref n, Ref s) {
  return std::clamp<int64_t>(unbox_int(n), 0, int64_t(bytes_of(s).size()));
}

}  // namespace

// memcpy is skipped for no bytes because an empty view's data() may be null.
Ref from_bytes(std::string_view bytes) {
  Ref arr = rts::new_byte_array(bytes.size());
  if (!bytes.empty()) std::memcpy(rts::byte_array_contents(arr), bytes.data(), bytes.size());
  return SBS(arr);
}

std::string_view bytes_of(Ref s) {
  Ref arr = array_of(s);
  return {reinterpret_cast<const char*>(rts::byte_array_contents(arr)), rts::byte_array_size(arr)};
}

namespace {
// The shared empty string is a static zero-length byte array inside a static SBS object, so empty
// allocates nothing.
constinit const rts::StaticObj<1> empty_array{&rts::arr_words_table.info, {0}};
constinit const rts::StaticObj<1> empty_obj{&SBS_info.info, {RTS_UNTAGGED(empty_array).bits}};
}  // namespace
constinit const Ref empty = RTS_TAGGED(empty_obj, SBS_tag);

// Each cell and each Word8 box is evaluated, and the walk stops at the first value that is not
// (:). The whole list is thus forced before the array is allocated, and each byte is narrowed to
// char.
Ref pack(Ref list) {
  std::string bytes;
  for (Ref cell = rts::eval(list); cell.tag() == KT::op_colon_con;
       cell = rts::eval(KT::op_colon_field<1>(cell)))
    bytes.push_back(
        char(::Kiv::Internal::Types::W8_h_field<0>(rts::eval(KT::op_colon_field<0>(cell)))));
  return from_bytes(bytes);
}

// The list is built from the last byte backwards so that each cons goes in front. An empty string
// gives Nil.
Ref unpack(Ref s) {
  std::string_view b = bytes_of(s);
  Ref list = KT::Nil;
  for (size_t i = b.size(); i-- > 0;)
    list = KT::op_colon(::Kiv::Internal::Types::W8_h(uint8_t(b[i])), list);
  return list;
}

Ref length(Ref s) { return KT::box_int(int64_t(bytes_of(s).size())); }

// The two lengths are added with an overflow check before anything is allocated. If either side is
// empty, the other argument is returned as it is, with no copy. Otherwise one array of n bytes
// receives x and then y.
Ref append(Ref a, Ref b) {
  std::string_view x = bytes_of(a), y = bytes_of(b);
  int64_t n;
  if (__builtin_add_overflow(int64_t(x.size()), int64_t(y.size()), &n))
    raise_error(std::string("append: ") + Messages::kLengthOverflow);
  if (x.empty()) return b;
  if (y.empty()) return a;
  Ref arr = rts::new_byte_array(size_t(n));
  std::memcpy(rts::byte_array_contents(arr), x.data(), x.size());
  std::memcpy(rts::byte_array_contents(arr) + x.size(), y.data(), y.size());
  return SBS(arr);
}

// For example, take 3 "hello" is slice(0, 3) = "hel" and drop 3 is slice(3, 5) = "lo". splitAt
// pairs the two with the same clamped k.
Ref take(Ref n, Ref s) { return slice(s, 0, clamp(n, s)); }
Ref drop(Ref n, Ref s) { return slice(s, clamp(n, s), int64_t(bytes_of(s).size())); }
Ref splitAt(Ref n, Ref s) {
  int64_t k = clamp(n, s);
  return ::Kiv::Tuple::Tuple2(slice(s, 0, k), slice(s, k, int64_t(bytes_of(s).size())));
}

// Compares whole views byte by byte, so zero bytes count like any other.
Ref Eq_ShortByteString_op_eq_eq(Ref a, Ref b) { return KT::box_bool(bytes_of(a) == bytes_of(b)); }

Ref Ord_ShortByteString_compare(Ref a, Ref b) {
  // string_view compares through char_traits<char>, which orders as unsigned char.
  int c = bytes_of(a).compare(bytes_of(b));
  // A prefix compares as less, so "ab" gives LT against "abc".
  return c < 0 ? KT::LT : c == 0 ? KT::EQ : KT::GT;
}

// Each byte becomes one character of the literal. Quote and backslash are escaped, printable ASCII
// is kept as it is, DEL and bytes below 0x20 are written by name, and bytes 0x80..0xFF become
// decimal escapes.
std::string show_bytes(std::string_view bytes) {
  static const char* const kControl[] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "a",
                                         "b",   "t",   "n",   "v",   "f",   "r",   "SO",  "SI",
                                         "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                         "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
  std::string out = "\"";
  for (size_t i = 0; i < bytes.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    // The following byte decides whether \& must separate an escape from a character that would
    // otherwise extend it.
    char next = i + 1 < bytes.size() ? bytes[i + 1] : '\0';
    if (b == '"') {
      out += "\\\"";
    } else if (b == '\\') {
      out += "\\\\";
    } else if (b >= 0x20 && b < 0x7F) {
      out += char(b);
    } else if (b == 0x7F) {
      out += "\\DEL";
    } else if (b < 0x20) {
      out += '\\';
      out += kControl[b];
      if (b == 0x0E && next == 'H') out += "\\&";  // \SO followed by H is not \SOH
    } else {
      // For example, byte 0xE9 followed by '5' gives \233\&5, not \2335.
      out += '\\' + std::to_string(b);
      if (next >= '0' && next <= '9') out += "\\&";
    }
  }
  return out + "\"";
}

// The text from show_bytes holds only ASCII, since every byte at or above 0x7F was escaped. Each
// of its bytes becomes a Char consed from the end.
Ref Show_ShortByteString_show(Ref s) {
  std::string text = show_bytes(bytes_of(s));
  Ref list = KT::Nil;
  for (size_t i = text.size(); i-- > 0;) list = KT::op_colon(KT::C_h(uint8_t(text[i])), list);
  return list;
}

constinit const Ref pack_closure = RTS_FUN(pack);
constinit const Ref unpack_closure = RTS_FUN(unpack);
constinit const Ref length_closure = RTS_FUN(length);
constinit const Ref append_closure = RTS_FUN(append);
constinit const Ref take_closure = RTS_FUN(take);
constinit const Ref drop_closure = RTS_FUN(drop);
constinit const Ref splitAt_closure = RTS_FUN(splitAt);
constinit const Ref Eq_ShortByteString_op_eq_eq_closure = RTS_FUN(Eq_ShortByteString_op_eq_eq);
constinit const Ref Ord_ShortByteString_compare_closure = RTS_FUN(Ord_ShortByteString_compare);
constinit const Ref Show_ShortByteString_show_closure = RTS_FUN(Show_ShortByteString_show);

}  // namespace Kiv::Internal::ShortByteString
