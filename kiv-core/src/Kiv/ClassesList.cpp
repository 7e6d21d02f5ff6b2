// Module Kiv.Classes: Eq and Ord of lists (generic, and static for [Char], [Int] and [[Char]]) and
// Eq of the type-metadata names TrName and Module.
#include "Kiv/CString.hpp"
#include "Kiv/ClassesInternal.hpp"

namespace Kiv::Classes {

using namespace detail;

// ---- The walks ---------------------------------------------------------------------------------
// One loop each, over an element policy with eq(a, b) -> bool and cmp(a, b) -> kLT/kEQ/kGT.

namespace {

constexpr unsigned kNil = Types::Nil_con;

template <class Elem>
bool list_equal(Elem& elem, Ref x, Ref y) {
  for (;;) {
    x = rts::eval(x);
    if (x.tag() == kNil) return rts::eval(y).tag() == kNil;
    y = rts::eval(y);
    if (y.tag() == kNil) return false;
    const rts::Obj* a = x.obj();
    const rts::Obj* b = y.obj();
    if (!elem.eq(Types::op_colon_field<0>(a), Types::op_colon_field<0>(b))) return false;
    x = Types::op_colon_field<1>(a);
    y = Types::op_colon_field<1>(b);
  }
}

template <class Elem>
unsigned list_compare(Elem& elem, Ref x, Ref y) {
  for (;;) {
    x = rts::eval(x);
    if (x.tag() == kNil) return rts::eval(y).tag() == kNil ? kEQ : kLT;
    y = rts::eval(y);
    if (y.tag() == kNil) return kGT;
    const rts::Obj* a = x.obj();
    const rts::Obj* b = y.obj();
    if (unsigned c = elem.cmp(Types::op_colon_field<0>(a), Types::op_colon_field<0>(b)); c != kEQ)
      return c;
    x = Types::op_colon_field<1>(a);
    y = Types::op_colon_field<1>(b);
  }
}

// Elements that are boxes of one machine word (Int, Char): evaluate a, then b, and compare the
// words.
template <class T, T (*Unbox)(Ref)>
struct ByBox {
  static T value(Ref box) { return Unbox(box); }
  bool eq(Ref a, Ref b) {
    T u = value(a);
    return u == value(b);
  }
  unsigned cmp(Ref a, Ref b) {
    T u = value(a), v = value(b);
    return u == v ? kEQ : u > v ? kGT : kLT;
  }
};

}  // namespace

/*
 * The six operations of a list Ord record besides compare, from its compare `cmp` (giving
 * kLT/kEQ/kGT); the optional last argument names the element record the generic ones take first.
 * max and min have evaluated both lists' first cells, so they return the evaluated references.
 */
#define KIV_ORD_FROM_LIST_COMPARE(Inst, cmp, ...)                         \
  Ref Inst##_op_lt_eq(__VA_OPT__(Ref __VA_ARGS__, ) Ref x, Ref y) {       \
    return Types::box_bool(cmp(__VA_OPT__(__VA_ARGS__, ) x, y) != kGT);   \
  }                                                                       \
  Ref Inst##_op_lt(__VA_OPT__(Ref __VA_ARGS__, ) Ref x, Ref y) {          \
    return Types::box_bool(cmp(__VA_OPT__(__VA_ARGS__, ) y, x) == kGT);   \
  }                                                                       \
  Ref Inst##_op_gt(__VA_OPT__(Ref __VA_ARGS__, ) Ref x, Ref y) {          \
    return Types::box_bool(cmp(__VA_OPT__(__VA_ARGS__, ) x, y) == kGT);   \
  }                                                                       \
  Ref Inst##_op_gt_eq(__VA_OPT__(Ref __VA_ARGS__, ) Ref x, Ref y) {       \
    return Types::box_bool(cmp(__VA_OPT__(__VA_ARGS__, ) y, x) != kGT);   \
  }                                                                       \
  Ref Inst##_max(__VA_OPT__(Ref __VA_ARGS__, ) Ref x, Ref y) {            \
    return rts::eval(cmp(__VA_OPT__(__VA_ARGS__, ) x, y) == kGT ? x : y); \
  }                                                                       \
  Ref Inst##_min(__VA_OPT__(Ref __VA_ARGS__, ) Ref x, Ref y) {            \
    return rts::eval(cmp(__VA_OPT__(__VA_ARGS__, ) x, y) == kGT ? y : x); \
  }

