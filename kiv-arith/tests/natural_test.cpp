// Natural numbers against GMP's integers, with the NS/NB invariant checked on every result; the
// short cuts by address; division by zero in every form; evaluation order and laziness.
#include "Kiv/Num/Natural.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "Kiv/Classes.hpp"
#include "arith_fixtures.hpp"

namespace {

using namespace arith_test;
using namespace Kiv::Num::Natural;
using Kiv::Num::kAnswer;
using Kiv::Num::kNoAnswer;

const std::vector<Limbs> kCorpus = corpus(7, 20, 5);

// Going through a BigNat lets naturalFromBigNat_h pick the form: one limb {5} gives an NS, the
// empty array gives the shared zero, two limbs {0, 1} give an NB of 2^64.
Ref natural(const Limbs& l) { return naturalFromBigNat_h(bignat(l)); }
Ref word(uint64_t w) { return naturalFromWord_h(w); }

// The value of a Natural, after checking the invariant: a value below 2^64 is NS, an NB holds a
// valid array of two or more limbs.
Z value(Ref n, const char* what) {
  // Forcing first matters because differences and quotients can come back suspended.
  n = rts::eval(n);
  EXPECT_EQ(naturalCheck_h(n), 1) << what;
  Z z;
  // An NS keeps its value as a raw word in its slot; any other result must carry tag 2 and a limb
  // array.
  if (n.tag() == NS_con) {
    mpz_set_ui(*z, rts::raw_field(n.obj(), NS_slot[0]));
  } else {
    EXPECT_EQ(n.tag(), 2u) << what;
    z = Z(limbs_of(rts::field(n.obj(), NB_slot[0])));
  }
  return z;
}
void expect_value(Ref n, const Z& want, const char* what) {
  Z got = value(n, what);
  EXPECT_EQ(mpz_cmp(*got, *want), 0) << what;
}

TEST(Natural, ArithmeticAgreesWithGmp) {
  struct Binary {
    const char* name;
    Ref (*op)(Ref, Ref);
    void (*ref)(mpz_ptr, mpz_srcptr, mpz_srcptr);
    bool needs_nonzero_b;
  };
  const Binary ops[] = {
      {"add", naturalAdd, mpz_add, false},
      {"mul", naturalMul, mpz_mul, false},
      {"quot", naturalQuot, mpz_tdiv_q, true},
      {"rem", naturalRem, mpz_tdiv_r, true},
      {"gcd", naturalGcd, mpz_gcd, false},
      {"lcm", naturalLcm, mpz_lcm, false},
      {"and", naturalAnd, mpz_and, false},
      {"or", naturalOr, mpz_ior, false},
      {"xor", naturalXor, mpz_xor, false},
      {"andNot", naturalAndNot,
       [](mpz_ptr r, mpz_srcptr a, mpz_srcptr b) {
         // With r set to the complement of b, the and keeps exactly the bits of a that are clear
         // in b.
         mpz_com(r, b);
         mpz_and(r, a, r);
       },
       false},
  };
  // Indexed by the sign plus one: −1 gives LT, 0 gives EQ, 1 gives GT.
  const Ref ord[] = {Kiv::Types::LT, Kiv::Types::EQ, Kiv::Types::GT};
  for (const Limbs& x : kCorpus)
    for (const Limbs& y : kCorpus) {
      SCOPED_TRACE(::testing::Message() << "sizes " << x.size() << ", " << y.size());
      Ref a = natural(x), b = natural(y);
      Z za(x), zb(y), want, want2;
      for (const Binary& o : ops) {
        // Division by zero raises, which is tested separately, so quot and rem are skipped for a
        // zero divisor.
        if (o.needs_nonzero_b && mpz_sgn(*zb) == 0) continue;
        o.ref(*want, *za, *zb);
        expect_value(o.op(a, b), want, o.name);
      }
      int cmp = mpz_cmp(*za, *zb);
      // mpz_cmp may return any negative or positive magnitude; this reduces it to −1, 0 or 1 for
      // the table above.
      cmp = (cmp > 0) - (cmp < 0);
      EXPECT_EQ(naturalCompare(a, b), ord[cmp + 1]);
      EXPECT_EQ(naturalEq_h(a, b), cmp == 0);
      EXPECT_EQ(naturalLt_h(a, b), cmp < 0);
      EXPECT_EQ(naturalGe_h(a, b), cmp >= 0);
      // The difference is only defined when a ≥ b; otherwise the alternative is kNoAnswer and the
      // value is not checked.
      auto [alt, d] = naturalSub(a, b);
      EXPECT_EQ(alt, cmp >= 0 ? kAnswer : kNoAnswer);
      if (cmp >= 0) {
        mpz_sub(*want, *za, *zb);
        expect_value(d, want, "sub");
        expect_value(naturalSubThrow(a, b), want, "subThrow");
        expect_value(naturalSubUnsafe(a, b), want, "subUnsafe");
      }
      if (mpz_sgn(*zb) != 0) {
        mpz_tdiv_qr(*want, *want2, *za, *zb);
        auto [q, r] = naturalQuotRem_h(a, b);
        expect_value(q, want, "quotRem# q");
        expect_value(r, want2, "quotRem# r");
        auto [q2, r2] = kiv::components<2>(naturalQuotRem(a, b));
        expect_value(q2, want, "quotRem q");
        expect_value(r2, want2, "quotRem r");
      }
      // The modulus a must be nonzero; limiting y to three limbs keeps the exponent b, and so
      // mpz_powm's cost, small.
      if (mpz_sgn(*za) != 0 && y.size() <= 3) {
        mpz_powm(*want, *zb, *zb, *za);
        expect_value(naturalPowMod(b, b, a), want, "powMod");
      }
      if (mpz_cmp_ui(*zb, 2) >= 0) {
        uint64_t k = 0;
        // k counts the powers b, b², … that do not exceed a, giving the floor of log base b: for b
        // = 3, a = 10, 3 and 9 pass and 27 stops, so k = 2.
        for (Z p = zb; mpz_cmp(*p, *za) <= 0; mpz_mul(*p, *p, *zb)) k++;
        // In base 2 the logarithm of 0 is the word logarithm's 2^64 − 1.
        if (mpz_sgn(*za) == 0 && mpz_cmp_ui(*zb, 2) == 0) k = kMax;
        EXPECT_EQ(naturalLogBase_h(b, a), k) << "logBase";
      }
    }
}

TEST(Natural, BitsConversionsAndLogarithmsAgreeWithGmp) {
  // Counts straddle the 64- and 128-bit limb boundaries, so bits land in the last limb, one past
  // it, or well beyond.
  const uint64_t counts[] = {0, 1, 63, 64, 65, 127, 128, 200};
  for (const Limbs& x : kCorpus) {
    SCOPED_TRACE(::testing::Message() << "size " << x.size());
    Ref a = natural(x);
    Z za(x), want;
    bool zero = mpz_sgn(*za) == 0;
    for (uint64_t n : counts) {
      mpz_mul_2exp(*want, *za, n);
      expect_value(naturalShiftL_h(a, n), want, "shiftL");
      mpz_fdiv_q_2exp(*want, *za, n);
      expect_value(naturalShiftR_h(a, n), want, "shiftR");
      EXPECT_EQ(naturalTestBit_h(a, n), mpz_tstbit(*za, n));
      mpz_set(*want, *za);
      mpz_setbit(*want, n);
      expect_value(naturalSetBit_h(a, n), want, "setBit");
      mpz_set(*want, *za);
      mpz_clrbit(*want, n);
      expect_value(naturalClearBit_h(a, n), want, "clearBit");
      mpz_set(*want, *za);
      mpz_combit(*want, n);
      expect_value(naturalComplementBit_h(a, n), want, "complementBit");
      mpz_set_ui(*want, 0);
      mpz_setbit(*want, n);
      expect_value(naturalBit_h(n), want, "bit");
    }
    EXPECT_EQ(naturalPopCount_h(a), mpz_popcount(*za));
    // The base-2 logarithm is the bit length minus one; zero again gives 2^64 − 1.
    EXPECT_EQ(naturalLog2_h(a), zero ? kMax : mpz_sizeinbase(*za, 2) - 1);
    for (uint64_t base : {2, 3, 10, 1000}) {
      uint64_t digits = 0;
      // Digits are counted by repeated division, so zero has no digits, and for a nonzero value
      // the word logarithm is one less than the digit count.
      for (Z t = za; mpz_sgn(*t) != 0; mpz_tdiv_q_ui(*t, *t, base)) digits++;
      EXPECT_EQ(naturalSizeInBase_h(base, a), digits) << base;
      if (!zero) {
        EXPECT_EQ(naturalLogBaseWord_h(base, a), digits - 1) << base;
      }
    }
    EXPECT_EQ(naturalToWord_h(a), Z(za).word());
    // Values that do not fit a word clamp to 2^64 − 1; naturalToWordMaybe_h reports the same fit
    // as its alternative.
    EXPECT_EQ(naturalToWordClamp_h(a), za.fits_word() ? za.word() : kMax);
    EXPECT_EQ(std::get<0>(naturalToWordMaybe_h(a)), za.fits_word() ? kAnswer : kNoAnswer);
    bool pow2 = !zero && mpz_popcount(*za) == 1;
    // For a power of two the answer carries the index of its single set bit; otherwise the index
    // is 0.
    EXPECT_EQ(naturalIsPowerOf2_h(a), pow2 ? std::make_tuple(kAnswer, uint64_t(mpz_scan1(*za, 0)))
                                           : std::make_tuple(kNoAnswer, uint64_t(0)));
    // The limbs are reversed before building the list, so the list gives the most significant word
    // first.
    expect_value(naturalFromWordList(kiv::make_list(Limbs(x.rbegin(), x.rend()), kiv::make_word)),
                 za, "fromWordList");
    EXPECT_EQ(limbs_of(naturalToBigNat_h(a)), za.limbs());
    expect_encoded(naturalEncodeDouble_h(a, 0), za.fits_word() ? double(za.word()) : mpz_get_d(*za),
                   x.size(), "encodeDouble");
    // The float encoding must equal the double encoding rounded to float.
    EXPECT_EQ(naturalEncodeFloat_h(a, -3), float(naturalEncodeDouble_h(a, -3)));
  }
  EXPECT_EQ(naturalEncodeDouble_h(word(1), -1), 0.5);
  // 2^64 − 1 is not representable as a double and rounds up to 2^64.
  EXPECT_EQ(naturalEncodeDouble_h(word(kMax), 0), 18446744073709551616.0);
  // The first argument is the high word: (1, 0) gives 2^64, limbs {0, 1}.
  expect_value(naturalFromWord2_h(1, 0), Z(Limbs{0, 1}), "fromWord2");
  EXPECT_EQ(naturalFromWord2_h(0, 0), naturalZero);
  // The check rejects an NB holding a single limb and an NB whose top limb is zero, since both
  // values belong in an NS.
  EXPECT_EQ(naturalCheck_h(NB(bignat({7}))), 0);  // an NB of one limb
  EXPECT_EQ(naturalCheck_h(NB(Kiv::Num::WordArray::wordArrayFromWord2_h(0, 5))), 0);  // zero top
}

// ---- Short cuts by address ----------------------------------------------------------------------

TEST(Natural, ShortCutsReturnAnArgumentOrASharedConstant) {
  // a is the two-limb NB 9·2^64 + 5 and big is 2^64, the smallest NB.
  Ref a = natural({5, 9}), five = word(5), big = natural({0, 1});
  Ref two64m1 = word(kMax);
  struct Case {
    const char* what;
    Ref got, want;
  };
  const Case cases[] = {
      {"fromWord 0", naturalFromWord_h(0), naturalZero},
      {"fromWord 1", naturalFromWord_h(1), naturalOne},
      {"fromBigNat of the empty array", naturalFromBigNat_h(bignat({})), naturalZero},
      {"add 0 0", naturalAdd(naturalZero, naturalZero), naturalZero},
      {"add NB 0", naturalAdd(a, naturalZero), a},
      {"sub 5 5", std::get<1>(naturalSub(five, word(5))), naturalZero},
      {"mul 1 b", naturalMul(naturalOne, a), a},
      {"mul a 1", naturalMul(a, naturalOne), a},
      {"mul a 0", naturalMul(a, naturalZero), naturalZero},
      {"quot a 1", naturalQuot(a, naturalOne), a},
      {"quot 5 NB", naturalQuot(five, big), naturalZero},
      {"rem 5 NB", naturalRem(five, big), five},
      {"quotRem rem 5 NB", std::get<1>(naturalQuotRem_h(five, big)), five},
      {"quotRem rem NB bigger NB", std::get<1>(naturalQuotRem_h(big, a)), big},
      {"gcd 0 b", naturalGcd(naturalZero, a), a},
      {"gcd a 0", naturalGcd(a, naturalZero), a},
      {"gcd 1 b", naturalGcd(naturalOne, a), naturalOne},
      {"lcm 1 b", naturalLcm(naturalOne, a), a},
      {"lcm 0 b", naturalLcm(naturalZero, a), naturalZero},
      {"or NB 0", naturalOr(a, naturalZero), a},
      {"xor 0 NB", naturalXor(naturalZero, a), a},
      {"clearBit NS beyond", naturalClearBit_h(five, 100), five},
      {"setBit NB already set", naturalSetBit_h(a, 0), a},
      {"shiftL NS 0", naturalShiftL_h(naturalZero, 99), naturalZero},
      {"shiftL NB 0", naturalShiftL_h(a, 0), a},
      {"shiftR NB 0", naturalShiftR_h(a, 0), a},
      {"signum NB", naturalSignum(a), naturalOne},
      {"negate 0", naturalNegate(naturalZero), naturalZero},
      {"powMod 0 0 7", naturalPowMod(naturalZero, naturalZero, word(7)), naturalOne},
      {"powMod m 1", naturalPowMod(word(2), word(10), naturalOne), naturalZero},
      {"subUnsafe NS NB", naturalSubUnsafe(naturalOne, big), naturalZero},
  };
  // Refs are compared by identity, so each result must be the very argument or shared constant,
  // not an equal copy.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  // max gives its second argument on a tie, min its first; both return one of their arguments.
  Ref x = natural({5, 9}), y = natural({5, 9});
  using namespace Kiv::Classes;
  EXPECT_EQ(rts::apply(max(Ord_Natural), x, y), y);
  EXPECT_EQ(rts::apply(min(Ord_Natural), x, y), x);
  EXPECT_EQ(rts::apply(max(Ord_Natural), five, x), x);
  EXPECT_EQ(rts::apply(min(Ord_Natural), x, five), five);
  // 2^64 − 1, the largest NS, orders below 2^64, the smallest NB.
  EXPECT_EQ(rts::apply(compare(Ord_Natural), two64m1, big), Kiv::Types::LT);
  EXPECT_EQ(rts::apply(op_eq_eq(Eq_Natural), x, y), Kiv::Types::True);
  EXPECT_EQ(naturalToWordClamp(big), naturalToWordClamp(a));  // one shared W# of 2^64 − 1
  EXPECT_EQ(kiv::to_word(naturalToWordClamp(big)), kMax);
  // Edge values.
  expect_value(naturalAdd(two64m1, naturalOne), Z(Limbs{0, 1}), "add carries into NB");
  // 2^32 · 2^32 is 2^64, one past the largest NS, so the product must become an NB.
  expect_value(naturalMul(word(uint64_t(1) << 32), word(uint64_t(1) << 32)), Z(Limbs{0, 1}), "mul");
  // 1 − 2 wraps modulo 2^64 to 2^64 − 1.
  expect_value(naturalSubUnsafe(naturalOne, word(2)), Z(Limbs{kMax}), "subUnsafe wraps");
  expect_value(naturalComplementBit_h(naturalZero, 64), Z(Limbs{0, 1}), "complementBit");
  expect_value(naturalPowMod(word(3), word(200), word(1000)), Z(Limbs{1}), "powMod");
  // The base 2^64 exceeds 5, so no power fits and the logarithm is 0.
  EXPECT_EQ(naturalLogBase_h(big, five), 0u);
  EXPECT_EQ(naturalLog2_h(naturalZero), kMax);
}

// ---- Exceptions --------------------------------------------------------------------------------

TEST(Natural, EveryDivisionByZeroRaisesAndUnderflowsRaise) {
  Ref zero = naturalZero, five = word(5), big = natural({0, 1});
  // raised_by returns the exception a call raises, compared by identity with these shared
  // exception values.
  const Ref dz = rts::arith_divide_by_zero, uf = rts::arith_underflow, of = rts::arith_overflow;
  struct Case {
    const char* what;
    std::function<void()> run;
    Ref exception;
  };
  const Case cases[] = {
      {"quot NS NS", [&] { naturalQuot(five, zero); }, dz},
      {"quot 0 0", [&] { naturalQuot(zero, zero); }, dz},
      {"quot NB NS", [&] { naturalQuot(big, zero); }, dz},
      {"rem NS NS", [&] { naturalRem(five, zero); }, dz},
      {"rem 0 0", [&] { naturalRem(zero, zero); }, dz},
      {"rem NB NS", [&] { naturalRem(big, zero); }, dz},
      {"quotRem# NS NS", [&] { naturalQuotRem_h(five, zero); }, dz},
      {"quotRem# NB NS", [&] { naturalQuotRem_h(big, zero); }, dz},
      {"quotRem NS NS", [&] { naturalQuotRem(five, zero); }, dz},
      {"quotRem NB NS", [&] { naturalQuotRem(big, zero); }, dz},
      {"powMod m 0", [&] { naturalPowMod(word(2), word(10), zero); }, dz},
      {"subThrow NS NS", [&] { naturalSubThrow(word(1), word(2)); }, uf},
      {"subThrow NS NB", [&] { naturalSubThrow(word(1), big); }, uf},
      {"subThrow NB NB",
       [&] {
         // 2^64 − (2^64 + 1) falls below zero even though both operands are NB.
         naturalSubThrow(big, natural({1, 1}));
       },
       uf},
      {"negate 1", [&] { naturalNegate(naturalOne); }, uf},
      {"logBaseWord 1", [&] { naturalLogBaseWord_h(1, five); }, of},
      {"logBase 0 of NB", [&] { naturalLogBase_h(zero, big); }, of},
      {"sizeInBase 1 of NB", [&] { naturalSizeInBase_h(1, big); }, of},
  };
  for (const Case& c : cases) EXPECT_EQ(raised_by(c.run), c.exception) << c.what;
}

// ---- Evaluation order and laziness -------------------------------------------------------------

int demanded = 0;
// The two thunks raise different exceptions and bump a shared counter, so a test can tell which
// argument was forced and whether any was.
Ref fail_first() {
  demanded++;
  rts::raise(rts::arith_denormal);
}
Ref fail_second() {
  demanded++;
  rts::raise(rts::arith_ratio_zero_denominator);
}

TEST(Natural, ArgumentsAreEvaluatedFirstToLastAndOnlyWhenNeeded) {
  Ref five = word(5);
  demanded = 0;
  // Multiplying zero by anything returns zero without forcing the second argument, so its failure
  // never happens.
  EXPECT_EQ(naturalMul(naturalZero, rts::thunk<fail_first>()), naturalZero);
  EXPECT_EQ(demanded, 0) << "naturalMul 0 b must not evaluate b";
  // lcm with zero still forces its second argument, which then raises.
  EXPECT_EQ(raised_by([] { naturalLcm(naturalZero, rts::thunk<fail_second>()); }),
            rts::arith_ratio_zero_denominator)
      << "naturalLcm 0 b evaluates b";

  struct Binary {
    const char* name;
    std::function<void(Ref, Ref)> op;
  };
  const Binary ops[] = {
      {"add", naturalAdd},
      {"sub", naturalSub},
      {"subThrow", naturalSubThrow},
      {"subUnsafe", naturalSubUnsafe},
      {"mul", naturalMul},
      {"quot", naturalQuot},
      {"rem", naturalRem},
      {"quotRem", naturalQuotRem},
      {"gcd", naturalGcd},
      {"lcm", naturalLcm},
      {"and", naturalAnd},
      {"andNot", naturalAndNot},
      {"or", naturalOr},
      {"xor", naturalXor},
      {"eq", naturalEq},
      {"compare", naturalCompare},
      {"lt", naturalLt},
      {"logBase", naturalLogBase},
      {"max", Kiv::Num::Natural::Ord_Natural_max},
      {"min", Kiv::Num::Natural::Ord_Natural_min},
      {"powMod", [](Ref a, Ref b) { naturalPowMod(a, b, rts::thunk<fail_second>()); }},
  };
  for (const Binary& o : ops) {
    // When both arguments fail, the first argument's exception must be the one seen, showing
    // arguments are forced left to right.
    EXPECT_EQ(raised_by([&] { o.op(rts::thunk<fail_first>(), rts::thunk<fail_second>()); }),
              rts::arith_denormal)
        << o.name << ": the first argument's failure wins";
    // A plain first argument never short-cuts the second: every operation still forces it.
    EXPECT_EQ(raised_by([&] { o.op(five, rts::thunk<fail_second>()); }),
              rts::arith_ratio_zero_denominator)
        << o.name << ": the second argument is evaluated";
  }
  // powMod also forces its third argument, the modulus, even when base and exponent are plain.
  EXPECT_EQ(raised_by([&] { naturalPowMod(five, five, rts::thunk<fail_second>()); }),
            rts::arith_ratio_zero_denominator);
}

TEST(Natural, BigDifferencesAndQuotientsAreSuspended) {
  Ref big = natural({0, 1}), bigger = natural({3, 5});
  // 2^64 − 1 is defined, but the difference itself stays a suspension.
  auto [alt, d] = naturalSub(big, naturalOne);
  EXPECT_EQ(alt, kAnswer);
  EXPECT_FALSE(d.evaluated()) << "NB − NS waits until demanded";
  // Forcing normalises 2^64 − 1 from its NB computation down to an NS.
  expect_value(d, Z(Limbs{kMax}), "2^64 − 1 after normalisation");
  auto [alt2, d2] = naturalSub(bigger, big);
  EXPECT_FALSE(d2.evaluated());
  expect_value(d2, Z(Limbs{3, 4}), "NB − NB");
  // (5·2^64 + 3) / (2^64 + 1): 4·(2^64 + 1) = 4·2^64 + 4, leaving 2^64 − 1 as the remainder, and
  // both parts stay suspended until forced.
  auto [q, r] = naturalQuotRem_h(bigger, natural({1, 1}));
  EXPECT_FALSE(q.evaluated());
  EXPECT_FALSE(r.evaluated());
  expect_value(q, Z(Limbs{4}), "quotient");
  expect_value(r, Z(Limbs{kMax}), "remainder");
  // The alternative alone is known at once: a negative NB difference is the first alternative.
  EXPECT_EQ(std::get<0>(naturalSub(big, bigger)), kNoAnswer);
}

}  // namespace
