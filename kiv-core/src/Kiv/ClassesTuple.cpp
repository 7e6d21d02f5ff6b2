// Module Kiv.Classes: the tuple instances (one template for every size) and the unit records.
#include "Kiv/ClassesInternal.hpp"
#include "Kiv/Tuple.data.hpp"

namespace Kiv::Classes {

using namespace detail;

namespace detail {

namespace {

// Component i of an evaluated tuple, as it is (unevaluated).
inline Ref component(Ref tuple, size_t i) { return rts::field(tuple.obj(), unsigned(i)); }

// Stage 1: both operands to their constructor, `first` first.
struct Evaluated {
  // The evaluated operands, always in argument order, whichever was evaluated first.
  Ref x, y;
};
inline Evaluated x_then_y(Ref x, Ref y) {
  x = rts::eval(x);
  // The braced initialiser runs after x has been evaluated, so y is evaluated second.
  return {x, rts::eval(y)};
}
inline Evaluated y_then_x(Ref x, Ref y) {
  y = rts::eval(y);
  // The result is still {x, y}, so callers destructure both helpers the same way.
  return {rts::eval(x), y};
}

/*
 * Stage 2 of x < y on evaluated tuples: the components' compare before the last component, the
 * last one's < after.  The answer is True, False, or the last component's result as it stands.
 */
template <size_t N>
Ref less(const Ref (&ords)[N], Ref x, Ref y) {
  // Runs over all components except the last. For N = 1 it does not run, and the single
  // component's < decides.
  for (size_t i = 0; i + 1 < N; i++) {
    unsigned c = ordering(call(compare(ords[i]), component(x, i), component(y, i)));
    // The first non-EQ compare decides: LT gives True and GT gives False. For example, (1, a) <
    // (2, b) is True, and a and b are never touched.
    if (c != kEQ) return Types::box_bool(c == kLT);
  }
  // The last component's < result is returned as it stands, neither unboxed nor re-boxed.
  return call(op_lt(ords[N - 1]), component(x, N - 1), component(y, N - 1));
}

}  // namespace

template <size_t N, size_t... I>
Ref TupleClasses<N, std::index_sequence<I...>>::eq(R<I>... eqs, Ref x, Ref y) {
  // Copies the record pack into an array, in component order, so the loop can index it.
  const Ref records[N] = {eqs...};
  auto [a, b] = x_then_y(x, y);
  for (size_t i = 0; i + 1 < N; i++)
    if (!Types::unbox_bool(call(op_eq_eq(records[i]), component(a, i), component(b, i))))
      return Types::False;
  return call(op_eq_eq(records[N - 1]), component(a, N - 1), component(b, N - 1));
}

template <size_t N, size_t... I>
Ref TupleClasses<N, std::index_sequence<I...>>::ne(R<I>... eqs, Ref x, Ref y) {
  // /= is defined as the negation of the tuple's ==, so no component /= is called.
  return negate(eq(eqs..., x, y));
}

template <size_t N, size_t... I>
Ref TupleClasses<N, std::index_sequence<I...>>::compare(R<I>... ords, Ref x, Ref y) {
  const Ref records[N] = {ords...};
  auto [a, b] = x_then_y(x, y);
  for (size_t i = 0; i + 1 < N; i++) {
    // Qualified because the member function compare would otherwise hide the record selector
    // Classes::compare during name lookup.
    unsigned c = ordering(call(Classes::compare(records[i]), component(a, i), component(b, i)));
    // Rebuilds the Ordering value from its constructor number c.
    if (c != kEQ) return ordering_of(c);
  }
  return call(Classes::compare(records[N - 1]), component(a, N - 1), component(b, N - 1));
}

template <size_t N, size_t... I>
Ref TupleClasses<N, std::index_sequence<I...>>::lt(R<I>... ords, Ref x, Ref y) {
  const Ref records[N] = {ords...};
  auto [a, b] = x_then_y(x, y);
  return less(records, a, b);
}

template <size_t N, size_t... I>
Ref TupleClasses<N, std::index_sequence<I...>>::gt_by_lt(R<I>... ords, Ref x, Ref y) {
  // lt(y, x) runs x_then_y on its own arguments, so y is evaluated first.
  return lt(ords..., y, x);
}

template <size_t N, size_t... I>
Ref TupleClasses<N, std::index_sequence<I...>>::ge(R<I>... ords, Ref x, Ref y) {
  const Ref records[N] = {ords...};
  auto [a, b] = x_then_y(x, y);
  // x >= y is computed as not (x < y).
  return negate(less(records, a, b));
}

// <=, max and min are "not (y < x)"; pairs alone evaluate their operands in the reading order.
template <size_t N>
inline Evaluated le_order(Ref x, Ref y) {
  // For pairs the order is x then y; for Solo and for 3 to 15 components it is y then x.
  return N == 2 ? x_then_y(x, y) : y_then_x(x, y);
}

template <size_t N, size_t... I>
Ref TupleClasses<N, std::index_sequence<I...>>::le(R<I>... ords, Ref x, Ref y) {
  const Ref records[N] = {ords...};
  auto [a, b] = le_order<N>(x, y);
  // less(records, b, a) computes y < x, and the result is negated.
  return negate(less(records, b, a));
}

template <size_t N, size_t... I>
Ref TupleClasses<N, std::index_sequence<I...>>::max(R<I>... ords, Ref x, Ref y) {
  const Ref records[N] = {ords...};
  auto [a, b] = le_order<N>(x, y);
  // x is returned only when y < x, so a tie returns y.
  return Types::unbox_bool(less(records, b, a)) ? a : b;
}

template <size_t N, size_t... I>
Ref TupleClasses<N, std::index_sequence<I...>>::min(R<I>... ords, Ref x, Ref y) {
  const Ref records[N] = {ords...};
  auto [a, b] = le_order<N>(x, y);
  // y is returned only when y < x, so a tie returns x.
  return Types::unbox_bool(less(records, b, a)) ? b : a;
}

template <size_t N, size_t... I>
Ref TupleClasses<N, std::index_sequence<I...>>::eq_record(R<I>... eqs) {
  // Both closures capture the component Eq records; nothing is evaluated here.
  return C_Eq(rts::closure<&eq>(eqs...), rts::closure<&ne>(eqs...));
}

template <size_t N, size_t... I>
Ref TupleClasses<N, std::index_sequence<I...>>::eq_superclass(R<I>... ords) {
  const Ref records[N] = {ords...};
  Ref eqs[N];
  // i runs from N - 1 down to 0, so the last component's Eq record is selected first. For N = 3
  // the order is 2, 1, 0; eqs[I]... then passes them back in component order.
  for (size_t i = N; i-- > 0;) eqs[i] = S_p1Ord(records[i]);
  return eq_record(eqs[I]...);
}

template <size_t N, size_t... I>
Ref TupleClasses<N, std::index_sequence<I...>>::ord_record(R<I>... ords) {
  // The Eq field is a thunk of eq_superclass, built when first forced. The > field is gt_by_lt.
  // The fields are ordered Eq, compare, <, <=, >, >=, max, min.
  return C_Ord(rts::thunk<&eq_superclass>(ords...), rts::closure<&compare>(ords...),
               rts::closure<&lt>(ords...), rts::closure<&le>(ords...),
               rts::closure<&gt_by_lt>(ords...), rts::closure<&ge>(ords...),
               rts::closure<&max>(ords...), rts::closure<&min>(ords...));
}

}  // namespace detail

// Explicitly instantiates TupleClasses<N>, matching the extern template in the header. The names
// listed match that header's list, which has no _op_gt.
#define KIV_TUPLE_DEFINITIONS(Name, N)     \
  template struct detail::TupleClasses<N>; \
  KIV_FUN_VALUE(Eq_##Name);                \
  KIV_FUN_VALUE(Ord_##Name);               \
  KIV_FUN_VALUE(Eq_##Name##_op_eq_eq);     \
  KIV_FUN_VALUE(Eq_##Name##_op_slash_eq);  \
  KIV_FUN_VALUE(Ord_##Name##_compare);     \
  KIV_FUN_VALUE(Ord_##Name##_op_lt);       \
  KIV_FUN_VALUE(Ord_##Name##_op_lt_eq);    \
  KIV_FUN_VALUE(Ord_##Name##_op_gt_eq);    \
  KIV_FUN_VALUE(Ord_##Name##_max);         \
  KIV_FUN_VALUE(Ord_##Name##_min);         \
  KIV_FUN_VALUE(Ord_##Name##_S_p1Ord);

// Expands once per size: Solo and Tuple2 through Tuple15.
KIV_TUPLE_INSTANCES(KIV_TUPLE_DEFINITIONS)

// ---- Unit --------------------------------------------------------------------------------------

Ref Eq_Unit_op_eq_eq(Ref x, Ref y) {
  // The result is discarded; the call is made only to evaluate both operands, x first.
  x_then_y(x, y);
  return Types::True;
}
Ref Eq_Unit_op_slash_eq(Ref x, Ref y) {
  x_then_y(x, y);
  return Types::False;
}
Ref Ord_Unit_compare(Ref x, Ref y) {
  x_then_y(x, y);
  return Types::EQ;
}
Ref Ord_Unit_op_lt(Ref x, Ref y) {
  x_then_y(x, y);
  return Types::False;
}
Ref Ord_Unit_op_lt_eq(Ref x, Ref y) {
  // Evaluates y first, like tuple <= and >.
  y_then_x(x, y);
  return Types::True;
}
Ref Ord_Unit_op_gt(Ref x, Ref y) {
  y_then_x(x, y);
  return Types::False;
}
Ref Ord_Unit_max(Ref x, Ref y) {
  // Also used as Ord_Unit's min field, so min evaluates y before x as well.
  y_then_x(x, y);
  return Tuple::Unit;
}

KIV_FUN_VALUE(Eq_Unit_op_eq_eq);
KIV_FUN_VALUE(Eq_Unit_op_slash_eq);
KIV_FUN_VALUE(Ord_Unit_compare);
KIV_FUN_VALUE(Ord_Unit_op_lt);
KIV_FUN_VALUE(Ord_Unit_op_lt_eq);
KIV_FUN_VALUE(Ord_Unit_op_gt);
KIV_FUN_VALUE(Ord_Unit_max);

KIV_EQ_RECORD(Eq_Unit, Eq_Unit_op_eq_eq, Eq_Unit_op_slash_eq);
// The >= field (Eq_Unit_op_eq_eq) is constant True after evaluating x then y. The min field
// (Ord_Unit_max) is constant (). Both are what Unit's own >= and min would return.
KIV_ORD_RECORD(Ord_Unit, Eq_Unit, Ord_Unit_compare, Ord_Unit_op_lt, Ord_Unit_op_lt_eq,
               Ord_Unit_op_gt, Eq_Unit_op_eq_eq, Ord_Unit_max, Ord_Unit_max);

}  // namespace Kiv::Classes
