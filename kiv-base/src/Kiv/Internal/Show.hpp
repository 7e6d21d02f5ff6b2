// Module Kiv.Internal.Show: the Show class, the decimal text of Int, and the list form.
#pragma once

#include <cstdint>

#include "Kiv/Internal/List.hpp"
#include "Kiv/Internal/Record.hpp"
#include "Kiv/Internal/Show.data.hpp"
#include "rts/rts.hpp"

namespace Kiv::Internal::Show {

/*
 * C:Show [showsPrec][show][showList]: showsPrec takes the precedence (an Int), the value and the
 * text to put after it; showList a list of values and the text after it.
 */
rts::Ref showsPrec(rts::Ref record);
rts::Ref show(rts::Ref record);
rts::Ref showList(rts::Ref record);
extern const rts::Ref showsPrec_closure, show_closure, showList_closure;

/// Show Int: the decimal text, with a leading '-' for a negative number; showsPrec puts a
/// negative number in parentheses above precedence 6.
///   Show_Int_show(-12)  ==>  "-12"
extern const rts::Ref Show_Int;
rts::Ref Show_Int_showsPrec(rts::Ref p, rts::Ref n, rts::Ref s);
rts::Ref Show_Int_show(rts::Ref n);
rts::Ref Show_Int_showList(rts::Ref xs, rts::Ref s);

/// The decimal text of a machine integer followed by `tail` itself.
rts::Ref show_int_append(int64_t n, rts::Ref tail);
/// itos: the decimal text of a machine integer ("-12"), as error messages write their numbers.
inline rts::Ref itos(int64_t n) { return show_int_append(n, ::Kiv::Types::Nil); }

/// showList__: the list form "[x1,x2]" followed by s, each element shown by `shows_elem`
/// (a function of the element and the text after it).  Built as it is demanded.
rts::Ref showList__(rts::Ref shows_elem, rts::Ref xs, rts::Ref s);
extern const rts::Ref showList__closure;

namespace detail {
// A Show record from a function giving the text of a value: showsPrec ignores the precedence.
template <rts::Ref (*Text)(rts::Ref)>
rts::Ref shows_of(rts::Ref x, rts::Ref s) {
  return List::op_plus_plus(Text(x), s);
}
template <rts::Ref (*Text)(rts::Ref)>
rts::Ref shows_prec_of(rts::Ref, rts::Ref x, rts::Ref s) {
  return List::op_plus_plus(Text(x), s);
}
template <rts::Ref (*Text)(rts::Ref)>
rts::Ref show_list_of(rts::Ref xs, rts::Ref s) {
  return showList__(RTS_FUN(&shows_of<Text>), xs, s);
}
}  // namespace detail

}  // namespace Kiv::Internal::Show

// A static Show record `name` whose texts come from `text` (a function of one value).
#define KIV_SHOW_RECORD(name, text)                                                          \
  KIV_STATIC_RECORD(name, ::Kiv::Internal::Show::C_Show, 3,                                  \
                    KIV_F(&::Kiv::Internal::Show::detail::shows_prec_of<text>), KIV_F(text), \
                    KIV_F(&::Kiv::Internal::Show::detail::show_list_of<text>))

// ---- Textual forms of the standard types (ShowInstances.cpp) ------------------------------------
namespace Kiv::Internal::Show {

/// The characters below 128 as static boxes: text made of them allocates only its cells.
extern const rts::StaticObj<1> ascii_chars[128];
inline rts::Ref char_box(uint64_t c) {
  return c < 128 ? RTS_TAGGED(ascii_chars[c], ::Kiv::Types::C_h_tag) : ::Kiv::Types::C_h(c);
}

/// showParen: "(" ++ text ++ ")" when `paren`, else the text; `shows` gives the text followed by
/// what it is handed.
rts::Ref show_paren(bool paren, rts::Ref shows, rts::Ref s);

/// The decimal text of an unsigned machine word followed by `tail`.
rts::Ref show_word_append(uint64_t n, rts::Ref tail);
/// The shortest decimal text that reads back as exactly `x` ("0.1", "1.0e-2", "NaN", "-0.0"),
/// followed by `tail`; a negative number (negative zero included) is put in parentheses when
/// `prec` is above 6.
rts::Ref show_double_append(int64_t prec, double x, rts::Ref tail);
rts::Ref show_float_append(int64_t prec, float x, rts::Ref tail);

/// showLitChar: one character as it stands inside a literal ('\n', '\DEL', '\1234', "\SO" before
/// an 'H', a decimal escape before a digit followed by "\&"), followed by s.
rts::Ref showLitChar(rts::Ref c, rts::Ref s);
/// showLitString: the characters of a string literal without its quotes ('"' escaped), then s.
rts::Ref showLitString(rts::Ref str, rts::Ref s);
extern const rts::Ref showLitChar_closure, showLitString_closure;

/// Records of the machine numbers, characters, strings and Bool.
extern const rts::Ref Show_Word, Show_Int8, Show_Int16, Show_Int32, Show_Int64, Show_Word8,
    Show_Word16, Show_Word32, Show_Word64, Show_Char, Show_Bool, Show_Double, Show_Float, Show_Ptr,
    Show_Unit, Show_Ordering;
/// Show [Char]: the string literal form (the list form of Show Char).
extern const rts::Ref Show_List_Char;

/// Records of the types with parameters, from the records of their components.
rts::Ref Show_List(rts::Ref a);
rts::Ref Show_Maybe(rts::Ref a);
rts::Ref Show_Tuple2(rts::Ref a, rts::Ref b);
rts::Ref Show_Tuple3(rts::Ref a, rts::Ref b, rts::Ref c);
extern const rts::Ref Show_List_closure, Show_Maybe_closure, Show_Tuple2_closure,
    Show_Tuple3_closure;

/// shows: showsPrec at precedence 0.
rts::Ref shows(rts::Ref record, rts::Ref x, rts::Ref s);

}  // namespace Kiv::Internal::Show

namespace Kiv::Internal::Show {

/// Show Integer and Show Natural: the decimal text; a negative Integer is put in parentheses
/// above precedence 6.
extern const rts::Ref Show_Integer, Show_Natural;

}  // namespace Kiv::Internal::Show
