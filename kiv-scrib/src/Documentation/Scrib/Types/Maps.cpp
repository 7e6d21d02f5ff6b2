// Module Documentation.Scrib.Types: Functor and Bifunctor of documents, documented comments and the
// records.
#include "Documentation/Scrib/Types/Maps.hpp"

#include <vector>

#include "Documentation/Scrib/Types.hpp"
#include "Kiv/Internal/List.hpp"
#include "Kiv/Tuple.hpp"

namespace Documentation::Scrib::Types {

using rts::Ref;
namespace KT = ::Kiv::Types;
namespace KB = ::Kiv::Internal::Base;
namespace List = ::Kiv::Internal::List;
namespace Tuple = ::Kiv::Tuple;
namespace Traversable = ::Kiv::Internal::Traversable;

namespace Maps {

namespace {

// The value of an id position (and, for kBoth, of a mod position).
template <Mode M>
Ref mapped(Ref f, Ref x) {
  // In kConst, x is ignored and f itself, the value of <$, goes into the position.
  if constexpr (M == Mode::kConst)
    return f;
  else
    return rts::apply(f, x);
}

template <Mode M>
Ref map_ordered(Ref fid, Ref fmod, Ref item) {
  const rts::Obj* pair = rts::eval(item).obj();
  // The item's number is kept; its document is mapped as a thunk when the pair's second component
  // is examined.
  return Tuple::Tuple2(Tuple::Tuple2_field<0>(pair),
                       rts::thunk<map_tree<M>>(fid, fmod, Tuple::Tuple2_field<1>(pair)));
}
template <Mode M>
Ref map_def(Ref fid, Ref fmod, Ref item) {
  const rts::Obj* pair = rts::eval(item).obj();
  // Term and definition are each mapped as a thunk.
  return Tuple::Tuple2(rts::thunk<map_tree<M>>(fid, fmod, Tuple::Tuple2_field<0>(pair)),
                       rts::thunk<map_tree<M>>(fid, fmod, Tuple::Tuple2_field<1>(pair)));
}
template <Mode M>
Ref map_cell(Ref fid, Ref fmod, Ref cell) {
  const rts::Obj* c = rts::eval(cell).obj();
  // Colspan and rowspan are copied as integers; the contents are mapped at once, when the cell
  // itself is examined.
  return TableCell(rts::narrow_field<int64_t>(c, TableCell_slot[0]),
                   rts::narrow_field<int64_t>(c, TableCell_slot[1]),
                   map_tree<M>(fid, fmod, rts::field(c, TableCell_slot[2])));
}
template <Mode M>
Ref map_row(Ref fid, Ref fmod, Ref row) {
  return List::map(rts::closure<map_cell<M>>(fid, fmod), row);
}
// Each element of a list mapped when it is examined.
template <Mode M, Ref (*Item)(Ref, Ref, Ref)>
Ref map_items(Ref fid, Ref fmod, Ref items) {
  // The closure fixes fid and fmod on Item, so each element is mapped only when List::map's result
  // reaches it.
  return List::map(rts::closure<Item>(fid, fmod), items);
}
template <Mode M>
Ref map_label(Ref fid, Ref fmod, Ref label) {
  label = rts::eval(label);
  // Nothing is returned as the same object; a Just gets a new Just around a suspended map of its
  // document.
  if (label.tag() == KB::Nothing_con) return label;
  return KB::Just(rts::thunk<map_tree<M>>(fid, fmod, KB::Just_field<0>(label)));
}

// A node without children to wait for: its new form.
template <Mode M>
Ref map_leaf(Ref fid, Ref fmod, Ref d) {
  // d is already evaluated by map_tree before it gets here.
  const rts::Obj* o = d.obj();
  switch (rts::con_number(d)) {
    case DocIdentifier_con:
      if constexpr (M == Mode::kNode)
        return rts::eval(rts::apply(fid, rts::field(o, DocIdentifier_slot[0])));
      else
        return DocIdentifier(mapped<M>(fid, rts::field(o, DocIdentifier_slot[0])));
    case DocIdentifierUnchecked_con:
      // Mod positions change only in kBoth, through fmod; in the other modes the node is returned
      // unchanged.
      if constexpr (M == Mode::kBoth)
        return DocIdentifierUnchecked(
            rts::apply(fmod, rts::field(o, DocIdentifierUnchecked_slot[0])));
      else
        return d;
    case DocModule_con:
      // The module name in slot 0 is kept; only the label is mapped.
      return DocModule(rts::field(o, DocModule_slot[0]),
                       map_label<M>(fid, fmod, rts::field(o, DocModule_slot[1])));
    case DocHyperlink_con:
      return DocHyperlink(rts::field(o, DocHyperlink_slot[0]),
                          map_label<M>(fid, fmod, rts::field(o, DocHyperlink_slot[1])));
    case DocUnorderedList_con:
      return DocUnorderedList(map_items<M, map_tree<M>>(fid, fmod, DocUnorderedList_field<0>(o)));
    case DocOrderedList_con:
      return DocOrderedList(map_items<M, map_ordered<M>>(fid, fmod, DocOrderedList_field<0>(o)));
    case DocDefList_con:
      return DocDefList(map_items<M, map_def<M>>(fid, fmod, DocDefList_field<0>(o)));
    case DocTable_con:
      // Header rows and body rows are each mapped lazily, row by row.
      return DocTable(map_items<M, map_row<M>>(fid, fmod, rts::field(o, DocTable_slot[0])),
                      map_items<M, map_row<M>>(fid, fmod, rts::field(o, DocTable_slot[1])));
    default:  // text and leaf records: the node itself
      // Nodes without positions are returned as the same object, so they are shared with the input
      // tree.
      return d;
  }
}

// The node k around its one new child.
Ref rebuild(Ref d, Ref child) {
  // Called only for the kinds has_one_child accepts; the default assumes DocHeader, so the two
  // switches must list the same constructors.
  switch (rts::con_number(d)) {
    case DocParagraph_con:
      return DocParagraph(child);
    case DocWarning_con:
      return DocWarning(child);
    case DocEmphasis_con:
      return DocEmphasis(child);
    case DocMonospaced_con:
      return DocMonospaced(child);
    case DocBold_con:
      return DocBold(child);
    case DocCodeBlock_con:
      return DocCodeBlock(child);
    default:  // DocHeader
      // The header keeps its level; only the title is new.
      return DocHeader(rts::narrow_field<int64_t>(d.obj(), DocHeader_slot[0]), child);
  }
}

bool has_one_child(unsigned k) {
  switch (k) {
    case DocParagraph_con:
    case DocWarning_con:
    case DocEmphasis_con:
    case DocMonospaced_con:
    case DocBold_con:
    case DocCodeBlock_con:
    case DocHeader_con:
      return true;
    default:
      return false;
  }
}

}  // namespace

/*
 * The strict part of the tree (DocAppend's operands, one-child nodes, DocHeader's title) is rebuilt
 * at once, depth first and left to right, so the function meets the positions there in order; the
 * pending nodes and the finished parts are kept on two stacks in collected memory.  Labels, list
 * items and table rows are mapped when they are examined.
 */
template <Mode M>
Ref map_tree(Ref fid, Ref fmod, Ref doc) {
  // One entry per node still being rebuilt; stage records how many of its children are finished.
  struct Pending {
    Ref node;
    uint32_t stage;  // 0: not looked at; 1: first child done; 2: all children done
  };
  std::vector<Pending, rts::TracedAllocator<Pending>> work;
  rts::RefVector done;
  work.push_back(Pending{doc, 0});
  while (!work.empty()) {
    Pending p = work.back();
    if (p.stage == 0) {
      Ref d = rts::eval(p.node);
      unsigned k = rts::con_number(d);
      if (k == DocAppend_con) {
        // The append's own entry becomes stage 1 and its left operand goes on top, so the left
        // side finishes first.
        work.back() = Pending{d, 1};
        work.push_back(Pending{rts::field(d.obj(), DocAppend_slot[0]), 0});
      } else if (has_one_child(k)) {
        work.back() = Pending{d, 2};
        // DocHeader's child is its title in slot 1; the other one-child constructors have their
        // child in slot 0.
        unsigned slot = k == DocHeader_con ? DocHeader_slot[1] : 0;
        work.push_back(Pending{rts::field(d.obj(), slot), 0});
      } else {
        // A leaf is finished at once and its new form goes onto done.
        work.pop_back();
        done.push_back(map_leaf<M>(fid, fmod, d));
      }
      continue;
    }
    // Stage 1: the left operand's result is on done; now the right operand is pushed.
    if (p.stage == 1) {
      work.back().stage = 2;
      work.push_back(Pending{rts::field(p.node.obj(), DocAppend_slot[1]), 0});
      continue;
    }
    // Stage 2: the children's results are on top of done, the last one topmost. Trace for
    // DocAppend A B: work [App 0], [App 1, A 0], done [A'], [App 2, B 0], done [A', B'], then last
    // = B', first = A', done [DocAppend A' B'].
    work.pop_back();
    Ref last = done.back();
    done.pop_back();
    if (rts::con_number(p.node) == DocAppend_con) {
      Ref first = done.back();
      done.pop_back();
      done.push_back(DocAppend(first, last));
    } else {
      done.push_back(rebuild(p.node, last));
    }
  }
  // When work is empty exactly one result remains: the new root.
  return done.back();
}

// map_tree is defined in this file and declared in Maps.hpp, so each mode used elsewhere is
// instantiated here.
template Ref map_tree<Mode::kId>(Ref, Ref, Ref);
template Ref map_tree<Mode::kConst>(Ref, Ref, Ref);
template Ref map_tree<Mode::kBoth>(Ref, Ref, Ref);
template Ref map_tree<Mode::kNode>(Ref, Ref, Ref);

}  // namespace Maps

using Maps::map_tree;
using Maps::Mode;

// fmod is passed as KT::Nil; kId and kConst never read it, since only kBoth applies fmod.
Ref Functor_DocH_fmap(Ref f, Ref doc) { return map_tree<Mode::kId>(f, KT::Nil, doc); }
Ref Functor_DocH_op_lt_dollar(Ref v, Ref doc) { return map_tree<Mode::kConst>(v, KT::Nil, doc); }
// f maps mod positions and g id positions, so g goes into fid and f into fmod.
Ref Bifunctor_DocH_bimap(Ref f, Ref g, Ref doc) { return map_tree<Mode::kBoth>(g, f, doc); }
constinit const Ref Functor_DocH_fmap_closure = RTS_FUN(Functor_DocH_fmap);
constinit const Ref Functor_DocH_op_lt_dollar_closure = RTS_FUN(Functor_DocH_op_lt_dollar);
constinit const Ref Bifunctor_DocH_bimap_closure = RTS_FUN(Bifunctor_DocH_bimap);

KIV_STATIC_RECORD(Functor_DocH, KB::C_Functor, 2, KIV_F(Functor_DocH_fmap),
                  KIV_F(Functor_DocH_op_lt_dollar));

namespace {
Ref doc_first(Ref f, Ref p) {
  // first and second come from the default versions over this record, which go through bimap.
  return Traversable::Bifunctor_default_first(
      RTS_TAGGED(Bifunctor_DocH_closure, Traversable::C_Bifunctor_tag), f, p);
}
Ref doc_second(Ref g, Ref p) {
  return Traversable::Bifunctor_default_second(
      RTS_TAGGED(Bifunctor_DocH_closure, Traversable::C_Bifunctor_tag), g, p);
}
}  // namespace
constinit const rts::StaticObj<4> Bifunctor_DocH_closure{
    &Traversable::C_Bifunctor_info.info,
    {KIV_R(Functor_DocH), KIV_F(Bifunctor_DocH_bimap), KIV_F(doc_first), KIV_F(doc_second)}};
constinit const Ref Bifunctor_DocH =
    RTS_TAGGED(Bifunctor_DocH_closure, Traversable::C_Bifunctor_tag);

// ---- MetaDoc: the metadata kept, the document mapped --------------------------------------------

namespace {
template <Mode M>
Ref meta_map(Ref fid, Ref fmod, Ref md) {
  const rts::Obj* o = rts::eval(md).obj();
  // The metadata in slot 0 is kept; the document is mapped at once, not as a thunk.
  return MetaDoc(rts::field(o, MetaDoc_slot[0]),
                 map_tree<M>(fid, fmod, rts::field(o, MetaDoc_slot[1])));
}
Ref meta_fmap(Ref f, Ref md) { return meta_map<Mode::kId>(f, KT::Nil, md); }
Ref meta_const(Ref v, Ref md) { return meta_map<Mode::kConst>(v, KT::Nil, md); }
Ref meta_bimap(Ref f, Ref g, Ref md) { return meta_map<Mode::kBoth>(g, f, md); }
Ref identity(Ref x) { return x; }
// first and second rebuild the whole tree through bimap, applying identity to the positions of the
// other kind.
Ref meta_first(Ref f, Ref md) { return meta_bimap(f, RTS_FUN(identity), md); }
Ref meta_second(Ref g, Ref md) { return meta_bimap(RTS_FUN(identity), g, md); }
}  // namespace

KIV_STATIC_RECORD(Functor_MetaDoc, KB::C_Functor, 2, KIV_F(meta_fmap), KIV_F(meta_const));
KIV_STATIC_RECORD(Bifunctor_MetaDoc, Traversable::C_Bifunctor, 4, KIV_R(Functor_MetaDoc),
                  KIV_F(meta_bimap), KIV_F(meta_first), KIV_F(meta_second));

// ---- The records -------------------------------------------------------------------------------

namespace {

template <bool Const>
Ref value_of(Ref f, Ref x) {
  // The same choice as mapped, keyed by a bool for the record instances.
  if constexpr (Const)
    return f;
  else
    return rts::apply(f, x);
}

template <bool Const>
Ref header_map(Ref f, Ref h) {
  const rts::Obj* o = rts::eval(h).obj();
  // The level is copied; the title alone is replaced.
  return Header(rts::narrow_field<int64_t>(o, Header_slot[0]),
                value_of<Const>(f, rts::field(o, Header_slot[1])));
}
template <bool Const>
Ref cell_map(Ref f, Ref cell) {
  const rts::Obj* o = rts::eval(cell).obj();
  return TableCell(rts::narrow_field<int64_t>(o, TableCell_slot[0]),
                   rts::narrow_field<int64_t>(o, TableCell_slot[1]),
                   value_of<Const>(f, rts::field(o, TableCell_slot[2])));
}
// ModLink and Hyperlink: the label's value, suspended.
template <bool Const, const unsigned* Slot, Ref (*Make)(Ref, Ref)>
Ref link_map(Ref f, Ref link) {
  const rts::Obj* o = rts::eval(link).obj();
  // The label is forced here to see whether it is a Just.
  Ref label = rts::eval(rts::field(o, Slot[1]));
  if (label.tag() != KB::Nothing_con) {
    Ref x = KB::Just_field<0>(label);
    // For fmap the new value is a suspended application of f; for <$ it is f itself.
    label = KB::Just(Const ? f : rts::suspend_apply(f, x));
  }
  return Make(rts::field(o, Slot[0]), label);
}
template <bool Const>
Ref row_map(Ref f, Ref row) {
  return List::map(rts::closure<cell_map<Const>>(f), row);
}
template <bool Const>
Ref table_map(Ref f, Ref table) {
  const rts::Obj* o = rts::eval(table).obj();
  // One closure serves both row lists, each mapped lazily by List::map.
  Ref rows = rts::closure<row_map<Const>>(f);
  return Table(List::map(rows, rts::field(o, Table_slot[0])),
               List::map(rows, rts::field(o, Table_slot[1])));
}

constexpr auto modlink_fmap = link_map<false, ModLink_slot, ModLink>;
constexpr auto modlink_const = link_map<true, ModLink_slot, ModLink>;
constexpr auto hyperlink_fmap = link_map<false, Hyperlink_slot, Hyperlink>;
constexpr auto hyperlink_const = link_map<true, Hyperlink_slot, Hyperlink>;

}  // namespace

// Each Functor record holds fmap in slot 0 and <$ in slot 1, the <$ versions being the Const =
// true instances.
KIV_STATIC_RECORD(Functor_Header, KB::C_Functor, 2, KIV_F(header_map<false>),
                  KIV_F(header_map<true>));
KIV_STATIC_RECORD(Functor_TableCell, KB::C_Functor, 2, KIV_F(cell_map<false>),
                  KIV_F(cell_map<true>));
KIV_STATIC_RECORD(Functor_ModLink, KB::C_Functor, 2, KIV_F(modlink_fmap), KIV_F(modlink_const));
KIV_STATIC_RECORD(Functor_Hyperlink, KB::C_Functor, 2, KIV_F(hyperlink_fmap),
                  KIV_F(hyperlink_const));
KIV_STATIC_RECORD(Functor_TableRow, KB::C_Functor, 2, KIV_F(row_map<false>), KIV_F(row_map<true>));
KIV_STATIC_RECORD(Functor_Table, KB::C_Functor, 2, KIV_F(table_map<false>), KIV_F(table_map<true>));

}  // namespace Documentation::Scrib::Types
