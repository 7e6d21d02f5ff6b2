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
namespace KT = Kiv::Types;
namespace XHtmlInternals = Text::XHtml::Internals;
namespace BlockTable = Text::XHtml::BlockTable;
namespace List = Kiv::Internal::List;
namespace Tuple = Kiv::Tuple;

KIV_CALL_SITE(aboves_site, "error", "kiv-pagegen", "Text.XHtml.Table",
              "libraries/kiv-pagegen/Text/XHtml/Table", 110, 13, 110, 18);
KIV_CALL_SITE(besides_site, "error", "kiv-pagegen", "Text.XHtml.Table",
              "libraries/kiv-pagegen/Text/XHtml/Table", 116, 14, 116, 19);

namespace {

using XHtmlInternals::output::value_now;

Ref identity(Ref x) { return x; }
Ref one(Ref x) { return KT::op_colon(x, KT::Nil); }
bool is_one(Ref n) {
  Ref v = value_now(n, false);
  return !v.null() && KT::I_h_field<0>(v) == 1;
}

constexpr char kTr[] = "tr", kTd[] = "td", kTable[] = "table", kAbovesEmpty[] = "aboves []",
               kBesidesEmpty[] = "besides []";
constinit rts::StaticThunk tr_name = rts::static_thunk<XHtmlInternals::detail::literal<kTr>>();
constinit rts::StaticThunk td_name = rts::static_thunk<XHtmlInternals::detail::literal<kTd>>();
constinit rts::StaticThunk table_name =
    rts::static_thunk<XHtmlInternals::detail::literal<kTable>>();
constinit rts::StaticThunk aboves_empty =
    rts::static_thunk<XHtmlInternals::detail::literal<kAbovesEmpty>>();
constinit rts::StaticThunk besides_empty =
    rts::static_thunk<XHtmlInternals::detail::literal<kBesidesEmpty>>();

// The span attributes of a cell: colspan unless c is 1, then rowspan unless r is 1; r is looked
// at only when the list is read past colspan.
Ref row_span(Ref r) {
  return is_one(rts::eval(r)) ? KT::Nil : one(Text::XHtml::Strict::Attributes::rowspan(r));
}
Ref span_attributes(Ref c, Ref r) {
  if (is_one(rts::eval(c))) return row_span(r);
  return KT::op_colon(Text::XHtml::Strict::Attributes::colspan(c), rts::thunk<row_span>(r));
}

// A cell of HTMLTABLE Html: the markup with its spans.  Spans of 1 add nothing, so such a cell is
// the markup itself.
Ref spanned(Ref html, Ref c, Ref r) {
  if (is_one(c) && is_one(r)) return html;
  return XHtmlInternals::ADDATTRS_Html_op_bang(html, rts::thunk<span_attributes>(c, r));
}

}  // namespace

Ref cell(Ref htmltable, Ref x) { return rts::apply(htmltable, x); }
constinit const Ref cell_closure = RTS_FUN(cell);

Ref HTMLTABLE_Html_cell(Ref html) { return BlockTable::single(rts::closure<spanned>(html)); }
constinit const Ref HTMLTABLE_HtmlTable = RTS_FUN(identity);
constinit const Ref HTMLTABLE_Html = RTS_FUN(HTMLTABLE_Html_cell);

namespace {

// The table of x, suspended unless making it evaluates nothing (the identity's, and the one-cell
// table of markup, which does not look at the markup).
Ref table_of(Ref htmltable, Ref x) {
  Ref rec = value_now(htmltable, false);
  if (!rec.null() && rec.bits == HTMLTABLE_HtmlTable.bits) return x;
  if (!rec.null() && rec.bits == HTMLTABLE_Html.bits) return HTMLTABLE_Html_cell(x);
  return rts::suspend_apply(htmltable, x);
}

}  // namespace

Ref above(Ref html_a, Ref html_b, Ref a, Ref b) {
  return BlockTable::above(table_of(html_a, a), table_of(html_b, b));
}
Ref beside(Ref html_a, Ref html_b, Ref a, Ref b) {
  return BlockTable::beside(table_of(html_a, a), table_of(html_b, b));
}
Ref op_lt_slash_gt(Ref html_a, Ref html_b, Ref a, Ref b) { return above(html_a, html_b, a, b); }
Ref op_lt_minus_gt(Ref html_a, Ref html_b, Ref a, Ref b) { return beside(html_a, html_b, a, b); }
constinit const Ref above_closure = RTS_FUN(above);
constinit const Ref beside_closure = RTS_FUN(beside);
constinit const Ref op_lt_slash_gt_closure = RTS_FUN(above);
constinit const Ref op_lt_minus_gt_closure = RTS_FUN(beside);

