// Module Kiv.Num.BigNat, the arithmetic: short cuts first, then one allocation, the back end, and
// the trim.
#include <bit>

#include "Kiv/Num/Backend.hpp"
#include "Kiv/Num/BigNat.hpp"
#include "Kiv/Num/Internal.hpp"

namespace Kiv::Num::BigNat {

using namespace WordArray;

namespace {

int64_t size(Ref a) { return bigNatSize_h(a); }
uint64_t limb0(Ref a) { return limbs(a)[0]; }

// A trimmed result that is zero or one becomes the shared constant.
Ref shared(Ref a) {
  int64_t n = size(a);
  if (n == 0) return bigNatZero_h();
  if (n == 1 && limb0(a) == 1) return bigNatOne_h();
  return a;
}

// A fresh array of n limbs filled by fill(array), then trimmed.
template <class F>
Ref build(int64_t n, F fill) {
  return shared(withNewWordArrayTrimmed_h(n, fill));
}

// A copy of a whose limb i is replaced by v (untrimmed).
Ref copy_with(Ref a, int64_t i, uint64_t v) {
  Ref r = newWordArray_h(size(a));
  mwaArrayCopy_h(r, 0, a, 0, size(a));
  limbs(r)[i] = v;
  return r;
}
Ref trim(Ref a) {
  mwaTrimZeroes_h(a);
  return shared(a);
}

// The 128-bit product of two words as a value.
Ref product(uint64_t x, uint64_t y) {
  unsigned __int128 p = (unsigned __int128)x * y;
  return bigNatFromWord2_h(uint64_t(p >> 64), uint64_t(p));
}

[[noreturn]] void div_zero() { Primitives::raiseDivZero_Word_h(); }
[[noreturn]] void underflow() { Primitives::raiseUnderflow_Word_h(); }
[[noreturn]] void overflow() { Primitives::unexpectedValue_Word_h(); }

}  // namespace

Ref raiseDivZero_BigNat() { div_zero(); }

// ---- Addition and subtraction -------------------------------------------------------------------

Ref bigNatAdd(Ref a, Ref b) {
  // Adding zero returns the other operand itself, with no copy.
  if (bigNatIsZero_h(a)) return b;
  if (bigNatIsZero_h(b)) return a;
  // The sum needs at most one limb more than the longer operand for the final carry: two one-limb
  // values of 2^64-1 add to 2^65-2, which takes two limbs.
  return build(std::max(size(a), size(b)) + 1, [&](Ref out) { Backend::bignat_add(out, a, b); });
}

Ref bigNatAddWord_h(Ref a, uint64_t w) {
  if (w == 0) return a;
  if (bigNatIsZero_h(a)) return bigNatFromWord_h(w);
  return build(size(a) + 1, [&](Ref out) { Backend::bignat_add_word(out, a, w); });
}

Sum2<Ref> bigNatSub(Ref a, Ref b) {
  if (bigNatIsZero_h(b)) return answer(a);
  // Inputs are trimmed, so their top limbs are nonzero and a shorter a is strictly smaller than b;
  // this yields no answer without calling the back end.
  if (size(a) < size(b)) return no_answer<Ref>();
  auto r = withNewWordArrayTrimmedMaybe_h(size(a),
                                          [&](Ref out) { return Backend::bignat_sub(out, a, b); });
  // Only an answer goes through shared; a no-answer result is returned as the helper made it.
  if (std::get<0>(r) == kAnswer) std::get<1>(r) = shared(std::get<1>(r));
  return r;
}

Sum2<Ref> bigNatSubWord_h(Ref a, uint64_t w) {
  if (w == 0) return answer(a);
  // Here w is nonzero and a is zero, so the difference would be negative.
  if (bigNatIsZero_h(a)) return no_answer<Ref>();
  auto r = withNewWordArrayTrimmedMaybe_h(
      size(a), [&](Ref out) { return Backend::bignat_sub_word(out, a, w); });
  if (std::get<0>(r) == kAnswer) std::get<1>(r) = shared(std::get<1>(r));
  return r;
}

Ref bigNatSubUnsafe(Ref a, Ref b) {
  if (bigNatIsZero_h(b)) return a;
  // A shorter a is smaller: the back end must not see it (it would read past a).
  if (size(a) < size(b)) underflow();
  Ref out = newWordArray_h(size(a));
  // A zero from the back end marks a borrow out of the top limb, that is a < b.
  if (Backend::bignat_sub(out, a, b) == 0) underflow();
  return trim(out);
}

Ref bigNatSubWordUnsafe_h(Ref a, uint64_t w) {
  if (w == 0) return a;
  int64_t n = size(a);
  Ref out = newWordArray_h(n);
  const uint64_t* x = limbs(a);
  uint64_t* r = limbs(out);
  // The borrow rides in w: __builtin_sub_overflow stores the wrapped difference and yields 1 on a
  // borrow, so after limb 0, w is 0 or 1. Example: a = [0, 1] (2^64), w = 1 gives limb 0 = 2^64-1
  // with borrow 1, then limb 1 = 0 with borrow 0, and the trim leaves one limb.
  for (int64_t i = 0; i < n; i++) {
    // With no borrow left, the remaining limbs equal a's, so they are copied in one call and the
    // loop stops.
    if (w == 0) {
      mwaArrayCopy_h(out, i, a, i, n - i);
      break;
    }
    w = __builtin_sub_overflow(x[i], w, &r[i]);
  }
  return trim(out);
}

// ---- Multiplication -----------------------------------------------------------------------------

Ref bigNatMul(Ref a, Ref b) {
  // After the swap a is the longer operand, so if a is zero both are zero, and if a is one then b
  // has at most one limb.
  if (size(a) < size(b)) std::swap(a, b);
  if (bigNatIsZero_h(a)) return a;
  if (bigNatIsZero_h(b) || bigNatIsOne_h(a)) return b;
  if (bigNatIsOne_h(b)) return a;
  // A product of an n-limb and an m-limb value always fits in n+m limbs.
  return build(size(a) + size(b), [&](Ref out) { Backend::bignat_mul(out, a, b); });
}

Ref bigNatMulWord_h(Ref a, uint64_t w) {
  if (w == 0) return bigNatZero_h();
  if (w == 1) return a;
  if (bigNatIsZero_h(a)) return bigNatZero_h();
  if (bigNatIsOne_h(a)) return bigNatFromWord_h(w);
  // A single-limb a takes the exact 128-bit product and needs no array from the back end.
  if (size(a) == 1) return product(limb0(a), w);
  return build(size(a) + 1, [&](Ref out) { Backend::bignat_mul_word(out, a, w); });
}

// ---- Division -----------------------------------------------------------------------------------

Ref bigNatQuotWord_h(Ref a, uint64_t w) {
  if (w == 0) div_zero();
  if (w == 1) return a;
  // The quotient is never longer than a; a zero a gives an empty array and the shared zero.
  return build(size(a), [&](Ref out) { Backend::bignat_quot_word(out, a, w); });
}

uint64_t bigNatRemWord_h(Ref a, uint64_t w) {
  if (w == 0) div_zero();
  // Every value leaves remainder 0 when divided by 1.
  if (w == 1) return 0;
  if (bigNatIsZero_h(a)) return 0;
  return Backend::bignat_rem_word(a, w);
}

std::tuple<Ref, uint64_t> bigNatQuotRemWord_h(Ref a, uint64_t w) {
  if (w == 0) div_zero();
  if (w == 1) return {a, 0};
  // One limb is plain word division: c=5, w=7 gives (0, 5); c=17, w=5 gives (3, 2).
  if (size(a) == 1) {
    uint64_t c = limb0(a);
    if (c < w) return {bigNatZero_h(), c};
    if (c == w) return {bigNatOne_h(), 0};
    return {bigNatFromWord_h(c / w), c % w};
  }
  Ref q = newWordArray_h(size(a));
  // The back end fills q with the quotient and returns the remainder, which is below w and so fits
  // a word.
  uint64_t r = Backend::bignat_quotrem_word(q, a, w);
  return {trim(q), r};
}

Ref bigNatQuot(Ref a, Ref b) {
  if (bigNatIsZero_h(b)) div_zero();
  if (bigNatIsZero_h(a)) return bigNatZero_h();
  if (bigNatIsOne_h(b)) return a;
  // Past the comparison, a > b, so a has at least as many limbs as b.
  int c = bigNatCmp(a, b);
  if (c < 0) return bigNatZero_h();
  if (c == 0) return bigNatOne_h();
  if (size(b) == 1) return bigNatQuotWord_h(a, limb0(b));
  // The quotient fits in size(a)-size(b)+1 limbs: a 3-limb a over a 2-limb b gives at most 2.
  return build(size(a) - size(b) + 1, [&](Ref q) { Backend::bignat_quot(q, a, b); });
}

Ref bigNatRem(Ref a, Ref b) {
  if (bigNatIsZero_h(b)) div_zero();
  if (bigNatIsZero_h(a)) return bigNatZero_h();
  if (bigNatIsOne_h(b)) return bigNatZero_h();
  int c = bigNatCmp(a, b);
  if (c < 0) return a;
  if (c == 0) return bigNatZero_h();
  if (size(b) == 1) return bigNatFromWord_h(bigNatRemWord_h(a, limb0(b)));
  // The remainder is below b, so size(b) limbs are enough.
  return build(size(b), [&](Ref r) { Backend::bignat_rem(r, a, b); });
}

std::tuple<Ref, Ref> bigNatQuotRem_h(Ref a, Ref b) {
  if (bigNatIsZero_h(b)) div_zero();
  if (bigNatIsZero_h(a)) return {bigNatZero_h(), bigNatZero_h()};
  if (bigNatIsOne_h(b)) return {a, bigNatZero_h()};
  int c = bigNatCmp(a, b);
  if (c < 0) return {bigNatZero_h(), a};
  if (c == 0) return {bigNatOne_h(), bigNatZero_h()};
  if (size(b) == 1) {
    auto [q, r] = bigNatQuotRemWord_h(a, limb0(b));
    return {q, bigNatFromWord_h(r)};
  }
  // Quotient and remainder get the same limb bounds as in bigNatQuot and bigNatRem, and both
  // arrays are trimmed.
  auto [q, r] = withNewWordArray2Trimmed_h(
      size(a) - size(b) + 1, size(b), [&](Ref q, Ref r) { Backend::bignat_quotrem(q, r, a, b); });
  return {shared(q), shared(r)};
}

// ---- Gcd and lcm --------------------------------------------------------------------------------

uint64_t gcdWord_h(uint64_t a, uint64_t b) { return Backend::bignat_gcd_word_word(a, b); }
int64_t gcdInt_h(int64_t a, int64_t b) {
  // The gcd is taken of the two magnitudes as words.
  return int64_t(gcdWord_h(Primitives::wordFromAbsInt_h(a), Primitives::wordFromAbsInt_h(b)));
}

uint64_t bigNatGcdWord_h(Ref a, uint64_t w) {
  if (bigNatIsZero_h(a)) return 0;
  if (w == 0) return 0;
  if (bigNatIsOne_h(a)) return 1;
  if (w == 1) return 1;
  // A one-limb a equal to w divides itself, so w is returned without the back end.
  if (bigNatEqWord_h(a, w)) return w;
  return Backend::bignat_gcd_word(a, w);
}

Ref bigNatGcd(Ref a, Ref b) {
  if (bigNatIsZero_h(a)) return b;
  if (bigNatIsZero_h(b)) return a;
  if (bigNatIsOne_h(a)) return a;
  if (bigNatIsOne_h(b)) return b;
  // Two one-limb values reduce to word gcd; one one-limb operand reduces to the gcd of the other
  // with that word.
  if (size(a) == 1 && size(b) == 1) return bigNatFromWord_h(gcdWord_h(limb0(a), limb0(b)));
  if (size(a) == 1) return bigNatFromWord_h(bigNatGcdWord_h(b, limb0(a)));
  if (size(b) == 1) return bigNatFromWord_h(bigNatGcdWord_h(a, limb0(b)));
  int c = bigNatCmp(a, b);
  if (c == 0) return a;
  // The swap puts the larger value in a; the gcd never exceeds b, so size(b) limbs suffice.
  if (c < 0) std::swap(a, b);
  return build(size(b), [&](Ref out) { Backend::bignat_gcd(out, a, b); });
}

Ref bigNatLcmWordWord_h(uint64_t a, uint64_t b) {
  if (a == 0 || b == 0) return bigNatZero_h();
  if (a == 1) return bigNatFromWord_h(b);
  if (b == 1) return bigNatFromWord_h(a);
  // Dividing a by the gcd before multiplying keeps the exact 128-bit product of a/g and b: a=4,
  // b=6 gives g=2 and 2*6 = 12.
  return product(a / gcdWord_h(a, b), b);
}

Ref bigNatLcmWord_h(Ref a, uint64_t w) {
  if (bigNatIsZero_h(a)) return bigNatZero_h();
  if (w == 0) return bigNatZero_h();
  if (bigNatIsOne_h(a)) return bigNatFromWord_h(w);
  if (w == 1) return a;
  if (size(a) == 1) return bigNatLcmWordWord_h(limb0(a), w);
  // lcm(a, w) = (a quot gcd(a, w)) * w; the division is exact because the gcd divides a.
  return bigNatMulWord_h(bigNatQuotWord_h(a, bigNatGcdWord_h(a, w)), w);
}

Ref bigNatLcm(Ref a, Ref b) {
  if (bigNatIsZero_h(a) || bigNatIsZero_h(b)) return bigNatZero_h();
  if (bigNatIsOne_h(a)) return b;
  if (bigNatIsOne_h(b)) return a;
  if (size(a) == 1)
    return size(b) == 1 ? bigNatLcmWordWord_h(limb0(a), limb0(b)) : bigNatLcmWord_h(b, limb0(a));
  if (size(b) == 1) return bigNatLcmWord_h(a, limb0(b));
  // The same order as for words: divide a by the gcd first, then multiply by b.
  return bigNatMul(bigNatQuot(a, bigNatGcd(a, b)), b);
}

// ---- Modular power ------------------------------------------------------------------------------

uint64_t bigNatPowModWord_h(Ref b, Ref e, uint64_t m) {
  if (m == 0) div_zero();
  // Modulus 1 is tested before the zero exponent, so b^0 mod 1 gives 0 rather than 1.
  if (m == 1) return 0;
  if (bigNatIsZero_h(e)) return 1;
  if (bigNatIsZero_h(b)) return 0;
  if (bigNatIsOne_h(b)) return 1;
  return Backend::bignat_powmod_word(b, e, m);
}

uint64_t powModWord_h(uint64_t b, uint64_t e, uint64_t m) {
  return Backend::bignat_powmod_words(b, e, m);
}

Ref bigNatPowMod(Ref b, Ref e, Ref m) {
  // A modulus of at most one limb goes through the word version, which also applies its zero and
  // one modulus checks.
  if (size(m) <= 1) return bigNatFromWord_h(bigNatPowModWord_h(b, e, bigNatToWord_h(m)));
  if (bigNatIsZero_h(e)) return bigNatOne_h();
  if (bigNatIsZero_h(b)) return bigNatZero_h();
  if (bigNatIsOne_h(b)) return bigNatOne_h();
  // The result is below m, so size(m) limbs hold it.
  return build(size(m), [&](Ref out) { Backend::bignat_powmod(out, b, e, m); });
}

// ---- Shifts -------------------------------------------------------------------------------------

Ref bigNatShiftL_h(Ref a, uint64_t n) {
  if (n == 0 || bigNatIsZero_h(a)) return a;
  // One limb for every whole 64 bits of shift, plus one for the bits that spill over: two limbs
  // shifted by 70 take 2+1+1 = 4.
  return build(size(a) + int64_t(n / 64) + (n % 64 != 0),
               [&](Ref out) { Backend::bignat_shiftl(out, a, n); });
}

Ref bigNatShiftR_h(Ref a, uint64_t n) {
  if (n == 0 || bigNatIsZero_h(a)) return a;
  // Shifting out at least as many whole limbs as a has leaves zero: two limbs shifted by 130 gives
  // 2 >= 2.
  if (n / 64 >= uint64_t(size(a))) return bigNatZero_h();
  return build(size(a) - int64_t(n / 64), [&](Ref out) { Backend::bignat_shiftr(out, a, n); });
}

Ref bigNatShiftRNeg_h(Ref a, uint64_t n) {
  if (n == 0 || bigNatIsZero_h(a)) return a;
  if (n / 64 >= uint64_t(size(a))) return bigNatZero_h();
  // Using (n-1)/64 makes the array one limb longer than bigNatShiftR_h's when n is a multiple of
  // 64: n=128 drops one limb here and two there.
  return build(size(a) - int64_t((n - 1) / 64),
               [&](Ref out) { Backend::bignat_shiftr_neg(out, a, n); });
}

// ---- Bitwise operations -------------------------------------------------------------------------

Ref bigNatOr(Ref a, Ref b) {
  if (bigNatIsZero_h(a)) return b;
  if (bigNatIsZero_h(b)) return a;
  // The top limb is an operand's nonzero top limb: nothing to trim.
  return shared(withNewWordArray_h(std::max(size(a), size(b)),
                                   [&](Ref out) { Backend::bignat_or(out, a, b); }));
}

Ref bigNatXor(Ref a, Ref b) {
  if (bigNatIsZero_h(a)) return b;
  if (bigNatIsZero_h(b)) return a;
  // Equal top limbs cancel, so the build's trim is needed; xor of equal values becomes the shared
  // zero.
  return build(std::max(size(a), size(b)), [&](Ref out) { Backend::bignat_xor(out, a, b); });
}

Ref bigNatAnd(Ref a, Ref b) {
  if (bigNatIsZero_h(a)) return a;
  if (bigNatIsZero_h(b)) return b;
  // Limbs above the shorter operand are ANDed with zero, so the minimum size is enough.
  return build(std::min(size(a), size(b)), [&](Ref out) { Backend::bignat_and(out, a, b); });
}

Ref bigNatAndNot(Ref a, Ref b) {
  if (bigNatIsZero_h(a) || bigNatIsZero_h(b)) return a;
  return build(size(a), [&](Ref out) { Backend::bignat_and_not(out, a, b); });
}

Ref bigNatOrWord_h(Ref a, uint64_t w) {
  if (bigNatIsZero_h(a)) return bigNatFromWord_h(w);
  if (w == 0) return a;
  // OR only changes limb 0, and the top limb stays nonzero, so shared needs no trim first; a
  // one-limb result of 1 becomes the shared one.
  return shared(copy_with(a, 0, limb0(a) | w));
}

Ref bigNatXorWord_h(Ref a, uint64_t w) {
  if (bigNatIsZero_h(a)) return bigNatFromWord_h(w);
  if (w == 0) return a;
  // XOR can clear limb 0, which is also the top limb of a one-limb a equal to w, so the copy is
  // trimmed.
  return trim(copy_with(a, 0, limb0(a) ^ w));
}

Ref bigNatAndWord_h(Ref a, uint64_t w) {
  if (bigNatIsZero_h(a)) return a;
  // Only limb 0 can survive an AND with a word.
  return bigNatFromWord_h(limb0(a) & w);
}

Ref bigNatAndNotWord_h(Ref a, uint64_t w) {
  if (bigNatIsZero_h(a)) return a;
  return trim(copy_with(a, 0, limb0(a) & ~w));
}

Ref bigNatAndInt_h(Ref a, int64_t i) {
  if (bigNatIsZero_h(a)) return a;
  // A negative i extends with ones above limb 0, keeping a's upper limbs.
  if (i < 0) return trim(copy_with(a, 0, limb0(a) & uint64_t(i)));
  // A nonnegative i has zeros above limb 0, so only limb 0 survives.
  return bigNatFromWord_h(limb0(a) & uint64_t(i));
}

// ---- Single bits, counts and logarithms ---------------------------------------------------------

int64_t bigNatTestBit_h(Ref a, uint64_t i) {
  // Bits above the top limb read as 0; otherwise bit i is bit i%64 of limb i/64, so i=70 reads bit
  // 6 of limb 1.
  if (i / 64 >= uint64_t(size(a))) return 0;
  return int64_t((limbs(a)[i / 64] >> (i % 64)) & 1);
}

namespace {
// a with bit i set, i beyond a's top limb: a's limbs, zeros, then the new top limb.
Ref set_bit_beyond(Ref a, uint64_t i) {
  int64_t n = size(a), k = int64_t(i / 64);
  Ref r = newWordArray_h(k + 1);
  mwaArrayCopy_h(r, 0, a, 0, n);
  // Limbs from a's end up to the new top limb k are zeroed. Example: one-limb a with i=130 gives 3
  // limbs, limb 1 zero, limb 2 = 1<<2.
  mwaFill_h(r, 0, uint64_t(n), uint64_t(k - n));
  limbs(r)[k] = uint64_t(1) << (i % 64);
  return r;
}
}  // namespace

Ref bigNatSetBit_h(Ref a, uint64_t i) {
  // A bit that is already set returns a unchanged.
  if (bigNatTestBit_h(a, i)) return a;
  int64_t k = int64_t(i / 64);
  // Setting a bit inside a never clears the top limb, so the copy needs no trim.
  if (i / 64 < uint64_t(size(a))) return copy_with(a, k, limbs(a)[k] | uint64_t(1) << (i % 64));
  // Through shared, setting bit 0 of zero gives the shared one.
  return shared(set_bit_beyond(a, i));
}

Ref bigNatClearBit_h(Ref a, uint64_t i) {
  int64_t n = size(a);
  // A bit above the top limb is already clear.
  if (i / 64 >= uint64_t(n)) return a;
  if (!bigNatTestBit_h(a, i)) return a;
  int64_t k = int64_t(i / 64);
  uint64_t v = limbs(a)[k] & ~(uint64_t(1) << (i % 64));
  if (n == 1) return bigNatFromWord_h(v);
  // The top limb stays nonzero when v is nonzero or another limb was changed, so the copy is
  // already trimmed.
  if (v != 0 || k != n - 1) return copy_with(a, k, v);
  // The top limb becomes 0: the result is the limbs below it, without their zero top.
  int64_t keep = n - 1 - waClzAt(a, n - 2);
  // If every limb below the top is zero too, the result is zero.
  if (keep == 0) return bigNatZero_h();
  Ref r = newWordArray_h(keep);
  mwaArrayCopy_h(r, 0, a, 0, keep);
  return shared(r);
}

Ref bigNatComplementBit_h(Ref a, uint64_t i) {
  int64_t k = int64_t(i / 64);
  if (i / 64 < uint64_t(size(a)))
    return trim(copy_with(a, k, limbs(a)[k] ^ uint64_t(1) << (i % 64)));
  return shared(set_bit_beyond(a, i));
}

uint64_t bigNatPopCount_h(Ref a) { return bigNatIsZero_h(a) ? 0 : Backend::bignat_popcount(a); }

uint64_t bigNatCtzWord_h(Ref a) {
  if (bigNatIsZero_h(a)) return 0;
  const uint64_t* p = limbs(a);
  uint64_t k = 0;
  while (p[k] == 0) k++;
  return k;
}

uint64_t bigNatCtz_h(Ref a) {
  if (bigNatIsZero_h(a)) return 0;
  uint64_t k = bigNatCtzWord_h(a);
  // Whole zero limbs count 64 bits each: a = [0, 8] gives 64 + 3 = 67.
  return 64 * k + uint64_t(std::countr_zero(limbs(a)[k]));
}

uint64_t bigNatLog2_h(Ref a) {
  if (bigNatIsZero_h(a)) return 0;
  // The index of the highest set bit: a two-limb value with top limb 1 gives 64 + 63 - 63 = 64.
  return 64 * uint64_t(size(a) - 1) + 63 - uint64_t(std::countl_zero(wordArrayLast_h(a)));
}

namespace {
// (q, k) with k the largest exponent such that p^k <= a, counted in powers of p, q = a quot p^k.
std::tuple<Ref, uint64_t> log_step(Ref p, Ref a) {
  // Each call squares p, so the recursion depth grows with the logarithm of the exponent. Trace
  // for p=3, a=100: the squares 9, 81 and 6561 are reached, 6561 > 100 gives (100, 0), then 81
  // yields (1, 1), 9 yields (1, 2) and 3 yields (1, 4), and 3^4 = 81 <= 100 < 243.
  if (bigNatLt_h(a, p)) return {a, 0};
  auto [q, k] = log_step(bigNatSqr(p), a);
  if (bigNatLt_h(q, p)) return {q, 2 * k};
  return {bigNatQuot(q, p), 2 * k + 1};
}
}  // namespace

uint64_t bigNatLogBase_h(Ref base, Ref a) {
  // Base zero or one has no finite logarithm, so overflow raises.
  if (bigNatIsZero_h(base) || bigNatIsOne_h(base)) overflow();
  if (bigNatIsTwo_h(base)) return bigNatLog2_h(a);
  // A zero a is below every base, so log_step returns 0 for it.
  return std::get<1>(log_step(base, a));
}

uint64_t bigNatLogBaseWord_h(uint64_t base, Ref a) {
  if (base < 2) overflow();
  if (base == 2) return bigNatLog2_h(a);
  return bigNatLogBase_h(bigNatFromWord_h(base), a);
}

uint64_t bigNatSizeInBase_h(uint64_t base, Ref a) {
  if (base < 2) overflow();
  if (bigNatIsZero_h(a)) return 0;
  // The digit count is floor(log) + 1: base 10 and a = 100 give 2 + 1 = 3.
  return bigNatLogBaseWord_h(base, a) + 1;
}

// ---- Boxed twins --------------------------------------------------------------------------------

namespace {
Ref word(uint64_t w) { return Types::W_h(w); }
}  // namespace

// Each twin unboxes its word arguments, calls the unboxed version and boxes any word result.
Ref bigNatAddWord(Ref a, Ref w) { return bigNatAddWord_h(a, unbox_word(w)); }
Ref bigNatMulWord(Ref a, Ref w) { return bigNatMulWord_h(a, unbox_word(w)); }
Ref bigNatQuotWord(Ref a, Ref w) { return bigNatQuotWord_h(a, unbox_word(w)); }
Ref bigNatSubWordUnsafe(Ref a, Ref w) { return bigNatSubWordUnsafe_h(a, unbox_word(w)); }
Ref bigNatShiftL(Ref a, Ref n) { return bigNatShiftL_h(a, unbox_word(n)); }
Ref bigNatShiftR(Ref a, Ref n) { return bigNatShiftR_h(a, unbox_word(n)); }
Ref bigNatRemWord(Ref a, Ref w) { return word(bigNatRemWord_h(a, unbox_word(w))); }
// The bit is turned into a boxed truth value rather than a word.
Ref bigNatTestBit(Ref a, Ref i) { return Types::isTrue_h(bigNatTestBit_h(a, unbox_word(i))); }
Ref bigNatPopCount(Ref a) { return word(bigNatPopCount_h(a)); }
Ref bigNatCtz(Ref a) { return word(bigNatCtz_h(a)); }
Ref bigNatCtzWord(Ref a) { return word(bigNatCtzWord_h(a)); }
Ref bigNatLog2(Ref a) { return word(bigNatLog2_h(a)); }
Ref bigNatLogBase(Ref base, Ref a) { return word(bigNatLogBase_h(base, a)); }
Ref bigNatLogBaseWord(Ref base, Ref a) { return word(bigNatLogBaseWord_h(unbox_word(base), a)); }
Ref bigNatSizeInBase(Ref base, Ref a) { return word(bigNatSizeInBase_h(unbox_word(base), a)); }
Ref gcdWord(Ref a, Ref b) {
  uint64_t x = unbox_word(a);
  return word(gcdWord_h(x, unbox_word(b)));
}
Ref gcdInt(Ref a, Ref b) {
  int64_t x = unbox_int(a);
  // The int gcd is boxed as an int, unlike gcdWord's boxed word.
  return Types::box_int(gcdInt_h(x, unbox_int(b)));
}

}  // namespace Kiv::Num::BigNat
