// Floor division and modulus at 8, 16, 32 and 64 bits: edge rows, garbage above the width, oracles.
#include "Kiv/FloorDiv.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace {

using namespace Kiv::Classes;
using rts::Ref;
using rts::Word;

// The forms of one width: direct calls and function values.
template <class T>
struct Forms;
// The suffix is pasted into each name, so the empty suffix of the int64_t row yields the
// unsuffixed names (divInt_h, divInt_h_closure) and 8 yields divInt8_h. Each specialisation pairs
// a width's direct calls with its function values, so one template, check_row, can test both.
#define KIV_FORMS(T, suffix)                                                          \
  template <>                                                                         \
  struct Forms<T> {                                                                   \
    static T div(T x, T y) { return divInt##suffix##_h(x, y); }                       \
    static T mod(T x, T y) { return modInt##suffix##_h(x, y); }                       \
    static std::tuple<T, T> div_mod(T x, T y) { return divModInt##suffix##_h(x, y); } \
    static Ref div_closure() { return divInt##suffix##_h_closure; }                   \
    static Ref mod_closure() { return modInt##suffix##_h_closure; }                   \
    static Ref div_mod_closure() { return divModInt##suffix##_h_closure; }            \
  };
KIV_FORMS(int64_t, )
KIV_FORMS(int8_t, 8)
KIV_FORMS(int16_t, 16)
KIV_FORMS(int32_t, 32)
#undef KIV_FORMS

struct Row {
  // Selects the Forms specialisation the row runs through; any width other than 8, 16 or 32 falls
  // to the 64-bit forms.
  int width;
  // Operands and answers are kept at 64 bits and narrowed in check_row, so an 8-bit row must
  // already hold values that fit, such as -128 by 127 giving -2 and 126.
  int64_t x, y, div, mod;
};

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Quotients round toward negative infinity and a nonzero modulus takes the divisor's sign: -7 by 2
// gives -4 and 1, since -4 * 2 + 1 = -7, where truncating division would give -3 and -1.
const Row kRows[] = {
    {64, 7, 2, 3, 1},
    {64, -7, 2, -4, 1},
    {64, 7, -2, -4, -1},
    {64, -7, -2, 3, -1},
    {64, -6, 3, -2, 0},
    {64, 6, -3, -2, 0},
    {64, 0, -3, 0, 0},
    {64, -1, 5, -1, 4},
    {64, 1, -5, -1, -4},
    {64, kMin, 1, kMin, 0},
    {64, kMin, kMax, -2, kMax - 1},
    {64, kMax, kMin, -1, -1},
    {64, kMin, kMin, 1, 0},
    {64, kMax, -1, -kMax, 0},
    {32, -(int64_t{1} << 31), -2, int64_t{1} << 30, 0},
    {32, 7, -2, -4, -1},
    {16, -32768, 3, -10923, 1},
    {16, -7, 2, -4, 1},
    {8, -128, -1, -128, 0},
    {8, -128, 127, -2, 126},
    {8, 127, -128, -1, -1},
    {8, -1, -128, 0, -1},
    {8, 100, -7, -15, -5},
    {8, -6, 3, -2, 0},
};

// What a caller may leave above a narrow value: nothing, all ones, or a pattern.
constexpr Word kGarbage[] = {0, ~Word{0}, 0xa5c3'0f96'5a3c'f069};

// The value goes through the unsigned type so a negative narrow value zero-extends (int8_t -1
// becomes 0xff), and the garbage then fills every bit above the width. At 64 bits nothing lies
// above, and the conditional keeps the shift by 64 from being evaluated.
template <class T>
Word with_garbage(T v, Word garbage) {
  constexpr int bits = 8 * sizeof(T);
  Word low = Word(std::make_unsigned_t<T>(v));
  return bits == 64 ? low : low | (garbage & (~Word{0} << bits));
}

template <class T>
void check_row(const Row& r) {
  SCOPED_TRACE(testing::Message() << r.width << " bits: " << r.x << " by " << r.y);
  using F = Forms<T>;
  const T x = T(r.x), y = T(r.y), div = T(r.div), mod = T(r.mod);
  EXPECT_EQ(F::div(x, y), div);
  EXPECT_EQ(F::mod(x, y), mod);
  EXPECT_EQ(F::div_mod(x, y), std::make_tuple(div, mod));
  for (Word g : kGarbage) {
    // y gets the complement of x's garbage, so over the three patterns each operand sees zeros,
    // all ones and the mixed pattern, and the two never carry the same upper bits.
    Word wx = with_garbage(x, g), wy = with_garbage(y, ~g);
    // Only the function-value calls take raw words, so only these checks show that the closures
    // read just the low bits of their width.
    EXPECT_EQ(rts::apply<T>(F::div_closure(), wx, wy), div);
    EXPECT_EQ(rts::apply<T>(F::mod_closure(), wx, wy), mod);
    EXPECT_EQ((rts::apply<std::tuple<T, T>>(F::div_mod_closure(), wx, wy)),
              std::make_tuple(div, mod));
  }
}

TEST(FloorDiv, EdgeRowsAtEveryWidthIgnoringBitsAboveTheWidth) {
  for (const Row& r : kRows) {
    switch (r.width) {
      case 8:
        check_row<int8_t>(r);
        break;
      case 16:
        check_row<int16_t>(r);
        break;
      case 32:
        check_row<int32_t>(r);
        break;
      default:
        check_row<int64_t>(r);
        break;
    }
  }
}

// Floor division by a wider, plainly written reference: q rounded down, m = x - q * y.
template <class T>
std::tuple<T, T> reference(T x, T y) {
  // __int128 holds every product q * b of two 64-bit operands, so nothing overflows here. C++
  // division truncates toward zero, and the next line lowers q by one when a remainder exists and
  // the signs differ: -7 / 2 truncates to -3, which becomes -4, and then m = -7 - (-8) = 1.
  __int128 a = x, b = y, q = a / b;
  if (a % b != 0 && ((a < 0) != (b < 0))) q -= 1;
  __int128 m = a - q * b;
  return {T(q), T(m)};  // at 8 bits the quotient 128 of -128 / -1 wraps, as the forms do
}

template <class T>
void check_against_reference(T x, T y) {
  using F = Forms<T>;
  auto expected = reference(x, y);
  ASSERT_EQ(F::div(x, y), std::get<0>(expected)) << int64_t(x) << " div " << int64_t(y);
  ASSERT_EQ(F::mod(x, y), std::get<1>(expected)) << int64_t(x) << " mod " << int64_t(y);
  ASSERT_EQ(F::div_mod(x, y), expected) << int64_t(x) << " divMod " << int64_t(y);
}

// This covers all 65 280 pairs with a nonzero divisor, -128 by -1 included.
TEST(FloorDiv, EveryEightBitPairMatchesTheReference) {
  for (int x = -128; x <= 127; x++)
    for (int y = -128; y <= 127; y++)
      if (y != 0) check_against_reference(int8_t(x), int8_t(y));
}

// Operands from the edges, small values and the whole range, so that every sign pairing and the
// extremes come up often.
template <class T>
T pick(std::mt19937_64& rng) {
  using L = std::numeric_limits<T>;
  // The casts are needed because arithmetic on narrow types promotes to int, so L::min() + 1 would
  // otherwise not be a T.
  const T edges[] = {L::min(), T(L::min() + 1), T(-2), T(-1), 0, 1, 2, T(L::max() - 1), L::max()};
  // Each of the three sources is picked on about a third of the draws.
  switch (rng() % 3) {
    case 0:
      return edges[rng() % std::size(edges)];
    case 1:
      // Small values run from -20 to 20, zero included, so sign changes near zero come up often.
      return T(int64_t(rng() % 41) - 20);
    default:
      // Narrowing a 64-bit draw to T keeps its low bits, which gives a value from anywhere in T's
      // range.
      return T(rng());
  }
}

template <class T>
void sample_against_reference() {
  // The fixed seed draws the same 200 000 pairs on every run, so a failing pair reproduces.
  std::mt19937_64 rng(8128);
  for (int i = 0; i < 200000; i++) {
    T x = pick<T>(rng), y = pick<T>(rng);
    // Pairs with a zero divisor, and min divided by -1, whose true quotient does not fit in T, are
    // not sampled at all.
    if (y == 0 || (x == std::numeric_limits<T>::min() && y == -1)) continue;
    check_against_reference(x, y);
  }
}

TEST(FloorDiv, WiderFormsMatchTheReferenceOnSampledPairs) {
  sample_against_reference<int16_t>();
  sample_against_reference<int32_t>();
  sample_against_reference<int64_t>();
}

}  // namespace
