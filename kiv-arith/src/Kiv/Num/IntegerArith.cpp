// Module Kiv.Num.Integer, the arithmetic: machine arithmetic with overflow promotion for IS, signed
// magnitude arithmetic otherwise, and the two families of division.
#include "Kiv/Num/IntegerInternal.hpp"
#include "Kiv/Num/Internal.hpp"
#include "Kiv/Tuple.hpp"

namespace Kiv::Num::Integer {

using namespace detail;

namespace {

// Raises the division-by-zero error and never returns, so the callers need no result after their
// zero-divisor test.
[[noreturn]] void div_zero() { Primitives::raiseDivZero_Word_h(); }

// The true value of a machine sum or difference r that overflowed: r + 2^64 when r reads negative,
// r − 2^64 otherwise; r = 0 only for −2^63 + −2^63, which is −2^64.
Ref promote(int64_t r) {
  if (r == 0) return IN(two_pow_64());
  // A sum that wraps to a negative r came from two positive operands: 2^62 + 2^62 wraps to −2^63,
  // and uint64_t(r) reads back 2^63, the true magnitude.
  if (r < 0) return IP(WordArray::wordArrayFromWord_h(uint64_t(r)));
  // A sum that wraps to a nonnegative r came from two negative operands: −2^63 + (−1) wraps to
  // 2^63 − 1, and 0 − uint64_t(r) = 2^63 + 1, the magnitude of −2^63 − 1.
  return IN(WordArray::wordArrayFromWord_h(0 - uint64_t(r)));
}

// (−1)^neg · m + (−1)^wneg · w for a big magnitude m (at least 2^63) and a word w <= 2^63: the
// word is combined with the low limbs only.  m >= w, so the difference never borrows.
Ref add_word(Ref m, bool neg, uint64_t w, bool wneg) {
  if (neg == wneg) return integerFromBigNatSign_h(neg, BigNat::bigNatAddWord_h(m, w));
  // With opposite signs the result keeps the sign of m because m >= w; for example m = 2^63
  // positive and w = 5 negative gives 2^63 − 5.
  return integerFromBigNatSign_h(neg, BigNat::bigNatSubWordUnsafe_h(m, w));
}

// (−1)^mneg · m + (−1)^nneg · n for two big magnitudes: the smaller is taken from the larger.
Ref add_big(Ref m, bool mneg, Ref n, bool nneg) {
  // Both magnitudes are at least 2^63, so their sum is at least 2^64 and can be wrapped with IN or
  // IP directly.
  if (mneg == nneg) return mneg ? IN(BigNat::bigNatAdd(m, n)) : IP(BigNat::bigNatAdd(m, n));
  // For differing signs, equal magnitudes cancel to the shared zero; otherwise the larger
  // magnitude's sign wins, e.g. m = 2^64 positive and n = 2^63 + 1 negative give 2^63 − 1.
  int c = BigNat::bigNatCmp(m, n);
  if (c == 0) return integerZero;
  if (c > 0) return integerFromBigNatSign_h(mneg, BigNat::bigNatSubUnsafe(m, n));
  return integerFromBigNatSign_h(nneg, BigNat::bigNatSubUnsafe(n, m));
}

// Wraps a magnitude with no normalising, so callers pass only magnitudes known to be at least
// 2^64.
Ref signed_mag(bool neg, Ref m) { return neg ? IN(m) : IP(m); }

}  // namespace

// ---- Addition, subtraction, negation ------------------------------------------------------------

Ref integerAdd(Ref x, Ref y) {
  x = rts::eval(x);
  y = rts::eval(y);
  // Both arguments are evaluated, x first, before any test.
  if (is_small(x) && is_small(y)) {
    if (small(y) == 0) return x;
    if (small(x) == 0) return y;
    int64_t r;
    // The builtin stores the wrapped sum in r and reports overflow; promote rebuilds the true
    // value from r.
    if (__builtin_add_overflow(small(x), small(y), &r)) return promote(r);
    return is(r);
  }
  if (is_int(y, 0)) return x;
  if (is_int(x, 0)) return y;
  // Addition commutes, so the big operand is moved into x.
  if (is_small(x)) std::swap(x, y);
  // abs_word gives 2^63 for −2^63, which keeps the word within add_word's bound of 2^63.
  if (is_small(y)) return add_word(mag(x), is_neg(x), abs_word(small(y)), small(y) < 0);
  return add_big(mag(x), is_neg(x), mag(y), is_neg(y));
}

Ref integerSub(Ref x, Ref y) {
  x = rts::eval(x);
  y = rts::eval(y);
  if (is_small(x) && is_small(y)) {
    // Only a zero y is a shortcut: 0 − y still needs a negation.
    if (small(y) == 0) return x;
    int64_t r;
    if (__builtin_sub_overflow(small(x), small(y), &r)) return promote(r);
    return is(r);
  }
  if (is_int(y, 0)) return x;
  // x − y with y big is −y + x: y's magnitude with its sign flipped, plus the word x with its own
  // sign.
  if (is_small(x)) return add_word(mag(y), !is_neg(y), abs_word(small(x)), small(x) < 0);
  // Subtracting the word y means adding it with the opposite sign, so a nonnegative y marks the
  // word negative.
  if (is_small(y)) return add_word(mag(x), is_neg(x), abs_word(small(y)), small(y) >= 0);
  return add_big(mag(x), is_neg(x), mag(y), !is_neg(y));
}

Ref integerNegate(Ref x) {
  x = rts::eval(x);
  // Negating −2^63 gives 2^63, which no machine integer holds, so the shared IP [2^63] is
  // returned.
  if (is_small(x)) return small(x) == kMinInt ? ip_top_bit() : is(-small(x));
  Ref m = mag(x);
  if (is_neg(x)) return IP(m);
  // The reverse boundary: IP 2^63 negated is −2^63, which fits a machine integer and is returned
  // as the IS form integerMinBound.
  if (BigNat::bigNatSize_h(m) == 1 && WordArray::limbs(m)[0] == kTopBit) return integerMinBound;
  return IN(m);
}

Ref integerAbs(Ref x) {
  x = rts::eval(x);
  if (is_small(x)) {
    int64_t v = small(x);
    if (v >= 0) return x;
    return v == kMinInt ? ip_top_bit() : is(-v);
  }
  return is_pos(x) ? x : IP(mag(x));
}

// ---- Multiplication -----------------------------------------------------------------------------

Ref integerMul(Ref x, Ref y) {
  x = rts::eval(x);
  y = rts::eval(y);
  if (is_small(x) && is_small(y)) {
    if (small(y) == 1) return x;
    if (small(x) == 1) return y;
    int64_t r;
    // Only when the product leaves the int64 range is it recomputed exactly in 128 bits; |x|, |y|
    // <= 2^63 keep it within 2^126.
    if (!__builtin_mul_overflow(small(x), small(y), &r)) return is(r);
    __extension__ typedef __int128 i128;
    i128 p = i128(small(x)) * small(y);
    if (p < 0) {
      // Negating in unsigned 128 bits gives the magnitude: −2^63 × 2 = −2^64 gives q with high
      // word 1 and low word 0.
      unsigned __int128 q = 0 - (unsigned __int128)p;
      return IN(BigNat::bigNatFromWord2_h(uint64_t(q >> 64), uint64_t(q)));
    }
    return IP(BigNat::bigNatFromWord2_h(uint64_t(p >> 64), uint64_t(p)));
  }
  // Zero and the units are answered here, so the remaining machine factor has absolute value at
  // least 2.
  if (is_int(y, 0) || is_int(x, 0)) return integerZero;
  if (is_int(y, 1)) return x;
  if (is_int(x, 1)) return y;
  // A factor of −1 goes through integerNegate, which handles the 2^63 boundary.
  if (is_int(y, -1)) return integerNegate(x);
  if (is_int(x, -1)) return integerNegate(y);
  if (is_small(x)) std::swap(x, y);
  // A magnitude of at least 2^63 times a factor of at least 2: at least 2^64, no normalising.
  if (is_small(y))
    return signed_mag(is_neg(x) != (small(y) < 0),
                      BigNat::bigNatMulWord_h(mag(x), abs_word(small(y))));
  // Two magnitudes of at least 2^63 give a product of at least 2^126, so no normalising is needed.
  return signed_mag(is_neg(x) != is_neg(y), BigNat::bigNatMul(mag(x), mag(y)));
}

Ref integerSqr(Ref x) { return integerMul(x, x); }

// ---- Truncating division ------------------------------------------------------------------------

std::tuple<Ref, Ref> integerQuotRem_h(Ref n, Ref d) {
  n = rts::eval(n);
  d = rts::eval(d);
  if (is_int(d, 0)) div_zero();
  // Dividing by −1 goes through integerNegate, so −2^63 / −1 never reaches machine division, where
  // 2^63 overflows.
  if (is_int(d, -1)) return {integerNegate(n), integerZero};
  if (is_int(d, 1)) return {n, integerZero};
  if (is_int(n, 0)) return {integerZero, integerZero};
  if (is_small(n)) {
    int64_t a = small(n);
    // Machine / and % truncate toward zero, and the remainder takes the dividend's sign, which is
    // the truncating pair.
    if (is_small(d)) return {is(a / small(d)), is(a % small(d))};
    // |a| <= 2^63 <= |d|: only −2^63 by 2^63 divides.
    if (is_pos(d) && a == kMinInt && BigNat::bigNatSize_h(mag(d)) == 1 &&
        WordArray::limbs(mag(d))[0] == kTopBit)
      return {integerMinusOne, integerZero};
    // Otherwise |n| < |d|, so the quotient is 0 and n is the remainder.
    return {integerZero, n};
  }
  // The remainder takes n's sign and the quotient is negative when the signs differ; n = −(2^64 +
  // 3), d = 2 gives q = −(2^63 + 1), r = −1.
  bool neg = is_neg(n);
  if (is_small(d)) {
    int64_t c = small(d);
    auto [q, r] = BigNat::bigNatQuotRemWord_h(mag(n), abs_word(c));
    return {integerFromBigNatSign_h(neg != (c < 0), q), integerFromWordSign_h(neg, r)};
  }
  auto [q, r] = BigNat::bigNatQuotRem_h(mag(n), mag(d));
  return {integerFromBigNatSign_h(neg != is_neg(d), q), integerFromBigNatSign_h(neg, r)};
}

Ref integerQuotRem(Ref n, Ref d) {
  auto [q, r] = integerQuotRem_h(n, d);
  return Tuple::Tuple2(q, r);
}

Ref integerQuot(Ref n, Ref d) {
  n = rts::eval(n);
  d = rts::eval(d);
  if (is_int(d, 0)) div_zero();
  if (is_int(d, -1)) return integerNegate(n);
  if (is_int(d, 1)) return n;
  if (is_int(n, 0)) return integerZero;
  if (is_small(n)) {
    if (is_small(d)) return is(small(n) / small(d));
    // A machine n over a big d goes through integerQuotRem_h, which handles −2^63 divided by 2^63.
    return std::get<0>(integerQuotRem_h(n, d));
  }
  bool neg = is_neg(n);
  if (is_small(d)) {
    int64_t c = small(d);
    return integerFromBigNatSign_h(neg != (c < 0), BigNat::bigNatQuotWord_h(mag(n), abs_word(c)));
  }
  return integerFromBigNatSign_h(neg != is_neg(d), BigNat::bigNatQuot(mag(n), mag(d)));
}

Ref integerRem(Ref n, Ref d) {
  n = rts::eval(n);
  d = rts::eval(d);
  // Any n divided by ±1 leaves remainder 0; this also keeps −2^63 % −1, whose machine result
  // overflows, away from the line below.
  if (is_int(d, 1) || is_int(d, -1)) return integerZero;
  if (is_int(d, 0)) div_zero();
  if (is_int(n, 0)) return integerZero;
  if (is_small(n)) {
    if (is_small(d)) return is(small(n) % small(d));
    return std::get<1>(integerQuotRem_h(n, d));
  }
  bool neg = is_neg(n);
  if (is_small(d))
    return integerFromWordSign_h(neg, BigNat::bigNatRemWord_h(mag(n), abs_word(small(d))));
  return integerFromBigNatSign_h(neg, BigNat::bigNatRem(mag(n), mag(d)));
}

// ---- Floored division ---------------------------------------------------------------------------
// The truncating results, moved by one when the remainder is nonzero and of the divisor's
// opposite sign.

std::tuple<Ref, Ref> integerDivMod_h(Ref n, Ref d) {
  n = rts::eval(n);
  d = rts::eval(d);
  auto [q, r] = integerQuotRem_h(n, d);
  // s is the remainder sign that needs the fix, the opposite of d's sign: 1 when d is negative, −1
  // otherwise.
  int64_t s = integerIsNegative_h(d) ? 1 : -1;
  // n = −7, d = 2: the truncating pair (−3, −1) has remainder sign −1 = s, so the result is (−4,
  // 1).
  if (integerSignum_h(r) == s) return {integerSub(q, integerOne), integerAdd(r, d)};
  return {q, r};
}

Ref integerDivMod(Ref n, Ref d) {
  auto [q, r] = integerDivMod_h(n, d);
  return Tuple::Tuple2(q, r);
}

Ref integerDiv(Ref n, Ref d) {
  n = rts::eval(n);
  d = rts::eval(d);
  // When the signs agree, the truncating quotient is not negative and already equals the floored
  // one; only differing signs need integerDivMod_h.
  if (integerIsNegative_h(n) != integerIsNegative_h(d)) return std::get<0>(integerDivMod_h(n, d));
  return integerQuot(n, d);
}

Ref integerMod(Ref n, Ref d) {
  n = rts::eval(n);
  d = rts::eval(d);
  if (integerIsNegative_h(n) != integerIsNegative_h(d)) return std::get<1>(integerDivMod_h(n, d));
  return integerRem(n, d);
}

}  // namespace Kiv::Num::Integer
