// Word primitives: double-word arithmetic against 128-bit integers, logarithms, byte order,
// raisers.
#include "Kiv/Num/Primitives.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "kiv/kiv.hpp"

namespace {

using namespace Kiv::Num::Primitives;
using Kiv::Num::kAnswer;
using Kiv::Num::kNoAnswer;
using u128 = unsigned __int128;
// kMax is 2^64 − 1, the largest word; most edge cases below sit at it or one step from it.
constexpr uint64_t kMax = ~uint64_t(0);

// Runs body and returns the value carried by the LangException it throws, or Ref{0} if it returns
// normally, so one EXPECT_EQ can check which error a primitive raised.
rts::Ref raised_by(auto&& body) {
  try {
    body();
  } catch (const rts::LangException& e) {
    return e.value();
  }
  return rts::Ref{0};
}

TEST(Primitives, DoubleWordArithmeticAgreesWith128Bits) {
  std::mt19937_64 rng(1);
  std::vector<uint64_t> words = {0, 1, 2, 3, kMax, kMax - 1, uint64_t(1) << 63, uint64_t(1) << 32};
  // Each random word keeps a random number of its low bits (a shift of 0 to 63), so small,
  // middling and full-width operands all appear among the 48 words.
  for (int i = 0; i < 40; i++) words.push_back(rng() >> (rng() % 64));
  for (uint64_t a : words)
    for (uint64_t b : words) {
      // c = a ^ b gives a third operand tied to the pair; it is zero exactly when a == b, the one
      // case the division must skip.
      uint64_t c = a ^ b;
      // plusWord12_h adds c to the two-word number b:a, with b as the high word; for example a =
      // kMax, b = 0, c = 1 gives high 1, low 0.
      auto [h12, l12] = plusWord12_h(a, b, c);
      u128 s12 = ((u128(b) << 64) | a) + c;
      EXPECT_EQ(h12, uint64_t(s12 >> 64));
      EXPECT_EQ(l12, uint64_t(s12));
      // plusWord3_h sums three single words; the sum is at most 3·(2^64 − 1), so the high word is
      // 0, 1 or 2.
      auto [h3, l3] = plusWord3_h(a, b, c);
      u128 s3 = u128(a) + b + c;
      EXPECT_EQ(h3, uint64_t(s3 >> 64));
      EXPECT_EQ(l3, uint64_t(s3));
      if (c == 0) continue;
      // Here the dividend is a:b with a high, the reverse of plusWord12_h's order; the quotient
      // needs two words because a may be as large as c or larger.
      auto [qh, ql, r] = quotRemWord3_h(a, b, c);
      u128 n = (u128(a) << 64) | b;
      EXPECT_EQ((u128(qh) << 64) | ql, n / c) << a << ":" << b << " / " << c;
      EXPECT_EQ(r, uint64_t(n % c));
    }
  // The largest quotient: (2^64 − 1)·2^64 + (2^64 − 1) divided by 1.
  auto [qh, ql, r] = quotRemWord3_h(kMax, kMax, 1);
  EXPECT_EQ(qh, kMax);
  EXPECT_EQ(ql, kMax);
  EXPECT_EQ(r, 0u);
  // 2^64 = 3·(kMax / 3) + 1, since kMax is divisible by 3, so (1·2^64 + 0) / 3 gives high 0, low
  // kMax / 3, remainder 1.
  auto [qh3, ql3, r3] = quotRemWord3_h(1, 0, 3);
  EXPECT_EQ(qh3, 0u);
  EXPECT_EQ(ql3, kMax / 3);
  EXPECT_EQ(r3, 1u);
}

TEST(Primitives, LogarithmsAndDigitCounts) {
  struct Case {
    uint64_t base, w, log, digits;
  };
  // log is floor(log_base w) and digits is the digit count, with w = 0 giving 0 for both; base
  // kMax and base 2^32 show that w equal to or just past the base gives log 1.
  const Case cases[] = {
      {2, 1, 0, 1},
      {2, uint64_t(1) << 63, 63, 64},
      {10, 999, 2, 3},
      {10, 1000, 3, 4},
      {10, 0, 0, 0},
      {10, 9, 0, 1},
      {3, kMax, 40, 41},
      {16, 255, 1, 2},
      {kMax, kMax, 1, 2},
      {uint64_t(1) << 32, kMax, 1, 2},
      {7, 7 * 7 * 7 - 1, 2, 3},
      {7, 7 * 7 * 7, 3, 4},
      {10, 10'000'000'000'000'000'000u, 19, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "base " << c.base << " of " << c.w);
    EXPECT_EQ(wordLogBase_h(c.base, c.w), c.log);
    EXPECT_EQ(wordSizeInBase_h(c.base, c.w), c.digits);
  }
  // Against the definition, for every base up to 40 and values around its powers.
  for (uint64_t base = 3; base <= 40; base++) {
    // p runs over base^k in 128 bits, so the first power above kMax still fits and ends the loop;
    // for each power the test checks p − 1, p and p + 1.
    u128 p = 1;
    for (uint64_t k = 0; p <= kMax; k++, p *= base)
      for (int64_t d : {-1, 0, 1}) {
        u128 w = p + d;
        if (w == 0 || w > kMax) continue;
        // Just below a power the log is k − 1; at the power and one past it, k. For base 3 and k =
        // 4: 80 gives 3, while 81 and 82 give 4.
        uint64_t want = w < p ? k - 1 : k;
        ASSERT_EQ(wordLogBase_h(base, uint64_t(w)), want)
            << "base " << base << " w " << uint64_t(w);
      }
  }
  // wordLog2_h gives kMax (all ones) for 0, unlike wordLogBase_h, which the table expects to give
  // 0 for 0.
  EXPECT_EQ(wordLog2_h(0), kMax);
  EXPECT_EQ(wordSizeInBase_h(1, 0), 0u);  // the base is not looked at for 0
  EXPECT_EQ(wordSizeInBase_h(0, 0), 0u);
  // Bases 0 and 1 have no logarithm; for a nonzero word both functions raise arith_overflow.
  for (uint64_t base : {0, 1}) {
    EXPECT_EQ(raised_by([&] { wordLogBase_h(base, 5); }), rts::arith_overflow);
    EXPECT_EQ(raised_by([&] { wordSizeInBase_h(base, 5); }), rts::arith_overflow);
  }
}

TEST(Primitives, PowersOfTwoAndBits) {
  // wordIsPowerOf2_h returns (kAnswer or kNoAnswer, exponent); for the kNoAnswer cases only the
  // first element is compared.
  EXPECT_EQ(std::get<0>(wordIsPowerOf2_h(0)), kNoAnswer);
  EXPECT_EQ(std::get<0>(wordIsPowerOf2_h(6)), kNoAnswer);
  EXPECT_EQ(wordIsPowerOf2_h(uint64_t(1) << 63), std::make_tuple(kAnswer, uint64_t(63)));
  EXPECT_EQ(wordIsPowerOf2_h(1), std::make_tuple(kAnswer, uint64_t(0)));
  // shiftRW_h gives 0 for a count of 64 instead of reducing the count, while bitW_h(64) = 1 and
  // testBitW_h(2, 65) = 1 agree with an index taken modulo 64.
  EXPECT_EQ(shiftRW_h(kMax, 64), 0u);
  EXPECT_EQ(shiftRW_h(kMax, 63), 1u);
  EXPECT_EQ(bitW_h(64), 1u);
  EXPECT_EQ(testBitW_h(2, 65), 1);
  EXPECT_EQ(testBitI_h(-1, 200), 1);
  EXPECT_EQ(wordReverseBits_h(1), uint64_t(1) << 63);
  EXPECT_EQ(wordReverseBits_h(0x0123456789abcdef), 0xf7b3d591e6a2c480u);
  EXPECT_EQ(wordReverseBits32_h(1), uint64_t(1) << 31);
  EXPECT_EQ(wordReverseBits32_h(0x0000000100000003), 0x80000000c0000000u);
  EXPECT_EQ(wordReverseBytes_h(0x0102030405060708), 0x0807060504030201u);
  // +2^63 is not an int64, so absI_h(INT64_MIN) stays INT64_MIN; wordFromAbsInt_h gives that
  // magnitude, 2^63, as a word.
  EXPECT_EQ(absI_h(INT64_MIN), INT64_MIN);
  EXPECT_EQ(wordFromAbsInt_h(INT64_MIN), uint64_t(1) << 63);
  EXPECT_EQ(cmpI_h(-1, 0), -1);
  EXPECT_EQ(cmpW_h(kMax, 0), Kiv::Types::GT);
  EXPECT_EQ(sgnI_h(INT64_MIN), -1);
  EXPECT_EQ(popCntI_h(-1), 64);
}

TEST(Primitives, ByteOrderAtAnyOffset) {
  // The buffer is aligned on 8 bytes, so the odd offsets make reads start both on and off word
  // boundaries.
  alignas(8) uint8_t mem[24];
  for (int i = 0; i < 24; i++) mem[i] = uint8_t(i + 1);
  for (uint64_t off : {0, 1, 3, 7, 13}) {
    for (uint64_t n = 0; n <= 8; n++) {
      // Builds the expected values byte by byte: le puts mem[off] lowest and be puts it highest; n
      // = 0 leaves both 0.
      uint64_t le = 0, be = 0;
      for (uint64_t i = 0; i < n; i++) {
        le |= uint64_t(mem[off + i]) << (8 * i);
        be = be << 8 | mem[off + i];
      }
      EXPECT_EQ(wordFromAddrLE_h(n, mem + off), le) << off << " " << n;
      EXPECT_EQ(wordFromAddrBE_h(n, mem + off), be) << off << " " << n;
      EXPECT_EQ(wordFromAddr_h(n, mem + off, 1), be);
      EXPECT_EQ(wordFromAddr_h(n, mem + off, 0), le);
    }
  }
  const uint8_t three[] = {1, 2, 3};
  // {1, 2, 3} read big-endian is 0x010203 = 66051; read little-endian it is 0x030201 = 197121.
  EXPECT_EQ(wordFromAddrBE_h(3, three), 66051u);
  EXPECT_EQ(wordFromAddrLE_h(3, three), 197121u);

  rts::Ref ba = rts::new_byte_array(24);
  uint8_t* p = rts::byte_array_contents(ba);
  // The 0xee fill marks untouched bytes, so any write that spills past its range shows.
  std::memset(p, 0xee, 24);
  // Eight big-endian bytes at offset 3 fill p[3] through p[10], most significant first.
  wordWriteMutableByteArrayBE_h(0x0102030405060708, ba, 3);
  EXPECT_EQ(p[3], 1);
  EXPECT_EQ(p[10], 8);
  EXPECT_EQ(wordFromByteArrayBE_h(8, ba, 3), 0x0102030405060708u);
  // The last argument selects the order, 1 for big-endian and 0 for little-endian, as with
  // wordFromAddr_h; bytes written big-endian and read little-endian come back reversed.
  EXPECT_EQ(wordFromByteArray_h(8, ba, 3, 0), 0x0807060504030201u);
  wordWriteMutableByteArrayLE_h(0x0102030405060708, ba, 5);
  EXPECT_EQ(wordFromByteArrayLE_h(8, ba, 5), 0x0102030405060708u);

  struct Case {
    uint64_t w;
    std::vector<uint8_t> le;
  };
  // le lists only significant bytes: 0 writes none, 258 = 0x0102 writes 2 then 1, and 2^56 needs
  // all eight.
  const Case cases[] = {{0, {}},
                        {258, {2, 1}},
                        {0x80, {0x80}},
                        {kMax, std::vector<uint8_t>(8, 0xff)},
                        {uint64_t(1) << 56, {0, 0, 0, 0, 0, 0, 0, 1}}};
  for (const Case& c : cases) {
    std::memset(p, 0xee, 24);
    // The return value is the number of bytes written, which equals the number of significant
    // bytes.
    EXPECT_EQ(wordToMutableByteArrayLE_h(c.w, ba, 7), c.le.size());
    EXPECT_EQ(std::vector<uint8_t>(p + 7, p + 7 + c.le.size()), c.le);
    EXPECT_EQ(p[7 + c.le.size()], 0xee) << "wrote past the significant bytes";
    std::memset(p, 0xee, 24);
    // With order 1 the same significant bytes are written most significant first.
    EXPECT_EQ(wordToMutableByteArray_h(c.w, ba, 9, 1), c.le.size());
    EXPECT_EQ(std::vector<uint8_t>(p + 9, p + 9 + c.le.size()),
              std::vector<uint8_t>(c.le.rbegin(), c.le.rend()));
    EXPECT_EQ(p[9 + c.le.size()], 0xee);
  }
}

TEST(Primitives, DoubleEncodingAndDecoding) {
  // wordEncodeDouble_h(m, e) is m·2^e: 3·2^−1 = 1.5, and kMax rounds to 2^64 as a double.
  EXPECT_EQ(wordEncodeDouble_h(3, -1), 1.5);
  EXPECT_EQ(wordEncodeDouble_h(kMax, 0), 18446744073709551616.0);
  EXPECT_EQ(intEncodeDouble_h(-3, 2), -12.0);
  // An exponent of 2^32 cut to 32 bits would be 0; here it gives infinity, and −2^32 gives 0.
  EXPECT_EQ(wordEncodeDouble_h(1, int64_t(1) << 32), HUGE_VAL);  // saturates, never wraps
  EXPECT_EQ(intEncodeDouble_h(-1, int64_t(1) << 32), -HUGE_VAL);
  EXPECT_EQ(wordEncodeDouble_h(1, -(int64_t(1) << 32)), 0.0);
  // decode_double returns m with |m| in [2^52, 2^53) and m·2^e == d, for the subnormals 5e-324 and
  // −7e-310 and for the largest finite double as well.
  for (double d : {1.0, -1.0, 0.1, 3.5e300, -7e-310, 5e-324, 1.7976931348623157e308}) {
    auto [m, e] = Kiv::Num::decode_double(d);
    EXPECT_EQ(std::ldexp(double(m), int(e)), d) << d;
    EXPECT_GE(std::abs(m), int64_t(1) << 52) << d;
    EXPECT_LT(std::abs(m), int64_t(1) << 53) << d;
  }
  // Zero cannot be normalised into that range and decodes to (0, 0).
  EXPECT_EQ(Kiv::Num::decode_double(0.0), std::make_tuple(int64_t(0), int64_t(0)));
}

// IO actions for the adapters: each ignores its World token and returns a boxed value.
rts::Ref io_word(rts::World) { return kiv::make_word(kMax); }
rts::Ref io_int(rts::World) { return kiv::make_int(-4); }
rts::Ref io_true(rts::World) { return Kiv::Types::True; }

TEST(Primitives, AdaptersRunTheActionAndRaisersRaise) {
  // Each adapter runs the action with an empty World and returns the unboxed result.
  EXPECT_EQ(ioWord_h(rts::fun<io_word>(), {}), kMax);
  EXPECT_EQ(ioInt_h(rts::fun<io_int>(), {}), -4);
  EXPECT_EQ(ioBool(rts::fun<io_true>(), {}), 1);
  EXPECT_EQ(raised_by([] { raiseDivZero_Word_h(); }), rts::arith_divide_by_zero);
  EXPECT_EQ(raised_by([] { raiseUnderflow_Word_h(); }), rts::arith_underflow);
  EXPECT_EQ(raised_by([] { unexpectedValue_Word_h(); }), rts::arith_overflow);
  EXPECT_EQ(raised_by([] { unexpectedValue_Int_h(); }), rts::arith_overflow);
  // Forcing unexpectedValue raises arith_overflow; the second force checks that it raises again
  // and is not replaced by a value after the first raise.
  EXPECT_EQ(raised_by([] { rts::demand(unexpectedValue); }), rts::arith_overflow);
  EXPECT_EQ(raised_by([] { rts::demand(unexpectedValue); }), rts::arith_overflow);  // every time
}

}  // namespace
