// Module Documentation.Scrib.Markup: the fold of documents, the identity and plain-text records.
#include "Documentation/Scrib/Markup.hpp"

#include "Documentation/Scrib/Internal/Nodes.hpp"
#include "Documentation/Scrib/Internal/Text.hpp"
#include "Documentation/Scrib/Types/Maps.hpp"
#include "Kiv/Internal/List.hpp"
#include "Kiv/Tuple.hpp"

namespace Documentation::Scrib::Markup {

using rts::Ref;
using namespace Types;
namespace KT = ::Kiv::Types;
namespace KB = ::Kiv::Internal::Base;
namespace List = ::Kiv::Internal::List;
namespace Tuple = ::Kiv::Tuple;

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

Ref fold_with(Ref m, Ref doc);
// A child's fold by the general fold, suspended (the record is already known to be neither of the
// known ones).
inline Ref fold_later(Ref m, Ref doc) { return rts::thunk<fold_with>(m, doc); }

// The label of a link, folded when it is looked at.
Ref folded_label(Ref m, Ref label) {
  label = rts::eval(label);
  if (label.tag() == KB::Nothing_con) return label;
  return KB::Just(fold_later(m, KB::Just_field<0>(label)));
}
Ref module_record(Ref m, Ref name, Ref label) { return ModLink(name, folded_label(m, label)); }
Ref hyperlink_record(Ref m, Ref url, Ref label) { return Hyperlink(url, folded_label(m, label)); }
Ref header_record(Ref m, int64_t level, Ref title) { return Header(level, fold_with(m, title)); }

Ref folded_ordered(Ref m, Ref item) {
  const rts::Obj* pair = rts::eval(item).obj();
  return Tuple::Tuple2(Tuple::Tuple2_field<0>(pair), fold_later(m, Tuple::Tuple2_field<1>(pair)));
}
Ref folded_pair(Ref m, Ref item) {
  const rts::Obj* p = rts::eval(item).obj();
  return Tuple::Tuple2(fold_later(m, Tuple::Tuple2_field<0>(p)),
                       fold_later(m, Tuple::Tuple2_field<1>(p)));
}
Ref folded_cell(Ref m, Ref cell) {
  const rts::Obj* c = rts::eval(cell).obj();
  return TableCell(rts::narrow_field<int64_t>(c, TableCell_slot[0]),
                   rts::narrow_field<int64_t>(c, TableCell_slot[1]),
                   fold_with(m, rts::field(c, TableCell_slot[2])));
}
Ref folded_row(Ref m, Ref row) { return List::map(rts::closure<folded_cell>(m), row); }
Ref table_record(Ref m, Ref header_rows, Ref body_rows) {
  Ref rows = rts::closure<folded_row>(m);
  return Table(List::map(rows, header_rows), List::map(rows, body_rows));
}

}  // namespace

Ref markupPair(Ref m, Ref pair) {
  const rts::Obj* p = rts::eval(pair).obj();
  return Tuple::Tuple2(rts::thunk<markup>(m, Tuple::Tuple2_field<0>(p)),
                       rts::thunk<markup>(m, Tuple::Tuple2_field<1>(p)));
}

