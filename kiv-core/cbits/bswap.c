// hs_bswap16, hs_bswap32, hs_bswap64: the bytes of the value in reverse order.
#include "cbits/hs_bits.h"

uint16_t hs_bswap16(uint16_t x) { return __builtin_bswap16(x); }
uint32_t hs_bswap32(uint32_t x) { return __builtin_bswap32(x); }
uint64_t hs_bswap64(uint64_t x) { return __builtin_bswap64(x); }
