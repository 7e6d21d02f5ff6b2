// Module Kiv.Internal.Text: packed text, an immutable sequence of code points with constant-time
// length, indexing and slicing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Kiv/Internal/Text.data.hpp"
#include "rts/rts.hpp"

namespace Kiv::Internal::Text {

/*
 * A Text is `Text array offset length` (Text.data): the code points of a byte array, four bytes
 * each, from `offset` for `length` code points, both counted in code points.  Any code point is
 * kept as it is, a lone surrogate included.  Slicing (take, drop, slice) makes a new header over
 * the same array, so it costs nothing whatever the length; only pack, append and concat copy.
 *
 * unpack makes its list a chunk at a time as it is read: the first cell when it is called, then
 * up to 64 cells each time the rest is demanded.
 *
 *   Ref t = from_u32(U"héllo");  Ref tail = slice(t, 1, 5);   // "éllo", over the same array
 */

/// The code points of an evaluated text, where they lie and how many there are.  The pointer is
/// valid while the text (which holds the array) is reachable.
struct Chars {
  const char32_t* data;
  int64_t size;
  std::u32string_view view() const { return {data, size_t(size)}; }
};
/// Evaluates `text` and gives its code points.
Chars chars(rts::Ref text);

/// A fresh text holding a copy of the code points:  `from_u32(U"ab")`
rts::Ref from_u32(std::u32string_view s);
/// The code points of a text.
std::u32string to_u32(rts::Ref text);
/// The code points from..to (0 <= from <= to <= length) of an evaluated text, sharing its array.
rts::Ref slice(rts::Ref text, int64_t from, int64_t to);

/// The empty text, one shared value.
extern const rts::Ref empty;
extern const rts::StaticObj<3> empty_closure;

/// The string of the characters from..to of an evaluated text (0 <= from <= to <= length), made
/// as unpack makes it: the first cell now, the rest when it is read.  No new text is made.
rts::Ref unpack_range(rts::Ref text, int64_t from, int64_t to);

/// pack: a text of the characters of a string (the whole string is read, in one loop).
rts::Ref pack(rts::Ref string);
/// unpack: the string of a text's characters, made as it is read.
rts::Ref unpack(rts::Ref text);
/// fromString, the operation of IsString at Text: pack.  IsString_Text is the class's record
/// (one operation: the function value itself).
rts::Ref fromString(rts::Ref string);
extern const rts::Ref IsString_Text;

/// length and null in constant time; index raises "Kiv.Internal.Text.index: index out of range"
/// (an error without a call stack) outside 0 .. length-1.
rts::Ref length(rts::Ref text);
rts::Ref null(rts::Ref text);
rts::Ref index(rts::Ref text, rts::Ref i);
/// take and drop clamp the count to 0 .. length; the result shares the array.
rts::Ref take(rts::Ref n, rts::Ref text);
rts::Ref drop(rts::Ref n, rts::Ref text);
/// append and concat copy into one new array; an empty operand gives the other one itself.
rts::Ref append(rts::Ref a, rts::Ref b);
rts::Ref concat(rts::Ref texts);
extern const rts::Ref pack_closure, unpack_closure, fromString_closure, length_closure,
    null_closure, index_closure, take_closure, drop_closure, append_closure, concat_closure;

/// Equality, and the order of the code points as numbers (a prefix first).
rts::Ref Eq_Text_op_eq_eq(rts::Ref a, rts::Ref b);
rts::Ref Eq_Text_op_slash_eq(rts::Ref a, rts::Ref b);
rts::Ref Ord_Text_compare(rts::Ref a, rts::Ref b);
extern const rts::Ref Eq_Text, Ord_Text;
extern const rts::StaticObj<2> Eq_Text_closure;
extern const rts::StaticObj<8> Ord_Text_closure;
/// The textual form: the string literal of the characters ("a\nb"), as Show of String writes it.
rts::Ref Show_Text_showsPrec(rts::Ref d, rts::Ref text, rts::Ref s);
rts::Ref Show_Text_show(rts::Ref text);
rts::Ref Show_Text_showList(rts::Ref texts, rts::Ref s);
extern const rts::Ref Show_Text;
extern const rts::Ref Eq_Text_op_eq_eq_closure, Eq_Text_op_slash_eq_closure,
    Ord_Text_compare_closure, Show_Text_showsPrec_closure, Show_Text_show_closure,
    Show_Text_showList_closure;

}  // namespace Kiv::Internal::Text
