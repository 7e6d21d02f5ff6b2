// Module Kiv.Num.Integer, number theory: gcd, lcm, extended gcd, modular inverse and power, and
// logarithms.  Signs and trivial operands are answered here; the general cases go to the back end.
#include <bit>

#include "Kiv/Num/Backend.hpp"
#include "Kiv/Num/IntegerInternal.hpp"
#include "Kiv/Num/Internal.hpp"
#include "Kiv/Num/NaturalInternal.hpp"
#include "Kiv/Tuple.hpp"

namespace Kiv::Num::Integer {

using namespace detail;

namespace {

// A machine ±1 divides every integer, so a gcd with it is 1.
bool is_unit(Ref x) { return is_small(x) && (small(x) == 1 || small(x) == -1); }
// Moduli are Naturals, so they are tested in the Natural form NS w.
bool is_nat(Ref n, uint64_t w) {
  return Natural::detail::is_small(n) && Natural::detail::small(n) == w;
}

Sum2<Ref> result(Ref r) { return {kResult, r}; }
Sum2<Ref> no_result() { return {kNoResult, Ref{0}}; }

// Shared static W# 0, returned by integerLog2 for a zero result so that case allocates nothing.
constinit const rts::StaticObj<1> word_zero_closure{&Types::W_h_info.info, {0}};

}  // namespace

// ---- Gcd and lcm --------------------------------------------------------------------------------

Ref integerGcd(Ref a, Ref b) {
  a = rts::eval(a);
  // gcd(0, b) = |b|; integerAbs evaluates b.
  if (is_int(a, 0)) return integerAbs(b);
  b = rts::eval(b);
  if (is_int(b, 0)) return integerAbs(a);
  if (is_unit(a) || is_unit(b)) return integerOne;
  // abs_word turns −2^63 into the word 2^63, so both operands are plain word magnitudes.
  if (is_small(a) && is_small(b))
    return integerFromWord_h(BigNat::gcdWord_h(abs_word(small(a)), abs_word(small(b))));
  if (is_small(a)) std::swap(a, b);
  if (is_small(b)) return integerFromWord_h(BigNat::bigNatGcdWord_h(mag(a), abs_word(small(b))));
  return integerFromBigNat_h(BigNat::bigNatGcd(mag(a), mag(b)));
}

Ref integerLcm(Ref a, Ref b) {
  a = rts::eval(a);
  if (is_int(a, 0)) {
    // b is still evaluated even though the answer is fixed at 0.
    rts::demand(b);
    return integerZero;
  }
  if (is_unit(a)) return integerAbs(b);
  b = rts::eval(b);
  if (is_int(b, 0)) return integerZero;
  if (is_unit(b)) return integerAbs(a);
  Ref A = integerAbs(a), B = integerAbs(b);
  // lcm = (|a| / gcd) × |b|, dividing first so the intermediate is no larger than the result; for
  // 4 and 6, 4 / 2 = 2 and 2 × 6 = 12.
  return integerMul(integerQuot(A, integerGcd(A, B)), B);
}

std::tuple<Ref, Ref, Ref> integerGcde_h(Ref a, Ref b) {
  a = rts::eval(a);
  if (is_int(a, 0)) {
    b = rts::eval(b);
    if (is_int(b, 0)) return {integerZero, integerZero, integerZero};
    // g = a·x + b·y with g >= 0: for a negative b, 0·0 + b·(−1) = |b|.
    if (integerIsNegative_h(b)) return {integerNegate(b), integerZero, integerMinusOne};
    return {b, integerZero, integerOne};
  }
  b = rts::eval(b);
  if (is_int(b, 0)) {
    if (integerIsNegative_h(a)) return {integerNegate(a), integerMinusOne, integerZero};
    return {a, integerOne, integerZero};
  }
  // For |a| = |b|, g = |b| with x = 0; a = −5, b = 5 gives (5, 0, 1).
  if (integerEq_h(integerAbs(a), integerAbs(b))) {
    if (integerIsNegative_h(b)) return {integerNegate(b), integerZero, integerMinusOne};
    return {b, integerZero, integerOne};
  }
  return Backend::integer_gcde(a, b);
}

Ref integerGcde(Ref a, Ref b) {
  auto [g, x, y] = integerGcde_h(a, b);
  return Tuple::Tuple3(g, x, y);
}

// ---- Modular inverse and power ------------------------------------------------------------------

Sum2<Ref> integerRecipMod_h(Ref x, Ref m) {
  x = rts::eval(x);
  // Zero has no inverse under any modulus.
  if (is_int(x, 0)) return no_result();
  m = rts::eval(m);
  if (is_nat(m, 0) || is_nat(m, 1)) return no_result();
  return Backend::integer_recip_mod(x, m);
}

namespace {
// The power of a positive exponent, computed when first demanded.
Ref deferred_power(Ref b, Ref e, Ref m) {
  // Runs only for a positive exponent, so converting e to a Natural keeps its value.
  return Backend::integer_powmod(b, integerToNatural(e), m);
}
}  // namespace

Sum2<Ref> integerPowMod_h(Ref b, Ref e, Ref m) {
  b = rts::eval(b);
  e = rts::eval(e);
  m = rts::eval(m);
  if (is_nat(m, 0)) return no_result();
  if (is_nat(m, 1)) return result(Natural::naturalZero);
  // m >= 2 here, so any b to the power 0, including 0^0, gives 1.
  if (is_int(e, 0)) return result(Natural::naturalOne);
  if (is_int(b, 0)) return result(Natural::naturalZero);
  if (is_int(b, 1)) return result(Natural::naturalOne);
  // b^e for negative e is (b⁻¹)^(−e): b = 3, e = −1, m = 7 finds inverse 5, then 5^1 mod 7 = 5;
  // without an inverse there is no result.
  if (integerIsNegative_h(e)) {
    auto [alt, r] = integerRecipMod_h(b, m);
    if (alt == kNoResult) return no_result();
    return integerPowMod_h(integerFromNatural(r), integerNegate(e), m);
  }
  // The general power is suspended and computed by the back end when first demanded.
  return result(rts::thunk<deferred_power>(b, e, m));
}

// ---- Logarithms and digits ----------------------------------------------------------------------

uint64_t integerLog2_h(Ref x) {
  x = rts::eval(x);
  if (is_pos(x)) return BigNat::bigNatLog2_h(mag(x));
  if (is_neg(x) || small(x) <= 0) return 0;
  // The index of the top set bit: for 10, countl_zero gives 60 and 63 − 60 = 3.
  return 63 - uint64_t(std::countl_zero(uint64_t(small(x))));
}
Ref integerLog2(Ref x) {
  uint64_t r = integerLog2_h(x);
  return r == 0 ? RTS_TAGGED(word_zero_closure, Types::W_h_tag) : Types::W_h(r);
}

uint64_t integerLogBase_h(Ref base, Ref x) {
  base = rts::eval(base);
  x = rts::eval(x);
  if (integerIsNegative_h(x)) return 0;
  return Natural::naturalLogBase_h(integerToNatural(base), integerToNatural(x));
}
Ref integerLogBase(Ref base, Ref x) { return Types::W_h(integerLogBase_h(base, x)); }

uint64_t integerLogBaseWord_h(uint64_t base, Ref x) {
  x = rts::eval(x);
  if (integerIsNegative_h(x)) return 0;
  return Natural::naturalLogBaseWord_h(base, integerToNatural(x));
}
Ref integerLogBaseWord(Ref base, Ref x) {
  uint64_t b = unbox_word(base);
  return Types::W_h(integerLogBaseWord_h(b, x));
}

uint64_t integerSizeInBase_h(uint64_t base, Ref x) {
  x = rts::eval(x);
  if (is_small(x)) {
    if (small(x) == 0) return 0;
    // The digit count is floor(log_base |x|) + 1: base 10 and x = −255 give 2 + 1 = 3; zero has
    // size 0.
    return Primitives::wordLogBase_h(base, abs_word(small(x))) + 1;
  }
  return BigNat::bigNatSizeInBase_h(base, mag(x));
}

}  // namespace Kiv::Num::Integer