// ---- aboves and besides -------------------------------------------------------------------------

namespace {

// The elements of a list into `out`, its spine walked in a loop that looks for a kill now and
// then (a cyclic list evaluates nothing new).
void elements(Ref xs, rts::RefVector& out) {
  out.clear();
  KT::KillPoll poll;
  for (Ref cell = rts::eval(xs); cell.tag() == KT::op_colon_con;
       cell = rts::eval(KT::op_colon_field<1>(cell))) {
    poll.step();
    out.push_back(KT::op_colon_field<0>(cell));
  }
}

// t1 `join` (t2 `join` (... tn)) of tables made already, the last join first, so that each join
// is made over two tables whose extents are known where they can be (Note [Laying out block
// tables] in BlockTable.cpp).
template <Ref (*Join)(Ref, Ref)>
Ref fold_right(const rts::RefVector& tables) {
  Ref t = tables.back();
  for (size_t i = tables.size() - 1; i-- > 0;) t = Join(tables[i], t);
  return t;
}

[[noreturn]] void raise_empty(Ref site, rts::StaticThunk& message) {
  Kiv::Internal::Exception::error(site, RTS_UNTAGGED(message));
  __builtin_unreachable();
}

// aboves and besides when their result is demanded: the whole list is read (as joining its
// tables at once would), then the tables of its elements are joined from the right.  The tables
// of HTMLTABLE Html are made at once (that evaluates nothing); those of other records are
// suspended applications.
template <Ref (*Join)(Ref, Ref), const rts::Ref* Site, rts::StaticThunk* Message>
Ref joined(Ref htmltable, Ref xs) {
  rts::RefVector items;
  elements(xs, items);
  if (items.empty()) raise_empty(*Site, *Message);
  if (items.size() == 1) return rts::apply(htmltable, items[0]);
  for (Ref& x : items) x = table_of(htmltable, x);
  return fold_right<Join>(items);
}

}  // namespace

Ref aboves(Ref htmltable, Ref xs) {
  return rts::thunk<joined<BlockTable::above, &aboves_site_stack, &aboves_empty>>(htmltable, xs);
}
Ref besides(Ref htmltable, Ref xs) {
  return rts::thunk<joined<BlockTable::beside, &besides_site_stack, &besides_empty>>(htmltable, xs);
}
constinit const Ref aboves_closure = RTS_FUN(aboves);
constinit const Ref besides_closure = RTS_FUN(besides);

// ---- Rendering ----------------------------------------------------------------------------------

