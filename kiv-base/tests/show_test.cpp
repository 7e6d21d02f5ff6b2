// Textual forms of the standard types: numbers, characters, strings, floating point, records.
#include "Kiv/Internal/Show.hpp"

#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Types.hpp"
#include "Kiv/Num/Integer.hpp"
#include "Kiv/Tuple.hpp"
#include "kiv/kiv.hpp"

namespace {

using rts::Ref;
namespace Show = Kiv::Internal::Show;
namespace KT = Kiv::Types;
namespace KI = Kiv::Internal::Types;
namespace KB = Kiv::Internal::Base;

// showsPrec is given an empty tail, so the result is exactly the text of x; show below takes no
// precedence at all.
std::string shows_prec(Ref record, int64_t p, Ref x) {
  return kiv::to_string(rts::apply(Show::showsPrec(record), KT::I_h(p), x, KT::Nil));
}
std::string show(Ref record, Ref x) { return kiv::to_string(rts::apply(Show::show(record), x)); }

TEST(Show, MachineNumbers) {
  struct Case {
    Ref record, value;
    int64_t prec;
    const char* text;
  } cases[] = {
      {Show::Show_Int, KT::I_h(-1), 9, "(-1)"},
      {Show::Show_Int, KT::I_h(-1), 6, "-1"},
      {Show::Show_Int, KT::I_h(INT64_MIN), 0, "-9223372036854775808"},
      {Show::Show_Word, KT::W_h(UINT64_MAX), 11, "18446744073709551615"},
      {Show::Show_Word, KT::W_h(0), 0, "0"},
      {Show::Show_Int8, KI::I8_h(-128), 7, "(-128)"},
      {Show::Show_Int16, KI::I16_h(INT16_MAX), 11, "32767"},
      {Show::Show_Int32, KI::I32_h(INT32_MIN), 0, "-2147483648"},
      {Show::Show_Int64, KI::I64_h(INT64_MAX), 0, "9223372036854775807"},
      {Show::Show_Word8, KI::W8_h(255), 0, "255"},
      {Show::Show_Word16, KI::W16_h(65535), 0, "65535"},
      {Show::Show_Word32, KI::W32_h(UINT32_MAX), 0, "4294967295"},
      {Show::Show_Word64, KI::W64_h(UINT64_MAX), 0, "18446744073709551615"},
  };
  // A negative value is parenthesised once the precedence is above 6: -1 at 9 and -128 at 7 get
  // parentheses, while -1 at 6 does not, and non-negative values never do, even at 11.
  for (const Case& c : cases) EXPECT_EQ(shows_prec(c.record, c.prec, c.value), c.text) << c.text;
}

// Integers at the edges of their representation (small, one limb, several), with the sign, the
// parentheses and the text after them; then random values of up to 40 limbs against GMP's own
// decimal form.
TEST(Show, IntegersAtEveryWidth) {
  namespace Integer = Kiv::Num::Integer;
  // Builds an Integer from decimal text as x = x * 10 + d, so the expected value does not depend
  // on any reader; a leading '-' is skipped (the bool adds 1 to the pointer) and applied by
  // negating at the end.
  auto big = [](const char* digits) {
    Ref x = Integer::integerFromInt_h(0), ten = Integer::integerFromInt_h(10);
    bool negative = *digits == '-';
    for (const char* d = digits + negative; *d; ++d)
      x = Integer::integerAdd(Integer::integerMul(x, ten), Integer::integerFromInt_h(*d - '0'));
    return negative ? Integer::integerNegate(x) : x;
  };
  // The tail "!" checks that showsPrec puts its text in front of the string it is given instead of
  // replacing it.
  auto text = [](int64_t p, Ref x) {
    return kiv::to_string(
        rts::apply(Show::showsPrec(Show::Show_Integer), KT::I_h(p), x, kiv::make_string("!")));
  };
  struct Case {
    const char* digits;
    int64_t prec;
    const char* text;
  } cases[] = {
      {"0", 11, "0!"},
      {"-1", 6, "-1!"},
      {"-1", 7, "(-1)!"},
      {"-9223372036854775808", 0, "-9223372036854775808!"},
      {"9223372036854775808", 11, "9223372036854775808!"},
      {"-9223372036854775809", 7, "(-9223372036854775809)!"},
      {"18446744073709551616", 0, "18446744073709551616!"},
      {"-340282366920938463463374607431768211456", 11,
       "(-340282366920938463463374607431768211456)!"},
  };
  // The cases cross INT64_MIN, one past INT64_MAX and larger values, each with and without
  // parentheses at precedence 7 and 11.
  for (const Case& c : cases) EXPECT_EQ(text(c.prec, big(c.digits)), c.text) << c.digits;

  gmp_randstate_t state;
  gmp_randinit_default(state);
  mpz_t z;
  mpz_init(z);
  for (int round = 0; round < 50; ++round) {
    // Round r draws a value of up to 1 + 53r bits, so up to 2598 bits by round 49; every third
    // value is negated to cover the sign.
    mpz_urandomb(z, state, mp_bitcnt_t(1 + round * 53));
    if (round % 3 == 0) mpz_neg(z, z);
    // mpz_sizeinbase can overstate the decimal length by one, and the sign and terminating NUL
    // need room, hence the 2 extra; the string is then cut to what mpz_get_str actually wrote.
    std::string expected(mpz_sizeinbase(z, 10) + 2, '\0');
    expected.resize(std::strlen(mpz_get_str(expected.data(), 10, z)));
    // Each random value is rebuilt from GMP's digits through big and shown back, so show must
    // reproduce GMP's decimal form followed by the tail.
    EXPECT_EQ(text(0, big(expected.c_str())), expected + "!") << round;
  }
  mpz_clear(z);
  gmp_randclear(state);
}

TEST(Show, FloatingPointShortestDigits) {
  struct Case {
    double x;
    int64_t prec;
    const char* text;
  } cases[] = {
      {0.1, 0, "0.1"},
      {1.0e-2, 0, "1.0e-2"},
      {1.0e7, 0, "1.0e7"},
      {9999999.0, 0, "9999999.0"},
      {5.0e-324, 0, "5.0e-324"},
      {1.7976931348623157e308, 0, "1.7976931348623157e308"},
      {123.456, 0, "123.456"},
      {1.0, 0, "1.0"},
      {0.0, 0, "0.0"},
      {-0.0, 0, "-0.0"},
      {-0.0, 7, "(-0.0)"},
      {-2.5, 6, "-2.5"},
      {std::numeric_limits<double>::quiet_NaN(), 11, "NaN"},
      {std::numeric_limits<double>::infinity(), 0, "Infinity"},
      {-std::numeric_limits<double>::infinity(), 7, "(-Infinity)"},
  };
  // Shortest digits, with exponent form below 0.1 and from 1.0e7 up: 9999999.0 stays plain while
  // 1.0e7 does not. Negative zero keeps its sign and is parenthesised at 7 like any negative; NaN
  // never is, even at 11.
  for (const Case& c : cases)
    EXPECT_EQ(shows_prec(Show::Show_Double, c.prec, KT::D_h(c.x)), c.text) << c.text;
  // Float gets its own shortest text, so 0.1f shows as "0.1" rather than the digits of its wider
  // double value.
  EXPECT_EQ(show(Show::Show_Float, KT::F_h(0.1f)), "0.1");
  EXPECT_EQ(show(Show::Show_Float, KT::F_h(3.4028235e38f)), "3.4028235e38");
}

TEST(Show, CharactersAndStringsEscapeAsLiterals) {
  struct Case {
    std::u32string s;
    const char* text;
  } strings[] = {
      {U"caf\u00e9", "\"caf\\233\""},
      {U"\x0eH", "\"\\SO\\&H\""},
      {U"\x0e"
       U"A",
       "\"\\SOA\""},
      {U"\u04d25", "\"\\1234\\&5\""},
      {U"\u04d2x", "\"\\1234x\""},
      {U"\x7f", "\"\\DEL\""},
      {U"a\"b\\c\n\t\x01", "\"a\\\"b\\\\c\\n\\t\\SOH\""},
      {U"'", "\"'\""},
      {U"", "\"\""},
  };
  // Characters past ASCII are written as decimal escapes (233 for é), and \& follows a numeric
  // escape before a digit, or \SO before H, so the literal reads back unchanged.
  for (const Case& c : strings)
    EXPECT_EQ(show(Show::Show_List_Char, kiv::make_string(c.s)), c.text) << c.text;
  // In a character literal the single quote is escaped and the double quote is not; in a string it
  // is the other way round, as the "'" case above shows.
  EXPECT_EQ(show(Show::Show_Char, KT::C_h('\'')), "'\\''");
  EXPECT_EQ(show(Show::Show_Char, KT::C_h('"')), "'\"'");
  EXPECT_EQ(show(Show::Show_Char, KT::C_h(0x1234)), "'\\4660'");
  // A list of characters is shown as a string.
  EXPECT_EQ(show(Show::Show_List(Show::Show_Char), kiv::make_string("hi")), "\"hi\"");
}

TEST(Show, ComposedTypes) {
  Ref pair_list = kiv::make_list({kiv::make_tuple(KT::I_h(1), kiv::make_string("a"))});
  EXPECT_EQ(
      show(Show::Show_List(Show::Show_Tuple2(Show::Show_Int, Show::Show_List_Char)), pair_list),
      "[(1,\"a\")]");
  // Just shows its argument at precedence 11, so -3 gets parentheses; at outer precedence 11 the
  // whole application is parenthesised, while the bare constructor Nothing is not. Tuple
  // components show without parentheses, as -2 does.
  EXPECT_EQ(show(Show::Show_Maybe(Show::Show_Int), KB::Just(KT::I_h(-3))), "Just (-3)");
  EXPECT_EQ(shows_prec(Show::Show_Maybe(Show::Show_Int), 11, KB::Just(KT::I_h(3))), "(Just 3)");
  EXPECT_EQ(shows_prec(Show::Show_Maybe(Show::Show_Int), 11, KB::Nothing), "Nothing");
  EXPECT_EQ(
      show(Show::Show_Maybe(Show::Show_Maybe(Show::Show_Int)), KB::Just(KB::Just(KT::I_h(3)))),
      "Just (Just 3)");
  EXPECT_EQ(show(Show::Show_Tuple3(Show::Show_Bool, Show::Show_Unit, Show::Show_Int),
                 kiv::make_tuple(KT::True, Kiv::Tuple::Unit, KT::I_h(-2))),
            "(True,(),-2)");
  EXPECT_EQ(show(Show::Show_List(Show::Show_Int), KT::Nil), "[]");
  // A pointer shows as 0x and sixteen zero-padded hex digits.
  EXPECT_EQ(show(Show::Show_Ptr, KI::Ptr(reinterpret_cast<rts::Addr>(0xbeef))),
            "0x000000000000beef");
}

Ref raise_seven() { rts::raise(KT::I_h(7)); }

TEST(Show, PartialResultsOfFailingElements) {
  // The text of a list is made as it is read: the elements before one that raises come out.
  Ref boom = kiv::suspend<raise_seven>();
  Ref xs = kiv::make_list({KT::I_h(1), boom});
  Ref text = rts::apply(Show::show(Show::Show_List(Show::Show_Int)), xs);
  Ref cell = rts::eval(text);
  std::string seen;
  // Walks the lazily made text a cell at a time; forcing the second element raises partway
  // through, after "[1," has been collected.
  EXPECT_THROW(for (; cell.tag() == KT::op_colon_con; cell = rts::eval(rts::field(cell.obj(), 1)))
                   seen += char(kiv::to_char(rts::field(cell.obj(), 0))),
               rts::LangException);
  EXPECT_EQ(seen, "[1,");
}

// The elements' text notes how deep the native stack is each time.
uintptr_t lowest, highest;
// Records the address of a local to track how deep the native stack is at each element, then shows
// the Integer at precedence 0 onto s.
Ref noting_shows(Ref n, Ref s) {
  char here;
  auto at = reinterpret_cast<uintptr_t>(&here);
  lowest = std::min(lowest, at);
  highest = std::max(highest, at);
  return rts::apply(Show::showsPrec(Show::Show_Integer), KT::I_h(0), n, s);
}
// The three functions fill the Show record's slots: showsPrec ignores its precedence, show uses an
// empty tail, and the list form goes through showList__ with the noting function.
Ref noting_shows_prec(Ref, Ref n, Ref s) { return noting_shows(n, s); }
Ref noting_show(Ref n) { return noting_shows(n, KT::Nil); }
Ref noting_show_list(Ref xs, Ref s) { return Show::showList__(RTS_FUN(noting_shows), xs, s); }

// The Integers from n to kCount - 1, made as they are read.
constexpr int64_t kCount = int64_t(rts::gc_stress_size(1000000, 20000));
// Each tail is a thunk for the next count, so cells exist only as they are read, and the list ends
// at kCount.
Ref count_from(Ref n) {
  int64_t k = kiv::to_int(n);
  if (k == kCount) return KT::Nil;
  return KT::op_colon(Kiv::Num::Integer::integerFromInt_h(k),
                      rts::thunk<count_from>(KT::I_h(k + 1)));
}

TEST(Show, LongListIsReadCellByCellInConstantStack) {
  // A million Integers shown and consumed as they are produced.
  lowest = UINTPTR_MAX;
  highest = 0;
  Ref elem = rts::construct(&Show::C_Show_info.info, 1, RTS_FUN(noting_shows_prec),
                            RTS_FUN(noting_show), RTS_FUN(noting_show_list));
  size_t chars = 0, digits = 0;
  // Only the cell in hand is kept: the text read so far can be collected.  The function is made
  // before the list, which is made last, in the call.
  Ref show = Show::show(Show::Show_List(elem));
  for (Ref cell = rts::eval(rts::apply(show, rts::thunk<count_from>(KT::I_h(0))));
       cell.tag() == KT::op_colon_con; cell = rts::eval(rts::field(cell.obj(), 1))) {
    ++chars;
    char32_t c = kiv::to_char(rts::field(cell.obj(), 0));
    if (c >= '0' && c <= '9') ++digits;
  }
  // Every count from 0 to kCount - 1 has as many digits as its decimal text.
  size_t expected_digits = 0;
  for (int64_t k = 0; k < kCount; ++k) expected_digits += std::to_string(k).size();
  EXPECT_EQ(digits, expected_digits);
  // The text is the digits, kCount - 1 commas and the two brackets: for kCount 3, "[0,1,2]" has 3
  // digits, 2 commas and 2 brackets, 7 characters.
  EXPECT_EQ(chars, expected_digits + size_t(kCount - 1) + 2u);
  // A spread under 16 KiB over every element shows the list's text is made without native
  // recursion per element.
  EXPECT_LT(highest - lowest, 16u * 1024);
}

}  // namespace
