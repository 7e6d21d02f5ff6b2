// Module Text.XHtml.BlockTable: rectangular blocks laid out on a grid, tables built from one-cell
// tables side by side and one on top of another, and resolved into rows of cells with their spans.
#pragma once

#include "Kiv/Types.hpp"
#include "Text/XHtml/BlockTable.data.hpp"
#include "rts/rts.hpp"

namespace Text::XHtml::BlockTable {

/*
 * A table is  Table place width height  (BlockTable.data): `place x y rest` is the table's rows
 * followed by `rest` itself (a difference list of rows), where x extra columns go to the cells on
 * its right edge and y extra rows to the cells on its bottom edge.  A row is a list of cells
 * (value, (column span, row span)), left to right, each in the row of its top edge; with x = y = 0
 * the rows tile the width-by-height grid exactly once under the placement rule of HTML tables.
 * Width and height are Ints, suspended until asked for; the cell type is anything.
 *
 * `beside` and `above` evaluate nothing: the tables they join are evaluated when the layout first
 * needs them, the first before the second (Note [Laying out block tables] in BlockTable.cpp), so
 * tables nested or chained to any depth are built, measured and laid out in bounded native stack.
 *
 *   getMatrix(beside(single(a), above(single(b), single(c))))
 *     ==>  [[(a,(1,2)), (b,(1,1))], [(c,(1,1))]]
 */

/// single v: the table of one cell, width 1 and height 1.
rts::Ref single(rts::Ref v);
/// beside left right: the first table to the left of the second.  The width is the sum, the height
/// the larger; the shorter table's bottom-edge cells take the difference of heights, and extra
/// columns go to the right-hand table.
rts::Ref beside(rts::Ref left, rts::Ref right);
/// above upper lower: the first table on top of the second.  The height is the sum, the width the
/// larger; the narrower table's right-edge cells take the difference of widths, and extra rows go
/// to the lower table.
rts::Ref above(rts::Ref upper, rts::Ref lower);
/// getMatrix t: the rows of the finished table (its placing function at 0, 0 and []), made row by
/// row as they are read.
rts::Ref getMatrix(rts::Ref t);
/// showsTable (Show record of the cells, t, s): the textual form of getMatrix t in front of s, as
/// a list of lists of pairs is shown:  [[('a',(1,1))]].  showTable: the same in front of "".
rts::Ref showsTable(rts::Ref show, rts::Ref t, rts::Ref s);
rts::Ref showTable(rts::Ref show, rts::Ref t);
extern const rts::Ref single_closure, beside_closure, above_closure, getMatrix_closure,
    showsTable_closure, showTable_closure;

/// Show (BlockTable a) from the Show record of a: showsPrec ignores the precedence and is
/// showsTable, show is showTable, showList the bracketed list of the tables' texts.
rts::Ref Show_BlockTable(rts::Ref show);
extern const rts::Ref Show_BlockTable_closure;

}  // namespace Text::XHtml::BlockTable
