// Module Kiv.Num.WordArray: arrays of 64-bit limbs, built in place and frozen without copying.
#pragma once

#include <cstdint>
#include <cstring>
#include <tuple>

#include "Kiv/Num/Primitives.hpp"
#include "Kiv/Num/WordArray.data.hpp"
#include "rts/rts.hpp"

namespace Kiv::Num::WordArray {

using rts::Ref;

/*
 * A limb array is a byte array of the run-time layer (rts/array.hpp) seen as floor(bytes / 8)
 * little-endian 64-bit limbs, limb 0 least significant.  `WordArray#` and `MutableWordArray#` are
 * both an rts::Ref to it: a mutable array is allocated, filled, possibly shrunk, and then frozen
 * in place, which changes nothing in memory, so freezing is free and never copies.
 *
 * Note [Building a limb array]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~~~~
 * Every producing operation allocates once, at an upper bound of the result's limb count, fills
 * the array, shrinks it in place by the zero limbs at its top, and freezes it.  Shrinking only
 * lowers the recorded byte count of an array nobody else has seen yet; the limbs below stay where
 * they are.  Operations on a mutable array act on an array private to the building operation, so
 * the C++ forms drop the state token: the order of the calls is the order of the effects.
 *
 * Indices and counts are not checked (the callers guarantee them).
 */

// Lowers the recorded size of a byte array that the caller owns and has not handed out yet.
inline void shrink_byte_array(Ref a, size_t bytes) { rts::byte_array(a)->bytes = bytes; }

/// The limbs of an array.
inline uint64_t* limbs(Ref a) { return reinterpret_cast<uint64_t*>(rts::byte_array_contents(a)); }

inline int64_t wordsToBytes_h(int64_t n) { return n * 8; }
inline int64_t bytesToWords_h(int64_t n) { return n / 8; }

inline int64_t wordArraySize_h(Ref a) { return int64_t(rts::byte_array_size(a) / 8); }
inline int64_t mwaSize_h(Ref a) { return wordArraySize_h(a); }
/// The most significant limb of a nonempty array.
inline uint64_t wordArrayLast_h(Ref a) { return limbs(a)[wordArraySize_h(a) - 1]; }

/// A new mutable array of n limbs, contents undefined.
inline Ref newWordArray_h(int64_t n) { return rts::new_byte_array(size_t(n) * 8); }

inline uint64_t mwaRead_h(Ref a, int64_t i) { return limbs(a)[i]; }
inline void mwaWrite_h(Ref a, int64_t i, uint64_t w) { limbs(a)[i] = w; }
/// Limb i, or 0 outside the array.
inline uint64_t mwaReadOrZero(Ref a, int64_t i) {
  return i < 0 || i >= mwaSize_h(a) ? 0 : limbs(a)[i];
}
inline void mwaFill_h(Ref a, uint64_t w, uint64_t start, uint64_t count) {
  uint64_t* p = limbs(a) + start;
  for (uint64_t i = 0; i < count; i++) p[i] = w;
}
/// Copies count limbs of src from index si to dst from index di; nothing for count <= 0.
inline void mwaArrayCopy_h(Ref dst, int64_t di, Ref src, int64_t si, int64_t count) {
  if (count > 0) std::memcpy(limbs(dst) + di, limbs(src) + si, size_t(count) * 8);
}

inline void mwaSetSize_h(Ref a, int64_t n) { shrink_byte_array(a, size_t(n) * 8); }
inline void mwaShrink_h(Ref a, int64_t k) {
  if (k != 0) mwaSetSize_h(a, mwaSize_h(a) - k);
}

/// The number of consecutive zero limbs from index i downward.
inline int64_t waClzAt(Ref a, int64_t i) {
  const uint64_t* p = limbs(a);
  int64_t j = i;
  while (j >= 0 && p[j] == 0) j--;
  return i - j;
}
inline int64_t mwaClzAt(Ref a, int64_t i) { return waClzAt(a, i); }
inline int64_t mwaClz(Ref a) { return waClzAt(a, mwaSize_h(a) - 1); }
/// Shrinks the array by its zero limbs at the top.
inline void mwaTrimZeroes_h(Ref a) { mwaShrink_h(a, mwaClz(a)); }

/// Copies every limb of wa to index 0 upward, then shrinks the array to wa's length.
inline void mwaInitCopyShrink_h(Ref a, Ref wa) {
  mwaArrayCopy_h(a, 0, wa, 0, wordArraySize_h(wa));
  mwaSetSize_h(a, wordArraySize_h(wa));
}
/// w nonzero: writes w at i; w = 0: shrinks the array by one limb.
inline void mwaWriteOrShrink(Ref a, uint64_t w, int64_t i) {
  if (w != 0)
    mwaWrite_h(a, i, w);
  else
    mwaShrink_h(a, 1);
}
inline void mwaWriteMostSignificant(Ref a, uint64_t w) { mwaWriteOrShrink(a, w, mwaSize_h(a) - 1); }

/// Adds w at limb i and carries upward; the array has room for the carry.
inline void mwaAddInplaceWord_h(Ref a, int64_t i, uint64_t w) {
  uint64_t* p = limbs(a);
  for (; w != 0; i++) w = __builtin_add_overflow(p[i], w, &p[i]);
}
void mwaAddInplaceArray(Ref a, int64_t off, Ref wb);
/// Subtracts w at limb i and borrows upward: 1 when the borrow was absorbed, 0 when it ran past the
/// top limb (the limbs below are left changed).
inline int64_t mwaSubInplaceWord_h(Ref a, int64_t i, uint64_t w) {
  uint64_t* p = limbs(a);
  int64_t n = mwaSize_h(a);
  for (; w != 0; i++) {
    if (i >= n) return 0;
    w = __builtin_sub_overflow(p[i], w, &p[i]);
  }
  return 1;
}
int64_t mwaSubInplaceArray(Ref a, int64_t off, Ref wb);
int64_t mwaSubInplaceMutableArray(Ref a, int64_t off, Ref mb);
void mwaSubInplaceArrayTrim(Ref a, int64_t off, Ref wb);

/// limb i := f(wa[i], wb[i]) for every i below both lengths.
template <class F>
inline void mwaInitArrayBinOp(Ref a, Ref wa, Ref wb, F f) {
  int64_t n = std::min(wordArraySize_h(wa), wordArraySize_h(wb));
  const uint64_t *x = limbs(wa), *y = limbs(wb);
  uint64_t* r = limbs(a);
  for (int64_t i = 0; i < n; i++) r[i] = f(x[i], y[i]);
}
/// Writes wa + w into an array one limb longer than wa, shrinking it when nothing carries out.
void mwaInitArrayPlusWord(Ref a, Ref wa, uint64_t w);

/// [w], untrimmed.
Ref wordArrayFromWord_h(uint64_t w);
/// [l, h], untrimmed.
Ref wordArrayFromWord2_h(uint64_t h, uint64_t l);

/// The Ordering of the two arrays aligned at their most significant limbs (lengths not compared).
///   wordArrayCompareMSWords([1, 2], [2])  ==>  EQ
Ref wordArrayCompareMSWords(Ref wa, Ref wb);
/// The Ordering of the number in limbs k upward of the array against the trimmed wb.
Ref mwaTrimCompare(int64_t k, Ref a, Ref wb);

// ---- Building -----------------------------------------------------------------------------------
// fill(array) fills a fresh array; the result is the array frozen (see Note [Building a limb
// array]).
//   Ref x = withNewWordArrayTrimmed_h(2, [](Ref a) { mwaWrite_h(a, 0, 5); mwaWrite_h(a, 1, 0); });
//   // x is [5]

template <class F>
inline Ref withNewWordArray_h(int64_t n, F fill) {
  Ref a = newWordArray_h(n);
  fill(a);
  return a;
}
template <class F>
inline Ref withNewWordArrayTrimmed_h(int64_t n, F fill) {
  Ref a = newWordArray_h(n);
  fill(a);
  mwaTrimZeroes_h(a);
  return a;
}
template <class F>
inline std::tuple<Ref, Ref> withNewWordArray2_h(int64_t n, int64_t m, F fill) {
  Ref a = newWordArray_h(n);
  Ref b = newWordArray_h(m);
  fill(a, b);
  return {a, b};
}
template <class F>
inline std::tuple<Ref, Ref> withNewWordArray2Trimmed_h(int64_t n, int64_t m, F fill) {
  Ref a = newWordArray_h(n);
  Ref b = newWordArray_h(m);
  fill(a, b);
  mwaTrimZeroes_h(a);
  mwaTrimZeroes_h(b);
  return {a, b};
}
/// fill returns a truth value: 0 gives no result, otherwise the trimmed array.
template <class F>
inline Sum2<Ref> withNewWordArrayTrimmedMaybe_h(int64_t n, F fill) {
  Ref a = newWordArray_h(n);
  if (fill(a) == 0) return no_answer<Ref>();
  mwaTrimZeroes_h(a);
  return answer(a);
}

// The operations as function values, f_closure for f.
// clang-format off
#define KIV_WORDARRAY_FUNCTIONS(X)                                                             \
  X(wordsToBytes_h)                                                                            \
  X(bytesToWords_h)                                                                            \
  X(wordArraySize_h)                                                                           \
  X(mwaSize_h)                                                                                 \
  X(wordArrayLast_h)                                                                           \
  X(newWordArray_h) X(mwaRead_h) X(mwaWrite_h) X(mwaReadOrZero) X(mwaFill_h) X(mwaArrayCopy_h) \
      X(mwaSetSize_h) X(mwaShrink_h) X(waClzAt) X(mwaClzAt) X(mwaClz) X(mwaTrimZeroes_h)       \
          X(mwaInitCopyShrink_h) X(mwaWriteOrShrink) X(mwaWriteMostSignificant)                \
              X(mwaAddInplaceWord_h) X(mwaAddInplaceArray) X(mwaSubInplaceWord_h)              \
                  X(mwaSubInplaceArray) X(mwaSubInplaceMutableArray) X(mwaSubInplaceArrayTrim) \
                      X(mwaInitArrayPlusWord) X(wordArrayFromWord_h) X(wordArrayFromWord2_h)   \
                          X(wordArrayCompareMSWords) X(mwaTrimCompare)
// clang-format on
KIV_WORDARRAY_FUNCTIONS(KIV_ARITH_DECLARE_FUN_VALUE)

}  // namespace Kiv::Num::WordArray
