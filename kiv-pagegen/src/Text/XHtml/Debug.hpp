// Module Text.XHtml.Debug: the structure of markup shown as a page fragment, every element a
// coloured box with its start tag on top, a bar on its left, its children's boxes and its end tag.
#pragma once

#include "Text/XHtml/Debug.data.hpp"
#include "Text/XHtml/Internals.hpp"
#include "Text/XHtml/Table.hpp"

namespace Text::XHtml::Debug {

/*
 * A tree (Debug.data) is HtmlLeaf markup, a box showing the markup, or HtmlNode head children
 * tail, a box with the head on top, the children's boxes beside a bar of its colour, and the tail
 * below.  A tree is drawn as one table of the block-table layout (Text.XHtml.Table): every box is
 * cells of that one table, however deep the tree.
 *
 * Colours: a node takes the first colour of its list (c) and needs a second one (the spacer's,
 * when it has a tail but no children); its i-th child is drawn with the i-th of the suffixes of the
 * rest of its list that do not start with c, the empty suffix last.  Children beyond those
 * suffixes are not drawn.  One search for a child's suffix looks at no more than kColourSearch
 * suffixes; when none of them starts with another colour the child gets the empty list, as at the
 * end of the colours, and it is the last one drawn (so a list whose colours after the first all
 * equal it cannot make the search endless).  A node drawn with fewer than two colours raises "The
 * imposible happens" (with this module's call site) when its table is laid out.
 */
inline constexpr uint32_t kColourSearch = 65536;

/// The colours of the default view: "#88ccff", "#ffffaa", "#ffaaff", "#ccffff" and again without
/// end, a static list of four cells whose last tail is the first.
extern const rts::Ref treeColors;

/// treeHtml colours tree: a table element (border 0, cellpadding 0, cellspacing 2) around the rows
/// of the tree's boxes.
rts::Ref treeHtml(rts::Ref colours, rts::Ref tree);
extern const rts::Ref treeHtml_closure;

/// HTML HtmlTree: toHtml is treeHtml treeColors; toHtmlFromList one such table per tree.
extern const rts::Ref HTML_HtmlTree;

/// debugHtml (record, x): a table element (border 0) holding a header cell "Debugging Output" on
/// top of a td holding one tree table per top-level element of toHtml x.  Text is a leaf of a
/// non-breaking space and its lines (escaped again, so references show as written); an element a
/// node whose head and tail show its start tag, attributes included, and end tag as text.
///   debugHtml(HTML_Html, p(txt("hi")))  ==>  a header row, then one tree table: "<p>" across two
///   columns, a bar beside a leaf cell "&nbsp;hi" in bold, "</p>" across two columns.
rts::Ref debugHtml(rts::Ref html, rts::Ref x);
extern const rts::Ref debugHtml_closure;

}  // namespace Text::XHtml::Debug
