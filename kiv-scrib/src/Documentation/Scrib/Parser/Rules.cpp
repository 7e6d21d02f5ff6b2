// Module Documentation.Scrib.Parser: the inline rules as parsers, each built from the combinators
// as the rule reads (Note [Two engines] in Parser.hpp).
#include "Documentation/Scrib/Parser/Rules.hpp"

#include "Documentation/Scrib/Doc.hpp"
#include "Documentation/Scrib/Markup.hpp"
#include "Documentation/Scrib/Parser.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/List.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Tuple.hpp"
#include "kiv/values.hpp"

namespace Documentation::Scrib::Parser::Rules {

using rts::Ref;
using namespace Monad;
namespace KT = ::Kiv::Types;
namespace KB = ::Kiv::Internal::Base;
namespace List = ::Kiv::Internal::List;
namespace Show = ::Kiv::Internal::Show;
namespace InternalText = ::Kiv::Internal::Text;
namespace ScribTypes = ::Documentation::Scrib::Types;
namespace Doc = ::Documentation::Scrib::Doc;
namespace Markup = ::Documentation::Scrib::Markup;

namespace {

// ---- Writing rules ----

Ref literal_of(std::u32string_view s) { return literal(InternalText::from_u32(s)); }
// Builds the Text value used as an end marker for takeUntil.
Ref txt(std::u32string_view s) { return InternalText::from_u32(s); }
Ref fmap(Ref f, Ref p) { return Functor_Parser_fmap(f, p); }
// a *> b: runs both parsers in order and keeps b's value, so this drops opening delimiters.
Ref then(Ref a, Ref b) { return Applicative_Parser_op_star_gt(a, b); }
// a <* b: runs both parsers in order and keeps a's value, so this drops closing delimiters.
Ref before(Ref a, Ref b) { return Applicative_Parser_op_lt_star(a, b); }
// Runs a, then b, and combines their two values with f.
Ref lift2(Ref f, Ref a, Ref b) { return Applicative_Parser_liftA2(f, a, b); }
Ref list(std::initializer_list<Ref> xs) { return kiv::make_list(xs); }
std::u32string_view text(Ref t) { return InternalText::chars(t).view(); }

// mfilter: the parser's value when `keep` holds of it, else parserZero.
template <bool (*Keep)(Ref)>
Ref filter_k(Ref x) {
  // A rejected value fails with parserZero, and the test sees the value only after the parser has
  // succeeded.
  return Keep(x) ? parserReturn(x) : parserZero;
}
template <bool (*Keep)(Ref)>
Ref filtered(Ref p) {
  // Binds rather than maps, because rejecting a value must turn success into failure.
  return parserBind(p, RTS_FUN(&filter_k<Keep>));
}

// The nested parse of the rule values: the paragraph rule through parse, the value only.
Ref nested_paragraph(Ref t) {
  // parse returns a pair. Field 1 is the second component, the document, and the first component
  // is dropped.
  Ref pair = rts::eval(parse(parseParagraph_dot_p, t));
  return ::Kiv::Tuple::Tuple2_field<1>(pair);
}

// ---- takeWhile_, takeWhile1_, disallowNewline ----

Ref escaped_step(Ref predicate, Ref escaped, Ref c) {
  // The state is whether the previous taken character was an active backslash. If it was, this
  // character is taken whatever the predicate says, and the state clears.
  if (rts::eval(escaped).tag() == KT::True_con) return KB::Just(KT::False);
  // A rejected character that is not escaped ends the run.
  if (rts::eval(rts::apply(predicate, c)).tag() != KT::True_con) return KB::Nothing;
  // Only a backslash that is not itself escaped starts a new escape. Example with "not '@'" on
  // a\@b@: a, \, the escaped @ and b are taken, and the scan stops at the final @.
  return KB::Just(KT::box_bool(KT::unbox_char(c) == U'\\'));
}
bool not_null(Ref t) { return !text(t).empty(); }
// Rejects any value that contains a line feed anywhere.
bool no_line_feed(Ref t) { return text(t).find(U'\n') == std::u32string_view::npos; }

}  // namespace

Ref take_while_escaped(Ref predicate) {
  // Starts the scan in the not-escaped state. The escapes stay in the returned text.
  return scan(KT::False, rts::closure<escaped_step>(predicate));
}
// Turns a run of zero characters into a failure, so a delimited rule cannot match empty content.
Ref non_empty(Ref text_parser) { return filtered<not_null>(text_parser); }
Ref no_newline(Ref text_parser) { return filtered<no_line_feed>(text_parser); }

// ---- Shared by both engines ----

char32_t referenced_char(int64_t n) { return n >= 0 && n <= 0x10FFFF ? char32_t(n) : U'\uFFFD'; }

namespace {
// Ignores its argument and gives the empty list. The header says this is how module references
// render in a picture title.
Ref nothing_of(Ref) { return KT::Nil; }
// An identifier in source form: namespace letter, quotes and name.
Ref render_ident(Ref id) {
  // Reads the identifier's four slots: slot 0 is its namespace, 1 the opening character, 2 the
  // name and 3 the closing character.
  const rts::Obj* o = rts::eval(id).obj();
  // Makes the closing character a one-element list so it can be appended after the name.
  Ref close = KT::op_colon(rts::field(o, Identifier::Identifier_slot[3]), KT::Nil);
  Ref body = KT::op_colon(rts::field(o, Identifier::Identifier_slot[1]),
                          List::op_plus_plus(rts::field(o, Identifier::Identifier_slot[2]), close));
  // Puts the rendered namespace in front, then the opening character, the name and the closing
  // character.
  return List::op_plus_plus(ScribTypes::renderNs(rts::field(o, Identifier::Identifier_slot[0])),
                            body);
}
Ref make_string_markup() { return Markup::plainMarkup(RTS_FUN(nothing_of), RTS_FUN(render_ident)); }
// Builds the markup record once, on first use, and image_title shares it.
constinit rts::StaticThunk string_markup_closure = rts::static_thunk<make_string_markup>();
}  // namespace

Ref image_title(Ref doc) { return Markup::markup(RTS_UNTAGGED(string_markup_closure), doc); }

Ref auto_url_doc(std::u32string_view url) {
  char32_t last = url.empty() ? 0 : url.back();
  if (last == U',' || last == U'.' || last == U'!' || last == U'?') {
    Ref link =
        ScribTypes::DocHyperlink(kiv::make_string(url.substr(0, url.size() - 1)), KB::Nothing);
    return Doc::docAppend(link,
                          ScribTypes::DocString(kiv::make_string(url.substr(url.size() - 1))));
  }
  return ScribTypes::DocHyperlink(kiv::make_string(url), KB::Nothing);
}

namespace {

// ---- The delimited rules ----

bool not_at(Ref c) { return KT::unbox_char(c) != U'@'; }
// Stops an emphasis run at an unescaped '/'.
bool not_slash(Ref c) { return KT::unbox_char(c) != U'/'; }
// An anchor name ends at an unescaped '#' or at white space.
bool anchor_char(Ref c) { return KT::unbox_char(c) != U'#' && !is_white(KT::unbox_char(c)); }
template <bool (*Test)(Ref)>
Ref test_value(Ref c) {
  return KT::box_bool(Test(c));
}
template <bool (*Test)(Ref)>
Ref content(Ref open, Ref close) {
  // Runs open, then a non-empty escaped run of characters that Test accepts, then close, and keeps
  // only the run. Example: @foo@ gives "foo", while @@ fails because the run is empty.
  return before(then(open, non_empty(take_while_escaped(RTS_FUN(&test_value<Test>)))), close);
}

// The delimited text is itself parsed as a paragraph, so markup can nest inside monospace.
Ref monospace_doc(Ref t) { return ScribTypes::DocMonospaced(nested_paragraph(t)); }
// An anchor name is taken as plain characters and not parsed further.
Ref anchor_doc(Ref t) { return ScribTypes::DocAName(InternalText::unpack(t)); }
Ref emphasis_doc(Ref t) { return ScribTypes::DocEmphasis(nested_paragraph(t)); }
Ref bold_doc(Ref t) { return ScribTypes::DocBold(nested_paragraph(t)); }
Ref picture_doc(Ref t) {
  // makeLabeled splits the text into a target and an optional title, and Picture builds the
  // picture from the two.
  return ScribTypes::S_WDocPic(Util::makeLabeled(ScribTypes::Picture_closure, t));
}
// Keeps math text unparsed. The escapes and backslashes inside it stay as they were written.
Ref math_inline_doc(Ref t) { return ScribTypes::DocMathInline(InternalText::unpack(t)); }
Ref math_display_doc(Ref t) { return ScribTypes::DocMathDisplay(InternalText::unpack(t)); }

// ---- Module names ----

bool upper_letter(char32_t c) {
  // Adds 1 so the category index lines up with the constructor numbers it is compared to.
  int k = ::Kiv::Internal::Unicode::general_category(c) + 1;
  return k == int(::Kiv::Internal::Unicode::UppercaseLetter_con) ||
         k == int(::Kiv::Internal::Unicode::TitlecaseLetter_con);
}
Ref upper_test(Ref c) { return KT::box_bool(upper_letter(KT::unbox_char(c))); }
// The anchor part of a module reference stops at a closing quote or at white space.
Ref anchor_tail_test(Ref c) {
  return KT::box_bool(KT::unbox_char(c) != U'"' && !is_white(KT::unbox_char(c)));
}
Ref cons_fn(Ref x, Ref xs) { return KT::op_colon(x, xs); }
// The names of a module path joined with ".".
Ref join_dots(Ref names) {
  // Joins the names with dots. Example: ["Data", "List"] gives "Data.List", and an empty list
  // gives "".
  std::u32string out;
  bool first = true;
  for (Ref c = rts::eval(names); c.tag() == KT::op_colon_con;
       c = rts::eval(KT::op_colon_field<1>(c))) {
    if (!first) out.push_back(U'.');
    out += kiv::to_u32string(KT::op_colon_field<0>(c));
    first = false;
  }
  return kiv::make_string(out);
}
Ref marker_then(Ref marker, Ref chars) {
  // Keeps the marker as written. A "\#" marker therefore leaves its backslash in the module name
  // string.
  return List::op_plus_plus(InternalText::unpack(marker), chars);
}
Ref maybe_followed(Ref x, Ref suffix) {
  Ref m = rts::eval(suffix);
  // Without a suffix, the module path is returned unchanged.
  if (m.tag() == KB::Nothing_con) return x;
  return List::op_plus_plus(x, KB::Just_field<0>(m));
}
// Makes a module reference with no label text.
Ref module_doc(Ref name) { return ScribTypes::DocModule(name, KB::Nothing); }

// ---- Character references ----

Ref encoded_doc(Ref n) {
  // Example: &#65; names 'A', while &#x110000; or a number that wrapped to a negative value gives
  // U+FFFD.
  char32_t c = referenced_char(KT::unbox_int(n));
  return ScribTypes::DocString(KT::op_colon(Show::char_box(c), KT::Nil));
}

// ---- Links ----

Ref strip_and_parse(Ref t) {
  std::u32string_view v = text(t);
  // Trims white space from both ends before the nested parse. Example: "[ foo ]" parses "foo".
  size_t from = 0, to = v.size();
  while (from < to && is_white(v[from])) ++from;
  while (to > from && is_white(v[to - 1])) --to;
  return nested_paragraph(InternalText::slice(t, int64_t(from), int64_t(to)));
}
// Removes escapes from the link target first, then unpacks it into a String.
Ref decode_target(Ref t) { return InternalText::unpack(Util::removeEscapes(t)); }
bool no_white(Ref s) {
  // Walks the String and fails on the first white character, so a target with a space in it is
  // rejected.
  for (Ref c = rts::eval(s); c.tag() == KT::op_colon_con; c = rts::eval(KT::op_colon_field<1>(c)))
    if (is_white(KT::unbox_char(KT::op_colon_field<0>(c)))) return false;
  return true;
}
Ref image_doc(Ref label, Ref target) {
  // The parsed label becomes the picture's title through image_title.
  return ScribTypes::DocPic(target, KB::Just(image_title(label)));
}
Ref module_link_doc(Ref label, Ref name) { return ScribTypes::DocModule(name, KB::Just(label)); }
Ref url_link_doc(Ref label, Ref url) { return ScribTypes::DocHyperlink(url, KB::Just(label)); }
Ref markdown_link_k(Ref label) {
  // The module form is ("Module.Name"), with horizontal space allowed inside the parentheses
  // around the quoted name.
  Ref module_form = before(
      before(before(then(then(then(literal_of(U"("), Util::skipHorizontalSpace), literal_of(U"\"")),
                         moduleNameString),
                    literal_of(U"\"")),
             Util::skipHorizontalSpace),
      literal_of(U")"));
  // Tries the module form first. Anything else is read as a URL target with the same label.
  return choice_p(list({fmap(rts::closure<module_link_doc>(label), module_form),
                        fmap(rts::closure<url_link_doc>(label), markdownLinkTarget)}));
}
Ref with_text_label(Ref url, Ref label) {
  Ref l = rts::eval(label);
  // Only a present label is wrapped, as plain text. Nothing stays Nothing.
  if (l.tag() == KB::Just_con) l = KB::Just(ScribTypes::DocString(KB::Just_field<0>(l)));
  return ScribTypes::Hyperlink(url, l);
}
Ref angle_doc(Ref t) {
  // makeLabeled splits the bracket content at its first white space into a URL and an optional
  // label.
  return ScribTypes::S_WDocHyperlink(Util::makeLabeled(RTS_FUN(with_text_label), t));
}
Ref not_white_test(Ref c) { return KT::box_bool(!is_white(KT::unbox_char(c))); }
Ref append_texts(Ref a, Ref b) { return InternalText::append(a, b); }
Ref auto_url_value(Ref t) { return auto_url_doc(text(t)); }

// ---- Plain text ----

Ref not_special_test(Ref c) { return KT::box_bool(!is_special(KT::unbox_char(c))); }
Ref special_test(Ref c) { return KT::box_bool(is_special(KT::unbox_char(c))); }
// The run's text without its escapes: a backslash gives the character after it; a final
// backslash stays.
Ref plain_doc(Ref t) {
  std::u32string_view v = text(t);
  // Text with no backslash is passed through unchanged, without a copy loop.
  if (v.find(U'\\') == std::u32string_view::npos)
    return ScribTypes::DocString(InternalText::unpack(t));
  std::u32string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == U'\\' && i + 1 < v.size()) ++i;
    out.push_back(v[i]);
  }
  return ScribTypes::DocString(kiv::make_string(out));
}
// Wraps a single character as a one-character string document.
Ref one_char_doc(Ref c) { return ScribTypes::DocString(KT::op_colon(c, KT::Nil)); }

