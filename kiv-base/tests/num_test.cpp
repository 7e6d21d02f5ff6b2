// The number and enumeration records of Int, Word and Integer, and the text of Integer and
// Natural.
#include "Kiv/Internal/Num.hpp"

#include <gmp.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "Kiv/Classes.hpp"
#include "Kiv/Internal/Enum.hpp"
#include "Kiv/Internal/Read.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Num/Integer.hpp"
#include "Kiv/Tuple.hpp"
#include "kiv/kiv.hpp"

namespace {

using rts::Ref;
namespace InternalNum = Kiv::Internal::Num;
namespace Enum = Kiv::Internal::Enum;
namespace Show = Kiv::Internal::Show;
namespace Read = Kiv::Internal::Read;
namespace KT = Kiv::Types;
namespace Integer = Kiv::Num::Integer;

// Wraps a machine integer as an Int value, so the tables below can be written in plain int64_t.
Ref Int(int64_t n) { return KT::I_h(n); }
// Applies the record's show to x and brings the resulting character list back as a native string.
std::string text(Ref show, Ref x) { return kiv::to_string(rts::apply(Show::show(show), x)); }
// A record's operation applied, shown; a raised exception shows as its text's first word.
template <class... As>
std::string result(Ref show, Ref op, As... args) {
  // A raised language exception is caught here, so one failing case is reported as an ordinary
  // mismatch instead of ending the test.
  try {
    Ref r = rts::eval(rts::apply(op, args...));
    // A pair is recognised by its info pointer and shown with a Show record for pairs built from
    // the same record twice, so quotRem and divMod come out as "(-3,-1)".
    if (r.obj()->info_relaxed() == &Kiv::Tuple::Tuple2_info.info)
      return text(Show::Show_Tuple2(show, show), r);
    return text(show, r);
  } catch (const rts::LangException& e) {
    std::string w = e.what();
    // Keeps the text up to the first space or line feed: a division by zero shows as "raise
    // divide", and an error text starting "succ{Int}:" as "raise succ{Int}:".
    return "raise " + w.substr(0, w.find_first_of(" \n"));
  }
}

TEST(Num, IntegralOperationsOfMachineNumbersAndInteger) {
  constexpr int64_t mn = INT64_MIN;
  Ref i = InternalNum::Integral_Int;
  struct Case {
    Ref (*op)(Ref);
    int64_t a, b;
    // Either the shown result or "raise" and the first word of the exception's text.
    const char* expected;
  } ints[] = {
      {InternalNum::quot, -7, 2, "-3"},
      {InternalNum::rem, -7, 2, "-1"},
      {InternalNum::div, -7, 2, "-4"},
      {InternalNum::mod, -7, 2, "1"},
      {InternalNum::mod, 7, -2, "-1"},
      {InternalNum::quotRem, -7, 2, "(-3,-1)"},
      {InternalNum::divMod, -7, 2, "(-4,1)"},
      {InternalNum::quot, mn, -1, "raise arithmetic"},
      {InternalNum::div, mn, -1, "raise arithmetic"},
      {InternalNum::rem, mn, -1, "0"},
      {InternalNum::mod, mn, -1, "0"},
      {InternalNum::quot, 1, 0, "raise divide"},
      {InternalNum::mod, 1, 0, "raise divide"},
      {InternalNum::divMod, 1, 0, "raise divide"},
  };
  for (const Case& c : ints)
    EXPECT_EQ(result(Show::Show_Int, c.op(i), Int(c.a), Int(c.b)), c.expected) << c.a << " " << c.b;
  // Integral reaches Num and Ord through Real, Eq through Ord.
  Ref num = InternalNum::S_p1Real(InternalNum::S_p1Integral(i));
  Ref ord = InternalNum::S_p2Real(InternalNum::S_p1Integral(i));
  // Int addition wraps: INT64_MAX + 1 is INT64_MIN, and abs of INT64_MIN stays negative for the
  // same reason.
  EXPECT_EQ(result(Show::Show_Int, InternalNum::op_plus(num), Int(INT64_MAX), Int(1)),
            "-9223372036854775808");
  EXPECT_EQ(result(Show::Show_Int, InternalNum::abs(num), Int(mn)), "-9223372036854775808");
  EXPECT_EQ(result(Show::Show_Int, InternalNum::signum(num), Int(-5)), "-1");
  // fromInteger keeps the low 64 bits, so 2^64 becomes 0.
  EXPECT_EQ(result(Show::Show_Int, InternalNum::fromInteger(num),
                   Integer::integerShiftL_h(Integer::integerOne, 64)),
            "0");
  EXPECT_EQ(kiv::compare(ord, Int(-1), Int(0)), std::strong_ordering::less);
  EXPECT_TRUE(kiv::equal(Kiv::Classes::S_p1Ord(ord), Int(3), Int(3)));
  EXPECT_EQ(result(Show::Show_Integer, InternalNum::toInteger(i), Int(mn)), "-9223372036854775808");
  EXPECT_EQ(result(Show::Show_Int, Enum::fromEnum(InternalNum::S_p2Integral(i)), Int(4)), "4");

  Ref w = InternalNum::Integral_Word;
  // UINT64_MAX div 2 is 2^63 - 1; negating Word 1 wraps to 2^64 - 1.
  EXPECT_EQ(result(Show::Show_Word, InternalNum::div(w), KT::W_h(UINT64_MAX), KT::W_h(2)),
            "9223372036854775807");
  EXPECT_EQ(
      result(Show::Show_Word,
             InternalNum::negate(InternalNum::S_p1Real(InternalNum::S_p1Integral(w))), KT::W_h(1)),
      "18446744073709551615");
  EXPECT_EQ(result(Show::Show_Word, InternalNum::rem(w), KT::W_h(1), KT::W_h(0)), "raise divide");

  Ref z = InternalNum::Integral_Integer;
  // big is -3 * 2^100; divMod by 7 rounds down and leaves a non-negative remainder of 1, and
  // big*big is 9 * 2^200.
  Ref big = Integer::integerShiftL_h(Integer::integerFromInt_h(-3), 100);
  EXPECT_EQ(result(Show::Show_Integer, InternalNum::divMod(z), big, Integer::integerFromInt_h(7)),
            "(-543278828669241172070015659447,1)");
  EXPECT_EQ(
      result(Show::Show_Integer,
             InternalNum::op_star(InternalNum::S_p1Real(InternalNum::S_p1Integral(z))), big, big),
      "14462442398330912479877658831070463422699826944045135517712384");
  EXPECT_EQ(result(Show::Show_Integer, InternalNum::quot(z), big, Integer::integerFromInt_h(0)),
            "raise divide");
}

// Shows at most limit elements, each followed by a space, so endless lists still end; an empty
// list gives "".
std::string ints(Ref xs, size_t limit = 8) {
  std::string out;
  Ref c = rts::eval(xs);
  for (size_t n = 0; c.tag() == KT::op_colon_con && n < limit;
       ++n, c = rts::eval(rts::field(c.obj(), 1)))
    out += text(Show::Show_Int, rts::field(c.obj(), 0)) + " ";
  return out;
}

TEST(Num, EnumerationsOfIntStopAtTheBounds) {
  constexpr int64_t mx = INT64_MAX, mn = INT64_MIN;
  Ref e = Enum::Enum_Int;
  // Counting up from INT64_MAX - 1 stops at INT64_MAX instead of wrapping to INT64_MIN.
  EXPECT_EQ(ints(rts::apply(Enum::enumFrom(e), Int(mx - 1))),
            "9223372036854775806 "
            "9223372036854775807 ");
  EXPECT_EQ(ints(rts::apply(Enum::enumFromThen(e), Int(mx - 4), Int(mx - 1))),
            "9223372036854775803 9223372036854775806 ");
  EXPECT_EQ(ints(rts::apply(Enum::enumFromThen(e), Int(mn + 3), Int(mn + 1))),
            "-9223372036854775805 -9223372036854775807 ");
  // The step from INT64_MIN to INT64_MAX is so large that one step passes the bound, leaving two
  // elements.
  EXPECT_EQ(ints(rts::apply(Enum::enumFromThen(e), Int(mn), Int(mx))),
            "-9223372036854775808 "
            "9223372036854775807 ");
  // A zero step with the limit reached repeats forever, so only three are taken; with the limit
  // below the start it yields nothing.
  EXPECT_EQ(ints(rts::apply(Enum::enumFromThenTo(e), Int(1), Int(1), Int(1)), 3), "1 1 1 ");
  EXPECT_EQ(ints(rts::apply(Enum::enumFromThenTo(e), Int(1), Int(1), Int(0))), "");
  EXPECT_EQ(ints(rts::apply(Enum::enumFromThenTo(e), Int(1), Int(3), Int(2))), "1 ");
  // Step -2 from 5 stops at -1 because the next, -3, is below -2.
  EXPECT_EQ(ints(rts::apply(Enum::enumFromThenTo(e), Int(5), Int(3), Int(-2))), "5 3 1 -1 ");
  EXPECT_EQ(ints(rts::apply(Enum::enumFromTo(e), Int(3), Int(2))), "");
  EXPECT_EQ(result(Show::Show_Int, Enum::succ(e), Int(mx)), "raise succ{Int}:");
  EXPECT_EQ(result(Show::Show_Int, Enum::pred(e), Int(mn)), "raise pred{Int}:");
  EXPECT_EQ(result(Show::Show_Word, Enum::toEnum(Enum::Enum_Word), Int(-1)), "raise toEnum{Word}:");
  EXPECT_EQ(result(Show::Show_Word, Enum::pred(Enum::Enum_Word), KT::W_h(0)), "raise pred{Word}:");
  EXPECT_EQ(text(Show::Show_Word, Enum::maxBound(Enum::Bounded_Word)), "18446744073709551615");
  // Integer ranges have no end.
  Ref from = rts::apply(Enum::enumFromThen(Enum::Enum_Integer), Integer::integerFromInt_h(mx),
                        Integer::integerFromInt_h(mx - 1) /* down */);
  Ref c = rts::eval(from);
  // Three tails reach the fourth element, INT64_MAX - 3.
  for (int k = 0; k < 3; ++k) c = rts::eval(rts::field(c.obj(), 1));
  EXPECT_EQ(text(Show::Show_Integer, rts::field(c.obj(), 0)), "9223372036854775804");
}

// Decimal text of 2^bits, negated when sign starts with '-', computed by GMP as a reference
// independent of the library under test.
std::string gmp_text(const char* sign, unsigned bits) {
  mpz_t z;
  mpz_init(z);
  mpz_ui_pow_ui(z, 2, bits);
  if (*sign == '-') mpz_neg(z, z);
  char* s = mpz_get_str(nullptr, 10, z);
  std::string out = s;
  free(s);
  mpz_clear(z);
  return out;
}

TEST(Num, TextOfIntegerAndNatural) {
  Ref pos = Integer::integerShiftL_h(Integer::integerOne, 200), neg = Integer::integerNegate(pos);
  EXPECT_EQ(text(Show::Show_Integer, pos), gmp_text("+", 200));
  EXPECT_EQ(text(Show::Show_Integer, neg), gmp_text("-", 200));
  // At precedence 7 a negative number is parenthesised, at 6 it is not.
  EXPECT_EQ(kiv::to_string(rts::apply(Show::showsPrec(Show::Show_Integer), Int(7), neg, KT::Nil)),
            "(" + gmp_text("-", 200) + ")");
  EXPECT_EQ(kiv::to_string(rts::apply(Show::showsPrec(Show::Show_Integer), Int(6), neg, KT::Nil)),
            gmp_text("-", 200));
  EXPECT_EQ(text(Show::Show_Natural, Integer::integerToNatural(pos)), gmp_text("+", 200));
  // Zero and INT64_MIN are included as the edge values of show and read.
  for (Ref x : {pos, neg, Integer::integerFromInt_h(0), Integer::integerFromInt_h(INT64_MIN)})
    EXPECT_TRUE(Integer::integerEq_h(
        Read::read(Read::Read_Integer, rts::apply(Show::show(Show::Show_Integer), x)), x));
  // A negative number needs parentheses at argument precedence.
  EXPECT_EQ(
      rts::eval(rts::apply(Read::readsPrec(Read::Read_Integer), Int(7), kiv::make_string("-5")))
          .tag(),
      1u);
}

TEST(Num, ReadOfShowOfRandomIntegers) {
  // A fixed seed makes every run check the same values.
  std::mt19937_64 rng(5);
  for (int i = 0; i < 100000; ++i) {
    Ref x = Integer::integerFromInt_h(int64_t(rng()));
    // Every fourth value is multiplied by a random Int shifted by up to 199 bits, so these reach
    // well past one machine word.
    if (i % 4 == 0)
      x = Integer::integerMul(x, Integer::integerShiftL_h(Integer::integerFromInt_h(int64_t(rng())),
                                                          unsigned(rng() % 200)));
    ASSERT_TRUE(Integer::integerEq_h(
        Read::read(Read::Read_Integer, rts::apply(Show::show(Show::Show_Integer), x)), x));
  }
}

}  // namespace
