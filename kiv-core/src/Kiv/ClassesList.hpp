// Module Kiv.Classes: equality and lexicographic order of lists, equality of type and module names.
#pragma once

#include "Kiv/Classes.data.hpp"
#include "Kiv/Types.hpp"
#include "rts/rts.hpp"

namespace Kiv::Classes {

/*
 * Lists compare element by element from the front, in a loop (no native stack per element): each
 * step evaluates the first list, then the second, then compares the heads; the walk stops at the
 * first difference or the end of either list, leaving the rest unevaluated.  `[]` orders before
 * every cell, a proper prefix before the longer list.  The six operations of an Ord record besides
 * compare are built on its compare (c):
 *
 *   x <= y  =  c x y /= GT        x < y   =  c y x == GT       x > y  =  c x y == GT
 *   x >= y  =  c y x /= GT        max x y =  c x y == GT ? x : y   (a tie gives y)
 *                                 min x y =  c x y == GT ? y : x   (a tie gives x)
 *
 *   Eq_List_Char_op_eq_eq("ab", "ab")  ==>  True;   Ord_List_Int_compare([-1], [0])  ==>  LT
 */

// ---- Records built from the element's record ---------------------------------------------------
// Eq_List allocates two closures over the element's Eq record and the record; Ord_List seven
// closures over the element's Ord record, the suspended Eq record (Ord_List_S_p1Ord) and the
// record.

rts::Ref Eq_List(rts::Ref elem_eq);
rts::Ref Ord_List(rts::Ref elem_ord);

rts::Ref Eq_List_op_eq_eq(rts::Ref elem_eq, rts::Ref x, rts::Ref y);
rts::Ref Eq_List_op_slash_eq(rts::Ref elem_eq, rts::Ref x, rts::Ref y);
rts::Ref Ord_List_compare(rts::Ref elem_ord, rts::Ref x, rts::Ref y);
rts::Ref Ord_List_op_lt(rts::Ref elem_ord, rts::Ref x, rts::Ref y);
rts::Ref Ord_List_op_lt_eq(rts::Ref elem_ord, rts::Ref x, rts::Ref y);
rts::Ref Ord_List_op_gt(rts::Ref elem_ord, rts::Ref x, rts::Ref y);
rts::Ref Ord_List_op_gt_eq(rts::Ref elem_ord, rts::Ref x, rts::Ref y);
rts::Ref Ord_List_max(rts::Ref elem_ord, rts::Ref x, rts::Ref y);
rts::Ref Ord_List_min(rts::Ref elem_ord, rts::Ref x, rts::Ref y);
/// The Eq record of an Ord_List record: Eq_List of the element's Eq record.
rts::Ref Ord_List_S_p1Ord(rts::Ref elem_ord);

extern const rts::Ref Eq_List_closure, Ord_List_closure, Eq_List_op_eq_eq_closure,
    Eq_List_op_slash_eq_closure, Ord_List_compare_closure, Ord_List_op_lt_closure,
    Ord_List_op_lt_eq_closure, Ord_List_op_gt_closure, Ord_List_op_gt_eq_closure,
    Ord_List_max_closure, Ord_List_min_closure, Ord_List_S_p1Ord_closure;

// ---- Static specialisations --------------------------------------------------------------------
// Strings, lists of Int and lists of strings compare their elements directly: no element record, no
// allocation.  Each element pair is evaluated first element first.

#define KIV_LIST_INSTANCE(Inst)                                                                \
  rts::Ref Eq_##Inst##_op_eq_eq(rts::Ref x, rts::Ref y);                                       \
  rts::Ref Eq_##Inst##_op_slash_eq(rts::Ref x, rts::Ref y);                                    \
  rts::Ref Ord_##Inst##_compare(rts::Ref x, rts::Ref y);                                       \
  rts::Ref Ord_##Inst##_op_lt(rts::Ref x, rts::Ref y);                                         \
  rts::Ref Ord_##Inst##_op_lt_eq(rts::Ref x, rts::Ref y);                                      \
  rts::Ref Ord_##Inst##_op_gt(rts::Ref x, rts::Ref y);                                         \
  rts::Ref Ord_##Inst##_op_gt_eq(rts::Ref x, rts::Ref y);                                      \
  rts::Ref Ord_##Inst##_max(rts::Ref x, rts::Ref y);                                           \
  rts::Ref Ord_##Inst##_min(rts::Ref x, rts::Ref y);                                           \
  extern const rts::Ref Eq_##Inst##_op_eq_eq_closure, Eq_##Inst##_op_slash_eq_closure,         \
      Ord_##Inst##_compare_closure, Ord_##Inst##_op_lt_closure, Ord_##Inst##_op_lt_eq_closure, \
      Ord_##Inst##_op_gt_closure, Ord_##Inst##_op_gt_eq_closure, Ord_##Inst##_max_closure,     \
      Ord_##Inst##_min_closure;                                                                \
  extern const rts::StaticObj<2> Eq_##Inst##_closure;                                          \
  extern const rts::StaticObj<8> Ord_##Inst##_closure;                                         \
  extern const rts::Ref Eq_##Inst, Ord_##Inst;

KIV_LIST_INSTANCE(List_Char)       // [Char]: code points, unsigned
KIV_LIST_INSTANCE(List_Int)        // [Int]: signed 64-bit values
KIV_LIST_INSTANCE(List_List_Char)  // [[Char]]: each element by the [Char] operations
#undef KIV_LIST_INSTANCE

// ---- Type and module names ---------------------------------------------------------------------
// Two TrNameS are equal only at the same address (the bytes are not read); a TrNameS against a
// TrNameD decodes the literal and compares it as a string, the decoded text always on the same side
// as its name.  Modules compare package names first and skip the module names when those differ.

rts::Ref Eq_TrName_op_eq_eq(rts::Ref x, rts::Ref y);
rts::Ref Eq_TrName_op_slash_eq(rts::Ref x, rts::Ref y);
rts::Ref Eq_Module_op_eq_eq(rts::Ref x, rts::Ref y);
rts::Ref Eq_Module_op_slash_eq(rts::Ref x, rts::Ref y);

extern const rts::Ref Eq_TrName_op_eq_eq_closure, Eq_TrName_op_slash_eq_closure,
    Eq_Module_op_eq_eq_closure, Eq_Module_op_slash_eq_closure;
extern const rts::StaticObj<2> Eq_TrName_closure, Eq_Module_closure;
extern const rts::Ref Eq_TrName, Eq_Module;

}  // namespace Kiv::Classes
