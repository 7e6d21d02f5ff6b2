// Test fixtures for the Kiv.Classes tests: boxes, failing operands, counted operations, lists.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>

#include "Kiv/Classes.hpp"
#include "Kiv/Tuple.data.hpp"

namespace fixtures {

using rts::Ref;
namespace KT = Kiv::Types;

inline Ref I(int64_t v) { return KT::I_h(v); }
inline Ref W(uint64_t v) { return KT::W_h(v); }
inline Ref C(uint64_t v) { return KT::C_h(v); }
inline Ref D(double v) { return KT::D_h(v); }
inline Ref F(float v) { return KT::F_h(v); }

// ---- Failing operands --------------------------------------------------------------------------
// fails(n) is a suspension that raises the Int n when demanded; failure(body) runs body and gives
// the n it raised, or 0 when it raised nothing.

inline Ref raise_int(int64_t n) { rts::raise(KT::I_h(n)); }
inline Ref fails(int64_t n) { return rts::thunk<raise_int>(n); }

template <class Body>
int64_t failure(Body&& body) {
  try {
    body();
  } catch (const rts::LangException& e) {
    return int64_t(rts::raw_field(rts::eval(e.value()).obj(), 0));
  }
  return 0;
}

// A suspension of a value that is already there: makes every operand arrive unevaluated.
inline Ref same(Ref v) { return v; }
inline Ref later(Ref v) { return rts::thunk<same>(v); }

// konst_op(k) is a function value of two arguments that gives k and looks at neither.
inline Ref konst(Ref k, Ref, Ref) { return k; }
inline Ref konst_op(Ref k) { return rts::closure<konst>(k); }

// ---- Counted operations ------------------------------------------------------------------------
// counted(op, &n) is a function value of two arguments that adds 1 to n and then applies op.

inline Ref count_and_apply(Ref op, int* calls, Ref x, Ref y) {
  ++*calls;
  return rts::apply(op, x, y);
}
inline Ref counted(Ref op, int* calls) { return rts::closure<count_and_apply>(op, calls); }

// The calls made to each operation of a counted record.
struct Calls {
  int eq = 0, ne = 0, compare = 0, lt = 0, le = 0, gt = 0, ge = 0, max = 0, min = 0;
};

// An Ord record (and its Eq record) whose every operation counts its calls before handing over to
// the operation of `ord` (a record of the same type).
inline Ref counted_ord(Ref ord, Calls& c) {
  namespace KC = Kiv::Classes;
  Ref eq = KC::S_p1Ord(ord);
  Ref counted_eq = KC::C_Eq(counted(KC::op_eq_eq(eq), &c.eq), counted(KC::op_slash_eq(eq), &c.ne));
  return KC::C_Ord(counted_eq, counted(KC::compare(ord), &c.compare),
                   counted(KC::op_lt(ord), &c.lt), counted(KC::op_lt_eq(ord), &c.le),
                   counted(KC::op_gt(ord), &c.gt), counted(KC::op_gt_eq(ord), &c.ge),
                   counted(KC::max(ord), &c.max), counted(KC::min(ord), &c.min));
}

// ---- Lists -------------------------------------------------------------------------------------

inline Ref list(std::initializer_list<Ref> items, Ref tail = KT::Nil) {
  const Ref* p = items.end();
  while (p != items.begin()) tail = KT::op_colon(*--p, tail);
  return tail;
}
inline Ref ints(std::initializer_list<int64_t> values, Ref tail = KT::Nil) {
  const int64_t* p = values.end();
  while (p != values.begin()) tail = KT::op_colon(I(*--p), tail);
  return tail;
}
inline Ref str(const std::u32string& s, Ref tail = KT::Nil) {
  for (size_t i = s.size(); i-- > 0;) tail = KT::op_colon(C(s[i]), tail);
  return tail;
}

// ---- The operations of an Ord record ------------------------------------------------------------

struct Op {
  const char* name;
  Ref (*select)(Ref ord);  // the operation, from an Ord record
};
inline Ref eq_of(Ref ord) { return Kiv::Classes::op_eq_eq(Kiv::Classes::S_p1Ord(ord)); }
inline Ref ne_of(Ref ord) { return Kiv::Classes::op_slash_eq(Kiv::Classes::S_p1Ord(ord)); }
inline const Op kOps[] = {{"==", eq_of},
                          {"/=", ne_of},
                          {"compare", Kiv::Classes::compare},
                          {"<", Kiv::Classes::op_lt},
                          {"<=", Kiv::Classes::op_lt_eq},
                          {">", Kiv::Classes::op_gt},
                          {">=", Kiv::Classes::op_gt_eq},
                          {"max", Kiv::Classes::max},
                          {"min", Kiv::Classes::min}};

inline Ref run(Ref ord, const Op& op, Ref x, Ref y) { return rts::apply(op.select(ord), x, y); }

// For a total order: every operation of `ord` agrees with `expected` (compare x y), and max and
// min give the very objects they were given, evaluated (max the second on a tie, min the first).
inline void check_order(const std::string& what, Ref ord, Ref x, Ref y, Ref expected) {
  unsigned o = expected.tag();
  Ref wanted[] = {KT::isTrue_h(o == 2), KT::isTrue_h(o != 2), expected,
                  KT::isTrue_h(o == 1), KT::isTrue_h(o != 3), KT::isTrue_h(o == 3),
                  KT::isTrue_h(o != 1), o == 3 ? x : y,       o == 3 ? y : x};
  for (size_t i = 0; i < std::size(kOps); i++) {
    Ref got = rts::eval(run(ord, kOps[i], x, y));
    EXPECT_EQ(got, rts::eval(wanted[i])) << what << ": " << kOps[i].name;
  }
}

// ---- Results -----------------------------------------------------------------------------------

// The shared object a result stands for, looked up by tag so any static False/True compares.
inline Ref shared_bool(Ref b) { return KT::Bool_closure_tbl[rts::eval(b).tag() - 1]; }
inline Ref shared_ordering(Ref o) { return KT::Ordering_closure_tbl[rts::eval(o).tag() - 1]; }
inline const char* name_of(Ref r) {
  r = rts::eval(r);
  return rts::con_desc(r.obj()->info_relaxed());
}

}  // namespace fixtures

namespace rts {
// Failed expectations show the constructor (or kind) and the address of a reference.
inline void PrintTo(Ref r, std::ostream* os) {
  *os << std::hex << "0x" << r.bits;
  if (r.evaluated() && is_constr_type(r.obj()->info_relaxed()->type()))
    *os << " " << con_desc(r.obj()->info_relaxed());
}
}  // namespace rts
