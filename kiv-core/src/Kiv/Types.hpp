// Module Kiv.Types: the data types every compiled value rests on.
#pragma once

#include "Kiv/Types.data.hpp"
#include "Kiv/TypesPrim.data.hpp"
#include "rts/rts.hpp"

namespace Kiv::Types {

/*
 * ---- The small conversions of every library -----------------------------------------------------
 * Library code goes between the base types and C++ through these alone, one spelling each
 * (tools/check_vocabulary.py refuses a second definition; docs/NAMING.md lists the family).  The
 * `unbox_` readers evaluate their argument first; a box known to be evaluated is read without
 * that by its constructor's generated reader, `I_h_field<0>(v)`.  None checks the type it reads:
 * the program's types vouch for it (the toolkit's kiv::to_int and friends check, for programs).
 */

/// The shared `False` or `True`:  `box_bool(n < 0)`
inline rts::Ref box_bool(bool b) { return Bool_closure_tbl[b]; }
/// Whether a `Bool` is `True`, evaluated first (any object of `True`, not only the shared one):
/// `if (unbox_bool(rts::apply(p, x))) ...`
inline bool unbox_bool(rts::Ref b) { return rts::eval(b).tag() == True_tag; }
/// The raw value inside an `Int`, evaluated first:  `int64_t n = unbox_int(x);`
inline int64_t unbox_int(rts::Ref x) { return I_h_field<0>(rts::eval(x)); }
/// The raw value inside a `Word`, evaluated first:  `uint64_t w = unbox_word(x);`
inline uint64_t unbox_word(rts::Ref x) { return W_h_field<0>(rts::eval(x)); }
/// The code point inside a `Char`, evaluated first:  `char32_t c = unbox_char(x);`
inline char32_t unbox_char(rts::Ref x) { return char32_t(C_h_field<0>(rts::eval(x))); }

/*
 * A loop that may run for long without evaluating anything new (evaluation looks for a kill, a
 * walk over values already evaluated does not) looks for a pending kill every 4,096 steps:
 *
 *   KillPoll poll;
 *   for (...) {
 *     poll.step();
 *     ...
 *   }
 */
class KillPoll {
 public:
  /// One step of the loop; every 4,096th delivers a pending kill (rts::poll_async).
  void step() {
    if (__builtin_expect(++steps_ % kSteps == 0, 0)) rts::poll_async();
  }

 private:
  static constexpr unsigned kSteps = 4096;
  unsigned steps_ = 0;
};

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
  return i <= uint64_t(kSmallIntMax - kSmallIntMin) ? RTS_TAGGED(small_ints.box[i], I_h_tag)
                                                    : I_h(v);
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
