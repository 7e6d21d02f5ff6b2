// Reading values back: the lexer, parentheses and precedence, escapes, records, read's errors,
// and the round trip through the textual form.
#include "Kiv/Internal/Read.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <ctime>
#include <random>
#include <string>

#include "Kiv/Classes.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Num/Integer.hpp"
#include "kiv/kiv.hpp"
#include "rts/gc.hpp"

namespace {

using rts::Ref;
namespace Read = Kiv::Internal::Read;
namespace Show = Kiv::Internal::Show;
namespace KT = Kiv::Types;
using namespace std::string_literals;

// Every reading at precedence p as "value|rest", values shown by `shower`.
std::vector<std::string> readings(Ref reader, Ref shower, int64_t p, const char* text) {
  std::vector<std::string> out;
  Ref alts = rts::apply(Read::readsPrec(reader), KT::I_h(p), kiv::make_string(text));
  for (Ref pr : kiv::to_vector(alts)) {
    auto [v, rest] = kiv::components<2>(pr);
    out.push_back(kiv::to_string(rts::apply(Show::show(shower), v)) + "|" + kiv::to_string(rest));
  }
  return out;
}
using V = std::vector<std::string>;

TEST(Read, PrecedenceAndParentheses) {
  struct Case {
    int64_t prec;
    const char* text;
    V expected;
  } cases[] = {
      {11, "( (-5) )", {"-5|"}},
      {11, "((((7))))x", {"7|x"}},
      {7, "-5", {}},
      {6, "-5", {"-5|"}},
      {0, " -\t 9223372036854775808 x", {"-9223372036854775808| x"}},
      {0, "-18446744073709551617", {"-1|"}},
      {0, "-5e", {"-5|e"}},
      {0, "--5", {}},
      {0, "->5", {}},
      {0, "-", {}},
      {11, "(-5", {}},
      {0, "  42 rest", {"42| rest"}},
      {0, "9223372036854775807", {"9223372036854775807|"}},
      {0, "1.5", {}},
      {0, "", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(readings(Read::Read_Int, Show::Show_Int, c.prec, c.text), c.expected) << c.text;
  // Identifiers are whole tokens.
  EXPECT_EQ(readings(Read::Read_Bool, Show::Show_Bool, 0, "Truex"), V{});
  EXPECT_EQ(readings(Read::Read_Bool, Show::Show_Bool, 11, " (False) ,"), V{"False| ,"});
}

TEST(Read, LexTakesWholeTokens) {
  struct Case {
    const char* text;
    const char* token;
    const char* rest;
  } cases[] = {
      {"  arrays(x", "arrays", "(x"},       {"x' y", "x'", " y"},   {"<=>1", "<=>", "1"},
      {"12.5e-3,", "12.5e-3", ","},         {"12.e3", "12", ".e3"}, {"'\\n' z", "'\\n'", " z"},
      {"\"a\\SOH\" z", "\"a\\SOH\"", " z"}, {"[]", "[", "]"},
  };
  for (const Case& c : cases) {
    auto alts = kiv::to_vector(Read::lex(kiv::make_string(c.text)));
    ASSERT_EQ(alts.size(), 1u) << c.text;
    auto [token, rest] = kiv::components<2>(alts[0]);
    EXPECT_EQ(kiv::to_string(token), c.token);
    EXPECT_EQ(kiv::to_string(rest), c.rest);
  }
  for (const char* nothing : {"", "   ", "\"open", "'ab'"})
    EXPECT_EQ(kiv::to_vector(Read::lex(kiv::make_string(nothing))).size(), 0u) << nothing;
}

TEST(Read, CharacterAndStringEscapes) {
  struct Case {
    const char* text;
    std::u32string value;
  } cases[] = {
      {R"("\a\b\f\n\r\t\v\\\"\'")", U"\a\b\f\n\r\t\v\\\"'"},
      {R"("\NUL\SOH\SO\&H\DEL\ESC\SP")", U"\0\x01\x0eH\x7f\x1b "s},
      {R"("\SOH")", U"\x01"},
      {R"("\1234\&5\x41\o101\^A\^@")", U"\u04d25AA\x01\0"s},
      {"\"ab\\   \n  \\cd\"", U"abcd"},
      {"\"caf\\233\"", U"caf\u00e9"},
  };
  for (const Case& c : cases) {
    Ref v = Read::read(Read::Read_List_Char, kiv::make_string(c.text));
    EXPECT_EQ(kiv::to_u32string(v), c.value) << c.text;
  }
  EXPECT_EQ(kiv::to_char(Read::read(Read::Read_Char, kiv::make_string("'\\''"))), U'\'');
  EXPECT_EQ(kiv::to_u32string(Read::read(Read::Read_List_Char, kiv::make_string("['h','i']"))),
            U"hi");
  for (const char* bad : {"\"\\&", "'\\&'", "\"\\q\"", "\"\\1114112\"", "'ab'"})
    EXPECT_THROW(Read::read(Read::Read_List_Char, kiv::make_string(bad)), rts::LangException)
        << bad;
}

Ref read_twice(Ref p, Ref s) {
  Ref one = rts::apply(Read::readsPrec(Read::Read_Int), p, s);
  return Kiv::Internal::List::op_plus_plus(one, one);
}

TEST(Read, ReadTellsNoParseFromAmbiguous) {
  EXPECT_EQ(kiv::to_int(Read::read(Read::Read_Int, kiv::make_string("  -12  "))), -12);
  try {
    Read::read(Read::Read_Int, kiv::make_string("12 13"));
    FAIL();
  } catch (const rts::LangException& e) {
    EXPECT_NE(std::string(e.what()).find("no parse"), std::string::npos) << e.what();
  }
  // A reader with two readings of the same text.
  Ref twice =
      rts::construct(&Read::C_Read_info.info, 1, RTS_FUN(read_twice), KT::Nil, KT::Nil, KT::Nil);
  try {
    Read::read(twice, kiv::make_string("1"));
    FAIL();
  } catch (const rts::LangException& e) {
    EXPECT_NE(std::string(e.what()).find("ambiguous parse"), std::string::npos) << e.what();
  }
}

TEST(Read, ListsAndPairs) {
  Ref pairs = Read::Read_List(Read::Read_Tuple2(Read::Read_Int, Read::Read_List_Char));
  Ref pairs_show = Show::Show_List(Show::Show_Tuple2(Show::Show_Int, Show::Show_List_Char));
  EXPECT_EQ(readings(pairs, pairs_show, 0, " [ (1 , \"a\"),((-2),\"\")] ."),
            V{"[(1,\"a\"),(-2,\"\")]| ."});
  EXPECT_EQ(readings(pairs, pairs_show, 11, "([])"), V{"[]|"});
  EXPECT_EQ(readings(pairs, pairs_show, 0, "[(1,\"a\"),]"), V{});
  EXPECT_EQ(readings(Read::Read_List(Read::Read_Int), Show::Show_List(Show::Show_Int), 0, "[1,2"),
            V{});
}

// A record type of two fields for the record reader: Pt {x = .., y = ..}.
Ref build_pt(const Ref* v) { return kiv::make_tuple(v[0], v[1]); }
Ref pt_plain(Ref p, Ref s) {
  static const char* const fields[] = {"x", "y"};
  const Ref readers[] = {Read::Read_Int, Read::Read_Int};
  return Read::read_record("Pt", fields, readers, 2, build_pt, kiv::to_int(p), s);
}
Ref pt_reads_prec(Ref p, Ref s) { return Read::read_parens(RTS_FUN(pt_plain), p, s); }

TEST(Read, RecordsReadAtPrecedenceElevenOrLess) {
  Ref record =
      rts::construct(&Read::C_Read_info.info, 1, RTS_FUN(pt_reads_prec), KT::Nil, KT::Nil, KT::Nil);
  Ref shower = Show::Show_Tuple2(Show::Show_Int, Show::Show_Int);
  struct Case {
    int64_t prec;
    const char* text;
    V expected;
  } cases[] = {
      {11, "Pt {x = -1, y = (2)}", {"(-1,2)|"}},
      {12, "Pt {x = 1, y = 2}", {}},
      {12, "(Pt {x = 1, y = 2})", {"(1,2)|"}},
      {0, "Pt {y = 2, x = 1}", {}},
      {0, "Pt {x = 1}", {}},
      {0, "Pts {x = 1, y = 2}", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(readings(record, shower, c.prec, c.text), c.expected) << c.text;
}

// The processor time of the whole process: deep parentheses go on on fresh stacks, other threads,
// and on a loaded machine the wait for each to be scheduled would swamp a wall-clock timing.
double cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

TEST(Read, NestedParenthesesTakeLinearTime) {
  // A collection every few allocations swamps any timing.
  if (rts::kGcStress) GTEST_SKIP() << "timings mean nothing under collector stress";
  // A pair's syntax opens with "(" too, so its components read the same parentheses again: the
  // last two texts (the second a fuzzer's find) took time quadratic in the depth, a pair of pairs
  // more.  The best of five runs at each depth, each after a collection (so one is unlikely to
  // fall into the timing); sixteen times the depth must stay far from the 256 times that a reader
  // retrying every level would take.
  Ref pair = Read::Read_Tuple2(Read::Read_Int, Read::Read_List_Char);
  struct Case {
    const char* name;
    Ref reader;
    std::string open, middle, close;
    size_t readings;
  } cases[] = {
      {"Int", Read::Read_Int, "(", "5", ")", 1},
      {"(Int, String)", pair, "(", "(1,\"a\")", ")", 1},
      {"(Int, String), no reading", pair, "(", "X000oe-", "", 0},
      {"((Int, String), Int), no reading", Read::Read_Tuple2(pair, Read::Read_Int), "(", "x", "",
       0},
  };
  for (const Case& c : cases) {
    auto time_for = [&](int depth) {
      std::string text;
      for (int i = 0; i < depth; ++i) text += c.open;
      text += c.middle;
      for (int i = 0; i < depth; ++i) text += c.close;
      double best = 1e9;
      for (int run = 0; run < 5; ++run) {
        Ref s = kiv::make_string(text);
        rts::collect();
        double t0 = cpu_seconds();
        EXPECT_EQ(kiv::to_vector(Read::reads(c.reader, s)).size(), c.readings) << c.name;
        best = std::min(best, cpu_seconds() - t0);
      }
      return best;
    };
    time_for(100);
    double small = time_for(500), large = time_for(8000);
    EXPECT_LT(large, small * 64 + 0.01) << c.name << ": " << small << " " << large;
  }
}

TEST(Read, DeepParenthesesTakeLittleNativeStack) {
  // Each parenthesis is a level of C++ recursion, so the native stack one level takes bounds how
  // deep a text reads within the thread's budget.  Keeping the readings inside parentheses once
  // made a level's frames half as large again as this allows: 250,000 levels in 64 MiB leave
  // about 268 bytes a level.
  if (rts::kGcStress) GTEST_SKIP() << "the unoptimised frames of the stress build are larger";
  const size_t saved = rts::stack_limit();
  rts::set_stack_limit(size_t(64) << 20);
  const int64_t depth = 250000;
  std::string outcome;
  try {
    Ref s = kiv::make_string(std::string(depth, '(') + "5" + std::string(depth, ')'));
    outcome = std::to_string(kiv::to_int(Read::read(Read::Read_Int, s)));
  } catch (const rts::LangException& e) {
    outcome = e.what();
  }
  rts::set_stack_limit(saved);
  EXPECT_EQ(outcome, "5");
}

TEST(Read, ReadOfShowIsTheIdentity) {
  std::mt19937_64 rng(17);
  Ref ints_show = Show::Show_Int;
  Ref str_show = Show::Show_List_Char;
  Ref pairs_read = Read::Read_List(Read::Read_Tuple2(Read::Read_Int, Read::Read_List_Char));
  Ref pairs_show = Show::Show_List(Show::Show_Tuple2(Show::Show_Int, Show::Show_List_Char));
  auto random_string = [&] {
    std::u32string s;
    for (int n = int(rng() % 6); n-- > 0;) {
      uint64_t k = rng() % 4;
      s += char32_t(k == 0   ? rng() % 128
                    : k == 1 ? rng() % 0x10ffff
                    : k == 2 ? '0' + rng() % 10
                             : 'A' + rng() % 26);
    }
    return s;
  };
  for (int i = 0; i < int(rts::gc_stress_size(100000, 2000)); ++i) {
    int64_t n = int64_t(rng());
    if (i % 3 == 0) n %= 1000;
    Ref text = rts::apply(Show::show(ints_show), KT::I_h(n));
    ASSERT_EQ(kiv::to_int(Read::read(Read::Read_Int, text)), n);
    std::u32string s = random_string();
    ASSERT_EQ(kiv::to_u32string(Read::read(Read::Read_List_Char,
                                           rts::apply(Show::show(str_show), kiv::make_string(s)))),
              s);
    if (i % 10 == 0) {
      Ref pairs =
          kiv::make_list({kiv::make_tuple(KT::I_h(-n), kiv::make_string(random_string())),
                          kiv::make_tuple(KT::I_h(n / 7), kiv::make_string(random_string()))});
      Ref back = Read::read(pairs_read, rts::apply(Show::show(pairs_show), pairs));
      ASSERT_TRUE(
          kiv::equal(Kiv::Classes::Eq_List(Kiv::Classes::Eq_Tuple2(
                         Kiv::Classes::Eq_Int, Kiv::Classes::Eq_List(Kiv::Classes::Eq_Char))),
                     back, pairs));
    }
  }
}

// ---- Numbers: bases, Natural, floating point ---------------------------------------------------

TEST(Read, IntegralBasesAndNatural) {
  struct Case {
    Ref read, show;
    int64_t prec;
    const char* text;
    V expected;
  } cases[] = {
      {Read::Read_Int, Show::Show_Int, 0, "0x7FFFFFFFFFFFFFFF", {"9223372036854775807|"}},
      {Read::Read_Int, Show::Show_Int, 6, "-0x10 ", {"-16| "}},
      {Read::Read_Int, Show::Show_Int, 0, "0o17", {"15|"}},
      {Read::Read_Int, Show::Show_Int, 0, "0xg", {"0|xg"}},
      {Read::Read_Word, Show::Show_Word, 0, "0XfF", {"255|"}},
      {Read::Read_Integer,
       Show::Show_Integer,
       0,
       "0x10000000000000000000000000",
       {"1267650600228229401496703205376|"}},
      {Read::Read_Integer,
       Show::Show_Integer,
       0,
       "0o7777777777777777777777",
       {"73786976294838206463|"}},
      {Read::Read_Natural,
       Show::Show_Natural,
       0,
       "1180591620717411303424",
       {"1180591620717411303424|"}},
      {Read::Read_Natural, Show::Show_Natural, 11, "(0x1F)", {"31|"}},
      {Read::Read_Natural, Show::Show_Natural, 0, "-3", {}},
      {Read::Read_Natural, Show::Show_Natural, 0, "-0", {"0|"}},
      {Read::Read_Natural, Show::Show_Natural, 0, "1.0", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(readings(c.read, c.show, c.prec, c.text), c.expected) << c.text;
}

// Int and Word read a plain decimal text without the general lexer; every other text goes the
// general way.  Random texts of digits, signs, spaces, parentheses, points, exponents and base
// prefixes must read as the general reader of Integer reads them, modulo 2^64.
TEST(Read, MachineIntegersReadAsTheGeneralReaderDoes) {
  namespace Integer = Kiv::Num::Integer;
  constexpr std::string_view kAlphabet = "0123456789    -()..eExXoOab+";
  std::mt19937_64 rng(35);
  auto reading = [](Ref reader, int64_t p, Ref text, bool word) {
    std::string out;
    Ref alts = rts::apply(Read::readsPrec(reader), KT::I_h(p), text);
    for (Ref pr : kiv::to_vector(alts)) {
      auto [v, rest] = kiv::components<2>(pr);
      v = rts::eval(v);
      uint64_t bits = word || v.obj()->info_relaxed() == &KT::I_h_info.info
                          ? rts::raw_field(v.obj(), 0)
                          : uint64_t(Integer::integerToInt_h(v));
      out += std::to_string(bits) + "|" + kiv::to_string(rest) + ";";
    }
    return out;
  };
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    size_t len = rng() % 12;
    // Mostly digits after optional spaces and a sign, so that the fast way is taken often.
    if (rng() % 2) text = std::string(rng() % 3, ' ') + std::to_string(rng() >> (rng() % 64));
    if (rng() % 3 == 0)
      text = std::string(rng() % 2, ' ') + "-" + std::string(rng() % 2, ' ') + text;
    for (size_t k = 0; k < len; ++k) text += kAlphabet[rng() % kAlphabet.size()];
    int64_t p = int64_t(rng() % 12);
    rts::Root t(kiv::make_string(text));
    std::string general = reading(Read::Read_Integer, p, t.get(), false);
    EXPECT_EQ(reading(Read::Read_Int, p, t.get(), false), general) << '"' << text << '"' << p;
    EXPECT_EQ(reading(Read::Read_Word, p, t.get(), true), general) << '"' << text << '"' << p;
  }
}

TEST(Read, LongNumbersReadInNearLinearTime) {
  if (rts::kGcStress) GTEST_SKIP() << "timings mean nothing under collector stress";
  // Each reader once added eighteen digits at a time to the number so far: quadratic, most of a
  // minute for a million digits.  Ten times the digits must take far less than a hundred times
  // the time, and give the number the digits write.
  struct Case {
    Ref read, show;
    const char* sign;
  } cases[] = {{Read::Read_Integer, Show::Show_Integer, ""},
               {Read::Read_Integer, Show::Show_Integer, "-"},
               {Read::Read_Natural, Show::Show_Natural, ""}};
  for (const Case& c : cases) {
    auto seconds_for = [&](size_t digits) {
      std::string text = c.sign + std::string(digits, '0');
      for (size_t i = std::strlen(c.sign); i < text.size(); ++i) text[i] = char('1' + i * 7 % 9);
      double best = 1e9;
      for (int run = 0; run < 3; ++run) {
        Ref s = kiv::make_string(text);
        (void)kiv::to_u32string(s);  // the list made before the clock starts
        rts::collect();
        double t0 = cpu_seconds();
        Ref v = Read::read(c.read, s);
        best = std::min(best, cpu_seconds() - t0);
        // Compared whole, not shown: a failure would print a million digits.
        EXPECT_TRUE(kiv::to_string(rts::apply(Show::show(c.show), v)) == text) << digits;
      }
      return best;
    };
    double small = seconds_for(100000), large = seconds_for(1000000);
    EXPECT_LT(large, small * 30 + 0.05) << c.sign << ": " << small << " s, " << large << " s";
  }
}

TEST(Read, FloatingPointForms) {
  struct Case {
    int64_t prec;
    const char* text;
    V expected;
  } cases[] = {
      {0, "0.1", {"0.1|"}},
      {0, "5", {"5.0|"}},
      {0, "1.", {"1.0|."}},
      {0, "2.5e-3x", {"2.5e-3|x"}},
      {0, "1E+2", {"100.0|"}},
      {0, "1e", {"1.0|e"}},
      {0, ".5", {}},
      {0, "0x10", {"16.0|"}},
      {0, "0o20", {"16.0|"}},
      {0, "NaN", {"NaN|"}},
      {6, "-Infinity", {"-Infinity|"}},
      {7, "-Infinity", {}},
      {7, "-2.5", {}},
      {11, "(-2.5)", {"-2.5|"}},
      {6, "-0.0", {"-0.0|"}},
      {0, "Infinityx", {}},
      // Past the largest value, below the smallest subnormal, and exponents past any machine word.
      {0, "1e400", {"Infinity|"}},
      {0, "1e-400", {"0.0|"}},
      {0, "0.000e99999999999999999999", {"0.0|"}},
      {0, "12e99999999999999999999", {"Infinity|"}},
      {0, "0.001e-99999999999999999999", {"0.0|"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(readings(Read::Read_Double, Show::Show_Double, c.prec, c.text), c.expected) << c.text;
}

double read_double(const std::string& text) {
  return kiv::to_double(Read::read(Read::Read_Double, kiv::make_string(text)));
}
float read_float(const std::string& text) {
  return rts::narrow_field<float>(
      rts::eval(Read::read(Read::Read_Float, kiv::make_string(text))).obj(), 0);
}

TEST(Read, FloatingPointIsCorrectlyRounded) {
  // Cases a conversion through a running product, or through Double for Float, gets wrong.
  struct Case {
    const char* text;
    double value;
  } doubles[] = {
      {"1e23", 1e23},
      {"9007199254740993", 9007199254740992.0},  // a tie: to the even neighbour
      {"9007199254740993.0000000000000000001", 9007199254740994.0},
      {"2.2250738585072011e-308", 2.2250738585072011e-308},
      {"2.4703282292062327e-324", 0.0},
      {"2.4703282292062328e-324", 4.9406564584124654e-324},
      {"1.7976931348623158e308", 1.7976931348623157e308},
      {"1.7976931348623159e308", HUGE_VAL},
      {"0x1fffffffffffff9", 144115188075855872.0},
      {"0o777777777777777777777", 9223372036854775808.0},
  };
  for (const Case& c : doubles) EXPECT_EQ(read_double(c.text), c.value) << c.text;
  std::string long_text = "0." + std::string(700, '0') + "1e700";
  EXPECT_EQ(read_double(long_text), 0.1);
  EXPECT_EQ(read_float("1.00000005960464477539062500000000001"), 1.00000012f);
  EXPECT_EQ(read_float("16777217"), 16777216.0f);
  EXPECT_EQ(read_float("3.4028235e38"), 3.4028235e38f);
  EXPECT_EQ(read_float("3.4028236e38"), HUGE_VALF);
  EXPECT_EQ(read_float("1e-46"), 0.0f);

  // Random bit patterns read back from their shortest text.
  std::mt19937_64 rng(29);
  for (int i = 0; i < int(rts::gc_stress_size(20000, 500)); ++i) {
    uint64_t bits = rng();
    double x;
    std::memcpy(&x, &bits, sizeof x);
    if (std::isnan(x)) continue;
    std::string text = kiv::to_string(rts::apply(Show::show(Show::Show_Double), KT::D_h(x)));
    ASSERT_EQ(std::bit_cast<uint64_t>(read_double(text)), bits) << text;
    float f;
    uint32_t fbits = uint32_t(bits);
    std::memcpy(&f, &fbits, sizeof f);
    if (std::isnan(f)) continue;
    text = kiv::to_string(rts::apply(Show::show(Show::Show_Float), KT::F_h(f)));
    ASSERT_EQ(std::bit_cast<uint32_t>(read_float(text)), fbits) << text;
  }
}

}  // namespace
