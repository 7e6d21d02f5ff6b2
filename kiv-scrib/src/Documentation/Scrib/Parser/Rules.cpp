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
namespace Text = ::Kiv::Internal::Text;
namespace T = ::Documentation::Scrib::Types;
namespace D = ::Documentation::Scrib::Doc;
namespace M = ::Documentation::Scrib::Markup;

namespace {

// ---- Writing rules ----

Ref lit(std::u32string_view s) { return literal(Text::from_u32(s)); }
Ref txt(std::u32string_view s) { return Text::from_u32(s); }
Ref fmap(Ref f, Ref p) { return Functor_Parser_fmap(f, p); }
Ref then(Ref a, Ref b) { return Applicative_Parser_op_star_gt(a, b); }
Ref before(Ref a, Ref b) { return Applicative_Parser_op_lt_star(a, b); }
Ref lift2(Ref f, Ref a, Ref b) { return Applicative_Parser_liftA2(f, a, b); }
Ref list(std::initializer_list<Ref> xs) { return kiv::make_list(xs); }
Ref truth(bool b) { return b ? KT::True : KT::False; }
char32_t char_of(Ref c) { return kiv::to_char(c); }
std::u32string_view text(Ref t) { return Text::chars(t).view(); }

// mfilter: the parser's value when `keep` holds of it, else parserZero.
template <bool (*Keep)(Ref)>
Ref filter_k(Ref x) {
  return Keep(x) ? parserReturn(x) : parserZero;
}
template <bool (*Keep)(Ref)>
Ref filtered(Ref p) {
  return parserBind(p, RTS_FUN(&filter_k<Keep>));
}

// The nested parse of the rule values: the paragraph rule through parse, the value only.
Ref nested_paragraph(Ref t) {
  Ref pair = rts::eval(parse(parseParagraph_dot_p, t));
  return rts::field(pair.obj(), 1);
}

// ---- takeWhile_, takeWhile1_, disallowNewline ----

Ref escaped_step(Ref predicate, Ref escaped, Ref c) {
  if (rts::eval(escaped).tag() == KT::True_con) return KB::Just(KT::False);
  if (rts::eval(rts::apply(predicate, c)).tag() != KT::True_con) return KB::Nothing;
  return KB::Just(truth(char_of(c) == U'\\'));
}
bool not_null(Ref t) { return !text(t).empty(); }
bool no_line_feed(Ref t) { return text(t).find(U'\n') == std::u32string_view::npos; }

}  // namespace

Ref take_while_escaped(Ref predicate) {
  return scan(KT::False, rts::closure<escaped_step>(predicate));
}
Ref non_empty(Ref text_parser) { return filtered<not_null>(text_parser); }
Ref no_newline(Ref text_parser) { return filtered<no_line_feed>(text_parser); }

// ---- Shared by both engines ----

char32_t referenced_char(int64_t n) { return n >= 0 && n <= 0x10FFFF ? char32_t(n) : U'\uFFFD'; }

namespace {
Ref nothing_of(Ref) { return KT::Nil; }
// An identifier in source form: namespace letter, quotes and name.
Ref render_ident(Ref id) {
  const rts::Obj* o = rts::eval(id).obj();
  Ref close = KT::op_colon(rts::field(o, Identifier::Identifier_slot[3]), KT::Nil);
  Ref body = KT::op_colon(rts::field(o, Identifier::Identifier_slot[1]),
                          List::op_plus_plus(rts::field(o, Identifier::Identifier_slot[2]), close));
  return List::op_plus_plus(T::renderNs(rts::field(o, Identifier::Identifier_slot[0])), body);
}
Ref make_string_markup() { return M::plainMarkup(RTS_FUN(nothing_of), RTS_FUN(render_ident)); }
constinit rts::StaticThunk string_markup_closure = rts::static_thunk<make_string_markup>();
}  // namespace

Ref image_title(Ref doc) { return M::markup(RTS_TAGGED(string_markup_closure, 0), doc); }

Ref auto_url_doc(std::u32string_view url) {
  char32_t last = url.empty() ? 0 : url.back();
  if (last == U',' || last == U'.' || last == U'!' || last == U'?') {
    Ref link = T::DocHyperlink(kiv::make_string(url.substr(0, url.size() - 1)), KB::Nothing);
    return D::docAppend(link, T::DocString(kiv::make_string(url.substr(url.size() - 1))));
  }
  return T::DocHyperlink(kiv::make_string(url), KB::Nothing);
}

