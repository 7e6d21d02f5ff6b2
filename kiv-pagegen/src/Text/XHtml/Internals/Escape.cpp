// Module Text.XHtml.Internals: escaping text into character data as the text is read.
#include <array>

#include "Text/XHtml/Internals.hpp"
#include "Text/XHtml/Internals/Output.hpp"

namespace Text::XHtml::Internals {

namespace {

using output::Run;
using output::value_now;
using rts::Ref;
namespace KT = Kiv::Types;

/*
 * Note [Escaping as the text is read]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~
 * Three escapers share one loop and differ by their table of replacements:
 *
 *   kText    stringToHtmlString: '<' '>' '&' '"' by their entities; the code points XML 1.0 does
 *            not allow by "&#65533;" (a document holding one is not XML at all, so no reader
 *            could take it); every other code point from 128 on by its decimal reference
 *   kLine    the same, and a blank by "&nbsp;" (lineToHtml): escaping never makes a blank, so
 *            this is the escape followed by the replacement of blanks
 *   kMarkup  only '"', '<' and '>' (htmlAttr keeps a rendering in an attribute value: no element
 *            inside may end the quoted value or open a tag there, while the character references
 *            of escaped text stay as they are)
 *
 * The output is made in runs (Note [Output in runs]); a character that needs no replacement keeps
 * the input's own box.  The character U+FFFD has its own reference, "&#65533;", which is also the
 * text of a replaced code point.
 */
enum Mode : uint64_t { kText, kLine, kMarkup };

constexpr const char* kReplaced = "&#65533;";

using Table = std::array<const char*, 128>;
constexpr Table table_of(Mode mode) {
  Table t{};
  t['"'] = "&quot;";
  t['<'] = "&lt;";
  t['>'] = "&gt;";
  if (mode == kMarkup) return t;
  t['&'] = "&amp;";
  for (int c = 0; c < 0x20; ++c)
    if (c != '\t' && c != '\n' && c != '\r') t[c] = kReplaced;
  if (mode == kLine) t[' '] = "&nbsp;";
  return t;
}
constexpr Table kTables[] = {table_of(kText), table_of(kLine), table_of(kMarkup)};

// Whether a code point from 128 on is one that XML 1.0 allows in a document.
constexpr bool xml_char(uint64_t c) {
  return !(c >= 0xD800 && c <= 0xDFFF) && c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF;
}

Ref escape_run(Ref s, uint64_t mode);

Ref escape(Ref s, Mode mode) {
  const Table& table = kTables[mode];
  Run run;
  for (;;) {
    if (run.full()) return run.end(rts::thunk<escape_run>(s, uint64_t(mode)));
    Ref cell = value_now(s, run.may_evaluate());
    if (cell.null()) break;
    if (cell.tag() == KT::Nil_con) return run.end(KT::Nil);
    Ref ch = value_now(KT::op_colon_field<0>(cell), run.may_evaluate());
    if (ch.null()) break;
    uint64_t c = KT::C_h_field<0>(ch);
    if (c < 128) {
      if (const char* text = table[c]; text != nullptr)
        run.put_text(text);
      else
        run.put(ch);
    } else if (mode == kMarkup) {
      run.put(ch);
    } else if (xml_char(c)) {
      run.put_ascii('&');
      run.put_ascii('#');
      run.put_decimal(c);
      run.put_ascii(';');
    } else {
      run.put_text(kReplaced);
    }
    s = KT::op_colon_field<1>(cell);
  }
  // The next cell or character is a computation: it runs when the rest is demanded.
  return run.end(rts::thunk<escape_run>(s, uint64_t(mode)));
}

Ref escape_run(Ref s, uint64_t mode) { return escape(s, Mode(mode)); }

}  // namespace

// The first run is made when the result is demanded, like every other (Note [Stale frames] in
// Print.cpp).
Ref stringToHtmlString(Ref s) { return rts::thunk<escape_run>(s, uint64_t(kText)); }
constinit const Ref stringToHtmlString_closure = RTS_FUN(stringToHtmlString);

namespace detail {
Ref escape_line(Ref s) { return rts::thunk<escape_run>(s, uint64_t(kLine)); }
Ref escape_markup(Ref s) { return rts::thunk<escape_run>(s, uint64_t(kMarkup)); }
}  // namespace detail

}  // namespace Text::XHtml::Internals