namespace {

// The general fold: one field called, the children suspended.
Ref fold_with(Ref m, Ref doc) {
  doc = rts::eval(doc);
  const rts::Obj* o = doc.obj();
  auto call = [m](Field f, Ref x) { return rts::apply(Kiv::Internal::select(m, f), x); };
  auto child = [&](Field f) { return call(f, fold_later(m, Internal::only_field(o))); };
  auto plain = [&](Field f) { return call(f, Internal::only_field(o)); };
  auto items = [&](Field f, Ref per_item) {
    return call(f, List::map(per_item, Internal::only_field(o)));
  };
  switch (rts::con_number(doc)) {
    case DocEmpty_con:
      return Kiv::Internal::select(m, kEmpty);
    case DocAppend_con:
      return rts::apply(Kiv::Internal::select(m, kAppend), fold_later(m, DocAppend_field<0>(o)),
                        fold_later(m, DocAppend_field<1>(o)));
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
      return items(kUnorderedList, rts::closure<fold_with>(m));
    case DocOrderedList_con:
      return items(kOrderedList, rts::closure<folded_ordered>(m));
    case DocDefList_con:
      return items(kDefList, rts::closure<folded_pair>(m));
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

bool is_plain(Ref m, Ref& render_mod, Ref& render_id);
Ref plain_text(Ref render_mod, Ref render_id, Ref doc);
Ref itself(Ref x);

}  // namespace

/*
 * Note [Known records]
 * ~~~~~~~~~~~~~~~~~~~~
 * Two records are known in advance, and markup runs them without a call per node: idMarkup, whose
 * fold is the map of the tree with the identity (Types/Maps.hpp: the strict part rebuilt at once,
 * labels, items and rows when examined, as the constructors' strictness makes the general fold),
 * and any record plainMarkup made, whose fold is a text made a chunk at a time (Note [Chunks of
 * lazy lists]) by a loop over a work stack: the renderers' texts are handed over as they are
 * reached, and the last text of the tree is shared, as (++) would share it.  Both give what the
 * general fold gives, in constant native stack however the tree nests; the general fold itself
 * calls one field per node and suspends the rest, so how deep its evaluation nests is up to the
 * fields (a strict constructor demands its child at once, (++) its first operand).
 */
Ref markup(Ref m, Ref doc) {
  Ref record = rts::eval(m);
  if (record.obj() == idMarkup.obj())
    return Types::Maps::map_tree<Types::Maps::Mode::kId>(RTS_FUN(itself), KT::Nil, doc);
  Ref render_mod, render_id;
  if (is_plain(record, render_mod, render_id)) return plain_text(render_mod, render_id, doc);
  return fold_with(record, doc);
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
  return label.tag() == KB::Nothing_con ? rts::field(r, Slot[0]) : KB::Just_field<0>(label);
}
constexpr auto plain_module = label_or_name<ModLink_slot>;
constexpr auto plain_hyperlink = label_or_name<Hyperlink_slot>;
constexpr auto plain_picture = label_or_name<Picture_slot>;
Ref plain_header(Ref header) { return rts::field(rts::eval(header).obj(), Header_slot[1]); }

// Whether m is a record plainMarkup made (its renderers then in render_mod, render_id).
bool is_plain(Ref m, Ref& render_mod, Ref& render_id) {
  const rts::Obj* o = m.obj();
  auto is = [o](unsigned i, Ref value) { return rts::field(o, i).bits == value.bits; };
  const Ref id = RTS_FUN(itself), none = RTS_FUN(nothing);
  for (unsigned i : {kString, kParagraph, kWarning, kEmphasis, kBold, kMonospaced, kCodeBlock,
                     kAName, kMathInline, kMathDisplay, kProperty})
    if (!is(i, id)) return false;
  for (unsigned i : {kUnorderedList, kOrderedList, kDefList, kExample, kTable})
    if (!is(i, none)) return false;
  if (!is(kEmpty, KT::Nil) || !is(kAppend, List::op_plus_plus_closure) ||
      !is(kModule, RTS_FUN(plain_module)) || !is(kHyperlink, RTS_FUN(plain_hyperlink)) ||
      !is(kPic, RTS_FUN(plain_picture)) || !is(kHeader, RTS_FUN(plain_header)))
    return false;
  render_mod = rts::field(o, kIdentifierUnchecked);
  render_id = rts::field(o, kIdentifier);
  return true;
}

// ---- The plain text of a tree ----------------------------------------------------------------

enum Step : uint64_t { kNode, kText, kEnd };

Ref plain_resume(Ref render_mod, Ref render_id, Ref frames);

// render x, then rest: the rendered text copied a chunk at a time, rest shared.
Ref rendered_then(Ref render, Ref x, Ref rest) {
  Ref text = rts::eval(rts::apply(render, x));
  if (text.tag() == KT::Nil_con) return rest;
  Ref pieces = rts::new_small_array(2, rest);
  rts::write_small_array(pieces, 0, text);
  return Internal::concat_lists(rts::unsafe_freeze_small_array(pieces));
}

// The text from the top frame on (Note [Known records]).
Ref plain_run(Ref render_mod, Ref render_id, Internal::Step cur, Ref frames) {
  using Internal::known;
  Internal::ListChunk out;
  auto ready = [&out](Ref& v) {
    Ref value;
    if (known(v, value)) {
      v = value;
      return true;
    }
    if (!out.empty()) return false;
    v = rts::eval(v);
    return true;
  };
  auto suspend = [&](const Internal::Step& s) {
    Ref rest = Internal::push(frames, s.step, s.n, s.value);
    return out.finish(rts::thunk<plain_resume>(render_mod, render_id, rest));
  };
  auto pop = [&] {
    if (Internal::is_bottom(frames)) {
      cur = Internal::Step{kEnd, 0, KT::Nil};
      return;
    }
    Ref below;
    cur = Internal::top(frames, below);
    frames = below;
  };
  for (;;) {
    if (out.full()) return suspend(cur);
    if (cur.step == kEnd) return out.finish(cur.value);
    if (cur.step == kText) {
      Ref cell = cur.value;
      // The last text of all is shared, not copied.
      if (Internal::is_bottom(frames)) return out.finish(cell);
      if (!ready(cell)) return suspend(cur);
      if (cell.tag() == KT::Nil_con) {
        pop();
      } else {
        out.put(KT::op_colon_field<0>(cell));
        cur.value = KT::op_colon_field<1>(cell);
      }
      continue;
    }
    Ref doc = cur.value;
    if (!ready(doc)) return suspend(cur);
    const rts::Obj* o = doc.obj();
    auto text = [&](unsigned slot) { cur = Internal::Step{kText, 0, rts::field(o, slot)}; };
    auto node = [&](unsigned slot) { cur = Internal::Step{kNode, 0, rts::field(o, slot)}; };
    auto hand_to = [&](Ref render, unsigned slot) {
      // The renderer's text, then the rest from the frames (the current node is done).
      Ref rest = rts::thunk<plain_resume>(render_mod, render_id, frames);
      return out.finish(rts::thunk<rendered_then>(render, rts::field(o, slot), rest));
    };
    // A link or picture: its label (a document, or for a picture a text) when there is one.
    auto label_or = [&](unsigned label_slot, unsigned name_slot, bool label_is_text) {
      Ref label = rts::eval(rts::field(o, label_slot));
      if (label.tag() == KB::Nothing_con) return text(name_slot);
      cur = Internal::Step{label_is_text ? kText : kNode, 0, KB::Just_field<0>(label)};
    };
    switch (rts::con_number(doc)) {
      case DocAppend_con:
        frames = Internal::push(frames, kNode, 0, rts::field(o, DocAppend_slot[1]));
        node(DocAppend_slot[0]);
        continue;
      case DocString_con:
      case DocMathInline_con:
      case DocMathDisplay_con:
      case DocAName_con:
      case DocProperty_con:
        static_assert(DocMathInline_slot[0] == DocString_slot[0] &&
                      DocMathDisplay_slot[0] == DocString_slot[0] &&
                      DocAName_slot[0] == DocString_slot[0] &&
                      DocProperty_slot[0] == DocString_slot[0]);
        text(DocString_slot[0]);
        continue;
      case DocParagraph_con:
      case DocWarning_con:
      case DocEmphasis_con:
      case DocMonospaced_con:
      case DocBold_con:
      case DocCodeBlock_con:
        cur = Internal::Step{kNode, 0, Internal::only_field(o)};
        continue;
      case DocHeader_con:
        node(DocHeader_slot[1]);
        continue;
      case DocIdentifier_con:
        return hand_to(render_id, DocIdentifier_slot[0]);
      case DocIdentifierUnchecked_con:
        return hand_to(render_mod, DocIdentifierUnchecked_slot[0]);
      case DocModule_con:
        label_or(DocModule_slot[1], DocModule_slot[0], false);
        continue;
      case DocHyperlink_con:
        label_or(DocHyperlink_slot[1], DocHyperlink_slot[0], false);
        continue;
      case DocPic_con:
        label_or(DocPic_slot[1], DocPic_slot[0], true);
        continue;
      default:  // DocEmpty, lists, examples, tables: nothing
        pop();
        continue;
    }
  }
}

Ref plain_resume(Ref render_mod, Ref render_id, Ref frames) {
  if (Internal::is_bottom(frames)) return KT::Nil;
  Ref below;
  Internal::Step cur = Internal::top(frames, below);
  return plain_run(render_mod, render_id, cur, below);
}

Ref plain_text(Ref render_mod, Ref render_id, Ref doc) {
  return plain_run(render_mod, render_id, Internal::Step{kNode, 0, doc}, Internal::Frames::Bottom);
}

}  // namespace

Ref plainMarkup(Ref render_mod, Ref render_id) {
  Ref id = RTS_FUN(itself), none = RTS_FUN(nothing);
  return Types::Markup(KT::Nil, id, id, List::op_plus_plus_closure, render_id, render_mod,
                       RTS_FUN(plain_module), id, id, id, id, none, none, none, id,
                       RTS_FUN(plain_hyperlink), id, RTS_FUN(plain_picture), id, id, id, none,
                       RTS_FUN(plain_header), none);
}
constinit const Ref plainMarkup_closure = RTS_FUN(plainMarkup);

}  // namespace Documentation::Scrib::Markup
