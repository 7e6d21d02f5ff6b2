// hs_bitrev8 .. hs_bitrev64: bit i of the result is bit w-1-i of the argument.  Branch-free: swap
// adjacent bits, then pairs, then nibbles, then (above 8 bits) the bytes.
#include "cbits/hs_bits.h"

uint64_t hs_bitrev8(uint64_t x) {
  /* Every mask is 8 bits wide, so the bits above 8 fall away. */
  x = ((x >> 1) & 0x55) | ((x << 1) & 0xAA);
  x = ((x >> 2) & 0x33) | ((x << 2) & 0xCC);
  return ((x << 4) & 0xFF) | ((x >> 4) & 0x0F);
}

uint16_t hs_bitrev16(uint16_t x) {
  uint32_t v = x;
  v = ((v >> 1) & 0x5555) | ((v << 1) & 0xAAAA);
  v = ((v >> 2) & 0x3333) | ((v << 2) & 0xCCCC);
  v = ((v >> 4) & 0x0F0F) | ((v << 4) & 0xF0F0);
  return __builtin_bswap16((uint16_t)v);
}

uint32_t hs_bitrev32(uint32_t x) {
  x = ((x >> 1) & 0x55555555u) | ((x << 1) & 0xAAAAAAAAu);
  x = ((x >> 2) & 0x33333333u) | ((x << 2) & 0xCCCCCCCCu);
  x = ((x >> 4) & 0x0F0F0F0Fu) | ((x << 4) & 0xF0F0F0F0u);
  return __builtin_bswap32(x);
}

uint64_t hs_bitrev64(uint64_t x) {
  x = ((x >> 1) & 0x5555555555555555u) | ((x << 1) & 0xAAAAAAAAAAAAAAAAu);
  x = ((x >> 2) & 0x3333333333333333u) | ((x << 2) & 0xCCCCCCCCCCCCCCCCu);
  x = ((x >> 4) & 0x0F0F0F0F0F0F0F0Fu) | ((x << 4) & 0xF0F0F0F0F0F0F0F0u);
  return __builtin_bswap64(x);
}
