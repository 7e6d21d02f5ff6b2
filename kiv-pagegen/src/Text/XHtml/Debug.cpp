// Module Text.XHtml.Debug: markup as trees of boxes, and the boxes as one table.
#include "Text/XHtml/Debug.hpp"

#include "Kiv/Classes.hpp"
#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/List.hpp"
#include "Kiv/Internal/Record.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Internal/Stack.hpp"
#include "Text/XHtml/Extras.hpp"
#include "Text/XHtml/Strict/Attributes.hpp"
#include "Text/XHtml/Strict/Elements.hpp"

namespace Text::XHtml::Debug {

using rts::Ref;
namespace KT = Kiv::Types;
namespace XHtmlInternals = Text::XHtml::Internals;
namespace Extras = Text::XHtml::Extras;
namespace Table = Text::XHtml::Table;
namespace StrictAttributes = Text::XHtml::Strict::Attributes;
namespace List = Kiv::Internal::List;

// The error that tree_table raises for a node with fewer than two colours is given the stack of
// this call site.
KIV_CALL_SITE(imposible_site, "error", "kiv-pagegen", "Text.XHtml.Debug",
              "libraries/kiv-pagegen/Text/XHtml/Debug", 97, 23, 97, 28);

namespace {

using XHtmlInternals::detail::literal;

Ref one(Ref x) { return KT::op_colon(x, KT::Nil); }
// Only a tag test, so the argument must already be evaluated; an unevaluated thunk would not carry
// the Nil tag.
bool is_nil(Ref evaluated) { return evaluated.tag() == KT::Nil_con; }

// ---- Constants ----------------------------------------------------------------------------------

constexpr char kColour0[] = "#88ccff", kColour1[] = "#ffffaa", kColour2[] = "#ffaaff",
               kColour3[] = "#ccffff";
constinit rts::StaticThunk colour0 = rts::static_thunk<literal<kColour0>>();
constinit rts::StaticThunk colour1 = rts::static_thunk<literal<kColour1>>();
constinit rts::StaticThunk colour2 = rts::static_thunk<literal<kColour2>>();
constinit rts::StaticThunk colour3 = rts::static_thunk<literal<kColour3>>();
// Four static cons cells, each tail a tagged pointer to the next and the fourth's tail back to the
// first, so the list never ends and needs no allocation: the fifth colour read is colour0 again.
constinit const rts::StaticObj<2> colour_cells[4] = {
    {&KT::op_colon_info.info,
     {RTS_UNTAGGED(colour0).bits, RTS_TAGGED(colour_cells[1], KT::op_colon_con).bits}},
    {&KT::op_colon_info.info,
     {RTS_UNTAGGED(colour1).bits, RTS_TAGGED(colour_cells[2], KT::op_colon_con).bits}},
    {&KT::op_colon_info.info,
     {RTS_UNTAGGED(colour2).bits, RTS_TAGGED(colour_cells[3], KT::op_colon_con).bits}},
    {&KT::op_colon_info.info,
     {RTS_UNTAGGED(colour3).bits, RTS_TAGGED(colour_cells[0], KT::op_colon_con).bits}},
};

// Literal texts, turned into static thunks below so each string is made at most once.
constexpr char kTd[] = "td", kTh[] = "th", kTable[] = "table", kSpan[] = "span",
               kImposible[] = "The imposible happens", kLeafWidth[] = "100%", kBarWidth[] = "10",
               kSmallFont[] = "font-size:x-small", kHeaderStyle[] = "background-color:#008888",
               kUnderline[] = "text-decoration:underline", kHeaderText[] = "Debugging Output";
constinit rts::StaticThunk td_name = rts::static_thunk<literal<kTd>>();
constinit rts::StaticThunk th_name = rts::static_thunk<literal<kTh>>();
constinit rts::StaticThunk table_name = rts::static_thunk<literal<kTable>>();
constinit rts::StaticThunk span_name = rts::static_thunk<literal<kSpan>>();
constinit rts::StaticThunk imposible = rts::static_thunk<literal<kImposible>>();

// A one-element list holding the tag, so the result is ready to use as markup or content.
Ref element(rts::StaticThunk& name, Ref attrs, Ref content) {
  return one(XHtmlInternals::HtmlTag(RTS_UNTAGGED(name), attrs, content));
}
Ref td(Ref attrs, Ref content) { return element(td_name, attrs, content); }

// The fixed attribute lists and the page header, made on first use.
template <const char* Text>
Ref style() {
  return StrictAttributes::thestyle(literal<Text>());
}
// These makers run through the static thunks below.
Ref make_leaf_attrs() { return one(StrictAttributes::width(literal<kLeafWidth>())); }
Ref make_bar_width() { return StrictAttributes::width(literal<kBarWidth>()); }
// border 0, cellpadding 0, cellspacing 2, in that order.
Ref make_tree_attrs() {
  return KT::op_colon(StrictAttributes::border(KT::box_int(0)),
                      KT::op_colon(StrictAttributes::cellpadding(KT::box_int(0)),
                                   one(StrictAttributes::cellspacing(KT::box_int(2)))));
}
Ref make_page_attrs() { return one(StrictAttributes::border(KT::box_int(0))); }
Ref make_small_font_attrs() { return one(style<kSmallFont>()); }
// A th cell with the header style, holding an underlined span with the escaped heading text.
Ref make_header() {
  Ref underlined =
      element(span_name, one(style<kUnderline>()), Extras::stringToHtml(literal<kHeaderText>()));
  return element(th_name, one(style<kHeaderStyle>()), underlined);
}
constinit rts::StaticThunk leaf_attrs = rts::static_thunk<make_leaf_attrs>();
constinit rts::StaticThunk bar_width = rts::static_thunk<make_bar_width>();
constinit rts::StaticThunk tree_attrs = rts::static_thunk<make_tree_attrs>();
constinit rts::StaticThunk page_attrs = rts::static_thunk<make_page_attrs>();
constinit rts::StaticThunk small_font_attrs = rts::static_thunk<make_small_font_attrs>();
constinit rts::StaticThunk header = rts::static_thunk<make_header>();

// bgcolor' k: the style attribute "background-color:" k.
Ref background(Ref colour) {
  // The colour text is appended to the literal prefix, so "#88ccff" gives the style
  // "background-color:#88ccff".
  return StrictAttributes::thestyle(Kiv::CString::lit_append("background-color:", colour));
}

}  // namespace

// Points at the first of the four cyclic cells, tagged as a cons.
constinit const Ref treeColors = RTS_TAGGED(colour_cells[0], KT::op_colon_con);

// ---- From markup to trees -----------------------------------------------------------------------

namespace {

// Each attribute as Show HtmlAttr writes it, separated by blanks, then ">".
Ref attributes_then_close(Ref attrs) {
  // The text after each attribute is a thunk, so the string is built one attribute at a time as it
  // is read. A blank goes in only when a further attribute follows: for [a, b] the result is a's
  // text, " ", b's text, ">". Testing rest evaluates only its first cell.
  Ref cell = rts::eval(attrs);
  if (is_nil(cell)) return Kiv::CString::lit(">");
  Ref after = rts::thunk<attributes_then_close>(KT::op_colon_field<1>(cell));
  Ref rest = rts::eval(KT::op_colon_field<1>(cell));
  if (!is_nil(rest)) after = KT::op_colon(Kiv::Internal::Show::char_box(' '), after);
  return Kiv::Internal::Show::shows(XHtmlInternals::Show_HtmlAttr, KT::op_colon_field<0>(cell),
                                    after);
}
// "<", the name, two blanks and the attributes when there are any, ">".
Ref start_tag_rest(Ref attrs) {
  // With no attributes the tag closes right after the name ("<p>"); otherwise two blanks come
  // first.
  if (is_nil(rts::eval(attrs))) return Kiv::CString::lit(">");
  return Kiv::CString::lit_append("  ", rts::thunk<attributes_then_close>(attrs));
}

// Every head and tail is shown this way, as escaped text in a small-font span.
Ref small_font(Ref text) {
  return element(span_name, RTS_UNTAGGED(small_font_attrs), rts::thunk<Extras::stringToHtml>(text));
}

Ref debug(Ref element);
// Lets the function be mapped over an element's content.
constinit const Ref debug_closure = RTS_FUN(debug);

// Text becomes a leaf of a non-breaking space and its lines joined by br; the text is already
// escaped and is escaped a second time. An element becomes a node with its start tag as the head.
Ref debug(Ref e) {
  e = rts::eval(e);
  if (rts::con_number(e) == XHtmlInternals::HtmlString_con) {
    Ref text = XHtmlInternals::HtmlString_field<0>(e);
    return HtmlLeaf(rts::thunk<List::op_plus_plus>(
        Extras::spaceHtml, rts::thunk<Extras::linesToHtml>(rts::thunk<List::lines>(text))));
  }
  const rts::Obj* o = e.obj();
  Ref name = XHtmlInternals::HtmlTag_field<0>(o);
  Ref attrs = XHtmlInternals::HtmlTag_field<1>(o);
  Ref head = small_font(
      KT::op_colon(Kiv::Internal::Show::char_box('<'),
                   rts::thunk<List::op_plus_plus>(name, rts::thunk<start_tag_rest>(attrs))));
  Ref content = rts::eval(XHtmlInternals::HtmlTag_field<2>(o));
  // An empty element gets no children and an empty tail, so tree_table draws it as the head cell
  // alone.
  if (is_nil(content)) return HtmlNode(head, KT::Nil, KT::Nil);
  Ref tail = small_font(
      Kiv::CString::lit_append("</", rts::thunk<List::op_plus_plus>(name, Kiv::CString::lit(">"))));
  return HtmlNode(head, List::map(debug_closure, content), tail);
}

}  // namespace

// ---- From trees to tables -----------------------------------------------------------------------

namespace {

// The colour lists of a node's children (Note in Debug.hpp): from the suffix cs on, the next one
// that does not start with c; the empty suffix, or a search of kColourSearch suffixes that finds
// none, is the last.
Ref more_colours(Ref c, Ref cs) {
  // The bound keeps a list whose colours all equal c from looping forever.
  for (uint32_t examined = 0; examined < kColourSearch; ++examined) {
    Ref cell = rts::eval(cs);
    if (is_nil(cell)) break;
    // /= is True when the suffix starts with another colour; that suffix is returned, and the
    // search resumes lazily from its tail. With treeColors, c = "#88ccff" and cs starting at
    // "#ffffaa", the children get lists starting "#ffffaa", "#ffaaff", "#ccffff", then "#ffffaa"
    // again, the suffix starting with c being skipped.
    if (Kiv::Classes::Eq_List_Char_op_slash_eq(KT::op_colon_field<0>(cell), c).tag() ==
        KT::True_con)
      return KT::op_colon(cell, rts::thunk<more_colours>(c, KT::op_colon_field<1>(cell)));
    cs = KT::op_colon_field<1>(cell);
  }
  // [[]] ends the list after one empty colour list, so children stops at that child; if it is a
  // node, laying it out raises the error.
  return one(KT::Nil);
}

Ref tree_table(Ref colours, Ref tree);

// The children's tables, the i-th with the i-th colour list, as far as both lists go.
Ref children(Ref colour_lists, Ref trees) {
  // Zips lazily: the result stops at whichever list ends first, and the rest is a thunk.
  Ref m = rts::eval(colour_lists);
  if (is_nil(m)) return KT::Nil;
  Ref t = rts::eval(trees);
  if (is_nil(t)) return KT::Nil;
  return KT::op_colon(rts::thunk<tree_table>(KT::op_colon_field<0>(m), KT::op_colon_field<0>(t)),
                      rts::thunk<children>(KT::op_colon_field<1>(m), KT::op_colon_field<1>(t)));
}

// treeHtml': the table of a tree's boxes.
Ref tree_table(Ref colours, Ref tree) {
  namespace StrictElements = Text::XHtml::Strict::Elements;
  tree = rts::eval(tree);
  const rts::Obj* o = tree.obj();
  // A leaf needs no colours: one cell at 100% width with the markup in bold.
  if (rts::con_number(tree) == HtmlLeaf_con)
    return Table::HTMLTABLE_Html_cell(
        td(RTS_UNTAGGED(leaf_attrs), StrictElements::bold(HtmlLeaf_field<0>(o))));
  // rest is evaluated only when first is a cons; nil either way means fewer than two colours. The
  // error is raised only when this table is forced during layout.
  Ref first = rts::eval(colours);
  Ref rest = is_nil(first) ? first : rts::eval(KT::op_colon_field<1>(first));
  if (is_nil(rest))
    return Kiv::Internal::Exception::error(imposible_site_stack, RTS_UNTAGGED(imposible));
  Ref c = KT::op_colon_field<0>(first);
  Ref head = td(one(background(c)), HtmlNode_field<0>(o));
  // The bar is a narrow cell of the node's colour holding only a non-breaking space.
  Ref bar = td(KT::op_colon(background(c), one(RTS_UNTAGGED(bar_width))), Extras::spaceHtml);
  Ref trees = rts::eval(HtmlNode_field<1>(o));
  Ref closing = HtmlNode_field<2>(o);
  Ref middle;
  if (is_nil(trees)) {
    // No children and no tail: the head cell is the whole box.
    if (is_nil(rts::eval(closing))) return Table::HTMLTABLE_Html_cell(head);
    // With a tail but no children, the spacer takes the second colour, so the bar column has a
    // neighbour.
    Ref spacer = td(one(background(KT::op_colon_field<0>(rest))), Extras::spaceHtml);
    middle = Table::beside(Table::HTMLTABLE_Html, Table::HTMLTABLE_Html, bar, spacer);
  } else {
    // The children's tables are stacked one above another, the colour lists coming from
    // more_colours.
    Ref tables = Table::aboves(Table::HTMLTABLE_HtmlTable,
                               children(rts::thunk<more_colours>(c, rest), trees));
    middle = Table::beside(Table::HTMLTABLE_Html, Table::HTMLTABLE_HtmlTable, bar, tables);
  }
  Ref tail = td(one(background(c)), closing);
  // head on top of middle on top of tail; the block layout widens the one-cell head and tail to
  // the two columns of the middle.
  return Table::above(
      Table::HTMLTABLE_Html, Table::HTMLTABLE_HtmlTable, head,
      Table::above(Table::HTMLTABLE_HtmlTable, Table::HTMLTABLE_Html, middle, tail));
}

// Each tree gets the default colour cycle.
Ref tree_to_html(Ref tree) { return treeHtml(treeColors, tree); }
// One table element per tree, the lists concatenated.
Ref trees_to_html(Ref trees) { return List::concatMap(RTS_FUN(tree_to_html), trees); }

}  // namespace

Ref treeHtml(Ref colours, Ref tree) {
  // The rows are suspended, so the layout happens only when the table's content is read.
  Ref rows = rts::thunk<Table::renderTable>(rts::thunk<tree_table>(colours, tree));
  return element(table_name, RTS_UNTAGGED(tree_attrs), rows);
}
constinit const Ref treeHtml_closure = RTS_FUN(treeHtml);

// The HTML record, its two fields the single-tree and list conversions.
KIV_STATIC_RECORD(HTML_HtmlTree, XHtmlInternals::C_HTML, 2, KIV_F(tree_to_html),
                  KIV_F(trees_to_html));

Ref debugHtml(Ref html, Ref x) {
  Ref trees =
      rts::thunk<List::map>(debug_closure, rts::suspend_apply(XHtmlInternals::toHtml(html), x));
  Ref boxes = td(KT::Nil, rts::thunk<trees_to_html>(trees));
  Ref layout =
      Table::above(Table::HTMLTABLE_Html, Table::HTMLTABLE_Html, RTS_UNTAGGED(header), boxes);
  // The header cell stacked above the td holding all tree tables.
  return element(table_name, RTS_UNTAGGED(page_attrs), rts::thunk<Table::renderTable>(layout));
}
constinit const Ref debugHtml_closure = RTS_FUN(debugHtml);

}  // namespace Text::XHtml::Debug
