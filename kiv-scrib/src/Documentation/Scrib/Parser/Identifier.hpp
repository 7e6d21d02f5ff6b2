// Module Documentation.Scrib.Parser.Identifier: quoted identifiers in documentation text
// ('map', v'pi', t'Maybe', `div`, '(+)', '()', 'Data.List.foldr').
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "Documentation/Scrib/Parser/Identifier.data.hpp"
#include "Documentation/Scrib/Parser/Monad.hpp"
#include "rts/rts.hpp"

namespace Documentation::Scrib::Parser::Identifier {

/*
 * Identifier namespace open name close (Identifier.data): the namespace (Value for a leading "v",
 * Type for "t", None), the quote that opened it (' or `), the name exactly as written, and the
 * quote that closed it, either of the two whatever opened it.
 *
 * Recognition (take_identifier) reads an optional namespace letter, a quote, then a body whose
 * first character picks one of four forms for good: "(" followed by ")" or "," the tuple form
 * ("()", "(,,)"); another "(" the parenthesised form ("(+)", "(M.foo)"); a backquote the
 * backquoted form ("`div`"); anything else the plain form.  The three last ones run the candidate
 * scanner over the name and take the longest candidate that the form's closer (")" or "`", then a
 * quote; a quote for the plain form) follows.
 *
 * The scanner passes words (a letter or "_", then letters, digits of Nd Nl No and "_", then any
 * "#"s), each followed by "." (a qualifier: an operator may come next), by quotes (primes: every
 * quote of the run but the last belongs to the name; only a word may follow), or by ")" or "`"
 * (the name may end there); or one operator (a run of symbol characters), where one is allowed.
 * It records a candidate wherever the name may end, so it makes one pass and keeps the candidates
 * longest first.
 */

/// What take_identifier finds: the namespace's constructor number, the quotes, where the name is
/// and how long it is, and where the rest of the text starts (all counted in code points).
struct Found {
  unsigned ns;
  char32_t open, close;
  int64_t name_from, name_size, rest;
};
std::optional<Found> take_identifier(std::u32string_view text);

/// The character classes of names: symbol characters (Sm Sc Sk So Pd; Po but ' and "; Pc but _;
/// none of , ; ( ) [ ] { } `), and word characters (letters, Nd Nl No, and "_").
bool is_symbol(char32_t c);
bool is_word(char32_t c);

/// takeIdentifier t: Just (namespace, open, name, close, rest), the name and the rest sharing t's
/// array, or Nothing.
rts::Ref takeIdentifier(rts::Ref text);
/// parseValid: the identifier at the start of the input, moving over it with an empty success;
/// otherwise the empty failure "parseValid: Failed to match a valid identifier".
extern const rts::Ref parseValid;

/// Equality (namespace, quotes and name), and the textual form
/// "Identifier None '\\'' \"foo\" '\\''", in parentheses at precedence 11 or more.
rts::Ref Eq_Identifier_op_eq_eq(rts::Ref a, rts::Ref b);
rts::Ref Eq_Identifier_op_slash_eq(rts::Ref a, rts::Ref b);
extern const rts::Ref Eq_Identifier;
rts::Ref Show_Identifier_showsPrec(rts::Ref d, rts::Ref id, rts::Ref s);
rts::Ref Show_Identifier_show(rts::Ref id);
rts::Ref Show_Identifier_showList(rts::Ref ids, rts::Ref s);
extern const rts::Ref Show_Identifier;

extern const rts::Ref takeIdentifier_closure, Eq_Identifier_op_eq_eq_closure,
    Eq_Identifier_op_slash_eq_closure, Show_Identifier_showsPrec_closure,
    Show_Identifier_show_closure, Show_Identifier_showList_closure;

}  // namespace Documentation::Scrib::Parser::Identifier
