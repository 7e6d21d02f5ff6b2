// Module Kiv.Num.Integer, the bit operations: two's-complement results computed on magnitudes.
#include <bit>

#include "Kiv/Num/IntegerInternal.hpp"
#include "Kiv/Num/Internal.hpp"

namespace Kiv::Num::Integer {

using namespace detail;

/*
 * Note [Negative operands of bit operations]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~
 * A negative value −m has the pattern ~(m − 1), all bits of m − 1 flipped and extended by ones; a
 * result whose pattern is ~t is the value −(t + 1).  So every operation with a negative operand
 * becomes an operation on the magnitudes m − 1:
 *   ~(m−1) and ~(n−1) = ~((m−1) or (n−1))     p and ~(n−1) = p and not (n−1)
 *   ~(m−1) or ~(n−1)  = ~((m−1) and (n−1))    p or ~(n−1)  = ~((n−1) and not p)
 *   ~(m−1) xor ~(n−1) = (m−1) xor (n−1)       p xor ~(n−1) = ~(p xor (n−1))
 * A machine integer a meets a magnitude in its lowest limb only, as the word a or, when a is
 * negative, |a| − 1.  Big negative magnitudes are above 2^63, so m − 1 never borrows out.
 */

namespace {

Ref minus_one_of(Ref m) { return BigNat::bigNatSubWordUnsafe_h(m, 1); }
// −(t + 1), normalised.
Ref neg_plus_one(Ref t) { return integerFromBigNatNeg_h(BigNat::bigNatAddWord_h(t, 1)); }

// Orders an evaluated pair so that a machine integer, if any, comes first.
void small_first(Ref& x, Ref& y) {
  if (!is_small(x) && is_small(y)) std::swap(x, y);
}

}  // namespace

Ref integerComplement(Ref x) {
  x = rts::eval(x);
  if (is_small(x)) return is(~small(x));
  if (is_pos(x)) return IN(BigNat::bigNatAddWord_h(mag(x), 1));
  return IP(minus_one_of(mag(x)));
}

Ref integerAnd(Ref x, Ref y) {
  x = rts::eval(x);
  if (is_int(x, 0)) return integerZero;
  if (is_int(x, -1)) return rts::eval(y);
  y = rts::eval(y);
  small_first(x, y);
  if (is_small(x)) {
    int64_t a = small(x);
    if (is_small(y)) {
      if (small(y) == -1) return x;
      return is(a & small(y));
    }
    if (a == 0) return integerZero;
    if (a == -1) return y;
    if (is_pos(y)) return integerFromBigNat_h(BigNat::bigNatAndInt_h(mag(y), a));
    if (a > 0) return integerFromWord_h(uint64_t(a) & (0 - BigNat::bigNatToWord_h(mag(y))));
    return neg_plus_one(BigNat::bigNatOrWord_h(minus_one_of(mag(y)), abs_word(a) - 1));
  }
  Ref m = mag(x), n = mag(y);
  if (is_pos(x) && is_pos(y)) return integerFromBigNat_h(BigNat::bigNatAnd(m, n));
  if (is_pos(x)) return integerFromBigNat_h(BigNat::bigNatAndNot(m, minus_one_of(n)));
  if (is_pos(y)) return integerFromBigNat_h(BigNat::bigNatAndNot(n, minus_one_of(m)));
  return neg_plus_one(BigNat::bigNatOr(minus_one_of(m), minus_one_of(n)));
}

Ref integerOr(Ref x, Ref y) {
  x = rts::eval(x);
  if (is_int(x, 0)) return rts::eval(y);
  if (is_int(x, -1)) return integerMinusOne;
  y = rts::eval(y);
  small_first(x, y);
  if (is_small(x)) {
    int64_t a = small(x);
    if (is_small(y)) {
      if (small(y) == 0) return x;
      return is(a | small(y));
    }
    if (a == 0) return y;
    if (a == -1) return integerMinusOne;
    Ref q = mag(y);
    if (is_pos(y)) {
      if (a > 0) return IP(BigNat::bigNatOrWord_h(q, uint64_t(a)));
      return neg_plus_one(BigNat::bigNatAndNot(word_mag(abs_word(a) - 1), q));
    }
    if (a > 0) return neg_plus_one(BigNat::bigNatAndNotWord_h(minus_one_of(q), uint64_t(a)));
    return neg_plus_one(BigNat::bigNatAndWord_h(minus_one_of(q), abs_word(a) - 1));
  }
  Ref m = mag(x), n = mag(y);
  if (is_pos(x) && is_pos(y)) return IP(BigNat::bigNatOr(m, n));
  if (is_pos(x)) return neg_plus_one(BigNat::bigNatAndNot(minus_one_of(n), m));
  if (is_pos(y)) return neg_plus_one(BigNat::bigNatAndNot(minus_one_of(m), n));
  return neg_plus_one(BigNat::bigNatAnd(minus_one_of(m), minus_one_of(n)));
}

Ref integerXor(Ref x, Ref y) {
  x = rts::eval(x);
  if (is_int(x, -1)) return integerComplement(y);
  if (is_int(x, 0)) return rts::eval(y);
  y = rts::eval(y);
  small_first(x, y);
  if (is_small(x)) {
    int64_t a = small(x);
    if (is_small(y)) {
      if (small(y) == -1) return integerComplement(x);
      if (small(y) == 0) return x;
      return is(a ^ small(y));
    }
    if (a == 0) return y;
    if (a == -1) return integerComplement(y);
    Ref q = mag(y);
    if (is_pos(y)) {
      if (a > 0) return integerFromBigNat_h(BigNat::bigNatXorWord_h(q, uint64_t(a)));
      return neg_plus_one(BigNat::bigNatXorWord_h(q, abs_word(a) - 1));
    }
    if (a > 0) return neg_plus_one(BigNat::bigNatXorWord_h(minus_one_of(q), uint64_t(a)));
    return integerFromBigNat_h(BigNat::bigNatXorWord_h(minus_one_of(q), abs_word(a) - 1));
  }
  Ref m = mag(x), n = mag(y);
  if (is_pos(x) && is_pos(y)) return integerFromBigNat_h(BigNat::bigNatXor(m, n));
  if (is_pos(x)) return neg_plus_one(BigNat::bigNatXor(m, minus_one_of(n)));
  if (is_pos(y)) return neg_plus_one(BigNat::bigNatXor(n, minus_one_of(m)));
  return integerFromBigNat_h(BigNat::bigNatXor(minus_one_of(m), minus_one_of(n)));
}

// ---- Shifts -------------------------------------------------------------------------------------

Ref integerShiftL_h(Ref x, uint64_t n) {
  x = rts::eval(x);
  if (n == 0) return x;
  if (is_small(x)) {
    int64_t v = small(x);
    if (v == 0) return integerZero;
    if (v == 1) return integerBit_h(n);
    // A shift that keeps the sign bits stays a machine integer.
    if (n < 63 && (v << n) >> n == v) return is(int64_t(uint64_t(v) << n));
    Ref m = BigNat::bigNatShiftL_h(word_mag(abs_word(v)), n);
    return v > 0 ? integerFromBigNat_h(m) : integerFromBigNatNeg_h(m);
  }
  Ref m = BigNat::bigNatShiftL_h(mag(x), n);
  return is_pos(x) ? IP(m) : IN(m);
}

Ref integerShiftR_h(Ref x, uint64_t n) {
  x = rts::eval(x);
  if (n == 0) return x;
  if (is_small(x)) {
    int64_t v = small(x);
    if (n >= 64) return v < 0 ? integerMinusOne : integerZero;
    return is(v >> n);
  }
  if (is_pos(x)) return integerFromBigNat_h(BigNat::bigNatShiftR_h(mag(x), n));
  Ref r = BigNat::bigNatShiftRNeg_h(mag(x), n);
  return BigNat::bigNatIsZero_h(r) ? integerMinusOne : integerFromBigNatNeg_h(r);
}

Ref integerShiftL(Ref x, Ref n) {
  x = rts::eval(x);
  return integerShiftL_h(x, unbox_word(n));
}
Ref integerShiftR(Ref x, Ref n) {
  x = rts::eval(x);
  return integerShiftR_h(x, unbox_word(n));
}

// ---- Single bits and counts ---------------------------------------------------------------------

int64_t integerTestBit_h(Ref x, uint64_t i) {
  x = rts::eval(x);
  if (is_small(x)) return i >= 64 ? small(x) < 0 : (uint64_t(small(x)) >> i) & 1;
  Ref m = mag(x);
  if (is_pos(x)) return BigNat::bigNatTestBit_h(m, i);
  // Bit i of ~(m − 1), read without computing m − 1: the borrow of the − 1 reaches limb k only
  // when every limb below it is zero.
  uint64_t k = i / 64, b = i % 64;
  int64_t size = BigNat::bigNatSize_h(m);
  if (k >= uint64_t(size)) return 1;
  const uint64_t* p = WordArray::limbs(m);
  uint64_t d = p[k];
  for (uint64_t j = k; j > 0; j--)
    if (p[j - 1] != 0) return ((d >> b) & 1) ^ 1;
  return (((d - 1) >> b) & 1) ^ 1;
}
Ref integerTestBit(Ref x, Ref i) {
  x = rts::eval(x);
  return Types::isTrue_h(integerTestBit_h(x, unbox_word(i)));
}

Ref integerBit_h(uint64_t i) { return i <= 62 ? is(int64_t(1) << i) : IP(BigNat::bigNatBit_h(i)); }
Ref integerBit(Ref i) { return integerBit_h(unbox_word(i)); }

int64_t integerPopCount_h(Ref x) {
  x = rts::eval(x);
  if (is_small(x)) {
    int64_t c = int64_t(popcnt64(abs_word(small(x))));
    return small(x) < 0 ? -c : c;
  }
  int64_t c = int64_t(BigNat::bigNatPopCount_h(mag(x)));
  return is_pos(x) ? c : -c;
}

Sum2<uint64_t> integerIsPowerOf2_h(Ref x) {
  x = rts::eval(x);
  if (is_pos(x)) return BigNat::bigNatIsPowerOf2_h(mag(x));
  if (is_neg(x) || small(x) <= 0) return no_answer<uint64_t>();
  return Primitives::wordIsPowerOf2_h(uint64_t(small(x)));
}

}  // namespace Kiv::Num::Integer