// ---- Paragraph rules of the block parser ----

Ref join_lines(Ref lines) {
  std::u32string out;
  bool first = true;
  for (Ref c = rts::eval(lines); c.tag() == KT::op_colon_con;
       c = rts::eval(KT::op_colon_field<1>(c))) {
    // Joins the lines with line feeds, with none before the first line or after the last.
    if (!first) out.push_back(U'\n');
    out += text(KT::op_colon_field<0>(c));
    first = false;
  }
  return InternalText::from_u32(out);
}
// parseText of the rule values: without carriage returns and leading white space, then the
// nested paragraph.
Ref nested_text(Ref t) {
  std::u32string kept;
  for (char32_t c : text(t))
    if (c != U'\r' && (!kept.empty() || !is_white(c))) kept.push_back(c);
  return nested_paragraph(InternalText::from_u32(kept));
}
Ref text_paragraph_doc(Ref lines) { return nested_text(join_lines(lines)); }
Ref space_doc(Ref run, Ref line_feed) {
  // Gives one space if there was any horizontal space or a line feed between the link and the
  // text, else nothing.
  bool some = !text(run).empty() || rts::eval(line_feed).tag() == KB::Just_con;
  return ScribTypes::DocString(kiv::make_string(some ? " " : ""));
}
Ref doc_append(Ref a, Ref b) { return Doc::docAppend(a, b); }
// Joins the link and whatever follows it into one paragraph.
Ref link_paragraph_doc(Ref link, Ref rest) { return Doc::docParagraph(Doc::docAppend(link, rest)); }
Ref term_test(Ref c) {
  // Term text runs up to an unescaped ']' or a line feed.
  return KT::box_bool(KT::unbox_char(c) != U']' && KT::unbox_char(c) != U'\n');
}

}  // namespace

