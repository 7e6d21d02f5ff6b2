// Module Data.Array.Base: equality, ordering and the textual form of UArray.
#include "Data/Array/Base/Textual.hpp"

#include "Data/Array/Base/Generic.hpp"
#include "Kiv/CString.hpp"
#include "Kiv/Classes.hpp"
#include "Kiv/ClassesList.hpp"
#include "Kiv/ClassesTuple.hpp"
#include "Kiv/Internal/Derived.hpp"
#include "Kiv/Internal/Ix.hpp"
#include "Kiv/Internal/Read.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Tuple.hpp"
#include "Kiv/Types.hpp"
#include "kiv/kiv.hpp"

namespace Data::Array::Base {

using rts::Ref;
namespace KT = ::Kiv::Types;
namespace KC = ::Kiv::Classes;
namespace Ix = ::Kiv::Internal::Ix;
namespace Read = ::Kiv::Internal::Read;
namespace Show = ::Kiv::Internal::Show;

namespace {

// Maps an Ordering constructor tag to its closure; the table is indexed by tag minus one.
Ref ordering(unsigned tag) { return KT::Ordering_closure_tbl[tag - 1]; }
using ::Kiv::CString::lit_append;
using ::Kiv::Types::box_bool;
using ::Kiv::Types::unbox_bool;
using ::Kiv::Types::unbox_int;
// The pair is evaluated before its field is taken.
Ref first(Ref p) { return Kiv::Tuple::Tuple2_field<0>(rts::eval(p)); }
Ref second(Ref p) { return Kiv::Tuple::Tuple2_field<1>(rts::eval(p)); }

}  // namespace

// ---- Equality and ordering ----------------------------------------------------------------------

Ref eqUArray(Ref irec, Ref ix, Ref eq, Ref a, Ref b) {
  // An empty first array equals only an empty second one, whatever the bounds of either. Otherwise
  // the bounds are compared with the index type's ==, taken from Ix's Ord superclass, lower bound
  // first, then the elements offset by offset up to the first array's count, stopping at the first
  // unequal pair.
  UFields fa = ufields(a), fb = ufields(b);
  if (fa.count == 0) return box_bool(fb.count == 0);
  Ref index_eq = KC::op_eq_eq(KC::S_p1Ord(Ix::S_p1Ix(ix)));
  if (!unbox_bool(rts::apply(index_eq, fa.lower, fb.lower))) return KT::False;
  if (!unbox_bool(rts::apply(index_eq, fa.upper, fb.upper))) return KT::False;
  Ref at = unsafeAt(irec), element_eq = KC::op_eq_eq(eq);
  for (int64_t k = 0; k < fa.count; k++) {
    Ref off = KT::I_h(k);
    // Elements are fetched as suspended unsafeAt applications, so only what element == demands is
    // read.
    Ref x = rts::suspend_apply(at, ix, a, off), y = rts::suspend_apply(at, ix, b, off);
    if (!unbox_bool(rts::apply(element_eq, x, y))) return KT::False;
  }
  return KT::True;
}

// Compares the assoc lists lexicographically, each (index, element) pair by index order first and
// element order second.
Ref cmpUArray(Ref irec, Ref ix, Ref ord, Ref a, Ref b) {
  Ref pair_ord = KC::Ord_Tuple2(Ix::S_p1Ix(ix), ord);
  Ref as = assocs(irec, ix, a);
  Ref bs = assocs(irec, ix, b);
  return KC::Ord_List_compare(pair_ord, as, bs);
}

// For Int indices. Empty sorts below non-empty, and two empties are equal; then lower bounds
// decide, then the elements over the common count, then the upper bounds. E.g. (0,2) [1,2,3]
// against (0,4) [1,2,3,9,9]: the lowers are equal, the three common elements are equal, and 2 < 4
// gives LT.
Ref cmpIntUArray(Ref irec, Ref ord, Ref a, Ref b) {
  UFields fa = ufields(a), fb = ufields(b);
  if (fa.count == 0) return ordering(fb.count == 0 ? KT::EQ_con : KT::LT_con);
  if (fb.count == 0) return ordering(KT::GT_con);
  int64_t la = unbox_int(fa.lower), lb = unbox_int(fb.lower);
  if (la != lb) return ordering(la < lb ? KT::LT_con : KT::GT_con);
  // The Ix record here is Ix_Int, not one passed in.
  Ref ix = Ix::Ix_Int, at = unsafeAt(irec), compare = KC::compare(ord);
  int64_t common = fa.count < fb.count ? fa.count : fb.count;
  for (int64_t k = 0; k < common; k++) {
    Ref off = KT::I_h(k);
    Ref x = rts::suspend_apply(at, ix, a, off), y = rts::suspend_apply(at, ix, b, off);
    Ref c = rts::eval(rts::apply(compare, x, y));
    if (c.tag() != KT::EQ_con) return c;
  }
  int64_t ua = unbox_int(fa.upper), ub = unbox_int(fb.upper);
  return ordering(ua < ub ? KT::LT_con : ua == ub ? KT::EQ_con : KT::GT_con);
}

constinit const Ref eqUArray_closure = RTS_FUN(eqUArray);
constinit const Ref cmpUArray_closure = RTS_FUN(cmpUArray);
constinit const Ref cmpIntUArray_closure = RTS_FUN(cmpIntUArray);

// ---- Text ---------------------------------------------------------------------------------------

namespace {

// Precedence 0 as a boxed Int.
Ref zero() { return KT::I_h(0); }
// Suspended showsPrec 0 x, put in front of s.
Ref shows0(Ref show, Ref x, Ref s) {
  return rts::suspend_apply(Show::showsPrec(show), zero(), x, s);
}

// "(i,e)" followed by s.
Ref show_pair(Ref show_i, Ref show_e, Ref p, Ref s) {
  // Built from the end: the comma, the element and ")" go in front of s first, then "(" and the
  // index in front of that.
  Ref tail = lit_append(",", shows0(show_e, second(p), lit_append(")", s)));
  return lit_append("(", shows0(show_i, first(p), tail));
}

// The (index, element) pairs in showList__'s form, each shown by show_pair, followed by s.
Ref pairs_text(Ref irec, Ref ix, Ref show_i, Ref show_e, Ref arr, Ref s) {
  return Show::showList__(rts::closure<show_pair>(show_i, show_e), assocs(irec, ix, arr), s);
}

// "(l,u) [...]" followed by s: the bounds fetched when this text is demanded.
Ref bounds_text(Ref irec, Ref ix, Ref show_i, Ref show_e, Ref arr, Ref s) {
  // Evaluated when this part of the text is demanded, not when showsIArray is called.
  Ref b = rts::eval(rts::apply(bounds(irec), ix, arr));
  Ref rest = lit_append(") ", rts::thunk<pairs_text>(irec, ix, show_i, show_e, arr, s));
  Ref upper = shows0(show_i, second(b), rest);
  return lit_append("(", shows0(show_i, first(b), lit_append(",", upper)));
}

Ref array_text(Ref irec, Ref ix, Ref show_i, Ref show_e, Ref arr, Ref s) {
  // "array " goes before the suspended bounds text.
  return lit_append("array ", rts::thunk<bounds_text>(irec, ix, show_i, show_e, arr, s));
}

}  // namespace

Ref showsIArray(Ref irec, Ref ix, Ref show_i, Ref show_e, Ref p, Ref arr, Ref s) {
  // Above precedence 10 the whole text is wrapped: for p = 11 the result is "(array (l,u) [...])"
  // followed by s, with ")" put in front of s before the text is built.
  if (unbox_int(p) > 10) {
    Ref inner = rts::thunk<array_text>(irec, ix, show_i, show_e, arr, lit_append(")", s));
    return lit_append("(", inner);
  }
  return array_text(irec, ix, show_i, show_e, arr, s);
}

namespace {

// Every reading of a value at s by a record at precedence 11: the (value, rest) pairs.
template <class F>
void each_reading(Ref record, Ref s, F f) {
  // The record's readings are taken at precedence 11.
  Ref readings = rts::apply(Read::readsPrec(record), KT::I_h(11), s);
  // Every element of the readings list is evaluated and split into value and rest before f sees
  // it.
  for (Ref cell = rts::eval(readings); cell.tag() == KT::op_colon_con;
       cell = rts::eval(KT::op_colon_field<1>(cell))) {
    Ref r = rts::eval(KT::op_colon_field<0>(cell));
    f(Kiv::Tuple::Tuple2_field<0>(r), Kiv::Tuple::Tuple2_field<1>(r));
  }
}

// True only when the token is exactly the five characters: "arr" fails when the list runs out, and
// "arrays" fails because a cell remains after the last letter.
bool is_array_keyword(Ref token) {
  Ref c = rts::eval(token);
  for (const char* k = "array"; *k; k++) {
    if (c.tag() != KT::op_colon_con) return false;
    if (kiv::to_char(KT::op_colon_field<0>(c)) != char32_t(*k)) return false;
    c = rts::eval(KT::op_colon_field<1>(c));
  }
  return c.tag() != KT::op_colon_con;
}

// The form without parentheses: "array", the bounds pair, the list of pairs.
Ref read_bare(Ref irec, Ref ix, Ref read_i, Ref read_e, Ref p, Ref s) {
  // Above precedence 10 this bare form gives no readings.
  if (unbox_int(p) > 10) return KT::Nil;
  rts::RefVector found;
  // Only the first lexeme is examined; anything but "array" gives no readings.
  Ref tokens = rts::eval(Read::lex(s));
  if (tokens.tag() != KT::op_colon_con) return KT::Nil;
  Ref token = rts::eval(KT::op_colon_field<0>(tokens));
  if (!is_array_keyword(Kiv::Tuple::Tuple2_field<0>(token))) return KT::Nil;
  Ref bounds_reader = Read::Read_Tuple2(read_i, read_i);
  Ref list_reader = Read::Read_List(Read::Read_Tuple2(read_i, read_e));
  // Every reading of the bounds pair is combined with every reading of the list that follows it,
  // so ambiguous input yields several results, each array suspended as array applied to the
  // record, the Ix record, the bounds and the pairs.
  each_reading(bounds_reader, Kiv::Tuple::Tuple2_field<1>(token), [&](Ref b, Ref rest) {
    each_reading(list_reader, rest, [&](Ref ies, Ref rest2) {
      Ref arr = rts::suspend_apply(array_closure, irec, ix, b, ies);
      found.push_back(Kiv::Tuple::Tuple2(arr, rest2));
    });
  });
  // The collected (array, rest) pairs become the result list in the order they were found.
  return kiv::make_list(found);
}

Ref read_form(Ref irec, Ref ix, Ref read_i, Ref read_e, Ref p, Ref s) {
  // read_bare, closed over the records, is handed to read_parens together with p and s.
  return Read::read_parens(rts::closure<read_bare>(irec, ix, read_i, read_e), p, s);
}

}  // namespace

Ref readIArray(Ref irec, Ref ix, Ref read_i, Ref read_e) {
  // Gives a function that still takes the precedence and the input string.
  return rts::closure<read_form>(irec, ix, read_i, read_e);
}

constinit const Ref showsIArray_closure = RTS_FUN(showsIArray);
constinit const Ref readIArray_closure = RTS_FUN(readIArray);

// ---- Instances ----------------------------------------------------------------------------------

namespace {

Ref eq_op(Ref irec, Ref ix, Ref eq, Ref a, Ref b) { return eqUArray(irec, ix, eq, a, b); }
Ref ne_op(Ref irec, Ref ix, Ref eq, Ref a, Ref b) {
  // Negation of eqUArray's result.
  return box_bool(!unbox_bool(eqUArray(irec, ix, eq, a, b)));
}

bool greater(Ref irec, Ref ix, Ref ord, Ref a, Ref b) {
  // The six ordering operators below are all built from this one test on cmpUArray's result.
  return rts::eval(cmpUArray(irec, ix, ord, a, b)).tag() == KT::GT_con;
}
Ref compare_op(Ref irec, Ref ix, Ref ord, Ref a, Ref b) { return cmpUArray(irec, ix, ord, a, b); }
Ref lt_op(Ref irec, Ref ix, Ref ord, Ref a, Ref b) {
  // a < b exactly when b > a.
  return box_bool(greater(irec, ix, ord, b, a));
}
Ref le_op(Ref irec, Ref ix, Ref ord, Ref a, Ref b) {
  // a <= b exactly when not a > b.
  return box_bool(!greater(irec, ix, ord, a, b));
}
Ref gt_op(Ref irec, Ref ix, Ref ord, Ref a, Ref b) {
  return box_bool(greater(irec, ix, ord, a, b));
}
Ref ge_op(Ref irec, Ref ix, Ref ord, Ref a, Ref b) {
  // a >= b exactly when not b > a.
  return box_bool(!greater(irec, ix, ord, b, a));
}
Ref max_op(Ref irec, Ref ix, Ref ord, Ref a, Ref b) {
  // On a tie b is returned, evaluated.
  return rts::eval(greater(irec, ix, ord, a, b) ? a : b);
}
Ref min_op(Ref irec, Ref ix, Ref ord, Ref a, Ref b) {
  // On a tie a is returned, evaluated.
  return rts::eval(greater(irec, ix, ord, a, b) ? b : a);
}
// The Eq superclass is built from the Ord record's own Eq superclass; Ord_UArray keeps it
// suspended.
Ref eq_of_ord(Ref ix, Ref ord, Ref irec) { return Eq_UArray(ix, KC::S_p1Ord(ord), irec); }

Ref show_op(Ref irec, Ref ix, Ref show_i, Ref show_e, Ref arr) {
  // show: precedence 0 and an empty tail.
  return showsIArray(irec, ix, show_i, show_e, zero(), arr, KT::Nil);
}
Ref shows_item(Ref irec, Ref ix, Ref show_i, Ref show_e, Ref arr, Ref s) {
  return showsIArray(irec, ix, show_i, show_e, zero(), arr, s);
}
Ref show_list_op(Ref irec, Ref ix, Ref show_i, Ref show_e, Ref xs, Ref s) {
  // showList__ over the arrays, each one shown at precedence 0.
  return Show::showList__(rts::closure<shows_item>(irec, ix, show_i, show_e), xs, s);
}

Ref reads_op(Ref irec, Ref ix, Ref read_i, Ref read_e, Ref p, Ref s) {
  return read_form(irec, ix, read_i, read_e, p, s);
}
Ref read_list_op(Ref irec, Ref ix, Ref read_i, Ref read_e, Ref s) {
  // readList goes through read_list_of over readIArray.
  return Read::read_list_of(readIArray(irec, ix, read_i, read_e), s);
}
// The precedence argument is ignored.
Ref read_list_prec_op(Ref irec, Ref ix, Ref read_i, Ref read_e, Ref, Ref s) {
  return read_list_op(irec, ix, read_i, read_e, s);
}

}  // namespace

Ref Eq_UArray(Ref ix, Ref eq, Ref irec) {
  return KC::C_Eq(rts::closure<eq_op>(irec, ix, eq), rts::closure<ne_op>(irec, ix, eq));
}

Ref Ord_UArray(Ref ix, Ref ord, Ref irec) {
  // Fields in the order Eq superclass, compare, <, <=, >, >=, max, min.
  return KC::C_Ord(rts::thunk<eq_of_ord>(ix, ord, irec), rts::closure<compare_op>(irec, ix, ord),
                   rts::closure<lt_op>(irec, ix, ord), rts::closure<le_op>(irec, ix, ord),
                   rts::closure<gt_op>(irec, ix, ord), rts::closure<ge_op>(irec, ix, ord),
                   rts::closure<max_op>(irec, ix, ord), rts::closure<min_op>(irec, ix, ord));
}

Ref Show_UArray(Ref ix, Ref show_i, Ref show_e, Ref irec) {
  return Show::C_Show(rts::closure<showsIArray>(irec, ix, show_i, show_e),
                      rts::closure<show_op>(irec, ix, show_i, show_e),
                      rts::closure<show_list_op>(irec, ix, show_i, show_e));
}

Ref Read_UArray(Ref ix, Ref read_i, Ref read_e, Ref irec) {
  // The third field is readIArray's closure itself; the others close over the same four records.
  return Read::C_Read(rts::closure<reads_op>(irec, ix, read_i, read_e),
                      rts::closure<read_list_op>(irec, ix, read_i, read_e),
                      readIArray(irec, ix, read_i, read_e),
                      rts::closure<read_list_prec_op>(irec, ix, read_i, read_e));
}

constinit const Ref Eq_UArray_closure = RTS_FUN(Eq_UArray);
constinit const Ref Ord_UArray_closure = RTS_FUN(Ord_UArray);
constinit const Ref Show_UArray_closure = RTS_FUN(Show_UArray);
constinit const Ref Read_UArray_closure = RTS_FUN(Read_UArray);

}  // namespace Data::Array::Base
