// Module Kiv.Classes: Eq and Ord of unit, Solo and the tuples of 2 to 15 components.
#pragma once

#include <cstddef>
#include <utility>

#include "Kiv/Classes.data.hpp"
#include "rts/rts.hpp"

namespace Kiv::Classes {

/*
 * Tuples compare component by component, the first component first, in two stages:
 *
 *   1. Both operands are evaluated to their constructor (even when the first component would
 *      decide): the first operand first, except for > (it is < with the operands exchanged) and
 *      for <=, max and min of every size but pairs, which evaluate the second operand first.
 *   2. Exactly one component operation per component until one decides; later components are
 *      never touched.  Before the last component the components' compare decides (EQ goes on);
 *      at the last one ==, compare or < of that component gives the answer:
 *
 *        x == y   == of each component; the last one's result as it stands
 *        x /= y   not (x == y): the components' /= is never called
 *        compare  the last component's compare as it stands
 *        x < y    the last component's < as it stands
 *        x >= y   not (x < y)          x <= y   not (y < x)          x > y   y < x
 *        max x y  y < x ? x : y        min x y  y < x ? y : x   (so a tie gives y, resp. x)
 *
 * The record-building functions take the component records in component order and evaluate
 * nothing.  An Ord record's Eq record is a suspension over the component records: built on first
 * selection from the components' Eq records (taken last component first), then shared.
 *   compare of (1, a) and (2, b)  ==>  LT, a and b untouched
 */
namespace detail {

template <size_t N, class Idx = std::make_index_sequence<N>>
struct TupleClasses;

template <size_t N, size_t... I>
struct TupleClasses<N, std::index_sequence<I...>> {
  using Ref = rts::Ref;
  template <size_t>
  using R = rts::Ref;

  static Ref eq_record(R<I>... eqs);
  static Ref ord_record(R<I>... ords);
  static Ref eq_superclass(R<I>... ords);

  static Ref eq(R<I>... eqs, Ref x, Ref y);
  static Ref ne(R<I>... eqs, Ref x, Ref y);
  static Ref compare(R<I>... ords, Ref x, Ref y);
  static Ref lt(R<I>... ords, Ref x, Ref y);
  static Ref le(R<I>... ords, Ref x, Ref y);
  static Ref ge(R<I>... ords, Ref x, Ref y);
  static Ref max(R<I>... ords, Ref x, Ref y);
  static Ref min(R<I>... ords, Ref x, Ref y);
  // The record's > field: < with the operands exchanged.  Not an operation of its own.
  static Ref gt_by_lt(R<I>... ords, Ref x, Ref y);
};

}  // namespace detail

// The sizes that have instances: Solo (1) and 2 .. 15.
// clang-format off
#define KIV_TUPLE_INSTANCES(X)                                                                   \
  X(Solo, 1)                                                                                     \
  X(Tuple2, 2)                                                                                   \
  X(Tuple3, 3)                                                                                   \
  X(Tuple4, 4)                                                                                   \
  X(Tuple5, 5) X(Tuple6, 6) X(Tuple7, 7) X(Tuple8, 8) X(Tuple9, 9) X(Tuple10, 10) X(Tuple11, 11) \
      X(Tuple12, 12) X(Tuple13, 13) X(Tuple14, 14) X(Tuple15, 15)
// clang-format on

/*
 * For each size, under the names of its instances (Eq_Tuple2, Ord_Tuple2, Eq_Tuple2_op_eq_eq,
 * Ord_Tuple2_compare, ..., Ord_Tuple2_S_p1Ord): component records first, then x and y.
 *   Ord_Tuple3_compare(Ord_Int, Ord_Int, Ord_Int, x, y)
 */
#define KIV_TUPLE_NAMES(Name, N)                                                                 \
  namespace detail {                                                                             \
  extern template struct TupleClasses<N>;                                                        \
  }                                                                                              \
  inline constexpr auto& Eq_##Name = detail::TupleClasses<N>::eq_record;                         \
  inline constexpr auto& Ord_##Name = detail::TupleClasses<N>::ord_record;                       \
  inline constexpr auto& Eq_##Name##_op_eq_eq = detail::TupleClasses<N>::eq;                     \
  inline constexpr auto& Eq_##Name##_op_slash_eq = detail::TupleClasses<N>::ne;                  \
  inline constexpr auto& Ord_##Name##_compare = detail::TupleClasses<N>::compare;                \
  inline constexpr auto& Ord_##Name##_op_lt = detail::TupleClasses<N>::lt;                       \
  inline constexpr auto& Ord_##Name##_op_lt_eq = detail::TupleClasses<N>::le;                    \
  inline constexpr auto& Ord_##Name##_op_gt_eq = detail::TupleClasses<N>::ge;                    \
  inline constexpr auto& Ord_##Name##_max = detail::TupleClasses<N>::max;                        \
  inline constexpr auto& Ord_##Name##_min = detail::TupleClasses<N>::min;                        \
  inline constexpr auto& Ord_##Name##_S_p1Ord = detail::TupleClasses<N>::eq_superclass;          \
  extern const rts::Ref Eq_##Name##_closure, Ord_##Name##_closure, Eq_##Name##_op_eq_eq_closure, \
      Eq_##Name##_op_slash_eq_closure, Ord_##Name##_compare_closure, Ord_##Name##_op_lt_closure, \
      Ord_##Name##_op_lt_eq_closure, Ord_##Name##_op_gt_eq_closure, Ord_##Name##_max_closure,    \
      Ord_##Name##_min_closure, Ord_##Name##_S_p1Ord_closure;

KIV_TUPLE_INSTANCES(KIV_TUPLE_NAMES)
#undef KIV_TUPLE_NAMES

/*
 * Unit: static records.  Every operation evaluates both operands (in the order of the tuples) and
 * gives a constant; Ord_Unit's >= field is Eq_Unit_op_eq_eq and its min field Ord_Unit_max.
 */
rts::Ref Eq_Unit_op_eq_eq(rts::Ref x, rts::Ref y);     // True
rts::Ref Eq_Unit_op_slash_eq(rts::Ref x, rts::Ref y);  // False
rts::Ref Ord_Unit_compare(rts::Ref x, rts::Ref y);     // EQ
rts::Ref Ord_Unit_op_lt(rts::Ref x, rts::Ref y);       // False
rts::Ref Ord_Unit_op_lt_eq(rts::Ref x, rts::Ref y);    // True
rts::Ref Ord_Unit_op_gt(rts::Ref x, rts::Ref y);       // False
rts::Ref Ord_Unit_max(rts::Ref x, rts::Ref y);         // ()

extern const rts::Ref Eq_Unit_op_eq_eq_closure, Eq_Unit_op_slash_eq_closure,
    Ord_Unit_compare_closure, Ord_Unit_op_lt_closure, Ord_Unit_op_lt_eq_closure,
    Ord_Unit_op_gt_closure, Ord_Unit_max_closure;
extern const rts::StaticObj<2> Eq_Unit_closure;
extern const rts::StaticObj<8> Ord_Unit_closure;
extern const rts::Ref Eq_Unit, Ord_Unit;

}  // namespace Kiv::Classes
