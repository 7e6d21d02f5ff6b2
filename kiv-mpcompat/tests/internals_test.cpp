// The operations of Kiv.Integer.GMP.Internals with logic of their own: the patterns, modular
// arithmetic over the modulus's magnitude, bit tests, sizes in a base, the Underflow of a negative
// difference with its call stack, and byte import and export in the older argument order.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "Kiv/Num/Natural.hpp"
#include "Kiv/Prim/Exception.hpp"
#include "mpcompat_fixtures.hpp"

namespace {

using namespace mpcompat_test;
using rts::World;

// All 64 bits set: 2^64 - 1, the largest Word.
constexpr uint64_t kMax = ~uint64_t(0);

// Builds an Integer from a machine integer.
Ref integer(int64_t i) { return Integer::integerFromInt_h(i); }
// A raiser: a suspended computation that raises the given arithmetic exception when demanded.
Ref overflow() { return Kiv::Prim::Exception::raiseOverflow; }
// A raiser for divide by zero, used to show when an argument is demanded.
Ref div_zero() { return Kiv::Prim::Exception::raiseDivZero; }

// ---- Patterns -----------------------------------------------------------------------------------

// Continuations that say what they were given.
Ref on_int(int64_t i) { return kiv::make_string("S# " + std::to_string(i)); }
// These render what the matcher passed on. on_fail takes the void argument that a matcher applies
// fail to.
Ref on_magnitude(Ref b) { return kiv::make_string("BigNat " + text_of_box(b)); }
Ref on_fail(World) { return kiv::make_string("fail"); }

TEST(Patterns, MatchersTakeOnlyTheirOwnConstructor) {
  // Limbs are listed least significant first, so {0, 1} is 0 + 1·2^64.
  Ref two_limbs = Integer::integerFromBigNat_h(magnitude({0, 1}));  // 2^64, IP
  Ref minus_two_limbs = Integer::integerFromBigNatNeg_h(magnitude({0, 1}));
  struct Case {
    const char* what;
    Ref x;
    const char *s, *jp, *jn;
  } cases[] = {
      {"IS 5", integer(5), "S# 5", "fail", "fail"},
      {"IS -2^63", integer(INT64_MIN), "S# -9223372036854775808", "fail", "fail"},
      {"IP 2^64", two_limbs, "fail", "BigNat 18446744073709551616", "fail"},
      {"IN 2^64", minus_two_limbs, "fail", "fail", "BigNat 18446744073709551616"},
  };
  // RTS_FUN turns the continuations into function values the matchers can apply.
  Ref ks = RTS_FUN(on_int), km = RTS_FUN(on_magnitude), f = RTS_FUN(on_fail);
  for (const Case& c : cases) {
    // The scrutinee is handed over unevaluated; the matcher evaluates it.
    Ref later = rts::suspend_apply(RTS_FUN(Integer::integerAdd), c.x, integer(0));
    EXPECT_EQ(kiv::to_string(GMPInternals::S_mS_h(later, ks, f)), c.s) << c.what;
    EXPECT_EQ(kiv::to_string(GMPInternals::S_mJp_h(later, km, f)), c.jp) << c.what;
    EXPECT_EQ(kiv::to_string(GMPInternals::S_mJn_h(later, km, f)), c.jn) << c.what;
  }
}

TEST(Patterns, BuildersWrapTheMagnitudeWithoutNormalising) {
  // Jp# of 5 is IP 5, a form no kiv-arith operation makes; bigNatToInteger makes IS 5.
  Ref five = boxed({5});
  // The builder gives IP even for 5, a magnitude small enough for IS.
  Ref jp = rts::eval(GMPInternals::S_bJp_h(five));
  EXPECT_EQ(jp.tag(), Integer::IP_con);
  // integerCheck_h gives 0 for this IP, while bigNatToInteger's result from the same box is IS.
  EXPECT_EQ(Integer::integerCheck_h(jp), 0);
  EXPECT_EQ(rts::eval(GMPInternals::bigNatToInteger(five)).tag(), Integer::IS_con);
  Ref jn = rts::eval(GMPInternals::S_bJn_h(five));
  EXPECT_EQ(jn.tag(), Integer::IN_con);
  EXPECT_EQ(rts::eval(GMPInternals::bigNatToNegInteger(five)).tag(), Integer::IS_con);
  // Jn# of zero likewise: IN of no limbs.
  EXPECT_EQ(rts::eval(GMPInternals::S_bJn_h(boxed({}))).tag(), Integer::IN_con);
  // S# is IS, and the matchers hand back what the builders were given.
  EXPECT_EQ(kiv::to_string(
                GMPInternals::S_mS_h(GMPInternals::S_bS_h(-7), RTS_FUN(on_int), RTS_FUN(on_fail))),
            "S# -7");
  // Matching Jp# on the IP built above hands back the magnitude 5 it was built from.
  EXPECT_EQ(kiv::to_string(GMPInternals::S_mJp_h(jp, RTS_FUN(on_magnitude), RTS_FUN(on_fail))),
            "BigNat 5");
  // The builder evaluates the box it is given.
  EXPECT_THROW(GMPInternals::S_bJp_h(overflow()), rts::LangException);
}

// ---- Modular arithmetic -------------------------------------------------------------------------

TEST(ModularArithmetic, TheModulusCountsByItsMagnitudeAndNoResultIsZero) {
  // {7, 1} is 7 + 2^64.
  Ref big_modulus = Integer::integerFromBigNat_h(magnitude({7, 1}));  // 2^64 + 7
  // Worked values: 2^10 = 1024, which is 24 mod 1000 and also mod -1000 by magnitude; 3·5 = 15 ≡ 1
  // mod 7, so 3^-1 is 5; (-2)^3 = -8 ≡ 2 mod 5. Modulus 0, modulus -1 and 2 with no inverse mod 4
  // all give 0.
  struct Case {
    const char* what;
    Ref x, y, z;
    const char* pow;
  } pows[] = {
      {"2^10 mod 1000", integer(2), integer(10), integer(1000), "24"},
      {"2^10 mod -1000", integer(2), integer(10), integer(-1000), "24"},
      {"modulus 0", integer(2), integer(10), integer(0), "0"},
      {"modulus -1", integer(2), integer(10), integer(-1), "0"},
      {"3^-1 mod -7", integer(3), integer(-1), integer(-7), "5"},
      {"2^-1 mod 4: no inverse", integer(2), integer(-1), integer(4), "0"},
      {"(-2)^3 mod -5", integer(-2), integer(3), integer(-5), "2"},
      {"3^(2^64) mod 2^64 + 7", integer(3), Integer::integerFromBigNat_h(magnitude({0, 1})),
       big_modulus, nullptr},
  };
  // A null expected text marks the big case, which is checked against integerPowMod_h called
  // directly with the modulus already converted.
  for (const Case& c : pows) {
    std::string got = text_of_integer(GMPInternals::powModInteger(c.x, c.y, c.z));
    if (c.pow) {
      EXPECT_EQ(got, c.pow) << c.what;
    } else {
      // Against the same power taken with the modulus made positive by hand.
      auto [alt, r] = Integer::integerPowMod_h(c.x, c.y, Integer::integerToNatural(big_modulus));
      ASSERT_EQ(alt, Integer::kResult);
      EXPECT_EQ(got, Kiv::Num::Natural::naturalToDecimal(r)) << c.what;
    }
  }
  // -3·2 = -6 ≡ 1 mod 7, so -3 has inverse 2. Moduli 1, 0 and -1, x = 0, and 2 mod 4 all have none
  // and give 0.
  struct Recip {
    Ref x, z;
    const char* inverse;
  } recips[] = {
      {integer(3), integer(7), "5"},   {integer(3), integer(-7), "5"},
      {integer(-3), integer(-7), "2"}, {integer(2), integer(4), "0"},
      {integer(0), integer(7), "0"},   {integer(3), integer(1), "0"},
      {integer(3), integer(0), "0"},   {integer(3), integer(-1), "0"},
  };
  for (const Recip& r : recips)
    EXPECT_EQ(text_of_integer(GMPInternals::recipModInteger(r.x, r.z)), r.inverse)
        << text_of_integer(r.x) << " mod " << text_of_integer(r.z);
}

// outcome turns a raised exception into "raised: " text. Here base and exponent raise divide by
// zero before the overflowing modulus is reached.
TEST(ModularArithmetic, ArgumentsAreEvaluatedWhenTheCalleeWouldEvaluateThem) {
  // The power evaluates base and exponent before the modulus.
  EXPECT_EQ(
      outcome([] {
        return text_of_integer(GMPInternals::powModInteger(div_zero(), integer(1), overflow()));
      }),
      "raised: divide by zero");
  EXPECT_EQ(
      outcome([] {
        return text_of_integer(GMPInternals::powModInteger(integer(2), div_zero(), overflow()));
      }),
      "raised: divide by zero");
  // The inverse of 0 has none whatever the modulus, which is never looked at.
  EXPECT_EQ(text_of_integer(GMPInternals::recipModInteger(integer(0), overflow())), "0");
  // With x = 3 the inverse needs the modulus, so the suspended conversion runs and the overflow
  // surfaces.
  EXPECT_EQ(outcome([] {
              return text_of_integer(GMPInternals::recipModInteger(integer(3), overflow()));
            }),
            "raised: arithmetic overflow");
}

// ---- Bits, equality and sizes -------------------------------------------------------------------

TEST(Bits, TestBitReadsTheIndexUnsigned) {
  // Limb 0 holds bits 0 and 63; limb 1 holds value 2, which is bit 64 + 1 = 65.
  Ref a = boxed({0x8000000000000001, 0x2});  // bits 0, 63 and 65
  struct Case {
    int64_t k;
    bool set;
  } cases[] = {{0, true},    {1, false},   {63, true},       {64, false}, {65, true},
               {127, false}, {128, false}, {1 << 20, false}, {-1, false}, {INT64_MIN, false}};
  // Indices past the two limbs, from 128 up, read False; so do -1 and INT64_MIN, which become huge
  // once read unsigned.
  for (const Case& c : cases)
    EXPECT_EQ(rts::eval(GMPInternals::testBitBigNat(a, c.k)).tag(),
              c.set ? Kiv::Types::True_con : Kiv::Types::False_con)
        << "bit " << c.k;
  // The empty magnitude has no limbs, so even bit 0 is False.
  EXPECT_EQ(rts::eval(GMPInternals::testBitBigNat(boxed({}), 0)).tag(), Kiv::Types::False_con);
}

TEST(Bits, PopCountCountsEveryLimb) {
  // 200 limb arrays from Values; each expected count is the sum of std::popcount over the limbs.
  Values values(7);
  for (int i = 0; i < 200; ++i) {
    Limbs l = values.limbs();
    int64_t expected = 0;
    for (uint64_t w : l) expected += std::popcount(w);
    EXPECT_EQ(GMPInternals::popCountBigNat(boxed(l)), expected);
  }
  // Three all-ones limbs hold 3·64 = 192 one bits.
  EXPECT_EQ(GMPInternals::popCountBigNat(boxed({kMax, kMax, kMax})), 192);
}

// [0, 1] is 2^64, not 0, and [5, 1] is not 5 since it has two limbs. Only the limb count and the
// single limb decide.
TEST(Equality, EqBigNatWordLooksAtTheLimbCount) {
  struct Case {
    Limbs a;
    uint64_t w;
    bool eq;
  } cases[] = {{{}, 0, true},   {{}, 1, false},       {{5}, 5, true},     {{5}, 0, false},
               {{5}, 6, false}, {{kMax}, kMax, true}, {{0, 1}, 0, false}, {{5, 1}, 5, false}};
  for (const Case& c : cases) {
    Ref a = boxed(c.a);
    EXPECT_EQ(rts::eval(GMPInternals::eqBigNatWord(a, c.w)).tag(),
              c.eq ? Kiv::Types::True_con : Kiv::Types::False_con)
        << c.a.size() << " limbs against " << c.w;
    // The _h form gives the same answer as a raw 1 or 0.
    EXPECT_EQ(GMPInternals::eqBigNatWord_h(a, c.w), int64_t(c.eq));
  }
}

TEST(Sizes, TheBaseIsTestedBeforeTheValueOfABigNatButNotOfAWord) {
  // 10^20 is 5·2^64 + 0x6bc75e2d63100000. Since 2^66 ≤ 10^20 < 2^67, it has 67 binary digits.
  Ref ten_pow_20 = boxed({0x6bc75e2d63100000, 0x5});  // 10^20
  struct Case {
    const char* what;
    std::function<std::string()> size;
    const char* expected;
  } cases[] = {
      {"10^20 in base 10",
       [&] { return std::to_string(GMPInternals::sizeInBaseBigNat(ten_pow_20, 10)); }, "21"},
      {"10^20 in base 2",
       [&] { return std::to_string(GMPInternals::sizeInBaseBigNat(ten_pow_20, 2)); }, "67"},
      {"2^64 in base 2^64 - 1",
       [&] {
         // 2^64 = 1·(2^64 - 1) + 1, so it has the two digits 1 and 1 in that base.
         return std::to_string(GMPInternals::sizeInBaseBigNat(boxed({0, 1}), kMax));
       },
       "2"},
      {"zero in base 10",
       [&] { return std::to_string(GMPInternals::sizeInBaseBigNat(boxed({}), 10)); }, "0"},
      {"zero in base 1",
       [&] { return std::to_string(GMPInternals::sizeInBaseBigNat(boxed({}), 1)); },
       "raised: arithmetic overflow"},
      {"5 in base 0", [&] { return std::to_string(GMPInternals::sizeInBaseBigNat(boxed({5}), 0)); },
       "raised: arithmetic overflow"},
      {"the value first",
       [&] { return std::to_string(GMPInternals::sizeInBaseBigNat(div_zero(), 1)); },
       "raised: divide by zero"},
      {"word 0 in base 1", [] { return std::to_string(GMPInternals::sizeInBaseWord_h(0, 1)); },
       "0"},
      {"word 0 in base 0", [] { return std::to_string(GMPInternals::sizeInBaseWord_h(0, 0)); },
       "0"},
      {"word 5 in base 1", [] { return std::to_string(GMPInternals::sizeInBaseWord_h(5, 1)); },
       "raised: arithmetic overflow"},
      {"word 999 in base 10",
       [] { return std::to_string(GMPInternals::sizeInBaseWord_h(999, 10)); }, "3"},
      {"word 1000 in base 10",
       [] { return std::to_string(GMPInternals::sizeInBaseWord_h(1000, 10)); }, "4"},
      {"word 2^64-1 in base 16",
       [] { return std::to_string(GMPInternals::sizeInBaseWord_h(kMax, 16)); }, "16"},
      {"integer -1000 in base 10",
       [] { return std::to_string(GMPInternals::sizeInBaseInteger(integer(-1000), 10)); }, "4"},
      {"integer 0 in base 1",
       [] { return std::to_string(GMPInternals::sizeInBaseInteger(integer(0), 1)); }, "0"},
  };
  // The BigNat form checks the base after evaluating the value, even when the value is 0. The Word
  // and Integer forms return 0 for 0 before looking at the base; -1000 counts by its magnitude.
  for (const Case& c : cases) EXPECT_EQ(outcome(c.size), c.expected) << c.what;
}

// The index reads limb k directly: 11, 22 and 33 are 11·(k + 1).
TEST(Limbs, IndexAndSizeReadTheArray) {
  Ref a = boxed({11, 22, 33});
  EXPECT_EQ(GMPInternals::sizeofBigNat_h(a), 3);
  EXPECT_EQ(GMPInternals::sizeofBigNat_h(boxed({})), 0);
  for (int64_t k = 0; k < 3; ++k)
    EXPECT_EQ(GMPInternals::indexBigNat_h(a, k), uint64_t(11 * (k + 1)));
}

TEST(Constants, ZeroAndOneAreKivAriths) {
  EXPECT_EQ(text_of_box(GMPInternals::zeroBigNat), "0");
  EXPECT_EQ(text_of_box(GMPInternals::oneBigNat), "1");
  // Evaluated, the module's constants are the very objects kiv-arith's zero and one are.
  EXPECT_EQ(rts::eval(GMPInternals::zeroBigNat).obj(), rts::eval(BigNat::bigNatZero).obj());
  EXPECT_EQ(rts::eval(GMPInternals::oneBigNat).obj(), rts::eval(BigNat::bigNatOne).obj());
}

// ---- Differences --------------------------------------------------------------------------------

TEST(Differences, ANegativeDifferenceRaisesUnderflowWithItsCallStack) {
  // Each expected stack entry is "throw", the file and the span from the call site, then
  // package:module.
  const std::string file = "libraries/kiv-mpcompat/src/Kiv/Integer/GMP/Internals";
  const std::string module = " kiv-mpcompat:Kiv.Integer.GMP.Internals";
  struct Case {
    const char* what;
    std::function<Ref()> minus;
    std::string entry;
  } cases[] = {
      {"minusBigNat 3 5", [] { return GMPInternals::minusBigNat(boxed({3}), boxed({5})); },
       "throw " + file + ":247:23-247:28" + module},
      {"minusBigNat 2^64 (2^64 + 1)",
       [] {
         return GMPInternals::minusBigNat(boxed({0, 1}), boxed({1, 1}));
       },
       "throw " + file + ":247:23-247:28" + module},
      {"minusBigNatWord 0 1", [] { return GMPInternals::minusBigNatWord(boxed({}), 1); },
       "throw " + file + ":253:23-253:28" + module},
      {"minusBigNatWord 7 2^64-1", [] { return GMPInternals::minusBigNatWord(boxed({7}), kMax); },
       "throw " + file + ":253:23-253:28" + module},
  };
  for (const Case& c : cases) {
    // Every evaluation of the raising point raises again, with the same stack.
    for (int again = 0; again < 2; ++again) {
      // raised gives the exception value, or a null Ref if nothing was raised.
      Ref se = raised(c.minus);
      ASSERT_FALSE(se.null()) << c.what;
      EXPECT_EQ(stack_entries(se), std::vector<std::string>{c.entry}) << c.what;
      // fromException at ArithException yields Just of the arithmetic exception, which must be the
      // underflow one.
      Ref x = rts::eval(rts::apply(Ex::fromException(Ex::Exception_ArithException), se));
      ASSERT_EQ(x.tag(), Kiv::Internal::Base::Just_con) << c.what;
      EXPECT_EQ(rts::eval(rts::field(x.obj(), 0)).obj(), rts::eval(rts::arith_underflow).obj());
    }
  }
  // Equal values give zero, the shared one.
  Ref zero = rts::eval(GMPInternals::minusBigNat(boxed({9, 9}), boxed({9, 9})));
  // A zero difference uses the shared zero BigNat# from bigNatZero_h, not a fresh one.
  EXPECT_EQ(rts::field(zero.obj(), 0).obj(), BigNat::bigNatZero_h().obj());
  // 2^64 - 1 is 18446744073709551615.
  EXPECT_EQ(text_of_box(GMPInternals::minusBigNatWord(boxed({0, 1}), 1)), "18446744073709551615");
}

// ---- Bytes --------------------------------------------------------------------------------------

TEST(Bytes, ImportAndExportTakeTheCountAfterTheAddress) {
  // 0x0102...0a, ten bytes: most significant first, and least significant first.
  uint8_t be[10], le[10];
  // be holds 1 to 10 in order; le holds the same bytes reversed.
  for (int i = 0; i < 10; ++i) be[i] = le[9 - i] = uint8_t(i + 1);
  const std::string value = "4759477275222530853130";  // 0x0102030405060708090a
  // The count comes right after the address. The flag that follows chooses the order: 1 reads most
  // significant first, 0 least significant first.
  EXPECT_EQ(text_of_box(GMPInternals::importBigNatFromAddr(be, 10, 1, World{})), value);
  EXPECT_EQ(text_of_box(GMPInternals::importBigNatFromAddr(le, 10, 0, World{})), value);
  EXPECT_EQ(text_of_integer(GMPInternals::importIntegerFromAddr(be, 10, 1, World{})), value);
  EXPECT_EQ(text_of_integer(GMPInternals::importIntegerFromAddr(le, 10, 0, World{})), value);

  // From a byte array at an offset: the offset before the count.
  Ref arr = rts::new_byte_array(13);
  // The value is placed at offset 3, leaving three bytes before it.
  std::copy(be, be + 10, rts::byte_array_contents(arr) + 3);
  EXPECT_EQ(text_of_box(GMPInternals::importBigNatFromByteArray(arr, 3, 10, 1)), value);
  // Offset 11 holds be[8] = 9 and be[9] = 10. Read least significant first, that is 0x0a09 = 2569.
  EXPECT_EQ(text_of_box(GMPInternals::importBigNatFromByteArray(arr, 11, 2, 0)), "2569");  // 0x0a09
  EXPECT_EQ(text_of_integer(GMPInternals::importIntegerFromByteArray(arr, 3, 10, 1)), value);
  // A top byte with its high bit set is still a positive value.
  uint8_t ff[9] = {0xff, 0, 0, 0, 0, 0, 0, 0, 0};
  // The first nine bytes become 0xff followed by eight zeros. Read most significant first, that is
  // 0xff·2^64, positive.
  std::copy(ff, ff + 9, rts::byte_array_contents(arr));
  EXPECT_EQ(text_of_integer(GMPInternals::importIntegerFromByteArray(arr, 0, 9, 1)),
            "4703919738795935662080");  // 0xff << 64

  // Writers yield the count as a boxed Word and write the magnitude of a negative Integer.
  Ref x = Integer::integerFromBigNatNeg_h(magnitude({0x030405060708090a, 0x0102}));
  uint8_t out[10] = {};
  EXPECT_EQ(kiv::to_word(GMPInternals::exportIntegerToAddr(x, out, 1, World{})), 10u);
  EXPECT_TRUE(std::equal(out, out + 10, be));
  EXPECT_EQ(kiv::to_word(GMPInternals::exportBigNatToAddr(boxed({0x030405060708090a, 0x0102}), out,
                                                          0, World{})),
            10u);
  EXPECT_TRUE(std::equal(out, out + 10, le));
  Ref marr = rts::new_byte_array(12);
  // 0x0102 takes two bytes, written most significant first from offset 2.
  EXPECT_EQ(kiv::to_word(
                GMPInternals::exportBigNatToMutableByteArray(boxed({0x0102}), marr, 2, 1, World{})),
            2u);
  EXPECT_EQ(rts::byte_array_contents(marr)[2], 1);
  EXPECT_EQ(rts::byte_array_contents(marr)[3], 2);
  // -0x0102 writes its magnitude least significant first at offset 5: 2, then 1.
  EXPECT_EQ(kiv::to_word(GMPInternals::exportIntegerToMutableByteArray(integer(-0x0102), marr, 5, 0,
                                                                       World{})),
            2u);
  EXPECT_EQ(rts::byte_array_contents(marr)[5], 2);
  EXPECT_EQ(rts::byte_array_contents(marr)[6], 1);
  // Zero has no bytes, so nothing is written and the count is 0.
  EXPECT_EQ(kiv::to_word(GMPInternals::exportIntegerToAddr(integer(0), out, 1, World{})), 0u);
}

// ---- Errors of kiv-arith ------------------------------------------------------------------------

TEST(Errors, DivisionByZeroIsKivAriths) {
  // Each division by a zero BigNat or a zero word must raise kiv-arith's divide by zero. The raw
  // word result is boxed with W_h, and the pair result is reduced to its first element, so each
  // case goes through text_of_box.
  std::function<Ref()> divisions[] = {
      [] { return GMPInternals::quotBigNat(boxed({5}), boxed({})); },
      [] {
        return GMPInternals::remBigNat(boxed({5, 5}), boxed({}));
      },
      [] { return GMPInternals::quotBigNatWord(boxed({5}), 0); },
      [] { return Kiv::Types::W_h(GMPInternals::remBigNatWord(boxed({5}), 0)); },
      [] { return std::get<0>(GMPInternals::quotRemBigNat(boxed({5}), boxed({}))); },
  };
  for (auto& f : divisions)
    EXPECT_EQ(outcome([&] { return text_of_box(f()); }), "raised: divide by zero");
}

}  // namespace
