// Decoding floating-point values into an integer mantissa and a power of two.
#pragma once

#include <cstdint>
#include <tuple>

namespace rts {

/*
 * x = mantissa * 2^exponent exactly.  A non-zero finite value's mantissa has its top bit at bit 52
 * (double) or 23 (float): subnormal values are normalised, so every mantissa of a non-zero value
 * has the full precision.  Zero gives (0, 0).  Infinities and NaNs decode their bits as if the
 * exponent field were an ordinary one; the result means nothing for them.
 *
 *   decode_double_int64(1.0) == {1 << 52, -52}
 */
std::tuple<int64_t, int64_t> decode_double_int64(double x);

// The same as sign (1 or -1), the mantissa's high and low 32 bits, and the exponent.
std::tuple<int64_t, uint64_t, uint64_t, int64_t> decode_double_2int(double x);

// (mantissa, exponent) of a float, the mantissa's top bit at bit 23.
std::tuple<int64_t, int64_t> decode_float_int(float x);

}  // namespace rts
