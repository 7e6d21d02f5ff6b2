// Arithmetic on singleton naturals: powers by repeated squaring against GMP, the evaluation the
// power does and does not do, and the failures kiv-arith raises for the other operations.
#include <gmp.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "Kiv/Num/Natural.hpp"
#include "Kiv/Prim/Exception.hpp"
#include "Kiv/TypeNats/Experimental.hpp"
#include "kiv/kiv.hpp"

namespace {

using rts::Ref;
namespace TypeNatsExperimental = Kiv::TypeNats::Experimental;
namespace Natural = Kiv::Num::Natural;

// The evidence argument is a closure that raises overflow if evaluated, so any operation that
// looked at it would fail its case with that error.
const Ref kEvidence = Kiv::Prim::Exception::raiseOverflow;
Ref nat(uint64_t w) { return Natural::naturalFromWord_h(w); }
std::string text(Ref n) { return Natural::naturalToDecimal(n); }

// Computes the reference power with GMP: it parses the decimal base, raises it to e and returns
// decimal text. mpz_get_str with a null buffer allocates the string, so it is copied into out
// before being freed.
std::string gmp_power(const std::string& base, unsigned long e) {
  mpz_t z;
  mpz_init_set_str(z, base.c_str(), 10);
  mpz_pow_ui(z, z, e);
  char* s = mpz_get_str(nullptr, 10, z);
  std::string out(s);
  free(s);
  mpz_clear(z);
  return out;
}

// Runs f and gives either the decimal text of its Natural or "raised: " followed by the first line
// of the message. Taking the text forces the result, so a failure that was suspended still
// surfaces here.
template <class F>
std::string outcome(F f) {
  try {
    return text(f());
  } catch (const rts::LangException& e) {
    std::string what = e.what();
    // When there is no newline, find gives npos and the whole message is kept.
    return "raised: " + what.substr(0, what.find('\n'));
  }
}

// The fixed cases cover e = 0 for any base (0^0 = 1 included), e = 1, bases 0 and 1, and 2^64,
// which needs two words.
TEST(Powers, RepeatedSquaringGivesThePower) {
  struct Case {
    uint64_t b, e;
    const char* power;
  } cases[] = {{0, 0, "1"},    {5, 0, "1"},
               {0, 5, "0"},    {1, 1000, "1"},
               {7, 1, "7"},    {2, 10, "1024"},
               {3, 5, "243"},  {2, 64, "18446744073709551616"},
               {3, 7, "2187"}, {10, 19, "10000000000000000000"}};
  for (const Case& c : cases)
    EXPECT_EQ(text(TypeNatsExperimental::powerSNat(nat(c.b), nat(c.e))), c.power);
  // Random bases of one to three words and exponents up to 300, every pattern of bits.
  std::mt19937_64 rng(17);
  for (int i = 0; i < 200; ++i) {
    // On every third iteration the high word is random, making a two-word base. The low word is
    // shifted right by 0 to 63 bits so its size varies.
    Ref b = Natural::naturalFromWord2_h(i % 3 == 0 ? rng() : 0, rng() >> (rng() % 64));
    // Squaring every fifth base doubles its width.
    if (i % 5 == 0) b = Natural::naturalMul(b, b);
    // Exponents from 0 to 300 take in zero, one, powers of two and odd values, which reach every
    // branch of powerSNat's loops.
    uint64_t e = rng() % 301;
    ASSERT_EQ(text(TypeNatsExperimental::powerSNat(b, nat(e))), gmp_power(text(b), e))
        << text(b) << "^" << e;
  }
}

TEST(Powers, TheBaseIsLeftAloneWhereThePowerDoesNotNeedIt) {
  Ref bottom = Kiv::Prim::Exception::raiseDivZero;
  // b^0 is 1 without looking at b; b^1 is b itself, evaluated only when the result is.
  EXPECT_EQ(text(TypeNatsExperimental::powerSNat(bottom, nat(0))), "1");
  // Trace for e = 1: the exponent is odd, so the squaring loop never runs; is_one holds and x,
  // still b itself, is returned with the same bits.
  EXPECT_EQ(TypeNatsExperimental::powerSNat(bottom, nat(1)).bits, bottom.bits);
  // For e = 2 the first loop squares b at once, so the multiplication evaluates the bottom and
  // raises divide by zero.
  EXPECT_EQ(outcome([&] { return TypeNatsExperimental::powerSNat(bottom, nat(2)); }),
            "raised: divide by zero");
  // The exponent is always evaluated.
  EXPECT_EQ(outcome([&] { return TypeNatsExperimental::powerSNat(nat(2), bottom); }),
            "raised: divide by zero");
}

// Every case passes the overflow-raising evidence, so an underflow or divide-by-zero result can
// only come from kiv-arith.
TEST(Naturals, OperationsAndTheirFailures) {
  // 2^64 is the smallest natural that needs two words, so it drives each operation's multi-word
  // path.
  Ref two_64 = Natural::naturalFromWord2_h(1, 0);
  struct Case {
    const char* what;
    std::function<Ref()> op;
    const char* expected;
  } cases[] = {
      {"plus", [&] { return TypeNatsExperimental::plusSNat(nat(~uint64_t(0)), nat(1)); },
       "18446744073709551616"},
      {"times", [&] { return TypeNatsExperimental::timesSNat(two_64, nat(3)); },
       "55340232221128654848"},
      {"times 0 leaves the second alone",
       [&] { return TypeNatsExperimental::timesSNat(nat(0), Kiv::Prim::Exception::raiseDivZero); },
       "0"},
      {"minus", [&] { return TypeNatsExperimental::minusSNat(kEvidence, nat(5), nat(3)); }, "2"},
      {"minus to zero", [&] { return TypeNatsExperimental::minusSNat(kEvidence, two_64, two_64); },
       "0"},
      {"minus below zero",
       [&] { return TypeNatsExperimental::minusSNat(kEvidence, nat(3), nat(5)); },
       "raised: arithmetic underflow"},
      {"minus big below zero",
       [&] { return TypeNatsExperimental::minusSNat(kEvidence, nat(3), two_64); },
       "raised: arithmetic underflow"},
      {"div", [&] { return TypeNatsExperimental::divSNat(kEvidence, nat(17), nat(5)); }, "3"},
      {"div big", [&] { return TypeNatsExperimental::divSNat(kEvidence, two_64, nat(3)); },
       "6148914691236517205"},
      {"div by zero", [&] { return TypeNatsExperimental::divSNat(kEvidence, nat(17), nat(0)); },
       "raised: divide by zero"},
      {"div big by zero", [&] { return TypeNatsExperimental::divSNat(kEvidence, two_64, nat(0)); },
       "raised: divide by zero"},
      {"mod", [&] { return TypeNatsExperimental::modSNat(kEvidence, nat(17), nat(5)); }, "2"},
      {"mod big", [&] { return TypeNatsExperimental::modSNat(kEvidence, two_64, nat(3)); }, "1"},
      {"mod by zero", [&] { return TypeNatsExperimental::modSNat(kEvidence, nat(17), nat(0)); },
       "raised: divide by zero"},
      {"log2 1", [&] { return TypeNatsExperimental::log2SNat(kEvidence, nat(1)); }, "0"},
      {"log2 2^64 - 1",
       [&] { return TypeNatsExperimental::log2SNat(kEvidence, nat(~uint64_t(0))); }, "63"},
      {"log2 2^64", [&] { return TypeNatsExperimental::log2SNat(kEvidence, two_64); }, "64"},
      {"log2 0", [&] { return TypeNatsExperimental::log2SNat(kEvidence, nat(0)); },
       "18446744073709551615"},
  };
  // Each case must match either the text of its result or the first line of what it raised; the
  // case name labels a mismatch.
  for (const Case& c : cases) EXPECT_EQ(outcome(c.op), c.expected) << c.what;
  // The logarithm is a one-word natural.
  EXPECT_EQ(rts::eval(TypeNatsExperimental::log2SNat(kEvidence, two_64)).tag(), Natural::NS_con);
}

}  // namespace
