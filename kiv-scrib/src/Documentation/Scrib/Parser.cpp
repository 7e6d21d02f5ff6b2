// Module Documentation.Scrib.Parser: parse, choice_p, the inline rules as parsers, the entry
// points, overIdentifier and toRegular.  The native rules are in Internal/Inline.cpp, the line
// helpers in Parser/Lines.cpp.
#include "Documentation/Scrib/Parser.hpp"

#include "Documentation/Scrib/Doc.hpp"
#include "Documentation/Scrib/Internal/Inline.hpp"
#include "Documentation/Scrib/Markup.hpp"
#include "Documentation/Scrib/Parser/Rules.hpp"
#include "Documentation/Scrib/Types/Maps.hpp"
#include "Kiv/ClassesInternal.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/List.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Internal/Stack.hpp"
#include "Kiv/Tuple.hpp"
#include "kiv/values.hpp"

namespace Documentation::Scrib::Parser {

using rts::Ref;
using namespace Monad;
using namespace Rules;
namespace KT = ::Kiv::Types;
namespace KB = ::Kiv::Internal::Base;
namespace Show = ::Kiv::Internal::Show;
namespace InternalText = ::Kiv::Internal::Text;
namespace ScribTypes = ::Documentation::Scrib::Types;
namespace Doc = ::Documentation::Scrib::Doc;

// Implements the inline half of the parser module and two of its general helpers. parse runs a
// parser to the end of its input and turns a failure into an error call whose stack comes from
// parse_site. choice_p builds an ordered choice that backtracks every alternative but the last and
// merges their errors. overIdentifier and toRegular rewrite the identifiers of a document tree.
// parseText and parseString drop carriage returns and leading white space before the native
// paragraph parser runs, and the rule values are static thunks built on first demand.
KIV_CALL_SITE(parse_site, "error", "kiv-scrib", "Documentation.Scrib.Parser",
              "utils/scrib/kiv-scrib/src/Documentation/Scrib/Parser", 102, 11, 102, 16);

// Holds the same set as specialChar, in a switch so the native rules can test a code point without
// building a list; the two must change together.
bool is_special(char32_t c) {
  switch (c) {
    case U'_':
    case U'/':
    case U'<':
    case U'@':
    case U'"':
    case U'&':
    case U'\'':
    case U'`':
    case U'#':
    case U'[':
    case U' ':
      return true;
    default:
      return false;
  }
}

namespace {
// specialChar is built once, when it is first demanded, from this literal.
Ref make_special() { return kiv::make_string(U"_/<@\"&'`#[ "); }
constinit rts::StaticThunk specialChar_closure = rts::static_thunk<make_special>();
}  // namespace
constinit const Ref specialChar = RTS_UNTAGGED(specialChar_closure);

// ---- parse and choice_p -------------------------------------------------------------------------

Ref parse(Ref p, Ref text) {
  // Appending eof means a parser that stops short of the end fails here; parseOnly gives Right on
  // success and Left with the error otherwise.
  Ref result = rts::eval(parseOnly(Applicative_Parser_op_lt_star(p, eof), text));
  if (rts::con_number(result) == KB::Right_con) return KB::Right_field<0>(result);
  Ref message = ::Kiv::Internal::List::op_plus_plus(kiv::make_string("Scrib.Parser.parse: "),
                                                    KB::Left_field<0>(result));
  ::Kiv::Internal::Exception::error(parse_site_stack, message);
  // error raises and never returns, so control cannot reach the end of a function that must return
  // a Ref.
  __builtin_unreachable();
}

namespace {
// choice_p: every parser but the last tried with backtracking; the errors of the ones that failed
// merged from the right, as the nesting parserPlus (try p) (choice_p rest) merges them.
Ref choice_run(Ref parsers, Ref s) {
  // Collects the errors of the alternatives that failed, in the order they ran, so they can be
  // merged once the last one has answered.
  kiv::RefVector errors;
  for (Ref c = rts::eval(parsers); c.tag() == KT::op_colon_con;) {
    Ref rest = rts::eval(KT::op_colon_field<1>(c));
    // The rest is evaluated before the current parser runs, so the loop knows whether this is the
    // last alternative, which runs without backtracking.
    bool last = rest.tag() != KT::op_colon_con;
    Ref out = runParser(KT::op_colon_field<0>(c), s);
    Result r = Result::read(out);
    // A failed alternative that is not the last is skipped even when it consumed input, as try
    // would do, and the next alternative starts again from the same state s.
    if (!last && !r.ok) {
      errors.push_back(r.error);  // tried with backtracking: the next one runs from s
      c = rest;
      continue;
    }
    // A reply that consumed input keeps its own error; for an empty reply with earlier failures,
    // [a, b, c] with errors ea and eb ahead of c's ec gives mergeError(ea, mergeError(eb, ec)).
    if (r.consumed || errors.empty()) return out;
    Ref e = r.error;
    for (size_t i = errors.size(); i-- > 0;) e = mergeError(errors[i], e);
    r.error = e;
    return r.make();
  }
  // Only an empty list reaches this point; it fails without consuming, as parserZero does.
  return Empty(Error(unknown_error(s)));
}
}  // namespace

Ref choice_p(Ref parsers) { return rts::closure<choice_run>(parsers); }

// ---- Rewriting identifiers ----------------------------------------------------------------------

namespace {

// The identifier as written: the namespace letter, the quotes and the name.
Ref written(Ref id) {
  // Builds renderNs(ns) ++ (open : name ++ [close]) from slots 1 to 3, so a v identifier named pi
  // between single quotes becomes "v'pi'".
  const rts::Obj* o = rts::eval(id).obj();
  Ref close = KT::op_colon(rts::field(o, Identifier::Identifier_slot[3]), KT::Nil);
  Ref name =
      ::Kiv::Internal::List::op_plus_plus(rts::field(o, Identifier::Identifier_slot[2]), close);
  Ref body = KT::op_colon(rts::field(o, Identifier::Identifier_slot[1]), name);
  return ::Kiv::Internal::List::op_plus_plus(
      ScribTypes::renderNs(Identifier::Identifier_field<0>(o)), body);
}

// resolve is applied to the namespace (slot 0) and the name (slot 2); Nothing keeps the identifier
// visible as plain text in its written form.
Ref resolve_node(Ref resolve, Ref id) {
  const rts::Obj* o = rts::eval(id).obj();
  Ref found = rts::eval(rts::apply(resolve, rts::field(o, Identifier::Identifier_slot[0]),
                                   rts::field(o, Identifier::Identifier_slot[2])));
  if (found.tag() == KB::Just_con) return ScribTypes::DocIdentifier(KB::Just_field<0>(found));
  return ScribTypes::DocString(written(id));
}

Ref name_of(Ref id) { return rts::field(rts::eval(id).obj(), Identifier::Identifier_slot[2]); }

}  // namespace

Ref overIdentifier(Ref resolve, Ref doc) {
  return ScribTypes::Maps::map_tree<ScribTypes::Maps::Mode::kNode>(
      rts::closure<resolve_node>(resolve), KT::Nil, doc);
}
Ref toRegular(Ref doc) { return ScribTypes::Functor_DocH_fmap(RTS_FUN(name_of), doc); }

// ---- The entry points ---------------------------------------------------------------------------

Ref parseParagraph(Ref text) { return Internal::Inline::parse_paragraph(text); }

namespace {
// The text without carriage returns and leading white space.
Ref cleaned(InternalText::Chars cs, Ref text) {
  // When there is no carriage return the result is a slice of the original text past its leading
  // white space, so nothing is copied.
  std::u32string_view t = cs.view();
  if (t.find(U'\r') == std::u32string_view::npos) {
    size_t from = 0;
    while (from < t.size() && is_white(t[from])) ++from;
    return InternalText::slice(text, int64_t(from), int64_t(t.size()));
  }
  // With carriage returns present the text is copied, and white space counts as leading until the
  // first kept character, so "\r  ab" becomes "ab".
  std::u32string kept;
  kept.reserve(t.size());
  for (char32_t c : t)
    if (c != U'\r' && (!kept.empty() || !is_white(c))) kept.push_back(c);
  return InternalText::from_u32(kept);
}
}  // namespace

Ref parseText(Ref text) { return parseParagraph(cleaned(InternalText::chars(text), text)); }

// The whole list is evaluated here before any parsing starts, so an infinite String never returns.
Ref parseString(Ref string) {
  // One pass over the list: carriage returns and the leading white space are left out.
  std::u32string kept;
  for (Ref c = rts::eval(string); c.tag() == KT::op_colon_con;
       c = rts::eval(KT::op_colon_field<1>(c))) {
    char32_t ch = KT::unbox_char(KT::op_colon_field<0>(c));
    if (ch != U'\r' && (!kept.empty() || !is_white(ch))) kept.push_back(ch);
  }
  return parseParagraph(InternalText::from_u32(kept));
}

// ---- The rules as parsers -----------------------------------------------------------------------

Ref takeWhile_(Ref predicate) { return Rules::take_while_escaped(predicate); }
Ref takeWhile1_(Ref text_parser) { return Rules::non_empty(text_parser); }
Ref disallowNewline(Ref text_parser) { return Rules::no_newline(text_parser); }

namespace {
// The macro closes and reopens the anonymous namespace so that each thunk stays internal to this
// file while the Ref naming it is visible through the header.
#define SCRIB_RULE(name, make)                                                \
  constinit rts::StaticThunk name##_thunk = rts::static_thunk<Rules::make>(); \
  }                                                                           \
  constinit const Ref name = RTS_UNTAGGED(name##_thunk);                      \
  namespace {
SCRIB_RULE(parseParagraph_dot_p, make_paragraph)
SCRIB_RULE(monospace, make_monospace)
SCRIB_RULE(anchor, make_anchor)
SCRIB_RULE(identifier, make_identifier)
SCRIB_RULE(moduleName, make_module_name)
SCRIB_RULE(picture, make_picture)
SCRIB_RULE(mathDisplay, make_math_display)
SCRIB_RULE(mathInline, make_math_inline)
SCRIB_RULE(markdownImage, make_markdown_image)
SCRIB_RULE(markdownLink, make_markdown_link)
SCRIB_RULE(hyperlink, make_hyperlink)
SCRIB_RULE(bold, make_bold)
SCRIB_RULE(emphasis, make_emphasis)
SCRIB_RULE(encodedChar, make_encoded_char)
SCRIB_RULE(string_p, make_plain)
SCRIB_RULE(skipSpecialChar, make_skip_special)
SCRIB_RULE(moduleNameString, make_module_name_string)
SCRIB_RULE(markdownLinkText, make_markdown_link_text)
SCRIB_RULE(markdownLinkTarget, make_markdown_link_target)
SCRIB_RULE(angleBracketLink, make_angle_bracket_link)
SCRIB_RULE(autoUrl, make_auto_url)
SCRIB_RULE(textParagraph, make_text_paragraph)
SCRIB_RULE(textParagraphThatStartsWithMarkdownLink, make_link_paragraph)
SCRIB_RULE(definitionList_dot_termText, make_term_text)
#undef SCRIB_RULE
}  // namespace

KIV_FUN_VALUE(parseParagraph);
KIV_FUN_VALUE(parseText);
KIV_FUN_VALUE(parseString);
KIV_FUN_VALUE(parse);
constinit const Ref choice_p_closure = RTS_FUN(choice_p);
KIV_FUN_VALUE(overIdentifier);
KIV_FUN_VALUE(toRegular);
constinit const Ref takeWhile__closure = RTS_FUN(takeWhile_);
constinit const Ref takeWhile1__closure = RTS_FUN(takeWhile1_);
KIV_FUN_VALUE(disallowNewline);

}  // namespace Documentation::Scrib::Parser
