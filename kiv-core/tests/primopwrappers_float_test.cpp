// The floating-point wrappers through generic application: NaNs and signed zeros, truncation out
// of range, single rounding of fused multiply-add, bit casts and decoding.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Kiv/PrimopWrappers.hpp"
#include "wrapper_cases.hpp"

namespace {

using namespace Kiv::PrimopWrappers;
using namespace wrapper_cases;

const double nan_d = std::numeric_limits<double>::quiet_NaN();
const float nan_f = std::numeric_limits<float>::quiet_NaN();
const double inf_d = std::numeric_limits<double>::infinity();
// A NaN with a payload and the sign bit set, to see that it passes through bit for bit.
constexpr Word kOddNaN = 0xFFF4000000000123;
// The 32-bit counterpart of kOddNaN, also with the sign bit and payload bits set.
constexpr Word kOddNaNf = 0xFFA00123;

TEST(FloatWrappers, ComparisonsWithNaNsAndZeros) {
  // Any ordered comparison with a NaN operand yields 0, and /=## yields 1. +0 and -0 compare
  // equal, and neither is less than the other.
  check_all({
      {"==## NaN NaN", op_eq_eq_hash_hash_closure, {d(nan_d), d(nan_d)}, {0}},
      {"/=## NaN NaN", op_slash_eq_hash_hash_closure, {d(nan_d), d(nan_d)}, {1}},
      {"<## NaN 1", op_lt_hash_hash_closure, {d(nan_d), d(1)}, {0}},
      {"<=## 1 NaN", op_lt_eq_hash_hash_closure, {d(1), d(nan_d)}, {0}},
      {">## NaN 1", op_gt_hash_hash_closure, {d(nan_d), d(1)}, {0}},
      {">=## 1 NaN", op_gt_eq_hash_hash_closure, {d(1), d(nan_d)}, {0}},
      {"==## +0 -0", op_eq_eq_hash_hash_closure, {d(0.0), d(-0.0)}, {1}},
      {"<## -0 +0", op_lt_hash_hash_closure, {d(-0.0), d(0.0)}, {0}},
      {"/=## 1 2", op_slash_eq_hash_hash_closure, {d(1), d(2)}, {1}},
      {"eqFloat# NaN NaN", eqFloat_h_closure, {f(nan_f), f(nan_f)}, {0}},
      {"neFloat# NaN 1", neFloat_h_closure, {f(nan_f), f(1)}, {1}},
      {"geFloat# +0 -0", geFloat_h_closure, {f(0.0f), f(-0.0f)}, {1}},
      {"ltFloat# reads only the low half",
       ltFloat_h_closure,
       {g(32, f(1.0f)), g(32, f(2.0f))},
       {1}},
  });
}

TEST(FloatWrappers, MinimumAndMaximumGiveTheSecondOperandUnlessStrictlyOrdered) {
  // min returns the first operand only when it is strictly less than the second, and max only when
  // it is strictly greater. So minDouble# NaN 1 gives 1 but minDouble# 1 NaN gives the NaN, and -0
  // against +0 always gives the second zero.
  check_all({
      {"minDouble# NaN 1", minDouble_h_closure, {kOddNaN, d(1)}, {d(1)}},
      {"minDouble# 1 NaN", minDouble_h_closure, {d(1), kOddNaN}, {kOddNaN}},
      {"maxDouble# NaN 1", maxDouble_h_closure, {kOddNaN, d(1)}, {d(1)}},
      {"maxDouble# 1 NaN", maxDouble_h_closure, {d(1), kOddNaN}, {kOddNaN}},
      {"minDouble# -0 +0", minDouble_h_closure, {d(-0.0), d(0.0)}, {d(0.0)}},
      {"minDouble# +0 -0", minDouble_h_closure, {d(0.0), d(-0.0)}, {d(-0.0)}},
      {"maxDouble# -0 +0", maxDouble_h_closure, {d(-0.0), d(0.0)}, {d(0.0)}},
      {"maxDouble# +0 -0", maxDouble_h_closure, {d(0.0), d(-0.0)}, {d(-0.0)}},
      {"minDouble# 1 2", minDouble_h_closure, {d(1), d(2)}, {d(1)}},
      {"minFloat# -0 +0", minFloat_h_closure, {f(-0.0f), f(0.0f)}, {f(0.0f)}, 32},
      {"minFloat# +0 -0", minFloat_h_closure, {f(0.0f), f(-0.0f)}, {f(-0.0f)}, 32},
      {"maxFloat# 1 NaN", maxFloat_h_closure, {f(1), kOddNaNf}, {kOddNaNf}, 32},
      {"maxFloat# NaN 1", maxFloat_h_closure, {kOddNaNf, f(1)}, {f(1)}, 32},
  });
}

TEST(FloatWrappers, SignsRootsAndArithmetic) {
  // Negation flips only the sign bit, so negating 0 yields just the top bit and a NaN keeps its
  // payload. sqrt of -0 stays -0, 1 / -0 is -inf, and 3e38f * 10 exceeds the float range and
  // becomes +inf.
  check_all({
      {"negateDouble# 0", negateDouble_h_closure, {d(0.0)}, {kTop}},
      {"fabsDouble# -0", fabsDouble_h_closure, {d(-0.0)}, {0}},
      {"negateDouble# NaN keeps its payload", negateDouble_h_closure, {kOddNaN}, {kOddNaN ^ kTop}},
      {"negateFloat# NaN", negateFloat_h_closure, {kOddNaNf}, {kOddNaNf ^ 0x80000000}, 32},
      {"fabsFloat# -inf", fabsFloat_h_closure, {f(-INFINITY)}, {f(INFINITY)}, 32},
      {"sqrtDouble# -0", sqrtDouble_h_closure, {d(-0.0)}, {d(-0.0)}},
      {"sqrtDouble# 2", sqrtDouble_h_closure, {d(2)}, {d(std::sqrt(2.0))}},
      {"sqrtFloat# +inf", sqrtFloat_h_closure, {f(INFINITY)}, {f(INFINITY)}, 32},
      {"/## 1 -0", op_slash_hash_hash_closure, {d(1), d(-0.0)}, {d(-inf_d)}},
      {"+## rounds once", op_plus_hash_hash_closure, {d(0.1), d(0.2)}, {d(0.1 + 0.2)}},
      {"timesFloat# overflows to inf", timesFloat_h_closure, {f(3e38f), f(10)}, {f(INFINITY)}, 32},
      {"**## 0 0", op_star_star_hash_hash_closure, {d(0), d(0)}, {d(1)}},
      {"powerFloat# 2 10", powerFloat_h_closure, {f(2), f(10)}, {f(1024)}, 32},
      {"expDouble# 0", expDouble_h_closure, {d(0)}, {d(1)}},
      {"logFloat# 1", logFloat_h_closure, {f(1)}, {f(0)}, 32},
      {"atanhDouble# 0", atanhDouble_h_closure, {d(0)}, {d(0)}},
  });
  // -## of two infinities gives some NaN; only its being a NaN matters.
  Word r = 0;
  // inf - inf produces a NaN whose sign and payload are not fixed, so only std::isnan is checked.
  Word args[] = {d(inf_d), d(inf_d)};
  // Passes two argument words and receives one result word without going through the case table.
  rts::apply_words(op_minus_hash_hash_closure, args, 2, &r, 1);
  EXPECT_TRUE(std::isnan(std::bit_cast<double>(r)));
  Word neg1[] = {d(-1.0)};
  // The square root of a negative number is likewise checked only for being a NaN.
  rts::apply_words(sqrtDouble_h_closure, neg1, 1, &r, 1);
  EXPECT_TRUE(std::isnan(std::bit_cast<double>(r)));
}

TEST(FloatWrappers, ConversionsAtTheEdgesOfTheirRange) {
  // Every value outside the Int range, as well as NaN and infinities, yields kMinInt. The literal
  // 9223372036854775807.0 rounds to 2^63 as a double, so it is out of range too. Conversion
  // truncates toward zero, so -0.9 gives 0 and -2.9 gives -2.
  check_all({
      {"double2Int# 1e19", double2Int_h_closure, {d(1e19)}, {kMinInt}},
      {"double2Int# -1e19", double2Int_h_closure, {d(-1e19)}, {kMinInt}},
      {"double2Int# +inf", double2Int_h_closure, {d(inf_d)}, {kMinInt}},
      {"double2Int# NaN", double2Int_h_closure, {d(nan_d)}, {kMinInt}},
      {"double2Int# 2^63", double2Int_h_closure, {d(9223372036854775807.0)}, {kMinInt}},
      {"double2Int# -2^63", double2Int_h_closure, {d(-9223372036854775808.0)}, {kMinInt}},
      {"double2Int# largest below 2^63",
       double2Int_h_closure,
       {d(9223372036854774784.0)},
       {9223372036854774784u}},
      {"double2Int# -0.9", double2Int_h_closure, {d(-0.9)}, {0}},
      {"double2Int# -2.9", double2Int_h_closure, {d(-2.9)}, {w(-2)}},
      {"float2Int# 3e9", float2Int_h_closure, {f(3e9f)}, {3000000000u}},
      {"float2Int# NaN", float2Int_h_closure, {f(nan_f)}, {kMinInt}},
      {"float2Int# -1e30", float2Int_h_closure, {f(-1e30f)}, {kMinInt}},
      {"double2Float# 1e40", double2Float_h_closure, {d(1e40)}, {f(INFINITY)}, 32},
      {"double2Float# -1e40", double2Float_h_closure, {d(-1e40)}, {f(-INFINITY)}, 32},
      {"double2Float# smallest double", double2Float_h_closure, {1}, {f(0.0f)}, 32},
      {"double2Float# ties to even", double2Float_h_closure, {d(1.0 + 0x1p-24)}, {f(1.0f)}, 32},
      {"float2Double# exact", float2Double_h_closure, {f(0.1f)}, {d(double(0.1f))}},
      {"castDoubleToWord64# 1", castDoubleToWord64_h_closure, {d(1)}, {0x3FF0000000000000}},
      {"castWord64ToDouble# NaN payload", castWord64ToDouble_h_closure, {kOddNaN}, {kOddNaN}},
      {"castFloatToWord32# 1", castFloatToWord32_h_closure, {f(1)}, {0x3F800000}},
      {"castWord32ToFloat# low half only",
       castWord32ToFloat_h_closure,
       {g(32, kOddNaNf)},
       {kOddNaNf},
       32},
  });
}

TEST(FloatWrappers, FusedMultiplyAddRoundsOnce) {
  // up * down is exactly 1 - 2^-104, which rounds to 1.0 as a double. A separate multiply and add
  // would therefore give 0, while a single rounding keeps -2^-104.
  const double up = 1.0 + 0x1p-52, down = 1.0 - 0x1p-52;
  check_all({
      {"fmsubDouble#", fmsubDouble_h_closure, {d(up), d(down), d(1)}, {d(-0x1p-104)}},
      {"fmaddDouble#", fmaddDouble_h_closure, {d(up), d(down), d(-1)}, {d(-0x1p-104)}},
      {"fnmaddDouble# 2 3 1", fnmaddDouble_h_closure, {d(2), d(3), d(1)}, {d(-5)}},
      {"fnmsubDouble# 2 3 1", fnmsubDouble_h_closure, {d(2), d(3), d(1)}, {d(-7)}},
      {"fmsubFloat# 2 3 1", fmsubFloat_h_closure, {f(2), f(3), f(1)}, {f(5)}, 32},
      {"fnmsubFloat# 2 3 1", fnmsubFloat_h_closure, {f(2), f(3), f(1)}, {f(-7)}, 32},
      {"fmaddFloat# rounds once",
       fmaddFloat_h_closure,
       {f(1.0f + 0x1p-23f), f(1.0f - 0x1p-23f), f(-1)},
       {f(-0x1p-46f)},
       32},
  });
}

TEST(FloatWrappers, DecodingGivesMantissaThenExponent) {
  // The mantissa comes first and the exponent second, with the mantissa normalised to 2^52 in
  // magnitude. So -0.75 is -3*2^51 * 2^-53, and the smallest subnormal 2^-1074 is 2^52 * 2^-1126.
  // decodeDouble_2Int# splits -1 into a sign, a high word 0x100000 (2^20, which gives 2^52
  // together with the low word), a low word of 0 and an exponent of -52.
  check_all({
      {"decodeDouble_Int64# 1", decodeDouble_Int64_h_closure, {d(1)}, {Word(1) << 52, w(-52)}},
      {"decodeDouble_Int64# -0.75",
       decodeDouble_Int64_h_closure,
       {d(-0.75)},
       {w(-(int64_t(3) << 51)), w(-53)}},
      {"decodeDouble_Int64# 0", decodeDouble_Int64_h_closure, {d(0)}, {0, 0}},
      {"decodeDouble_Int64# smallest subnormal",
       decodeDouble_Int64_h_closure,
       {1},
       {Word(1) << 52, w(-1126)}},
      {"decodeDouble_2Int# -1", decodeDouble_2Int_h_closure, {d(-1)}, {w(-1), 0x100000, 0, w(-52)}},
      {"decodeFloat_Int# 1", decodeFloat_Int_h_closure, {f(1)}, {Word(1) << 23, w(-23)}},
      {"decodeFloat_Int# -3", decodeFloat_Int_h_closure, {f(-3)}, {w(-(int64_t(3) << 22)), w(-22)}},
  });
  // Every finite double is its mantissa times two to its exponent.
  for (double x : {1e-310, 3.5, -1e300, 0x1p-1022, 123456.789}) {
    // The wrapper returns a tuple, unpacked here as mantissa and exponent.
    auto [m, e] = decodeDouble_Int64_h(x);
    // std::ldexp rebuilds m * 2^e exactly for these values, including the subnormal 1e-310.
    EXPECT_EQ(std::ldexp(double(m), int(e)), x) << x;
  }
}

}  // namespace
