// Module Kiv.Classes: the Eq and Ord records of the primitive types and their named comparisons.
#pragma once

#include <cstdint>

#include "Kiv/Classes.data.hpp"
#include "Kiv/Types.hpp"
#include "rts/rts.hpp"

namespace Kiv::Classes {

/*
 * Machine values in boxes: Int (signed), Word and Char (unsigned, all 64 bits), Float and Double
 * (IEEE: a NaN on either side makes ==, <, <=, >, >= False and compare GT; -0 equals +0).  Every
 * operation evaluates the first operand, then the second, reads each raw field once and makes one
 * machine comparison; max and min return one of the two boxes (the second one on a tie for max, the
 * first for min; for a NaN, max gives its first argument and min its second).
 */
namespace detail {

// The boxes, each read by its constructor's reader: T is the raw type compared.
struct IntBox {
  using T = int64_t;
  static T read(rts::Ref v) { return Types::I_h_field<0>(v); }
};
struct WordBox {
  using T = uint64_t;
  static T read(rts::Ref v) { return Types::W_h_field<0>(v); }
};
struct CharBox {
  using T = uint64_t;
  static T read(rts::Ref v) { return Types::C_h_field<0>(v); }
};
struct FloatBox {
  using T = float;
  static T read(rts::Ref v) { return Types::F_h_field<0>(v); }
};
struct DoubleBox {
  using T = double;
  static T read(rts::Ref v) { return Types::D_h_field<0>(v); }
};

template <class Box>
inline typename Box::T unbox(rts::Ref box) {
  return Box::read(rts::eval(box));
}

// The Ordering of two raw values: LT when x < y, else EQ when x == y, else GT (also for a NaN).
template <class T>
inline rts::Ref ordering_of_raw(T x, T y) {
  return Types::Ordering_closure_tbl[x < y ? 0 : x == y ? 1 : 2];
}

template <class Box>
struct Scalar {
  using Ref = rts::Ref;
  using T = typename Box::T;
  static Ref eq(Ref x, Ref y) {
    T a = unbox<Box>(x);
    return Types::isTrue_h(a == unbox<Box>(y));
  }
  static Ref ne(Ref x, Ref y) {
    T a = unbox<Box>(x);
    return Types::isTrue_h(!(a == unbox<Box>(y)));
  }
  static Ref lt(Ref x, Ref y) {
    T a = unbox<Box>(x);
    return Types::isTrue_h(a < unbox<Box>(y));
  }
  static Ref le(Ref x, Ref y) {
    T a = unbox<Box>(x);
    return Types::isTrue_h(a <= unbox<Box>(y));
  }
  static Ref gt(Ref x, Ref y) {
    T a = unbox<Box>(x);
    return Types::isTrue_h(a > unbox<Box>(y));
  }
  static Ref ge(Ref x, Ref y) {
    T a = unbox<Box>(x);
    return Types::isTrue_h(a >= unbox<Box>(y));
  }
  static Ref compare(Ref x, Ref y) {
    T a = unbox<Box>(x);
    return ordering_of_raw(a, unbox<Box>(y));
  }
  // For integers "x > y" and "not (x <= y)" agree; for IEEE values the latter is the rule.
  static Ref max(Ref x, Ref y) {
    x = rts::eval(x);
    y = rts::eval(y);
    return unbox<Box>(x) <= unbox<Box>(y) ? y : x;
  }
  static Ref min(Ref x, Ref y) {
    x = rts::eval(x);
    y = rts::eval(y);
    return unbox<Box>(x) <= unbox<Box>(y) ? x : y;
  }
};

}  // namespace detail

// ---- Named comparisons -------------------------------------------------------------------------
//   compareInt_h(-1, 0)  ==>  LT;   compareWord_h(~0ull, 0)  ==>  GT;   eqDouble(NaN, NaN)  ==>
//   False

inline rts::Ref compareInt_h(int64_t x, int64_t y) { return detail::ordering_of_raw(x, y); }
inline rts::Ref compareWord_h(uint64_t x, uint64_t y) { return detail::ordering_of_raw(x, y); }

inline constexpr auto& eqInt = detail::Scalar<detail::IntBox>::eq;
inline constexpr auto& neInt = detail::Scalar<detail::IntBox>::ne;
inline constexpr auto& ltInt = detail::Scalar<detail::IntBox>::lt;
inline constexpr auto& leInt = detail::Scalar<detail::IntBox>::le;
inline constexpr auto& gtInt = detail::Scalar<detail::IntBox>::gt;
inline constexpr auto& geInt = detail::Scalar<detail::IntBox>::ge;
inline rts::Ref compareInt(rts::Ref x, rts::Ref y) {
  int64_t a = detail::unbox<detail::IntBox>(x);
  return compareInt_h(a, detail::unbox<detail::IntBox>(y));
}

inline constexpr auto& eqWord = detail::Scalar<detail::WordBox>::eq;
inline constexpr auto& neWord = detail::Scalar<detail::WordBox>::ne;
inline constexpr auto& ltWord = detail::Scalar<detail::WordBox>::lt;
inline constexpr auto& leWord = detail::Scalar<detail::WordBox>::le;
inline constexpr auto& gtWord = detail::Scalar<detail::WordBox>::gt;
inline constexpr auto& geWord = detail::Scalar<detail::WordBox>::ge;
inline rts::Ref compareWord(rts::Ref x, rts::Ref y) {
  uint64_t a = detail::unbox<detail::WordBox>(x);
  return compareWord_h(a, detail::unbox<detail::WordBox>(y));
}

// A Char holds its code point in a whole word, compared unsigned: the Word comparisons.
inline constexpr auto& eqChar = detail::Scalar<detail::CharBox>::eq;
inline constexpr auto& neChar = detail::Scalar<detail::CharBox>::ne;

inline constexpr auto& eqFloat = detail::Scalar<detail::FloatBox>::eq;
inline constexpr auto& eqDouble = detail::Scalar<detail::DoubleBox>::eq;

extern const rts::Ref eqInt_closure, neInt_closure, ltInt_closure, leInt_closure, gtInt_closure,
    geInt_closure, compareInt_closure, compareInt_h_closure;
extern const rts::Ref eqWord_closure, neWord_closure, ltWord_closure, leWord_closure,
    gtWord_closure, geWord_closure, compareWord_closure, compareWord_h_closure;
extern const rts::Ref eqChar_closure, neChar_closure, eqFloat_closure, eqDouble_closure;

// ---- Operations the instances write themselves -------------------------------------------------

inline constexpr auto& Ord_Int_max = detail::Scalar<detail::IntBox>::max;
inline constexpr auto& Ord_Int_min = detail::Scalar<detail::IntBox>::min;
inline constexpr auto& Ord_Word_max = detail::Scalar<detail::WordBox>::max;
inline constexpr auto& Ord_Word_min = detail::Scalar<detail::WordBox>::min;

#define KIV_SCALAR_ORD_OPS(Inst, Box)                                           \
  inline constexpr auto& Inst##_compare = detail::Scalar<detail::Box>::compare; \
  inline constexpr auto& Inst##_op_lt = detail::Scalar<detail::Box>::lt;        \
  inline constexpr auto& Inst##_op_lt_eq = detail::Scalar<detail::Box>::le;     \
  inline constexpr auto& Inst##_op_gt = detail::Scalar<detail::Box>::gt;        \
  inline constexpr auto& Inst##_op_gt_eq = detail::Scalar<detail::Box>::ge;     \
  inline constexpr auto& Inst##_max = detail::Scalar<detail::Box>::max;         \
  inline constexpr auto& Inst##_min = detail::Scalar<detail::Box>::min;
KIV_SCALAR_ORD_OPS(Ord_Char, CharBox)
KIV_SCALAR_ORD_OPS(Ord_Float, FloatBox)
KIV_SCALAR_ORD_OPS(Ord_Double, DoubleBox)
#undef KIV_SCALAR_ORD_OPS
inline constexpr auto& Eq_Float_op_slash_eq = detail::Scalar<detail::FloatBox>::ne;
inline constexpr auto& Eq_Double_op_slash_eq = detail::Scalar<detail::DoubleBox>::ne;

/*
 * Bool and Ordering compare constructor numbers (False < True, LT < EQ < GT).  ==, /=, compare, <
 * and >= evaluate the first operand first; <=, >, max and min the second.  Bool's <, >=, <=, >, max
 * and min decide on one operand and may return the other one itself:
 *   Ord_Bool_op_lt(False, y)  ==>  y;   Ord_Bool_max(x, False)  ==>  x;   Ord_Bool_max(x, True) ==>
 * True
 */
rts::Ref Eq_Bool_op_eq_eq(rts::Ref x, rts::Ref y);
rts::Ref Eq_Bool_op_slash_eq(rts::Ref x, rts::Ref y);
rts::Ref Ord_Bool_compare(rts::Ref x, rts::Ref y);
rts::Ref Ord_Bool_op_lt(rts::Ref x, rts::Ref y);
rts::Ref Ord_Bool_op_lt_eq(rts::Ref x, rts::Ref y);
rts::Ref Ord_Bool_op_gt(rts::Ref x, rts::Ref y);
rts::Ref Ord_Bool_op_gt_eq(rts::Ref x, rts::Ref y);
rts::Ref Ord_Bool_max(rts::Ref x, rts::Ref y);
rts::Ref Ord_Bool_min(rts::Ref x, rts::Ref y);

rts::Ref Eq_Ordering_op_eq_eq(rts::Ref x, rts::Ref y);
rts::Ref Eq_Ordering_op_slash_eq(rts::Ref x, rts::Ref y);
rts::Ref Ord_Ordering_compare(rts::Ref x, rts::Ref y);
rts::Ref Ord_Ordering_op_lt(rts::Ref x, rts::Ref y);
rts::Ref Ord_Ordering_op_lt_eq(rts::Ref x, rts::Ref y);
rts::Ref Ord_Ordering_op_gt(rts::Ref x, rts::Ref y);
rts::Ref Ord_Ordering_op_gt_eq(rts::Ref x, rts::Ref y);
rts::Ref Ord_Ordering_max(rts::Ref x, rts::Ref y);
rts::Ref Ord_Ordering_min(rts::Ref x, rts::Ref y);

/*
 * Type-constructor records compare by fingerprint only (high word, then low word, each unsigned);
 * module, name and kind are never looked at.  < and >= are > and <= with the operands exchanged, so
 * they evaluate the second operand first.
 */
rts::Ref Eq_TyCon_op_eq_eq(rts::Ref x, rts::Ref y);
rts::Ref Eq_TyCon_op_slash_eq(rts::Ref x, rts::Ref y);
rts::Ref Ord_TyCon_compare(rts::Ref x, rts::Ref y);
rts::Ref Ord_TyCon_op_lt(rts::Ref x, rts::Ref y);
rts::Ref Ord_TyCon_op_lt_eq(rts::Ref x, rts::Ref y);
rts::Ref Ord_TyCon_op_gt(rts::Ref x, rts::Ref y);
rts::Ref Ord_TyCon_op_gt_eq(rts::Ref x, rts::Ref y);
rts::Ref Ord_TyCon_max(rts::Ref x, rts::Ref y);
rts::Ref Ord_TyCon_min(rts::Ref x, rts::Ref y);

extern const rts::Ref Eq_Bool_op_eq_eq_closure, Eq_Bool_op_slash_eq_closure,
    Ord_Bool_compare_closure, Ord_Bool_op_lt_closure, Ord_Bool_op_lt_eq_closure,
    Ord_Bool_op_gt_closure, Ord_Bool_op_gt_eq_closure, Ord_Bool_max_closure, Ord_Bool_min_closure;
extern const rts::Ref Eq_Ordering_op_eq_eq_closure, Eq_Ordering_op_slash_eq_closure,
    Ord_Ordering_compare_closure, Ord_Ordering_op_lt_closure, Ord_Ordering_op_lt_eq_closure,
    Ord_Ordering_op_gt_closure, Ord_Ordering_op_gt_eq_closure, Ord_Ordering_max_closure,
    Ord_Ordering_min_closure;
extern const rts::Ref Eq_TyCon_op_eq_eq_closure, Eq_TyCon_op_slash_eq_closure,
    Ord_TyCon_compare_closure, Ord_TyCon_op_lt_closure, Ord_TyCon_op_lt_eq_closure,
    Ord_TyCon_op_gt_closure, Ord_TyCon_op_gt_eq_closure, Ord_TyCon_max_closure,
    Ord_TyCon_min_closure;
extern const rts::Ref Ord_Int_max_closure, Ord_Int_min_closure, Ord_Word_max_closure,
    Ord_Word_min_closure, Eq_Float_op_slash_eq_closure, Eq_Double_op_slash_eq_closure;
extern const rts::Ref Ord_Char_compare_closure, Ord_Char_op_lt_closure, Ord_Char_op_lt_eq_closure,
    Ord_Char_op_gt_closure, Ord_Char_op_gt_eq_closure, Ord_Char_max_closure, Ord_Char_min_closure;
extern const rts::Ref Ord_Float_compare_closure, Ord_Float_op_lt_closure,
    Ord_Float_op_lt_eq_closure, Ord_Float_op_gt_closure, Ord_Float_op_gt_eq_closure,
    Ord_Float_max_closure, Ord_Float_min_closure;
extern const rts::Ref Ord_Double_compare_closure, Ord_Double_op_lt_closure,
    Ord_Double_op_lt_eq_closure, Ord_Double_op_gt_closure, Ord_Double_op_gt_eq_closure,
    Ord_Double_max_closure, Ord_Double_min_closure;

// ---- The static records ------------------------------------------------------------------------
// Ord_X's Eq record is Eq_X.  Every field is an operation of its own type, never a class default.

extern const rts::StaticObj<2> Eq_Bool_closure, Eq_Ordering_closure, Eq_Char_closure,
    Eq_Int_closure, Eq_Word_closure, Eq_Float_closure, Eq_Double_closure, Eq_TyCon_closure;
extern const rts::StaticObj<8> Ord_Bool_closure, Ord_Ordering_closure, Ord_Char_closure,
    Ord_Int_closure, Ord_Word_closure, Ord_Float_closure, Ord_Double_closure, Ord_TyCon_closure;
extern const rts::Ref Eq_Bool, Eq_Ordering, Eq_Char, Eq_Int, Eq_Word, Eq_Float, Eq_Double, Eq_TyCon;
extern const rts::Ref Ord_Bool, Ord_Ordering, Ord_Char, Ord_Int, Ord_Word, Ord_Float, Ord_Double,
    Ord_TyCon;

}  // namespace Kiv::Classes
