// Module Kiv.Num.WordArray: in-place addition and subtraction, comparisons, small constructors.
#include "Kiv/Num/WordArray.hpp"

namespace Kiv::Num::WordArray {

namespace {
// Picks entry 0, 1 or 2 of the Ordering table by the sign of c alone, so any negative c maps like
// -1 and any positive c like 1.
Ref ordering(int c) { return Types::Ordering_closure_tbl[c < 0 ? 0 : c == 0 ? 1 : 2]; }
}  // namespace

// Adds wb into a starting at limb off, then pushes the last carry on through mwaAddInplaceWord_h,
// so a must have room above off + n for it to run out. At most one of c1 and c2 is ever 1, because
// a sum that overflowed is at most 2^64 - 2. So carry stays 0 or 1; p[j] = kMax, q[j] = 1, carry 0
// gives 0 with c1 = 1.
void mwaAddInplaceArray(Ref a, int64_t off, Ref wb) {
  uint64_t* p = limbs(a) + off;
  const uint64_t* q = limbs(wb);
  int64_t n = wordArraySize_h(wb);
  uint64_t carry = 0;
  for (int64_t j = 0; j < n; j++) {
    uint64_t s;
    uint64_t c1 = __builtin_add_overflow(p[j], q[j], &s);
    uint64_t c2 = __builtin_add_overflow(s, carry, &p[j]);
    carry = c1 + c2;
  }
  mwaAddInplaceWord_h(a, off + n, carry);
}

// Each limb of wb is subtracted with its own upward borrow, from the top limb down. Every partial
// difference is at least the final one, so 0 comes back only when wb shifted by off exceeds a, and
// a is then left partly changed.
int64_t mwaSubInplaceArray(Ref a, int64_t off, Ref wb) {
  const uint64_t* q = limbs(wb);
  for (int64_t j = wordArraySize_h(wb) - 1; j >= 0; j--)
    if (mwaSubInplaceWord_h(a, off + j, q[j]) == 0) return 0;
  return 1;
}

// A mutable and a frozen array are the same Ref, so the frozen form's code serves both.
int64_t mwaSubInplaceMutableArray(Ref a, int64_t off, Ref mb) {
  return mwaSubInplaceArray(a, off, mb);
}

// The borrow flag is dropped, so callers must already know that wb shifted by off fits in a.
void mwaSubInplaceArrayTrim(Ref a, int64_t off, Ref wb) {
  mwaSubInplaceArray(a, off, wb);
  mwaTrimZeroes_h(a);
}

// a must hold n + 1 limbs. Once the carry dies, the rest of wa is copied unchanged and the spare
// top limb is dropped. For example wa = [kMax, 5] and w = 1 give r = [0, 6] with w = 0 after the
// loop, so mwaWriteOrShrink shrinks the array to those two limbs.
void mwaInitArrayPlusWord(Ref a, Ref wa, uint64_t w) {
  const uint64_t* x = limbs(wa);
  uint64_t* r = limbs(a);
  int64_t n = wordArraySize_h(wa);
  for (int64_t i = 0; i < n; i++) {
    if (w == 0) {
      mwaArrayCopy_h(a, i, wa, i, n - i);
      mwaShrink_h(a, 1);
      return;
    }
    w = __builtin_add_overflow(x[i], w, &r[i]);
  }
  mwaWriteOrShrink(a, w, n);
}

Ref wordArrayFromWord_h(uint64_t w) {
  Ref a = newWordArray_h(1);
  limbs(a)[0] = w;
  return a;
}

// Limb 0 gets the low word l, so h = 0 leaves a zero top limb that the caller must trim.
Ref wordArrayFromWord2_h(uint64_t h, uint64_t l) {
  Ref a = newWordArray_h(2);
  limbs(a)[0] = l;
  limbs(a)[1] = h;
  return a;
}

// Empty arrays are decided first: two empty arrays are equal, and an empty one is less than a
// nonempty one. Otherwise the limbs left below the shorter array's bottom are never read.
Ref wordArrayCompareMSWords(Ref wa, Ref wb) {
  int64_t i = wordArraySize_h(wa) - 1, j = wordArraySize_h(wb) - 1;
  if (i < 0 || j < 0) return ordering(i < 0 && j < 0 ? 0 : i < 0 ? -1 : 1);
  const uint64_t *x = limbs(wa), *y = limbs(wb);
  for (; i >= 0 && j >= 0; i--, j--)
    if (x[i] != y[j]) return ordering(x[i] > y[j] ? 1 : -1);
  return ordering(0);
}

// The early LT holds only because wb is trimmed: a window with fewer limbs than wb is then below
// wb's nonzero top limb. Limbs of the window above wb's length are compared against 0. For example
// a = [9, 3, 0], k = 1 and wb = [3] reach EQ.
Ref mwaTrimCompare(int64_t k, Ref a, Ref wb) {
  int64_t n = mwaSize_h(a), nb = wordArraySize_h(wb);
  if (n - k < nb) return ordering(-1);
  const uint64_t *x = limbs(a), *y = limbs(wb);
  for (int64_t i = n - k - 1; i >= 0; i--) {
    uint64_t v = i < nb ? y[i] : 0;
    if (x[k + i] != v) return ordering(x[k + i] > v ? 1 : -1);
  }
  return ordering(0);
}

KIV_WORDARRAY_FUNCTIONS(KIV_ARITH_DEFINE_FUN_VALUE)

}  // namespace Kiv::Num::WordArray
