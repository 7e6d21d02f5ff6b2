// Module Text.XHtml.Internals: the markup tree, its classes and builders, escaping, and the three
// printers with their document builders.
#pragma once

#include "Kiv/CString.hpp"
#include "Kiv/Internal/Record.hpp"
#include "Kiv/Types.hpp"
#include "Text/XHtml/Internals.data.hpp"
#include "rts/rts.hpp"

namespace Text::XHtml::Internals {

/*
 * Note [Markup values]
 * ~~~~~~~~~~~~~~~~~~~~
 *   Html              a sequence of elements; it has no box of its own, so at run time an Html
 *                     is its list [HtmlElement] itself (noHtml is [], +++ is ++)
 *   HtmlString s      text, already in output form (constructor 1, HtmlString_con)
 *   HtmlTag n as c    an element: its name, its attributes [HtmlAttr], its content (an Html)
 *   HtmlAttr n v      an attribute: its name and its value in output form
 *
 * Text and attribute values are put into output form (escaped) by the builder that makes them,
 * and the printers print names, values and text exactly as stored: stringToHtmlString escapes
 * text, toHtml of characters and strAttr escape through it, primHtml and the constructors used
 * directly store what they are given, names are never escaped.  Nothing is validated: any name,
 * any attribute on any element, any nesting is printed as it stands.
 *
 * Every builder is lazy: building an element allocates a node and a one-element list; escaping,
 * concatenation and adding attributes happen when the result is read, and only as far as it is
 * read.
 *
 * The classes (records passed beside the values, as everywhere):
 *   C:HTML        [toHtml][toHtmlFromList]       a value, a list of values, to Html
 *   ADDATTRS      `!` itself: (x, [HtmlAttr]) -> x          (one operation: the record is it)
 *   CHANGEATTRS   `changeAttrs` itself: (x, [HtmlAttr] -> [HtmlAttr]) -> x
 * A function taking a value of an HTML type takes its HTML record first.
 */

// ---- The HTML class -----------------------------------------------------------------------------

/// Selectors: the record's toHtml and toHtmlFromList.
///   rts::apply(toHtml(HTML_List(HTML_Char)), kiv::make_string("a<b"))  ==>  [HtmlString "a&lt;b"]
rts::Ref toHtml(rts::Ref html);
rts::Ref toHtmlFromList(rts::Ref html);
extern const rts::Ref toHtml_closure, toHtmlFromList_closure;

/// HTML default toHtmlFromList (record, list): concatHtml, toHtml of each item in order.
rts::Ref HTML_default_toHtmlFromList(rts::Ref self, rts::Ref xs);
extern const rts::Ref HTML_default_toHtmlFromList_closure;

/// HTML Html: toHtml is the identity, toHtmlFromList concatenates.  HTML Char: a character is one
/// escaped text node; a string (toHtmlFromList) is one escaped text node, none when empty.
extern const rts::Ref HTML_Html, HTML_Char;
/// HTML [a] from a's record: a list converts through a's toHtmlFromList (so a string is one text
/// node and a list of strings one node per non-empty string).  HTML (Maybe a): Nothing is noHtml.
rts::Ref HTML_List(rts::Ref a);
rts::Ref HTML_Maybe(rts::Ref a);
extern const rts::Ref HTML_List_closure, HTML_Maybe_closure;

// ---- Attributes on elements ---------------------------------------------------------------------

/// x ! attrs with x's ADDATTRS record (which is the operation itself).
///   op_bang(ADDATTRS_Html, tag(p, c), [a])  ==>  the p element with the attribute a
rts::Ref op_bang(rts::Ref addattrs, rts::Ref x, rts::Ref attrs);
/// changeAttrs x f with x's CHANGEATTRS record (the operation itself).
rts::Ref changeAttrs(rts::Ref changeattrs, rts::Ref x, rts::Ref f);
extern const rts::Ref op_bang_closure, changeAttrs_closure;

/// ADDATTRS Html: every top-level HtmlTag gets its attributes followed by the given ones; text
/// nodes and the content of elements are left alone.
rts::Ref ADDATTRS_Html_op_bang(rts::Ref html, rts::Ref attrs);
extern const rts::Ref ADDATTRS_Html;  // its function value
/// ADDATTRS (a -> b) from b's record: a function whose results get the attributes, so attributes
/// can be given to an element function before its content:  op_bang(ADDATTRS_Fun(ADDATTRS_Html),
/// paragraph_closure, attrs) is a function of the content.
rts::Ref ADDATTRS_Fun(rts::Ref b);
extern const rts::Ref ADDATTRS_Fun_closure;

/// CHANGEATTRS Html: every top-level HtmlTag gets f applied to its attribute list.
rts::Ref CHANGEATTRS_Html_changeAttrs(rts::Ref html, rts::Ref f);
extern const rts::Ref CHANGEATTRS_Html;
/// CHANGEATTRS (a -> b) from b's record.
rts::Ref CHANGEATTRS_Fun(rts::Ref b);
extern const rts::Ref CHANGEATTRS_Fun_closure;

// ---- Builders -----------------------------------------------------------------------------------

/// The empty Html (the shared []).
extern const rts::Ref noHtml;
/// True exactly when the Html has no element.
rts::Ref isNoHtml(rts::Ref html);
/// The element list of an Html: the Html itself.
rts::Ref getHtmlElements(rts::Ref html);
/// concatHtml (record, list): toHtml of each item, in order.
rts::Ref concatHtml(rts::Ref html, rts::Ref xs);
/// f << x with x's HTML record: f applied to toHtml x (suspended).
rts::Ref op_lt_lt(rts::Ref html, rts::Ref f, rts::Ref x);
/// a +++ b with the records of a and b: the elements of toHtml a, then those of toHtml b.
rts::Ref op_plus_plus_plus(rts::Ref html_a, rts::Ref html_b, rts::Ref a, rts::Ref b);
/// primHtml s: one text node holding s unescaped (s is markup); noHtml for "".
rts::Ref primHtml(rts::Ref s);
/// tag name content: one element without attributes.  itag name: tag name noHtml.
rts::Ref tag(rts::Ref name, rts::Ref content);
rts::Ref itag(rts::Ref name);
/// strAttr name value: the value escaped.  intAttr name n: the decimal text of the Int n.
/// emptyAttr name: the name as its own value.
rts::Ref strAttr(rts::Ref name, rts::Ref value);
rts::Ref intAttr(rts::Ref name, rts::Ref n);
rts::Ref emptyAttr(rts::Ref name);
/// htmlAttr name html: the indented rendering of html (Show Html) with '"', '<' and '>' written
/// as "&quot;", "&lt;" and "&gt;" (Note [Markup in attribute values]).
rts::Ref htmlAttr(rts::Ref name, rts::Ref html);
/// htmlAttrPair (HtmlAttr n v): the pair (n, v).
rts::Ref htmlAttrPair(rts::Ref attr);
/// The fields of an HtmlTag; on an HtmlString each raises the record-selector error naming the
/// field ("No match in record selector markupTag").
rts::Ref markupTag(rts::Ref element);
rts::Ref markupAttrs(rts::Ref element);
rts::Ref markupContent(rts::Ref element);
extern const rts::Ref isNoHtml_closure, getHtmlElements_closure, concatHtml_closure,
    op_lt_lt_closure, op_plus_plus_plus_closure, primHtml_closure, tag_closure, itag_closure,
    strAttr_closure, intAttr_closure, emptyAttr_closure, htmlAttr_closure, htmlAttrPair_closure,
    markupTag_closure, markupAttrs_closure, markupContent_closure;

/*
 * stringToHtmlString: text into character data, made as it is read (Note [Escaping as the text
 * is read]).  '<', '>', '&' and '"' become "&lt;", "&gt;", "&amp;", "&quot;"; the code points
 * XML 1.0 does not allow (U+0000..U+0008, U+000B, U+000C, U+000E..U+001F, the surrogates,
 * U+FFFE, U+FFFF, and anything beyond U+10FFFF) become "&#65533;"; every other code point from
 * 128 on becomes "&#" and its decimal number and ";"; the rest stays as it is.
 *   stringToHtmlString("a<é\x01")  ==>  "a&lt;&#233;&#65533;"
 */
rts::Ref stringToHtmlString(rts::Ref s);
extern const rts::Ref stringToHtmlString_closure;

namespace detail {
/// The other two escapers on the same machinery: stringToHtmlString with every blank written as
/// "&nbsp;" (lineToHtml of Text.XHtml.Extras), and the escape of markup kept in an attribute
/// value, which writes only '"', '<' and '>' (htmlAttr).
rts::Ref escape_line(rts::Ref s);
rts::Ref escape_markup(rts::Ref s);

/// A string literal decoded on first use:  rts::static_thunk<literal<kText>>().
template <const char* S>
rts::Ref literal() {
  return Kiv::CString::lit(S);
}

/// The constants of the vocabularies, from a name that is itself a constant (tools/vocabgen.py):
/// itag name and emptyAttr name.
template <rts::StaticThunk* Name>
rts::Ref empty_element() {
  return itag(RTS_UNTAGGED(*Name));
}
template <rts::StaticThunk* Name>
rts::Ref empty_attribute() {
  return emptyAttr(RTS_UNTAGGED(*Name));
}
}  // namespace detail

// ---- The standard classes -----------------------------------------------------------------------

/// Semigroup Html: <> appends; sconcat appends all; stimes (Integral record of n, n, x) is x's
/// elements n times, and for n <= 0 raises "stimes: positive multiplier expected" (no call stack)
/// when the result is first examined.  Monoid Html: noHtml, append, concatenation.
extern const rts::Ref Semigroup_Html, Monoid_Html;
rts::Ref Semigroup_Html_op_lt_gt(rts::Ref a, rts::Ref b);
rts::Ref Semigroup_Html_sconcat(rts::Ref xs);
rts::Ref Semigroup_Html_stimes(rts::Ref integral, rts::Ref n, rts::Ref x);
rts::Ref Monoid_Html_mconcat(rts::Ref xs);

/// Show HtmlAttr: name, "=", the value as a string literal ("\"" with the standard escapes);
/// the precedence is ignored.   show(HtmlAttr "alt" "a\"b")  ==>  alt="a\"b"
extern const rts::Ref Show_HtmlAttr;
/// Show Html: renderHtmlFragment (the indented text of each top-level element at depth 0); the
/// precedence is ignored; a list of Html shows as the concatenation of their texts.
extern const rts::Ref Show_Html;

// ---- Printers -----------------------------------------------------------------------------------

/// The 13 names printed in the empty-element form when their content is empty: area, base,
/// basefont, br, col, frame, hr, img, input, isindex, link, meta, param (made on first use).
extern rts::StaticThunk validHtmlITags_closure;
extern const rts::Ref validHtmlITags;

/// renderTag flag name attrs ws rest: "<", name, each attribute as ` name="value"`, ws, then
/// " />" when flag is True else ">", then rest itself.
rts::Ref renderTag(rts::Ref flag, rts::Ref name, rts::Ref attrs, rts::Ref ws, rts::Ref rest);
/// renderEndTag name ws rest: "</", name, ws, ">", then rest itself.
rts::Ref renderEndTag(rts::Ref name, rts::Ref ws, rts::Ref rest);

/*
 * The printers of one element (Note [The printing machine]).  Each is continuation style: the
 * element's text comes in front of `rest`, which is neither evaluated nor copied.
 *   showHtml'    compact: no whitespace added         <body><p>hi</p><br /></body>
 *   renderHtml'  indented at a depth (an Int): before the ">" of every tag, a newline, depth / 8
 *                tabs and depth % 8 spaces (floor division: no tab for a negative depth);
 *                children one level (2) deeper          <body\n><p\n  >hi</p\n  ><br\n /></body\n>
 *   prettyHtml'  a list of lines without line ends, children shifted by three spaces per level,
 *                newlines removed from tag lines        ["<body>", "   <p>", "      hi", ...]
 * An element is printed in the empty-element form ("<br />") when its content is empty and its
 * name is one of validHtmlITags.
 */
rts::Ref showHtml_p(rts::Ref element, rts::Ref rest);
rts::Ref renderHtml_p(rts::Ref depth, rts::Ref element, rts::Ref rest);
rts::Ref prettyHtml_p(rts::Ref element);
extern const rts::Ref renderTag_closure, renderEndTag_closure, showHtml_p_closure,
    renderHtml_p_closure, prettyHtml_p_closure;

/// The fragment printers (record, value): the top-level elements of toHtml of the value, printed
/// compactly, indented at depth 0, or as lines each followed by "\n".
rts::Ref showHtmlFragment(rts::Ref html, rts::Ref x);
rts::Ref renderHtmlFragment(rts::Ref html, rts::Ref x);
rts::Ref prettyHtmlFragment(rts::Ref html, rts::Ref x);

/// mkHtml (record, content): one "html" element with the attribute xmlns (the XHTML namespace)
/// around toHtml of the content.
rts::Ref mkHtml(rts::Ref html, rts::Ref x);
/// The documents (record, declaration, content): the declaration, then mkHtml of the content,
/// compact (no newline), indented (a newline after the declaration and at the end) or pretty (a
/// newline after the declaration; every line ends in one).
rts::Ref showHtmlInternal(rts::Ref html, rts::Ref doctype, rts::Ref x);
rts::Ref renderHtmlInternal(rts::Ref html, rts::Ref doctype, rts::Ref x);
rts::Ref prettyHtmlInternal(rts::Ref html, rts::Ref doctype, rts::Ref x);
extern const rts::Ref showHtmlFragment_closure, renderHtmlFragment_closure,
    prettyHtmlFragment_closure, mkHtml_closure, showHtmlInternal_closure,
    renderHtmlInternal_closure, prettyHtmlInternal_closure;

namespace detail {
/// The xmlns attribute of the root element (made on first use).
extern const rts::Ref xmlns_attribute;
/// "html", the root element's name (made on first use).
extern const rts::Ref html_name;
/// The indented document of a root element already built (renderHtmlWithLanguage's).
rts::Ref render_document(rts::Ref doctype, rts::Ref root);
}  // namespace detail

}  // namespace Text::XHtml::Internals

