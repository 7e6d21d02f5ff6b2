// hs_ctz8 .. hs_ctz64: zeros below the lowest set bit of the low w bits; w when they are all zero.
#include "cbits/hs_bits.h"

uint64_t hs_ctz8(uint64_t x) {
  uint32_t v = (uint8_t)x;
  return v == 0 ? 8 : (uint64_t)__builtin_ctz(v);
}
uint64_t hs_ctz16(uint64_t x) {
  uint32_t v = (uint16_t)x;
  return v == 0 ? 16 : (uint64_t)__builtin_ctz(v);
}
uint64_t hs_ctz32(uint64_t x) {
  uint32_t v = (uint32_t)x;
  return v == 0 ? 32 : (uint64_t)__builtin_ctz(v);
}
uint64_t hs_ctz64(uint64_t x) { return x == 0 ? 64 : (uint64_t)__builtin_ctzll(x); }