// ---- Records built from the element's record ---------------------------------------------------

namespace {

// The element operations of a generic record, selected from it the first time a pair of heads is
// compared: two empty lists never touch the element record.
class ByRecord {
 public:
  using Ref = rts::Ref;
  explicit ByRecord(Ref record) : record_(record) {}

  bool eq(Ref a, Ref b) {
    if (op_.null()) op_ = op_eq_eq(record_);
    return Types::unbox_bool(call(op_, a, b));
  }
  unsigned cmp(Ref a, Ref b) {
    if (op_.null()) op_ = compare(record_);
    return ordering(call(op_, a, b));
  }

 private:
  Ref record_;
  Ref op_{0};
};

unsigned compare_by_record(Ref elem_ord, Ref x, Ref y) {
  ByRecord elem(elem_ord);
  return list_compare(elem, x, y);
}

}  // namespace

Ref Eq_List_op_eq_eq(Ref elem_eq, Ref x, Ref y) {
  ByRecord elem(elem_eq);
  return Types::box_bool(list_equal(elem, x, y));
}

Ref Eq_List_op_slash_eq(Ref elem_eq, Ref x, Ref y) {
  ByRecord elem(elem_eq);
  return Types::box_bool(!list_equal(elem, x, y));
}

Ref Ord_List_compare(Ref elem_ord, Ref x, Ref y) {
  return ordering_of(compare_by_record(elem_ord, x, y));
}

KIV_ORD_FROM_LIST_COMPARE(Ord_List, compare_by_record, elem_ord)

Ref Eq_List(Ref elem_eq) {
  return C_Eq(rts::closure<Eq_List_op_eq_eq>(elem_eq), rts::closure<Eq_List_op_slash_eq>(elem_eq));
}

Ref Ord_List_S_p1Ord(Ref elem_ord) { return Eq_List(S_p1Ord(elem_ord)); }

Ref Ord_List(Ref o) {
  return C_Ord(rts::thunk<Ord_List_S_p1Ord>(o), rts::closure<Ord_List_compare>(o),
               rts::closure<Ord_List_op_lt>(o), rts::closure<Ord_List_op_lt_eq>(o),
               rts::closure<Ord_List_op_gt>(o), rts::closure<Ord_List_op_gt_eq>(o),
               rts::closure<Ord_List_max>(o), rts::closure<Ord_List_min>(o));
}

KIV_FUN_VALUE(Eq_List);
KIV_FUN_VALUE(Ord_List);
KIV_FUN_VALUE(Eq_List_op_eq_eq);
KIV_FUN_VALUE(Eq_List_op_slash_eq);
KIV_FUN_VALUE(Ord_List_compare);
KIV_FUN_VALUE(Ord_List_op_lt);
KIV_FUN_VALUE(Ord_List_op_lt_eq);
KIV_FUN_VALUE(Ord_List_op_gt);
KIV_FUN_VALUE(Ord_List_op_gt_eq);
KIV_FUN_VALUE(Ord_List_max);
KIV_FUN_VALUE(Ord_List_min);
KIV_FUN_VALUE(Ord_List_S_p1Ord);

// ---- Static specialisations --------------------------------------------------------------------

namespace {

template <class Elem>
bool equal(Ref x, Ref y) {
  Elem elem;
  return list_equal(elem, x, y);
}
template <class Elem>
unsigned order(Ref x, Ref y) {
  Elem elem;
  return list_compare(elem, x, y);
}

using ByInt = ByBox<int64_t, Types::unbox_int>;
using ByChar = ByBox<char32_t, Types::unbox_char>;

// Strings of strings: each pair of elements is itself a pair of strings.
struct ByString {
  bool eq(Ref a, Ref b) { return equal<ByChar>(a, b); }
  unsigned cmp(Ref a, Ref b) { return order<ByChar>(a, b); }
};

}  // namespace

