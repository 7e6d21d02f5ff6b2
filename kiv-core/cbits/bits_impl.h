// The algorithms behind the population-count, deposit and extract helpers: the portable loops, the
// processor's instructions, and the choice between them.  Private to kiv-core's C helpers; the
// tests include it to check that both ways give the same results.
#ifndef KIV_CBITS_BITS_IMPL_H
#define KIV_CBITS_BITS_IMPL_H

#include <cpuid.h>
#include <immintrin.h>
#include <stdint.h>

/* Entry i is the number of set bits of i. */
static const uint8_t popcount_tab[256] = {
#define KIV_B2(n) n, n + 1, n + 1, n + 2
#define KIV_B4(n) KIV_B2(n), KIV_B2(n + 1), KIV_B2(n + 1), KIV_B2(n + 2)
#define KIV_B6(n) KIV_B4(n), KIV_B4(n + 1), KIV_B4(n + 1), KIV_B4(n + 2)
    KIV_B6(0), KIV_B6(1), KIV_B6(1), KIV_B6(2)
#undef KIV_B6
#undef KIV_B4
#undef KIV_B2
};

/* One table look-up per byte of the low `bytes` bytes. */
static inline uint64_t kiv_popcnt_table(uint64_t x, unsigned bytes) {
  uint64_t n = 0;
  for (unsigned i = 0; i < bytes; i++) n += popcount_tab[(x >> (8 * i)) & 0xFF];
  return n;
}

/* Runs once per set bit of the mask: the lowest one takes the next bit of the source. */
static inline uint64_t kiv_pdep_loop(uint64_t src, uint64_t mask) {
  uint64_t result = 0;
  while (mask != 0) {
    uint64_t lowest = mask & (0 - mask);
    if (src & 1) result |= lowest;
    mask &= mask - 1;
    src >>= 1;
  }
  return result;
}

/* Always 64 steps: the source bits under the mask's set bits, packed from bit 0 up. */
static inline uint64_t kiv_pext_loop(uint64_t src, uint64_t mask) {
  uint64_t result = 0;
  unsigned k = 0;
  for (unsigned i = 0; i < 64; i++) {
    if ((mask >> i) & 1) {
      result |= ((src >> i) & 1) << k;
      k++;
    }
  }
  return result;
}

__attribute__((target("bmi2"))) static inline uint64_t kiv_pdep_bmi2(uint64_t src, uint64_t mask) {
  return _pdep_u64(src, mask);
}
__attribute__((target("bmi2"))) static inline uint64_t kiv_pext_bmi2(uint64_t src, uint64_t mask) {
  return _pext_u64(src, mask);
}
__attribute__((target("popcnt"))) static inline uint64_t kiv_popcnt_insn(uint64_t x) {
  return (uint64_t)_mm_popcnt_u64(x);
}

/* What the running processor offers, found with CPUID on first use (no start-up code): bit 0 set
 * once known, bit 1 POPCNT, bit 2 a deposit/extract that is fast.  Processors of AMD's family 17h
 * have BMI2 but run PDEP and PEXT as long microcode loops, slower than the portable loop for most
 * masks, so there the loop serves. */
enum { KIV_CPU_KNOWN = 1, KIV_CPU_POPCNT = 2, KIV_CPU_FAST_BMI2 = 4 };

static inline unsigned kiv_cpu_detect(void) {
  unsigned a, b, c, d, features = KIV_CPU_KNOWN;
  unsigned max = __get_cpuid_max(0, 0);
  if (max >= 1 && __get_cpuid(1, &a, &b, &c, &d)) {
    if (c & bit_POPCNT) features |= KIV_CPU_POPCNT;
    unsigned family = (a >> 8) & 0xF;
    if (family == 0xF) family += (a >> 20) & 0xFF;
    unsigned va = 0, vb = 0, vc = 0, vd = 0;
    __get_cpuid(0, &va, &vb, &vc, &vd);
    int amd = vb == 0x68747541; /* "Auth" of AuthenticAMD */
    if (max >= 7) {
      __cpuid_count(7, 0, a, b, c, d);
      if ((b & bit_BMI2) && !(amd && family == 0x17)) features |= KIV_CPU_FAST_BMI2;
    }
  }
  return features;
}

/* The processor's features: 0 until detected on the first call.  A race between first calls only
 * computes the same answer twice. */
extern unsigned kiv_cpu_features_found __attribute__((visibility("hidden")));
unsigned kiv_cpu_features_detect(void) __attribute__((visibility("hidden")));

static inline unsigned kiv_cpu_features(void) {
  unsigned f = __atomic_load_n(&kiv_cpu_features_found, __ATOMIC_RELAXED);
  return __builtin_expect(f != 0, 1) ? f : kiv_cpu_features_detect();
}

#endif
