// The line helpers of the block parser: their outcomes; takeIndent and dropFrontOfPara, which run
// as loops, against the recursive forms built from the combinators; long inputs in bounded stack.
#include <gtest/gtest.h>

#include <random>

#include "parser_fixtures.hpp"

namespace {

using namespace pfx;

// Ignores the line it is given and returns ([«x»], 9); in the moreContent case the expected
// outcome shows the first line «one» put before «x», with the 9 kept.
Ref pair_value(Ref) { return kiv::make_tuple(kiv::make_list({txt("x")}), kiv::make_int(9)); }

// Worked tab case: takeIndent on «\tx» ends at 1:9, because a tab from column 1 reaches column 9.
// On «   \n\t\n   word» it passes the blank lines and gives the last line's «   » at 3:4. takeLine
// keeps a «\r» that comes before the line feed.
TEST(Lines, Outcomes) {
  // A fast text primitive as the indentation. In «    a\n  \n  \nb» no indented line follows the
  // first blank line, so one «\n» is taken and «  \nb» is left.
  Ref four = Monad::string(txt("    "));
  struct Case {
    Ref parser;
    const char *input, *outcome;
  } cases[] = {
      {Parser::takeLine, "ab\ncd", "cok «ab» 2:1 rest=«cd» err=2:1"},
      {Parser::takeLine, "ab",
       "eok «ab» 1:3 rest=«» err=1:3 exp:\"\\n\" sys: exp:end of input sys:"},
      {Parser::takeLine, "", "eok «» 1:1 rest=«» err=1:1 exp:\"\\n\" sys: exp:end of input sys:"},
      {Parser::takeLine, "a\r\nb", "cok «a\r» 2:1 rest=«b» err=2:1"},
      {Parser::endOfLine, "x", "eerr err=1:1 exp:\"\\n\" sys:\"x\" exp:end of input un:'x'"},
      {Parser::endOfLine, "", "eok () 1:1 rest=«» err=1:1 exp:\"\\n\" sys: exp:end of input sys:"},
      {Parser::endOfLine, "\nx", "cok () 2:1 rest=«x» err=2:1"},
      {Parser::nonEmptyLine, " \t \nx", "eerr err=2:1"},
      {Parser::nonEmptyLine, "  a b \nx", "cok «  a b » 2:1 rest=«x» err=2:1"},
      {Parser::nonEmptyLine, "ab",
       "eok «ab» 1:3 rest=«» err=1:3 exp:\"\\n\" sys: exp:end of input sys:"},
      {Parser::nonEmptyLine, "", "eerr err=1:1 exp:\"\\n\" sys: exp:end of input sys:"},
      {Parser::takeNonEmptyLine, "  \n", "eerr err=1:3 msg:empty line"},
      {Parser::takeNonEmptyLine, "ab", "eerr err=1:3 exp:\"\\n\" sys:"},
      {Parser::takeNonEmptyLine, "\nab", "eerr err=1:1"},
      {Parser::takeNonEmptyLine, "ab\nc", "cok «ab\n» 2:1 rest=«c» err=2:1"},
      {Parser::nonSpace(txt(" \t")), "x", "eerr err=1:1 msg:empty line"},
      {Parser::nonSpace(txt(" a")), "x", "eok « a» 1:1 rest=«x» err=1:1"},
      {Parser::dropFrontOfPara(four), "    a\n    b\n\n    c\n\nd",
       "cok [«a\n»,«b\n»,«\n»,«c\n»,«\n»] 6:1 rest=«d» err=6:1"},
      {Parser::dropFrontOfPara(four), "    a\nb",
       "cerr err=2:1 msg:string: Failed to match the input string sys:\"b\" exp:\"\\n\" "
       "sys:\"b\" sys:\"b\" exp:\"\\n\" sys:\"b\" exp:end of input un:'b'"},
      {Parser::dropFrontOfPara(four), "    a\n  \n  \nb",
       "cok [«a\n»,«\n»] 3:1 rest=«  \nb» err=3:1"},
      {Parser::dropFrontOfPara(four), "    a", "eerr err=1:6 exp:\"\\n\" sys:"},
      {Parser::dropFrontOfPara(four), "    a\n",
       "cok [«a\n»] 2:1 rest=«» err=2:1 msg:string: Failed to match the input string sys: "
       "exp:\"\\n\" sys: sys: exp:\"\\n\" sys: exp:end of input sys:"},
      {Parser::takeIndent, "   \n\t\n   word",
       "cok «   » 3:4 rest=«word» err=3:4 exp:\"\\n\" sys:\"w\""},
      {Parser::takeIndent, "\tx", "eok «\t» 1:9 rest=«x» err=1:9 exp:\"\\n\" sys:\"x\""},
      {Parser::takeIndent, "\n \t", "cok « \t» 2:9 rest=«» err=2:9 exp:\"\\n\" sys:"},
      {Parser::moreContent(Monad::Functor_Parser_fmap(RTS_FUN(pair_value), Parser::takeLine)),
       "one\ntwo",
       "cok ([«one»,«x»],9) 2:4 rest=«» err=2:4 exp:\"\\n\" sys: exp:end of input sys:"},
      {Parser::moreContent(Parser::takeLine), "  \nx", "eerr err=2:1"},
  };
  // The input is printed with a failing case so the cases can be told apart.
  for (const Case& c : cases) EXPECT_EQ(run(c.parser, c.input), c.outcome) << c.input;
}

// ---- The recursive forms, as the helpers read ----

Ref take_indent_k(Ref indent);
// One takeHorizontalSpace per line, recursing through take_indent_k. A line of only spaces and
// tabs that ends in a line feed is skipped, and the next line's indentation is taken, so each
// blank line adds one nested parser.
Ref take_indent_reference() {
  return Monad::parserBind(ParserUtil::takeHorizontalSpace, RTS_FUN(take_indent_k));
}
// The line-feed alternative comes first. When the next character is not a line feed, it fails
// without consuming and the spaces already read are returned.
Ref take_indent_k(Ref indent) {
  return Parser::choice_p(
      kiv::make_list({Monad::Applicative_Parser_op_star_gt(lit("\n"), take_indent_reference()),
                      Monad::parserReturn(indent)}));
}

Ref line_feed_list(Ref) { return kiv::make_list({txt("\n")}); }
Ref append(Ref a, Ref b) { return Kiv::Internal::List::op_plus_plus(a, b); }
Ref drop_front_reference(Ref sp);
// Runs the whole paragraph parser again on the state after a blank line's line feed, so each
// further paragraph nests one more run.
Ref later_run(Ref sp, Ref s) { return Monad::runParser(drop_front_reference(sp), s); }
Ref joined_k(Ref cur, Ref fol) { return Monad::parserReturn(append(cur, fol)); }
// After the indented lines cur, one of three things follows. A blank line and another paragraph
// give «\n» plus that paragraph's lines. A lone blank line gives «\n». The end of input gives
// nothing. choice_p backtracks every alternative but its last, so a blank line whose following
// paragraph fails falls through to the second alternative.
Ref rest_k(Ref sp, Ref cur) {
  Ref nl_list = Monad::Functor_Parser_fmap(RTS_FUN(line_feed_list), lit("\n"));
  Ref next_par = Monad::Applicative_Parser_op_lt_star_gt(
      Monad::Functor_Parser_fmap(RTS_FUN(append), nl_list), rts::closure<later_run>(sp));
  Ref choice = Parser::choice_p(kiv::make_list(
      {Monad::Applicative_Parser_op_star_gt(ParserUtil::skipHorizontalSpace, next_par),
       Monad::Applicative_Parser_op_star_gt(ParserUtil::skipHorizontalSpace, nl_list),
       Monad::Applicative_Parser_op_star_gt(Monad::eof, Monad::parserReturn(KT::Nil))}));
  return Monad::parserBind(choice, rts::closure<joined_k>(cur));
}
// try_ gives back whole a line that matches the indentation but is blank or unterminated, so many1
// just stops there.
Ref drop_front_reference(Ref sp) {
  Ref line = Monad::try_(Monad::Applicative_Parser_op_star_gt(sp, Parser::takeNonEmptyLine));
  return Monad::parserBind(Monad::many1(line), rts::closure<rest_k>(sp));
}

// Joins n pieces, with n from 0 to most - 1, using line feeds. The last piece gets one only two
// times in three, and n of 0 gives the empty text.
std::string random_lines(std::mt19937& gen, const std::vector<std::string>& pieces, int most) {
  std::string s;
  int n = int(gen() % most);
  for (int i = 0; i < n; ++i) {
    s += pieces[gen() % pieces.size()];
    if (i + 1 < n || gen() % 3 != 0) s += "\n";
  }
  return s;
}

// The fixed seed makes the inputs the same on every run. Whole outcome texts are compared, errors
// included.
TEST(Lines, LoopsGiveTheOutcomesOfTheRecursion) {
  std::mt19937 gen(42);
  const int rounds = int(rts::gc_stress_size(1500, 150));
  // «x» and «\r» give lines that are not all horizontal space.
  const std::vector<std::string> indents = {"", " ", "\t", "  \t ", "x", " x", "\r"};
  for (int i = 0; i < rounds; ++i) {
    std::string input = random_lines(gen, indents, 5);
    EXPECT_EQ(run(Parser::takeIndent, input), run(take_indent_reference(), input)) << input;
  }
  // Indentations through a fast primitive (never consumed) and a literal (consumed).
  Ref sps[] = {Monad::string(txt("  ")), lit("  ")};
  // Lines indented by exactly two, by less, by more, blank, with a tab and with no indentation, so
  // the paragraph ends in each way.
  const std::vector<std::string> lines = {"  a", "  b c", "", "  ", " ", "a", "   a", "  \t"};
  for (int i = 0; i < rounds; ++i) {
    std::string input = random_lines(gen, lines, 8);
    for (Ref sp : sps)
      EXPECT_EQ(run(Parser::dropFrontOfPara(sp), input), run(drop_front_reference(sp), input))
          << input;
  }
}

// An indentation parser that notes how deep the native stack is whenever it runs.
Ref noting_indent_run(Ref s) {
  // Records the native stack depth once per indentation probe, that is, once per line tried.
  StackProbe::note();
  return Monad::runParser(Monad::string(txt(" ")), s);
}

TEST(Lines, LongInputsInBoundedStack) {
  const auto n = int64_t(rts::gc_stress_size(100'000, 1'000));
  // n blank lines before the indented one.
  std::string blank;
  // Odd i give « \t\n» and even i give «\n», so blank lines with and without horizontal space
  // alternate.
  for (int64_t i = 0; i < n; ++i) blank += i % 2 ? " \t\n" : "\n";
  blank += "  x";
  std::string outcome;
  // The outcome must start with the last line's two-space indentation, and the run must use under
  // 128 << 10 bytes of native stack.
  size_t used = stack_used([&] { outcome = run(Parser::takeIndent, blank); });
  EXPECT_EQ(outcome.rfind("cok «  » ", 0), 0u) << outcome.substr(0, 40);
  EXPECT_LT(used, size_t(128) << 10);
  // n paragraphs of one indented line each.
  std::string paragraphs;
  // Each paragraph gives two pieces, «a\n» and «\n», hence 2 * n.
  for (int64_t i = 0; i < n; ++i) paragraphs += " a\n\n";
  StackProbe::reset();
  // The indentation runs once per line, so the span of recorded depths shows whether nesting grows
  // with the number of paragraphs. That span must stay under 16 KiB.
  Ref out = Monad::runParser(Parser::dropFrontOfPara(RTS_FUN(noting_indent_run)),
                             Monad::initial_state(txt(paragraphs)));
  Monad::Result r = Monad::Result::read(out);
  ASSERT_TRUE(r.ok);
  int64_t pieces = 0;
  // Walks the result list, evaluating each tail, while the cell is a cons.
  for (Ref c = rts::eval(r.value); c.tag() == KT::op_colon_con;
       c = rts::eval(rts::field(c.obj(), 1)))
    ++pieces;
  EXPECT_EQ(pieces, 2 * n);
  EXPECT_LT(StackProbe::span(), size_t(16) << 10);
}

}  // namespace
