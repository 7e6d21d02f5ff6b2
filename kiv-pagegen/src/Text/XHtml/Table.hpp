// Module Text.XHtml.Table: tables of markup built from cells side by side and one on top of
// another, rendered as rows whose cells carry the column and row spans the layout gives them.
#pragma once

#include "Text/XHtml/BlockTable.hpp"
#include "Text/XHtml/Internals.hpp"
#include "Text/XHtml/Table.data.hpp"

namespace Text::XHtml::Table {

/*
 * An HtmlTable has no box of its own: at run time it is its block table (Text.XHtml.BlockTable),
 * whose cells are functions of a column span and a row span (two Ints) to the cell's markup with
 * those spans applied.
 *
 * HTMLTABLE has one operation, `cell`, so its record is that operation itself (a function value
 * of a value to its HtmlTable).  Functions over values of HTMLTABLE types take the records first.
 *
 *   renderTable(beside(HTMLTABLE_Html, HTMLTABLE_HtmlTable, td(a),
 *                      above(HTMLTABLE_Html, HTMLTABLE_Html, td(b), td(c))))
 *     ==>  <tr><td rowspan="2">a</td><td>b</td></tr><tr><td>c</td></tr>
 */

/// cell (record, x): the table of x.
rts::Ref cell(rts::Ref htmltable, rts::Ref x);
extern const rts::Ref cell_closure;

/// HTMLTABLE HtmlTable: a table is its own table (the identity).  HTMLTABLE Html: the one-cell
/// table of the markup, whose cell adds to every top-level element of it colspan (when its column
/// span is not 1) and then rowspan (when its row span is not 1), after its own attributes; text
/// at the top level keeps no span.
extern const rts::Ref HTMLTABLE_HtmlTable, HTMLTABLE_Html;
rts::Ref HTMLTABLE_Html_cell(rts::Ref html);

/// above (record of a, record of b, a, b), also </> (op_lt_slash_gt): the table of a on top of
/// the table of b.  beside, also <-> (op_lt_minus_gt): the table of a to the left of that of b.
/// Nothing is evaluated until the layout needs it; then `cell` of a before `cell` of b.
rts::Ref above(rts::Ref html_a, rts::Ref html_b, rts::Ref a, rts::Ref b);
rts::Ref beside(rts::Ref html_a, rts::Ref html_b, rts::Ref a, rts::Ref b);
rts::Ref op_lt_slash_gt(rts::Ref html_a, rts::Ref html_b, rts::Ref a, rts::Ref b);
rts::Ref op_lt_minus_gt(rts::Ref html_a, rts::Ref html_b, rts::Ref a, rts::Ref b);
extern const rts::Ref above_closure, beside_closure, op_lt_slash_gt_closure, op_lt_minus_gt_closure;

/// aboves (record, xs): the tables of xs stacked top to bottom, t1 above (t2 above (...)); besides:
/// left to right.  Of one element, its table.  Of none, the error "aboves []" or "besides []"
/// (with this module's call site).  Nothing is evaluated until the result is demanded; then the
/// whole list is read, as joining its tables would.
rts::Ref aboves(rts::Ref htmltable, rts::Ref xs);
rts::Ref besides(rts::Ref htmltable, rts::Ref xs);
extern const rts::Ref aboves_closure, besides_closure;

/// renderTable t: its rows as tr elements without attributes, each holding the markup of its
/// cells at their spans, left to right; no table element around them.
rts::Ref renderTable(rts::Ref t);
/// simpleTable (table attributes, cell attributes, rows of markup): a table element with the table
/// attributes around renderTable of the rows, each row besides of its cells, each cell a td element
/// with the cell attributes around its markup.  The element comes at once; "aboves []" (no rows)
/// or "besides []" (an empty row) is raised when its content is read.
rts::Ref simpleTable(rts::Ref table_attrs, rts::Ref cell_attrs, rts::Ref rows);
extern const rts::Ref renderTable_closure, simpleTable_closure;

/// HTML HtmlTable: toHtml is renderTable, toHtmlFromList the rows of each table in turn.
/// Show HtmlTable: the text Show Html gives for renderTable of the table, at any precedence; a
/// list in brackets, the tables' texts separated by commas.
extern const rts::Ref HTML_HtmlTable, Show_HtmlTable;

}  // namespace Text::XHtml::Table
