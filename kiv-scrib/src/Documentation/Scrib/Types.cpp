// Module Documentation.Scrib.Types: the wrappers that take records, the selectors, overDoc,
// overDocF, renderNs, and the equality and textual forms of the records the generator cannot
// derive.  Trees' textual form, equality and structure classes are in Types/.
#include "Documentation/Scrib/Types.hpp"

#include "Documentation/Scrib/Internal/Text.hpp"
#include "Kiv/CString.hpp"
#include "Kiv/Classes.hpp"
#include "Kiv/Internal/Derived.hpp"

namespace Documentation::Scrib::Types {

using rts::Ref;
namespace KT = ::Kiv::Types;
namespace KB = ::Kiv::Internal::Base;
namespace Show = ::Kiv::Internal::Show;
namespace Derived = ::Kiv::Internal::Derived;

namespace {
// Forces r to its evaluated form and returns the heap object behind it, so a record passed as a
// suspended value is evaluated before any of its slots is read by the wrappers and selectors
// below.
inline const rts::Obj* obj_of(Ref r) { return rts::eval(r).obj(); }
// Reads a slot kept unboxed as a 64-bit integer; Header's level and TableCell's two spans are
// stored this way, so they are read with this rather than rts::field.
inline int64_t raw_int(const rts::Obj* o, unsigned slot) {
  return rts::narrow_field<int64_t>(o, slot);
}
}  // namespace

// ---- Wrappers
// ------------------------------------------------------------------------------------

Ref S_WDocModule(Ref link) {
  // The ModLink record is evaluated and taken apart: DocModule holds its name and label directly,
  // in slots 0 and 1, and keeps no ModLink object.
  const rts::Obj* l = obj_of(link);
  return DocModule(rts::field(l, ModLink_slot[0]), rts::field(l, ModLink_slot[1]));
}
Ref S_WDocHyperlink(Ref link) {
  // Same as S_WDocModule, with the Hyperlink record's url and label.
  const rts::Obj* l = obj_of(link);
  return DocHyperlink(rts::field(l, Hyperlink_slot[0]), rts::field(l, Hyperlink_slot[1]));
}
Ref S_WDocPic(Ref picture) {
  // Same as S_WDocModule, with the Picture record's uri and title.
  const rts::Obj* p = obj_of(picture);
  return DocPic(rts::field(p, Picture_slot[0]), rts::field(p, Picture_slot[1]));
}
Ref S_WDocHeader(Ref header) {
  // The level stays raw from the Header's slot into DocHeader, which takes the level first and the
  // title second, whatever order it stores them in.
  const rts::Obj* h = obj_of(header);
  return DocHeader(raw_int(h, Header_slot[0]), rts::field(h, Header_slot[1]));
}
Ref S_WDocTable(Ref table) {
  const rts::Obj* t = obj_of(table);
  return DocTable(rts::field(t, Table_slot[0]), rts::field(t, Table_slot[1]));
}
Ref S_WMetaDoc(Ref meta, Ref doc) {
  // Only the Meta record's one field is copied into the MetaDoc; doc is passed on as given.
  const rts::Obj* m = obj_of(meta);
  return MetaDoc(rts::field(m, Meta_slot[0]), doc);
}
// The Int level is unboxed before the Header is built, so I_h(2) becomes the raw level 2.
Ref S_WHeader(Ref level, Ref title) { return Header(KT::unbox_int(level), title); }
Ref S_WTableCell(Ref colspan, Ref rowspan, Ref contents) {
  // Both spans are unboxed, and so evaluated, before the cell is built: colspan first, then
  // rowspan.
  int64_t c = KT::unbox_int(colspan);
  int64_t r = KT::unbox_int(rowspan);
  return TableCell(c, r, contents);
}
// A row has no box of its own, so building one returns the cell list unchanged.
Ref TableRow(Ref cells) { return cells; }

// Each closure makes its function a first-class runtime value; constinit requires it to be
// initialized at compile time, before any dynamic initialization.
constinit const Ref S_WDocModule_closure = RTS_FUN(S_WDocModule);
constinit const Ref S_WDocHyperlink_closure = RTS_FUN(S_WDocHyperlink);
constinit const Ref S_WDocPic_closure = RTS_FUN(S_WDocPic);
constinit const Ref S_WDocHeader_closure = RTS_FUN(S_WDocHeader);
constinit const Ref S_WDocTable_closure = RTS_FUN(S_WDocTable);
constinit const Ref S_WMetaDoc_closure = RTS_FUN(S_WMetaDoc);
constinit const Ref S_WHeader_closure = RTS_FUN(S_WHeader);
constinit const Ref S_WTableCell_closure = RTS_FUN(S_WTableCell);
constinit const Ref TableRow_closure = RTS_FUN(TableRow);

// ---- Selectors
// -----------------------------------------------------------------------------------

#define SCRIB_SELECTOR(name, record, i)                               \
  Ref name(Ref x) { return rts::field(obj_of(x), record##_slot[i]); } \
  constinit const Ref name##_closure = RTS_FUN(name)
// Like SCRIB_SELECTOR, but the raw slot is boxed back into an Int, so headerLevel of a level-2
// header returns I_h(2).
#define SCRIB_INT_SELECTOR(name, record, i)                                 \
  Ref name(Ref x) { return KT::I_h(raw_int(obj_of(x), record##_slot[i])); } \
  constinit const Ref name##_closure = RTS_FUN(name)

// A MetaDoc holds Meta's one field and no Meta object, so _meta builds a new Meta around slot 0.
Ref _meta(Ref meta_doc) { return Meta(rts::field(obj_of(meta_doc), MetaDoc_slot[0])); }
constinit const Ref _meta_closure = RTS_FUN(_meta);
// Each selector names its record type and a position in it; the position is looked up in that
// record's slot table to get the real slot.
SCRIB_SELECTOR(_doc, MetaDoc, 1);
SCRIB_SELECTOR(_metaSince, Meta, 0);
SCRIB_SELECTOR(sincePackage, MetaSince, 0);
SCRIB_SELECTOR(sinceVersion, MetaSince, 1);
SCRIB_SELECTOR(modLinkName, ModLink, 0);
SCRIB_SELECTOR(modLinkLabel, ModLink, 1);
SCRIB_SELECTOR(hyperlinkUrl, Hyperlink, 0);
SCRIB_SELECTOR(hyperlinkLabel, Hyperlink, 1);
SCRIB_SELECTOR(pictureUri, Picture, 0);
SCRIB_SELECTOR(pictureTitle, Picture, 1);
SCRIB_INT_SELECTOR(headerLevel, Header, 0);
SCRIB_SELECTOR(headerTitle, Header, 1);
SCRIB_SELECTOR(exampleExpression, Example, 0);
SCRIB_SELECTOR(exampleResult, Example, 1);
SCRIB_SELECTOR(tableHeaderRows, Table, 0);
SCRIB_SELECTOR(tableBodyRows, Table, 1);
// A row is its cell list, so its cells are the row itself.
Ref tableRowCells(Ref row) { return row; }
constinit const Ref tableRowCells_closure = RTS_FUN(tableRowCells);
SCRIB_INT_SELECTOR(tableCellColspan, TableCell, 0);
SCRIB_INT_SELECTOR(tableCellRowspan, TableCell, 1);
SCRIB_SELECTOR(tableCellContents, TableCell, 2);

// The indices follow Markup's own field order, so markupAppend is field 3 of the fold record,
// whatever DocAppend's constructor number is.
SCRIB_SELECTOR(markupEmpty, Markup, 0);
SCRIB_SELECTOR(markupString, Markup, 1);
SCRIB_SELECTOR(markupParagraph, Markup, 2);
SCRIB_SELECTOR(markupAppend, Markup, 3);
SCRIB_SELECTOR(markupIdentifier, Markup, 4);
SCRIB_SELECTOR(markupIdentifierUnchecked, Markup, 5);
SCRIB_SELECTOR(markupModule, Markup, 6);
SCRIB_SELECTOR(markupWarning, Markup, 7);
SCRIB_SELECTOR(markupEmphasis, Markup, 8);
SCRIB_SELECTOR(markupBold, Markup, 9);
SCRIB_SELECTOR(markupMonospaced, Markup, 10);
SCRIB_SELECTOR(markupUnorderedList, Markup, 11);
SCRIB_SELECTOR(markupOrderedList, Markup, 12);
SCRIB_SELECTOR(markupDefList, Markup, 13);
SCRIB_SELECTOR(markupCodeBlock, Markup, 14);
SCRIB_SELECTOR(markupHyperlink, Markup, 15);
SCRIB_SELECTOR(markupAName, Markup, 16);
SCRIB_SELECTOR(markupPic, Markup, 17);
SCRIB_SELECTOR(markupMathInline, Markup, 18);
SCRIB_SELECTOR(markupMathDisplay, Markup, 19);
SCRIB_SELECTOR(markupProperty, Markup, 20);
SCRIB_SELECTOR(markupExample, Markup, 21);
SCRIB_SELECTOR(markupHeader, Markup, 22);
SCRIB_SELECTOR(markupTable, Markup, 23);

#undef SCRIB_SELECTOR
#undef SCRIB_INT_SELECTOR

// ---- overDoc, overDocF, renderNs
// -----------------------------------------------------------------

Ref overDoc(Ref f, Ref meta_doc) {
  // The metadata slot is reused as it is; only the document slot is replaced, by f applied to it.
  const rts::Obj* m = obj_of(meta_doc);
  return MetaDoc(rts::field(m, MetaDoc_slot[0]), rts::apply(f, rts::field(m, MetaDoc_slot[1])));
}

namespace {
// The document x with the metadata of meta_doc.
Ref put_back(Ref meta_doc, Ref x) {
  // Gives the functor's result back its metadata: the first slot of meta_doc is read again, here
  // rather than in overDocF.
  return MetaDoc(rts::field(obj_of(meta_doc), MetaDoc_slot[0]), x);
}
}  // namespace

Ref overDocF(Ref functor, Ref g, Ref meta_doc) {
  // g of the document, and the document itself, wait until fmap asks for them.
  Ref doc = rts::selector(MetaDoc_slot[1], meta_doc);
  // rts::selector defers reading the document, so meta_doc itself is not evaluated here. fmap
  // receives put_back with meta_doc bound and the suspended g doc, so neither g nor meta_doc runs
  // until the functor asks for them.
  return rts::apply(KB::fmap(functor), rts::closure<put_back>(meta_doc),
                    rts::suspend_apply(g, doc));
}

namespace {
// A one-cell list "v", built at compile time: a cons cell whose head is the character 'v' tagged
// as a Char and whose tail is Nil tagged as Nil.
constinit const rts::StaticObj<2> v_text{&KT::op_colon_info.info,
                                         {RTS_TAGGED(Show::ascii_chars['v'], KT::C_h_tag).bits,
                                          RTS_TAGGED(KT::Nil_closure, KT::Nil_tag).bits}};
// The same one-cell list for "t".
constinit const rts::StaticObj<2> t_text{&KT::op_colon_info.info,
                                         {RTS_TAGGED(Show::ascii_chars['t'], KT::C_h_tag).bits,
                                          RTS_TAGGED(KT::Nil_closure, KT::Nil_tag).bits}};
}  // namespace

Ref renderNs(Ref ns) {
  // The namespace is evaluated and its constructor number chosen. Any constructor other than Value
  // and Type, None among them, gives the empty list.
  switch (rts::con_number(rts::eval(ns))) {
    case Value_con:
      return RTS_TAGGED(v_text, KT::op_colon_tag);
    case Type_con:
      return RTS_TAGGED(t_text, KT::op_colon_tag);
    default:
      return KT::Nil;
  }
}

constinit const Ref overDoc_closure = RTS_FUN(overDoc);
constinit const Ref overDocF_closure = RTS_FUN(overDocF);
constinit const Ref renderNs_closure = RTS_FUN(renderNs);

// ---- Equality of the records holding a Maybe, and of rows and tables
// -----------------------------

namespace {

using KT::box_bool;
using KT::unbox_bool;

bool equal(Ref eq, Ref a, Ref b) {
  // Takes == out of the Eq record eq, applies it to a and b, and unboxes the Bool.
  return unbox_bool(rts::apply(Kiv::Classes::op_eq_eq(eq), a, b));
}
// Two Strings compared with the list-of-Char equality directly, with no record lookup.
bool equal_strings(Ref a, Ref b) { return unbox_bool(Kiv::Classes::Eq_List_Char_op_eq_eq(a, b)); }

// Both absent, or both present with equal contents (the first evaluated first).
bool equal_maybes(Ref eq, Ref a, Ref b) { return equal(KB::Eq_Maybe(eq), a, b); }
// A Maybe String compared through the Maybe instance built over Eq String.
bool equal_maybe_strings(Ref a, Ref b) { return equal_maybes(Kiv::Classes::Eq_List_Char, a, b); }

Ref meta_eq(Ref a, Ref b) {
  // Meta has one field, a Maybe MetaSince, compared with Eq_MetaSince, the static record defined
  // further down.
  const rts::Obj* x = obj_of(a);
  const rts::Obj* y = obj_of(b);
  return box_bool(
      equal_maybes(Eq_MetaSince, rts::field(x, Meta_slot[0]), rts::field(y, Meta_slot[0])));
}
Ref meta_ne(Ref a, Ref b) { return box_bool(!unbox_bool(meta_eq(a, b))); }

Ref since_eq(Ref a, Ref b) {
  // The package, a Maybe String, is compared first. The version lists of Int are reached only when
  // the packages are equal, through the short-circuiting &&.
  const rts::Obj* x = obj_of(a);
  const rts::Obj* y = obj_of(b);
  return box_bool(
      equal_maybe_strings(rts::field(x, MetaSince_slot[0]), rts::field(y, MetaSince_slot[0])) &&
      unbox_bool(Kiv::Classes::Eq_List_Int_op_eq_eq(rts::field(x, MetaSince_slot[1]),
                                                    rts::field(y, MetaSince_slot[1]))));
}
Ref since_ne(Ref a, Ref b) { return box_bool(!unbox_bool(since_eq(a, b))); }

Ref picture_eq(Ref a, Ref b) {
  // The uri is compared first, and the optional title only when the uris match.
  const rts::Obj* x = obj_of(a);
  const rts::Obj* y = obj_of(b);
  return box_bool(
      equal_strings(rts::field(x, Picture_slot[0]), rts::field(y, Picture_slot[0])) &&
      equal_maybe_strings(rts::field(x, Picture_slot[1]), rts::field(y, Picture_slot[1])));
}
Ref picture_ne(Ref a, Ref b) { return box_bool(!unbox_bool(picture_eq(a, b))); }

// ModLink and Hyperlink: a name, then a label.
template <const unsigned* Slot>
Ref link_eq(Ref eq_a, Ref a, Ref b) {
  // One template serves ModLink and Hyperlink through their slot tables. The name is always a
  // String; the label is compared through Eq (Maybe a) built from eq_a.
  const rts::Obj* x = obj_of(a);
  const rts::Obj* y = obj_of(b);
  return box_bool(equal_strings(rts::field(x, Slot[0]), rts::field(y, Slot[0])) &&
                  equal_maybes(eq_a, rts::field(x, Slot[1]), rts::field(y, Slot[1])));
}
template <const unsigned* Slot>
Ref link_ne(Ref eq_a, Ref a, Ref b) {
  // Inequality is the negation of link_eq, so both stop at the same field.
  return box_bool(!unbox_bool(link_eq<Slot>(eq_a, a, b)));
}

Ref row_eq(Ref eq_a, Ref a, Ref b) {
  // A row is its cell list, so list equality over Eq TableCell decides it; its boxed Bool is
  // returned without unboxing.
  return Kiv::Classes::Eq_List_op_eq_eq(Eq_TableCell(eq_a), a, b);
}
Ref row_ne(Ref eq_a, Ref a, Ref b) { return box_bool(!unbox_bool(row_eq(eq_a, a, b))); }

Ref table_eq(Ref eq_a, Ref a, Ref b) {
  // One Eq TableRow record serves both lists. The body rows are compared only when the header rows
  // are equal.
  const rts::Obj* x = obj_of(a);
  const rts::Obj* y = obj_of(b);
  Ref rows = Eq_TableRow(eq_a);
  return box_bool(unbox_bool(Kiv::Classes::Eq_List_op_eq_eq(rows, rts::field(x, Table_slot[0]),
                                                            rts::field(y, Table_slot[0]))) &&
                  unbox_bool(Kiv::Classes::Eq_List_op_eq_eq(rows, rts::field(x, Table_slot[1]),
                                                            rts::field(y, Table_slot[1]))));
}
Ref table_ne(Ref eq_a, Ref a, Ref b) { return box_bool(!unbox_bool(table_eq(eq_a, a, b))); }

template <Ref (*Eq)(Ref, Ref, Ref), Ref (*Ne)(Ref, Ref, Ref)>
Ref eq_record(Ref eq_a) {
  // Builds a C_Eq record whose == and /= are Eq and Ne with eq_a already bound.
  return Kiv::Classes::C_Eq(rts::closure<Eq>(eq_a), rts::closure<Ne>(eq_a));
}

}  // namespace

// The records without a parameter are static objects built at compile time from the two functions.
KIV_STATIC_RECORD(Eq_Meta, Kiv::Classes::C_Eq, 2, KIV_F(meta_eq), KIV_F(meta_ne));
KIV_STATIC_RECORD(Eq_MetaSince, Kiv::Classes::C_Eq, 2, KIV_F(since_eq), KIV_F(since_ne));
KIV_STATIC_RECORD(Eq_Picture, Kiv::Classes::C_Eq, 2, KIV_F(picture_eq), KIV_F(picture_ne));

// Takes the Eq record for the label's type and returns a new record each time it is called.
Ref Eq_ModLink(Ref eq_a) { return eq_record<link_eq<ModLink_slot>, link_ne<ModLink_slot>>(eq_a); }
Ref Eq_Hyperlink(Ref eq_a) {
  return eq_record<link_eq<Hyperlink_slot>, link_ne<Hyperlink_slot>>(eq_a);
}
Ref Eq_TableRow(Ref eq_a) { return eq_record<row_eq, row_ne>(eq_a); }
Ref Eq_Table(Ref eq_a) { return eq_record<table_eq, table_ne>(eq_a); }
constinit const Ref Eq_ModLink_closure = RTS_FUN(Eq_ModLink);
constinit const Ref Eq_Hyperlink_closure = RTS_FUN(Eq_Hyperlink);
constinit const Ref Eq_TableRow_closure = RTS_FUN(Eq_TableRow);
constinit const Ref Eq_Table_closure = RTS_FUN(Eq_Table);

// ---- Textual forms of rows and tables
// ------------------------------------------------------------

namespace {

using Derived::text;

Ref row_shows_prec(Ref show_a, Ref p, Ref row, Ref s) {
  // The text is built back to front: it starts from s and prepends pieces, and a ')' goes first
  // when p > 10, that is, for an argument of an application. With p = 11 and an empty row the
  // result is "(TableRow {tableRowCells = " + the cells' list form + "})" + s.
  bool paren = KT::unbox_int(p) > 10;
  Ref t = paren ? KT::op_colon(Show::char_box(')'), s) : s;
  t = text("}", t);
  // The cells' list form is suspended, so the cells are shown only when that part of the text is
  // read.
  t = rts::suspend_apply(Show::showList(Show_TableCell(show_a)), row, t);
  t = text("TableRow {tableRowCells = ", t);
  return paren ? KT::op_colon(Show::char_box('('), t) : t;
}
// At precedence 0 there are never parentheses.
Ref row_shows(Ref show_a, Ref row, Ref s) { return row_shows_prec(show_a, KT::I_h(0), row, s); }
Ref row_show(Ref show_a, Ref row) { return row_shows(show_a, row, KT::Nil); }
// Each row of the list is shown through row_shows, with show_a bound.
Ref row_show_list(Ref show_a, Ref rows, Ref s) {
  return Show::showList__(rts::closure<row_shows>(show_a), rows, s);
}

Ref table_shows_prec(Ref show_a, Ref p, Ref table, Ref s) {
  bool paren = KT::unbox_int(p) > 10;
  const rts::Obj* x = obj_of(table);
  // One row_show_list closure is shared by the header rows and the body rows.
  Ref rows = rts::closure<row_show_list>(show_a);
  Ref t = paren ? KT::op_colon(Show::char_box(')'), s) : s;
  t = text("}", t);
  // The body rows are prepended before the header rows because the text is built back to front.
  // Each list is suspended until it is read.
  t = rts::suspend_apply(rows, rts::field(x, Table_slot[1]), t);
  t = text(", tableBodyRows = ", t);
  t = rts::suspend_apply(rows, rts::field(x, Table_slot[0]), t);
  t = text("Table {tableHeaderRows = ", t);
  return paren ? KT::op_colon(Show::char_box('('), t) : t;
}
Ref table_shows(Ref show_a, Ref table, Ref s) {
  return table_shows_prec(show_a, KT::I_h(0), table, s);
}
Ref table_show(Ref show_a, Ref table) { return table_shows(show_a, table, KT::Nil); }
Ref table_show_list(Ref show_a, Ref tables, Ref s) {
  return Show::showList__(rts::closure<table_shows>(show_a), tables, s);
}

}  // namespace

Ref Show_TableRow(Ref show_a) {
  // The three operations with show_a bound, in C_Show's order: showsPrec, show, showList.
  return Show::C_Show(rts::closure<row_shows_prec>(show_a), rts::closure<row_show>(show_a),
                      rts::closure<row_show_list>(show_a));
}
Ref Show_Table(Ref show_a) {
  return Show::C_Show(rts::closure<table_shows_prec>(show_a), rts::closure<table_show>(show_a),
                      rts::closure<table_show_list>(show_a));
}
constinit const Ref Show_TableRow_closure = RTS_FUN(Show_TableRow);
constinit const Ref Show_Table_closure = RTS_FUN(Show_Table);

}  // namespace Documentation::Scrib::Types
