// Module Documentation.Scrib.Types: Foldable and Bifoldable of documents, documented comments and
// the records.
#include "Documentation/Scrib/Internal/Nodes.hpp"
#include "Documentation/Scrib/Types.hpp"
#include "Documentation/Scrib/Types/Walk.hpp"
#include "Kiv/Internal/List.hpp"
#include "Kiv/Tuple.hpp"

namespace Documentation::Scrib::Types {

using rts::Ref;
namespace KT = ::Kiv::Types;
namespace KB = ::Kiv::Internal::Base;
namespace Foldable = ::Kiv::Internal::Foldable;
namespace List = ::Kiv::Internal::List;
namespace Tuple = ::Kiv::Tuple;
using Walk::View;

// A static Foldable record `name` that supplies foldMap, foldr and null, with kiv-base's defaults
// over its own record for the other fourteen operations.
#define SCRIB_FOLDABLE_RECORD(name, foldMap_fn, foldr_fn, null_fn)                           \
  using name##_defaults = Foldable::detail::Defaults<&name##_closure>;                       \
  constinit const rts::StaticObj<17> name##_closure{                                         \
      &Foldable::C_Foldable_info.info,                                                       \
      {KIV_F(&name##_defaults::fold), KIV_F(foldMap_fn), KIV_F(&name##_defaults::foldMap_p), \
       KIV_F(foldr_fn), KIV_F(&name##_defaults::foldr_p), KIV_F(&name##_defaults::foldl),    \
       KIV_F(&name##_defaults::foldl_p), KIV_F(&name##_defaults::foldr1),                    \
       KIV_F(&name##_defaults::foldl1), KIV_F(&name##_defaults::toList), KIV_F(null_fn),     \
       KIV_F(&name##_defaults::length), KIV_F(&name##_defaults::elem),                       \
       KIV_F(&name##_defaults::maximum), KIV_F(&name##_defaults::minimum),                   \
       KIV_F(&name##_defaults::sum), KIV_F(&name##_defaults::product)}};                     \
  constinit const Ref name = RTS_TAGGED(name##_closure, Foldable::C_Foldable_tag)

namespace {

// Forces the Maybe to its constructor before reading the tag, so a suspended label is evaluated
// here.
inline bool is_nothing(Ref m) { return rts::eval(m).tag() == KB::Nothing_con; }
// Reads field 0 of the evaluated Maybe; it is valid only for a Just, so each caller tests
// is_nothing first.
inline Ref just_value(Ref m) { return KB::Just_field<0>(rts::eval(m)); }
// A TableCell keeps its contents in slot 2; slots 0 and 1 hold the colspan and rowspan, which are
// never positions.
inline Ref cell_contents(Ref cell) { return rts::field(rts::eval(cell).obj(), TableCell_slot[2]); }

// ---- Right folds: the walk, with the rest suspended after each position ----------------------

Ref foldr_from(Ref f, Ref z, Ref frames) {
  // Each call asks the walk for the next position from frames, and the rest of the fold is a thunk
  // over frames, so f decides whether the remainder is ever walked. When no position is found the
  // result is z, so a document without positions gives z.
  Walk::Position p = Walk::next(View::kOne, frames);
  if (!p.found) return z;
  return rts::apply(f, p.value, rts::thunk<foldr_from>(f, z, frames));
}

Ref bifoldr_from(Ref f, Ref g, Ref z, Ref frames) {
  // is_mod picks f for mod positions and g for id positions, so f serves the first type parameter,
  // as bimap in Maps.cpp does.
  Walk::Position p = Walk::next(View::kBifoldr, frames);
  if (!p.found) return z;
  return rts::apply(p.is_mod ? f : g, p.value, rts::thunk<bifoldr_from>(f, g, z, frames));
}

// ---- foldMap: the monoid's own combination of the parts, each part suspended -----------------

Ref fold_map(Ref monoid, Ref f, Ref doc);
// An ordered item is a pair (number, document); only component 1 holds positions.
Ref fold_map_ordered(Ref monoid, Ref f, Ref item) {
  return fold_map(monoid, f, Tuple::Tuple2_field<1>(rts::eval(item)));
}
// A definition item is a pair (term, definition); both are folded, term first, each as a thunk
// joined by mappend.
Ref fold_map_def(Ref monoid, Ref f, Ref item) {
  const rts::Obj* pair = rts::eval(item).obj();
  return rts::apply(KB::mappend(monoid),
                    rts::thunk<fold_map>(monoid, f, Tuple::Tuple2_field<0>(pair)),
                    rts::thunk<fold_map>(monoid, f, Tuple::Tuple2_field<1>(pair)));
}
Ref fold_map_cell(Ref monoid, Ref f, Ref cell) { return fold_map(monoid, f, cell_contents(cell)); }
// mconcat of the parts of a list's items, each made by Part when the monoid asks for it.
template <Ref (*Part)(Ref, Ref, Ref)>
Ref concat_items(Ref monoid, Ref f, Ref items) {
  // The closure fixes monoid and f on Part, and List::map builds one fold per item, so each item
  // is folded only when mconcat reaches it. An empty list gives mconcat of an empty list.
  return rts::apply(KB::mconcat(monoid), List::map(rts::closure<Part>(monoid, f), items));
}
// Rows are lists of cells, so a table's rows reach the cell contents in two levels: fold_map_rows,
// then fold_map_row, then fold_map_cell.
Ref fold_map_row(Ref monoid, Ref f, Ref row) { return concat_items<fold_map_cell>(monoid, f, row); }
Ref fold_map_rows(Ref monoid, Ref f, Ref rows) {
  return concat_items<fold_map_row>(monoid, f, rows);
}

Ref fold_map(Ref monoid, Ref f, Ref doc) {
  // Wrappers, headers and labels replace doc and loop instead of recursing, so a deep chain of
  // them uses constant native stack. Only DocAppend, lists and tables branch, and each of their
  // branches is a thunk. Example: DocBold (DocIdentifier x) goes round once for DocBold, then
  // returns f x.
  for (;;) {
    doc = rts::eval(doc);
    const rts::Obj* o = doc.obj();
    switch (rts::con_number(doc)) {
      case DocIdentifier_con:
        return rts::apply(f, rts::field(o, DocIdentifier_slot[0]));
      case DocAppend_con:
        // Both operands are suspended, so a monoid whose mappend ignores its right side never
        // folds the right half.
        return rts::apply(KB::mappend(monoid),
                          rts::thunk<fold_map>(monoid, f, DocAppend_field<0>(o)),
                          rts::thunk<fold_map>(monoid, f, DocAppend_field<1>(o)));
      case DocParagraph_con:
      case DocWarning_con:
      case DocEmphasis_con:
      case DocMonospaced_con:
      case DocBold_con:
      case DocCodeBlock_con:
        // Each of these six constructors has exactly one field, its child document.
        doc = Internal::only_field(o);
        continue;
      case DocHeader_con:
        // Slot 1 is the title; slot 0, the level, is an integer and holds no position.
        doc = rts::field(o, DocHeader_slot[1]);
        continue;
      case DocModule_con:
      case DocHyperlink_con: {
        // The label is read through DocModule_slot[1] for both constructors, so DocHyperlink must
        // keep its label at the same slot.
        Ref label = rts::field(o, DocModule_slot[1]);
        // A link without a label adds nothing: mempty.
        if (is_nothing(label)) return KB::mempty(monoid);
        doc = just_value(label);
        continue;
      }
      case DocUnorderedList_con:
        // Unordered items are documents themselves, so fold_map is the Part.
        return concat_items<fold_map>(monoid, f, DocUnorderedList_field<0>(o));
      case DocOrderedList_con:
        return concat_items<fold_map_ordered>(monoid, f, DocOrderedList_field<0>(o));
      case DocDefList_con:
        return concat_items<fold_map_def>(monoid, f, DocDefList_field<0>(o));
      case DocTable_con:
        // Header rows come before body rows in the combination.
        return rts::apply(KB::mappend(monoid),
                          rts::thunk<fold_map_rows>(monoid, f, rts::field(o, DocTable_slot[0])),
                          rts::thunk<fold_map_rows>(monoid, f, rts::field(o, DocTable_slot[1])));
      default:
        // Every constructor not listed, DocIdentifierUnchecked included, gives mempty, so foldMap
        // never reaches a mod position.
        return KB::mempty(monoid);
    }
  }
}

}  // namespace

// Each call starts a fresh walk at the root of doc.
Ref Foldable_DocH_foldr(Ref f, Ref z, Ref doc) { return foldr_from(f, z, Walk::start(doc)); }
Ref Foldable_DocH_foldMap(Ref monoid, Ref f, Ref doc) { return fold_map(monoid, f, doc); }
Ref Foldable_DocH_null(Ref doc) {
  Ref frames = Walk::start(doc);
  // Only the first position is asked for, with the same view as foldr, so null is False exactly
  // when foldr would call f at least once.
  return Walk::next(View::kOne, frames).found ? KT::False : KT::True;
}
Ref Bifoldable_DocH_bifoldr(Ref f, Ref g, Ref z, Ref doc) {
  // The walk uses View::kBifoldr, under which positions carry is_mod.
  return bifoldr_from(f, g, z, Walk::start(doc));
}
constinit const Ref Foldable_DocH_foldr_closure = RTS_FUN(Foldable_DocH_foldr);
constinit const Ref Foldable_DocH_foldMap_closure = RTS_FUN(Foldable_DocH_foldMap);
constinit const Ref Foldable_DocH_null_closure = RTS_FUN(Foldable_DocH_null);
constinit const Ref Bifoldable_DocH_bifoldr_closure = RTS_FUN(Bifoldable_DocH_bifoldr);

// foldMap, foldr and null are this file's functions; the other fourteen slots, such as length or
// toList, are the defaults taken over this record.
SCRIB_FOLDABLE_RECORD(Foldable_DocH, Foldable_DocH_foldMap, Foldable_DocH_foldr,
                      Foldable_DocH_null);

namespace {
// The tag refers to the record defined below, so bifold, bifoldMap and bifoldl go through the
// default versions and end in Bifoldable_DocH_bifoldr.
Ref self_bifoldable() { return RTS_TAGGED(Bifoldable_DocH_closure, Foldable::C_Bifoldable_tag); }
Ref doc_bifold(Ref monoid, Ref p) {
  return Foldable::Bifoldable_default_bifold(self_bifoldable(), monoid, p);
}
Ref doc_bifoldMap(Ref monoid, Ref f, Ref g, Ref p) {
  return Foldable::Bifoldable_default_bifoldMap(self_bifoldable(), monoid, f, g, p);
}
Ref doc_bifoldl(Ref f, Ref g, Ref z, Ref p) {
  return Foldable::Bifoldable_default_bifoldl(self_bifoldable(), f, g, z, p);
}
}  // namespace
// Slot order: bifold, bifoldMap, bifoldr, bifoldl; only bifoldr is written for documents.
constinit const rts::StaticObj<4> Bifoldable_DocH_closure{
    &Foldable::C_Bifoldable_info.info,
    {KIV_F(doc_bifold), KIV_F(doc_bifoldMap), KIV_F(Bifoldable_DocH_bifoldr), KIV_F(doc_bifoldl)}};
constinit const Ref Bifoldable_DocH =
    RTS_TAGGED(Bifoldable_DocH_closure, Foldable::C_Bifoldable_tag);

// ---- MetaDoc: DocH's operation on the document
// ---------------------------------------------------

namespace {
// A MetaDoc keeps its document in slot 1; slot 0, the metadata, holds no positions.
inline Ref doc_of(Ref meta_doc) { return rts::field(rts::eval(meta_doc).obj(), MetaDoc_slot[1]); }
template <unsigned I>
Ref meta1(Ref md) {
  return rts::apply(Kiv::Internal::select(Foldable_DocH, I), doc_of(md));
}
template <unsigned I>
Ref meta2(Ref a, Ref md) {
  return rts::apply(Kiv::Internal::select(Foldable_DocH, I), a, doc_of(md));
}
template <unsigned I>
Ref meta3(Ref a, Ref b, Ref md) {
  return rts::apply(Kiv::Internal::select(Foldable_DocH, I), a, b, doc_of(md));
}
template <unsigned I>
Ref bimeta3(Ref a, Ref b, Ref md) {
  return rts::apply(Kiv::Internal::select(Bifoldable_DocH, I), a, b, doc_of(md));
}
template <unsigned I>
Ref bimeta4(Ref a, Ref b, Ref c, Ref md) {
  return rts::apply(Kiv::Internal::select(Bifoldable_DocH, I), a, b, c, doc_of(md));
}
Ref meta_bifold(Ref monoid, Ref md) {
  // Slot 0, bifold, takes the monoid and the structure.
  return rts::apply(Kiv::Internal::select(Bifoldable_DocH, 0), monoid, doc_of(md));
}
}  // namespace

// The arity at each slot follows the Foldable slot order: fold takes a monoid (meta2), foldMap
// through foldl' take two more (meta3), foldr1 and foldl1 one (meta2), toList, null and length
// none (meta1), elem two (meta3), and the last four take one dictionary (meta2).
KIV_STATIC_RECORD(Foldable_MetaDoc, Foldable::C_Foldable, 17, KIV_F(meta2<0>), KIV_F(meta3<1>),
                  KIV_F(meta3<2>), KIV_F(meta3<3>), KIV_F(meta3<4>), KIV_F(meta3<5>),
                  KIV_F(meta3<6>), KIV_F(meta2<7>), KIV_F(meta2<8>), KIV_F(meta1<9>),
                  KIV_F(meta1<10>), KIV_F(meta1<11>), KIV_F(meta3<12>), KIV_F(meta2<13>),
                  KIV_F(meta2<14>), KIV_F(meta2<15>), KIV_F(meta2<16>));
// bifoldMap, bifoldr and bifoldl each take three arguments before the structure, hence bimeta4 at
// slots 1 to 3.
KIV_STATIC_RECORD(Bifoldable_MetaDoc, Foldable::C_Bifoldable, 4, KIV_F(meta_bifold),
                  KIV_F(bimeta4<1>), KIV_F(bimeta4<2>), KIV_F(bimeta4<3>));

// ---- The records -------------------------------------------------------------------------------

namespace {

// Header and TableCell: exactly one position.
template <const unsigned* Slot, unsigned I>
Ref one_foldr(Ref f, Ref z, Ref r) {
  // With exactly one position there is no rest to suspend: the result is f applied to the field
  // and z.
  return rts::apply(f, rts::field(rts::eval(r).obj(), Slot[I]), z);
}
template <const unsigned* Slot, unsigned I>
Ref one_foldMap(Ref, Ref f, Ref r) {
  return rts::apply(f, rts::field(rts::eval(r).obj(), Slot[I]));
}
// Forces r before answering, so null is strict in the record as the folds are.
Ref never_null(Ref r) {
  (void)rts::eval(r);
  return KT::False;
}

// ModLink and Hyperlink: the label's value, when there is one.
template <const unsigned* Slot>
Ref label_foldr(Ref f, Ref z, Ref r) {
  // Slot 1 is the optional label in both link records; slot 0 is not a position.
  Ref label = rts::field(rts::eval(r).obj(), Slot[1]);
  // Without a label nothing is folded and the result is z.
  return is_nothing(label) ? z : rts::apply(f, just_value(label), z);
}
template <const unsigned* Slot>
Ref label_foldMap(Ref monoid, Ref f, Ref r) {
  Ref label = rts::field(rts::eval(r).obj(), Slot[1]);
  return is_nothing(label) ? KB::mempty(monoid) : rts::apply(f, just_value(label));
}
template <const unsigned* Slot>
Ref label_null(Ref r) {
  return KT::box_bool(is_nothing(rts::field(rts::eval(r).obj(), Slot[1])));
}

// TableRow: the contents of its cells.
Ref cell_step(Ref f, Ref cell, Ref rest) { return rts::apply(f, cell_contents(cell), rest); }
Ref row_foldr(Ref f, Ref z, Ref row) {
  // The list's own lazy foldr over the cells; cell_step applies f to each cell's contents, with
  // the later cells as the suspended rest.
  return Foldable::Foldable_List_foldr(rts::closure<cell_step>(f), z, row);
}
Ref cell_value(Ref f, Ref cell) { return rts::apply(f, cell_contents(cell)); }
Ref row_foldMap(Ref monoid, Ref f, Ref row) {
  return rts::apply(KB::mconcat(monoid), List::map(rts::closure<cell_value>(f), row));
}
// A row is null only when it has no cells, since each cell holds one position.
Ref row_null(Ref row) { return KT::box_bool(rts::eval(row).tag() == KT::Nil_con); }

// Table: the cells of the header rows, then of the body rows.
Ref row_step(Ref f, Ref row, Ref rest) { return row_foldr(f, rest, row); }
Ref rows_foldr(Ref f, Ref z, Ref rows) {
  return Foldable::Foldable_List_foldr(rts::closure<row_step>(f), z, rows);
}
Ref table_foldr(Ref f, Ref z, Ref table) {
  const rts::Obj* t = rts::eval(table).obj();
  // The body rows' fold is the thunk given as z to the header rows' fold, so the body is reached
  // after the last header cell, and only if f asks for its second argument.
  return rows_foldr(f, rts::thunk<rows_foldr>(f, z, rts::field(t, Table_slot[1])),
                    rts::field(t, Table_slot[0]));
}
Ref rows_foldMap(Ref monoid, Ref f, Ref rows) {
  return rts::apply(KB::mconcat(monoid), List::map(rts::closure<row_foldMap>(monoid, f), rows));
}
Ref table_foldMap(Ref monoid, Ref f, Ref table) {
  const rts::Obj* t = rts::eval(table).obj();
  return rts::apply(KB::mappend(monoid),
                    rts::thunk<rows_foldMap>(monoid, f, rts::field(t, Table_slot[0])),
                    rts::thunk<rows_foldMap>(monoid, f, rts::field(t, Table_slot[1])));
}
Ref table_null(Ref table) {
  const rts::Obj* t = rts::eval(table).obj();
  for (unsigned part : {0, 1}) {
    // Checks header rows (part 0), then body rows (part 1), forcing each list cell and stopping at
    // the first non-empty row. Example: header rows [[]] and body rows [[c]] give False at the
    // second row.
    for (Ref rows = rts::eval(rts::field(t, Table_slot[part])); rows.tag() != KT::Nil_con;
         rows = rts::eval(KT::op_colon_field<1>(rows)))
      if (row_null(KT::op_colon_field<0>(rows)).tag() == KT::False_con) return KT::False;
  }
  // Every row in both parts was empty, including when there are no rows at all.
  return KT::True;
}

// The Header's one position is slot 1, its title; the TableCell's is slot 2, its contents.
constexpr auto header_foldMap = one_foldMap<Header_slot, 1>;
constexpr auto header_foldr = one_foldr<Header_slot, 1>;
constexpr auto cell_foldMap = one_foldMap<TableCell_slot, 2>;
constexpr auto cell_foldr = one_foldr<TableCell_slot, 2>;

}  // namespace

// Header and TableCell always hold one position, so null is False for both.
SCRIB_FOLDABLE_RECORD(Foldable_Header, header_foldMap, header_foldr, never_null);
SCRIB_FOLDABLE_RECORD(Foldable_TableCell, cell_foldMap, cell_foldr, never_null);
SCRIB_FOLDABLE_RECORD(Foldable_ModLink, label_foldMap<ModLink_slot>, label_foldr<ModLink_slot>,
                      label_null<ModLink_slot>);
SCRIB_FOLDABLE_RECORD(Foldable_Hyperlink, label_foldMap<Hyperlink_slot>,
                      label_foldr<Hyperlink_slot>, label_null<Hyperlink_slot>);
// TableRow is a list of cells and folds the contents of each.
SCRIB_FOLDABLE_RECORD(Foldable_TableRow, row_foldMap, row_foldr, row_null);
SCRIB_FOLDABLE_RECORD(Foldable_Table, table_foldMap, table_foldr, table_null);

}  // namespace Documentation::Scrib::Types
