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
namespace N = Kiv::Internal::Num;
namespace E = Kiv::Internal::Enum;
namespace S = Kiv::Internal::Show;
namespace R = Kiv::Internal::Read;
namespace T = Kiv::Types;
namespace I = Kiv::Num::Integer;

Ref Int(int64_t n) { return T::I_h(n); }
std::string text(Ref show, Ref x) { return kiv::to_string(rts::apply(S::show(show), x)); }
// A record's operation applied, shown; a raised exception shows as its text's first word.
template <class... As>
std::string result(Ref show, Ref op, As... args) {
  try {
    Ref r = rts::eval(rts::apply(op, args...));
    if (r.obj()->info_relaxed() == &Kiv::Tuple::Tuple2_info.info)
      return text(S::Show_Tuple2(show, show), r);
    return text(show, r);
  } catch (const rts::LangException& e) {
    std::string w = e.what();
    return "raise " + w.substr(0, w.find_first_of(" \n"));
  }
}

TEST(Num, IntegralOperationsOfMachineNumbersAndInteger) {
  constexpr int64_t mn = INT64_MIN;
  Ref i = N::Integral_Int;
  struct Case {
    Ref (*op)(Ref);
    int64_t a, b;
    const char* expected;
  } ints[] = {
      {N::quot, -7, 2, "-3"},
      {N::rem, -7, 2, "-1"},
      {N::div, -7, 2, "-4"},
      {N::mod, -7, 2, "1"},
      {N::mod, 7, -2, "-1"},
      {N::quotRem, -7, 2, "(-3,-1)"},
      {N::divMod, -7, 2, "(-4,1)"},
      {N::quot, mn, -1, "raise arithmetic"},
      {N::div, mn, -1, "raise arithmetic"},
      {N::rem, mn, -1, "0"},
      {N::mod, mn, -1, "0"},
      {N::quot, 1, 0, "raise divide"},
      {N::mod, 1, 0, "raise divide"},
      {N::divMod, 1, 0, "raise divide"},
  };
  for (const Case& c : ints)
    EXPECT_EQ(result(S::Show_Int, c.op(i), Int(c.a), Int(c.b)), c.expected) << c.a << " " << c.b;
  // Integral reaches Num and Ord through Real, Eq through Ord.
  Ref num = N::S_p1Real(N::S_p1Integral(i));
  Ref ord = N::S_p2Real(N::S_p1Integral(i));
  EXPECT_EQ(result(S::Show_Int, N::op_plus(num), Int(INT64_MAX), Int(1)), "-9223372036854775808");
  EXPECT_EQ(result(S::Show_Int, N::abs(num), Int(mn)), "-9223372036854775808");
  EXPECT_EQ(result(S::Show_Int, N::signum(num), Int(-5)), "-1");
  EXPECT_EQ(result(S::Show_Int, N::fromInteger(num), I::integerShiftL_h(I::integerOne, 64)), "0");
  EXPECT_EQ(kiv::compare(ord, Int(-1), Int(0)), std::strong_ordering::less);
  EXPECT_TRUE(kiv::equal(Kiv::Classes::S_p1Ord(ord), Int(3), Int(3)));
  EXPECT_EQ(result(S::Show_Integer, N::toInteger(i), Int(mn)), "-9223372036854775808");
  EXPECT_EQ(result(S::Show_Int, E::fromEnum(N::S_p2Integral(i)), Int(4)), "4");

  Ref w = N::Integral_Word;
  EXPECT_EQ(result(S::Show_Word, N::div(w), T::W_h(UINT64_MAX), T::W_h(2)), "9223372036854775807");
  EXPECT_EQ(result(S::Show_Word, N::negate(N::S_p1Real(N::S_p1Integral(w))), T::W_h(1)),
            "18446744073709551615");
  EXPECT_EQ(result(S::Show_Word, N::rem(w), T::W_h(1), T::W_h(0)), "raise divide");

  Ref z = N::Integral_Integer;
  Ref big = I::integerShiftL_h(I::integerFromInt_h(-3), 100);
  EXPECT_EQ(result(S::Show_Integer, N::divMod(z), big, I::integerFromInt_h(7)),
            "(-543278828669241172070015659447,1)");
  EXPECT_EQ(result(S::Show_Integer, N::op_star(N::S_p1Real(N::S_p1Integral(z))), big, big),
            "14462442398330912479877658831070463422699826944045135517712384");
  EXPECT_EQ(result(S::Show_Integer, N::quot(z), big, I::integerFromInt_h(0)), "raise divide");
}

std::string ints(Ref xs, size_t limit = 8) {
  std::string out;
  Ref c = rts::eval(xs);
  for (size_t n = 0; c.tag() == T::op_colon_con && n < limit;
       ++n, c = rts::eval(rts::field(c.obj(), 1)))
    out += text(S::Show_Int, rts::field(c.obj(), 0)) + " ";
  return out;
}

