// Byte import and export of BigNat#, Natural and Integer: known strings give known numbers, written
// forms hold exactly the significant bytes, and every length from 0 to 300 bytes round-trips in
// both orders; decimal digits of big values, and digits in bases 8, 10 and 16 read into numbers as
// GMP reads them.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "Kiv/Num/Integer.hpp"
#include "arith_fixtures.hpp"

namespace {

using namespace arith_test;
namespace BigNat = Kiv::Num::BigNat;
namespace Natural = Kiv::Num::Natural;
namespace Integer = Kiv::Num::Integer;
using Bytes = std::vector<uint8_t>;
// kTop is 2^63, the top bit of a limb.
constexpr uint64_t kTop = uint64_t(1) << 63;
// One World value is passed to every byte reader and writer.
const rts::World w{};

// Reads all of b from its address. A nonzero be means the first byte is the most significant.
Ref from(const Bytes& b, int64_t be) { return BigNat::bigNatFromAddr_h(b.size(), b.data(), be, w); }

// A byte array holding b at offset 3 (so reads at an offset are exercised).
Ref byte_array(const Bytes& b) {
  // The three bytes before b are left as allocated and are never part of the number.
  Ref a = rts::new_byte_array(b.size() + 3);
  std::copy(b.begin(), b.end(), rts::byte_array_contents(a) + 3);
  return a;
}

TEST(Bytes, KnownStringsGiveKnownNumbers) {
  struct Case {
    Bytes bytes;
    int64_t be;
    Limbs limbs;
  };
  // Worked cases: nine bytes {1, 0…0, 2} give limbs {1, 2} little-endian, where byte 8 is the low
  // byte of limb 1. Big-endian, the final 2 is the lowest byte and the leading 1 lands in limb 1,
  // giving {2, 1}. Zero bytes at the significant end are trimmed, and all-zero input gives no
  // limbs.
  const Case cases[] = {
      {{}, 0, {}},
      {{}, 1, {}},
      {{1, 0, 0, 0, 0, 0, 0, 0, 2}, 0, {1, 2}},
      {{1, 0, 0, 0, 0, 0, 0, 0, 2}, 1, {2, 1}},
      {{0, 0, 5}, 1, {5}},
      {{5, 0, 0}, 0, {5}},
      {Bytes(11, 0), 0, {}},
      {Bytes(11, 0), 1, {}},
      {{0xff, 0, 0, 0, 0, 0, 0, 0}, 1, {uint64_t(255) << 56}},
      {{0xff, 0, 0, 0, 0, 0, 0, 0}, 0, {255}},
      {{1}, 0, {1}},
      {{0x80, 0, 0, 0, 0, 0, 0, 0}, 1, {kTop}},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 0, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.bytes.size() << " bytes, be " << c.be);
    Ref a = from(c.bytes, c.be);
    EXPECT_EQ(BigNat::bigNatCheck_h(a), 1);
    EXPECT_EQ(limbs_of(a), c.limbs);
    // The same bytes placed at offset 3 of a byte array must read to the same limbs.
    EXPECT_EQ(
        limbs_of(BigNat::bigNatFromByteArray_h(c.bytes.size(), byte_array(c.bytes), 3, c.be, w)),
        c.limbs);
  }
  // Readers return the shared constants for zero and one, so identity holds, not just equal value.
  EXPECT_EQ(from({}, 0), BigNat::bigNatZero_h());
  EXPECT_EQ(from({1, 0, 0}, 0), BigNat::bigNatOne_h()) << "one is the shared one";
  // An Integer reader never gives a negative value: 2^63 is IP.
  Bytes top = {0x80, 0, 0, 0, 0, 0, 0, 0};
  // Tag 2 is IP. 2^63 does not fit the signed small form, so the reader must produce the positive
  // big form.
  Ref x = rts::eval(Integer::integerFromByteArray(8, byte_array(top), 3, 1));
  EXPECT_EQ(x.tag(), 2u);
  EXPECT_EQ(Integer::integerToWord_h(x), kTop);
  // A length of 0 gives the shared zero without regard to the bytes at the pointer.
  EXPECT_EQ(rts::eval(Integer::integerFromAddr_h(0, top.data(), 1, w)), Integer::integerZero);
  EXPECT_EQ(rts::eval(Natural::naturalFromAddr_h(0, top.data(), 0, w)), Natural::naturalZero);
}