/*
 * KIV_XHTML_DIALECT(text): in a dialect module's namespace, its docType (the declaration `text`,
 * decoded on first use) and its documents showHtml, renderHtml and prettyHtml with their function
 * values.
 */
#define KIV_XHTML_DIALECT(text)                                                                \
  namespace dialect_texts {                                                                    \
  inline constexpr char doc_type[] = text;                                                     \
  }                                                                                            \
  constinit rts::StaticThunk docType_closure =                                                 \
      rts::static_thunk<::Text::XHtml::Internals::detail::literal<dialect_texts::doc_type>>(); \
  constinit const rts::Ref docType = RTS_UNTAGGED(docType_closure);                            \
  rts::Ref showHtml(rts::Ref html, rts::Ref x) {                                               \
    return ::Text::XHtml::Internals::showHtmlInternal(html, docType, x);                       \
  }                                                                                            \
  rts::Ref renderHtml(rts::Ref html, rts::Ref x) {                                             \
    return ::Text::XHtml::Internals::renderHtmlInternal(html, docType, x);                     \
  }                                                                                            \
  rts::Ref prettyHtml(rts::Ref html, rts::Ref x) {                                             \
    return ::Text::XHtml::Internals::prettyHtmlInternal(html, docType, x);                     \
  }                                                                                            \
  constinit const rts::Ref showHtml_closure = RTS_FUN(showHtml);                               \
  constinit const rts::Ref renderHtml_closure = RTS_FUN(renderHtml);                           \
  constinit const rts::Ref prettyHtml_closure = RTS_FUN(prettyHtml)