namespace {

// ---- The delimited rules ----

bool not_at(Ref c) { return char_of(c) != U'@'; }
bool not_slash(Ref c) { return char_of(c) != U'/'; }
bool anchor_char(Ref c) { return char_of(c) != U'#' && !is_white(char_of(c)); }
template <bool (*Test)(Ref)>
Ref test_value(Ref c) {
  return truth(Test(c));
}
template <bool (*Test)(Ref)>
Ref content(Ref open, Ref close) {
  return before(then(open, non_empty(take_while_escaped(RTS_FUN(&test_value<Test>)))), close);
}

Ref monospace_doc(Ref t) { return T::DocMonospaced(nested_paragraph(t)); }
Ref anchor_doc(Ref t) { return T::DocAName(Text::unpack(t)); }
Ref emphasis_doc(Ref t) { return T::DocEmphasis(nested_paragraph(t)); }
Ref bold_doc(Ref t) { return T::DocBold(nested_paragraph(t)); }
Ref picture_doc(Ref t) { return T::S_WDocPic(Util::makeLabeled(T::Picture_closure, t)); }
Ref math_inline_doc(Ref t) { return T::DocMathInline(Text::unpack(t)); }
Ref math_display_doc(Ref t) { return T::DocMathDisplay(Text::unpack(t)); }

// ---- Module names ----

bool upper_letter(char32_t c) {
  int k = ::Kiv::Internal::Unicode::general_category(c) + 1;
  return k == int(::Kiv::Internal::Unicode::UppercaseLetter_con) ||
         k == int(::Kiv::Internal::Unicode::TitlecaseLetter_con);
}
Ref upper_test(Ref c) { return truth(upper_letter(char_of(c))); }
Ref anchor_tail_test(Ref c) { return truth(char_of(c) != U'"' && !is_white(char_of(c))); }
Ref cons_fn(Ref x, Ref xs) { return KT::op_colon(x, xs); }
// The names of a module path joined with ".".
Ref join_dots(Ref names) {
  std::u32string out;
  bool first = true;
  for (Ref c = rts::eval(names); c.tag() == KT::op_colon_con;
       c = rts::eval(rts::field(c.obj(), 1))) {
    if (!first) out.push_back(U'.');
    out += kiv::to_u32string(rts::field(c.obj(), 0));
    first = false;
  }
  return kiv::make_string(out);
}
Ref marker_then(Ref marker, Ref chars) { return List::op_plus_plus(Text::unpack(marker), chars); }
Ref maybe_followed(Ref x, Ref suffix) {
  Ref m = rts::eval(suffix);
  if (m.tag() == KB::Nothing_con) return x;
  return List::op_plus_plus(x, rts::field(m.obj(), 0));
}
Ref module_doc(Ref name) { return T::DocModule(name, KB::Nothing); }

// ---- Character references ----

Ref encoded_doc(Ref n) {
  char32_t c = referenced_char(kiv::to_int(n));
  return T::DocString(KT::op_colon(Show::char_box(c), KT::Nil));
}

// ---- Links ----

Ref strip_and_parse(Ref t) {
  std::u32string_view v = text(t);
  size_t from = 0, to = v.size();
  while (from < to && is_white(v[from])) ++from;
  while (to > from && is_white(v[to - 1])) --to;
  return nested_paragraph(Text::slice(t, int64_t(from), int64_t(to)));
}
Ref decode_target(Ref t) { return Text::unpack(Util::removeEscapes(t)); }
bool no_white(Ref s) {
  for (Ref c = rts::eval(s); c.tag() == KT::op_colon_con; c = rts::eval(rts::field(c.obj(), 1)))
    if (is_white(char_of(rts::field(c.obj(), 0)))) return false;
  return true;
}
Ref image_doc(Ref label, Ref target) { return T::DocPic(target, KB::Just(image_title(label))); }
Ref module_link_doc(Ref label, Ref name) { return T::DocModule(name, KB::Just(label)); }
Ref url_link_doc(Ref label, Ref url) { return T::DocHyperlink(url, KB::Just(label)); }
Ref markdown_link_k(Ref label) {
  Ref module_form =
      before(before(before(then(then(then(lit(U"("), Util::skipHorizontalSpace), lit(U"\"")),
                                moduleNameString),
                           lit(U"\"")),
                    Util::skipHorizontalSpace),
             lit(U")"));
  return choice_p(list({fmap(rts::closure<module_link_doc>(label), module_form),
                        fmap(rts::closure<url_link_doc>(label), markdownLinkTarget)}));
}
Ref with_text_label(Ref url, Ref label) {
  Ref l = rts::eval(label);
  if (l.tag() == KB::Just_con) l = KB::Just(T::DocString(rts::field(l.obj(), 0)));
  return T::Hyperlink(url, l);
}
Ref angle_doc(Ref t) { return T::S_WDocHyperlink(Util::makeLabeled(RTS_FUN(with_text_label), t)); }
Ref not_white_test(Ref c) { return truth(!is_white(char_of(c))); }
Ref append_texts(Ref a, Ref b) { return Text::append(a, b); }
Ref auto_url_value(Ref t) { return auto_url_doc(text(t)); }

// ---- Plain text ----

Ref not_special_test(Ref c) { return truth(!is_special(char_of(c))); }
Ref special_test(Ref c) { return truth(is_special(char_of(c))); }
// The run's text without its escapes: a backslash gives the character after it; a final
// backslash stays.
Ref plain_doc(Ref t) {
  std::u32string_view v = text(t);
  if (v.find(U'\\') == std::u32string_view::npos) return T::DocString(Text::unpack(t));
  std::u32string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == U'\\' && i + 1 < v.size()) ++i;
    out.push_back(v[i]);
  }
  return T::DocString(kiv::make_string(out));
}
Ref one_char_doc(Ref c) { return T::DocString(KT::op_colon(c, KT::Nil)); }

