// Module Documentation.Scrib.Parser.Identifier.
#include "Documentation/Scrib/Parser/Identifier.hpp"

#include <vector>

#include "Kiv/ClassesInternal.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Internal/Unicode.hpp"
#include "Kiv/Tuple.hpp"
#include "kiv/values.hpp"

namespace Documentation::Scrib::Parser::Identifier {

using rts::Ref;
namespace KT = ::Kiv::Types;
namespace KB = ::Kiv::Internal::Base;
namespace Show = ::Kiv::Internal::Show;
namespace Unicode = ::Kiv::Internal::Unicode;
namespace InternalText = ::Kiv::Internal::Text;
namespace ScribTypes = ::Documentation::Scrib::Types;

namespace {

inline bool is_quote(char32_t c) { return c == U'\'' || c == U'`'; }
inline bool starts_word(char32_t c) { return c == U'_' || Monad::is_letter(c); }

// The category number of a character (the constructor number of GeneralCategory, from 1).
inline int category(char32_t c) { return Unicode::general_category(c) + 1; }

}  // namespace

bool is_word(char32_t c) { return c == U'_' || Monad::is_alpha_num(c); }

bool is_symbol(char32_t c) {
  // The listed characters are rejected before the category test because several would otherwise
  // pass it: "_" is in Pc, the apostrophe, double quote, "," and ";" are in Po, and the backquote
  // is in Sk.
  switch (c) {
    case U',':
    case U';':
    case U'(':
    case U')':
    case U'[':
    case U']':
    case U'{':
    case U'}':
    case U'`':
    case U'\'':
    case U'"':
    case U'_':
      return false;
    default:
      break;
  }
  // category adds one to the zero-based general category, so it can be compared directly with the
  // constructor numbers below.
  int k = category(c);
  return k == int(Unicode::MathSymbol_con) || k == int(Unicode::CurrencySymbol_con) ||
         k == int(Unicode::ModifierSymbol_con) || k == int(Unicode::OtherSymbol_con) ||
         k == int(Unicode::DashPunctuation_con) || k == int(Unicode::OtherPunctuation_con) ||
         k == int(Unicode::ConnectorPunctuation_con);
}

namespace {

// The candidate scanner over t[from ..]: the lengths (from `from`) at which a name may end,
// the most recently recorded first.
void candidates(std::u32string_view t, size_t from, std::vector<int64_t>& out) {
  // Candidates are pushed in order of growing length and reversed at the end. Example over
  // "Data.List.foldr'": Data and List each end in ".", and foldr ends at a quote run of length
  // one, so the single candidate 15 is pushed, covering "Data.List.foldr".
  out.clear();
  size_t c = from, n = t.size();
  // operators says whether an operator may stand at c. It is true at the start and after each
  // qualifier dot, and false after primes, so "x'+" yields only "x".
  bool operators = true;
  while (c < n) {
    if (starts_word(t[c])) {
      size_t w = c;
      while (w < n && is_word(t[w])) ++w;
      while (w < n && t[w] == U'#') ++w;
      // A word that runs to the end of the text has no character after it, so no candidate is
      // recorded for it.
      if (w >= n) break;
      char32_t d = t[w];
      if (d == U'.') {
        operators = true;
        c = w + 1;
      } else if (d == U'\'') {
        size_t q = w;
        while (q < n && is_quote(t[q])) ++q;
        // Every quote of the run but the last is a prime of the name, and the last is left as the
        // possible closing quote. Example: "x''" from 0 gives q = 3 and length 2, the name "x'".
        out.push_back(int64_t(q - 1 - from));
        operators = false;
        c = q;
      } else {
        // A word before ")" or "`" may end the name, for the parenthesised, backquoted or plain
        // form. Any other following character ends the scan without a candidate.
        if (d == U')' || d == U'`') out.push_back(int64_t(w - from));
        break;
      }
    } else {
      size_t m = c;
      while (m < n && is_symbol(t[m])) ++m;
      // An operator is always the last segment: the scan stops after it whether or not it was
      // allowed.
      if (m > c && operators) out.push_back(int64_t(m - from));
      break;
    }
  }
  std::reverse(out.begin(), out.end());
}

}  // namespace

std::optional<Found> take_identifier(std::u32string_view t) {
  size_t n = t.size(), i = 0;
  unsigned ns = ScribTypes::None_con;
  // A leading "t" or "v" only works as a namespace when a quote follows it; otherwise the check
  // below fails, so "type'" is not an identifier.
  if (n > 0 && t[0] == U't') {
    ns = ScribTypes::Type_con;
    i = 1;
  } else if (n > 0 && t[0] == U'v') {
    ns = ScribTypes::Value_con;
    i = 1;
  }
  if (i >= n || !is_quote(t[i])) return std::nullopt;
  char32_t open = t[i];
  size_t body = i + 1;
  // A lone quote at the end of the text has no body.
  if (body >= n) return std::nullopt;
  // found checks the closing quote and fills Found. The name runs from body to name_end, and the
  // rest starts just past the closing quote.
  auto found = [&](size_t name_end, size_t close_at) -> std::optional<Found> {
    if (close_at >= n || !is_quote(t[close_at])) return std::nullopt;
    return Found{
        ns, open, t[close_at], int64_t(body), int64_t(name_end - body), int64_t(close_at + 1)};
  };
  // The tuple form.
  if (t[body] == U'(' && body + 1 < n && (t[body + 1] == U')' || t[body + 1] == U',')) {
    // Commas are skipped up to ")", and the name keeps the parentheses. Example "'(,)'": body is 1
    // and j stops at 3, so the name is "(,)" of size 3 and the rest starts at 5.
    size_t j = body + 1;
    while (j < n && t[j] == U',') ++j;
    if (j >= n || t[j] != U')') return std::nullopt;
    return found(j + 1, j + 1);
  }
  std::vector<int64_t> cands;
  // The parenthesised and backquoted forms: the name is wrapped in "(" ")" or "`" "`".
  if (t[body] == U'(' || t[body] == U'`') {
    char32_t closer = t[body] == U'(' ? U')' : U'`';
    // The scanner starts past the opening character. Each candidate, longest first, must be
    // followed by the closer and then a quote. The name keeps both the opener and the closer, so
    // "'(+)'" gives the name "(+)" and the rest at 5.
    candidates(t, body + 1, cands);
    for (int64_t k : cands) {
      size_t r = body + 1 + size_t(k);
      if (r + 1 < n && t[r] == closer && is_quote(t[r + 1])) return found(r + 1, r + 1);
    }
    return std::nullopt;
  }
  // The plain form.
  candidates(t, body, cands);
  // The longest candidate with a quote right after it wins, and that quote closes the identifier.
  for (int64_t k : cands) {
    size_t r = body + size_t(k);
    if (r < n && is_quote(t[r])) return found(r, r);
  }
  return std::nullopt;
}

namespace {

// Any constructor number other than Value's or Type's maps to None.
Ref namespace_of(unsigned ns) {
  return ns == ScribTypes::Value_con  ? ScribTypes::Value
         : ns == ScribTypes::Type_con ? ScribTypes::Type
                                      : ScribTypes::None;
}

Ref parse_valid_run(Ref s) {
  Monad::Input in(s);
  std::u32string_view t(in.chars, size_t(in.size));
  std::optional<Found> f = take_identifier(t);
  if (!f) {
    // The failure sits at the start of the input and consumes nothing.
    return Monad::Empty(Monad::Error(Monad::error_at(
        s, Monad::Message(kiv::make_string("parseValid: Failed to match a valid identifier")))));
  }
  // The name is copied into a new string here, whereas takeIdentifier slices the text.
  Ref name = kiv::make_string(t.substr(size_t(f->name_from), size_t(f->name_size)));
  Ref id = Identifier(namespace_of(f->ns), Show::char_box(f->open), name, Show::char_box(f->close));
  Ref next = in.after(f->rest);
  // The success is reported as Empty although the state moves past the identifier. Its error has
  // no messages, so sequence_outcomes leaves a later empty failure empty, and an enclosing
  // parserPlus can still try its other branch.
  return Monad::Empty(Monad::Ok(id, next, Monad::unknown_error(next)));
}

}  // namespace

constinit const Ref parseValid = RTS_FUN(parse_valid_run);

Ref takeIdentifier(Ref text) {
  std::u32string_view t = InternalText::chars(text).view();
  std::optional<Found> f = take_identifier(t);
  if (!f) return KB::Nothing;
  // The name and the rest are slices of text, and the rest runs to the end of the text.
  return KB::Just(::Kiv::Tuple::Tuple5(
      namespace_of(f->ns), Show::char_box(f->open),
      InternalText::slice(text, f->name_from, f->name_from + f->name_size),
      Show::char_box(f->close), InternalText::slice(text, f->rest, int64_t(t.size()))));
}

// ---- Equality and the textual form --------------------------------------------------------------

namespace {
// Declared field I of an identifier, evaluated first.
template <unsigned I>
Ref field_of(Ref id) {
  // Only the identifier is evaluated here; the field is returned as stored.
  return Identifier_field<I>(rts::eval(id));
}
}  // namespace

Ref Eq_Identifier_op_eq_eq(Ref a, Ref b) {
  // Namespaces are compared by constructor number. Because && stops early, the name is compared as
  // a character list only when the namespace and opening quote already match.
  bool same =
      rts::con_number(rts::eval(field_of<0>(a))) == rts::con_number(rts::eval(field_of<0>(b))) &&
      KT::unbox_char(field_of<1>(a)) == KT::unbox_char(field_of<1>(b)) &&
      kiv::equal(::Kiv::Classes::Eq_List_Char, field_of<2>(a), field_of<2>(b)) &&
      KT::unbox_char(field_of<3>(a)) == KT::unbox_char(field_of<3>(b));
  return KT::box_bool(same);
}
Ref Eq_Identifier_op_slash_eq(Ref a, Ref b) {
  return KT::box_bool(!KT::unbox_bool(Eq_Identifier_op_eq_eq(a, b)));
}

Ref Show_Identifier_showsPrec(Ref d, Ref id, Ref s) {
  // Precedence 11 or more wraps the whole form in parentheses. The text is built from the right,
  // each showsPrec receiving what follows it: the closing quote is shown first and "Identifier "
  // is put in front last, with every field shown at precedence 11.
  bool paren = KT::unbox_int(d) >= 11;
  Ref eleven = KT::I_h(11);
  auto space = [](Ref rest) { return KT::op_colon(Show::char_box(' '), rest); };
  Ref tail = paren ? KT::op_colon(Show::char_box(')'), s) : s;
  tail = rts::apply(Show::showsPrec(Show::Show_Char), eleven, field_of<3>(id), tail);
  tail = rts::apply(Show::showsPrec(Show::Show_List_Char), eleven, field_of<2>(id), space(tail));
  tail = rts::apply(Show::showsPrec(Show::Show_Char), eleven, field_of<1>(id), space(tail));
  tail =
      rts::apply(Show::showsPrec(ScribTypes::Show_Namespace), eleven, field_of<0>(id), space(tail));
  Ref body = ::Kiv::Internal::List::op_plus_plus(kiv::make_string("Identifier "), tail);
  return paren ? KT::op_colon(Show::char_box('('), body) : body;
}
// show and showList use precedence 0, so they never add parentheses.
Ref Show_Identifier_show(Ref id) { return Show_Identifier_showsPrec(KT::I_h(0), id, KT::Nil); }
namespace {
Ref shows_identifier(Ref id, Ref s) { return Show_Identifier_showsPrec(KT::I_h(0), id, s); }
}  // namespace
Ref Show_Identifier_showList(Ref ids, Ref s) {
  return Show::showList__(RTS_FUN(shows_identifier), ids, s);
}

KIV_STATIC_RECORD(Eq_Identifier, ::Kiv::Classes::C_Eq, 2, KIV_F(Eq_Identifier_op_eq_eq),
                  KIV_F(Eq_Identifier_op_slash_eq));
KIV_STATIC_RECORD(Show_Identifier, Show::C_Show, 3, KIV_F(Show_Identifier_showsPrec),
                  KIV_F(Show_Identifier_show), KIV_F(Show_Identifier_showList));
// These define the _closure function values the header declares.
KIV_FUN_VALUE(takeIdentifier);
KIV_FUN_VALUE(Eq_Identifier_op_eq_eq);
KIV_FUN_VALUE(Eq_Identifier_op_slash_eq);
KIV_FUN_VALUE(Show_Identifier_showsPrec);
KIV_FUN_VALUE(Show_Identifier_show);
KIV_FUN_VALUE(Show_Identifier_showList);

}  // namespace Documentation::Scrib::Parser::Identifier
