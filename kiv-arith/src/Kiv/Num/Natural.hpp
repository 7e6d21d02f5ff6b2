// Module Kiv.Num.Natural: non-negative integers of any size, a word or a magnitude.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "Kiv/Num/BigNat.hpp"
#include "Kiv/Num/Natural.data.hpp"
#include "Kiv/Num/Primitives.hpp"
#include "rts/rts.hpp"

namespace Kiv::Num::Natural {

using rts::Ref;

/*
 * A `Natural` is `NS w` (constructor 1, any word) or `NB a` (constructor 2, a BigNat# of two or
 * more limbs).  Invariant: a value below 2^64 is always NS, so each number has one form and a test
 * of the constructors decides many comparisons.  NB shares its array: nothing is copied to wrap or
 * unwrap one.  Zero and one are the shared constants naturalZero and naturalOne; every result 0 or
 * 1 of the operations here is one of them.
 *
 * Arguments are references that may be unevaluated.  An operation of two or three arguments
 * evaluates them in order, first to last, before any test, except where it says an argument is
 * left alone (naturalMul leaves b alone when a is 0).  Results are evaluated values, except the
 * parts the operations below call suspended: those are computations run when first demanded.
 *
 *   naturalAdd(naturalFromWord_h(~0ull), naturalOne)  ==>  NB [0, 1]
 */

extern const rts::StaticObj<1> naturalZero_closure, naturalOne_closure;
extern const Ref naturalZero, naturalOne;

// ---- Representation -----------------------------------------------------------------------------

int64_t naturalCheck_h(Ref n);
Ref naturalCheck(Ref n);
/// The Natural of a trimmed BigNat# (not trimmed here): NS for up to one limb, else NB of the
/// array.
Ref naturalFromBigNat_h(Ref a);
/// The magnitude: a fresh [w] (or the shared zero or one) for NS w, the array itself for NB.
Ref naturalToBigNat_h(Ref n);
Ref naturalFromWordList(Ref words);

Ref naturalFromWord_h(uint64_t w);
Ref naturalFromWord(Ref w);
Ref naturalFromWord2_h(uint64_t hi, uint64_t lo);
uint64_t naturalToWord_h(Ref n);
Ref naturalToWord(Ref n);
uint64_t naturalToWordClamp_h(Ref n);
/// The NB case gives one shared W# of 2^64 − 1.
Ref naturalToWordClamp(Ref n);
Sum2<uint64_t> naturalToWordMaybe_h(Ref n);

Ref naturalIsZero(Ref n);
Ref naturalIsOne(Ref n);
Sum2<uint64_t> naturalIsPowerOf2_h(Ref n);

double naturalEncodeDouble_h(Ref n, int64_t e);
float naturalEncodeFloat_h(Ref n, int64_t e);

// ---- Equality and ordering ----------------------------------------------------------------------

int64_t naturalEq_h(Ref a, Ref b);
int64_t naturalNe_h(Ref a, Ref b);
int64_t naturalLt_h(Ref a, Ref b);
int64_t naturalLe_h(Ref a, Ref b);
int64_t naturalGt_h(Ref a, Ref b);
int64_t naturalGe_h(Ref a, Ref b);
Ref naturalEq(Ref a, Ref b);
Ref naturalNe(Ref a, Ref b);
Ref naturalCompare(Ref a, Ref b);
Ref naturalLt(Ref a, Ref b);
Ref naturalLe(Ref a, Ref b);
Ref naturalGt(Ref a, Ref b);
Ref naturalGe(Ref a, Ref b);

/// max gives y unless y < x (a tie gives y); min gives x when x <= y (a tie gives x).
Ref Ord_Natural_max(Ref x, Ref y);
Ref Ord_Natural_min(Ref x, Ref y);
extern const rts::StaticObj<2> Eq_Natural_closure;
extern const rts::StaticObj<8> Ord_Natural_closure;
extern const Ref Eq_Natural, Ord_Natural;

// ---- Arithmetic ---------------------------------------------------------------------------------
// Every division form raises division by zero for a zero divisor, small operands included.

Ref naturalAdd(Ref a, Ref b);
/// a − b, or no answer when a < b; a big difference comes back suspended.
Sum2<Ref> naturalSub(Ref a, Ref b);
/// a − b; a < b raises underflow.
Ref naturalSubThrow(Ref a, Ref b);
/// a − b for a >= b; otherwise the wrapped word difference of two words, else 0.
Ref naturalSubUnsafe(Ref a, Ref b);
/// a × b; b is not evaluated when a is 0.
Ref naturalMul(Ref a, Ref b);
Ref naturalSqr(Ref a);
Ref naturalQuot(Ref a, Ref b);
Ref naturalRem(Ref a, Ref b);
/// (quotient, remainder); big parts come back suspended.
std::tuple<Ref, Ref> naturalQuotRem_h(Ref a, Ref b);
/// The same as a pair.
Ref naturalQuotRem(Ref a, Ref b);
Ref naturalGcd(Ref a, Ref b);
Ref naturalLcm(Ref a, Ref b);
Ref naturalSignum(Ref a);
Ref naturalNegate(Ref a);
/// b^e mod m; m = 0 raises division by zero, and 0^0 mod m is 1 for m >= 2.
Ref naturalPowMod(Ref b, Ref e, Ref m);

// ---- Bits ---------------------------------------------------------------------------------------

Ref naturalAnd(Ref a, Ref b);
Ref naturalAndNot(Ref a, Ref b);
Ref naturalOr(Ref a, Ref b);
Ref naturalXor(Ref a, Ref b);
int64_t naturalTestBit_h(Ref a, uint64_t i);
Ref naturalBit_h(uint64_t i);
Ref naturalSetBit_h(Ref a, uint64_t i);
Ref naturalClearBit_h(Ref a, uint64_t i);
Ref naturalComplementBit_h(Ref a, uint64_t i);
uint64_t naturalPopCount_h(Ref a);
Ref naturalShiftL_h(Ref a, uint64_t s);
Ref naturalShiftR_h(Ref a, uint64_t s);
Ref naturalTestBit(Ref a, Ref i);
Ref naturalBit(Ref i);
Ref naturalSetBit(Ref a, Ref i);
Ref naturalClearBit(Ref a, Ref i);
Ref naturalComplementBit(Ref a, Ref i);
Ref naturalPopCount(Ref a);
Ref naturalShiftL(Ref a, Ref s);
Ref naturalShiftR(Ref a, Ref s);

// ---- Logarithms ---------------------------------------------------------------------------------
// A base below 2 raises overflow (for naturalSizeInBase_h only when a is not 0).

uint64_t naturalLog2_h(Ref a);
uint64_t naturalLogBaseWord_h(uint64_t base, Ref a);
uint64_t naturalLogBase_h(Ref base, Ref a);
uint64_t naturalSizeInBase_h(uint64_t base, Ref a);
Ref naturalLog2(Ref a);
Ref naturalLogBaseWord(Ref base, Ref a);
Ref naturalLogBase(Ref base, Ref a);

// The operations as function values, f_closure for f.
// clang-format off
#define KIV_NATURAL_FUNCTIONS(X)                                                                   \
  X(naturalAdd)                                                                                    \
  X(naturalAnd)                                                                                    \
  X(naturalAndNot)                                                                                 \
  X(naturalBit)                                                                                    \
  X(naturalBit_h)                                                                                  \
  X(naturalCheck) X(naturalCheck_h) X(naturalClearBit) X(naturalClearBit_h) X(naturalCompare)      \
      X(naturalComplementBit) X(naturalComplementBit_h) X(naturalEncodeDouble_h) X(                \
          naturalEncodeFloat_h) X(naturalEq) X(naturalEq_h) X(naturalFromBigNat_h)                 \
          X(naturalFromWord) X(naturalFromWord2_h) X(naturalFromWordList) X(naturalFromWord_h) X(  \
              naturalGcd) X(naturalGe) X(naturalGe_h) X(naturalGt) X(naturalGt_h) X(naturalIsOne)  \
              X(naturalIsPowerOf2_h) X(naturalIsZero) X(naturalLcm) X(naturalLe) X(naturalLe_h)    \
                  X(naturalLog2) X(naturalLog2_h) X(naturalLogBase) X(naturalLogBaseWord)          \
                      X(naturalLogBaseWord_h) X(naturalLogBase_h) X(naturalLt) X(naturalLt_h) X(   \
                          naturalMul) X(naturalNe) X(naturalNe_h) X(naturalNegate) X(naturalOr)    \
                          X(naturalPopCount) X(naturalPopCount_h) X(naturalPowMod) X(naturalQuot)  \
                              X(naturalQuotRem) X(naturalQuotRem_h) X(naturalRem) X(naturalSetBit) \
                                  X(naturalSetBit_h) X(naturalShiftL) X(naturalShiftL_h)           \
                                      X(naturalShiftR) X(naturalShiftR_h) X(naturalSignum) X(      \
                                          naturalSizeInBase_h) X(naturalSqr) X(naturalSub)         \
                                          X(naturalSubThrow) X(naturalSubUnsafe) X(naturalTestBit) \
                                              X(naturalTestBit_h) X(naturalToBigNat_h)             \
                                                  X(naturalToWord) X(naturalToWordClamp)           \
                                                      X(naturalToWordClamp_h)                      \
                                                          X(naturalToWordMaybe_h)                  \
                                                              X(naturalToWord_h) X(naturalXor)     \
                                                                  X(Ord_Natural_max)               \
                                                                      X(Ord_Natural_min)
// clang-format on
KIV_NATURAL_FUNCTIONS(KIV_ARITH_DECLARE_FUN_VALUE)

// ---- Bytes --------------------------------------------------------------------------------------
// As the BigNat# forms (Kiv/Num/BigNat.hpp): be nonzero means most significant byte first.

Ref naturalFromAddr_h(uint64_t n, rts::Addr p, int64_t be, rts::World);
Ref naturalFromAddr(uint64_t n, rts::Addr p, int64_t be, rts::World);
Ref naturalFromByteArray_h(uint64_t n, Ref ba, uint64_t off, int64_t be, rts::World);
uint64_t naturalToAddr_h(Ref x, uint8_t* p, int64_t be, rts::World);
/// The same, its count as a W#.
Ref naturalToAddr(Ref x, uint8_t* p, int64_t be, rts::World);
uint64_t naturalToMutableByteArray_h(Ref x, Ref mba, uint64_t off, int64_t be, rts::World);

/// The decimal digits of n.
///   naturalToDecimal(NB [0, 1])  ==>  "18446744073709551616"
std::string naturalToDecimal(Ref n);
/// The Natural of ASCII digits in a base of 2 to 16 (Note [Digits to a magnitude] in
/// Kiv/Num/BigNat.hpp).
///   naturalFromDigits("ff", 16)  ==>  NS 255
Ref naturalFromDigits(std::string_view digits, int base);

// clang-format off
#define KIV_NATURAL_BYTES_FUNCTIONS(X) \
  X(naturalFromAddr_h)                 \
  X(naturalFromAddr)                   \
  X(naturalFromByteArray_h) X(naturalToAddr_h) X(naturalToAddr) X(naturalToMutableByteArray_h)
// clang-format on
KIV_NATURAL_BYTES_FUNCTIONS(KIV_ARITH_DECLARE_FUN_VALUE)

}  // namespace Kiv::Num::Natural
