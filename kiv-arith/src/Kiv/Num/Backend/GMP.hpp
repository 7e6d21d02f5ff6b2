// Module Kiv.Num.Backend.GMP: the back-end contract met by GMP's limb routines and the wrappers of
// cbits/gmp_wrappers, and the bindings of those routines.
#pragma once

#include <gmp.h>

#include <algorithm>
#include <cstdint>
#include <tuple>

#include "Kiv/Num/WordArray.hpp"
#include "cbits/gmp_wrappers.h"
#include "rts/rts.hpp"

namespace Kiv::Num::Backend::GMP {

/*
 * Note [The back-end contract]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~~~~
 * Every limb computation of the BigNat layer ends in one of the operations below.  Inputs are
 * frozen limb arrays, trimmed and nonzero unless an operation says otherwise; outputs are fresh
 * mutable arrays that the caller allocated at the stated limb count, passed first, their limbs not
 * initialised.  An operation writes the result from limb 0 upward and may shrink the output in
 * place, never grow it; it need not trim, since the caller trims.  The caller answers zero, one,
 * equal and one-limb operands, decisive comparisons and zero divisors before it calls here, so
 * nothing here checks the contract again.
 *
 * A back end is a namespace that defines every operation of this contract under these names with
 * these parameters.  The library binds one of them at build time (Kiv/Num/Backend/Selected.hpp);
 * the operations are inline, so the layers above pay nothing for the indirection.
 */

using rts::Ref;
using WordArray::limbs;
using WordArray::wordArraySize_h;

/// The back end's name, "gmp", as a character list decoded on first use.
extern rts::StaticThunk backendName_closure;
extern const Ref backendName;

inline int64_t narrowGmpSize_h(int64_t n) { return n; }
inline int64_t narrowCInt_h(int64_t n) { return int64_t(int32_t(n)); }

inline int64_t bignat_compare(Ref a, Ref b) {
  return narrowCInt_h(mpn_cmp(limbs(a), limbs(b), wordArraySize_h(a)));
}

// The carry is stored in out's top limb (index n), or out loses that limb.
inline void store_carry(Ref out, int64_t n, uint64_t carry) {
  if (carry != 0)
    limbs(out)[n] = carry;
  else
    WordArray::mwaSetSize_h(out, n);
}

inline void bignat_add_word(Ref out, Ref a, uint64_t w) {
  int64_t n = wordArraySize_h(a);
  store_carry(out, n, mpn_add_1(limbs(out), limbs(a), n, w));
}
inline int64_t bignat_sub_word(Ref out, Ref a, uint64_t w) {
  return mpn_sub_1(limbs(out), limbs(a), wordArraySize_h(a), w) == 1 ? 0 : 1;
}
inline void bignat_mul_word(Ref out, Ref a, uint64_t w) {
  int64_t n = wordArraySize_h(a);
  store_carry(out, n, mpn_mul_1(limbs(out), limbs(a), n, w));
}
inline void bignat_add(Ref out, Ref a, Ref b) {
  int64_t na = wordArraySize_h(a), nb = wordArraySize_h(b);
  if (na < nb) {
    std::swap(a, b);
    std::swap(na, nb);
  }
  // Equal lengths are the common case: no tail to carry through.
  uint64_t c = na == nb ? mpn_add_n(limbs(out), limbs(a), limbs(b), na)
                        : mpn_add(limbs(out), limbs(a), na, limbs(b), nb);
  store_carry(out, na, c);
}
inline int64_t bignat_sub(Ref out, Ref a, Ref b) {
  return mpn_sub(limbs(out), limbs(a), wordArraySize_h(a), limbs(b), wordArraySize_h(b)) == 1 ? 0
                                                                                              : 1;
}
inline void bignat_mul(Ref out, Ref a, Ref b) {
  mpn_mul(limbs(out), limbs(a), wordArraySize_h(a), limbs(b), wordArraySize_h(b));
}
inline uint64_t bignat_popcount(Ref a) { return mpn_popcount(limbs(a), wordArraySize_h(a)); }

inline void bignat_shiftl(Ref out, Ref a, uint64_t s) {
  kiv_mpcompat_mpn_lshift(limbs(out), limbs(a), wordArraySize_h(a), s);
}
inline void bignat_shiftr(Ref out, Ref a, uint64_t s) {
  kiv_mpcompat_mpn_rshift(limbs(out), limbs(a), wordArraySize_h(a), s);
}
inline void bignat_shiftr_neg(Ref out, Ref a, uint64_t s) {
  kiv_mpcompat_mpn_rshift_2c(limbs(out), limbs(a), wordArraySize_h(a), s);
}

inline void bignat_and(Ref out, Ref a, Ref b) {
  kiv_mpcompat_mpn_and_n(limbs(out), limbs(a), limbs(b),
                         std::min(wordArraySize_h(a), wordArraySize_h(b)));
}
inline void bignat_and_not(Ref out, Ref a, Ref b) {
  int64_t na = wordArraySize_h(a), nb = wordArraySize_h(b);
  kiv_mpcompat_mpn_andn_n(limbs(out), limbs(a), limbs(b), std::min(na, nb));
  if (na > nb) WordArray::mwaArrayCopy_h(out, nb, a, nb, na - nb);
}
// or and xor: the limbs of the longer operand above the shorter are copied.
template <void (*Op)(mp_limb_t*, const mp_limb_t*, const mp_limb_t*, mp_size_t)>
inline void bitwise_copying_longer(Ref out, Ref a, Ref b) {
  if (wordArraySize_h(a) < wordArraySize_h(b)) std::swap(a, b);
  int64_t nl = wordArraySize_h(a), ns = wordArraySize_h(b);
  Op(limbs(out), limbs(a), limbs(b), ns);
  WordArray::mwaArrayCopy_h(out, ns, a, ns, nl - ns);
}
inline void bignat_or(Ref out, Ref a, Ref b) {
  bitwise_copying_longer<kiv_mpcompat_mpn_ior_n>(out, a, b);
}
inline void bignat_xor(Ref out, Ref a, Ref b) {
  bitwise_copying_longer<kiv_mpcompat_mpn_xor_n>(out, a, b);
}

inline void bignat_quotrem(Ref q, Ref r, Ref a, Ref b) {
  mpn_tdiv_qr(limbs(q), limbs(r), 0, limbs(a), wordArraySize_h(a), limbs(b), wordArraySize_h(b));
}
inline void bignat_quot(Ref q, Ref a, Ref b) {
  kiv_mpcompat_mpn_tdiv_q(limbs(q), limbs(a), wordArraySize_h(a), limbs(b), wordArraySize_h(b));
}
inline void bignat_rem(Ref r, Ref a, Ref b) {
  kiv_mpcompat_mpn_tdiv_r(limbs(r), limbs(a), wordArraySize_h(a), limbs(b), wordArraySize_h(b));
}
// a may be zero here: nothing is written and the remainder is 0.
inline uint64_t bignat_quotrem_word(Ref q, Ref a, uint64_t w) {
  int64_t na = wordArraySize_h(a);
  return na == 0 ? 0 : mpn_divrem_1(limbs(q), 0, limbs(a), na, w);
}
inline void bignat_quot_word(Ref q, Ref a, uint64_t w) { bignat_quotrem_word(q, a, w); }
inline uint64_t bignat_rem_word(Ref a, uint64_t w) {
  return mpn_mod_1(limbs(a), wordArraySize_h(a), w);
}

inline void bignat_gcd(Ref out, Ref a, Ref b) {
  int64_t k =
      kiv_mpcompat_mpn_gcd(limbs(out), limbs(a), wordArraySize_h(a), limbs(b), wordArraySize_h(b));
  WordArray::mwaSetSize_h(out, narrowGmpSize_h(k));
}
inline uint64_t bignat_gcd_word(Ref a, uint64_t w) {
  return kiv_mpcompat_mpn_gcd_1(limbs(a), wordArraySize_h(a), w);
}
inline uint64_t bignat_gcd_word_word(uint64_t x, uint64_t y) {
  return ::kiv_mpcompat_gcd_word(x, y);
}

inline double bignat_encode_double(Ref a, int64_t e) {
  return kiv_mpcompat_mpn_get_d(limbs(a), wordArraySize_h(a), e);
}

inline uint64_t bignat_powmod_word(Ref b, Ref e, uint64_t m) {
  return ::kiv_mpcompat_powm1(limbs(b), wordArraySize_h(b), limbs(e), wordArraySize_h(e), m);
}
inline uint64_t bignat_powmod_words(uint64_t b, uint64_t e, uint64_t m) {
  return ::kiv_mpcompat_powm_word(b, e, m);
}
inline void bignat_powmod(Ref out, Ref b, Ref e, Ref m) {
  int64_t k = ::kiv_mpcompat_powm(limbs(out), limbs(b), wordArraySize_h(b), limbs(e),
                                  wordArraySize_h(e), limbs(m), wordArraySize_h(m));
  WordArray::mwaSetSize_h(out, narrowGmpSize_h(k));
}

// ---- Operations over Integer and Natural values -------------------------------------------------
// The Integer layer answers every trivial case before it calls these
// (Kiv/Num/Backend/GMPInteger.cpp).

/// (g, x, y) with a·x + b·y = g = gcd(a, b) >= 0, for a ≠ 0, b ≠ 0, |a| ≠ |b| (Integers).
std::tuple<Ref, Ref, Ref> integer_gcde(Ref a, Ref b);
/// The inverse of the Integer x ≠ 0 modulo the Natural m >= 2, a Natural in [0, m), as the first
/// alternative; the second (payload null) when gcd(x, m) ≠ 1.
Sum2<Ref> integer_recip_mod(Ref x, Ref m);
/// b^e mod m as a Natural, for the Integer b ∉ {0, 1} (negative allowed) and Naturals e >= 1,
/// m >= 2.
Ref integer_powmod(Ref b, Ref e, Ref m);
/// The inverse of the signed magnitude (−1)^sign · x modulo m, or zero when there is none.
Ref sbignat_recip_mod(int64_t sign, Ref x, Ref m);
/// bignat_powmod with the signed limb count sb of b carrying its sign.
void sbignat_powmod(Ref out, int64_t sb, Ref b, Ref e, Ref m);

// ---- Bindings of the GMP routines and wrappers --------------------------------------------------
// Arrays are passed as limb arrays (the routine gets limb 0's address), sizes as machine integers.
// Actions box their result (W# for a limb, I# for a size, unit for nothing); the back end above
// calls the routines directly and uses none of these.

Ref c_mpn_add_1(Ref out, Ref a, int64_t n, uint64_t w, rts::World);
Ref c_mpn_sub_1(Ref out, Ref a, int64_t n, uint64_t w, rts::World);
Ref c_mpn_mul_1(Ref out, Ref a, int64_t n, uint64_t w, rts::World);
Ref c_mpn_add(Ref out, Ref a, int64_t na, Ref b, int64_t nb, rts::World);
Ref c_mpn_sub(Ref out, Ref a, int64_t na, Ref b, int64_t nb, rts::World);
Ref c_mpn_mul(Ref out, Ref a, int64_t na, Ref b, int64_t nb, rts::World);
int64_t c_mpn_cmp(Ref a, Ref b, int64_t n);
Ref c_mpn_tdiv_qr(Ref q, Ref r, int64_t q_extra, Ref n, int64_t nn, Ref d, int64_t nd, rts::World);
Ref c_mpn_tdiv_q(Ref q, Ref n, int64_t nn, Ref d, int64_t nd, rts::World);
Ref c_mpn_tdiv_r(Ref r, Ref n, int64_t nn, Ref d, int64_t nd, rts::World);
Ref c_mpn_divrem_1(Ref q, int64_t q_extra, Ref n, int64_t nn, uint64_t d, rts::World);
uint64_t c_mpn_mod_1(Ref n, int64_t nn, uint64_t d);
Ref c_mpn_rshift(Ref out, Ref a, int64_t n, uint64_t count, rts::World);
Ref c_mpn_rshift_2c(Ref out, Ref a, int64_t n, uint64_t count, rts::World);
Ref c_mpn_lshift(Ref out, Ref a, int64_t n, uint64_t count, rts::World);
Ref c_mpn_and_n(Ref out, Ref a, Ref b, int64_t n, rts::World);
Ref c_mpn_andn_n(Ref out, Ref a, Ref b, int64_t n, rts::World);
Ref c_mpn_ior_n(Ref out, Ref a, Ref b, int64_t n, rts::World);
Ref c_mpn_xor_n(Ref out, Ref a, Ref b, int64_t n, rts::World);
uint64_t c_mpn_popcount(Ref a, int64_t n);
double c_mpn_get_d(Ref a, int64_t n, int64_t exponent);
uint64_t c_mpn_gcd_1_h(Ref a, int64_t n, uint64_t w);
uint64_t kiv_mpcompat_gcd_word(uint64_t x, uint64_t y);
Ref c_mpn_gcd_h(Ref out, Ref a, int64_t na, Ref b, int64_t nb, rts::World);
// The three size cells are mutable byte arrays holding a 32-bit int each.
Ref kiv_mpcompat_gcdext_h(Ref s, Ref sn, Ref t, Ref tn, Ref g, Ref gn, Ref x, int64_t nx, Ref y,
                          int64_t ny, rts::World);
Ref kiv_mpcompat_invert_h(Ref out, Ref x, int64_t nx, Ref m, int64_t nm, rts::World);
Ref kiv_mpcompat_powm_h(Ref out, Ref b, int64_t nb, Ref e, int64_t ne, Ref m, int64_t nm,
                        rts::World);
uint64_t kiv_mpcompat_powm1_h(Ref b, int64_t nb, Ref e, int64_t ne, uint64_t m);
uint64_t kiv_mpcompat_powm_word(uint64_t b, uint64_t e, uint64_t m);

}  // namespace Kiv::Num::Backend::GMP
