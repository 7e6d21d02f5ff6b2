// The C helpers of kiv-core: atomic memory operations, bit operations and conversions.  Every entry
// point keeps its exact name and the C calling convention.
#ifndef KIV_CBITS_HS_BITS_H
#define KIV_CBITS_HS_BITS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Atomic operations on the 1-, 2-, 4- or 8-byte cell at address x, all sequentially consistent. The
 * narrow forms use only the low bits of their values and return the cell's value zero-extended. */
#define KIV_HS_ATOMIC_DECLARE(w)                                   \
  uint64_t hs_atomic_add##w(uint64_t x, uint64_t val);             \
  uint64_t hs_atomic_sub##w(uint64_t x, uint64_t val);             \
  uint64_t hs_atomic_and##w(uint64_t x, uint64_t val);             \
  uint64_t hs_atomic_nand##w(uint64_t x, uint64_t val);            \
  uint64_t hs_atomic_or##w(uint64_t x, uint64_t val);              \
  uint64_t hs_atomic_xor##w(uint64_t x, uint64_t val);             \
  uint64_t hs_cmpxchg##w(uint64_t x, uint64_t old, uint64_t new_); \
  uint64_t hs_xchg##w(uint64_t x, uint64_t val);                   \
  uint64_t hs_atomicread##w(uint64_t x);                           \
  void hs_atomicwrite##w(uint64_t x, uint64_t val);
KIV_HS_ATOMIC_DECLARE(8)
KIV_HS_ATOMIC_DECLARE(16)
KIV_HS_ATOMIC_DECLARE(32)
KIV_HS_ATOMIC_DECLARE(64)
#undef KIV_HS_ATOMIC_DECLARE

uint16_t hs_bswap16(uint16_t x);
uint32_t hs_bswap32(uint32_t x);
uint64_t hs_bswap64(uint64_t x);

uint64_t hs_bitrev8(uint64_t x); /* only the low 8 bits are read */
uint16_t hs_bitrev16(uint16_t x);
uint32_t hs_bitrev32(uint32_t x);
uint64_t hs_bitrev64(uint64_t x);

/* Zero counts of the low 8, 16, 32 or 64 bits; the width when they are all zero. */
uint64_t hs_clz8(uint64_t x);
uint64_t hs_clz16(uint64_t x);
uint64_t hs_clz32(uint64_t x);
uint64_t hs_clz64(uint64_t x);
uint64_t hs_ctz8(uint64_t x);
uint64_t hs_ctz16(uint64_t x);
uint64_t hs_ctz32(uint64_t x);
uint64_t hs_ctz64(uint64_t x);

uint64_t hs_popcnt8(uint64_t x);
uint64_t hs_popcnt16(uint64_t x);
uint64_t hs_popcnt32(uint64_t x);
uint64_t hs_popcnt64(uint64_t x);
uint64_t hs_popcnt(uint64_t x);

/* Deposit and extract at 64 bits; the narrow names pass both words on unchanged. */
uint64_t hs_pdep8(uint64_t src, uint64_t mask);
uint64_t hs_pdep16(uint64_t src, uint64_t mask);
uint64_t hs_pdep32(uint64_t src, uint64_t mask);
uint64_t hs_pdep64(uint64_t src, uint64_t mask);
uint64_t hs_pext8(uint64_t src, uint64_t mask);
uint64_t hs_pext16(uint64_t src, uint64_t mask);
uint64_t hs_pext32(uint64_t src, uint64_t mask);
uint64_t hs_pext64(uint64_t src, uint64_t mask);

/* The unsigned word rounded once, in the current rounding mode. */
float hs_word2float32(uint64_t x);
double hs_word2float64(uint64_t x);

/* 0 when both operands lie in [0, 2^31), so that their product surely fits; 1 otherwise. */
uint64_t hs_mulIntMayOflo(uint64_t a, uint64_t b);

#ifdef __cplusplus
}
#endif

#endif
