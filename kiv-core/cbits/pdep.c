// hs_pdep8 .. hs_pdep64: the low bits of the source, in order, placed at the set bits of the mask.
// The narrow names pass both words on unchanged: mask bits above their width act as at 64 bits.
#include "cbits/bits_impl.h"
#include "cbits/hs_bits.h"

uint64_t hs_pdep64(uint64_t src, uint64_t mask) {
  if (kiv_cpu_features() & KIV_CPU_FAST_BMI2) return kiv_pdep_bmi2(src, mask);
  return kiv_pdep_loop(src, mask);
}
uint64_t hs_pdep32(uint64_t src, uint64_t mask) { return hs_pdep64(src, mask); }
uint64_t hs_pdep16(uint64_t src, uint64_t mask) { return hs_pdep64(src, mask); }
uint64_t hs_pdep8(uint64_t src, uint64_t mask) { return hs_pdep64(src, mask); }
