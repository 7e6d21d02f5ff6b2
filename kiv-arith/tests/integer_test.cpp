// Integers against GMP's integers on a corpus around ±2^63, ±2^64 and up to ±2^300, with the
// one-form rule checked on every result; the representation's edges land in the right constructor;
// division by zero in every form; arguments left unevaluated; the deferred modular power.
#include "Kiv/Num/Integer.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Kiv/Tuple.hpp"
#include "arith_fixtures.hpp"

namespace {

using namespace arith_test;
using namespace Kiv::Num::Integer;
namespace Natural = Kiv::Num::Natural;
using Kiv::Num::kAnswer;
using Kiv::Num::kNoAnswer;

// kTop is 2^63.
constexpr uint64_t kTop = uint64_t(1) << 63;

// ---- Values and the oracle ---------------------------------------------------------------------

// The Integer of a GMP integer, built through the normaliser.
Ref integer(const Z& z) {
  // Going through the sign-and-magnitude normaliser lets it pick the one form, IS, IP or IN.
  Z a;
  mpz_abs(*a, *z);
  return integerFromBigNatSign_h(mpz_sgn(*z) < 0, bignat(a.limbs()));
}
Z zs(const char* decimal) {
  Z z;
  // Base 0 lets GMP detect a 0x prefix, so hexadecimal edges can be written directly.
  mpz_set_str(*z, decimal, 0);
  return z;
}
Ref integer(const char* decimal) { return integer(zs(decimal)); }
Ref small(int64_t v) { return integerFromInt_h(v); }

// The value of an Integer, after checking the one-form rule.
Z value(Ref x, const std::string& what) {
  // Each constructor is decoded by hand: IS holds a signed word, IP a magnitude, and IN a
  // magnitude that is negated.
  x = rts::eval(x);
  EXPECT_EQ(integerCheck_h(x), 1) << what << ": not in its one form";
  Z z;
  switch (x.tag()) {
    case IS_con:
      mpz_set_si(*z, int64_t(rts::raw_field(x.obj(), IS_slot[0])));
      break;
    case IP_con:
      z = Z(limbs_of(rts::field(x.obj(), IP_slot[0])));
      break;
    default:
      z = Z(limbs_of(rts::field(x.obj(), IN_slot[0])));
      mpz_neg(*z, *z);
  }
  return z;
}
std::string text(const Z& z) {
  // A null buffer makes GMP allocate the string. It is freed with GMP's own release function and
  // size strlen + 1.
  char* s = mpz_get_str(nullptr, 10, *z);
  std::string r = s;
  void (*release)(void*, size_t);
  mp_get_memory_functions(nullptr, nullptr, &release);
  release(s, r.size() + 1);
  return r;
}
void expect_value(Ref x, const Z& want, const std::string& what) {
  Z got = value(x, what);
  EXPECT_EQ(mpz_cmp(*got, *want), 0) << what << ": got " << text(got) << ", want " << text(want);
}
Z natural_value(Ref n) {
  // NS holds one word and NB a magnitude.
  n = rts::eval(n);
  EXPECT_EQ(Natural::naturalCheck_h(n), 1);
  if (n.tag() == Natural::NS_con) {
    Z z;
    mpz_set_ui(*z, rts::raw_field(n.obj(), Natural::NS_slot[0]));
    return z;
  }
  return Z(limbs_of(rts::field(n.obj(), Natural::NB_slot[0])));
}

// Operands: the edges of the machine range and of one and two limbs, with both signs, then random
// magnitudes of up to 300 bits.
std::vector<Z> make_corpus() {
  // Edges include 2^62, 2^63 − 1, 2^63 ± 1, 2^64 − 1, 2^64 ± 1, 2^65 − 1, 2^128 − 1 and 2^128.
  const char* edges[] = {"0",
                         "1",
                         "2",
                         "3",
                         "7",
                         "255",
                         "0x7fffffffffffffff",
                         "0x8000000000000000",
                         "0x8000000000000001",
                         "0xffffffffffffffff",
                         "0x10000000000000000",
                         "0x10000000000000001",
                         "0x1ffffffffffffffff",
                         "0xffffffffffffffffffffffffffffffff",
                         "0x100000000000000000000000000000000",
                         "0x4000000000000000"};
  std::vector<Z> v;
  for (const char* e : edges) {
    // Each edge is added with its negation, except 0, which appears once. That gives 31 edge
    // values.
    Z z = zs(e), n;
    mpz_neg(*n, *z);
    v.push_back(z);
    if (mpz_sgn(*z) != 0) v.push_back(n);
  }
  // A fixed seed keeps the 36 random values the same each run. mpz_rrandomb gives long runs of
  // ones and zeros, with a bit count of 1 to 300.
  gmp_randstate_t rs;
  gmp_randinit_mt(rs);
  gmp_randseed_ui(rs, 20261213);
  for (int i = 0; i < 36; i++) {
    Z z;
    mpz_rrandomb(*z, rs, 1 + gmp_urandomm_ui(rs, 300));
    if (i % 2) mpz_neg(*z, *z);
    v.push_back(z);
  }
  gmp_randclear(rs);
  return v;
}
// The corpus is built once at static initialisation and shared by all tests.
const std::vector<Z> kCorpus = make_corpus();

// ---- Agreement with GMP ------------------------------------------------------------------------

using ZBinary = void (*)(mpz_ptr, mpz_srcptr, mpz_srcptr);

TEST(Integer, BinaryOperationsAgreeWithGmp) {
  struct Binary {
    const char* name;
    Ref (*op)(Ref, Ref);
    ZBinary ref;
    // Pairs with a zero divisor are skipped. Division by zero is tested separately.
    bool needs_nonzero_b;
  };
  // quot and rem truncate (tdiv) while div and mod floor (fdiv): −7 quot 2 is −3 rem −1, but −7
  // div 2 is −4 mod 1.
  const Binary ops[] = {
      {"add", integerAdd, mpz_add, false},   {"sub", integerSub, mpz_sub, false},
      {"mul", integerMul, mpz_mul, false},   {"quot", integerQuot, mpz_tdiv_q, true},
      {"rem", integerRem, mpz_tdiv_r, true}, {"div", integerDiv, mpz_fdiv_q, true},
      {"mod", integerMod, mpz_fdiv_r, true}, {"and", integerAnd, mpz_and, false},
      {"or", integerOr, mpz_ior, false},     {"xor", integerXor, mpz_xor, false},
      {"gcd", integerGcd, mpz_gcd, false},   {"lcm", integerLcm, mpz_lcm, false},
  };
  const Ref ord[] = {Kiv::Types::LT, Kiv::Types::EQ, Kiv::Types::GT};
  for (const Z& za : kCorpus)
    for (const Z& zb : kCorpus) {
      std::string operands = text(za) + ", " + text(zb);
      Ref a = integer(za), b = integer(zb);
      Z want, want2;
      for (const Binary& o : ops) {
        if (o.needs_nonzero_b && mpz_sgn(*zb) == 0) continue;
        o.ref(*want, *za, *zb);
        expect_value(o.op(a, b), want, std::string(o.name) + " " + operands);
      }
      if (mpz_sgn(*zb) != 0) {
        mpz_tdiv_qr(*want, *want2, *za, *zb);
        auto [q, r] = integerQuotRem_h(a, b);
        expect_value(q, want, "quotRem# q " + operands);
        expect_value(r, want2, "quotRem# r " + operands);
        mpz_fdiv_qr(*want, *want2, *za, *zb);
        auto [dq, dm] = integerDivMod_h(a, b);
        expect_value(dq, want, "divMod# q " + operands);
        expect_value(dm, want2, "divMod# m " + operands);
      }
      int c = mpz_cmp(*za, *zb);
      // c is reduced to −1, 0 or 1 to index ord.
      c = (c > 0) - (c < 0);
      EXPECT_EQ(integerCompare(a, b), ord[c + 1]) << operands;
      EXPECT_EQ(integerLt_h(a, b), c < 0) << operands;
      EXPECT_EQ(integerLe_h(a, b), c <= 0) << operands;
      EXPECT_EQ(integerGt_h(a, b), c > 0) << operands;
      EXPECT_EQ(integerGe_h(a, b), c >= 0) << operands;
      EXPECT_EQ(integerEq_h(a, b), c == 0) << operands;
      EXPECT_EQ(integerNe_h(a, b), c != 0) << operands;
    }
}

TEST(Integer, UnaryOperationsAgreeWithGmp) {
  for (const Z& z : kCorpus) {
    std::string x = text(z);
    Ref a = integer(z);
    Z want;
    mpz_neg(*want, *z);
    expect_value(integerNegate(a), want, "negate " + x);
    mpz_abs(*want, *z);
    expect_value(integerAbs(a), want, "abs " + x);
    EXPECT_EQ(mpz_cmp(*natural_value(integerToNatural(a)), *want), 0) << x;
    mpz_com(*want, *z);
    expect_value(integerComplement(a), want, "complement " + x);
    mpz_mul(*want, *z, *z);
    expect_value(integerSqr(a), want, "sqr " + x);
    EXPECT_EQ(integerSignum_h(a), mpz_sgn(*z)) << x;
    EXPECT_EQ(integerIsNegative_h(a), mpz_sgn(*z) < 0) << x;
    mpz_abs(*want, *z);
    int64_t pop = int64_t(mpz_popcount(*want));
    // A negative value's population count is the magnitude's count, negated.
    EXPECT_EQ(integerPopCount_h(a), mpz_sgn(*z) < 0 ? -pop : pop) << x;
    // toWord wraps modulo 2^64: the low magnitude limb times all ones for negatives, so −5 gives
    // 2^64 − 5.
    EXPECT_EQ(integerToWord_h(a), mpz_getlimbn(*want, 0) * (mpz_sgn(*z) < 0 ? ~uint64_t(0) : 1))
        << "toWord " << x;
    EXPECT_EQ(integerToDecimal(a), x);
    // Size in base 10 counts the magnitude's digits, with 0 for zero.
    EXPECT_EQ(integerSizeInBase_h(10, a), mpz_sgn(*z) == 0 ? 0 : text(want).size()) << x;
    // log2 is the floor for positives and 0 for zero and negatives.
    EXPECT_EQ(integerLog2_h(a), mpz_sgn(*z) > 0 ? mpz_sizeinbase(*z, 2) - 1 : 0) << x;
    EXPECT_DOUBLE_EQ(integerEncodeDouble_h(a, 0), mpz_get_d(*z)) << x;
    // Bit indexes straddle limb boundaries and run past the 300-bit maximum. shiftR floors, so
    // negatives shifted far stay −1.
    for (uint64_t i : {0, 1, 62, 63, 64, 65, 127, 128, 200, 299, 300, 1000}) {
      EXPECT_EQ(integerTestBit_h(a, i), mpz_tstbit(*z, i)) << "testBit " << x << " " << i;
      mpz_fdiv_q_2exp(*want, *z, i);
      expect_value(integerShiftR_h(a, i), want, "shiftR " + x + " " + std::to_string(i));
      mpz_mul_2exp(*want, *z, i);
      expect_value(integerShiftL_h(a, i), want, "shiftL " + x + " " + std::to_string(i));
    }
  }
}

TEST(Integer, NumberTheoryAgreesWithGmp) {
  for (const Z& za : kCorpus)
    for (const Z& zb : kCorpus) {
      std::string operands = text(za) + ", " + text(zb);
      Ref a = integer(za), b = integer(zb);
      // Extended gcd: g as GMP's, the coefficients satisfy Bézout.
      auto [g, x, y] = integerGcde_h(a, b);
      // x and y are checked for the one form by value before use.
      Z want, zx = value(x, "gcde x"), zy = value(y, "gcde y"), t, u;
      mpz_gcd(*want, *za, *zb);
      expect_value(g, want, "gcde g " + operands);
      mpz_mul(*t, *za, *zx);
      mpz_addmul(*t, *zb, *zy);
      EXPECT_EQ(mpz_cmp(*t, *want), 0) << "Bézout " << operands;
      // Inverse and power modulo |b| for b >= 2.
      Z m;
      mpz_abs(*m, *zb);
      // Moduli below 2 skip both the inverse and the power checks.
      if (mpz_cmp_ui(*m, 2) < 0) continue;
      // The Natural of b is |b|, matching m.
      Ref nm = integerToNatural(b);
      auto [alt, r] = integerRecipMod_h(a, nm);
      if (mpz_invert(*want, *za, *m) != 0) {
        ASSERT_EQ(alt, kResult) << "recipMod " << operands;
        EXPECT_EQ(mpz_cmp(*natural_value(r), *want), 0) << "recipMod " << operands;
      } else {
        EXPECT_EQ(alt, kNoResult) << "recipMod " << operands;
      }
      for (int64_t e : {int64_t(1), int64_t(2), int64_t(65537), int64_t(-3)}) {
        auto [palt, p] = integerPowMod_h(a, small(e), nm);
        Z ze;
        mpz_set_si(*ze, e);
        // 0 and 1 are their own powers, also for a negative exponent.
        bool trivial = mpz_cmp_ui(*za, 0) == 0 || mpz_cmp_ui(*za, 1) == 0;
        // A negative exponent needs an inverse. When GMP finds none, the power must give no
        // result.
        if (e < 0 && !trivial && mpz_invert(*want, *za, *m) == 0) {
          EXPECT_EQ(palt, kNoResult) << "powMod " << operands << " " << e;
          continue;
        }
        // For 0 and 1, every exponent gives the same residue as exponent 1, so GMP is asked for
        // base^1.
        if (trivial) mpz_set_si(*ze, 1);
        mpz_powm(*want, *za, *ze, *m);
        ASSERT_EQ(palt, kResult) << "powMod " << operands << " " << e;
        EXPECT_EQ(mpz_cmp(*natural_value(p), *want), 0) << "powMod " << operands << " " << e;
      }
    }
}

// ---- Representation edges ----------------------------------------------------------------------

// The constructor (1 IS, 2 IP, 3 IN) and value of each result.
TEST(Integer, EdgesLandInTheRightConstructor) {
  const Ref max = small(INT64_MAX), min = small(INT64_MIN), one = integerOne;
  // Tags: 1 is IS, 2 is IP, 3 is IN.
  const Ref top = integerFromWord_h(kTop);  // 2^63
  struct Case {
    const char* what;
    Ref result;
    unsigned con;
    const char* value;
  };
  // Worked edges: 0 − 2^63 fits IS. −2^63 quot 2^63 is −1. shiftR of −(2^63 + 1) by 1 floors to
  // −(2^62 + 1). −(2^64 + 1) has all low 64 bits set, so ANDing it with 255 gives 255. True with
  // [0, 0, 5] is −5.
  const Case cases[] = {
      {"2^63 − 1 + 1", integerAdd(max, one), 2, "0x8000000000000000"},
      {"−2^63 + −1", integerAdd(min, small(-1)), 3, "-0x8000000000000001"},
      {"−2^63 + −2^63", integerAdd(min, min), 3, "-0x10000000000000000"},
      {"−2^63 − 2^63", integerSub(min, top), 3, "-0x10000000000000000"},
      {"0 − 2^63", integerSub(integerZero, top), 1, "-0x8000000000000000"},
      {"2^63 − 1 − −1", integerSub(max, small(-1)), 2, "0x8000000000000000"},
      {"−2^63 − 1", integerSub(min, one), 3, "-0x8000000000000001"},
      {"2^63 + −1", integerAdd(top, small(-1)), 1, "0x7fffffffffffffff"},
      {"negate −2^63", integerNegate(min), 2, "0x8000000000000000"},
      {"negate 2^63", integerNegate(top), 1, "-0x8000000000000000"},
      {"abs −2^63", integerAbs(min), 2, "0x8000000000000000"},
      {"2^32 · 2^32", integerMul(small(int64_t(1) << 32), small(int64_t(1) << 32)), 2,
       "0x10000000000000000"},
      {"2^62 · −4", integerMul(small(int64_t(1) << 62), small(-4)), 3, "-0x10000000000000000"},
      {"−2^32 · 2^31", integerMul(small(-(int64_t(1) << 32)), small(int64_t(1) << 31)), 1,
       "-0x8000000000000000"},
      {"−2^63 · −1", integerMul(min, small(-1)), 2, "0x8000000000000000"},
      {"−2^63 quot −1", integerQuot(min, small(-1)), 2, "0x8000000000000000"},
      {"−2^63 quot 2^63", integerQuot(min, top), 1, "-1"},
      {"−5 rem 2^63", integerRem(small(-5), top), 1, "-5"},
      {"fromWord 2^63", integerFromWord_h(kTop), 2, "0x8000000000000000"},
      {"fromWord 2^63 − 1", integerFromWord_h(kTop - 1), 1, "0x7fffffffffffffff"},
      {"fromWordNeg 2^63", integerFromWordNeg_h(kTop), 1, "-0x8000000000000000"},
      {"fromWordNeg 2^63 + 1", integerFromWordNeg_h(kTop + 1), 3, "-0x8000000000000001"},
      {"fromBigNatNeg [2^63]", integerFromBigNatNeg_h(bignat({kTop})), 1, "-0x8000000000000000"},
      {"fromBigNat [2^63]", integerFromBigNat_h(bignat({kTop})), 2, "0x8000000000000000"},
      {"complement −2^63", integerComplement(min), 1, "0x7fffffffffffffff"},
      {"complement 2^63", integerComplement(top), 3, "-0x8000000000000001"},
      {"shiftL −1 63", integerShiftL_h(small(-1), 63), 1, "-0x8000000000000000"},
      {"shiftL −1 64", integerShiftL_h(small(-1), 64), 3, "-0x10000000000000000"},
      {"shiftL 1 63", integerShiftL_h(one, 63), 2, "0x8000000000000000"},
      {"shiftR IN [2^63 + 1] 1", integerShiftR_h(integer("-0x8000000000000001"), 1), 1,
       "-0x4000000000000001"},
      {"bit 62", integerBit_h(62), 1, "0x4000000000000000"},
      {"bit 63", integerBit_h(63), 2, "0x8000000000000000"},
      {"gcd −2^63 −2^63", integerGcd(min, min), 2, "0x8000000000000000"},
      {"and 255 IN [1, 1]", integerAnd(small(255), integer("-0x10000000000000001")), 1, "255"},
      {"fromWordList True [0, 0, 5]",
       integerFromWordList(Kiv::Types::True,
                           kiv::make_list(std::vector<uint64_t>{0, 0, 5}, kiv::make_word)),
       1, "-5"},
      {"fromWordList False [1, 0]",
       integerFromWordList(Kiv::Types::False,
                           kiv::make_list(std::vector<uint64_t>{1, 0}, kiv::make_word)),
       2, "0x10000000000000000"},
  };
  for (const Case& c : cases) {
    Ref r = rts::eval(c.result);
    EXPECT_EQ(r.tag(), c.con) << c.what;
    expect_value(r, zs(c.value), c.what);
  }
}

TEST(Integer, ValidityTestRejectsValuesOutsideTheirOneForm) {
  struct Case {
    const char* what;
    Ref x;
    int64_t valid;
  };
  // IP below 2^63 and IN of 2^63 belong to IS. The empty IP is zero, which is also IS. A zero top
  // limb is never valid.
  const Case cases[] = {
      {"IP [2^63 − 1]", IP(bignat({kTop - 1})), 0},
      {"IN [2^63]", IN(bignat({kTop})), 0},
      {"IP [2^63]", IP(bignat({kTop})), 1},
      {"IN [2^63 + 1]", IN(bignat({kTop + 1})), 1},
      {"IP []", IP(bignat({})), 0},
      {"IP [5, 0] (zero top limb)", IP(Kiv::Num::WordArray::wordArrayFromWord2_h(0, 5)), 0},
      {"IN [0, 1]", IN(bignat({0, 1})), 1},
      {"IS −2^63", small(INT64_MIN), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(integerCheck_h(c.x), c.valid) << c.what;
}

TEST(Integer, SharedConstantsAndArgumentsAreReturnedThemselves) {
  Ref big = integer("0x123456789abcdef0123456789"), x = small(12345);
  // Identities must return the argument object itself, checked by address.
  EXPECT_EQ(integerAdd(x, integerZero), x);
  EXPECT_EQ(integerAdd(integerZero, big), big);
  EXPECT_EQ(integerSub(big, integerZero), big);
  EXPECT_EQ(integerMul(x, integerOne), x);
  EXPECT_EQ(integerMul(integerOne, big), big);
  EXPECT_EQ(integerAbs(big), big);
  EXPECT_EQ(std::get<0>(integerQuotRem_h(big, integerOne)), big);
  EXPECT_EQ(integerSub(big, big), integerZero);
  EXPECT_EQ(integerAdd(small(-1), small(2)), integerOne);
  // −2^63 negated twice and 2^63 negated both give the same IS object.
  EXPECT_EQ(integerNegate(integerNegate(small(INT64_MIN))), integerNegate(integerFromWord_h(kTop)))
      << "−2^63 is one shared value";
  EXPECT_EQ(integerNegate(small(INT64_MIN)), integerAbs(small(INT64_MIN))) << "shared IP [2^63]";
  // Magnitudes are shared, never copied: building, negating and converting keep the array.
  Ref m = bignat({1, 2, 3});
  Ref ip = rts::eval(integerFromBigNat_h(m));
  EXPECT_EQ(rts::field(ip.obj(), IP_slot[0]), m);
  EXPECT_EQ(rts::field(rts::eval(integerNegate(ip)).obj(), IN_slot[0]), m);
  EXPECT_EQ(rts::field(rts::eval(integerToNatural(ip)).obj(), Natural::NB_slot[0]), m);
  EXPECT_EQ(std::get<1>(integerToBigNatSign_h(integerNegate(ip))), m);
  // The function values call the operations.
  expect_value(rts::apply(integerAdd_closure, small(INT64_MAX), integerOne),
               zs("0x8000000000000000"), "integerAdd_closure");
  // max gives its second argument on a tie, min its first.
  Ref y = small(12345);
  // A tie is detected by address: x and y hold equal values.
  EXPECT_EQ(Ord_Integer_max(x, y), y);
  EXPECT_EQ(Ord_Integer_min(x, y), x);
  EXPECT_EQ(kiv::compare(Ord_Integer, big, x), std::strong_ordering::greater);
}

TEST(Integer, ConversionsWrapAndClamp) {
  // two64p5 is 2^64 + 5, and toInt keeps its low 64 bits, giving 5. For −(2^63 + 1), toWord gives
  // 2^64 − 2^63 − 1 = kTop − 1.
  Ref two64p5 = integer("0x10000000000000005");
  EXPECT_EQ(integerToInt_h(integerFromWord_h(kTop)), INT64_MIN);
  EXPECT_EQ(integerToWord_h(integer("-0x8000000000000001")), kTop - 1);
  EXPECT_EQ(integerToInt_h(two64p5), 5);
  EXPECT_EQ(integerToInt_h(integer("-0x10000000000000005")), -5);
  // Clamping sends every negative, small or big, to Natural zero.
  EXPECT_EQ(rts::eval(integerToNaturalClamp(small(-3))), Natural::naturalZero);
  EXPECT_EQ(rts::eval(integerToNaturalClamp(integer("-0x10000000000000005"))),
            Natural::naturalZero);
  EXPECT_EQ(mpz_cmp_ui(*natural_value(integerToNatural(small(INT64_MIN))), kTop), 0);
  auto [s, m] = integerToBigNatSign_h(small(INT64_MIN));
  EXPECT_EQ(s, 1);
  EXPECT_EQ(limbs_of(m), Limbs{kTop});
  EXPECT_EQ(Kiv::Num::BigNat::bigNatSize_h(integerToBigNatClamp_h(small(-7))), 0);
  // 3·2^2 = 12, and −2^64·2^−64 = −1.
  EXPECT_EQ(integerEncodeDouble_h(small(3), 2), 12.0);
  EXPECT_EQ(integerEncodeDouble_h(integer("-0x10000000000000000"), -64), -1.0);
  // (2^24 + 1 + 2^-34) rounds to 2^24 + 2 as a float directly, but through the double 2^24 + 1,
  // a tie, to 2^24.
  Ref x = integer("0x400000100000001");
  EXPECT_EQ(integerEncodeFloat_h(x, -34), 16777216.0f);
  // −0.75 = −3·2^51 · 2^−53. The mantissa 0x18000000000000 is 3·2^51, with 53 significant bits.
  auto [mant, e] = integerDecodeDouble_h(-0.75);
  expect_value(mant, zs("-0x18000000000000"), "decodeDouble mantissa");
  EXPECT_EQ(e, -53);
}

TEST(Integer, BitOperationEdges) {
  Ref in_1_1 = integer("-0x10000000000000001"), ip = integer("0x123456789abcdef0123");
  // In two's complement, −1 has every bit set. −2^64 has bits 0 to 63 clear and every higher bit
  // set.
  EXPECT_EQ(integerTestBit_h(small(-1), 10000), 1);
  EXPECT_EQ(integerTestBit_h(integer("-0x10000000000000000"), 63), 0);
  EXPECT_EQ(integerTestBit_h(integer("-0x10000000000000000"), 64), 1);
  EXPECT_EQ(integerTestBit_h(in_1_1, 0), 1);
  // −2^63 and −1 both have magnitudes with one set bit, so each count is −1.
  EXPECT_EQ(integerPopCount_h(small(INT64_MIN)), -1);
  EXPECT_EQ(integerPopCount_h(small(-1)), -1);
  // −2 has every bit set except bit 0, which the odd operand supplies, giving −1.
  expect_value(integerOr(small(-2), ip), zs("-1"), "−2 or odd");
  expect_value(integerXor(in_1_1, in_1_1), zs("0"), "x xor x");
  expect_value(integerShiftR_h(in_1_1, 1000), zs("-1"), "shift past every limb");
  EXPECT_EQ(integerIsPowerOf2_h(integerOne), (Kiv::Num::Sum2<uint64_t>{kAnswer, 0}));
  EXPECT_EQ(std::get<0>(integerIsPowerOf2_h(small(-4))), kNoAnswer);
  EXPECT_EQ(std::get<0>(integerIsPowerOf2_h(integerZero)), kNoAnswer);
  EXPECT_EQ(integerIsPowerOf2_h(integerFromWord_h(kTop)), (Kiv::Num::Sum2<uint64_t>{kAnswer, 63}));
}

TEST(Integer, NumberTheoryEdges) {
  auto triple = [](Ref a, Ref b) {
    auto [g, x, y] = integerGcde_h(a, b);
    return text(value(g, "g")) + " " + text(value(x, "x")) + " " + text(value(y, "y"));
  };
  // Signs follow Bézout: gcd(0, −3) = 3 with y = −1, and for (4, −4) x = 0, y = −1.
  EXPECT_EQ(triple(integerZero, integerZero), "0 0 0");
  EXPECT_EQ(triple(integerZero, small(-3)), "3 0 -1");
  EXPECT_EQ(triple(small(-3), integerZero), "3 -1 0");
  EXPECT_EQ(triple(small(4), small(-4)), "4 0 -1");
  expect_value(integerLcm(small(-4), small(6)), zs("12"), "lcm");
  expect_value(integerGcd(small(-1), integerZero), zs("1"), "gcd −1 0");
  Ref n7 = Natural::naturalFromWord_h(7), n4 = Natural::naturalFromWord_h(4);
  auto pow_mod = [](Ref b, Ref e, Ref m) {
    auto [alt, r] = integerPowMod_h(b, e, m);
    return alt == kNoResult ? std::string("none") : text(natural_value(r));
  };
  // Modulus 1 gives 0. 0^0 gives 1. 0^−1 gives 0. 2 has no inverse mod 4. 3^−1 mod 7 is 5, since
  // 15 = 2·7 + 1. (−2)^3 = −8 ≡ 2 mod 5. Modulus 0 gives none.
  EXPECT_EQ(pow_mod(small(5), small(3), Natural::naturalOne), "0");
  EXPECT_EQ(pow_mod(integerZero, integerZero, n7), "1");
  EXPECT_EQ(pow_mod(integerZero, small(-1), n7), "0");
  EXPECT_EQ(pow_mod(small(2), small(-1), n4), "none");
  EXPECT_EQ(pow_mod(small(3), small(-1), n7), "5");
  EXPECT_EQ(pow_mod(small(-2), small(3), Natural::naturalFromWord_h(5)), "2");
  EXPECT_EQ(pow_mod(small(3), small(2), Natural::naturalZero), "none");
  // Modulus 1 gives no inverse, and neither does 6 mod 9, whose gcd is 3.
  EXPECT_EQ(std::get<0>(integerRecipMod_h(small(3), Natural::naturalOne)), kNoResult);
  EXPECT_EQ(std::get<0>(integerRecipMod_h(small(6), Natural::naturalFromWord_h(9))), kNoResult);
  // Size and log count the magnitude's digits for negatives, and base 1 raises overflow.
  EXPECT_EQ(integerLog2_h(small(-8)), 0u);
  EXPECT_EQ(integerLog2_h(integerFromWord_h(kTop)), 63u);
  EXPECT_EQ(integerLogBase_h(small(-10), small(1000)), 3u);
  EXPECT_EQ(integerLogBaseWord_h(10, small(-5)), 0u);
  EXPECT_EQ(integerSizeInBase_h(0, integerZero), 0u);
  EXPECT_EQ(integerSizeInBase_h(10, small(-999)), 3u);
  EXPECT_EQ(raised_by([] { integerSizeInBase_h(1, small(5)); }), rts::arith_overflow);
}

// ---- Failures ----------------------------------------------------------------------------------

TEST(Integer, DivisionByZeroRaisesInEveryForm) {
  // Dividends cover zero, a small value, −2^63 and an IN value.
  const Ref dividends[] = {integerZero, small(7), small(INT64_MIN),
                           integer("-0x123456789abcdef01")};
  // Both the boxed and the unboxed forms of each pair operation are covered.
  const std::function<void(Ref, Ref)> forms[] = {
      integerQuot,    integerRem,
      integerDiv,     integerMod,
      integerQuotRem, [](Ref n, Ref d) { integerQuotRem_h(n, d); },
      integerDivMod,  [](Ref n, Ref d) { integerDivMod_h(n, d); }};
  for (Ref n : dividends)
    for (const auto& f : forms)
      EXPECT_EQ(raised_by([&] { f(n, integerZero); }), rts::arith_divide_by_zero);
  // Converting any negative to Natural with the throwing form raises underflow, small or big.
  EXPECT_EQ(raised_by([] { integerToNaturalThrow(small(-1)); }), rts::arith_underflow);
  EXPECT_EQ(raised_by([] { integerToNaturalThrow(integer("-0x123456789abcdef01")); }),
            rts::arith_underflow);
}

// ---- Evaluation order and laziness -------------------------------------------------------------

int demanded = 0;
// Each thunk counts its demand and raises its own exception. Which exception escapes shows which
// argument was forced first.
Ref fail_first() {
  demanded++;
  rts::raise(rts::arith_denormal);
}
Ref fail_second() {
  demanded++;
  rts::raise(rts::arith_ratio_zero_denominator);
}

TEST(Integer, ArgumentsAreEvaluatedFirstToLastAndOnlyWhenNeeded) {
  demanded = 0;
  // AND with 0 and OR with −1 are settled by the first argument, and the reciprocal of 0 gives no
  // result, so the second thunk is never forced.
  EXPECT_EQ(integerAnd(integerZero, rts::thunk<fail_second>()), integerZero);
  EXPECT_EQ(rts::eval(integerOr(small(-1), rts::thunk<fail_second>())).tag(), 1u);
  EXPECT_EQ(std::get<0>(integerRecipMod_h(integerZero, rts::thunk<fail_second>())), kNoResult);
  EXPECT_EQ(demanded, 0) << "and 0, or −1 and recipMod 0 leave the second argument alone";

  const std::pair<const char*, std::function<void(Ref, Ref)>> ops[] = {
      {"add", integerAdd},
      {"sub", integerSub},
      {"mul", integerMul},
      {"quot", integerQuot},
      {"rem", integerRem},
      {"div", integerDiv},
      {"mod", integerMod},
      {"quotRem", integerQuotRem},
      {"divMod", integerDivMod},
      {"and", integerAnd},
      {"or", integerOr},
      {"xor", integerXor},
      {"gcd", integerGcd},
      {"lcm", integerLcm},
      {"gcde", integerGcde},
      {"eq", integerEq},
      {"compare", integerCompare},
      {"lt", integerLt},
      {"logBase", integerLogBase},
      {"max", Ord_Integer_max},
      {"min", Ord_Integer_min},
      {"recipMod", integerRecipMod_h},
      {"powMod", [](Ref b, Ref e) { integerPowMod_h(b, e, rts::thunk<fail_second>()); }},
  };
  for (const auto& [name, op] : ops) {
    // A failing first argument must escape before the second is touched, which shows left-to-right
    // evaluation.
    EXPECT_EQ(raised_by([&] { op(rts::thunk<fail_first>(), rts::thunk<fail_second>()); }),
              rts::arith_denormal)
        << name << ": the first argument's failure wins";
    // With a plain first argument, the second is always forced and its exception surfaces.
    EXPECT_EQ(raised_by([&] { op(small(5), rts::thunk<fail_second>()); }),
              rts::arith_ratio_zero_denominator)
        << name << ": the second argument is evaluated";
  }
}

TEST(Integer, ThePowerOfAPositiveExponentIsDeferred) {
  // m is {kMax, kMax, 1} = 2^129 − 1, and the exponent is 2^96 + 1.
  Ref m = Natural::naturalFromBigNat_h(bignat({kMax, kMax, 1}));
  auto [alt, r] = integerPowMod_h(small(-3), integer("0x1000000000000000000000001"), m);
  EXPECT_EQ(alt, kResult);
  // powMod reports kResult at once but returns the power as an unevaluated thunk. Its value is
  // checked against GMP only when natural_value forces it.
  EXPECT_FALSE(r.evaluated()) << "the power waits until demanded";
  Z want, zm(Limbs{kMax, kMax, 1});
  mpz_powm(*want, *zs("-3"), *zs("0x1000000000000000000000001"), *zm);
  EXPECT_EQ(mpz_cmp(*natural_value(r), *want), 0);
}

}  // namespace