TEST(Bytes, WritersWriteExactlyTheSignificantBytes) {
  struct Case {
    const char* what;
    // write returns the byte count it reports. le and be are the exact bytes expected for each
    // order.
    std::function<uint64_t(uint8_t*, int64_t)> write;
    Bytes le, be;
  };
  // {kMax, 1} is 2^65 − 1, which has exactly nine significant bytes.
  Ref two_limbs = bignat({kMax, 1});
  const Case cases[] = {
      {"BigNat [2^64 − 1, 1]",
       [&](uint8_t* p, int64_t be) { return BigNat::bigNatToAddr_h(two_limbs, p, be, w); },
       {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 1},
       {1, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
      {"BigNat 0",
       [](uint8_t* p, int64_t be) {
         return BigNat::bigNatToAddr_h(BigNat::bigNatZero_h(), p, be, w);
       },
       {},
       {}},
      {"NS 0",
       [](uint8_t* p, int64_t be) {
         return Natural::naturalToAddr_h(Natural::naturalZero, p, be, w);
       },
       {},
       {}},
      {"IS 0",
       [](uint8_t* p, int64_t be) {
         return Integer::integerToAddr_h(Integer::integerZero, p, be, w);
       },
       {},
       {}},
      {"IS −258",
       [](uint8_t* p, int64_t be) {
         return Integer::integerToAddr_h(Integer::integerFromInt_h(-258), p, be, w);
       },
       {2, 1},
       {1, 2}},
      {"IS −2^63",
       [](uint8_t* p, int64_t be) {
         return Integer::integerToAddr_h(Integer::integerFromInt_h(INT64_MIN), p, be, w);
       },
       {0, 0, 0, 0, 0, 0, 0, 0x80},
       {0x80, 0, 0, 0, 0, 0, 0, 0}},
      {"NS 0x0102",
       [](uint8_t* p, int64_t be) {
         return Natural::naturalToAddr_h(Natural::naturalFromWord_h(0x102), p, be, w);
       },
       {2, 1},
       {1, 2}},
      {"IN [0, 0, 3]",
       [](uint8_t* p, int64_t be) {
         return Integer::integerToAddr_h(Integer::integerFromBigNatNeg_h(bignat({0, 0, 3})), p, be,
                                         w);
       },
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3},
       {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases)
    for (int64_t be : {0, 1}) {
      // Prefilling with the sentinel 0xee shows how far the writer reached.
      Bytes out(40, 0xee);
      uint64_t n = c.write(out.data(), be);
      const Bytes& want = be ? c.be : c.le;
      EXPECT_EQ(n, want.size()) << c.what << " be " << be;
      EXPECT_EQ(Bytes(out.begin(), out.begin() + want.size()), want) << c.what << " be " << be;
      EXPECT_EQ(out[want.size()], 0xee) << c.what << ": nothing written past the count";
    }
}

TEST(Bytes, EveryLengthRoundTripsInBothOrders) {
  // The fixed seed makes every run see the same bytes.
  std::mt19937_64 rng(256);
  for (size_t len = 0; len <= 300; len++)
    for (int64_t be : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << len << " bytes, be " << be);
      Bytes b(len);
      for (auto& x : b) x = uint8_t(rng());
      // Setting the low bit of the most significant byte makes it nonzero, so len is exactly the
      // significant length and writers must return len.
      if (len > 0) (be ? b.front() : b.back()) |= 1;  // no zero byte at the top: all significant
      Ref a = from(b, be);
      EXPECT_EQ(BigNat::bigNatCheck_h(a), 1);
      // The same value as GMP reads.
      Z z;
      // mpz_import with order 1 treats the first byte as most significant and with −1 as least.
      // With one-byte words and native endianness, z is the reference value.
      mpz_import(*z, len, be ? 1 : -1, 1, 0, 0, b.data());
      EXPECT_EQ(limbs_of(a), z.limbs());
      // Written back: the same bytes, through every level and into a mutable array at an offset.
      Bytes out(len + 8);
      EXPECT_EQ(BigNat::bigNatToAddr_h(a, out.data(), be, w), len);
      EXPECT_EQ(Bytes(out.begin(), out.begin() + len), b);
      Ref n = Natural::naturalFromAddr_h(len, b.data(), be, w);
      EXPECT_EQ(Natural::naturalToAddr_h(n, out.data(), be, w), len);
      EXPECT_EQ(Bytes(out.begin(), out.begin() + len), b);
      Ref x = Integer::integerFromAddr_h(len, b.data(), be, w);
      EXPECT_EQ(Integer::integerCheck_h(x), 1);
      EXPECT_EQ(Integer::integerIsNegative_h(x), 0);
      // The negated value writes the same bytes, because Integer writers emit the magnitude.
      Ref neg = Integer::integerNegate(x);
      Ref mba = rts::new_byte_array(len + 5);
      EXPECT_EQ(Integer::integerToMutableByteArray_h(neg, mba, 5, be, w), len);
      EXPECT_EQ(Bytes(rts::byte_array_contents(mba) + 5, rts::byte_array_contents(mba) + 5 + len),
                b);
      EXPECT_EQ(BigNat::bigNatToMutableByteArray_h(a, mba, 5, be, w), len);
      // Read back from the array in the other order: the reversed string.
      Bytes rev(b.rbegin(), b.rend());
      EXPECT_EQ(limbs_of(BigNat::bigNatFromByteArray_h(len, byte_array(rev), 3, !be, w)),
                z.limbs());
    }
}

TEST(Bytes, DecimalDigits) {
  // The strings cover ±2^63 at both edges, 2^64, −(2^64 + 1) and a 70-digit value. Each must print
  // back exactly, so the inputs are canonical, with no leading zeros or plus sign.
  for (const char* s : {"0", "7", "-7", "9223372036854775807", "-9223372036854775808",
                        "9223372036854775808", "18446744073709551616", "-18446744073709551617",
                        "1000000000000000000000000000000000000000000000000000000000000000000001"}) {
    Z z;
    mpz_set_str(*z, s, 10);
    Z a;
    mpz_abs(*a, *z);
    // The Integer is built from the sign and the magnitude's limbs.
    Ref x = Integer::integerFromBigNatSign_h(mpz_sgn(*z) < 0, bignat(a.limbs()));
    EXPECT_EQ(Integer::integerToDecimal(x), s);
    // Only values that are not negative have a Natural.
    if (mpz_sgn(*z) >= 0) {
      EXPECT_EQ(Natural::naturalToDecimal(Natural::naturalFromBigNat_h(bignat(a.limbs()))), s);
    }
  }
}

// The magnitude, Natural and Integer of a digit string against GMP's reading of the same digits:
// every form at the edges of a word (the one-word shortcut and the array), leading zeros, both
// cases of hexadecimal digits, random lengths, and a million digits.
TEST(Bytes, DigitsReadAsGmpReadsThem) {
  auto check = [](const std::string& digits, int base) {
    Z z;
    // Strings with no nonzero digit, including the empty one, are set to zero directly instead of
    // being parsed by GMP. They must still read as zero here.
    if (digits.find_first_not_of('0') == std::string::npos)
      mpz_set_ui(*z, 0);
    else
      ASSERT_EQ(mpz_set_str(*z, digits.c_str(), base), 0) << digits;
    // The label is cut to 60 digits so the million-digit case stays readable.
    const std::string what = std::to_string(base) + ": " + digits.substr(0, 60);
    EXPECT_EQ(limbs_of(BigNat::bigNatFromDigits(digits, base)), z.limbs()) << what;
    Ref n = Natural::naturalFromDigits(digits, base);
    EXPECT_EQ(Natural::naturalCheck_h(n), 1) << what;
    EXPECT_EQ(limbs_of(Natural::naturalToBigNat_h(n)), z.limbs()) << what;
    Ref i = Integer::integerFromDigits(digits, base);
    EXPECT_EQ(Integer::integerCheck_h(i), 1) << what;
    // Digit readers take no sign, so the Integer's sign must be nonnegative.
    auto [negative, magnitude] = Integer::integerToBigNatSign_h(i);
    EXPECT_EQ(negative, 0) << what;
    EXPECT_EQ(limbs_of(magnitude), z.limbs()) << what;
  };
  const struct {
    const char* digits;
    int base;
  } cases[] = {
      {"", 10},
      {"0", 10},
      {"000", 10},
      {"7", 10},
      {"0000000000000000000000000000042", 10},
      {"9223372036854775807", 10},
      {"9223372036854775808", 10},
      {"18446744073709551615", 10},
      {"18446744073709551616", 10},
      {"0018446744073709551616", 10},
      {"99999999999999999999999999999999999999", 10},
      {"340282366920938463463374607431768211456", 10},
      {"ffffffffffffffff", 16},
      {"FFFFFFFFFFFFFFFF0", 16},
      {"10000000000000000", 16},
      {"DeadBeef0123456789abcdef", 16},
      {"1777777777777777777777", 8},
      {"2000000000000000000000", 8},
      {"7", 8},
  };
  for (const auto& c : cases) check(c.digits, c.base);
  std::mt19937_64 rng(55);
  const char kDigits[] = "0123456789abcdefABCDEF";
  for (int round = 0; round < 300; ++round) {
    // Bases cycle through 8, 10 and 16 round by round.
    int base = round % 3 == 0 ? 8 : round % 3 == 1 ? 10 : 16;
    // Lengths run from 0 to 699 digits, with leading zeros possible.
    std::string digits(rng() % 700, '0');
    // Base 16 draws from all 22 characters, mixing upper and lower case. Other bases use only
    // their first base digits.
    for (char& d : digits) d = kDigits[base == 16 ? rng() % 22 : rng() % uint64_t(base)];
    check(digits, base);
  }
  std::string million(1000000, '0');
  for (char& d : million) d = char('0' + rng() % 10);
  // A leading 8 keeps all million digits significant.
  million[0] = '8';
  check(million, 10);
}

}  // namespace