namespace {

// The markup of a row's cells, left to right: each cell's function at its spans, applied when the
// text reaches it.  After the first cell, the cells whose markup is there without running anything
// (a cell of markup over nothing, the markup one element already evaluated) are put in the same
// list at once; the first other cell ends it with a suspension of the rest.
Ref row_markup(Ref cells);

// The element of a cell known without evaluating anything, or null.
Ref known_element(Ref cell) {
  static const rts::Info* const spanned_info = &rts::FunOf<spanned, 1>::table.info;
  Ref pair = value_now(cell, false);
  if (pair.null()) return Ref{0};
  Ref f = value_now(Tuple::Tuple2_field<0>(pair), false);
  Ref spans = value_now(Tuple::Tuple2_field<1>(pair), false);
  if (f.null() || spans.null() || f.obj()->info_relaxed() != spanned_info) return Ref{0};
  if (!is_one(Tuple::Tuple2_field<0>(spans)) || !is_one(Tuple::Tuple2_field<1>(spans)))
    return Ref{0};
  // The markup spanned captured.
  Ref html = value_now(rts::field(f.obj(), rts::FunOf<spanned, 1>::Layout::slot[0]), false);
  if (html.null() || html.tag() != KT::op_colon_con) return Ref{0};
  Ref rest = value_now(KT::op_colon_field<1>(html), false);
  if (rest.null() || rest.tag() != KT::Nil_con) return Ref{0};
  return KT::op_colon_field<0>(html);
}

Ref row_markup(Ref cells) {
  Ref html;
  for (;;) {  // the first cell whose markup is not empty
    Ref c = rts::eval(cells);
    if (c.tag() == KT::Nil_con) return KT::Nil;
    Ref pair = rts::eval(KT::op_colon_field<0>(c));
    Ref spans = rts::eval(Tuple::Tuple2_field<1>(pair));
    html = rts::eval(rts::apply(Tuple::Tuple2_field<0>(pair), Tuple::Tuple2_field<0>(spans),
                                Tuple::Tuple2_field<1>(spans)));
    cells = KT::op_colon_field<1>(c);
    if (html.tag() != KT::Nil_con) break;
  }
  Ref tail = value_now(KT::op_colon_field<1>(html), false);
  if (tail.null() || tail.tag() != KT::Nil_con)
    return List::op_plus_plus(html, rts::thunk<row_markup>(cells));
  Ref first = KT::op_colon(KT::op_colon_field<0>(html), KT::Nil);
  rts::Obj* last = first.obj();
  for (;;) {
    Ref c = value_now(cells, false);
    if (c.null() || c.tag() != KT::op_colon_con) break;
    Ref element = known_element(KT::op_colon_field<0>(c));
    if (element.null()) break;
    Ref next = KT::op_colon(element, KT::Nil);
    rts::init_field(last, KT::op_colon_slot[1], next);
    last = next.obj();
    cells = KT::op_colon_field<1>(c);
  }
  Ref c = value_now(cells, false);
  rts::init_field(last, KT::op_colon_slot[1],
                  !c.null() && c.tag() == KT::Nil_con ? KT::Nil : rts::thunk<row_markup>(cells));
  return first;
}

// One tr element per row.
Ref rows_markup(Ref rows) {
  Ref r = rts::eval(rows);
  if (r.tag() == KT::Nil_con) return KT::Nil;
  Ref tr = XHtmlInternals::HtmlTag(RTS_UNTAGGED(tr_name), KT::Nil,
                                   rts::thunk<row_markup>(KT::op_colon_field<0>(r)));
  return KT::op_colon(tr, rts::thunk<rows_markup>(KT::op_colon_field<1>(r)));
}

Ref td_of(Ref attrs, Ref h) {
  return one(XHtmlInternals::HtmlTag(RTS_UNTAGGED(td_name), attrs, h));
}

// The table of simpleTable's rows: every row read (first to last), each a table of its cells
// joined from the right, and the rows joined from the right, as aboves and besides would.
Ref simple_layout(Ref cell_attrs, Ref rows) {
  rts::RefVector row_tables, cells;
  elements(rows, row_tables);
  if (row_tables.empty()) raise_empty(aboves_site_stack, aboves_empty);
  for (Ref& row : row_tables) {
    elements(row, cells);
    if (cells.empty()) raise_empty(besides_site_stack, besides_empty);
    for (Ref& h : cells) h = HTMLTABLE_Html_cell(td_of(cell_attrs, h));
    row = fold_right<BlockTable::beside>(cells);
  }
  return fold_right<BlockTable::above>(row_tables);
}

}  // namespace

Ref renderTable(Ref t) { return rows_markup(BlockTable::getMatrix(t)); }

Ref simpleTable(Ref table_attrs, Ref cell_attrs, Ref rows) {
  Ref content = rts::thunk<renderTable>(rts::thunk<simple_layout>(cell_attrs, rows));
  return one(XHtmlInternals::HtmlTag(RTS_UNTAGGED(table_name), table_attrs, content));
}
constinit const Ref renderTable_closure = RTS_FUN(renderTable);
constinit const Ref simpleTable_closure = RTS_FUN(simpleTable);

// ---- Standard classes ---------------------------------------------------------------------------

namespace {

namespace Show = Kiv::Internal::Show;

Ref tables_markup(Ref ts) { return List::concatMap(renderTable_closure, ts); }

Ref table_shows(Ref t, Ref s) {
  return rts::apply(Show::showsPrec(XHtmlInternals::Show_Html), KT::box_int(0),
                    rts::thunk<renderTable>(t), s);
}
Ref table_shows_prec(Ref, Ref t, Ref s) { return table_shows(t, s); }
Ref table_show(Ref t) { return table_shows(t, KT::Nil); }
Ref table_show_list(Ref ts, Ref s) { return Show::showList__(RTS_FUN(table_shows), ts, s); }

}  // namespace

KIV_STATIC_RECORD(HTML_HtmlTable, XHtmlInternals::C_HTML, 2, KIV_F(renderTable),
                  KIV_F(tables_markup));
KIV_STATIC_RECORD(Show_HtmlTable, Show::C_Show, 3, KIV_F(table_shows_prec), KIV_F(table_show),
                  KIV_F(table_show_list));

}  // namespace Text::XHtml::Table
