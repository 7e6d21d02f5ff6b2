// hs_popcnt8 .. hs_popcnt64, hs_popcnt: the set bits of the low w bits.  The processor's POPCNT
// counts when it has one; otherwise a table of the counts of every byte.
#include "cbits/bits_impl.h"
#include "cbits/hs_bits.h"

unsigned kiv_cpu_features_found;

unsigned kiv_cpu_features_detect(void) {
  unsigned f = kiv_cpu_detect();
  __atomic_store_n(&kiv_cpu_features_found, f, __ATOMIC_RELAXED);
  return f;
}

static inline uint64_t count(uint64_t x, unsigned bytes) {
  if (__builtin_expect(kiv_cpu_features() & KIV_CPU_POPCNT, 1)) return kiv_popcnt_insn(x);
  return kiv_popcnt_table(x, bytes);
}

uint64_t hs_popcnt8(uint64_t x) { return count((uint8_t)x, 1); }
uint64_t hs_popcnt16(uint64_t x) { return count((uint16_t)x, 2); }
uint64_t hs_popcnt32(uint64_t x) { return count((uint32_t)x, 4); }
uint64_t hs_popcnt64(uint64_t x) { return count(x, 8); }
uint64_t hs_popcnt(uint64_t x) { return count(x, 8); }
