// Module Kiv.Internal.Text.
#include "Kiv/Internal/Text.hpp"

#include <algorithm>
#include <cstring>

#include "Kiv/ClassesInternal.hpp"
#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Types.hpp"

namespace Kiv::Internal::Text {

using rts::Ref;
namespace KT = ::Kiv::Types;

namespace {

// After the first character, unpacking goes this many characters per suspension. For example, 200
// characters come out as 1 cell, then chunks of 64, 64 and 64, then 7.
constexpr int64_t kChunk = 64;

using KT::unbox_int;

// A text over `array` (evaluated) from `offset` for `length` code points.
Ref make(Ref array, int64_t offset, int64_t length) { return Text(array, offset, length); }

Ref cell(char32_t c, Ref tail) {
  return rts::construct(&KT::op_colon_info.info, KT::op_colon_con, Show::char_box(c), tail);
}

// The cells of text[from .. from+n) in front of `tail`, made last first.
Ref cells(const char32_t* p, int64_t from, int64_t n, Ref tail) {
  // The loop walks backward from the last index so each new cell goes in front, leaving p[from] at
  // the head. When n is 0, tail comes back unchanged.
  for (int64_t i = from + n; i-- > from;) tail = cell(p[i], tail);
  return tail;
}

// The characters from..to, a chunk now and the rest suspended.
Ref unpack_from(Ref text, int64_t from, int64_t to) {
  Chars cs = chars(text);
  int64_t n = std::min(kChunk, to - from);
  // The rest is suspended only while characters remain past this chunk; otherwise the list ends
  // with Nil. Each suspension holds the Text itself and reads its data again through chars.
  Ref rest = from + n < to ? rts::thunk<unpack_from>(text, from + n, to) : KT::Nil;
  return cells(cs.data, from, n, rest);
}

}  // namespace

Chars chars(Ref text) {
  // The Text fields are the byte array, an offset and a length, with the offset and length counted
  // in code points. The offset is added to a char32_t pointer, so it moves 4 bytes per code point.
  const rts::Obj* o = rts::eval(text).obj();
  Ref array = rts::field(o, Text_slot[0]);
  auto offset = int64_t(rts::raw_field(o, Text_slot[1]));
  auto length = int64_t(rts::raw_field(o, Text_slot[2]));
  return {reinterpret_cast<const char32_t*>(rts::byte_array_contents(array)) + offset, length};
}

Ref from_u32(std::u32string_view s) {
  // Empty input shares the static empty text instead of allocating a zero-length array.
  if (s.empty()) return empty;
  // The array takes 4 bytes per code point, so 3 characters need a 12-byte array.
  Ref array = rts::new_byte_array(s.size() * sizeof(char32_t));
  std::memcpy(rts::byte_array_contents(array), s.data(), s.size() * sizeof(char32_t));
  return make(array, 0, int64_t(s.size()));
}

std::u32string to_u32(Ref text) { return std::u32string(chars(text).view()); }

Ref slice(Ref text, int64_t from, int64_t to) {
  const rts::Obj* o = rts::eval(text).obj();
  // Asking for the whole range returns the same object. Any other range shares the array and
  // shifts the offset: with offset 5, slice 2..4 gives offset 7 and length 2. Bounds are not
  // checked here; take and drop clamp them first.
  if (from == 0 && to == int64_t(rts::raw_field(o, Text_slot[2]))) return text;
  if (from == to) return empty;
  return make(rts::field(o, Text_slot[0]), int64_t(rts::raw_field(o, Text_slot[1])) + from,
              to - from);
}

namespace {
// The empty text points at this static array with offset 0 and length 0, so it needs no allocation
// at start-up.
constinit const rts::StaticObj<1> empty_array{&rts::arr_words_table.info, {0}};
}  // namespace
constinit const rts::StaticObj<3> empty_closure{&Text_info.info,
                                                {RTS_UNTAGGED(empty_array).bits, 0, 0}};
constinit const Ref empty = RTS_TAGGED(empty_closure, Text_con);

Ref pack(Ref string) {
  std::u32string buffer;
  // The whole list is forced, cell by cell, before one array is made from the collected
  // characters.
  for (Ref c = rts::eval(string); c.tag() == KT::op_colon_con;
       c = rts::eval(KT::op_colon_field<1>(c)))
    buffer.push_back(KT::unbox_char(KT::op_colon_field<0>(c)));
  return from_u32(buffer);
}

Ref unpack_range(Ref text, int64_t from, int64_t to) {
  // Two characters or fewer are made at once: their cells cost no more than a suspension.
  if (to - from <= 2) return cells(chars(text).data, from, to - from, KT::Nil);
  // The first cell is built now and the rest is suspended. For example, 3 characters give cell 0,
  // then unpack_from(1,3) builds the last two cells in one go.
  return cell(chars(text).data[from], rts::thunk<unpack_from>(text, from + 1, to));
}

Ref unpack(Ref text) { return unpack_range(text, 0, chars(text).size); }

Ref fromString(Ref string) { return pack(string); }

Ref length(Ref text) { return KT::I_h(chars(text).size); }
Ref null(Ref text) { return KT::box_bool(chars(text).size == 0); }

Ref index(Ref text, Ref i) {
  Chars cs = chars(text);
  int64_t k = unbox_int(i);
  // Both negative indices and indices at or past the code-point count raise an error.
  if (k < 0 || k >= cs.size)
    Exception::raise_error_without_stack("Kiv.Internal.Text.index: index out of range");
  return Show::char_box(cs.data[k]);
}

Ref take(Ref n, Ref text) {
  int64_t size = chars(text).size;
  // n is clamped to [0, size], so a negative n gives the empty text. With size 5, take 7 becomes
  // slice(0,5), which returns the text itself.
  return slice(text, 0, std::clamp<int64_t>(unbox_int(n), 0, size));
}
Ref drop(Ref n, Ref text) {
  int64_t size = chars(text).size;
  // With size 5, drop 2 becomes slice(2,5). A negative n keeps the whole text.
  return slice(text, std::clamp<int64_t>(unbox_int(n), 0, size), size);
}

Ref append(Ref a, Ref b) {
  Chars x = chars(a), y = chars(b);
  // When one operand is empty, the other is returned as is. Otherwise both are copied into a fresh
  // array that shares nothing with them.
  if (x.size == 0) return b;
  if (y.size == 0) return a;
  std::u32string joined(x.view());
  joined += y.view();
  return from_u32(joined);
}

Ref concat(Ref texts) {
  std::u32string joined;
  for (Ref c = rts::eval(texts); c.tag() == KT::op_colon_con;
       c = rts::eval(KT::op_colon_field<1>(c)))
    joined += chars(KT::op_colon_field<0>(c)).view();
  return from_u32(joined);
}

// ---- Comparison and the textual form --------------------------------------------------------

Ref Eq_Text_op_eq_eq(Ref a, Ref b) { return KT::box_bool(chars(a).view() == chars(b).view()); }
Ref Eq_Text_op_slash_eq(Ref a, Ref b) { return KT::box_bool(chars(a).view() != chars(b).view()); }

namespace {
// Texts compare code point by code point, with a proper prefix ordering first: "ab" < "abc" < "b".
int order(Ref a, Ref b) { return chars(a).view().compare(chars(b).view()); }
Ref lt(Ref a, Ref b) { return KT::box_bool(order(a, b) < 0); }
Ref le(Ref a, Ref b) { return KT::box_bool(order(a, b) <= 0); }
Ref gt(Ref a, Ref b) { return KT::box_bool(order(a, b) > 0); }
Ref ge(Ref a, Ref b) { return KT::box_bool(order(a, b) >= 0); }
// On ties, max gives b and min gives a.
Ref max(Ref a, Ref b) { return order(a, b) <= 0 ? b : a; }
Ref min(Ref a, Ref b) { return order(a, b) <= 0 ? a : b; }
}  // namespace

Ref Ord_Text_compare(Ref a, Ref b) {
  int c = order(a, b);
  return c < 0 ? KT::LT : c == 0 ? KT::EQ : KT::GT;
}

Ref Show_Text_showsPrec(Ref d, Ref text, Ref s) {
  // The text is shown as its list of characters, so it prints as a String literal would.
  return rts::apply(Show::showsPrec(Show::Show_List_Char), d, unpack(text), s);
}
Ref Show_Text_show(Ref text) { return Show::shows(Show::Show_List_Char, unpack(text), KT::Nil); }
namespace {
Ref shows_text(Ref text, Ref s) { return Show::shows(Show::Show_List_Char, unpack(text), s); }
}  // namespace
// showList__ is given shows_text as a function value to show each element of the list.
Ref Show_Text_showList(Ref texts, Ref s) { return Show::showList__(RTS_FUN(shows_text), texts, s); }

}  // namespace Kiv::Internal::Text