// ---- Paragraph rules of the block parser ----

Ref join_lines(Ref lines) {
  std::u32string out;
  bool first = true;
  for (Ref c = rts::eval(lines); c.tag() == KT::op_colon_con;
       c = rts::eval(rts::field(c.obj(), 1))) {
    if (!first) out.push_back(U'\n');
    out += text(rts::field(c.obj(), 0));
    first = false;
  }
  return Text::from_u32(out);
}
// parseText of the rule values: without carriage returns and leading white space, then the
// nested paragraph.
Ref nested_text(Ref t) {
  std::u32string kept;
  for (char32_t c : text(t))
    if (c != U'\r' && (!kept.empty() || !is_white(c))) kept.push_back(c);
  return nested_paragraph(Text::from_u32(kept));
}
Ref text_paragraph_doc(Ref lines) { return nested_text(join_lines(lines)); }
Ref space_doc(Ref run, Ref line_feed) {
  bool some = !text(run).empty() || rts::eval(line_feed).tag() == KB::Just_con;
  return T::DocString(kiv::make_string(some ? " " : ""));
}
Ref doc_append(Ref a, Ref b) { return D::docAppend(a, b); }
Ref link_paragraph_doc(Ref link, Ref rest) { return D::docParagraph(D::docAppend(link, rest)); }
Ref term_test(Ref c) { return truth(char_of(c) != U']' && char_of(c) != U'\n'); }

}  // namespace

// ---- The rule values ----

