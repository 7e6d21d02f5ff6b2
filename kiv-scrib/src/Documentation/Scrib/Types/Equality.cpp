// Module Documentation.Scrib.Types: structural equality of documents and documented comments.
#include <vector>

#include "Documentation/Scrib/Internal/Text.hpp"
#include "Documentation/Scrib/Types.hpp"
#include "Kiv/Classes.hpp"
#include "Kiv/Internal/Derived.hpp"
#include "Kiv/Tuple.hpp"

namespace Documentation::Scrib::Types {

using rts::Ref;
namespace KT = ::Kiv::Types;
namespace KB = ::Kiv::Internal::Base;
namespace KC = ::Kiv::Classes;
namespace Tuple = ::Kiv::Tuple;
using KT::box_bool;
using KT::unbox_bool;

namespace {

/*
 * Two trees are compared depth first, left to right, with the pairs still to compare on a work
 * stack in collected memory: each node's constructor numbers first, then its fields in declaration
 * order, the documents among them pushed so that the earlier one is compared first, and lists
 * element by element (both cells evaluated, the first list's first, then the heads compared
 * completely before the tails are looked at).  The first difference ends the walk.
 */
enum Kind : uint32_t { kDoc, kDocs, kOrdered, kDefs, kRows, kCells };

// One comparison still to do; kind says whether a and b are documents or lists of documents,
// ordered items, definitions, rows or cells.
struct Pair {
  Kind kind;
  Ref a, b;
};

// One top-level comparison: the Eq records for mod and id, and the stack of pairs still to
// compare. It is created fresh for every ==.
class Comparison {
 public:
  Comparison(Ref eq_mod, Ref eq_id) : eq_mod_(eq_mod), eq_id_(eq_id) {}

  bool equal(Ref a, Ref b) {
    // The stack is seeded with the two documents and popped until it is empty or a step fails.
    // Because it is last in, first out, whatever is pushed last is compared first.
    work_.push_back(Pair{kDoc, a, b});
    while (!work_.empty()) {
      Pair p = work_.back();
      work_.pop_back();
      if (!step(p)) return false;
    }
    return true;
  }

 private:
  static bool strings(Ref a, Ref b) { return unbox_bool(KC::Eq_List_Char_op_eq_eq(a, b)); }
  static bool parameters(Ref eq, Ref a, Ref b) {
    return unbox_bool(rts::apply(KC::op_eq_eq(eq), a, b));
  }
  // Both absent (true), one absent (false), or both present: then `present` decides.
  template <class F>
  static bool maybes(Ref a, Ref b, F present) {
    // Both are evaluated before their tags are compared, so a Nothing against a Just returns false
    // without evaluating the Just's contents.
    a = rts::eval(a);
    b = rts::eval(b);
    if (a.tag() != b.tag()) return false;
    return a.tag() == KB::Nothing_con || present(KB::Just_field<0>(a), KB::Just_field<0>(b));
  }
  void later(Kind k, Ref a, Ref b) { work_.push_back(Pair{k, a, b}); }

  bool step(const Pair& p);
  bool nodes(Ref a, Ref b);