TEST(Num, EnumerationsOfIntStopAtTheBounds) {
  constexpr int64_t mx = INT64_MAX, mn = INT64_MIN;
  Ref e = E::Enum_Int;
  EXPECT_EQ(ints(rts::apply(E::enumFrom(e), Int(mx - 1))),
            "9223372036854775806 "
            "9223372036854775807 ");
  EXPECT_EQ(ints(rts::apply(E::enumFromThen(e), Int(mx - 4), Int(mx - 1))),
            "9223372036854775803 9223372036854775806 ");
  EXPECT_EQ(ints(rts::apply(E::enumFromThen(e), Int(mn + 3), Int(mn + 1))),
            "-9223372036854775805 -9223372036854775807 ");
  EXPECT_EQ(ints(rts::apply(E::enumFromThen(e), Int(mn), Int(mx))),
            "-9223372036854775808 "
            "9223372036854775807 ");
  EXPECT_EQ(ints(rts::apply(E::enumFromThenTo(e), Int(1), Int(1), Int(1)), 3), "1 1 1 ");
  EXPECT_EQ(ints(rts::apply(E::enumFromThenTo(e), Int(1), Int(1), Int(0))), "");
  EXPECT_EQ(ints(rts::apply(E::enumFromThenTo(e), Int(1), Int(3), Int(2))), "1 ");
  EXPECT_EQ(ints(rts::apply(E::enumFromThenTo(e), Int(5), Int(3), Int(-2))), "5 3 1 -1 ");
  EXPECT_EQ(ints(rts::apply(E::enumFromTo(e), Int(3), Int(2))), "");
  EXPECT_EQ(result(S::Show_Int, E::succ(e), Int(mx)), "raise succ{Int}:");
  EXPECT_EQ(result(S::Show_Int, E::pred(e), Int(mn)), "raise pred{Int}:");
  EXPECT_EQ(result(S::Show_Word, E::toEnum(E::Enum_Word), Int(-1)), "raise toEnum{Word}:");
  EXPECT_EQ(result(S::Show_Word, E::pred(E::Enum_Word), T::W_h(0)), "raise pred{Word}:");
  EXPECT_EQ(text(S::Show_Word, E::maxBound(E::Bounded_Word)), "18446744073709551615");
  // Integer ranges have no end.
  Ref from = rts::apply(E::enumFromThen(E::Enum_Integer), I::integerFromInt_h(mx),
                        I::integerFromInt_h(mx - 1) /* down */);
  Ref c = rts::eval(from);
  for (int k = 0; k < 3; ++k) c = rts::eval(rts::field(c.obj(), 1));
  EXPECT_EQ(text(S::Show_Integer, rts::field(c.obj(), 0)), "9223372036854775804");
}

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
  Ref pos = I::integerShiftL_h(I::integerOne, 200), neg = I::integerNegate(pos);
  EXPECT_EQ(text(S::Show_Integer, pos), gmp_text("+", 200));
  EXPECT_EQ(text(S::Show_Integer, neg), gmp_text("-", 200));
  EXPECT_EQ(kiv::to_string(rts::apply(S::showsPrec(S::Show_Integer), Int(7), neg, T::Nil)),
            "(" + gmp_text("-", 200) + ")");
  EXPECT_EQ(kiv::to_string(rts::apply(S::showsPrec(S::Show_Integer), Int(6), neg, T::Nil)),
            gmp_text("-", 200));
  EXPECT_EQ(text(S::Show_Natural, I::integerToNatural(pos)), gmp_text("+", 200));
  for (Ref x : {pos, neg, I::integerFromInt_h(0), I::integerFromInt_h(INT64_MIN)})
    EXPECT_TRUE(
        I::integerEq_h(R::read(R::Read_Integer, rts::apply(S::show(S::Show_Integer), x)), x));
  // A negative number needs parentheses at argument precedence.
  EXPECT_EQ(
      rts::eval(rts::apply(R::readsPrec(R::Read_Integer), Int(7), kiv::make_string("-5"))).tag(),
      1u);
}

TEST(Num, ReadOfShowOfRandomIntegers) {
  std::mt19937_64 rng(5);
  for (int i = 0; i < 100000; ++i) {
    Ref x = I::integerFromInt_h(int64_t(rng()));
    if (i % 4 == 0)
      x = I::integerMul(
          x, I::integerShiftL_h(I::integerFromInt_h(int64_t(rng())), unsigned(rng() % 200)));
    ASSERT_TRUE(
        I::integerEq_h(R::read(R::Read_Integer, rts::apply(S::show(S::Show_Integer), x)), x));
  }
}

}  // namespace