Ref make_paragraph() {
  Ref rules = list({monospace, anchor, identifier, moduleName, picture, mathDisplay, mathInline,
                    markdownImage, markdownLink, hyperlink, bold, emphasis, encodedChar, string_p,
                    skipSpecialChar});
  return fmap(D::docConcat_closure, many(choice_p(rules)));
}
Ref make_monospace() { return fmap(RTS_FUN(monospace_doc), content<not_at>(lit(U"@"), lit(U"@"))); }
Ref make_anchor() { return fmap(RTS_FUN(anchor_doc), content<anchor_char>(lit(U"#"), lit(U"#"))); }
Ref make_identifier() { return fmap(T::DocIdentifier_closure, Identifier::parseValid); }
Ref make_module_name() {
  return fmap(RTS_FUN(module_doc), before(then(lit(U"\""), moduleNameString), lit(U"\"")));
}
Ref make_picture() {
  return fmap(RTS_FUN(picture_doc), no_newline(then(lit(U"<<"), Util::takeUntil(txt(U">>")))));
}
Ref make_math_display() {
  return fmap(RTS_FUN(math_display_doc), then(lit(U"\\["), Util::takeUntil(txt(U"\\]"))));
}
Ref make_math_inline() {
  return fmap(RTS_FUN(math_inline_doc),
              no_newline(then(lit(U"\\("), Util::takeUntil(txt(U"\\)")))));
}
Ref make_markdown_image() {
  return then(lit(U"!"), lift2(RTS_FUN(image_doc), markdownLinkText, markdownLinkTarget));
}
Ref make_markdown_link() { return parserBind(markdownLinkText, RTS_FUN(markdown_link_k)); }
Ref make_hyperlink() { return choice_p(list({angleBracketLink, autoUrl})); }
Ref make_bold() {
  return fmap(RTS_FUN(bold_doc), no_newline(then(lit(U"__"), Util::takeUntil(txt(U"__")))));
}
Ref make_emphasis() {
  return fmap(RTS_FUN(emphasis_doc), no_newline(content<not_slash>(lit(U"/"), lit(U"/"))));
}
Ref make_encoded_char() {
  Ref hex = then(parserPlus(lit(U"x"), lit(U"X")), hexadecimal);
  Ref num = parserPlus(hex, decimal);
  return before(then(lit(U"&#"), fmap(RTS_FUN(encoded_doc), num)), lit(U";"));
}
Ref make_plain() {
  return fmap(RTS_FUN(plain_doc), non_empty(take_while_escaped(RTS_FUN(not_special_test))));
}
Ref make_skip_special() { return fmap(RTS_FUN(one_char_doc), satisfy(RTS_FUN(special_test))); }
Ref make_module_name_string() {
  Ref con_char = parserPlus(alphaNum, char_(Show::char_box('_')));
  Ref conid = lift2(RTS_FUN(cons_fn), satisfy(RTS_FUN(upper_test)), many(con_char));
  Ref modid = fmap(RTS_FUN(join_dots), sepBy1(conid, lit(U".")));
  Ref anchor_suffix = lift2(RTS_FUN(marker_then), parserPlus(lit(U"#"), lit(U"\\#")),
                            many(satisfy(RTS_FUN(anchor_tail_test))));
  return lift2(RTS_FUN(maybe_followed), modid, optionMaybe(anchor_suffix));
}
Ref make_markdown_link_text() {
  return fmap(RTS_FUN(strip_and_parse), then(lit(U"["), Util::takeUntil(txt(U"]"))));
}
Ref make_markdown_link_target() {
  Ref space =
      then(Util::skipHorizontalSpace, optionMaybe(then(lit(U"\n"), Util::skipHorizontalSpace)));
  Ref url =
      filtered<no_white>(fmap(RTS_FUN(decode_target), then(lit(U"("), Util::takeUntil(txt(U")")))));
  return then(space, url);
}
Ref make_angle_bracket_link() {
  return fmap(RTS_FUN(angle_doc), no_newline(then(lit(U"<"), Util::takeUntil(txt(U">")))));
}
Ref make_auto_url() {
  Ref scheme = choice_p(list({lit(U"http://"), lit(U"https://"), lit(U"ftp://")}));
  Ref url = lift2(RTS_FUN(append_texts), scheme, takeWhile1(RTS_FUN(not_white_test)));
  return fmap(RTS_FUN(auto_url_value), url);
}
Ref make_text_paragraph() { return fmap(RTS_FUN(text_paragraph_doc), many1(nonEmptyLine)); }
Ref make_link_paragraph() {
  Ref space = lift2(RTS_FUN(space_doc), Util::takeHorizontalSpace, optionMaybe(lit(U"\n")));
  Ref rest =
      choice_p(list({lift2(RTS_FUN(doc_append), space, textParagraph), parserReturn(T::DocEmpty)}));
  return lift2(RTS_FUN(link_paragraph_doc), markdownLink, rest);
}
Ref make_term_text() { return take_while_escaped(RTS_FUN(term_test)); }

}  // namespace Documentation::Scrib::Parser::Rules
