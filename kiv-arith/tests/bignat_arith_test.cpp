// BigNat arithmetic against GMP's integers on a corpus with the representation's edges, every
// result checked for validity; then the short cuts by address and the exceptions.
#include <gtest/gtest.h>

#include "arith_fixtures.hpp"

namespace {

using namespace arith_test;
using namespace Kiv::Num::BigNat;
using Kiv::Num::kAnswer;
using Kiv::Num::kNoAnswer;

// The shared corpus from the fixtures, built once when the test binary loads.
const std::vector<Limbs> kCorpus = corpus(42, 24, 9);
// Words covering zero, small values, the top bits of the low half and of the whole word, and the
// two largest words.
const uint64_t kWords[] = {
    0, 1, 2, 3, 7, 10, uint64_t(1) << 32, uint64_t(1) << 63, kMax - 1, kMax, 0x9e3779b97f4a7c15};

// The result is valid (trimmed, no stray bytes) and holds the oracle's value.
void expect_value(Ref got, const Z& want, const char* what) {
  EXPECT_EQ(bigNatCheck_h(got), 1) << what;
  EXPECT_EQ(rts::byte_array_size(got) % 8, 0u) << what;
  EXPECT_EQ(limbs_of(got), want.limbs()) << what;
}

TEST(BigNatArith, BinaryOperationsAgreeWithGmp) {
  struct Binary {
    const char* name;
    Ref (*op)(Ref, Ref);
    void (*ref)(mpz_ptr, mpz_srcptr, mpz_srcptr);
    // Set only for quot and rem, which skip a zero divisor here. Division by zero is tested below.
    bool needs_nonzero_b;
  };
  const Binary ops[] = {
      {"add", bigNatAdd, mpz_add, false},
      {"mul", bigNatMul, mpz_mul, false},
      {"quot", bigNatQuot, mpz_tdiv_q, true},
      {"rem", bigNatRem, mpz_tdiv_r, true},
      {"gcd", bigNatGcd, mpz_gcd, false},
      {"lcm", bigNatLcm, mpz_lcm, false},
      {"or", bigNatOr, mpz_ior, false},
      {"xor", bigNatXor, mpz_xor, false},
      {"and", bigNatAnd, mpz_and, false},
      {"andNot", bigNatAndNot,
       [](mpz_ptr r, mpz_srcptr a, mpz_srcptr b) {
         // r is set to ~b and then to a & r, so a must not share storage with r. Here it never
         // does.
         mpz_com(r, b);
         mpz_and(r, a, r);
       },
       false},
  };
  // Every ordered pair from the corpus, equal pairs and zero included.
  for (const Limbs& x : kCorpus)
    for (const Limbs& y : kCorpus) {
      SCOPED_TRACE(::testing::Message() << "sizes " << x.size() << ", " << y.size());
      Ref a = bignat(x), b = bignat(y);
      Z za(x), zb(y), want, want2;
      for (const Binary& o : ops) {
        if (o.needs_nonzero_b && mpz_sgn(*zb) == 0) continue;
        o.ref(*want, *za, *zb);
        expect_value(o.op(a, b), want, o.name);
      }
      int cmp = mpz_cmp(*za, *zb);
      auto [alt, d] = bigNatSub(a, b);
      // bigNatSub reports kNoAnswer when b > a. The unsafe form raises an underflow instead.
      EXPECT_EQ(alt, cmp >= 0 ? kAnswer : kNoAnswer);
      if (cmp >= 0) {
        mpz_sub(*want, *za, *zb);
        expect_value(d, want, "sub");
        expect_value(bigNatSubUnsafe(a, b), want, "subUnsafe");
      } else {
        EXPECT_EQ(raised_by([&] { bigNatSubUnsafe(a, b); }), rts::arith_underflow);
      }
      // The comparison must be exactly −1, 0 or 1, not merely of the right sign.
      EXPECT_EQ(bigNatCmp(a, b), (cmp > 0) - (cmp < 0));
      if (mpz_sgn(*zb) != 0) {
        auto [q, r] = bigNatQuotRem_h(a, b);
        mpz_tdiv_qr(*want, *want2, *za, *zb);
        expect_value(q, want, "quotRem q");
        expect_value(r, want2, "quotRem r");
      }
      // b^y mod x, with the corpus as exponents too.
      if (mpz_sgn(*za) != 0 && y.size() <= 4) {
        // b^b mod a. The exponent is limited to at most four limbs, and a zero modulus is skipped.
        mpz_powm(*want, *zb, *zb, *za);
        expect_value(bigNatPowMod(b, b, a), want, "powMod");
      }
      if (mpz_cmp_ui(*zb, 2) >= 0) {
        uint64_t k = 0;
        // k counts the powers b, b², … that do not exceed a, which is ⌊log_b a⌋. For example, b =
        // 10 and a = 999 stop at 1000, giving 2. When a < b the count is 0.
        for (Z p = zb; mpz_cmp(*p, *za) <= 0; mpz_mul(*p, *p, *zb)) k++;
        EXPECT_EQ(bigNatLogBase_h(b, a), k) << "logBase";
      }
    }
}

TEST(BigNatArith, WordOperationsAgreeWithGmp) {
  for (const Limbs& x : kCorpus)
    for (uint64_t w : kWords) {
      SCOPED_TRACE(::testing::Message() << "size " << x.size() << ", word " << w);
      Ref a = bignat(x);
      Z za(x), zw(Limbs{w}), want;
      mpz_add_ui(*want, *za, w);
      expect_value(bigNatAddWord_h(a, w), want, "addWord");
      mpz_mul_ui(*want, *za, w);
      expect_value(bigNatMulWord_h(a, w), want, "mulWord");
      int cmp = mpz_cmp_ui(*za, w);
      auto [alt, d] = bigNatSubWord_h(a, w);
      EXPECT_EQ(alt, cmp >= 0 ? kAnswer : kNoAnswer);
      if (cmp >= 0) {
        mpz_sub_ui(*want, *za, w);
        expect_value(d, want, "subWord");
        expect_value(bigNatSubWordUnsafe_h(a, w), want, "subWordUnsafe");
      }
      // Division and powModWord need a nonzero word. With w = 1, a^a mod 1 is 0.
      if (w != 0) {
        mpz_tdiv_q_ui(*want, *za, w);
        expect_value(bigNatQuotWord_h(a, w), want, "quotWord");
        auto [q, r] = bigNatQuotRemWord_h(a, w);
        expect_value(q, want, "quotRemWord");
        EXPECT_EQ(r, mpz_tdiv_ui(*za, w));
        EXPECT_EQ(bigNatRemWord_h(a, w), mpz_tdiv_ui(*za, w));
        mpz_powm(*want, *za, *za, *zw);
        EXPECT_EQ(bigNatPowModWord_h(a, a, w), Z(want).word()) << "powModWord";
      }
      // A zero on either side gives 0 here, unlike GMP's gcd, which returns the other operand.
      EXPECT_EQ(bigNatGcdWord_h(a, w),
                mpz_sgn(*za) == 0 || w == 0 ? 0 : mpz_gcd_ui(nullptr, *za, w));
      // The lcm with zero is zero.
      mpz_lcm_ui(*want, *za, w);
      expect_value(bigNatLcmWord_h(a, w), want, "lcmWord");
      mpz_ior(*want, *za, *zw);
      expect_value(bigNatOrWord_h(a, w), want, "orWord");
      mpz_xor(*want, *za, *zw);
      expect_value(bigNatXorWord_h(a, w), want, "xorWord");
      mpz_and(*want, *za, *zw);
      expect_value(bigNatAndWord_h(a, w), want, "andWord");
      Z notw;
      mpz_com(*notw, *zw);
      mpz_and(*want, *za, *notw);
      expect_value(bigNatAndNotWord_h(a, w), want, "andNotWord");
      Z zi;
      // The word is read as a signed integer. GMP ands it in two's complement, so a negative word
      // keeps a's limbs above 64 bits; for example, kMax is −1 and leaves a unchanged.
      mpz_set_si(*zi, int64_t(w));
      mpz_and(*want, *za, *zi);
      expect_value(bigNatAndInt_h(a, int64_t(w)), want, "andInt");
      // The table is indexed by the sign of the comparison plus one, so −1, 0 and 1 select entries
      // 0, 1 and 2.
      EXPECT_EQ(bigNatCompareWord_h(a, w),
                Kiv::Types::Ordering_closure_tbl[(cmp > 0) - (cmp < 0) + 1]);
      if (w >= 2) {
        uint64_t digits = 0;
        // Counts the divisions needed to reach zero. For example, 1000 in base 10 goes 1000, 100,
        // 10, 1, giving 4 digits, and zero has none.
        for (Z t = za; mpz_sgn(*t) != 0; mpz_tdiv_q_ui(*t, *t, w)) digits++;
        EXPECT_EQ(bigNatSizeInBase_h(w, a), digits);
      }
    }
}

TEST(BigNatArith, ShiftsBitsAndCountsAgreeWithGmp) {
  // Counts on either side of the 64- and 128-bit limb boundaries, plus counts far beyond the
  // corpus sizes.
  const uint64_t counts[] = {0, 1, 2, 63, 64, 65, 127, 128, 129, 130, 200, 577};
  for (const Limbs& x : kCorpus) {
    SCOPED_TRACE(::testing::Message() << "size " << x.size());
    Ref a = bignat(x);
    Z za(x), want;
    for (uint64_t n : counts) {
      mpz_mul_2exp(*want, *za, n);
      expect_value(bigNatShiftL_h(a, n), want, "shiftL");
      mpz_fdiv_q_2exp(*want, *za, n);
      expect_value(bigNatShiftR_h(a, n), want, "shiftR");
      // Zero once the shift passes the whole array (the caller reads it as −1).
      if (n / 64 >= x.size() && !x.empty())
        mpz_set_ui(*want, 0);
      else
        mpz_cdiv_q_2exp(*want, *za, n);
      expect_value(bigNatShiftRNeg_h(a, n), want, "shiftRNeg");
      // A bit past the top of a reads as 0.
      EXPECT_EQ(bigNatTestBit_h(a, n), mpz_tstbit(*za, n));
      mpz_set(*want, *za);
      mpz_setbit(*want, n);
      expect_value(bigNatSetBit_h(a, n), want, "setBit");
      mpz_set(*want, *za);
      mpz_clrbit(*want, n);
      expect_value(bigNatClearBit_h(a, n), want, "clearBit");
      mpz_set(*want, *za);
      mpz_combit(*want, n);
      expect_value(bigNatComplementBit_h(a, n), want, "complementBit");
    }
    bool zero = mpz_sgn(*za) == 0;
    EXPECT_EQ(bigNatPopCount_h(a), mpz_popcount(*za));
    // Zero counts as 0 trailing zeros. The word form counts whole zero limbs below the lowest set
    // bit.
    EXPECT_EQ(bigNatCtz_h(a), zero ? 0 : mpz_scan1(*za, 0));
    EXPECT_EQ(bigNatCtzWord_h(a), zero ? 0 : mpz_scan1(*za, 0) / 64);
    // Bit length minus one, with 0 for zero. Base 2 in logBaseWord must agree with it.
    EXPECT_EQ(bigNatLog2_h(a), zero ? 0 : mpz_sizeinbase(*za, 2) - 1);
    EXPECT_EQ(bigNatLogBaseWord_h(2, a), zero ? 0 : mpz_sizeinbase(*za, 2) - 1);
  }
  for (uint64_t x : kWords)
    for (uint64_t y : kWords) {
      Z zx(Limbs{x}), zy(Limbs{y}), want;
      EXPECT_EQ(gcdWord_h(x, y), mpz_gcd_ui(nullptr, *zx, y));
      mpz_lcm(*want, *zx, *zy);
      expect_value(bigNatLcmWordWord_h(x, y), want, "lcmWordWord");
    }
  EXPECT_EQ(gcdInt_h(INT64_MIN, 0), INT64_MIN);  // a gcd of 2^63 reads as the most negative integer
  // The result is positive whatever the operands' signs.
  EXPECT_EQ(gcdInt_h(-12, 18), 6);
  EXPECT_EQ(powModWord_h(3, 200, 1000), 1u);
}

// ---- Short cuts by address ----------------------------------------------------------------------

TEST(BigNatArith, ShortCutsReturnAnArgumentOrASharedConstant) {
  // The shared zero and one constants that short cuts must return by address.
  Ref zero = bigNatZero_h(), one = bigNatOne_h();
  Ref a = bignat({7, 3}), b = bignat({5}), big = bignat({0, 1}), two_limb_m = bignat({9, 9});
  struct Case {
    const char* what;
    Ref got, want;
  };
  const Case cases[] = {
      {"add a 0", bigNatAdd(a, zero), a},
      {"add 0 b", bigNatAdd(zero, b), b},
      {"addWord a 0", bigNatAddWord_h(a, 0), a},
      {"sub a 0", std::get<1>(bigNatSub(a, zero)), a},
      {"subWord a 0", std::get<1>(bigNatSubWord_h(a, 0)), a},
      {"subUnsafe a 0", bigNatSubUnsafe(a, zero), a},
      {"sub of equals", std::get<1>(bigNatSub(a, bignat({7, 3}))), zero},
      {"sub to one", std::get<1>(bigNatSub(b, bignat({4}))), one},
      {"mul a 1", bigNatMul(a, one), a},
      {"mul 1 b", bigNatMul(one, b), b},
      {"mul 0 b", bigNatMul(zero, b), zero},
      {"mulWord a 1", bigNatMulWord_h(a, 1), a},
      {"mulWord a 0", bigNatMulWord_h(a, 0), zero},
      {"quotWord a 1", bigNatQuotWord_h(a, 1), a},
      {"quot a 1", bigNatQuot(a, one), a},
      {"quot a a", bigNatQuot(a, bignat({7, 3})), one},
      {"quot b big", bigNatQuot(b, big), zero},
      {"rem b big", bigNatRem(b, big), b},
      {"rem a a", bigNatRem(a, bignat({7, 3})), zero},
      {"quotRem a 1", std::get<0>(bigNatQuotRem_h(a, one)), a},
      {"quotRem b big", std::get<1>(bigNatQuotRem_h(b, big)), b},
      {"quotRemWord [7] 7", std::get<0>(bigNatQuotRemWord_h(bignat({7}), 7)), one},
      {"gcd 0 b", bigNatGcd(zero, b), b},
      {"gcd a a", bigNatGcd(a, bignat({7, 3})), a},
      {"lcm 1 b", bigNatLcm(one, b), b},
      {"lcm a 1", bigNatLcm(a, one), a},
      {"powMod e 0, m two limbs", bigNatPowMod(a, zero, two_limb_m), one},
      {"powMod m 1", bigNatPowMod(a, b, one), zero},
      {"shiftL a 0", bigNatShiftL_h(a, 0), a},
      {"shiftR a 0", bigNatShiftR_h(a, 0), a},
      {"shiftR a 128", bigNatShiftR_h(a, 128), zero},
      {"shiftRNeg a 0", bigNatShiftRNeg_h(a, 0), a},
      {"or 0 b", bigNatOr(zero, b), b},
      {"xor a 0", bigNatXor(a, zero), a},
      {"xor a a", bigNatXor(a, bignat({7, 3})), zero},
      {"and 0 b", bigNatAnd(zero, b), zero},
      {"andNot a 0", bigNatAndNot(a, zero), a},
      {"orWord a 0", bigNatOrWord_h(a, 0), a},
      {"xorWord [5] 5", bigNatXorWord_h(b, 5), zero},
      {"andNotWord [5] 7", bigNatAndNotWord_h(b, 7), zero},
      {"setBit already set", bigNatSetBit_h(a, 0), a},
      {"clearBit already clear", bigNatClearBit_h(a, 3), a},
      {"clearBit beyond", bigNatClearBit_h(a, 500), a},
      {"clearBit to zero", bigNatClearBit_h(bignat({0, 0, 1}), 128), zero},
      {"setBit 0 of zero", bigNatSetBit_h(zero, 0), one},
      {"or to one", bigNatOr(one, bignat({1})), one},
  };
  // EXPECT_EQ on Ref compares identity, so a fresh array holding the right value fails here.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  // Edge values that the tables above do not reach.
  EXPECT_EQ(limbs_of(bigNatClearBit_h(bignat({1, 0, 1}), 128)), Limbs{1});
  // Bit 130 is bit 2 of limb 2, so the array grows to {1, 0, 4}.
  EXPECT_EQ(limbs_of(bigNatSetBit_h(bignat({1}), 130)), (Limbs{1, 0, 4}));
  // ⌈1/2⌉ = 1.
  EXPECT_EQ(limbs_of(bigNatShiftRNeg_h(bignat({1}), 1)), Limbs{1});
  // 2^32 · 2^32 = 2^64 overflows into a second limb.
  EXPECT_EQ(limbs_of(bigNatMulWord_h(bignat({uint64_t(1) << 32}), uint64_t(1) << 32)),
            (Limbs{0, 1}));
  // 3·2^64 + 7 = 2·(2^64 + 2^63 + 3) + 1, so the quotient is {2^63 + 3, 1} and the remainder is 1.
  auto [q, r] = bigNatQuotRem_h(bignat({7, 3}), bignat({2}));
  EXPECT_EQ(limbs_of(q), (Limbs{(uint64_t(1) << 63) + 3, 1}));
  EXPECT_EQ(limbs_of(r), Limbs{1});
  // 3 · 2^63 = 2^64 + 2^63, so the result takes two limbs.
  EXPECT_EQ(limbs_of(bigNatLcmWordWord_h(uint64_t(1) << 63, 3)), (Limbs{uint64_t(1) << 63, 1}));
}

// ---- Exceptions --------------------------------------------------------------------------------

TEST(BigNatArith, ErrorsAreRaisedForEveryForm) {
  Ref zero = bigNatZero_h(), a = bignat({7, 3});
  struct Case {
    const char* what;
    std::function<void()> run;
    Ref exception;
  };
  const Ref dz = rts::arith_divide_by_zero, uf = rts::arith_underflow, of = rts::arith_overflow;
  // Zero over zero raises divide-by-zero just as any other zero divisor does, in every form.
  const Case cases[] = {
      {"quotWord", [&] { bigNatQuotWord_h(a, 0); }, dz},
      {"quotWord of zero", [&] { bigNatQuotWord_h(zero, 0); }, dz},
      {"remWord of zero", [&] { bigNatRemWord_h(zero, 0); }, dz},
      {"quotRemWord of zero", [&] { bigNatQuotRemWord_h(zero, 0); }, dz},
      {"quot of zero", [&] { bigNatQuot(zero, zero); }, dz},
      {"rem of zero", [&] { bigNatRem(zero, zero); }, dz},
      {"quotRem", [&] { bigNatQuotRem_h(a, zero); }, dz},
      {"powModWord", [&] { bigNatPowModWord_h(a, a, 0); }, dz},
      {"powMod", [&] { bigNatPowMod(zero, zero, zero); }, dz},
      {"subUnsafe", [&] { bigNatSubUnsafe(bignat({1}), bignat({2})); }, uf},
      {"subUnsafe of a shorter a",
       [&] {
         bigNatSubUnsafe(bignat({1}), bignat({0, 1}));
       },
       uf},
      {"logBase 1", [&] { bigNatLogBase_h(bigNatOne_h(), a); }, of},
      {"logBase 0", [&] { bigNatLogBase_h(zero, zero); }, of},
      {"logBaseWord 1", [&] { bigNatLogBaseWord_h(1, a); }, of},
      {"sizeInBase 1 of zero", [&] { bigNatSizeInBase_h(1, zero); }, of},
      {"raiseDivZero_BigNat", [&] { raiseDivZero_BigNat(); }, dz},
  };
  // raised_by gives the exception each case raised, which must be the listed one.
  for (const Case& c : cases) EXPECT_EQ(raised_by(c.run), c.exception) << c.what;
  // Zero has no digits in any base of at least 2.
  EXPECT_EQ(bigNatSizeInBase_h(10, zero), 0u);
  // ⌊log₁₀ 999⌋ = 2 and ⌊log₁₀ 1000⌋ = 3, matching the power count in the corpus test.
  EXPECT_EQ(bigNatLogBase_h(bignat({10}), bignat({999})), 2u);
  EXPECT_EQ(bigNatLogBase_h(bignat({10}), bignat({1000})), 3u);
}

}  // namespace