#define KIV_STATIC_LIST_INSTANCE(Inst, Elem)                                                \
  Ref Eq_##Inst##_op_eq_eq(Ref x, Ref y) { return Types::box_bool(equal<Elem>(x, y)); }     \
  Ref Eq_##Inst##_op_slash_eq(Ref x, Ref y) { return Types::box_bool(!equal<Elem>(x, y)); } \
  Ref Ord_##Inst##_compare(Ref x, Ref y) { return ordering_of(order<Elem>(x, y)); }         \
  KIV_ORD_FROM_LIST_COMPARE(Ord_##Inst, order<Elem>)                                        \
  KIV_FUN_VALUE(Eq_##Inst##_op_eq_eq);                                                      \
  KIV_FUN_VALUE(Eq_##Inst##_op_slash_eq);                                                   \
  KIV_FUN_VALUE(Ord_##Inst##_compare);                                                      \
  KIV_FUN_VALUE(Ord_##Inst##_op_lt);                                                        \
  KIV_FUN_VALUE(Ord_##Inst##_op_lt_eq);                                                     \
  KIV_FUN_VALUE(Ord_##Inst##_op_gt);                                                        \
  KIV_FUN_VALUE(Ord_##Inst##_op_gt_eq);                                                     \
  KIV_FUN_VALUE(Ord_##Inst##_max);                                                          \
  KIV_FUN_VALUE(Ord_##Inst##_min);                                                          \
  KIV_EQ_RECORD(Eq_##Inst, Eq_##Inst##_op_eq_eq, Eq_##Inst##_op_slash_eq);                  \
  KIV_ORD_RECORD(Ord_##Inst, Eq_##Inst, Ord_##Inst##_compare, Ord_##Inst##_op_lt,           \
                 Ord_##Inst##_op_lt_eq, Ord_##Inst##_op_gt, Ord_##Inst##_op_gt_eq,          \
                 Ord_##Inst##_max, Ord_##Inst##_min)

KIV_STATIC_LIST_INSTANCE(List_Char, ByChar);
KIV_STATIC_LIST_INSTANCE(List_Int, ByInt);
KIV_STATIC_LIST_INSTANCE(List_List_Char, ByString);

// ---- Type and module names ---------------------------------------------------------------------

namespace {

enum : unsigned { kTrNameS = Types::TrNameS_con, kTrNameD = Types::TrNameD_con };

// The text of an evaluated name as a character list; a literal is decoded on demand.
Ref text(Ref name) {
  const rts::Obj* o = name.obj();
  if (name.tag() == kTrNameD) return Types::TrNameD_field<0>(o);
  return CString::unpackCString_h(Types::TrNameS_field<0>(o));
}

bool same_name(Ref x, Ref y) {
  x = rts::eval(x);
  y = rts::eval(y);
  // Two literals are one name only at one address: a library keeps each text once.
  if (x.tag() == kTrNameS && y.tag() == kTrNameS)
    return Types::TrNameS_field<0>(x) == Types::TrNameS_field<0>(y);
  return Types::unbox_bool(Eq_List_Char_op_eq_eq(text(x), text(y)));
}

// Modules: the package names first; the module names only when those agree.
bool same_module(Ref x, Ref y) {
  x = rts::eval(x);
  y = rts::eval(y);
  const rts::Obj* a = x.obj();
  const rts::Obj* b = y.obj();
  return same_name(rts::field(a, Types::Module_slot[0]), rts::field(b, Types::Module_slot[0])) &&
         same_name(rts::field(a, Types::Module_slot[1]), rts::field(b, Types::Module_slot[1]));
}

}  // namespace

Ref Eq_TrName_op_eq_eq(Ref x, Ref y) { return Types::box_bool(same_name(x, y)); }
Ref Eq_TrName_op_slash_eq(Ref x, Ref y) { return Types::box_bool(!same_name(x, y)); }
Ref Eq_Module_op_eq_eq(Ref x, Ref y) { return Types::box_bool(same_module(x, y)); }
Ref Eq_Module_op_slash_eq(Ref x, Ref y) { return Types::box_bool(!same_module(x, y)); }

KIV_FUN_VALUE(Eq_TrName_op_eq_eq);
KIV_FUN_VALUE(Eq_TrName_op_slash_eq);
KIV_FUN_VALUE(Eq_Module_op_eq_eq);
KIV_FUN_VALUE(Eq_Module_op_slash_eq);

KIV_EQ_RECORD(Eq_TrName, Eq_TrName_op_eq_eq, Eq_TrName_op_slash_eq);
KIV_EQ_RECORD(Eq_Module, Eq_Module_op_eq_eq, Eq_Module_op_slash_eq);

}  // namespace Kiv::Classes
