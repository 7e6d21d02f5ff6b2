// Module Kiv.Classes: selectors as function values, the class defaults and the Boolean connectives.
#include "Kiv/Classes.hpp"

#include "Kiv/ClassesInternal.hpp"

namespace Kiv::Classes {

using namespace detail;

KIV_FUN_VALUE(S_p1Ord);
KIV_FUN_VALUE(compare);
KIV_FUN_VALUE(op_lt);
KIV_FUN_VALUE(op_lt_eq);
KIV_FUN_VALUE(op_gt);
KIV_FUN_VALUE(op_gt_eq);
KIV_FUN_VALUE(max);
KIV_FUN_VALUE(min);
KIV_FUN_VALUE(op_eq_eq);
KIV_FUN_VALUE(op_slash_eq);
KIV_FUN_VALUE(ip);

// ---- Class defaults ----------------------------------------------------------------------------
// Each one reaches the record's operations through the selectors, so a record whose own field is
// a default sees every other field as the instance wrote it.

Ref Eq_default_op_eq_eq(Ref eq, Ref x, Ref y) { return negate(call(op_slash_eq(eq), x, y)); }

Ref Eq_default_op_slash_eq(Ref eq, Ref x, Ref y) { return negate(call(op_eq_eq(eq), x, y)); }

Ref Ord_default_compare(Ref ord, Ref x, Ref y) {
  if (Types::unbox_bool(call(op_eq_eq(S_p1Ord(ord)), x, y))) return Types::EQ;
  return Types::unbox_bool(call(op_lt_eq(ord), x, y)) ? Types::LT : Types::GT;
}

Ref Ord_default_op_lt_eq(Ref ord, Ref x, Ref y) {
  return Types::box_bool(ordering(call(compare(ord), x, y)) != kGT);
}

Ref Ord_default_op_lt(Ref ord, Ref x, Ref y) { return negate(call(op_lt_eq(ord), y, x)); }

Ref Ord_default_op_gt(Ref ord, Ref x, Ref y) { return negate(call(op_lt_eq(ord), x, y)); }

// y <= x is the answer as it stands; whoever looks at it evaluates it.
Ref Ord_default_op_gt_eq(Ref ord, Ref x, Ref y) { return call(op_lt_eq(ord), y, x); }

Ref Ord_default_max(Ref ord, Ref x, Ref y) {
  return Types::unbox_bool(call(op_lt_eq(ord), x, y)) ? y : x;
}

Ref Ord_default_min(Ref ord, Ref x, Ref y) {
  return Types::unbox_bool(call(op_lt_eq(ord), x, y)) ? x : y;
}

KIV_FUN_VALUE(Eq_default_op_eq_eq);
KIV_FUN_VALUE(Eq_default_op_slash_eq);
KIV_FUN_VALUE(Ord_default_compare);
KIV_FUN_VALUE(Ord_default_op_lt);
KIV_FUN_VALUE(Ord_default_op_lt_eq);
KIV_FUN_VALUE(Ord_default_op_gt);
KIV_FUN_VALUE(Ord_default_op_gt_eq);
KIV_FUN_VALUE(Ord_default_max);
KIV_FUN_VALUE(Ord_default_min);

// ---- Boolean connectives -----------------------------------------------------------------------
// The second operand is returned as it is, unevaluated: it is the result, and the caller demands
// it.

Ref op_amp_amp(Ref a, Ref b) { return Types::unbox_bool(a) ? b : Types::False; }

Ref op_bar_bar(Ref a, Ref b) { return Types::unbox_bool(a) ? Types::True : b; }

Ref not_(Ref a) { return negate(a); }

KIV_FUN_VALUE(op_amp_amp);
KIV_FUN_VALUE(op_bar_bar);
constinit const rts::Ref not_closure = RTS_FUN(not_);  // a name ending in _ takes "closure"

}  // namespace Kiv::Classes
