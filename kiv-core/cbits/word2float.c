// hs_word2float32, hs_word2float64: an unsigned word converted with one rounding.
//
// A word below 2^63 converts as a signed integer.  A larger one is halved first; the bit shifted
// out is ORed back into bit 0 (a sticky bit), so that the halved value still lies on the right side
// of every rounding boundary, and the converted half is doubled exactly.  The one rounding happens
// in the signed conversion, in the current rounding mode, and equals the correctly rounded
// conversion of the whole word.
#include "cbits/hs_bits.h"

float hs_word2float32(uint64_t x) {
  if ((int64_t)x >= 0) return (float)(int64_t)x;
  float f = (float)(int64_t)((x >> 1) | (x & 1));
  return f + f;
}

double hs_word2float64(uint64_t x) {
  if ((int64_t)x >= 0) return (double)(int64_t)x;
  double d = (double)(int64_t)((x >> 1) | (x & 1));
  return d + d;
}
