// Module Documentation.Scrib.Types: the documentation tree DocH, the records it is made of,
// documented comments (MetaDoc) with their metadata, namespaces, the fold record DocMarkupH, and
// their instances: textual forms, equality, maps, folds and traversals.
#pragma once

#include "Documentation/Scrib/Types.data.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Foldable.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Internal/Traversable.hpp"
#include "rts/rts.hpp"

namespace Documentation::Scrib::Types {

/*
 * The values (Types.data).  Every field is strict.  DocH has 24 constructors, DocEmpty_con (1) to
 * DocTable_con (24).  A record held by value lends its fields to the node, in the record's order:
 *
 *   DocModule    [modLinkName][modLinkLabel]        DocPic     [pictureUri][pictureTitle]
 *   DocHyperlink [hyperlinkUrl][hyperlinkLabel]      DocHeader  [headerTitle][headerLevel, raw]
 *   DocTable     [tableHeaderRows][tableBodyRows]    MetaDoc    [_metaSince][_doc]
 *
 * The generated constructor functions (DocModule(name, label), DocHeader(level, title) ...) take
 * those fields; the `$W` wrappers below take the record, as the language's constructors do.
 * Header and TableCell keep their numbers raw: Header(level, title) takes an int64_t,
 * S_WHeader(level, title) an Int.  A TableRow has no box: a row is its list of cells.
 *
 *   S_WDocHeader(S_WHeader(I_h(2), DocString(make_string("Title"))))
 */
rts::Ref S_WDocModule(rts::Ref link);
rts::Ref S_WDocHyperlink(rts::Ref link);
rts::Ref S_WDocPic(rts::Ref picture);
rts::Ref S_WDocHeader(rts::Ref header);
rts::Ref S_WDocTable(rts::Ref table);
rts::Ref S_WMetaDoc(rts::Ref meta, rts::Ref doc);
rts::Ref S_WHeader(rts::Ref level, rts::Ref title);
rts::Ref S_WTableCell(rts::Ref colspan, rts::Ref rowspan, rts::Ref contents);
/// TableRow cells: the row, which is `cells` itself.
rts::Ref TableRow(rts::Ref cells);
extern const rts::Ref S_WDocModule_closure, S_WDocHyperlink_closure, S_WDocPic_closure,
    S_WDocHeader_closure, S_WDocTable_closure, S_WMetaDoc_closure, S_WHeader_closure,
    S_WTableCell_closure, TableRow_closure;

// ---- Selectors: each evaluates its record; a record held by value comes out as a new one ------
rts::Ref _meta(rts::Ref meta_doc);
rts::Ref _doc(rts::Ref meta_doc);
rts::Ref _metaSince(rts::Ref meta);
rts::Ref sincePackage(rts::Ref since);
rts::Ref sinceVersion(rts::Ref since);
rts::Ref modLinkName(rts::Ref link);
rts::Ref modLinkLabel(rts::Ref link);
rts::Ref hyperlinkUrl(rts::Ref link);
rts::Ref hyperlinkLabel(rts::Ref link);
rts::Ref pictureUri(rts::Ref picture);
rts::Ref pictureTitle(rts::Ref picture);
rts::Ref headerLevel(rts::Ref header);
rts::Ref headerTitle(rts::Ref header);
rts::Ref exampleExpression(rts::Ref example);
rts::Ref exampleResult(rts::Ref example);
rts::Ref tableHeaderRows(rts::Ref table);
rts::Ref tableBodyRows(rts::Ref table);
/// The row's list of cells: the row itself.
rts::Ref tableRowCells(rts::Ref row);
rts::Ref tableCellColspan(rts::Ref cell);
rts::Ref tableCellRowspan(rts::Ref cell);
rts::Ref tableCellContents(rts::Ref cell);
extern const rts::Ref _meta_closure, _doc_closure, _metaSince_closure, sincePackage_closure,
    sinceVersion_closure, modLinkName_closure, modLinkLabel_closure, hyperlinkUrl_closure,
    hyperlinkLabel_closure, pictureUri_closure, pictureTitle_closure, headerLevel_closure,
    headerTitle_closure, exampleExpression_closure, exampleResult_closure, tableHeaderRows_closure,
    tableBodyRows_closure, tableRowCells_closure, tableCellColspan_closure,
    tableCellRowspan_closure, tableCellContents_closure;

/// The 24 fields of a Markup record, in its order (which is not DocH's).
rts::Ref markupEmpty(rts::Ref m);
rts::Ref markupString(rts::Ref m);
rts::Ref markupParagraph(rts::Ref m);
rts::Ref markupAppend(rts::Ref m);
rts::Ref markupIdentifier(rts::Ref m);
rts::Ref markupIdentifierUnchecked(rts::Ref m);
rts::Ref markupModule(rts::Ref m);
rts::Ref markupWarning(rts::Ref m);
rts::Ref markupEmphasis(rts::Ref m);
rts::Ref markupBold(rts::Ref m);
rts::Ref markupMonospaced(rts::Ref m);
rts::Ref markupUnorderedList(rts::Ref m);
rts::Ref markupOrderedList(rts::Ref m);
rts::Ref markupDefList(rts::Ref m);
rts::Ref markupCodeBlock(rts::Ref m);
rts::Ref markupHyperlink(rts::Ref m);
rts::Ref markupAName(rts::Ref m);
rts::Ref markupPic(rts::Ref m);
rts::Ref markupMathInline(rts::Ref m);
rts::Ref markupMathDisplay(rts::Ref m);
rts::Ref markupProperty(rts::Ref m);
rts::Ref markupExample(rts::Ref m);
rts::Ref markupHeader(rts::Ref m);
rts::Ref markupTable(rts::Ref m);
extern const rts::Ref markupEmpty_closure, markupString_closure, markupParagraph_closure,
    markupAppend_closure, markupIdentifier_closure, markupIdentifierUnchecked_closure,
    markupModule_closure, markupWarning_closure, markupEmphasis_closure, markupBold_closure,
    markupMonospaced_closure, markupUnorderedList_closure, markupOrderedList_closure,
    markupDefList_closure, markupCodeBlock_closure, markupHyperlink_closure, markupAName_closure,
    markupPic_closure, markupMathInline_closure, markupMathDisplay_closure, markupProperty_closure,
    markupExample_closure, markupHeader_closure, markupTable_closure;

/// overDoc f md: md's metadata with f of its document.
rts::Ref overDoc(rts::Ref f, rts::Ref meta_doc);
/// overDocF functor g md: the functor's fmap of "put back with md's metadata" over g of md's
/// document, which is suspended until the fmap demands it.
rts::Ref overDocF(rts::Ref functor, rts::Ref g, rts::Ref meta_doc);
/// renderNs: "v" for Value, "t" for Type, "" for None.
rts::Ref renderNs(rts::Ref ns);
extern const rts::Ref overDoc_closure, overDocF_closure, renderNs_closure;

/*
 * ---- Textual forms and equality -------------------------------------------------------------
 * Show and Eq of DocH and MetaDoc are built from the records of mod and id (Show_DocH(sm, si));
 * their operations take those records first.  The text is made a chunk at a time as it is read
 * (Note [Chunks of lazy lists]), in constant native stack however deep or long the tree;
 * equality keeps its work stack in collected memory, compares constructor numbers first and
 * stops at the first difference.  The records without recursion come from the generator
 * (Show_Meta, Eq_Header(eq_a), Ord_Namespace, Enum_Namespace, ... in Types.data.hpp); Eq of
 * the records holding a Maybe and both classes of Table and TableRow are written here.
 */
rts::Ref Show_DocH(rts::Ref show_mod, rts::Ref show_id);
rts::Ref Show_DocH_showsPrec(rts::Ref show_mod, rts::Ref show_id, rts::Ref d, rts::Ref x,
                             rts::Ref s);
rts::Ref Show_DocH_show(rts::Ref show_mod, rts::Ref show_id, rts::Ref x);
rts::Ref Show_DocH_showList(rts::Ref show_mod, rts::Ref show_id, rts::Ref xs, rts::Ref s);
rts::Ref Show_MetaDoc(rts::Ref show_mod, rts::Ref show_id);
rts::Ref Show_MetaDoc_showsPrec(rts::Ref show_mod, rts::Ref show_id, rts::Ref d, rts::Ref x,
                                rts::Ref s);
rts::Ref Show_MetaDoc_show(rts::Ref show_mod, rts::Ref show_id, rts::Ref x);
rts::Ref Show_MetaDoc_showList(rts::Ref show_mod, rts::Ref show_id, rts::Ref xs, rts::Ref s);
rts::Ref Show_TableRow(rts::Ref show_a);
rts::Ref Show_Table(rts::Ref show_a);
extern const rts::Ref Show_DocH_closure, Show_MetaDoc_closure, Show_TableRow_closure,
    Show_Table_closure;

rts::Ref Eq_DocH(rts::Ref eq_mod, rts::Ref eq_id);
rts::Ref Eq_DocH_op_eq_eq(rts::Ref eq_mod, rts::Ref eq_id, rts::Ref a, rts::Ref b);
rts::Ref Eq_DocH_op_slash_eq(rts::Ref eq_mod, rts::Ref eq_id, rts::Ref a, rts::Ref b);
rts::Ref Eq_MetaDoc(rts::Ref eq_mod, rts::Ref eq_id);
rts::Ref Eq_MetaDoc_op_eq_eq(rts::Ref eq_mod, rts::Ref eq_id, rts::Ref a, rts::Ref b);
rts::Ref Eq_MetaDoc_op_slash_eq(rts::Ref eq_mod, rts::Ref eq_id, rts::Ref a, rts::Ref b);
extern const rts::Ref Eq_Meta, Eq_MetaSince, Eq_Picture;
rts::Ref Eq_ModLink(rts::Ref eq_a);
rts::Ref Eq_Hyperlink(rts::Ref eq_a);
rts::Ref Eq_TableRow(rts::Ref eq_a);
rts::Ref Eq_Table(rts::Ref eq_a);
extern const rts::Ref Eq_DocH_closure, Eq_MetaDoc_closure, Eq_ModLink_closure, Eq_Hyperlink_closure,
    Eq_TableRow_closure, Eq_Table_closure;

/*
 * ---- Maps, folds and traversals -------------------------------------------------------------
 * Functor, Foldable and Traversable work on the last parameter (the id of DocH mod id and
 * MetaDoc mod id, the a of Header, ModLink, Hyperlink, Table, TableRow, TableCell); Bifunctor,
 * Bifoldable and Bitraversable of DocH and MetaDoc on both (mod first).  The records are static;
 * a MetaDoc's operations apply DocH's to its document and keep its metadata.
 *
 * The positions of a tree, in order: DocIdentifier's id; DocAppend's first operand, then its
 * second; the child of a one-child node; a present label of DocModule and DocHyperlink; list
 * items in order (an ordered item's document, a definition item's term then its definition);
 * DocHeader's title; the cells of DocTable's header rows, then of its body rows.  The
 * two-parameter view adds DocIdentifierUnchecked's mod.  bifoldr keeps its own order: a
 * DocAppend's second operand before its first, a definition before its term, and no labels.
 *
 * Every walk keeps its work stack in collected memory, so none grows the native stack with the
 * depth or length of a tree.  Maps rebuild the strict part of a tree at once and defer list
 * items, labels and table rows until they are examined.  traverse and bitraverse in Maybe or
 * Either e run every position's function first, in order, and stop at the first Nothing or Left;
 * with any other applicative they build the applicative's own combination of the parts, each
 * part suspended.
 */
#define SCRIB_STRUCTURE_RECORDS(T)                                  \
  extern const rts::Ref Functor_##T, Foldable_##T, Traversable_##T; \
  extern const rts::StaticObj<2> Functor_##T##_closure;             \
  extern const rts::StaticObj<17> Foldable_##T##_closure;           \
  extern const rts::StaticObj<6> Traversable_##T##_closure
SCRIB_STRUCTURE_RECORDS(DocH);
SCRIB_STRUCTURE_RECORDS(MetaDoc);
SCRIB_STRUCTURE_RECORDS(Header);
SCRIB_STRUCTURE_RECORDS(ModLink);
SCRIB_STRUCTURE_RECORDS(Hyperlink);
SCRIB_STRUCTURE_RECORDS(Table);
SCRIB_STRUCTURE_RECORDS(TableRow);
SCRIB_STRUCTURE_RECORDS(TableCell);
#undef SCRIB_STRUCTURE_RECORDS
extern const rts::Ref Bifunctor_DocH, Bifoldable_DocH, Bitraversable_DocH, Bifunctor_MetaDoc,
    Bifoldable_MetaDoc, Bitraversable_MetaDoc;
extern const rts::StaticObj<4> Bifunctor_DocH_closure, Bifoldable_DocH_closure,
    Bifunctor_MetaDoc_closure, Bifoldable_MetaDoc_closure;
extern const rts::StaticObj<3> Bitraversable_DocH_closure, Bitraversable_MetaDoc_closure;

// The operations DocH's records supply themselves (the rest are kiv-base's defaults).
rts::Ref Functor_DocH_fmap(rts::Ref f, rts::Ref doc);
rts::Ref Functor_DocH_op_lt_dollar(rts::Ref v, rts::Ref doc);
rts::Ref Foldable_DocH_foldMap(rts::Ref monoid, rts::Ref f, rts::Ref doc);
rts::Ref Foldable_DocH_foldr(rts::Ref f, rts::Ref z, rts::Ref doc);
rts::Ref Foldable_DocH_null(rts::Ref doc);
rts::Ref Traversable_DocH_traverse(rts::Ref applicative, rts::Ref f, rts::Ref doc);
rts::Ref Bifunctor_DocH_bimap(rts::Ref f, rts::Ref g, rts::Ref doc);
rts::Ref Bifoldable_DocH_bifoldr(rts::Ref f, rts::Ref g, rts::Ref z, rts::Ref doc);
rts::Ref Bitraversable_DocH_bitraverse(rts::Ref applicative, rts::Ref f, rts::Ref g, rts::Ref doc);
extern const rts::Ref Functor_DocH_fmap_closure, Functor_DocH_op_lt_dollar_closure,
    Foldable_DocH_foldMap_closure, Foldable_DocH_foldr_closure, Foldable_DocH_null_closure,
    Traversable_DocH_traverse_closure, Bifunctor_DocH_bimap_closure,
    Bifoldable_DocH_bifoldr_closure, Bitraversable_DocH_bitraverse_closure;

}  // namespace Documentation::Scrib::Types
