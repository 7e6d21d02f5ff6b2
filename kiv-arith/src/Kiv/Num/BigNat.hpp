// Module Kiv.Num.BigNat: natural numbers of any size as trimmed arrays of 64-bit limbs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "Kiv/Num/BigNat.data.hpp"
#include "Kiv/Num/Primitives.hpp"
#include "Kiv/Num/WordArray.hpp"
#include "rts/rts.hpp"

namespace Kiv::Num::BigNat {

using rts::Ref;

/*
 * A `BigNat#` is a frozen limb array (Kiv/Num/WordArray.hpp) holding a natural number, limb 0
 * least significant.  It is valid when it has fewer than 8 bytes (the value 0) or a byte size that
 * is a multiple of 8 and a nonzero top limb; every operation returns a valid one, so each value
 * has one limb count.  Zero is always the shared empty array and one the shared array [1]; an
 * operation whose result equals an argument returns the argument itself.  Arguments are never
 * modified.
 *
 * The boxed `BigNat` is the record BN# with the array as its one field (BigNat.data).
 */

// ---- Validity, size, constants and predicates ---------------------------------------------------
//   bigNatCheck_h(bigNatZero_h())  ==>  1;   bigNatSize_h(bigNatFromWord2_h(1, 0))  ==>  2

int64_t bigNatCheck_h(Ref a);
Ref bigNatCheck(Ref a);
inline int64_t bigNatSize_h(Ref a) { return WordArray::wordArraySize_h(a); }
Ref bigNatSize(Ref a);

/// The shared zero (the empty array) and one ([1]); every zero and one of the library is these.
Ref bigNatZero_h();
Ref bigNatOne_h();
/// The shared `BN#` boxes of zero and one.
extern const rts::StaticObj<1> bigNatZero_closure, bigNatOne_closure;
extern const Ref bigNatZero, bigNatOne;

inline int64_t bigNatIsZero_h(Ref a) { return bigNatSize_h(a) == 0; }
inline int64_t bigNatIsOne_h(Ref a) { return bigNatSize_h(a) == 1 && WordArray::limbs(a)[0] == 1; }
inline int64_t bigNatIsTwo_h(Ref a) { return bigNatSize_h(a) == 1 && WordArray::limbs(a)[0] == 2; }
/// The exponent e with a = 2^e (second alternative), or no answer (zero included).
Sum2<uint64_t> bigNatIsPowerOf2_h(Ref a);
Ref bigNatIsZero(Ref a);
Ref bigNatIsOne(Ref a);
Ref bigNatIsTwo(Ref a);

// ---- Construction -------------------------------------------------------------------------------
//   bigNatFromWord2_h(1, 0)  ==>  [0, 1];   bigNatBit_h(0)  ==>  the shared one

Ref bigNatFromWord_h(uint64_t w);
inline Ref bigNatFromWord64_h(uint64_t w) { return bigNatFromWord_h(w); }
Ref bigNatFromAbsInt_h(int64_t i);
Ref bigNatFromWord2_h(uint64_t h, uint64_t l);
/// A list of boxed words, most significant first; leading zero words are dropped.
Ref bigNatFromWordList(Ref words);
inline Ref bigNatFromWordList_h(Ref words) { return bigNatFromWordList(words); }
/// The same for a list whose first word is nonzero (not checked) or that is empty.
Ref bigNatFromWordListUnsafe(Ref words);
/// The first n limbs of wa, trimmed; wa itself when that is all of it.
Ref bigNatFromWordArray_h(Ref wa, uint64_t n);
Ref bigNatBit_h(uint64_t i);
Ref bigNatFromWord(Ref w);
Ref bigNatBit(Ref i);
Ref bigNatFromWordArray(Ref wa, uint64_t n);

// ---- Conversion ---------------------------------------------------------------------------------

inline uint64_t bigNatToWord_h(Ref a) { return bigNatSize_h(a) == 0 ? 0 : WordArray::limbs(a)[0]; }
inline uint64_t bigNatToWord64_h(Ref a) { return bigNatToWord_h(a); }
inline int64_t bigNatToInt_h(Ref a) { return int64_t(bigNatToWord_h(a)); }
Ref bigNatToWord(Ref a);
Ref bigNatToInt(Ref a);
/// The value when it fits one word (second alternative), else no answer.
inline Sum2<uint64_t> bigNatToWordMaybe_h(Ref a) {
  return bigNatSize_h(a) <= 1 ? answer(bigNatToWord_h(a)) : no_answer<uint64_t>();
}
inline uint64_t bigNatIndex_h(Ref a, int64_t i) { return WordArray::limbs(a)[i]; }
Ref bigNatIndex(Ref a, int64_t i);
/// The limbs as a lazy list of boxed words, most significant first.
Ref bigNatToWordList(Ref a);
/// a × 2^e as a double (the back end's rounding); zero gives 0.0.
double bigNatEncodeDouble_h(Ref a, int64_t e);

// ---- Comparison ---------------------------------------------------------------------------------
//   bigNatCompare([0, 1], [5])  ==>  GT

int64_t bigNatEq_h(Ref a, Ref b);
inline int64_t bigNatNe_h(Ref a, Ref b) { return bigNatEq_h(a, b) ^ 1; }
/// The comparison as -1, 0 or 1 (the sign of a − b).
int bigNatCmp(Ref a, Ref b);
Ref bigNatCompare(Ref a, Ref b);
inline int64_t bigNatLt_h(Ref a, Ref b) { return bigNatCmp(a, b) < 0; }
inline int64_t bigNatLe_h(Ref a, Ref b) { return bigNatCmp(a, b) <= 0; }
inline int64_t bigNatGt_h(Ref a, Ref b) { return bigNatCmp(a, b) > 0; }
inline int64_t bigNatGe_h(Ref a, Ref b) { return bigNatCmp(a, b) >= 0; }
Ref bigNatEq(Ref a, Ref b);
Ref bigNatNe(Ref a, Ref b);
Ref bigNatLt(Ref a, Ref b);
Ref bigNatLe(Ref a, Ref b);
Ref bigNatGt(Ref a, Ref b);
Ref bigNatGe(Ref a, Ref b);

Ref bigNatCompareWord_h(Ref a, uint64_t w);
Ref bigNatCompareWord(Ref a, Ref w);
int64_t bigNatEqWord_h(Ref a, uint64_t w);
int64_t bigNatGtWord_h(Ref a, uint64_t w);
inline int64_t bigNatLeWord_h(Ref a, uint64_t w) { return bigNatGtWord_h(a, w) ^ 1; }
Ref bigNatGtWord(Ref a, Ref w);
Ref bigNatLeWord(Ref a, Ref w);

// ---- Arithmetic ---------------------------------------------------------------------------------
/*
 * Each operation tests its short cuts (zero and one operands, word-sized operands, the ordering of
 * the operands) in a fixed order and returns an argument itself or a shared constant when the
 * result is known; only the general case allocates, once, at an upper bound of the result's limb
 * count, lets the back end fill the array and trims it (Note [Building a limb array]).  A result
 * that trims to zero or one is the shared zero or one.  Errors are raised before anything is
 * allocated: division by zero for a zero divisor or modulus, underflow for a negative difference
 * where no second alternative can say so, overflow for a logarithm in a base below 2.
 *
 *   bigNatAdd([2^64 − 1], [1])  ==>  [0, 1];   bigNatQuot(a, a)  ==>  the shared one
 */

Ref bigNatAdd(Ref a, Ref b);
Ref bigNatAddWord_h(Ref a, uint64_t w);
/// a − b, or no answer when it would be negative.
Sum2<Ref> bigNatSub(Ref a, Ref b);
Sum2<Ref> bigNatSubWord_h(Ref a, uint64_t w);
/// a − b for a >= b; a borrow raises underflow.
Ref bigNatSubUnsafe(Ref a, Ref b);
/// a − w for a >= w (not checked).
Ref bigNatSubWordUnsafe_h(Ref a, uint64_t w);

Ref bigNatMul(Ref a, Ref b);
inline Ref bigNatSqr(Ref a) { return bigNatMul(a, a); }
Ref bigNatMulWord_h(Ref a, uint64_t w);

Ref bigNatQuotWord_h(Ref a, uint64_t w);
uint64_t bigNatRemWord_h(Ref a, uint64_t w);
std::tuple<Ref, uint64_t> bigNatQuotRemWord_h(Ref a, uint64_t w);
Ref bigNatQuot(Ref a, Ref b);
Ref bigNatRem(Ref a, Ref b);
std::tuple<Ref, Ref> bigNatQuotRem_h(Ref a, Ref b);

uint64_t gcdWord_h(uint64_t a, uint64_t b);
int64_t gcdInt_h(int64_t a, int64_t b);
uint64_t bigNatGcdWord_h(Ref a, uint64_t w);
Ref bigNatGcd(Ref a, Ref b);
Ref bigNatLcmWordWord_h(uint64_t a, uint64_t b);
Ref bigNatLcmWord_h(Ref a, uint64_t w);
Ref bigNatLcm(Ref a, Ref b);

uint64_t bigNatPowModWord_h(Ref b, Ref e, uint64_t m);
/// b^e mod m for m >= 2 (not checked).
uint64_t powModWord_h(uint64_t b, uint64_t e, uint64_t m);
Ref bigNatPowMod(Ref b, Ref e, Ref m);

Ref bigNatShiftL_h(Ref a, uint64_t n);
Ref bigNatShiftR_h(Ref a, uint64_t n);
/// ceiling(a / 2^n): the magnitude of −a shifted right arithmetically; zero once n/64 >= size.
Ref bigNatShiftRNeg_h(Ref a, uint64_t n);

Ref bigNatOr(Ref a, Ref b);
Ref bigNatXor(Ref a, Ref b);
Ref bigNatAnd(Ref a, Ref b);
Ref bigNatAndNot(Ref a, Ref b);
Ref bigNatOrWord_h(Ref a, uint64_t w);
Ref bigNatXorWord_h(Ref a, uint64_t w);
Ref bigNatAndWord_h(Ref a, uint64_t w);
Ref bigNatAndNotWord_h(Ref a, uint64_t w);
Ref bigNatAndInt_h(Ref a, int64_t i);

int64_t bigNatTestBit_h(Ref a, uint64_t i);
Ref bigNatSetBit_h(Ref a, uint64_t i);
Ref bigNatClearBit_h(Ref a, uint64_t i);
Ref bigNatComplementBit_h(Ref a, uint64_t i);
uint64_t bigNatPopCount_h(Ref a);
uint64_t bigNatCtz_h(Ref a);
uint64_t bigNatCtzWord_h(Ref a);
uint64_t bigNatLog2_h(Ref a);
uint64_t bigNatLogBase_h(Ref base, Ref a);
uint64_t bigNatLogBaseWord_h(uint64_t base, Ref a);
uint64_t bigNatSizeInBase_h(uint64_t base, Ref a);

/// Raises division by zero; the result type is nominal.
[[noreturn]] Ref raiseDivZero_BigNat();

// Boxed twins: a boxed Word or Int argument is evaluated; word results come back as W#, truth
// values as Bool.
Ref bigNatAddWord(Ref a, Ref w);
Ref bigNatMulWord(Ref a, Ref w);
Ref bigNatQuotWord(Ref a, Ref w);
Ref bigNatSubWordUnsafe(Ref a, Ref w);
Ref bigNatShiftL(Ref a, Ref n);
Ref bigNatShiftR(Ref a, Ref n);
Ref bigNatRemWord(Ref a, Ref w);
Ref bigNatTestBit(Ref a, Ref i);
Ref bigNatPopCount(Ref a);
Ref bigNatCtz(Ref a);
Ref bigNatCtzWord(Ref a);
Ref bigNatLog2(Ref a);
Ref bigNatLogBase(Ref base, Ref a);
Ref bigNatLogBaseWord(Ref base, Ref a);
Ref bigNatSizeInBase(Ref base, Ref a);
Ref gcdWord(Ref a, Ref b);
Ref gcdInt(Ref a, Ref b);

// ---- Class records of the boxed BigNat ----------------------------------------------------------
// Each operation evaluates both BN# arguments; max gives its second argument on a tie, min its
// first.

Ref Eq_BigNat_op_eq_eq(Ref x, Ref y);
Ref Eq_BigNat_op_slash_eq(Ref x, Ref y);
Ref Ord_BigNat_compare(Ref x, Ref y);
Ref Ord_BigNat_op_lt(Ref x, Ref y);
Ref Ord_BigNat_op_lt_eq(Ref x, Ref y);
Ref Ord_BigNat_op_gt(Ref x, Ref y);
Ref Ord_BigNat_op_gt_eq(Ref x, Ref y);
Ref Ord_BigNat_max(Ref x, Ref y);
Ref Ord_BigNat_min(Ref x, Ref y);
extern const rts::StaticObj<2> Eq_BigNat_closure;
extern const rts::StaticObj<8> Ord_BigNat_closure;
extern const Ref Eq_BigNat, Ord_BigNat;

// The operations as function values, f_closure for f.
// clang-format off
#define KIV_BIGNAT_FUNCTIONS(X)                                                                          \
  X(bigNatAdd)                                                                                           \
  X(bigNatAddWord)                                                                                       \
  X(bigNatAddWord_h)                                                                                     \
  X(bigNatAnd)                                                                                           \
  X(bigNatAndInt_h)                                                                                      \
  X(bigNatAndNot) X(bigNatAndNotWord_h) X(bigNatAndWord_h) X(bigNatBit) X(bigNatBit_h) X(bigNatCheck) X( \
      bigNatCheck_h) X(bigNatClearBit_h) X(bigNatCompare) X(bigNatCompareWord) X(bigNatCompareWord_h)    \
      X(bigNatComplementBit_h) X(bigNatCtz) X(bigNatCtzWord) X(bigNatCtzWord_h) X(bigNatCtz_h) X(        \
          bigNatEncodeDouble_h) X(bigNatEq) X(bigNatEqWord_h) X(bigNatEq_h) X(bigNatFromAbsInt_h)        \
          X(bigNatFromWord) X(bigNatFromWord2_h) X(bigNatFromWord64_h) X(bigNatFromWordArray) X(         \
              bigNatFromWordArray_h) X(bigNatFromWordList) X(bigNatFromWordListUnsafe)                   \
              X(bigNatFromWordList_h) X(bigNatFromWord_h) X(bigNatGcd) X(bigNatGcdWord_h) X(             \
                  bigNatGe) X(bigNatGe_h) X(bigNatGt) X(bigNatGtWord) X(bigNatGtWord_h)                  \
                  X(bigNatGt_h) X(bigNatIndex) X(bigNatIndex_h) X(bigNatIsOne) X(bigNatIsOne_h) X(       \
                      bigNatIsPowerOf2_h) X(bigNatIsTwo) X(bigNatIsTwo_h) X(bigNatIsZero)                \
                      X(bigNatIsZero_h) X(bigNatLcm) X(bigNatLcmWordWord_h) X(bigNatLcmWord_h) X(        \
                          bigNatLe) X(bigNatLeWord) X(bigNatLeWord_h) X(bigNatLe_h) X(bigNatLog2)        \
                          X(bigNatLog2_h) X(bigNatLogBase) X(bigNatLogBaseWord) X(                       \
                              bigNatLogBaseWord_h) X(bigNatLogBase_h) X(bigNatLt) X(bigNatLt_h)          \
                              X(bigNatMul) X(bigNatMulWord) X(bigNatMulWord_h) X(bigNatNe) X(            \
                                  bigNatNe_h) X(bigNatOr) X(bigNatOrWord_h) X(bigNatPopCount)            \
                                  X(bigNatPopCount_h) X(bigNatPowMod) X(bigNatPowModWord_h) X(           \
                                      bigNatQuot) X(bigNatQuotRemWord_h) X(bigNatQuotRem_h)              \
                                      X(bigNatQuotWord) X(bigNatQuotWord_h) X(bigNatRem) X(              \
                                          bigNatRemWord) X(bigNatRemWord_h) X(bigNatSetBit_h)            \
                                          X(bigNatShiftL) X(bigNatShiftL_h) X(bigNatShiftR) X(           \
                                              bigNatShiftRNeg_h) X(bigNatShiftR_h) X(bigNatSize)         \
                                              X(bigNatSizeInBase) X(bigNatSizeInBase_h) X(               \
                                                  bigNatSize_h) X(bigNatSqr) X(bigNatSub)                \
                                                  X(bigNatSubUnsafe) X(bigNatSubWordUnsafe) X(           \
                                                      bigNatSubWordUnsafe_h) X(bigNatSubWord_h)          \
                                                      X(bigNatTestBit) X(bigNatTestBit_h) X(             \
                                                          bigNatToInt) X(bigNatToInt_h)                  \
                                                          X(bigNatToWord) X(bigNatToWord64_h) X(         \
                                                              bigNatToWordList) X(bigNatToWordMaybe_h)   \
                                                              X(bigNatToWord_h) X(bigNatXor) X(          \
                                                                  bigNatXorWord_h) X(gcdInt)             \
                                                                  X(gcdInt_h) X(gcdWord) X(              \
                                                                      gcdWord_h) X(powModWord_h)         \
                                                                      X(Eq_BigNat_op_eq_eq) X(           \
                                                                          Eq_BigNat_op_slash_eq)         \
                                                                          X(Ord_BigNat_compare) X(       \
                                                                              Ord_BigNat_op_lt)          \
                                                                              X(Ord_BigNat_op_lt_eq) X(  \
                                                                                  Ord_BigNat_op_gt)      \
                                                                                  X(Ord_BigNat_op_gt_eq) \
                                                                                      X(Ord_BigNat_max)  \
                                                                                          X(Ord_BigNat_min)
// clang-format on
KIV_BIGNAT_FUNCTIONS(KIV_ARITH_DECLARE_FUN_VALUE)

// ---- Bytes --------------------------------------------------------------------------------------
// The magnitude in base 256, least significant byte first (LE) or most significant first (BE, or a
// nonzero flag be).  Readers take any byte count (zero bytes at the top change nothing) and return
// a trimmed magnitude; writers write exactly the significant bytes (none for zero) and return their
// count, at most 8 times the limb count.  The caller guarantees the memory.
//   bigNatFromAddrBE_h(3, {0, 0, 5}, {})  ==>  [5]
//   bigNatToAddrBE_h([258], p, {})  ==>  2, p = {1, 2}

Ref bigNatFromAddrLE_h(uint64_t n, rts::Addr p, rts::World);
Ref bigNatFromAddrBE_h(uint64_t n, rts::Addr p, rts::World);
Ref bigNatFromAddr_h(uint64_t n, rts::Addr p, int64_t be, rts::World);
Ref bigNatFromByteArrayLE_h(uint64_t n, Ref ba, uint64_t off, rts::World);
Ref bigNatFromByteArrayBE_h(uint64_t n, Ref ba, uint64_t off, rts::World);
Ref bigNatFromByteArray_h(uint64_t n, Ref ba, uint64_t off, int64_t be, rts::World);
uint64_t bigNatToAddrLE_h(Ref a, uint8_t* p, rts::World);
uint64_t bigNatToAddrBE_h(Ref a, uint8_t* p, rts::World);
uint64_t bigNatToAddr_h(Ref a, uint8_t* p, int64_t be, rts::World);
/// The same, its count as a W#.
Ref bigNatToAddr(Ref a, uint8_t* p, int64_t be, rts::World);
uint64_t bigNatToMutableByteArrayLE_h(Ref a, Ref mba, uint64_t off, rts::World);
uint64_t bigNatToMutableByteArrayBE_h(Ref a, Ref mba, uint64_t off, rts::World);
uint64_t bigNatToMutableByteArray_h(Ref a, Ref mba, uint64_t off, int64_t be, rts::World);

/// The decimal digits of a ("0" for zero).
std::string bigNatToDecimal(Ref a);

/*
 * Note [Digits to a magnitude]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~~~~
 * The readers of every textual number (read of Integer and Natural, the coverage files' counts, a
 * time stamp's year) turn a run of digits into a magnitude here, one conversion for all of them.
 * Taking the digits a word's worth at a time into the number so far (n := n * base^k + chunk)
 * costs a multiplication of the whole number per chunk: quadratic, a minute for a million digits.
 * The GMP back end hands the digits to mpn_set_str, which multiplies the values of the halves
 * (subquadratic); the native back end, a test oracle whose multiplication is itself quadratic,
 * keeps the word loop, done in place on one limb array.  Numbers that fit a word take no array.
 */
/// The magnitude of ASCII digits ('0'-'9', 'a'-'f' or 'A'-'F') in a base of 2 to 16, most
/// significant first; leading zeros allowed, no digit at all is zero.  The caller has checked that
/// every digit belongs to the base.
///   bigNatFromDigits("18446744073709551616", 10)  ==>  [0, 1]
Ref bigNatFromDigits(std::string_view digits, int base);

// clang-format off
#define KIV_BIGNAT_BYTES_FUNCTIONS(X)                                                         \
  X(bigNatFromAddrLE_h)                                                                       \
  X(bigNatFromAddrBE_h)                                                                       \
  X(bigNatFromAddr_h)                                                                         \
  X(bigNatFromByteArrayLE_h)                                                                  \
  X(bigNatFromByteArrayBE_h) X(bigNatFromByteArray_h) X(bigNatToAddrLE_h) X(bigNatToAddrBE_h) \
      X(bigNatToAddr_h) X(bigNatToAddr) X(bigNatToMutableByteArrayLE_h)                       \
          X(bigNatToMutableByteArrayBE_h) X(bigNatToMutableByteArray_h)
// clang-format on
KIV_BIGNAT_BYTES_FUNCTIONS(KIV_ARITH_DECLARE_FUN_VALUE)

}  // namespace Kiv::Num::BigNat