// ---- The rule values ----

Ref make_paragraph() {
  // choice_p tries the rules in this order, so an earlier rule wins when more than one could match
  // at a point.
  Ref rules = list({monospace, anchor, identifier, moduleName, picture, mathDisplay, mathInline,
                    markdownImage, markdownLink, hyperlink, bold, emphasis, encodedChar, string_p,
                    skipSpecialChar});
  // Parses a run of inline pieces, which may be empty, and joins their documents with docConcat.
  return fmap(Doc::docConcat_closure, many(choice_p(rules)));
}
Ref make_monospace() {
  // An escaped @ stays in the text handed to the nested paragraph parse.
  return fmap(RTS_FUN(monospace_doc), content<not_at>(literal_of(U"@"), literal_of(U"@")));
}
Ref make_anchor() {
  return fmap(RTS_FUN(anchor_doc), content<anchor_char>(literal_of(U"#"), literal_of(U"#")));
}
Ref make_identifier() { return fmap(ScribTypes::DocIdentifier_closure, Identifier::parseValid); }
Ref make_module_name() {
  // A module name written between double quotes, as in "Data.List".
  return fmap(RTS_FUN(module_doc),
              before(then(literal_of(U"\""), moduleNameString), literal_of(U"\"")));
}
Ref make_picture() {
  // The no-newline test applies to the content between << and >>, so a picture cannot span lines.
  return fmap(RTS_FUN(picture_doc),
              no_newline(then(literal_of(U"<<"), Util::takeUntil(txt(U">>")))));
}
Ref make_math_display() {
  // Display math has no newline test, unlike inline math, so it may span lines.
  return fmap(RTS_FUN(math_display_doc), then(literal_of(U"\\["), Util::takeUntil(txt(U"\\]"))));
}
Ref make_math_inline() {
  return fmap(RTS_FUN(math_inline_doc),
              no_newline(then(literal_of(U"\\("), Util::takeUntil(txt(U"\\)")))));
}
Ref make_markdown_image() {
  // The "!" is dropped. The link text becomes the title and the target becomes the picture.
  return then(literal_of(U"!"), lift2(RTS_FUN(image_doc), markdownLinkText, markdownLinkTarget));
}
// Binds because the parser for what follows the link text needs the parsed label.
Ref make_markdown_link() { return parserBind(markdownLinkText, RTS_FUN(markdown_link_k)); }
// Angle-bracket links are tried before bare URLs.
Ref make_hyperlink() { return choice_p(list({angleBracketLink, autoUrl})); }
Ref make_bold() {
  // Bold text is taken up to the next unescaped "__" and must stay on one line.
  return fmap(RTS_FUN(bold_doc), no_newline(then(literal_of(U"__"), Util::takeUntil(txt(U"__")))));
}
Ref make_emphasis() {
  return fmap(RTS_FUN(emphasis_doc),
              no_newline(content<not_slash>(literal_of(U"/"), literal_of(U"/"))));
}
Ref make_encoded_char() {
  // Accepts x or X, then hexadecimal digits. Example: &#x41; gives 65.
  Ref hex = then(parserPlus(literal_of(U"x"), literal_of(U"X")), hexadecimal);
  // Tries the hexadecimal form before the decimal form.
  Ref num = parserPlus(hex, decimal);
  // The document is built from the number, between the dropped "&#" and the required ";".
  return before(then(literal_of(U"&#"), fmap(RTS_FUN(encoded_doc), num)), literal_of(U";"));
}
Ref make_plain() {
  // A non-empty run of non-special characters, with backslash escapes allowed, becomes plain text.
  return fmap(RTS_FUN(plain_doc), non_empty(take_while_escaped(RTS_FUN(not_special_test))));
}
// Takes a single special character as plain text.
Ref make_skip_special() { return fmap(RTS_FUN(one_char_doc), satisfy(RTS_FUN(special_test))); }
Ref make_module_name_string() {
  // Characters after the first may be letters, digits or '_'.
  Ref con_char = parserPlus(alphaNum, char_(Show::char_box('_')));
  // A module component starts with an uppercase or titlecase letter.
  Ref conid = lift2(RTS_FUN(cons_fn), satisfy(RTS_FUN(upper_test)), many(con_char));
  // Requires at least one component. Example: Foo.Bar gives "Foo.Bar".
  Ref modid = fmap(RTS_FUN(join_dots), sepBy1(conid, literal_of(U".")));
  // The anchor marker is "#" or "\#", followed by characters up to white space or a quote.
  Ref anchor_suffix = lift2(RTS_FUN(marker_then), parserPlus(literal_of(U"#"), literal_of(U"\\#")),
                            many(satisfy(RTS_FUN(anchor_tail_test))));
  // Example: Foo.Bar#baz gives "Foo.Bar#baz". Without a marker, only the module path is kept.
  return lift2(RTS_FUN(maybe_followed), modid, optionMaybe(anchor_suffix));
}
Ref make_markdown_link_text() {
  // takeUntil fails on empty content, so "[]" is not link text.
  return fmap(RTS_FUN(strip_and_parse), then(literal_of(U"["), Util::takeUntil(txt(U"]"))));
}
Ref make_markdown_link_target() {
  // Allows horizontal space and at most one line break between the link text and the "(" of the
  // target.
  Ref space = then(Util::skipHorizontalSpace,
                   optionMaybe(then(literal_of(U"\n"), Util::skipHorizontalSpace)));
  // Escapes are removed before the white-space test, so an escaped space still fails the target.
  Ref url = filtered<no_white>(
      fmap(RTS_FUN(decode_target), then(literal_of(U"("), Util::takeUntil(txt(U")")))));
  return then(space, url);
}
Ref make_angle_bracket_link() {
  // The content between < and > must not contain a line feed.
  return fmap(RTS_FUN(angle_doc), no_newline(then(literal_of(U"<"), Util::takeUntil(txt(U">")))));
}
Ref make_auto_url() {
  // Only these three schemes start a bare URL.
  Ref scheme =
      choice_p(list({literal_of(U"http://"), literal_of(U"https://"), literal_of(U"ftp://")}));
  // The scheme text and the rest of the URL, up to white space, are joined into one text. At least
  // one character must follow the scheme.
  Ref url = lift2(RTS_FUN(append_texts), scheme, takeWhile1(RTS_FUN(not_white_test)));
  return fmap(RTS_FUN(auto_url_value), url);
}
// One or more non-empty lines are joined and parsed as one paragraph.
Ref make_text_paragraph() { return fmap(RTS_FUN(text_paragraph_doc), many1(nonEmptyLine)); }
Ref make_link_paragraph() {
  Ref space = lift2(RTS_FUN(space_doc), Util::takeHorizontalSpace, optionMaybe(literal_of(U"\n")));
  // If no text paragraph follows the link, the rest is empty and the paragraph holds the link
  // alone.
  Ref rest = choice_p(
      list({lift2(RTS_FUN(doc_append), space, textParagraph), parserReturn(ScribTypes::DocEmpty)}));
  return lift2(RTS_FUN(link_paragraph_doc), markdownLink, rest);
}
// Returns the escaped run as written, with its backslashes kept.
Ref make_term_text() { return take_while_escaped(RTS_FUN(term_test)); }

}  // namespace Documentation::Scrib::Parser::Rules
