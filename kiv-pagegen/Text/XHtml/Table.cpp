// Module Text.XHtml.Table: cells of markup, joining them, and rendering the rows.
#include "Text/XHtml/Table.hpp"

#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/List.hpp"
#include "Kiv/Internal/Record.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Internal/Stack.hpp"
#include "Kiv/Tuple.hpp"
#include "Text/XHtml/Internals/Output.hpp"
#include "Text/XHtml/Strict/Attributes.hpp"

namespace Text::XHtml::Table {

using rts::Ref;
namespace T = Kiv::Types;
namespace I = Text::XHtml::Internals;
namespace BT = Text::XHtml::BlockTable;
namespace List = Kiv::Internal::List;

KIV_CALL_SITE(aboves_site, "error", "kiv-pagegen", "Text.XHtml.Table",
              "libraries/kiv-pagegen/Text/XHtml/Table", 110, 13, 110, 18);
KIV_CALL_SITE(besides_site, "error", "kiv-pagegen", "Text.XHtml.Table",
              "libraries/kiv-pagegen/Text/XHtml/Table", 116, 14, 116, 19);

namespace {

using I::output::value_now;

Ref identity(Ref x) { return x; }
Ref one(Ref x) { return T::op_colon(x, T::Nil); }
// True only when n is already evaluated and its Int field is 1; a suspended Int counts as not 1
// here, so callers that must know evaluate it first.
bool is_one(Ref n) {
  Ref v = value_now(n, false);
  return !v.null() && rts::raw_field(v.obj(), 0) == 1;
}

constexpr char kTr[] = "tr", kTd[] = "td", kTable[] = "table", kAbovesEmpty[] = "aboves []",
               kBesidesEmpty[] = "besides []";
constinit rts::StaticThunk tr_name = rts::static_thunk<I::detail::literal<kTr>>();
constinit rts::StaticThunk td_name = rts::static_thunk<I::detail::literal<kTd>>();
constinit rts::StaticThunk table_name = rts::static_thunk<I::detail::literal<kTable>>();
constinit rts::StaticThunk aboves_empty = rts::static_thunk<I::detail::literal<kAbovesEmpty>>();
constinit rts::StaticThunk besides_empty = rts::static_thunk<I::detail::literal<kBesidesEmpty>>();

// The span attributes of a cell: colspan unless c is 1, then rowspan unless r is 1; r is looked
// at only when the list is read past colspan.
Ref row_span(Ref r) {
  return is_one(rts::eval(r)) ? T::Nil : one(Text::XHtml::Strict::Attributes::rowspan(r));
}
Ref span_attributes(Ref c, Ref r) {
  // Colspan leads the list and the rowspan part stays suspended; with c = 2 and r = 1 this gives
  // [colspan 2] once the thunk yields Nil.
  if (is_one(rts::eval(c))) return row_span(r);
  return T::op_colon(Text::XHtml::Strict::Attributes::colspan(c), rts::thunk<row_span>(r));
}

// A cell of HTMLTABLE Html: the markup with its spans.  Spans of 1 add nothing, so such a cell is
// the markup itself.
Ref spanned(Ref html, Ref c, Ref r) {
  // Spans are not evaluated here. If either is still suspended, the attributes are added as a
  // thunk, which may turn out empty, for example when both later prove to be 1.
  if (is_one(c) && is_one(r)) return html;
  return I::ADDATTRS_Html_op_bang(html, rts::thunk<span_attributes>(c, r));
}

// The table of x, suspended (the identity's needs no suspension).
Ref table_of(Ref htmltable, Ref x) {
  // The record is compared by identity with HTMLTABLE_HtmlTable. Only then is x already a table.
  // Otherwise, including when the record is itself unevaluated, applying the record is suspended
  // so that joining evaluates nothing.
  Ref rec = value_now(htmltable, false);
  if (!rec.null() && rec.bits == HTMLTABLE_HtmlTable.bits) return x;
  return rts::suspend_apply(htmltable, x);
}

}  // namespace

// An HTMLTABLE record is a function from a value to its table, so a cell is that function applied.
Ref cell(Ref htmltable, Ref x) { return rts::apply(htmltable, x); }
constinit const Ref cell_closure = RTS_FUN(cell);

// A one-cell block table whose value is a closure over html still waiting for its spans (c, r).
// row_markup supplies them when it renders the row.
Ref HTMLTABLE_Html_cell(Ref html) { return BT::single(rts::closure<spanned>(html)); }
constinit const Ref HTMLTABLE_HtmlTable = RTS_FUN(identity);
constinit const Ref HTMLTABLE_Html = RTS_FUN(HTMLTABLE_Html_cell);

Ref above(Ref html_a, Ref html_b, Ref a, Ref b) {
  return BT::above(table_of(html_a, a), table_of(html_b, b));
}
Ref beside(Ref html_a, Ref html_b, Ref a, Ref b) {
  return BT::beside(table_of(html_a, a), table_of(html_b, b));
}
Ref op_lt_slash_gt(Ref html_a, Ref html_b, Ref a, Ref b) { return above(html_a, html_b, a, b); }
Ref op_lt_minus_gt(Ref html_a, Ref html_b, Ref a, Ref b) { return beside(html_a, html_b, a, b); }
constinit const Ref above_closure = RTS_FUN(above);
constinit const Ref beside_closure = RTS_FUN(beside);
// The operator closures point straight at above and beside, the same functions as the wrappers
// above.
constinit const Ref op_lt_slash_gt_closure = RTS_FUN(above);
constinit const Ref op_lt_minus_gt_closure = RTS_FUN(beside);

// ---- aboves and besides -------------------------------------------------------------------------

namespace {

// The tables of a non-empty list joined from the right: t1 `join` (t2 `join` (... tn)).
template <Ref (*Join)(Ref, Ref), const rts::Ref* Site, rts::StaticThunk* Message>
Ref joined(Ref htmltable, Ref xs) {
  // The list is evaluated only when the joined table is demanded. An empty list raises the error
  // with its message at that point, not when aboves or besides is called.
  Ref cell = rts::eval(xs);
  if (cell.tag() == T::Nil_con)
    return Kiv::Internal::Exception::error(*Site, RTS_TAGGED(*Message, 0));
  Ref x = rts::field(cell.obj(), 0);
  Ref rest = rts::eval(rts::field(cell.obj(), 1));
  // A one-element list is that element's table unjoined. For [a, b, c] the result is join(table a,
  // thunk(join(table b, table c))), with each tail joined only on demand.
  if (rest.tag() == T::Nil_con) return rts::apply(htmltable, x);
  return Join(table_of(htmltable, x), rts::thunk<joined<Join, Site, Message>>(htmltable, rest));
}

}  // namespace

Ref aboves(Ref htmltable, Ref xs) {
  // Everything is suspended, including the check for an empty list.
  return rts::thunk<joined<BT::above, &aboves_site_stack, &aboves_empty>>(htmltable, xs);
}
Ref besides(Ref htmltable, Ref xs) {
  return rts::thunk<joined<BT::beside, &besides_site_stack, &besides_empty>>(htmltable, xs);
}
constinit const Ref aboves_closure = RTS_FUN(aboves);
constinit const Ref besides_closure = RTS_FUN(besides);

// ---- Rendering ----------------------------------------------------------------------------------

namespace {

// The markup of a row's cells, left to right: each cell's function at its spans, applied when the
// text reaches it.
Ref row_markup(Ref cells) {
  for (;;) {
    Ref c = rts::eval(cells);
    if (c.tag() == T::Nil_con) return T::Nil;
    // Each cell is a pair of its value's function and its spans (c, r). Here the function is
    // applied to both spans to give that cell's markup list.
    const rts::Obj* pair = rts::eval(rts::field(c.obj(), 0)).obj();
    const rts::Obj* spans = rts::eval(rts::field(pair, 1)).obj();
    Ref html =
        rts::eval(rts::apply(rts::field(pair, 0), rts::field(spans, 0), rts::field(spans, 1)));
    cells = rts::field(c.obj(), 1);
    // Cells with no markup are skipped inside the loop rather than by recursion, so a long run of
    // them uses no native stack.
    if (html.tag() == T::Nil_con) continue;
    // One element, the common case, without a suspension of its own end.
    Ref tail = value_now(rts::field(html.obj(), 1), false);
    // The end of the cell's markup is only peeked at without evaluating. A single element is
    // consed directly; anything else, including an unevaluated end, is appended lazily.
    if (!tail.null() && tail.tag() == T::Nil_con)
      return T::op_colon(rts::field(html.obj(), 0), rts::thunk<row_markup>(cells));
    return List::op_plus_plus(html, rts::thunk<row_markup>(cells));
  }
}

// One tr element per row.
Ref rows_markup(Ref rows) {
  Ref r = rts::eval(rows);
  if (r.tag() == T::Nil_con) return T::Nil;
  // The tr has no attributes, and its cells are rendered only when the text reaches them.
  Ref tr =
      I::HtmlTag(RTS_TAGGED(tr_name, 0), T::Nil, rts::thunk<row_markup>(rts::field(r.obj(), 0)));
  return T::op_colon(tr, rts::thunk<rows_markup>(rts::field(r.obj(), 1)));
}

Ref td_of(Ref attrs, Ref h) { return one(I::HtmlTag(RTS_TAGGED(td_name, 0), attrs, h)); }
Ref simple_row(Ref cell_attrs, Ref row) {
  // Each td becomes a one-cell table through HTMLTABLE_Html, and the cells of a row are joined
  // beside each other. An empty row raises the besides error when rendered.
  return besides(HTMLTABLE_Html, List::map(rts::closure<td_of>(cell_attrs), row));
}
Ref simple_layout(Ref cell_attrs, Ref rows) {
  // Rows are already tables, so the identity record is used and they are stacked. An empty list of
  // rows raises the aboves error when rendered.
  return aboves(HTMLTABLE_HtmlTable, List::map(rts::closure<simple_row>(cell_attrs), rows));
}

}  // namespace

// Layout starts at zero extra columns and rows. Each row of the matrix becomes one tr.
Ref renderTable(Ref t) { return rows_markup(BT::getMatrix(t)); }

Ref simpleTable(Ref table_attrs, Ref cell_attrs, Ref rows) {
  // Both the layout and its rendering are suspended, so making the table element evaluates none of
  // the rows.
  Ref content = rts::thunk<renderTable>(rts::thunk<simple_layout>(cell_attrs, rows));
  return one(I::HtmlTag(RTS_TAGGED(table_name, 0), table_attrs, content));
}
constinit const Ref renderTable_closure = RTS_FUN(renderTable);
constinit const Ref simpleTable_closure = RTS_FUN(simpleTable);

// ---- Standard classes ---------------------------------------------------------------------------

namespace {

namespace Sh = Kiv::Internal::Show;

// This is the list method of the HTML record: the rendered markup of each table, concatenated in
// order.
Ref tables_markup(Ref ts) { return List::concatMap(renderTable_closure, ts); }

Ref table_shows(Ref t, Ref s) {
  // Shows the rendered markup through the Html Show record at precedence 0. The precedence passed
  // to table_shows_prec is ignored.
  return rts::apply(Sh::showsPrec(I::Show_Html), T::I_h(0), rts::thunk<renderTable>(t), s);
}
Ref table_shows_prec(Ref, Ref t, Ref s) { return table_shows(t, s); }
Ref table_show(Ref t) { return table_shows(t, T::Nil); }
Ref table_show_list(Ref ts, Ref s) { return Sh::showList__(RTS_FUN(table_shows), ts, s); }

}  // namespace

// The HTML record has two fields, markup of one table and of a list; the Show record below has
// three.
KIV_STATIC_RECORD(HTML_HtmlTable, I::C_HTML, 2, KIV_F(renderTable), KIV_F(tables_markup));
KIV_STATIC_RECORD(Show_HtmlTable, Sh::C_Show, 3, KIV_F(table_shows_prec), KIV_F(table_show),
                  KIV_F(table_show_list));

}  // namespace Text::XHtml::Table
