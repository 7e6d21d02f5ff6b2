// hs_mulIntMayOflo: a cheap pre-check for signed multiplication.  0 only when both operands lie in
// [0, 2^31), where the 64-bit product cannot overflow; 1 for every other pair, negative operands
// included (read unsigned, they are at least 2^31).
#include "cbits/hs_bits.h"

uint64_t hs_mulIntMayOflo(uint64_t a, uint64_t b) {
  if ((int64_t)a <= -2147483648LL || a >= 2147483648ULL) return 1;
  if ((int64_t)b <= -2147483648LL || b >= 2147483648ULL) return 1;
  return 0;
}
