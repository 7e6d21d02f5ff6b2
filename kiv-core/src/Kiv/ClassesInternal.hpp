// Helpers shared by the instance files of Kiv.Classes: reading results, static records.
#pragma once

#include "Kiv/Classes.hpp"

namespace Kiv::Classes::detail {

using rts::Ref;

/*
 * Results of operations we call through a record may be unevaluated, and may be a library's own
 * static False or True rather than ours: look at the tag.
 */
enum : unsigned { kFalse = Types::False_con, kTrue = Types::True_con };
enum : unsigned { kLT = Types::LT_con, kEQ = Types::EQ_con, kGT = Types::GT_con };

inline unsigned ordering(Ref o) { return rts::eval(o).tag(); }

// The shared objects, chosen by table read.
inline Ref ordering_of(unsigned tag) { return Types::Ordering_closure_tbl[tag - 1]; }
inline Ref negate(Ref b) { return Types::box_bool(!Types::unbox_bool(b)); }

// Applying an operation taken from a record to two values.
inline Ref call(Ref op, Ref x, Ref y) { return rts::apply(op, x, y); }

}  // namespace Kiv::Classes::detail

/*
 * Static data, emitted as relocations (kiv-rts's rts/object.hpp, on Ref: no constexpr function may
 * sit between the address and the initialiser, or the compiler falls back to start-up code).
 */

// f_closure: the static function value of f.
#define KIV_FUN_VALUE(f) constinit const rts::Ref f##_closure = RTS_FUN(f)

// A static C:Eq record `name` (its object `name_closure`) of two functions.
#define KIV_EQ_RECORD(name, eq, ne)                                                       \
  constinit const rts::StaticObj<2> name##_closure{&C_Eq_info.info,                       \
                                                   {RTS_FUN(eq).bits, RTS_FUN(ne).bits}}; \
  constinit const rts::Ref name = RTS_TAGGED(name##_closure, C_Eq_tag)

// A static C:Ord record over the static Eq record `eq_record` and seven functions.
#define KIV_ORD_RECORD(name, eq_record, cmp, lt, le, gt, ge, mx, mn)                               \
  constinit const rts::StaticObj<8> name##_closure{                                                \
      &C_Ord_info.info,                                                                            \
      {RTS_TAGGED(eq_record##_closure, C_Eq_tag).bits, RTS_FUN(cmp).bits, RTS_FUN(lt).bits,        \
       RTS_FUN(le).bits, RTS_FUN(gt).bits, RTS_FUN(ge).bits, RTS_FUN(mx).bits, RTS_FUN(mn).bits}}; \
  constinit const rts::Ref name = RTS_TAGGED(name##_closure, C_Ord_tag)