  Ref eq_mod_, eq_id_;
  // The stack grows in collected memory, so the native stack stays the same however deep or long
  // the trees are.
  std::vector<Pair, rts::TracedAllocator<Pair>> work_;
};

bool Comparison::step(const Pair& p) {
  if (p.kind == kDoc) return nodes(rts::eval(p.a), rts::eval(p.b));
  // A list step: if either list is empty, the lists are equal only when both are empty.
  Ref a = rts::eval(p.a);
  Ref b = rts::eval(p.b);
  if (a.tag() == KT::Nil_con || b.tag() == KT::Nil_con) return a.tag() == b.tag();
  // The tails are pushed before the heads' parts, so the heads are compared completely before the
  // tails. For [d1,d2] against [e1,e2], d1 and e1 are finished before d2 and e2 are looked at.
  later(p.kind, KT::op_colon_field<1>(a), KT::op_colon_field<1>(b));
  Ref x = KT::op_colon_field<0>(a), y = KT::op_colon_field<0>(b);
  switch (p.kind) {
    case kDocs:
      later(kDoc, x, y);
      return true;
    case kOrdered: {
      const rts::Obj* u = rts::eval(x).obj();
      const rts::Obj* v = rts::eval(y).obj();
      // The item numbers are compared at once as Ints; the documents are deferred.
      if (KT::unbox_int(Tuple::Tuple2_field<0>(u)) != KT::unbox_int(Tuple::Tuple2_field<0>(v)))
        return false;
      later(kDoc, Tuple::Tuple2_field<1>(u), Tuple::Tuple2_field<1>(v));
      return true;
    }
    case kDefs: {
      const rts::Obj* u = rts::eval(x).obj();
      const rts::Obj* v = rts::eval(y).obj();
      // The definitions are pushed before the terms, so each term is compared first.
      later(kDoc, Tuple::Tuple2_field<1>(u), Tuple::Tuple2_field<1>(v));
      later(kDoc, Tuple::Tuple2_field<0>(u), Tuple::Tuple2_field<0>(v));
      return true;
    }
    case kRows:
      // Each row is itself a list of cells.
      later(kCells, x, y);
      return true;
    default: {  // kCells
      const rts::Obj* u = rts::eval(x).obj();
      const rts::Obj* v = rts::eval(y).obj();
      // colspan and then rowspan are compared raw, before the contents are pushed.
      for (unsigned i : {0, 1})
        if (rts::narrow_field<int64_t>(u, TableCell_slot[i]) !=
            rts::narrow_field<int64_t>(v, TableCell_slot[i]))
          return false;
      later(kDoc, rts::field(u, TableCell_slot[2]), rts::field(v, TableCell_slot[2]));
      return true;
    }
  }
}

bool Comparison::nodes(Ref a, Ref b) {
  unsigned k = rts::con_number(a);
  // Different constructor numbers end the walk without reading any field.
  if (k != rts::con_number(b)) return false;
  const rts::Obj* u = a.obj();
  const rts::Obj* v = b.obj();
  auto field = [&](unsigned slot, Ref& x, Ref& y) {
    x = rts::field(u, slot);
    y = rts::field(v, slot);
  };
  Ref x, y;
  switch (k) {
    case DocEmpty_con:
      return true;
    case DocAppend_con:
      // The second operand is pushed first so the first operand is compared first.
      later(kDoc, rts::field(u, DocAppend_slot[1]), rts::field(v, DocAppend_slot[1]));
      later(kDoc, rts::field(u, DocAppend_slot[0]), rts::field(v, DocAppend_slot[0]));
      return true;
    case DocString_con:
    case DocMathInline_con:
    case DocMathDisplay_con:
    case DocAName_con:
    case DocProperty_con:
      field(0, x, y);  // the one field of each of these
      return strings(x, y);
    case DocIdentifier_con:
      field(DocIdentifier_slot[0], x, y);
      return parameters(eq_id_, x, y);
    case DocIdentifierUnchecked_con:
      field(DocIdentifierUnchecked_slot[0], x, y);
      return parameters(eq_mod_, x, y);
    case DocModule_con:
    case DocHyperlink_con: {
      // Both constructors keep name and label in the same slots, so one path reads either.
      static_assert(DocModule_slot[0] == DocHyperlink_slot[0] &&
                    DocModule_slot[1] == DocHyperlink_slot[1]);
      field(DocModule_slot[0], x, y);
      if (!strings(x, y)) return false;
      field(DocModule_slot[1], x, y);
      // Labels are documents, so two present labels are deferred to the stack rather than compared
      // here.
      return maybes(x, y, [this](Ref p, Ref q) {
        later(kDoc, p, q);
        return true;
      });
    }
    case DocPic_con:
      field(DocPic_slot[0], x, y);
      if (!strings(x, y)) return false;
      field(DocPic_slot[1], x, y);
      // A picture title is a Maybe String and is compared at once.
      return maybes(x, y, strings);
    case DocUnorderedList_con:
      field(DocUnorderedList_slot[0], x, y);
      later(kDocs, x, y);
      return true;
    case DocOrderedList_con:
      field(DocOrderedList_slot[0], x, y);
      later(kOrdered, x, y);
      return true;
    case DocDefList_con:
      field(DocDefList_slot[0], x, y);
      later(kDefs, x, y);
      return true;
    case DocExamples_con:
      field(DocExamples_slot[0], x, y);
      // Examples are compared at once with list equality over Eq_Example, not through the stack.
      return unbox_bool(KC::Eq_List_op_eq_eq(Eq_Example, x, y));
    case DocHeader_con:
      // The raw levels are compared before the title is pushed.
      if (rts::narrow_field<int64_t>(u, DocHeader_slot[0]) !=
          rts::narrow_field<int64_t>(v, DocHeader_slot[0]))
        return false;
      later(kDoc, rts::field(u, DocHeader_slot[1]), rts::field(v, DocHeader_slot[1]));
      return true;
    case DocTable_con:
      // The body rows are pushed before the header rows, so the header rows are compared first.
      later(kRows, rts::field(u, DocTable_slot[1]), rts::field(v, DocTable_slot[1]));
      later(kRows, rts::field(u, DocTable_slot[0]), rts::field(v, DocTable_slot[0]));
      return true;
    // Each of the remaining one-child constructors keeps its document in slot 0.
    default:  // the six constructors of one document
      field(0, x, y);
      later(kDoc, x, y);
      return true;
  }
}

}  // namespace

Ref Eq_DocH_op_eq_eq(Ref eq_mod, Ref eq_id, Ref a, Ref b) {
  return box_bool(Comparison(eq_mod, eq_id).equal(a, b));
}
Ref Eq_DocH_op_slash_eq(Ref eq_mod, Ref eq_id, Ref a, Ref b) {
  return box_bool(!Comparison(eq_mod, eq_id).equal(a, b));
}

namespace {
bool meta_docs_equal(Ref eq_mod, Ref eq_id, Ref a, Ref b) {
  const rts::Obj* u = rts::eval(a).obj();
  const rts::Obj* v = rts::eval(b).obj();
  // Slot 0 holds Meta's field and no Meta object, so both are wrapped in Meta to use Eq_Meta. The
  // documents are compared only when the metadata is equal.
  Ref since_a = Meta(rts::field(u, MetaDoc_slot[0])),
      since_b = Meta(rts::field(v, MetaDoc_slot[0]));
  return unbox_bool(rts::apply(KC::op_eq_eq(Eq_Meta), since_a, since_b)) &&
         Comparison(eq_mod, eq_id)
             .equal(rts::field(u, MetaDoc_slot[1]), rts::field(v, MetaDoc_slot[1]));
}
}  // namespace

Ref Eq_MetaDoc_op_eq_eq(Ref eq_mod, Ref eq_id, Ref a, Ref b) {
  return box_bool(meta_docs_equal(eq_mod, eq_id, a, b));
}
Ref Eq_MetaDoc_op_slash_eq(Ref eq_mod, Ref eq_id, Ref a, Ref b) {
  return box_bool(!meta_docs_equal(eq_mod, eq_id, a, b));
}

Ref Eq_DocH(Ref eq_mod, Ref eq_id) {
  // A record whose two operations have eq_mod and eq_id bound; each operation builds its own
  // Comparison.
  return KC::C_Eq(rts::closure<Eq_DocH_op_eq_eq>(eq_mod, eq_id),
                  rts::closure<Eq_DocH_op_slash_eq>(eq_mod, eq_id));
}
Ref Eq_MetaDoc(Ref eq_mod, Ref eq_id) {
  return KC::C_Eq(rts::closure<Eq_MetaDoc_op_eq_eq>(eq_mod, eq_id),
                  rts::closure<Eq_MetaDoc_op_slash_eq>(eq_mod, eq_id));
}
constinit const Ref Eq_DocH_closure = RTS_FUN(Eq_DocH);
constinit const Ref Eq_MetaDoc_closure = RTS_FUN(Eq_MetaDoc);

}  // namespace Documentation::Scrib::Types
