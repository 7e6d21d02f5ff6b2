// Module Kiv.Num.Integer: signed integers of any size, a machine integer or a signed magnitude.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "Kiv/Num/BigNat.hpp"
#include "Kiv/Num/Integer.data.hpp"
#include "Kiv/Num/Natural.hpp"
#include "Kiv/Num/Primitives.hpp"
#include "rts/rts.hpp"

namespace Kiv::Num::Integer {

using rts::Ref;

/*
 * An `Integer` is `IS v` (constructor 1, a machine integer), `IP m` (2, the value m) or `IN m`
 * (3, the value −m), m a trimmed BigNat#.  Invariant: a value in [−2^63, 2^63 − 1] is always IS,
 * so each number has exactly one form.  The bounds are not symmetric: 2^63 is IP [2^63], while
 * −2^63 is IS, so an IN magnitude is always above 2^63 and an IP magnitude at least 2^63.
 * Equality and ordering rely on it (different constructors are different values); integerCheck_h
 * tests it.  IP and IN share their array: nothing is copied to wrap, unwrap or negate one.
 *
 * Arguments are references that may be unevaluated.  An operation of two or three arguments
 * evaluates them first to last before any test, except where it says an argument is left alone
 * (integerAnd leaves y alone when x is 0, integerOr when x is −1).  Results 0, 1 and −1 are shared
 * static values; a result equal to an argument is that argument itself.
 *
 *   integerAdd(integerFromInt_h(INT64_MAX), integerOne)  ==>  IP [2^63]
 */

extern const rts::StaticObj<1> integerZero_closure, integerOne_closure;
extern const Ref integerZero, integerOne;

// ---- Representation -----------------------------------------------------------------------------
//   integerFromBigNatNeg_h([2^63])  ==>  IS −2^63;   integerToBigNatSign_h(IS −5)  ==>  (1, [5])

/// 1 when x obeys the one-form rule, else 0.
int64_t integerCheck_h(Ref x);
Ref integerCheck(Ref x);
/// +m, −m and (s ≠ 0 ? −m : +m) for a trimmed magnitude m (not checked), normalised.
Ref integerFromBigNat_h(Ref m);
Ref integerFromBigNatNeg_h(Ref m);
Ref integerFromBigNatSign_h(int64_t s, Ref m);
/// (1 if x < 0 else 0, |x|).
std::tuple<int64_t, Ref> integerToBigNatSign_h(Ref x);
/// |x| for x > 0, else the zero magnitude.
Ref integerToBigNatClamp_h(Ref x);

// ---- Conversions --------------------------------------------------------------------------------
// To machine values: the value modulo 2^64.
//   integerFromWordNeg_h(2^63)  ==>  IS −2^63;   integerToInt_h(IP [2^63])  ==>  −2^63

Ref integerFromInt_h(int64_t i);
Ref integerFromInt(Ref i);
Ref integerFromInt64_h(int64_t i);
/// The worker of integerFromInt64_h: the caller wraps the result in IS.
inline int64_t S_wintegerFromInt64_h(int64_t i) { return i; }
Ref integerFromWord_h(uint64_t w);
Ref integerFromWord(Ref w);
Ref integerFromWord64_h(uint64_t w);
/// −w.
Ref integerFromWordNeg_h(uint64_t w);
Ref integerFromWordSign_h(int64_t s, uint64_t w);
Ref integerFromNatural(Ref n);
/// neg (a Bool) and a list of boxed words, most significant first.
Ref integerFromWordList(Ref neg, Ref words);

int64_t integerToInt_h(Ref x);
inline int64_t integerToInt64_h(Ref x) { return integerToInt_h(x); }
uint64_t integerToWord_h(Ref x);
inline uint64_t integerToWord64_h(Ref x) { return integerToWord_h(x); }
Ref integerToInt(Ref x);
Ref integerToWord(Ref x);

/// |x|.
Ref integerToNatural(Ref x);
/// x, or 0 for a negative x.
Ref integerToNaturalClamp(Ref x);
/// x; a negative x raises underflow.
Ref integerToNaturalThrow(Ref x);

/// x × 2^e.
double integerEncodeDouble_h(Ref x, int64_t e);
Ref integerEncodeDouble(Ref x, Ref e);
/// The double of x × 2^e narrowed to a float (rounded twice).
float integerEncodeFloat_h(Ref x, int64_t e);
/// (m, e) with d = m × 2^e.
std::tuple<Ref, int64_t> integerDecodeDouble_h(double d);

// ---- Equality, ordering and predicates ----------------------------------------------------------
// Limbs are read only when both values are big of the same sign.

int64_t integerEq_h(Ref x, Ref y);
int64_t integerNe_h(Ref x, Ref y);
int64_t integerLt_h(Ref x, Ref y);
int64_t integerLe_h(Ref x, Ref y);
int64_t integerGt_h(Ref x, Ref y);
int64_t integerGe_h(Ref x, Ref y);
Ref integerEq(Ref x, Ref y);
Ref integerNe(Ref x, Ref y);
Ref integerCompare(Ref x, Ref y);
Ref integerLt(Ref x, Ref y);
Ref integerLe(Ref x, Ref y);
Ref integerGt(Ref x, Ref y);
Ref integerGe(Ref x, Ref y);
/// max gives y when x <= y (a tie gives y); min gives x when x <= y (a tie gives x).
Ref Ord_Integer_max(Ref x, Ref y);
Ref Ord_Integer_min(Ref x, Ref y);
extern const rts::StaticObj<2> Eq_Integer_closure;
extern const rts::StaticObj<8> Ord_Integer_closure;
extern const Ref Eq_Integer, Ord_Integer;

Ref integerIsZero(Ref x);
Ref integerIsOne(Ref x);
int64_t integerIsNegative_h(Ref x);
Ref integerIsNegative(Ref x);
/// −1, 0 or 1.
int64_t integerSignum_h(Ref x);
Ref integerSignum(Ref x);

// ---- Arithmetic and division --------------------------------------------------------------------
// Machine arithmetic while both operands are IS and the result fits; overflow promotes to a
// magnitude.  Every division form raises division by zero for the divisor 0.  quot/rem truncate
// (the remainder has the dividend's sign); div/mod floor (the modulus has the divisor's sign).
//   integerDivMod_h(IS −7, IS 2)  ==>  (IS −4, IS 1)

Ref integerAdd(Ref x, Ref y);
Ref integerSub(Ref x, Ref y);
Ref integerNegate(Ref x);
Ref integerAbs(Ref x);
Ref integerMul(Ref x, Ref y);
Ref integerSqr(Ref x);
std::tuple<Ref, Ref> integerQuotRem_h(Ref n, Ref d);
Ref integerQuotRem(Ref n, Ref d);
Ref integerQuot(Ref n, Ref d);
Ref integerRem(Ref n, Ref d);
std::tuple<Ref, Ref> integerDivMod_h(Ref n, Ref d);
Ref integerDivMod(Ref n, Ref d);
Ref integerDiv(Ref n, Ref d);
Ref integerMod(Ref n, Ref d);

// ---- Bits ---------------------------------------------------------------------------------------
// Two's-complement meaning (a negative value has infinitely many leading ones), computed on
// magnitudes.
//   integerAnd(IS 255, IN [1, 1])  ==>  IS 255;   integerShiftR_h(IS −1, 1000)  ==>  IS −1

Ref integerComplement(Ref x);
/// x and y; y is not evaluated when x is 0.
Ref integerAnd(Ref x, Ref y);
/// x or y; y is not evaluated when x is −1.
Ref integerOr(Ref x, Ref y);
Ref integerXor(Ref x, Ref y);
Ref integerShiftL_h(Ref x, uint64_t n);
Ref integerShiftL(Ref x, Ref n);
/// floor(x / 2^n).
Ref integerShiftR_h(Ref x, uint64_t n);
Ref integerShiftR(Ref x, Ref n);
int64_t integerTestBit_h(Ref x, uint64_t i);
Ref integerTestBit(Ref x, Ref i);
Ref integerBit_h(uint64_t i);
Ref integerBit(Ref i);
/// The one bits of x for x >= 0, minus those of |x| for x < 0.
int64_t integerPopCount_h(Ref x);
/// k with x = 2^k (second alternative), or no answer.
Sum2<uint64_t> integerIsPowerOf2_h(Ref x);

// ---- Gcd, modular arithmetic, logarithms --------------------------------------------------------
/*
 * integerRecipMod_h and integerPowMod_h number their alternatives the other way round from the
 * rest of the library: alternative 1 carries the result (a Natural), alternative 2 (payload null)
 * means there is none.  kResult and kNoResult name them.
 *
 *   integerRecipMod_h(IS 3, NS 7)  ==>  (1, NS 5);   integerPowMod_h(IS 2, IS −1, NS 4)  ==>  (2,
 * −)
 */
inline constexpr int64_t kResult = 1, kNoResult = 2;

Ref integerGcd(Ref a, Ref b);
Ref integerLcm(Ref a, Ref b);
/// (g, x, y) with a·x + b·y = g = gcd(a, b) >= 0.
std::tuple<Ref, Ref, Ref> integerGcde_h(Ref a, Ref b);
Ref integerGcde(Ref a, Ref b);
/// The inverse r of x modulo the Natural m.
Sum2<Ref> integerRecipMod_h(Ref x, Ref m);
/// b^e modulo the Natural m; a negative e goes through the inverse of b.  The power of a positive
/// exponent is suspended until demanded.
Sum2<Ref> integerPowMod_h(Ref b, Ref e, Ref m);
/// floor(log2 x) for x > 0, else 0.
uint64_t integerLog2_h(Ref x);
Ref integerLog2(Ref x);
/// floor of the logarithm of x in base |base|; 0 for a negative x.
uint64_t integerLogBase_h(Ref base, Ref x);
Ref integerLogBase(Ref base, Ref x);
uint64_t integerLogBaseWord_h(uint64_t base, Ref x);
Ref integerLogBaseWord(Ref base, Ref x);
/// The number of digits of |x| in the base; 0 for x = 0 (whatever the base).
uint64_t integerSizeInBase_h(uint64_t base, Ref x);

// ---- Bytes --------------------------------------------------------------------------------------
// The magnitude |x| in base 256 (the sign is not written); be nonzero means most significant byte
// first.  Readers never give a negative value.  Writers return the byte count (0 for 0).

Ref integerFromAddr_h(uint64_t n, rts::Addr p, int64_t be, rts::World);
Ref integerFromAddr(uint64_t n, rts::Addr p, int64_t be, rts::World);
Ref integerFromByteArray_h(uint64_t n, Ref ba, uint64_t off, int64_t be, rts::World);
Ref integerFromByteArray(uint64_t n, Ref ba, uint64_t off, int64_t be);
uint64_t integerToAddr_h(Ref x, uint8_t* p, int64_t be, rts::World);
Ref integerToAddr(Ref x, uint8_t* p, int64_t be, rts::World);
uint64_t integerToMutableByteArray_h(Ref x, Ref mba, uint64_t off, int64_t be, rts::World);
Ref integerToMutableByteArray(Ref x, Ref mba, uint64_t off, int64_t be, rts::World);

// ---- Decimal text -------------------------------------------------------------------------------

/// The decimal digits of x, with a leading '-' when negative.
///   integerToDecimal(IN [0, 1])  ==>  "-18446744073709551616"
std::string integerToDecimal(Ref x);
/// The Integer, never negative, of ASCII digits in a base of 2 to 16 (Note [Digits to a
/// magnitude] in Kiv/Num/BigNat.hpp); a reader negates it for a sign.
///   integerFromDigits("18446744073709551616", 10)  ==>  IP [0, 1]
Ref integerFromDigits(std::string_view digits, int base);

// The operations as function values, f_closure for f.
// clang-format off
#define KIV_INTEGER_FUNCTIONS(X)                                                                   \
  X(integerCheck_h) X(integerCheck) X(integerFromBigNat_h) X(integerFromBigNatNeg_h)               \
  X(integerFromBigNatSign_h) X(integerToBigNatSign_h) X(integerToBigNatClamp_h)                    \
  X(integerFromInt_h) X(integerFromInt) X(integerFromInt64_h) X(S_wintegerFromInt64_h)             \
  X(integerFromWord_h) X(integerFromWord) X(integerFromWord64_h) X(integerFromWordNeg_h)           \
  X(integerFromWordSign_h) X(integerFromNatural) X(integerFromWordList) X(integerToInt_h)           \
  X(integerToInt64_h) X(integerToWord_h) X(integerToWord64_h) X(integerToInt) X(integerToWord)     \
  X(integerToNatural) X(integerToNaturalClamp) X(integerToNaturalThrow) X(integerEncodeDouble_h)   \
  X(integerEncodeDouble) X(integerEncodeFloat_h) X(integerDecodeDouble_h) X(integerEq_h)           \
  X(integerNe_h) X(integerLt_h) X(integerLe_h) X(integerGt_h) X(integerGe_h) X(integerEq)          \
  X(integerNe) X(integerCompare) X(integerLt) X(integerLe) X(integerGt) X(integerGe)               \
  X(Ord_Integer_max) X(Ord_Integer_min) X(integerIsZero) X(integerIsOne) X(integerIsNegative_h)    \
  X(integerIsNegative) X(integerSignum_h) X(integerSignum)                                         \
  X(integerAdd) X(integerSub) X(integerNegate) X(integerAbs) X(integerMul) X(integerSqr)           \
  X(integerQuotRem_h) X(integerQuotRem) X(integerQuot) X(integerRem) X(integerDivMod_h)            \
  X(integerDivMod) X(integerDiv) X(integerMod)                                                     \
  X(integerComplement) X(integerAnd) X(integerOr) X(integerXor) X(integerShiftL_h)                 \
  X(integerShiftL) X(integerShiftR_h) X(integerShiftR) X(integerTestBit_h) X(integerTestBit)       \
  X(integerBit_h) X(integerBit) X(integerPopCount_h) X(integerIsPowerOf2_h)                        \
  X(integerGcd) X(integerLcm) X(integerGcde_h) X(integerGcde) X(integerRecipMod_h)                 \
  X(integerPowMod_h) X(integerLog2_h) X(integerLog2) X(integerLogBase_h) X(integerLogBase)         \
  X(integerLogBaseWord_h) X(integerLogBaseWord) X(integerSizeInBase_h)                             \
  X(integerFromAddr_h) X(integerFromAddr) X(integerFromByteArray_h) X(integerFromByteArray)        \
  X(integerToAddr_h) X(integerToAddr) X(integerToMutableByteArray_h) X(integerToMutableByteArray)
// clang-format on
KIV_INTEGER_FUNCTIONS(KIV_ARITH_DECLARE_FUN_VALUE)

}  // namespace Kiv::Num::Integer
