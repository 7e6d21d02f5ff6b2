// hs_pext8 .. hs_pext64: the source bits under the set bits of the mask, packed from bit 0 up.  The
// narrow names pass both words on unchanged.
#include "cbits/bits_impl.h"
#include "cbits/hs_bits.h"

uint64_t hs_pext64(uint64_t src, uint64_t mask) {
  if (kiv_cpu_features() & KIV_CPU_FAST_BMI2) return kiv_pext_bmi2(src, mask);
  return kiv_pext_loop(src, mask);
}
uint64_t hs_pext32(uint64_t src, uint64_t mask) { return hs_pext64(src, mask); }
uint64_t hs_pext16(uint64_t src, uint64_t mask) { return hs_pext64(src, mask); }
uint64_t hs_pext8(uint64_t src, uint64_t mask) { return hs_pext64(src, mask); }
