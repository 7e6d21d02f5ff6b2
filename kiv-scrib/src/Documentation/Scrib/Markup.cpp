// Module Documentation.Scrib.Markup: the fold of documents, the identity and plain-text records.
#include "Documentation/Scrib/Markup.hpp"

#include "Kiv/Internal/List.hpp"
#include "Kiv/Tuple.hpp"

namespace Documentation::Scrib::Markup {

using rts::Ref;
using namespace Types;
namespace KT = ::Kiv::Types;
namespace KB = ::Kiv::Internal::Base;
namespace KL = ::Kiv::Internal::List;

namespace {

// The field numbers of a Markup record.
enum Field : unsigned {
  kEmpty,
  kString,
  kParagraph,
  kAppend,
  kIdentifier,
  kIdentifierUnchecked,
  kModule,
  kWarning,
  kEmphasis,
  kBold,
  kMonospaced,
  kUnorderedList,
  kOrderedList,
  kDefList,
  kCodeBlock,
  kHyperlink,
  kAName,
  kPic,
  kMathInline,
  kMathDisplay,
  kProperty,
  kExample,
  kHeader,
  kTable
};

inline Ref fold_later(Ref m, Ref doc) { return rts::thunk<markup>(m, doc); }

// The label of a link, folded when it is looked at.
Ref folded_label(Ref m, Ref label) {
  label = rts::eval(label);
  if (label.tag() == KB::Nothing_con) return label;
  return KB::Just(fold_later(m, rts::field(label.obj(), 0)));
}
Ref module_record(Ref m, Ref name, Ref label) { return ModLink(name, folded_label(m, label)); }
Ref hyperlink_record(Ref m, Ref url, Ref label) { return Hyperlink(url, folded_label(m, label)); }
Ref header_record(Ref m, int64_t level, Ref title) { return Header(level, markup(m, title)); }

Ref folded_ordered(Ref m, Ref item) {
  const rts::Obj* pair = rts::eval(item).obj();
  return Kiv::Tuple::Tuple2(rts::field(pair, 0), fold_later(m, rts::field(pair, 1)));
}
Ref folded_cell(Ref m, Ref cell) {
  const rts::Obj* c = rts::eval(cell).obj();
  return TableCell(rts::narrow_field<int64_t>(c, TableCell_slot[0]),
                   rts::narrow_field<int64_t>(c, TableCell_slot[1]),
                   markup(m, rts::field(c, TableCell_slot[2])));
}
Ref folded_row(Ref m, Ref row) { return KL::map(rts::closure<folded_cell>(m), row); }
Ref table_record(Ref m, Ref header_rows, Ref body_rows) {
  Ref rows = rts::closure<folded_row>(m);
  return Table(KL::map(rows, header_rows), KL::map(rows, body_rows));
}

}  // namespace

Ref markupPair(Ref m, Ref pair) {
  const rts::Obj* p = rts::eval(pair).obj();
  return Kiv::Tuple::Tuple2(fold_later(m, rts::field(p, 0)), fold_later(m, rts::field(p, 1)));
}

Ref markup(Ref m, Ref doc) {
  doc = rts::eval(doc);
  const rts::Obj* o = doc.obj();
  auto call = [m](Field f, Ref x) { return rts::apply(Kiv::Internal::select(m, f), x); };
  auto child = [&](Field f) { return call(f, fold_later(m, rts::field(o, 0))); };
  auto plain = [&](Field f) { return call(f, rts::field(o, 0)); };
  auto items = [&](Field f, Ref per_item) { return call(f, KL::map(per_item, rts::field(o, 0))); };
  switch (rts::con_number(doc)) {
    case DocEmpty_con:
      return Kiv::Internal::select(m, kEmpty);
    case DocAppend_con:
      return rts::apply(Kiv::Internal::select(m, kAppend), fold_later(m, rts::field(o, 0)),
                        fold_later(m, rts::field(o, 1)));
    case DocString_con:
      return plain(kString);
    case DocParagraph_con:
      return child(kParagraph);
    case DocIdentifier_con:
      return plain(kIdentifier);
    case DocIdentifierUnchecked_con:
      return plain(kIdentifierUnchecked);
    case DocModule_con:
      return call(kModule, rts::thunk<module_record>(m, rts::field(o, DocModule_slot[0]),
                                                     rts::field(o, DocModule_slot[1])));
    case DocWarning_con:
      return child(kWarning);
    case DocEmphasis_con:
      return child(kEmphasis);
    case DocMonospaced_con:
      return child(kMonospaced);
    case DocBold_con:
      return child(kBold);
    case DocUnorderedList_con:
      return items(kUnorderedList, rts::closure<markup>(m));
    case DocOrderedList_con:
      return items(kOrderedList, rts::closure<folded_ordered>(m));
    case DocDefList_con:
      return items(kDefList, rts::closure<markupPair>(m));
    case DocCodeBlock_con:
      return child(kCodeBlock);
    case DocHyperlink_con:
      return call(kHyperlink, rts::thunk<hyperlink_record>(m, rts::field(o, DocHyperlink_slot[0]),
                                                           rts::field(o, DocHyperlink_slot[1])));
    case DocPic_con:
      return call(kPic, Picture(rts::field(o, DocPic_slot[0]), rts::field(o, DocPic_slot[1])));
    case DocMathInline_con:
      return plain(kMathInline);
    case DocMathDisplay_con:
      return plain(kMathDisplay);
    case DocAName_con:
      return plain(kAName);
    case DocProperty_con:
      return plain(kProperty);
    case DocExamples_con:
      return plain(kExample);
    case DocHeader_con:
      return call(kHeader,
                  rts::thunk<header_record>(m, rts::narrow_field<int64_t>(o, DocHeader_slot[0]),
                                            rts::field(o, DocHeader_slot[1])));
    default:  // DocTable
      return call(kTable, rts::thunk<table_record>(m, rts::field(o, DocTable_slot[0]),
                                                   rts::field(o, DocTable_slot[1])));
  }
}

constinit const Ref markup_closure = RTS_FUN(markup);
constinit const Ref markupPair_closure = RTS_FUN(markupPair);

KIV_STATIC_RECORD(idMarkup, Markup, 24, RTS_TAGGED(DocEmpty_closure, DocEmpty_con).bits,
                  KIV_F(DocString), KIV_F(DocParagraph), KIV_F(DocAppend), KIV_F(DocIdentifier),
                  KIV_F(DocIdentifierUnchecked), KIV_F(S_WDocModule), KIV_F(DocWarning),
                  KIV_F(DocEmphasis), KIV_F(DocBold), KIV_F(DocMonospaced), KIV_F(DocUnorderedList),
                  KIV_F(DocOrderedList), KIV_F(DocDefList), KIV_F(DocCodeBlock),
                  KIV_F(S_WDocHyperlink), KIV_F(DocAName), KIV_F(S_WDocPic), KIV_F(DocMathInline),
                  KIV_F(DocMathDisplay), KIV_F(DocProperty), KIV_F(DocExamples),
                  KIV_F(S_WDocHeader), KIV_F(S_WDocTable));

// ---- Plain text
// ----------------------------------------------------------------------------------

namespace {

// Each returns what it hands back unevaluated, so a chain of them costs no native stack.
Ref itself(Ref x) { return x; }
Ref nothing(Ref) { return KT::Nil; }
// The label's text when there is a label, else the other field (name, address).
template <const unsigned* Slot>
Ref label_or_name(Ref record) {
  const rts::Obj* r = rts::eval(record).obj();
  Ref label = rts::eval(rts::field(r, Slot[1]));
  return label.tag() == KB::Nothing_con ? rts::field(r, Slot[0]) : rts::field(label.obj(), 0);
}
constexpr auto plain_module = label_or_name<ModLink_slot>;
constexpr auto plain_hyperlink = label_or_name<Hyperlink_slot>;
constexpr auto plain_picture = label_or_name<Picture_slot>;
Ref plain_header(Ref header) { return rts::field(rts::eval(header).obj(), Header_slot[1]); }

}  // namespace

Ref plainMarkup(Ref render_mod, Ref render_id) {
  Ref id = RTS_FUN(itself), none = RTS_FUN(nothing);
  return Types::Markup(KT::Nil, id, id, KL::op_plus_plus_closure, render_id, render_mod,
                       RTS_FUN(plain_module), id, id, id, id, none, none, none, id,
                       RTS_FUN(plain_hyperlink), id, RTS_FUN(plain_picture), id, id, id, none,
                       RTS_FUN(plain_header), none);
}
constinit const Ref plainMarkup_closure = RTS_FUN(plainMarkup);

}  // namespace Documentation::Scrib::Markup
