// The tick-count file: the golden text of a record that needs escapes, negatives and numbers past
// 2^64; malformed files and when they fail; the direct reader and writer held to the derived text
// and reader; the file name rule.
#include "Trace/Tally/Tix.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Control/Settle.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Read.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Num/Integer.hpp"
#include "tally_support.hpp"

namespace {

using rts::Ref;
using namespace tally_support;
namespace Tix = Trace::Tally::Tix;
namespace Read = Kiv::Internal::Read;
namespace KT = Kiv::Types;

// Goes through the library's Integer reader, so texts that are negative or past 2^64, such as "-7"
// or "18446744073709551621", keep their exact value in the records built below.
Ref integer(const std::string& decimal) {
  return Read::read(Read::Read_Integer, kiv::make_string(decimal));
}
Ref ticks(std::initializer_list<const char*> xs) {
  kiv::ListBuilder b;
  for (const char* x : xs) b.push(integer(x));
  return b.finish();
}
// The box count goes in as given, with no check against the number of ticks: the golden record
// pairs a count of -1 with four ticks.
Ref module(const std::u32string& name, uint32_t hash, int64_t boxes, Ref ts) {
  return Tix::TixModule(kiv::make_string(name), TallyUtil::make_hash(hash), kiv::make_int(boxes),
                        ts);
}

class TixFile : public ScratchDir {
 protected:
  // The IO result is dropped; a failure while writing comes back as a raised language exception,
  // which the tests catch with raised_text.
  void write(const std::string& file, Ref tix) {
    (void)Tix::writeTix(kiv::make_string(file), tix, rts::World{});
  }
  Ref read(const std::string& file) { return Tix::readTix(kiv::make_string(file), rts::World{}); }
  // What using the record of a file holding `text` gives: its text, or the message it raises.
  std::string outcome_of_file(const std::string& text) {
    put(path("t.tix"), text);
    Ref m = rts::eval(read(path("t.tix")));
    // Nothing comes from a file that cannot be opened or whose bytes are not UTF-8, as the cases
    // below show; a text that fails to parse still gives Just.
    if (rts::con_number(m) == Kiv::Internal::Base::Nothing_con) return "Nothing";
    Ref tix = rts::field(m.obj(), 0);  // not evaluated by readTix
    // A parse error shows only now, when the field is forced, and its message stands in place of
    // the shown text, so both readers can be compared on one string.
    std::optional<std::string> raised = message_of([&] { (void)rts::eval(tix); });
    return raised ? *raised : shown(Tix::Show_Tix, tix);
  }
  // The same through the derived reader over the decoded text.
  static std::string outcome_of_read(const std::string& text) {
    Ref tix;
    // Read::read raises on a text with no parse or with text left after the record, as in "Tix []
    // Tix []"; that message is then compared in place of a shown record.
    std::optional<std::string> raised =
        message_of([&] { tix = Read::read(Tix::Read_Tix, kiv::make_string(text)); });
    return raised ? *raised : shown(Tix::Show_Tix, tix);
  }
};

TEST_F(TixFile, GoldenTextWrittenAndReadBack) {
  // The first name needs each kind of escape: quote, backslash, é as \233, newline, and \SO
  // followed by H, which takes \& so it is not read back as \SOH. The negative box count is shown
  // in parentheses, and 2^64 + 5 and the thirty-digit tick keep their exact value.
  Ref tix = Tix::Tix(kiv::make_list(
      {module(U"Main.\"Quoted\"\\é\n\x0e"
              U"H",
              4294967295u, -1,
              ticks({"0", "18446744073709551621", "-7", "123456789012345678901234567890"})),
       module(U"Trace.Tally.Mix", 40213, 0, ticks({})),
       module(U"", 0, 3, ticks({"-18446744073709551616", "1", "9223372036854775808"}))}));
  const std::string golden =
      "Tix [TixModule \"Main.\\\"Quoted\\\"\\\\\\233\\n\\SO\\&H\" 4294967295 (-1) "
      "[0,18446744073709551621,-7,123456789012345678901234567890],"
      "TixModule \"Trace.Tally.Mix\" 40213 0 [],"
      "TixModule \"\" 0 3 [-18446744073709551616,1,9223372036854775808]]";
  EXPECT_EQ(shown(Tix::Show_Tix, tix), golden);
  // The out folder does not exist yet: the writer makes it, and the file then holds exactly the
  // shown text, with no trailing newline.
  write(path("out/golden.tix"), tix);
  EXPECT_EQ(contents(path("out/golden.tix")), golden);
  Ref back = rts::eval(read(path("out/golden.tix")));
  ASSERT_EQ(rts::con_number(back), Kiv::Internal::Base::Just_con);
  EXPECT_TRUE(kiv::equal(Tix::Eq_Tix, rts::field(back.obj(), 0), tix));
  // The example of the format, and the record with no modules.
  const std::string example =
      "Tix [TixModule \"Trace.Tally.Util\" 123456789 3 [0,2,15],TixModule \"Trace.Tally.Mix\" "
      "40213 0 []]";
  EXPECT_EQ(outcome_of_file(example), example);
  write(path("empty.tix"), Tix::Tix(KT::Nil));
  EXPECT_EQ(contents(path("empty.tix")), "Tix []");
  // Fields: the box count has no selector.
  Ref m = module(U"M", 9, 2, ticks({"4", "5"}));
  EXPECT_EQ(kiv::to_string(Tix::tixModuleName(m)), "M");
  EXPECT_EQ(TallyUtil::hash_value(Tix::tixModuleHash(m)), 9u);
  EXPECT_EQ(kiv::to_vector(Tix::tixModuleTixs(m)).size(), 2u);
}

// The cases bear out these rules: white space and parentheses may go around any token, hex and
// octal are read, a hash wraps modulo 2^32 (-1 gives 4294967295, 4294967298 gives 2) and a box
// count modulo 2^64. A negative hash or box count parses only in parentheses, while a tick may be
// negative bare, even as "- 4".
TEST_F(TixFile, MalformedFilesGiveNothingOrFailWhenUsed) {
  struct Case {
    std::string text;
    std::string outcome;
  } cases[] = {
      {"Tix []\n  \t", "Tix []"},
      {"Tix[TixModule\"a\"1 2[]]", "Tix [TixModule \"a\" 1 2 []]"},
      {" ( Tix [ ( TixModule \"a\" (-1) (-2) [ (3) , - 4 ] ) ] ) ",
       "Tix [TixModule \"a\" 4294967295 (-2) [3,-4]]"},
      {"Tix [TixModule \"a\\n\\\"\" 0x10 0o7 [0x1F]]", "Tix [TixModule \"a\\n\\\"\" 16 7 [31]]"},
      {"Tix [TixModule \"a\" 4294967298 18446744073709551617 []]", "Tix [TixModule \"a\" 2 1 []]"},
      {"Tix [TixModule \"\xc3\xa9\" 1 1 [1]]", "Tix [TixModule \"\\233\" 1 1 [1]]"},
      // Escapes in a name, parentheses around every part, signs inside them.
      {"Tix [TixModule \"\\SOH\\&H\\1234\\^Z\\x41\\o101\\ \n \\!\" 1 1 []]",
       "Tix [TixModule \"\\SOHH\\1234\\SUBAA!\" 1 1 []]"},
      {"((Tix ([((TixModule ((\"a\\n\")) ((-1)) (2) ([(((-3))), ( - 4 )])))])))",
       "Tix [TixModule \"a\\n\" 4294967295 2 [-3,-4]]"},
      {"Tix [TixModule \"\\q\" 1 1 []]", "read: no parse"},
      {"Tix [TixModule \"\\x110000\" 1 1 []]", "read: no parse"},
      {"Tix [TixModule \"a\\\" 1 1 []]", "read: no parse"},
      {"Tix [TixModule \"a\" (1 2 []]", "read: no parse"},
      {"Tix [(TixModule \"a\" 1 2 [])) ]", "read: no parse"},
      {"Tix [TixModule \"a\" 1 2 [(-3]]", "read: no parse"},
      {"Tix [] Tix []", "read: no parse"},
      {"", "read: no parse"},
      {"Tix", "read: no parse"},
      {"Tixx []", "read: no parse"},
      {"Tix [TixModule \"a\" 1 2 [1,2]", "read: no parse"},
      {"Tix [TixModule \"a\" 1 -2 []]", "read: no parse"},
      {"Tix [TixModule \"a\" -1 2 []]", "read: no parse"},
      {"Tix [TixModule \"a\" 1 2 [1.5]]", "read: no parse"},
      {"Tix [TixModule \"a\" 1 2 [--1]]", "read: no parse"},
      {"Tix [TixModule \"a\" 1 2 [],]", "read: no parse"},
      {"Tix [TixModule \"a\" 1 2]", "read: no parse"},
      {"Tix [TixModule a 1 2 []]", "read: no parse"},
      {"\xef\xbb\xbfTix []", "read: no parse"},  // a byte-order mark is a character
      {"Tix []\xc2\xa0", "Tix []"},              // so is a no-break space, which is white
      {"Tix [] \xff", "Nothing"},                // not UTF-8
      {"Tix [TixModule \"\xed\xa0\x80\" 1 1 []]", "Nothing"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome_of_file(c.text), c.outcome) << c.text;
    // The Nothing cases fail while decoding the file's bytes, before there is any text, so the
    // derived reader has nothing to be compared on.
    if (c.outcome != "Nothing") {
      EXPECT_EQ(outcome_of_read(c.text), c.outcome) << c.text;
    }
  }
  // Files that cannot be opened.
  EXPECT_EQ(rts::con_number(rts::eval(read(path("missing.tix")))),
            Kiv::Internal::Base::Nothing_con);
  EXPECT_EQ(rts::con_number(rts::eval(read(dir_))), Kiv::Internal::Base::Nothing_con);
}

// Random records in random layouts: the file reader gives what the derived reader gives.
TEST_F(TixFile, TheDirectReaderAgreesWithTheDerivedReader) {
  std::mt19937_64 rng(20260217);
  auto pick = [&](int n) { return int(rng() % uint64_t(n)); };
  auto space = [&]() -> std::string {
    // The two empty entries make no space twice as likely as any one kind of space.
    static const char* const spaces[] = {"", "", " ", "  ", "\n", "\t ", "\r\n"};
    return spaces[pick(7)];
  };
  auto number = [&](bool negative_ok) -> std::string {
    // Shifting by 0 to 63 bits spreads the digit counts; one number in eight gets a second
    // appended, going past 2^64, and one in ten keeps at most three of its digits behind "0x", all
    // of them valid hex digits.
    std::string d = std::to_string(rng() >> pick(64));
    if (pick(8) == 0) d += std::to_string(rng());  // past 2^64
    if (pick(10) == 0) d = "0x" + d.substr(0, 3);
    // The sign comes with or without a space after it; negatives are asked for only for ticks, the
    // one place a bare negative parses.
    if (negative_ok && pick(3) == 0) d = (pick(2) ? "-" : "- ") + d;
    if (pick(12) == 0) d = "(" + space() + d + space() + ")";
    return d;
  };
  for (int round = 0; round < int(rts::gc_stress_size(300, 30)); ++round) {
    std::string text = space() + "Tix" + (pick(2) ? " " : space()) + "[" + space();
    int modules = pick(4);
    for (int m = 0; m < modules; ++m) {
      if (m) text += space() + "," + space();
      // Names with escapes of every kind, two of them malformed, and a raw non-ASCII character.
      static const char* const escapes[] = {
          "\\n\\\"",  "\\SOH\\SO\\&H", "\\x7f\\o17", "\\^Z",  "a\\ \n \\b",
          "\xc3\xa9", "\\q",           "\\x110000",  "\\DEL", "\\1114111"};
      std::string name = "M" + std::to_string(m);
      if (pick(3) == 0)
        name += pick(2) ? escapes[pick(10)] : "\\" + std::to_string(pick(300)) + "\\&";
      name = "\"" + name + "\"";
      if (pick(8) == 0) name = "(" + space() + name + ")";
      std::string count = number(false);
      // A negative box count or hash is always written as "(-n)", since a bare one does not parse.
      if (pick(5) == 0) count = "(-" + count + ")";
      std::string hash = pick(6) ? number(false) : "(-" + number(false) + ")";
      // One module in six is wrapped in one to three parentheses, closed again after its list.
      int parens = pick(6) == 0 ? 1 + pick(3) : 0;
      bool list_paren = pick(8) == 0;
      // The single space before hash and before count keeps two numbers from running together when
      // space() gives nothing.
      text += std::string(size_t(parens), '(') + "TixModule" + (pick(2) ? " " : space()) + name +
              " " + space() + hash + " " + space() + count + space() + (list_paren ? "([" : "[");
      int n = pick(6);
      for (int i = 0; i < n; ++i) text += (i ? space() + "," + space() : space()) + number(true);
      text += space() + "]" + (list_paren ? ")" : "");
      for (int k = 0; k < parens; ++k) text += space() + ")";
    }
    text += space() + "]" + space();
    if (pick(6) == 0) text = "(" + space() + text + ")" + space();
    if (pick(20) == 0) text += "x";  // trailing garbage
    // Outcomes are compared as strings, so on a bad text both readers must also raise the same
    // message.
    EXPECT_EQ(outcome_of_file(text), outcome_of_read(text)) << text;
  }
}

TEST_F(TixFile, WriterEvaluatesAsTheTextWouldAndAFailureKeepsTheOldFile) {
  put(path("run.tix"), "previous");
  Ref boom = kiv::raising(kiv::StdException::divide_by_zero);
  Ref over = kiv::raising(kiv::StdException::overflow);
  // The name comes before the ticks in the text: its failure is the one raised.
  Ref tix = Tix::Tix(kiv::make_list(
      {module(U"A", 1, 1, ticks({"1"})),
       Tix::TixModule(over, TallyUtil::make_hash(2), kiv::make_int(1), kiv::make_list({boom}))}));
  // Both failures lie in the second module; the writer raises the name's overflow rather than the
  // tick's division, just as showing the record does.
  EXPECT_EQ(kiv::raised_text([&] { write(path("run.tix"), tix); }), "arithmetic overflow");
  EXPECT_EQ(kiv::raised_text([&] {
              (void)kiv::force(rts::apply(Kiv::Internal::Show::show(Tix::Show_Tix), tix));
            }),
            "arithmetic overflow");
  // Here the only failure is the last tick, after all of module A's text; the old file still
  // stays, and forcing the whole record with NFData meets the same division.
  Ref late = Tix::Tix(kiv::make_list({module(U"A", 1, 200000, kiv::make_list({integer("1")})),
                                      Tix::TixModule(kiv::make_string("B"), TallyUtil::make_hash(2),
                                                     kiv::make_int(1), kiv::make_list({boom}))}));
  EXPECT_EQ(kiv::raised_text([&] { write(path("run.tix"), late); }), "divide by zero");
  EXPECT_EQ(contents(path("run.tix")), "previous");
  EXPECT_EQ(message_of([&] { (void)rts::apply(Tix::NFData_Tix, late); }), "divide by zero");
}

// The record has one module with n ticks, each i * 7919 % 100003 and so below 100003, and a box
// count equal to n.
TEST_F(TixFile, ALongRecordRoundTrips) {
  const int64_t n = int64_t(rts::gc_stress_size(1000000, 20000));
  kiv::ListBuilder b;
  for (int64_t i = 0; i < n; ++i) b.push(Kiv::Num::Integer::integerFromInt_h(i * 7919 % 100003));
  Ref tix = Tix::Tix(kiv::make_list({module(U"Big", 77, n, b.finish())}));
  write(path("big.tix"), tix);
  Ref back = rts::field(rts::eval(read(path("big.tix"))).obj(), 0);
  EXPECT_TRUE(kiv::equal(Tix::Eq_Tix, back, tix));
}

// Only the extension of the last path component is replaced, or added when there is none: the dot
// in "out.d" stays, and "a.b.c" loses only ".c".
TEST(TixFileName, ExtensionOfTheLastComponentReplaced) {
  struct Case {
    const char* name;
    const char* file;
  } cases[] = {{"prog", "prog.tix"},
               {"prog.exe", "prog.tix"},
               {"out.d/prog", "out.d/prog.tix"},
               {"a.b.c", "a.b.tix"},
               {"/usr/bin/tool.sh", "/usr/bin/tool.tix"}};
  for (const Case& c : cases)
    EXPECT_EQ(kiv::to_string(Tix::getTixFileName(kiv::make_string(c.name))), c.file) << c.name;
}

}  // namespace
