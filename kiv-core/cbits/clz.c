// hs_clz8 .. hs_clz64: zeros above the highest set bit of the low w bits; w when they are all zero.
// The builtin is undefined for 0, so 0 is answered first.
#include "cbits/hs_bits.h"

uint64_t hs_clz8(uint64_t x) {
  uint32_t v = (uint8_t)x;
  return v == 0 ? 8 : (uint64_t)__builtin_clz(v) - 24;
}
uint64_t hs_clz16(uint64_t x) {
  uint32_t v = (uint16_t)x;
  return v == 0 ? 16 : (uint64_t)__builtin_clz(v) - 16;
}
uint64_t hs_clz32(uint64_t x) {
  uint32_t v = (uint32_t)x;
  return v == 0 ? 32 : (uint64_t)__builtin_clz(v);
}
uint64_t hs_clz64(uint64_t x) { return x == 0 ? 64 : (uint64_t)__builtin_clzll(x); }
