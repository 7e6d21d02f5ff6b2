// Module Kiv.Classes: comparisons of Bool, Ordering and TyCon, and the static primitive records.
#include "Kiv/ClassesInternal.hpp"

namespace Kiv::Classes {

using namespace detail;

// ---- Bool and Ordering -------------------------------------------------------------------------
// Both are enumerations of at most seven constructors, so an evaluated value's tag is its number.

namespace {

// Forces r and reads its constructor tag. Each call evaluates its operand, so the order in which
// callers call number() is the order in which operands are evaluated.
inline unsigned number(Ref r) { return rts::eval(r).tag(); }

// Maps two constructor numbers to an Ordering. For example, (1, 1) gives EQ and (2, 0) gives GT; a
// NaN-free unsigned comparison means exactly one branch holds.
Ref order_numbers(unsigned a, unsigned b) { return ordering_of(a < b ? kLT : a == b ? kEQ : kGT); }

}  // namespace

Ref Eq_Bool_op_eq_eq(Ref x, Ref y) {
  // The first operand's number is stored before number(y) is called because the operands of == are
  // unsequenced in C++. This fixes the order: x first, then y.
  unsigned a = number(x);
  return Types::box_bool(a == number(y));
}
Ref Eq_Bool_op_slash_eq(Ref x, Ref y) {
  unsigned a = number(x);
  return Types::box_bool(a != number(y));
}
Ref Ord_Bool_compare(Ref x, Ref y) {
  unsigned a = number(x);
  return order_numbers(a, number(y));
}

// Each of these evaluates the operand it decides on first, then the other one.
Ref Ord_Bool_op_lt(Ref x, Ref y) {
  // x < y holds only for False < True. When x is False the answer is y itself; when x is True it
  // is False. Both operands are still evaluated.
  x = rts::eval(x);
  y = rts::eval(y);
  return x.tag() == kFalse ? y : Types::False;
}
Ref Ord_Bool_op_gt_eq(Ref x, Ref y) {
  x = rts::eval(x);
  y = rts::eval(y);
  // When x is False, x >= y is True only if y is also False.
  return x.tag() == kTrue ? Types::True : Types::box_bool(y.tag() == kFalse);
}
Ref Ord_Bool_op_lt_eq(Ref x, Ref y) {
  // <= decides on y, so y is evaluated first. When y is True the answer is True; otherwise it is
  // True only for x False.
  y = rts::eval(y);
  x = rts::eval(x);
  return y.tag() == kTrue ? Types::True : Types::box_bool(x.tag() == kFalse);
}
Ref Ord_Bool_op_gt(Ref x, Ref y) {
  y = rts::eval(y);
  x = rts::eval(x);
  // False is never greater than anything, so x > False is x itself, and x > True is False.
  return y.tag() == kFalse ? x : Types::False;
}
Ref Ord_Bool_max(Ref x, Ref y) {
  y = rts::eval(y);
  x = rts::eval(x);
  // max(x, False) is x and max(x, True) is True, so only y is inspected.
  return y.tag() == kFalse ? x : Types::True;
}
Ref Ord_Bool_min(Ref x, Ref y) {
  y = rts::eval(y);
  x = rts::eval(x);
  // min(x, True) is x and min(x, False) is False.
  return y.tag() == kTrue ? x : Types::False;
}

Ref Eq_Ordering_op_eq_eq(Ref x, Ref y) {
  unsigned a = number(x);
  return Types::box_bool(a == number(y));
}
Ref Eq_Ordering_op_slash_eq(Ref x, Ref y) {
  unsigned a = number(x);
  return Types::box_bool(a != number(y));
}
Ref Ord_Ordering_compare(Ref x, Ref y) {
  unsigned a = number(x);
  return order_numbers(a, number(y));
}
Ref Ord_Ordering_op_lt(Ref x, Ref y) {
  unsigned a = number(x);
  return Types::box_bool(a < number(y));
}
Ref Ord_Ordering_op_gt_eq(Ref x, Ref y) {
  unsigned a = number(x);
  return Types::box_bool(a >= number(y));
}
Ref Ord_Ordering_op_lt_eq(Ref x, Ref y) {
  // <= and > read y's number first, so y is evaluated before x, as Bool's <= and > do.
  unsigned b = number(y);
  return Types::box_bool(number(x) <= b);
}
Ref Ord_Ordering_op_gt(Ref x, Ref y) {
  unsigned b = number(y);
  return Types::box_bool(number(x) > b);
}
Ref Ord_Ordering_max(Ref x, Ref y) {
  y = rts::eval(y);
  x = rts::eval(x);
  // Equal tags mean the same constructor, so returning y on a tie, or x for min, gives an equal
  // value. The evaluated box is returned, not a fresh one.
  return x.tag() <= y.tag() ? y : x;
}
Ref Ord_Ordering_min(Ref x, Ref y) {
  y = rts::eval(y);
  x = rts::eval(x);
  return x.tag() <= y.tag() ? x : y;
}

// ---- TyCon -------------------------------------------------------------------------------------

namespace {

// The two unsigned 64-bit words of a TyCon, compared high word first.
struct Fingerprint {
  uint64_t high, low;
};

inline Fingerprint fingerprint(Ref tycon) {
  // Evaluates the TyCon and reads the raw words at the two slots named by Types::TyCon_slot.
  // Calling it on an already evaluated value just reads again.
  const rts::Obj* o = rts::eval(tycon).obj();
  return {rts::raw_field(o, Types::TyCon_slot[0]), rts::raw_field(o, Types::TyCon_slot[1])};
}

inline bool same(Fingerprint a, Fingerprint b) { return a.high == b.high && a.low == b.low; }
inline bool greater(Fingerprint a, Fingerprint b) {
  // Lexicographic order: the low words matter only when the high words are equal. For example, {1,
  // 0} is greater than {0, ~0}.
  return a.high != b.high ? a.high > b.high : a.low > b.low;
}

}  // namespace

Ref Eq_TyCon_op_eq_eq(Ref x, Ref y) {
  // a is taken before fingerprint(y), so x is evaluated first.
  Fingerprint a = fingerprint(x);
  return Types::box_bool(same(a, fingerprint(y)));
}
Ref Eq_TyCon_op_slash_eq(Ref x, Ref y) {
  Fingerprint a = fingerprint(x);
  return Types::box_bool(!same(a, fingerprint(y)));
}
Ref Ord_TyCon_compare(Ref x, Ref y) {
  // Declarators are initialised in order, so x is evaluated before y. greater is tested before
  // same, which means EQ needs both tests.
  Fingerprint a = fingerprint(x), b = fingerprint(y);
  return ordering_of(greater(a, b) ? kGT : same(a, b) ? kEQ : kLT);
}
Ref Ord_TyCon_op_gt(Ref x, Ref y) {
  Fingerprint a = fingerprint(x);
  return Types::box_bool(greater(a, fingerprint(y)));
}
Ref Ord_TyCon_op_lt_eq(Ref x, Ref y) {
  Fingerprint a = fingerprint(x);
  // <= is computed as not >. With the lexicographic order this equals "less or same".
  return Types::box_bool(!greater(a, fingerprint(y)));
}
// Swapping the operands makes op_gt evaluate y first.
Ref Ord_TyCon_op_lt(Ref x, Ref y) { return Ord_TyCon_op_gt(y, x); }
Ref Ord_TyCon_op_gt_eq(Ref x, Ref y) { return Ord_TyCon_op_lt_eq(y, x); }
Ref Ord_TyCon_max(Ref x, Ref y) {
  x = rts::eval(x);
  y = rts::eval(y);
  // Only a strictly greater x wins, so a tie returns y for max and x for min.
  return greater(fingerprint(x), fingerprint(y)) ? x : y;
}
Ref Ord_TyCon_min(Ref x, Ref y) {
  x = rts::eval(x);
  y = rts::eval(y);
  return greater(fingerprint(x), fingerprint(y)) ? y : x;
}

// ---- Function values ---------------------------------------------------------------------------

KIV_FUN_VALUE(eqInt);
// Each name here also has a *_closure declared in ClassesPrim.hpp.
KIV_FUN_VALUE(neInt);
KIV_FUN_VALUE(ltInt);
KIV_FUN_VALUE(leInt);
KIV_FUN_VALUE(gtInt);
KIV_FUN_VALUE(geInt);
KIV_FUN_VALUE(compareInt);
// compareInt_h takes raw int64_t values, not boxes.
KIV_FUN_VALUE(compareInt_h);
KIV_FUN_VALUE(eqWord);
KIV_FUN_VALUE(neWord);
KIV_FUN_VALUE(ltWord);
KIV_FUN_VALUE(leWord);
KIV_FUN_VALUE(gtWord);
KIV_FUN_VALUE(geWord);
KIV_FUN_VALUE(compareWord);
KIV_FUN_VALUE(compareWord_h);
KIV_FUN_VALUE(eqChar);
KIV_FUN_VALUE(neChar);
KIV_FUN_VALUE(eqFloat);
KIV_FUN_VALUE(eqDouble);
KIV_FUN_VALUE(Ord_Int_max);
KIV_FUN_VALUE(Ord_Int_min);
KIV_FUN_VALUE(Ord_Word_max);
KIV_FUN_VALUE(Ord_Word_min);
KIV_FUN_VALUE(Eq_Float_op_slash_eq);
KIV_FUN_VALUE(Eq_Double_op_slash_eq);

// Covers the seven Ord operations of an instance, named Inst_compare, Inst_op_lt, Inst_op_lt_eq,
// Inst_op_gt, Inst_op_gt_eq, Inst_max and Inst_min.
#define KIV_ORD_FUN_VALUES(Inst)  \
  KIV_FUN_VALUE(Inst##_compare);  \
  KIV_FUN_VALUE(Inst##_op_lt);    \
  KIV_FUN_VALUE(Inst##_op_lt_eq); \
  KIV_FUN_VALUE(Inst##_op_gt);    \
  KIV_FUN_VALUE(Inst##_op_gt_eq); \
  KIV_FUN_VALUE(Inst##_max);      \
  KIV_FUN_VALUE(Inst##_min)
KIV_ORD_FUN_VALUES(Ord_Char);
KIV_ORD_FUN_VALUES(Ord_Float);
KIV_ORD_FUN_VALUES(Ord_Double);
KIV_ORD_FUN_VALUES(Ord_Bool);
KIV_ORD_FUN_VALUES(Ord_Ordering);
KIV_ORD_FUN_VALUES(Ord_TyCon);
KIV_FUN_VALUE(Eq_Bool_op_eq_eq);
KIV_FUN_VALUE(Eq_Bool_op_slash_eq);
KIV_FUN_VALUE(Eq_Ordering_op_eq_eq);
KIV_FUN_VALUE(Eq_Ordering_op_slash_eq);
KIV_FUN_VALUE(Eq_TyCon_op_eq_eq);
KIV_FUN_VALUE(Eq_TyCon_op_slash_eq);

// ---- Records -----------------------------------------------------------------------------------

KIV_EQ_RECORD(Eq_Bool, Eq_Bool_op_eq_eq, Eq_Bool_op_slash_eq);
// Arguments are the record name, its == and its /=.
KIV_EQ_RECORD(Eq_Ordering, Eq_Ordering_op_eq_eq, Eq_Ordering_op_slash_eq);
KIV_EQ_RECORD(Eq_Char, eqChar, neChar);
KIV_EQ_RECORD(Eq_Int, eqInt, neInt);
KIV_EQ_RECORD(Eq_Word, eqWord, neWord);
KIV_EQ_RECORD(Eq_Float, eqFloat, Eq_Float_op_slash_eq);
KIV_EQ_RECORD(Eq_Double, eqDouble, Eq_Double_op_slash_eq);
KIV_EQ_RECORD(Eq_TyCon, Eq_TyCon_op_eq_eq, Eq_TyCon_op_slash_eq);

// Builds Ord_T with Eq_T as its Eq record and the fields in the order compare, <, <=, >, >=, max,
// min.
#define KIV_OWN_ORD_RECORD(T)                                                             \
  KIV_ORD_RECORD(Ord_##T, Eq_##T, Ord_##T##_compare, Ord_##T##_op_lt, Ord_##T##_op_lt_eq, \
                 Ord_##T##_op_gt, Ord_##T##_op_gt_eq, Ord_##T##_max, Ord_##T##_min)
KIV_OWN_ORD_RECORD(Bool);
KIV_OWN_ORD_RECORD(Ordering);
KIV_OWN_ORD_RECORD(Char);
KIV_OWN_ORD_RECORD(Float);
KIV_OWN_ORD_RECORD(Double);
KIV_OWN_ORD_RECORD(TyCon);
// Int and Word use the named comparisons (compareInt, ltInt, and so on) rather than Ord_Int_*
// names, so they cannot use KIV_OWN_ORD_RECORD.
KIV_ORD_RECORD(Ord_Int, Eq_Int, compareInt, ltInt, leInt, gtInt, geInt, Ord_Int_max, Ord_Int_min);
KIV_ORD_RECORD(Ord_Word, Eq_Word, compareWord, ltWord, leWord, gtWord, geWord, Ord_Word_max,
               Ord_Word_min);

}  // namespace Kiv::Classes
