// Decoding floating-point values into an integer mantissa and a power of two.
#include "rts/float.hpp"

#include <bit>

namespace rts {

namespace {

// The magnitude's mantissa and exponent from the biased exponent field and the fraction.
template <int kFracBits, int kBias>
std::tuple<uint64_t, int64_t> decode_bits(uint64_t exp_field, uint64_t frac) {
  if (exp_field == 0) {
    if (frac == 0) return {0, 0};
    int64_t e = 1 - kBias - kFracBits;
    while (!(frac >> kFracBits)) {  // subnormal: normalise
      frac <<= 1;
      e--;
    }
    return {frac, e};
  }
  return {frac | (uint64_t(1) << kFracBits), int64_t(exp_field) - kBias - kFracBits};
}

}  // namespace

std::tuple<int64_t, int64_t> decode_double_int64(double x) {
  uint64_t bits = std::bit_cast<uint64_t>(x);
  auto [m, e] = decode_bits<52, 1023>((bits >> 52) & 0x7FF, bits & ((uint64_t(1) << 52) - 1));
  return {bits >> 63 ? -int64_t(m) : int64_t(m), e};
}

std::tuple<int64_t, uint64_t, uint64_t, int64_t> decode_double_2int(double x) {
  uint64_t bits = std::bit_cast<uint64_t>(x);
  auto [m, e] = decode_bits<52, 1023>((bits >> 52) & 0x7FF, bits & ((uint64_t(1) << 52) - 1));
  return {bits >> 63 ? -1 : 1, m >> 32, m & 0xFFFFFFFF, e};
}

std::tuple<int64_t, int64_t> decode_float_int(float x) {
  uint32_t bits = std::bit_cast<uint32_t>(x);
  auto [m, e] = decode_bits<23, 127>((bits >> 23) & 0xFF, bits & ((uint32_t(1) << 23) - 1));
  return {bits >> 31 ? -int64_t(m) : int64_t(m), e};
}

}  // namespace rts
