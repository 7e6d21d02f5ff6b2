// Module Kiv.Types: the data types every compiled value rests on.
#pragma once

#include "Kiv/Types.data.hpp"
#include "Kiv/TypesPrim.data.hpp"
#include "rts/rts.hpp"

namespace Kiv::Types {

/// The raw value inside an Int, evaluated first and unchecked: `int64_t n = unbox_int(x);`
inline int64_t unbox_int(rts::Ref x) { return int64_t(rts::raw_field(rts::eval(x).obj(), 0)); }

// The Bool of a raw truth value (0 or 1): one table read, no branch.
inline rts::Ref isTrue_h(int64_t x) { return Bool_closure_tbl[x]; }
extern const rts::Ref isTrue_h_closure;

/*
 * Boxes of the Ints from -256 to 1023 are static objects, as the characters below 128 are in
 * kiv-base: counts, indices and small results box without allocating.  Every box maker of the
 * libraries goes through box_int; the constructor function I# itself always allocates.
 */
inline constexpr int64_t kSmallIntMin = -256;
inline constexpr int64_t kSmallIntMax = 1023;
struct SmallInts {
  rts::StaticObj<1> box[kSmallIntMax - kSmallIntMin + 1];
};
extern const SmallInts small_ints;

/// An `Int` box of v: the static one for a small v, else a fresh one.  `box_int(7)`
inline rts::Ref box_int(int64_t v) {
  uint64_t i = uint64_t(v) - uint64_t(kSmallIntMin);
  return i <= uint64_t(kSmallIntMax - kSmallIntMin) ? RTS_TAGGED(small_ints.box[i], 1) : I_h(v);
}

// Evidence selectors: evaluate the evidence box; the equality it proves has no run-time form.
void eq_sel(rts::Ref evidence);
void heq_sel(rts::Ref evidence);
void coercible_sel(rts::Ref evidence);
extern const rts::Ref eq_sel_closure;
extern const rts::Ref heq_sel_closure;
extern const rts::Ref coercible_sel_closure;

// Kind records built at run time.  The generated `KindRepVar` takes the raw index; `$WKindRepVar`
// takes a boxed Int, evaluates it and keeps its raw value.  `$WKindRepTYPE` is `KindRepTYPE`: the
// representation is evaluated before it is stored.
//   S_WKindRepVar(I_h(2))   // KindRepVar 2, tag 2
rts::Ref S_WKindRepVar(rts::Ref index);
extern const rts::Ref S_WKindRepVar_closure;
rts::Ref S_WKindRepTYPE(rts::Ref rep);
extern const rts::Ref S_WKindRepTYPE_closure;

}  // namespace Kiv::Types
