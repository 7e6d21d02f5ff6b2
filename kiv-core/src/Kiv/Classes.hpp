// Module Kiv.Classes: the equality and ordering classes, their selectors, defaults and instances.
#pragma once

#include "Kiv/Classes.data.hpp"
#include "Kiv/ClassesMeta.data.hpp"
#include "Kiv/Types.hpp"
#include "rts/rts.hpp"

namespace Kiv::Classes {

/*
 * A class is a record of operations that travels beside the values it compares (Classes.data):
 *
 *   C:Eq   [==][/=]
 *   C:Ord  [Eq record][compare][<][<=][>][>=][max][min]
 *
 * Every field is a reference, stored unevaluated; every operation is a function value of two
 * arguments, applied with rts::apply.  Records of concrete types are static objects; records of
 * lists and tuples are built by their dictionary functions, with the Eq record of an Ord record
 * left suspended until first selected.
 *
 * Results are the shared False/True/LT/EQ/GT objects or one of the arguments itself; nothing on a
 * comparison path allocates.  Code that looks at a result returned by a record's operation tells
 * the values apart by tag, never by object identity: a library may hold its own static `True`.
 */

// ---- Selectors ---------------------------------------------------------------------------------
// Each evaluates the record, then the selected field, and returns the field's value.
//   rts::apply(compare(Ord_Int), x, y)  ==>  LT, EQ or GT

namespace detail {
inline rts::Ref select(rts::Ref record, unsigned field) {
  return rts::eval(rts::field(rts::eval(record).obj(), field));
}
}  // namespace detail

/// The Eq record inside an Ord record.  A suspended superclass is evaluated once and then shared.
inline rts::Ref S_p1Ord(rts::Ref ord) { return detail::select(ord, 0); }
inline rts::Ref compare(rts::Ref ord) { return detail::select(ord, 1); }
inline rts::Ref op_lt(rts::Ref ord) { return detail::select(ord, 2); }
inline rts::Ref op_lt_eq(rts::Ref ord) { return detail::select(ord, 3); }
inline rts::Ref op_gt(rts::Ref ord) { return detail::select(ord, 4); }
inline rts::Ref op_gt_eq(rts::Ref ord) { return detail::select(ord, 5); }
inline rts::Ref max(rts::Ref ord) { return detail::select(ord, 6); }
inline rts::Ref min(rts::Ref ord) { return detail::select(ord, 7); }
inline rts::Ref op_eq_eq(rts::Ref eq) { return detail::select(eq, 0); }
inline rts::Ref op_slash_eq(rts::Ref eq) { return detail::select(eq, 1); }

/// Implicit parameters: an IP record is the parameter's value itself, so `ip` only evaluates it.
inline rts::Ref ip(rts::Ref record) { return rts::eval(record); }

extern const rts::Ref S_p1Ord_closure, compare_closure, op_lt_closure, op_lt_eq_closure,
    op_gt_closure, op_gt_eq_closure, max_closure, min_closure, op_eq_eq_closure,
    op_slash_eq_closure, ip_closure;

// ---- Class defaults ----------------------------------------------------------------------------
// The fallbacks of an instance that does not write an operation itself: record first, then the
// two values x and y, which only the operations they call evaluate.  Each calls exactly one
// operation of the record, except compare (== of the Eq record, then <= when == says False).
//   Ord_default_max(ord, x, y)  ==>  y itself whenever x <= y, else x itself

rts::Ref Eq_default_op_eq_eq(rts::Ref eq, rts::Ref x, rts::Ref y);     // not (x /= y)
rts::Ref Eq_default_op_slash_eq(rts::Ref eq, rts::Ref x, rts::Ref y);  // not (x == y)
rts::Ref Ord_default_compare(rts::Ref ord, rts::Ref x, rts::Ref y);
rts::Ref Ord_default_op_lt(rts::Ref ord, rts::Ref x, rts::Ref y);     // not (y <= x)
rts::Ref Ord_default_op_lt_eq(rts::Ref ord, rts::Ref x, rts::Ref y);  // compare x y /= GT
rts::Ref Ord_default_op_gt(rts::Ref ord, rts::Ref x, rts::Ref y);     // not (x <= y)
rts::Ref Ord_default_op_gt_eq(rts::Ref ord, rts::Ref x, rts::Ref y);  // y <= x
rts::Ref Ord_default_max(rts::Ref ord, rts::Ref x, rts::Ref y);
rts::Ref Ord_default_min(rts::Ref ord, rts::Ref x, rts::Ref y);

extern const rts::Ref Eq_default_op_eq_eq_closure, Eq_default_op_slash_eq_closure,
    Ord_default_compare_closure, Ord_default_op_lt_closure, Ord_default_op_lt_eq_closure,
    Ord_default_op_gt_closure, Ord_default_op_gt_eq_closure, Ord_default_max_closure,
    Ord_default_min_closure;

// ---- Boolean connectives -----------------------------------------------------------------------
// The second operand is left alone when the first decides, and is otherwise the result itself.
//   op_amp_amp(False, e)  ==>  False (e untouched);   op_amp_amp(True, e)  ==>  e

rts::Ref op_amp_amp(rts::Ref a, rts::Ref b);
rts::Ref op_bar_bar(rts::Ref a, rts::Ref b);
rts::Ref not_(rts::Ref a);

extern const rts::Ref op_amp_amp_closure, op_bar_bar_closure, not_closure;

}  // namespace Kiv::Classes

#include "Kiv/CTuples.hpp"
#include "Kiv/ClassesList.hpp"
#include "Kiv/ClassesPrim.hpp"
#include "Kiv/ClassesTuple.hpp"
#include "Kiv/FloorDiv.hpp"
