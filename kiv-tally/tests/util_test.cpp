// Spans: their text, the reader's one lazy reading and its errors in order, ordering and
// containment; the hash's arithmetic, text and reader.
#include "Trace/Tally/Util.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Kiv/Internal/Generics.hpp"
#include "Kiv/Internal/Num.hpp"
#include "Kiv/Internal/Read.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Num/Integer.hpp"
#include "tally_support.hpp"

namespace {

using rts::Ref;
using namespace tally_support;
namespace Read = Kiv::Internal::Read;
namespace Show = Kiv::Internal::Show;
namespace KT = Kiv::Types;

// Prefix of the message raised when fields read as numbers but do not make a span; the quoted text
// after it is the piece that failed, such as "3" for "3-4:5".
const std::string kCouldNot = "Read TallyPos: Could not parse: ";

TEST(Span, ReaderGivesOneReadingAndRaisesOnlyWhenTheSpanIsUsed) {
  // In the cases, a start line or column that does not read as a number, as in "x:1-2" or "1:y-2",
  // fails with "read: no parse", while a piece that reads but leaves no span, as "3" with no
  // column in "3-4:5", raises the Could not parse message naming that piece.
  struct Case {
    const char* text;
    const char* span;  // the span's text, or the message forcing it raises
    const char* rest;
  } cases[] = {
      {"3:5", "3:5-3:5", ""},
      {"3:5-7:1,rest", "3:5-7:1", ",rest"},
      {" 1:2-3:4", "1:2-3:4", ""},
      {" 7 : 8 - 9 :10 ,", "7:8-9:10", ","},
      {"0x10:0o7-1:(2)", "16:7-1:2", ""},
      {"1:2-3:4]", "read: no parse", ""},  // the last element of a list takes the bracket
      {"", "Read TallyPos: Could not parse: \"\"", ""},
      {",", "Read TallyPos: Could not parse: \"\"", ","},
      {"3-4:5", "Read TallyPos: Could not parse: \"3\"", ""},
      {"1:2-3", "Read TallyPos: Could not parse: \"3\"", ""},
      {"-1:2-3:4", "Read TallyPos: Could not parse: \"\"", ""},  // a negative start line
      {"\"\t:1", "read: no parse", ""},
      {"x:1-2", "read: no parse", ""},      // the start line before the shape of the end
      {"1:y-2", "read: no parse", ""},      // the start column too
      {"1:2:3-4:5", "read: no parse", ""},  // the column is "2:3"
      {"1:2-3\"\\:4", "read: no parse", ""},
      {"1:2-é", "Read TallyPos: Could not parse: \"\\233\"", ""},
  };
  for (const Case& c : cases) {
    // Every text, even a bad one, gives exactly one reading at precedence 11: the span is read
    // lazily up to a comma, so its error waits until the span is forced.
    Ref alts = rts::apply(Read::readsPrec(TallyUtil::Read_TallyPos), kiv::make_int(11),
                          kiv::make_string(c.text));
    kiv::RefVector readings = kiv::to_vector(alts);
    ASSERT_EQ(readings.size(), 1u) << c.text;
    auto [pos, rest] = kiv::components<2>(readings[0]);
    EXPECT_EQ(kiv::to_string(rest), c.rest) << c.text;  // the rest needs no span
    // Forcing pos is the first time the span's text is parsed; a raised message is compared in
    // place of the shown span.
    std::optional<std::string> raised = message_of([&] { (void)rts::eval(pos); });
    EXPECT_EQ(raised ? *raised : shown(TallyUtil::Show_TallyPos, pos), c.span) << c.text;
  }
  // The span is what parses up to the comma: pairs and lists of pairs read back.
  Ref pairs =
      Read::read(Read::Read_List(Read::Read_Tuple2(TallyUtil::Read_TallyPos, Read::Read_Int)),
                 kiv::make_string(" [ (1:2-3:4, 5) ,(6:7,-8)]"));
  // "(6:7,-8)" reads as the point span 6:7-6:7 and the Int -8, since the span stops at the comma.
  EXPECT_EQ(
      shown(Show::Show_List(Show::Show_Tuple2(TallyUtil::Show_TallyPos, Show::Show_Int)), pairs),
      "[(1:2-3:4,5),(6:7-6:7,-8)]");
}

TEST(Span, TextIsNeverParenthesised) {
  // Even with negative fields, and even at precedence 11 through showsPrec, the span is written
  // bare and followed directly by the rest string "!".
  Ref p = span(-1, 20, 3, -4);
  EXPECT_EQ(shown(TallyUtil::Show_TallyPos, p), "-1:20-3:-4");
  Ref s = rts::apply(Show::showsPrec(TallyUtil::Show_TallyPos), kiv::make_int(11), p,
                     kiv::make_string("!"));
  EXPECT_EQ(kiv::to_string(s), "-1:20-3:-4!");
  EXPECT_EQ(shown(Show::Show_List(TallyUtil::Show_TallyPos), kiv::make_list({span(1, 2, 3, 4), p})),
            "[1:2-3:4,-1:20-3:-4]");
}

TEST(Span, BuildingEvaluatesTheFourNumbersInOrder) {
  Ref bad1 = kiv::raising(kiv::StdException::divide_by_zero);
  Ref bad2 = kiv::raising(kiv::StdException::overflow);
  // S_WP takes its four fields in order: the second raises division by zero before the third's
  // overflow is reached.
  EXPECT_EQ(kiv::raised_text(
                [&] { (void)TallyUtil::S_WP(kiv::make_int(1), bad1, bad2, kiv::make_int(4)); }),
            "divide by zero");
  Ref quad = kiv::make_tuple(kiv::make_int(1), kiv::make_int(2), bad2, bad1);
  // toTallyPos does the same on a tuple: the third field's overflow comes before the fourth's
  // division.
  EXPECT_EQ(kiv::raised_text([&] { (void)TallyUtil::toTallyPos(quad); }), "arithmetic overflow");
  Ref p = TallyUtil::toTallyPos(
      kiv::make_tuple(kiv::make_int(1), kiv::make_int(2), kiv::make_int(-3), kiv::make_int(4)));
  // A negative end line gives the double dash in "1:2--3:4"; fromTallyPos then returns the four
  // numbers unchanged.
  EXPECT_EQ(shown(TallyUtil::Show_TallyPos, p), "1:2--3:4");
  auto [a, b, c, d] = kiv::components<4>(TallyUtil::fromTallyPos(p));
  EXPECT_EQ(std::vector<int64_t>({kiv::to_int(a), kiv::to_int(b), kiv::to_int(c), kiv::to_int(d)}),
            std::vector<int64_t>({1, 2, -3, 4}));
}

TEST(Span, OrderAndContainment) {
  struct Case {
    TallyUtil::Span a, b;
    // Every case fits a lexicographic order on (start line, start column, end line, end column),
    // and a inside b exactly when b's start is at or before a's start and a's end at or before b's
    // end, each compared as (line, column): {1,5,2,1} is not in {1,6,9,9} since (1,6) comes after
    // (1,5).
    int order;  // compare a b
    bool a_in_b, b_in_a;
  } cases[] = {
      {{1, 1, 5, 1}, {1, 1, 5, 1}, 0, true, true},
      {{1, 1, 5, 1}, {1, 1, 5, 10}, -1, true, false},
      {{1, 5, 2, 1}, {1, 6, 9, 9}, -1, false, false},
      {{2, 1, 3, 1}, {1, 1, 10, 1}, 1, true, false},
      {{1, 1, 10, 1}, {3, 1, 8, 1}, -1, false, true},
      {{1, 1, 5, 1}, {3, 1, 8, 1}, -1, false, false},  // partly overlapping
      {{5, 0, 1, 0}, {5, 0, 1, 0}, 0, true, true},     // an end before its start
      {{-7, 3, 2, 2}, {-7, 2, 2, 2}, 1, true, false},
      {{4, 4, 4, 5}, {4, 4, 4, 4}, 1, false, true},
  };
  Ref ord = TallyUtil::Ord_TallyPos;
  for (const Case& c : cases) {
    Ref a = span(c.a.l1, c.a.c1, c.a.l2, c.a.c2), b = span(c.b.l1, c.b.c1, c.b.l2, c.b.c2);
    std::strong_ordering expected = c.order < 0    ? std::strong_ordering::less
                                    : c.order == 0 ? std::strong_ordering::equal
                                                   : std::strong_ordering::greater;
    EXPECT_EQ(kiv::compare(ord, a, b), expected) << shown(TallyUtil::Show_TallyPos, a);
    EXPECT_EQ(kiv::equal(TallyUtil::Eq_TallyPos, a, b), c.order == 0);
    EXPECT_EQ(kiv::to_bool(TallyUtil::insideTallyPos(a, b)), c.a_in_b)
        << shown(TallyUtil::Show_TallyPos, a);
    EXPECT_EQ(kiv::to_bool(TallyUtil::insideTallyPos(b, a)), c.b_in_a)
        << shown(TallyUtil::Show_TallyPos, a);
  }
  // max x y is y when x <= y, min x y is x: equal spans tell which by identity.
  Ref x = span(1, 2, 3, 4), y = span(1, 2, 3, 4);
  EXPECT_EQ(kiv::apply(Kiv::Classes::max(ord), x, y).bits, y.bits);
  EXPECT_EQ(kiv::apply(Kiv::Classes::min(ord), x, y).bits, x.bits);
}

TEST(Hash, ArithmeticWrapsModulo2To32) {
  auto h = [](uint32_t v) { return TallyUtil::make_hash(v); };
  auto v = [](Ref x) { return TallyUtil::hash_value(x); };
  namespace InternalNum = Kiv::Internal::Num;
  // 0xffffffff + 2 = 2^32 + 1 wraps to 1, 1 - 2 wraps to 0xffffffff, and 0x10000 * 0x10001 =
  // 0x100010000 keeps only 0x10000.
  EXPECT_EQ(v(kiv::apply(InternalNum::op_plus(TallyUtil::Num_Hash), h(0xffffffffu), h(2))), 1u);
  EXPECT_EQ(v(kiv::apply(InternalNum::op_minus(TallyUtil::Num_Hash), h(1), h(2))), 0xffffffffu);
  EXPECT_EQ(v(kiv::apply(InternalNum::op_star(TallyUtil::Num_Hash), h(0x10000), h(0x10001))),
            0x10000u);
  EXPECT_EQ(v(kiv::apply(InternalNum::negate(TallyUtil::Num_Hash), h(1))), 0xffffffffu);
  // Values are unsigned: abs leaves 0x80000000 as it is and its signum is 1, not -1.
  EXPECT_EQ(v(kiv::apply(InternalNum::abs(TallyUtil::Num_Hash), h(0x80000000u))), 0x80000000u);
  EXPECT_EQ(v(kiv::apply(InternalNum::signum(TallyUtil::Num_Hash), h(0x80000000u))), 1u);
  EXPECT_EQ(v(kiv::apply(InternalNum::signum(TallyUtil::Num_Hash), h(0))), 0u);
  Ref minus_one = Kiv::Num::Integer::integerFromInt_h(-1);
  Ref big = Read::read(Read::Read_Integer, kiv::make_string("18446744073709551621"));  // 2^64 + 5
  // fromInteger keeps the Integer modulo 2^32: -1 gives 0xffffffff and 2^64 + 5 gives 5.
  EXPECT_EQ(v(kiv::apply(InternalNum::fromInteger(TallyUtil::Num_Hash), minus_one)), 0xffffffffu);
  EXPECT_EQ(v(kiv::apply(InternalNum::fromInteger(TallyUtil::Num_Hash), big)), 5u);
  EXPECT_TRUE(kiv::equal(TallyUtil::Eq_Hash, h(7), h(7)));
  EXPECT_FALSE(kiv::equal(TallyUtil::Eq_Hash, h(7), h(8)));
  // The generic representation is the value itself.
  Ref x = h(42);
  EXPECT_EQ(v(kiv::apply(Kiv::Internal::Generics::to(TallyUtil::Generic_Hash),
                         kiv::apply(Kiv::Internal::Generics::from(TallyUtil::Generic_Hash), x))),
            42u);
}

TEST(Hash, TextAndReader) {
  // The text is the plain decimal of the unsigned value, and showsPrec at 11 adds no parentheses.
  EXPECT_EQ(shown(TallyUtil::Show_Hash, TallyUtil::make_hash(4294967295u)), "4294967295");
  Ref s = rts::apply(Show::showsPrec(TallyUtil::Show_Hash), kiv::make_int(11),
                     TallyUtil::make_hash(3), KT::Nil);
  EXPECT_EQ(kiv::to_string(s), "3");
  struct Case {
    // At precedence 11 a bare "-1" has no reading but "(-1)" does; at 0 the bare form reads and
    // leaves " x" as the rest. 4294967297 = 2^32 + 1 reads as 1, and "1.5" gives no reading at
    // all.
    int64_t prec;
    const char* text;
    std::vector<std::string> readings;  // "hash|rest"
  } cases[] = {
      {0, "4294967297", {"1|"}},
      {0, "-1 x", {"4294967295| x"}},
      {11, "-1", {}},
      {11, "(-1)", {"4294967295|"}},
      {11, "18446744073709551621,", {"5|,"}},  // an Int keeps 2^64 + 5 as 5
      {0, "0x10", {"16|"}},
      {0, "1.5", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (Ref pr : kiv::to_vector(rts::apply(Read::readsPrec(TallyUtil::Read_Hash),
                                            kiv::make_int(c.prec), kiv::make_string(c.text)))) {
      auto [h, rest] = kiv::components<2>(pr);
      got.push_back(std::to_string(TallyUtil::hash_value(h)) + "|" + kiv::to_string(rest));
    }
    EXPECT_EQ(got, c.readings) << c.text;
  }
  // Inside a list a negative needs no parentheses: -2 reads and wraps to 4294967294.
  Ref xs = Read::read(Read::Read_List(TallyUtil::Read_Hash), kiv::make_string("[1, -2]"));
  EXPECT_EQ(shown(Show::Show_List(TallyUtil::Show_Hash), xs), "[1,4294967294]");
}

}  // namespace