namespace Kiv::Internal::Text {
using namespace ::Kiv::Classes;
KIV_EQ_RECORD(Eq_Text, Eq_Text_op_eq_eq, Eq_Text_op_slash_eq);
// The Ord record is built on Eq_Text and uses the comparison helpers defined above.
KIV_ORD_RECORD(Ord_Text, Eq_Text, Ord_Text_compare, lt, le, gt, ge, max, min);
KIV_STATIC_RECORD(Show_Text, ::Kiv::Internal::Show::C_Show, 3, KIV_F(Show_Text_showsPrec),
                  KIV_F(Show_Text_show), KIV_F(Show_Text_showList));
// The IsString instance is fromString itself, which packs the whole list into one array.
constinit const Ref IsString_Text = RTS_FUN(fromString);

KIV_FUN_VALUE(pack);
KIV_FUN_VALUE(unpack);
KIV_FUN_VALUE(fromString);
KIV_FUN_VALUE(length);
KIV_FUN_VALUE(null);
KIV_FUN_VALUE(index);
KIV_FUN_VALUE(take);
KIV_FUN_VALUE(drop);
KIV_FUN_VALUE(append);
KIV_FUN_VALUE(concat);
KIV_FUN_VALUE(Eq_Text_op_eq_eq);
KIV_FUN_VALUE(Eq_Text_op_slash_eq);
KIV_FUN_VALUE(Ord_Text_compare);
KIV_FUN_VALUE(Show_Text_showsPrec);
KIV_FUN_VALUE(Show_Text_show);
KIV_FUN_VALUE(Show_Text_showList);
}  // namespace Kiv::Internal::Text
