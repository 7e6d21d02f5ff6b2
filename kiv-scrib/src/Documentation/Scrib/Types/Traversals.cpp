// Module Documentation.Scrib.Types: Traversable and Bitraversable of documents, documented comments
// and the records.
#include "Documentation/Scrib/Types.hpp"
#include "Documentation/Scrib/Types/Maps.hpp"
#include "Documentation/Scrib/Types/Walk.hpp"
#include "Kiv/Tuple.hpp"

namespace Documentation::Scrib::Types {

using rts::Ref;
namespace KT = ::Kiv::Types;
namespace KB = ::Kiv::Internal::Base;
namespace Traversable = ::Kiv::Internal::Traversable;
namespace Tuple = ::Kiv::Tuple;
using Maps::Mode;

namespace {

/*
 * Note [Traversing a tree]
 * ~~~~~~~~~~~~~~~~~~~~~~~~
 * With any applicative, traverse builds the applicative's own combination of the parts: pure of
 * a node without positions, fmap of the node's rebuilding over its child's traversal, liftA2 of
 * DocAppend over the two operands' traversals, liftA2 (:) down a list with pure [] at its end.
 * Every part is handed over suspended, so building costs one step per node reached; how deep the
 * evaluation then nests is up to the applicative.
 *
 * Maybe and Either e are known in advance: their liftA2 demands both parts and stops at the first
 * Nothing or Left.  With them the positions are run in order, in a loop over the walk of
 * Walk.hpp, and the first Nothing or Left is the result; otherwise the result is Just (or Right)
 * of the tree mapped with the functions' values (Maps.hpp), made when it is demanded, with the
 * laziness of fmap: strict parts at once, labels, list items and rows when examined.  Each
 * function is applied again there; its values are pure, so they are the same ones.  Neither way
 * grows the native stack with the tree.
 */

// ---- Any applicative ---------------------------------------------------------------------------

struct Ops {
  Ref ap;
  Ref pure() const { return KB::pure(ap); }
  Ref fmap() const { return KB::fmap(KB::S_p1Applicative(ap)); }
  Ref liftA2() const { return KB::liftA2(ap); }
};

template <bool Two>
Ref trav(Ref ap, Ref fid, Ref fmod, Ref doc);

template <bool Two>
Ref later(Ref ap, Ref fid, Ref fmod, Ref doc) {
  return rts::thunk<trav<Two>>(ap, fid, fmod, doc);
}

// traverse down a list of items, each traversed by Item.
template <Ref (*Item)(Ref, Ref, Ref, Ref)>
Ref trav_list(Ref ap, Ref fid, Ref fmod, Ref cell) {
  Ops a{ap};
  cell = rts::eval(cell);
  if (cell.tag() == KT::Nil_con) return rts::apply(a.pure(), KT::Nil);
  return rts::apply(a.liftA2(), KT::op_colon_closure,
                    rts::thunk<Item>(ap, fid, fmod, KT::op_colon_field<0>(cell)),
                    rts::thunk<trav_list<Item>>(ap, fid, fmod, KT::op_colon_field<1>(cell)));
}

Ref pair_with(Ref number, Ref doc) { return Tuple::Tuple2(number, doc); }
template <bool Two>
Ref trav_ordered(Ref ap, Ref fid, Ref fmod, Ref item) {
  const rts::Obj* pair = rts::eval(item).obj();
  return rts::apply(Ops{ap}.fmap(), rts::closure<pair_with>(Tuple::Tuple2_field<0>(pair)),
                    later<Two>(ap, fid, fmod, Tuple::Tuple2_field<1>(pair)));
}
template <bool Two>
Ref trav_def(Ref ap, Ref fid, Ref fmod, Ref item) {
  const rts::Obj* pair = rts::eval(item).obj();
  return rts::apply(Ops{ap}.liftA2(), Tuple::Tuple2_closure,
                    later<Two>(ap, fid, fmod, Tuple::Tuple2_field<0>(pair)),
                    later<Two>(ap, fid, fmod, Tuple::Tuple2_field<1>(pair)));
}
Ref cell_with(int64_t colspan, int64_t rowspan, Ref contents) {
  return TableCell(colspan, rowspan, contents);
}
template <bool Two>
Ref trav_cell(Ref ap, Ref fid, Ref fmod, Ref cell) {
  const rts::Obj* c = rts::eval(cell).obj();
  Ref rebuild = rts::closure<cell_with>(rts::narrow_field<int64_t>(c, TableCell_slot[0]),
                                        rts::narrow_field<int64_t>(c, TableCell_slot[1]));
  return rts::apply(Ops{ap}.fmap(), rebuild,
                    later<Two>(ap, fid, fmod, rts::field(c, TableCell_slot[2])));
}
template <bool Two>
Ref trav_row(Ref ap, Ref fid, Ref fmod, Ref row) {
  return trav_list<trav_cell<Two>>(ap, fid, fmod, row);
}

Ref header_with(int64_t level, Ref title) { return DocHeader(level, title); }
Ref module_with(Ref name, Ref label) { return DocModule(name, label); }
Ref hyperlink_with(Ref url, Ref label) { return DocHyperlink(url, label); }

// DocModule and DocHyperlink: pure of the node without a label; with one, fmap of the node's
// rebuilding over fmap Just of the label's traversal.
template <bool Two, Ref (*With)(Ref, Ref)>
Ref trav_labelled(Ref ap, Ref fid, Ref fmod, Ref doc, unsigned name_slot, unsigned label_slot) {
  Ops a{ap};
  const rts::Obj* o = doc.obj();
  Ref label = rts::eval(rts::field(o, label_slot));
  if (label.tag() == KB::Nothing_con) return rts::apply(a.pure(), doc);
  Ref inner = rts::suspend_apply(a.fmap(), KB::Just_closure,
                                 later<Two>(ap, fid, fmod, KB::Just_field<0>(label)));
  return rts::apply(a.fmap(), rts::closure<With>(rts::field(o, name_slot)), inner);
}

template <bool Two>
Ref trav(Ref ap, Ref fid, Ref fmod, Ref doc) {
  Ops a{ap};
  doc = rts::eval(doc);
  const rts::Obj* o = doc.obj();
  auto child = [&](Ref rebuild, unsigned slot) {
    return rts::apply(a.fmap(), rebuild, later<Two>(ap, fid, fmod, rts::field(o, slot)));
  };
  auto list = [&](Ref rebuild, Ref items) { return rts::apply(a.fmap(), rebuild, items); };
  switch (rts::con_number(doc)) {
    case DocIdentifier_con:
      return rts::apply(a.fmap(), DocIdentifier_closure,
                        rts::suspend_apply(fid, DocIdentifier_field<0>(o)));
    case DocIdentifierUnchecked_con:
      if constexpr (Two)
        return rts::apply(a.fmap(), DocIdentifierUnchecked_closure,
                          rts::suspend_apply(fmod, DocIdentifierUnchecked_field<0>(o)));
      else
        return rts::apply(a.pure(), doc);
    case DocAppend_con:
      return rts::apply(a.liftA2(), DocAppend_closure,
                        later<Two>(ap, fid, fmod, DocAppend_field<0>(o)),
                        later<Two>(ap, fid, fmod, DocAppend_field<1>(o)));
    case DocParagraph_con:
      return child(DocParagraph_closure, DocParagraph_slot[0]);
    case DocWarning_con:
      return child(DocWarning_closure, DocWarning_slot[0]);
    case DocEmphasis_con:
      return child(DocEmphasis_closure, DocEmphasis_slot[0]);
    case DocMonospaced_con:
      return child(DocMonospaced_closure, DocMonospaced_slot[0]);
    case DocBold_con:
      return child(DocBold_closure, DocBold_slot[0]);
    case DocCodeBlock_con:
      return child(DocCodeBlock_closure, DocCodeBlock_slot[0]);
    case DocHeader_con:
      return child(rts::closure<header_with>(rts::narrow_field<int64_t>(o, DocHeader_slot[0])),
                   DocHeader_slot[1]);
    case DocModule_con:
      return trav_labelled<Two, module_with>(ap, fid, fmod, doc, DocModule_slot[0],
                                             DocModule_slot[1]);
    case DocHyperlink_con:
      return trav_labelled<Two, hyperlink_with>(ap, fid, fmod, doc, DocHyperlink_slot[0],
                                                DocHyperlink_slot[1]);
    case DocUnorderedList_con:
      return list(DocUnorderedList_closure,
                  rts::thunk<trav_list<trav<Two>>>(ap, fid, fmod, DocUnorderedList_field<0>(o)));
    case DocOrderedList_con:
      return list(DocOrderedList_closure, rts::thunk<trav_list<trav_ordered<Two>>>(
                                              ap, fid, fmod, DocOrderedList_field<0>(o)));
    case DocDefList_con:
      return list(DocDefList_closure,
                  rts::thunk<trav_list<trav_def<Two>>>(ap, fid, fmod, DocDefList_field<0>(o)));
    case DocTable_con:
      return rts::apply(
          a.liftA2(), DocTable_closure,
          rts::thunk<trav_list<trav_row<Two>>>(ap, fid, fmod, rts::field(o, DocTable_slot[0])),
          rts::thunk<trav_list<trav_row<Two>>>(ap, fid, fmod, rts::field(o, DocTable_slot[1])));
    default:
      return rts::apply(a.pure(), doc);
  }
}

// ---- Maybe and Either e ------------------------------------------------------------------------

enum class Outcome { kGeneral, kMaybe, kEither };

Outcome outcome_of(Ref ap) {
  const rts::Obj* o = rts::eval(ap).obj();
  if (o == KB::Applicative_Maybe.obj()) return Outcome::kMaybe;
  if (o == KB::Applicative_Either.obj()) return Outcome::kEither;
  return Outcome::kGeneral;
}

// The value inside f x, which the first pass found to be a Just or a Right.
Ref success_value(Ref f, Ref x) {
  static_assert(KB::Just_slot[0] == KB::Right_slot[0]);
  return rts::field(rts::eval(rts::apply(f, x)).obj(), KB::Just_slot[0]);
}

template <Mode M>
Ref mapped_tree(Ref fid, Ref fmod, Ref doc) {
  Ref id_value = rts::closure<success_value>(fid);
  Ref mod_value = M == Mode::kBoth ? rts::closure<success_value>(fmod) : KT::Nil;
  return Maps::map_tree<M>(id_value, mod_value, doc);
}

// The first Nothing or Left among the positions' values, in order, or Just or Right of the tree.
template <Mode M>
Ref run_short(Outcome how, Ref fid, Ref fmod, Ref doc) {
  const unsigned failure =
      how == Outcome::kMaybe ? unsigned(KB::Nothing_con) : unsigned(KB::Left_con);
  Ref frames = Walk::start(doc);
  for (;;) {
    Walk::Position p = Walk::next(M == Mode::kBoth ? Walk::View::kTwo : Walk::View::kOne, frames);
    if (!p.found) break;
    Ref r = rts::eval(rts::apply(p.is_mod ? fmod : fid, p.value));
    if (r.tag() == failure) return r;
  }
  Ref tree = rts::thunk<mapped_tree<M>>(fid, fmod, doc);
  return how == Outcome::kMaybe ? KB::Just(tree) : KB::Right(tree);
}

}  // namespace

Ref Traversable_DocH_traverse(Ref applicative, Ref f, Ref doc) {
  Outcome how = outcome_of(applicative);
  if (how != Outcome::kGeneral) return run_short<Mode::kId>(how, f, KT::Nil, doc);
  return trav<false>(applicative, f, KT::Nil, doc);
}
Ref Bitraversable_DocH_bitraverse(Ref applicative, Ref f, Ref g, Ref doc) {
  Outcome how = outcome_of(applicative);
  if (how != Outcome::kGeneral) return run_short<Mode::kBoth>(how, g, f, doc);
  return trav<true>(applicative, g, f, doc);
}
constinit const Ref Traversable_DocH_traverse_closure = RTS_FUN(Traversable_DocH_traverse);
constinit const Ref Bitraversable_DocH_bitraverse_closure = RTS_FUN(Bitraversable_DocH_bitraverse);

// sequenceA, mapM and sequence of a static Traversable record R, from kiv-base's defaults.
namespace {
template <const rts::StaticObj<6>* R>
struct TraversableDefaults {
  static Ref self() { return RTS_TAGGED(*R, Traversable::C_Traversable_tag); }
  static Ref sequenceA(Ref ap, Ref t) {
    return Traversable::Traversable_default_sequenceA(self(), ap, t);
  }
  static Ref mapM(Ref monad, Ref f, Ref t) {
    return Traversable::Traversable_default_mapM(self(), monad, f, t);
  }
  static Ref sequence(Ref monad, Ref t) {
    return Traversable::Traversable_default_sequence(self(), monad, t);
  }
};
}  // namespace

#define SCRIB_TRAVERSABLE_RECORD(name, functor, foldable, traverse_fn)                          \
  using name##_defaults = TraversableDefaults<&name##_closure>;                                 \
  constinit const rts::StaticObj<6> name##_closure{                                             \
      &Traversable::C_Traversable_info.info,                                                    \
      {KIV_R(functor), KIV_R(foldable), KIV_F(traverse_fn), KIV_F(&name##_defaults::sequenceA), \
       KIV_F(&name##_defaults::mapM), KIV_F(&name##_defaults::sequence)}};                      \
  constinit const Ref name = RTS_TAGGED(name##_closure, Traversable::C_Traversable_tag)

SCRIB_TRAVERSABLE_RECORD(Traversable_DocH, Functor_DocH, Foldable_DocH, Traversable_DocH_traverse);
KIV_STATIC_RECORD(Bitraversable_DocH, Traversable::C_Bitraversable, 3, KIV_R(Bifunctor_DocH),
                  KIV_R(Bifoldable_DocH), KIV_F(Bitraversable_DocH_bitraverse));

// ---- MetaDoc: the document traversed, the metadata put back
// ---------------------------------------

namespace {
Ref meta_with(Ref meta_doc, Ref doc) {
  return MetaDoc(rts::field(rts::eval(meta_doc).obj(), MetaDoc_slot[0]), doc);
}
Ref meta_traverse(Ref ap, Ref f, Ref md) {
  const rts::Obj* o = rts::eval(md).obj();
  Ref doc = rts::thunk<Traversable_DocH_traverse>(ap, f, rts::field(o, MetaDoc_slot[1]));
  return rts::apply(Ops{ap}.fmap(), rts::closure<meta_with>(md), doc);
}
Ref meta_bitraverse(Ref ap, Ref f, Ref g, Ref md) {
  const rts::Obj* o = rts::eval(md).obj();
  Ref doc = rts::thunk<Bitraversable_DocH_bitraverse>(ap, f, g, rts::field(o, MetaDoc_slot[1]));
  return rts::apply(Ops{ap}.fmap(), rts::closure<meta_with>(md), doc);
}
}  // namespace

SCRIB_TRAVERSABLE_RECORD(Traversable_MetaDoc, Functor_MetaDoc, Foldable_MetaDoc, meta_traverse);
KIV_STATIC_RECORD(Bitraversable_MetaDoc, Traversable::C_Bitraversable, 3, KIV_R(Bifunctor_MetaDoc),
                  KIV_R(Bifoldable_MetaDoc), KIV_F(meta_bitraverse));

// ---- The records -------------------------------------------------------------------------------

namespace {

Ref header_rebuild(int64_t level, Ref title) { return Header(level, title); }
Ref header_traverse(Ref ap, Ref f, Ref h) {
  const rts::Obj* o = rts::eval(h).obj();
  return rts::apply(Ops{ap}.fmap(),
                    rts::closure<header_rebuild>(rts::narrow_field<int64_t>(o, Header_slot[0])),
                    rts::suspend_apply(f, rts::field(o, Header_slot[1])));
}
Ref cell_traverse(Ref ap, Ref f, Ref cell) {
  const rts::Obj* c = rts::eval(cell).obj();
  Ref rebuild = rts::closure<cell_with>(rts::narrow_field<int64_t>(c, TableCell_slot[0]),
                                        rts::narrow_field<int64_t>(c, TableCell_slot[1]));
  return rts::apply(Ops{ap}.fmap(), rebuild,
                    rts::suspend_apply(f, rts::field(c, TableCell_slot[2])));
}
template <const unsigned* Slot, Ref (*Make)(Ref, Ref)>
Ref link_traverse(Ref ap, Ref f, Ref link) {
  Ops a{ap};
  Ref l = rts::eval(link);
  const rts::Obj* o = l.obj();
  Ref label = rts::eval(rts::field(o, Slot[1]));
  if (label.tag() == KB::Nothing_con) return rts::apply(a.pure(), l);
  Ref inner = rts::suspend_apply(a.fmap(), KB::Just_closure,
                                 rts::suspend_apply(f, KB::Just_field<0>(label)));
  return rts::apply(a.fmap(), rts::closure<Make>(rts::field(o, Slot[0])), inner);
}
constexpr auto modlink_traverse = link_traverse<ModLink_slot, ModLink>;
constexpr auto hyperlink_traverse = link_traverse<Hyperlink_slot, Hyperlink>;

// A cell of a row: f's traversal of its contents.  (Rows and tables pass f through fid.)
Ref row_cell(Ref ap, Ref f, Ref, Ref cell) { return cell_traverse(ap, f, cell); }
Ref row_traverse(Ref ap, Ref f, Ref row) { return trav_list<row_cell>(ap, f, KT::Nil, row); }
Ref rows_row(Ref ap, Ref f, Ref, Ref row) { return row_traverse(ap, f, row); }
Ref table_traverse(Ref ap, Ref f, Ref table) {
  const rts::Obj* t = rts::eval(table).obj();
  return rts::apply(Ops{ap}.liftA2(), Table_closure,
                    rts::thunk<trav_list<rows_row>>(ap, f, KT::Nil, rts::field(t, Table_slot[0])),
                    rts::thunk<trav_list<rows_row>>(ap, f, KT::Nil, rts::field(t, Table_slot[1])));
}

}  // namespace

SCRIB_TRAVERSABLE_RECORD(Traversable_Header, Functor_Header, Foldable_Header, header_traverse);
SCRIB_TRAVERSABLE_RECORD(Traversable_TableCell, Functor_TableCell, Foldable_TableCell,
                         cell_traverse);
SCRIB_TRAVERSABLE_RECORD(Traversable_ModLink, Functor_ModLink, Foldable_ModLink, modlink_traverse);
SCRIB_TRAVERSABLE_RECORD(Traversable_Hyperlink, Functor_Hyperlink, Foldable_Hyperlink,
                         hyperlink_traverse);
SCRIB_TRAVERSABLE_RECORD(Traversable_TableRow, Functor_TableRow, Foldable_TableRow, row_traverse);
SCRIB_TRAVERSABLE_RECORD(Traversable_Table, Functor_Table, Foldable_Table, table_traverse);

}  // namespace Documentation::Scrib::Types
