// Module Kiv.TypeNats.Experimental: arithmetic on singleton naturals.
#pragma once

#include "Kiv/TypeNats/Experimental.data.hpp"
#include "rts/rts.hpp"

namespace Kiv::TypeNats::Experimental {

/*
 * A singleton natural (SNat) is its Natural at run time, so each operation is kiv-arith's on
 * naturals.  The evidence an operation takes first, for a fact about the types (b <= a, b /= 0,
 * n /= 0), is never looked at: the operations check nothing themselves, and what kiv-arith raises
 * reaches the caller (Underflow for a negative difference, division by zero).
 *
 *   powerSNat(NS 3, NS 5)  ==>  NS 243;   log2SNat(ev, NS 0)  ==>  NS (2^64 - 1)
 */

/// plusSNat a b: a + b.
rts::Ref plusSNat(rts::Ref a, rts::Ref b);
/// timesSNat a b: a × b (b is not evaluated when a is 0).
rts::Ref timesSNat(rts::Ref a, rts::Ref b);
/// powerSNat b e: b^e by repeated squaring; 1 for e = 0, without evaluating b.
rts::Ref powerSNat(rts::Ref b, rts::Ref e);
/// minusSNat evidence a b: a − b; a negative difference raises Underflow.
rts::Ref minusSNat(rts::Ref evidence, rts::Ref a, rts::Ref b);
/// divSNat evidence a b: the truncating quotient; b = 0 raises division by zero.
rts::Ref divSNat(rts::Ref evidence, rts::Ref a, rts::Ref b);
/// modSNat evidence a b: the remainder; b = 0 raises division by zero.
rts::Ref modSNat(rts::Ref evidence, rts::Ref a, rts::Ref b);
/// log2SNat evidence n: the floor of the base-2 logarithm, a one-word natural; 0 gives 2^64 - 1.
rts::Ref log2SNat(rts::Ref evidence, rts::Ref n);

extern const rts::Ref plusSNat_closure, timesSNat_closure, powerSNat_closure, minusSNat_closure,
    divSNat_closure, modSNat_closure, log2SNat_closure;

}  // namespace Kiv::TypeNats::Experimental
