// Module Kiv.Integer.GMP.Internals: the older interface to big integers, over kiv-arith.
#pragma once

#include <cstdint>

#include "Kiv/Integer/GMP/Internals.all.hpp"
#include "Kiv/Integer/GMP/Internals.data.hpp"
#include "Kiv/Num/BigNat.hpp"
#include "Kiv/Num/Integer.hpp"
#include "rts/rts.hpp"

namespace Kiv::Integer::GMP::Internals {

/*
 * The older interface sees an Integer through three patterns, S# (a machine integer), Jp# and Jn#
 * (a magnitude of a positive or negative value, as a boxed BigNat), and works on BigNat boxes
 * with the operations of kiv-arith under their older names and argument orders.  It keeps no
 * state and has no data types: every value is kiv-arith's `Integer`, `BigNat#` or `BN#` box.
 *
 * Most operations are one call of kiv-arith with the arguments reordered and the result adapted
 * (a BigNat# in a fresh box, the third result of a triple dropped).  They are written once, in the
 * tables Internals/<family>.primops (tools/primopgen.py), which make them inline functions of this
 * namespace and their function values `<name>_closure`; gen/Kiv/Integer/GMP/Internals.md lists
 * them.  This header declares the operations with logic of their own.
 *
 * Boxed BigNat arguments are evaluated first to last before anything else.  Two kinds of
 * operation check nothing, by design: the builders of Jp# and Jn#, which wrap any magnitude
 * (normalised or not), and indexBigNat#, which reads a limb without a bound check.
 */

// ---- The patterns S#, Jp# and Jn#
// A builder ($b) makes the value; a matcher ($m) evaluates the scrutinee and, when it has the
// pattern's constructor, applies `match` to the field, else runs `fail`, a function of the void
// argument (applied to rts::World{}).
//   S_mS_h(IS 5, k, f)  ==>  k 5;   S_mJp_h(IS 5, k, f)  ==>  f;   S_bJp_h(BN# [5])  ==>  IP [5]

/// S# i: IS i.
rts::Ref S_bS_h(int64_t i);
/// Matches IS, handing `match` the raw integer.
rts::Ref S_mS_h(rts::Ref x, rts::Ref match, rts::Ref fail);
/// Jp# a: evaluates the box and makes IP of its magnitude, as it is.  Not normalised: of a
/// magnitude below 2^63 it makes an IP that no kiv-arith operation would (bigNatToInteger does).
rts::Ref S_bJp_h(rts::Ref a);
/// Matches IP, handing `match` its magnitude in a fresh BN# box.
rts::Ref S_mJp_h(rts::Ref x, rts::Ref match, rts::Ref fail);
/// Jn# a: IN of the magnitude, as it is (not normalised either).
rts::Ref S_bJn_h(rts::Ref a);
/// Matches IN, handing `match` its magnitude in a fresh BN# box.
rts::Ref S_mJn_h(rts::Ref x, rts::Ref match, rts::Ref fail);

// ---- Integer operations with logic of their own
//   powModInteger(IS 2, IS 10, IS -1000)  ==>  IS 24;   recipModInteger(IS 2, IS 4)  ==>  IS 0

/// x^y modulo |z|; 0 where there is none (a zero modulus, a negative exponent of a base without
/// an inverse).  x and y are evaluated before z.
rts::Ref powModInteger(rts::Ref x, rts::Ref y, rts::Ref z);
/// The inverse of x modulo |z|, or 0 where there is none; z is evaluated only when x is not 0.
rts::Ref recipModInteger(rts::Ref x, rts::Ref z);

// ---- BigNat operations with logic of their own

/// The boxed zero and one, constants made on first use; equal to kiv-arith's bigNatZero and
/// bigNatOne.
extern rts::StaticThunk zeroBigNat_closure, oneBigNat_closure;
extern const rts::Ref zeroBigNat, oneBigNat;

/// a − b and a − w, boxed; a negative difference raises Underflow with the call stack of this
/// module's raising point (one entry, "throw" at Kiv.Integer.GMP.Internals 247:23 and 253:23).
///   minusBigNat(BN# [3], BN# [5])  ==>  raises Underflow
rts::Ref minusBigNat(rts::Ref a, rts::Ref b);
rts::Ref minusBigNatWord(rts::Ref a, uint64_t w);

/// Bit k of a, k read unsigned: False at and beyond 64 times the limb count (so for every
/// negative k).
rts::Ref testBitBigNat(rts::Ref a, int64_t k);
/// The number of one bits (GMP's mpn_popcount over the limbs).
int64_t popCountBigNat(rts::Ref a);
/// a == w: for w = 0 whether a has no limbs, else whether a is the one limb w.
rts::Ref eqBigNatWord(rts::Ref a, uint64_t w);

/// The number of digits of a in base w.  Evaluates a, then raises overflow for a base below 2
/// (before looking at the value: zero in base 1 raises too); zero has 0 digits.
uint64_t sizeInBaseBigNat(rts::Ref a, uint64_t w);
/// The number of digits of v in base w; 0 for v = 0 whatever the base, else a base below 2
/// raises overflow.
uint64_t sizeInBaseWord_h(uint64_t v, uint64_t w);

// The function values, f_closure for f.
extern const rts::Ref S_bS_h_closure, S_mS_h_closure, S_bJp_h_closure, S_mJp_h_closure,
    S_bJn_h_closure, S_mJn_h_closure, powModInteger_closure, recipModInteger_closure,
    minusBigNat_closure, minusBigNatWord_closure, testBitBigNat_closure, popCountBigNat_closure,
    eqBigNatWord_closure, sizeInBaseBigNat_closure, sizeInBaseWord_h_closure;

}  // namespace Kiv::Integer::GMP::Internals
