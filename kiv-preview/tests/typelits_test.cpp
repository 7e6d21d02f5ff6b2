// Singleton characters and symbols: append and cons as lazy as the list operations, code points
// both ways, and the invalid-character error for a natural that is no code point, however large.
#include <gtest/gtest.h>

#include <string>

#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Num/Natural.hpp"
#include "Kiv/Prim/Exception.hpp"
#include "Kiv/TypeLits/Experimental.hpp"
#include "kiv/kiv.hpp"

namespace {

using rts::Ref;
namespace TypeLitsExperimental = Kiv::TypeLits::Experimental;
namespace Natural = Kiv::Num::Natural;
namespace Ex = Kiv::Internal::Exception;

// Evidence nobody may look at.
const Ref kEvidence = Kiv::Prim::Exception::raiseOverflow;

Ref natural(uint64_t hi, uint64_t lo) { return Natural::naturalFromWord2_h(hi, lo); }

TEST(Symbols, AppendAndConsBuildLazily) {
  EXPECT_EQ(kiv::to_string(TypeLitsExperimental::appendSSymbol(kiv::make_string("ab"),
                                                               kiv::make_string("cd"))),
            "abcd");
  EXPECT_EQ(kiv::to_string(
                TypeLitsExperimental::appendSSymbol(kiv::make_string(""), kiv::make_string("cd"))),
            "cd");
  // The second symbol is not looked at until the first is used up, and is then the tail itself.
  Ref bottom = Kiv::Prim::Exception::raiseDivZero;
  Ref ab = rts::eval(TypeLitsExperimental::appendSSymbol(kiv::make_string("ab"), bottom));
  EXPECT_EQ(kiv::to_char(rts::field(ab.obj(), 0)), U'a');
  Ref b = rts::eval(rts::field(ab.obj(), 1));
  EXPECT_EQ(kiv::to_char(rts::field(b.obj(), 0)), U'b');
  EXPECT_THROW((void)rts::eval(rts::field(b.obj(), 1)), rts::LangException);
  Ref cd = rts::eval(kiv::make_string("cd"));
  Ref rest = rts::field(
      rts::eval(TypeLitsExperimental::appendSSymbol(kiv::make_string("a"), cd)).obj(), 1);
  EXPECT_EQ(rts::eval(rest).obj(), cd.obj());

  // One cell, neither part evaluated.
  Ref c = Kiv::Prim::Exception::raiseOverflow, s = Kiv::Prim::Exception::raiseDivZero;
  Ref cell = rts::eval(TypeLitsExperimental::consSSymbol(c, s));
  EXPECT_EQ(cell.tag(), Kiv::Types::op_colon_con);
  EXPECT_EQ(rts::field(cell.obj(), 0).bits, c.bits);
  EXPECT_EQ(rts::field(cell.obj(), 1).bits, s.bits);
  EXPECT_EQ(
      kiv::to_string(TypeLitsExperimental::consSSymbol(kiv::make_char(U'x'), Kiv::Types::Nil)),
      "x");
}

TEST(Characters, CodePointsBothWays) {
  for (char32_t c : {U'\0', U'A', U'é', U'\uFFFF', U'\U0010FFFF'}) {
    Ref n = rts::eval(TypeLitsExperimental::sCharToSNat(kiv::make_char(c)));
    ASSERT_EQ(n.tag(), Natural::NS_con);
    EXPECT_EQ(Natural::naturalToWord_h(n), uint64_t(c));
    EXPECT_EQ(kiv::to_char(TypeLitsExperimental::sNatToSChar(kEvidence, n)), c);
  }
}

TEST(Characters, ANaturalBeyondTheLastCodePointIsNamedInTheError) {
  struct Case {
    const char* what;
    Ref n;
    const char* named;
  } cases[] = {
      {"0x110000", natural(0, 0x110000), "1114112"},
      {"2^63", natural(0, uint64_t(1) << 63), "9223372036854775808"},
      {"2^64 - 1", natural(0, ~uint64_t(0)), "18446744073709551615"},
      // Reduced modulo 2^64, these would be 'A' and U+0000.
      {"2^64 + 65", natural(1, 65), "18446744073709551681"},
      {"2^64", natural(1, 0), "18446744073709551616"},
      {"2^128", Natural::naturalShiftL_h(Natural::naturalOne, 128),
       "340282366920938463463374607431768211456"},
  };
  for (const Case& c : cases) {
    try {
      (void)rts::eval(TypeLitsExperimental::sNatToSChar(kEvidence, c.n));
      ADD_FAILURE() << c.what << " gave a character";
    } catch (const rts::LangException& e) {
      EXPECT_EQ(std::string(e.what()), std::string("invalid character code: ") + c.named) << c.what;
      // An error call without a call stack.
      Ref se = Ex::some_exception(e.value());
      Ref x = rts::eval(rts::apply(Ex::fromException(Ex::Exception_ErrorCall), se));
      EXPECT_EQ(x.tag(), Kiv::Internal::Base::Just_con) << c.what;
      EXPECT_EQ(rts::eval(rts::field(se.obj(), 2)).tag(), Ex::EmptyExceptionContext_con) << c.what;
    }
  }
}

}  // namespace
