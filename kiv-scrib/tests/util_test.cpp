// The parser's utilities: horizontal white space, text up to an end marker with its escapes and
// quirks, removing escapes, and splitting a link's text into target and label.
#include <gtest/gtest.h>

#include "parser_fixtures.hpp"

namespace {

using namespace pfx;

TEST(Util, HorizontalSpace) {
  for (char32_t c : {U'\t', U'\v', U'\f', U'\r', U' ', U'\u00a0', U'\u3000', U'\u2009'})
    EXPECT_TRUE(kiv::to_bool(ParserUtil::horizontalSpace(kiv::make_char(c)))) << uint32_t(c);
  for (char32_t c : {U'\n', U'a', U'\u200b', U'\u0085'})
    EXPECT_FALSE(kiv::to_bool(ParserUtil::horizontalSpace(kiv::make_char(c)))) << uint32_t(c);
  struct Case {
    Ref parser;
    const char *input, *outcome;
  } cases[] = {
      // Consumed when it skipped anything; the tab goes to the next tab stop.
      {ParserUtil::skipHorizontalSpace, " \t\nx", "cok () 1:9 rest=«\nx» err=1:9 sys:\"\\n\""},
      {ParserUtil::skipHorizontalSpace, "x", "eok () 1:1 rest=«x» err=1:1 sys:\"x\""},
      {ParserUtil::takeHorizontalSpace, " \t\nx", "eok « \t» 1:9 rest=«\nx» err=1:9"},
      {ParserUtil::takeHorizontalSpace, "", "eok «» 1:1 rest=«» err=1:1"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.parser, c.input), c.outcome) << c.input;
}

TEST(Util, TakeUntil) {
  struct Case {
    const char *marker, *input, *outcome;
  } cases[] = {
      {"__", "ab__cd", "eok «ab» 1:5 rest=«cd» err=1:5"},
      {"__", "____", "eerr err=1:3 msg:didn't get any content"},
      {"__", "ab", "eerr err=1:3"},
      {"__", "", "eerr err=1:1"},
      // An escaped character neither starts nor ends the marker; the backslash stays.
      {"__", "a\\__b__", "eok «a\\__b» 1:8 rest=«» err=1:8"},
      {">>", "x>>>", "eok «x» 1:4 rest=«>» err=1:4"},
      // The marker's backslash matches before it escapes: "\\]" is no end, "\]" is.
      {"\\]", "x\\\\]y\\]", "eok «x\\\\]y» 1:8 rest=«» err=1:8"},
      {"\\]", "x\\\\\\]y", "eerr err=1:7"},
      {"\\]", "x\\\\\\\\]y", "eok «x\\\\\\» 1:7 rest=«y» err=1:7"},
      // The scan crosses lines.
      {">>", "a\nb>>c", "eok «a\nb» 2:4 rest=«c» err=2:4"},
      // At the end only the comparison decides: an escaped marker there still ends the text.
      {">>", "a\\>>", "eok «a\\» 1:5 rest=«» err=1:5"},
      {"]", "a\\]", "eok «a\\» 1:4 rest=«» err=1:4"},
      {")", "(a)b)", "eok «(a» 1:4 rest=«b)» err=1:4"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(run(ParserUtil::takeUntil(txt(c.marker)), c.input), c.outcome)
        << c.marker << " " << c.input;
}

TEST(Util, RemoveEscapesAndMakeLabeled) {
  struct Escapes {
    const char *in, *out;
  } escapes[] = {{"a\\b", "ab"},   {"a\\\\b", "a\\b"}, {"ab\\", "ab"},      {"\\", ""},
                 {"\\\\\\", "\\"}, {"plain", "plain"}, {"\\\\\\\\", "\\\\"}};
  for (const Escapes& e : escapes)
    EXPECT_EQ(utf8(InternalText::chars(ParserUtil::removeEscapes(txt(e.in))).view()), e.out)
        << e.in;

  struct Labeled {
    const char *in, *out;
  } labeled[] = {
      {"  img.png  ", "(\"img.png\",Nothing)"},
      {"img.png  My title ", "(\"img.png\",Just \"My title\")"},
      {"a \\", "(\"a\",Just [])"},  // the final backslash goes after the trimming
      {"a\\ ", "(\"a\",Nothing)"},
      {"", "([],Nothing)"},
      {"  \n ", "([],Nothing)"},
      {"ur\\l x", "(\"url\",Just \"x\")"},
      {"a\\ b", "(\"a\",Just \"b\")"},  // an escaped space splits too
      {"\na\tb\n c\n", "(\"a\",Just \"b\n c\")"},
  };
  for (const Labeled& l : labeled)
    EXPECT_EQ(value_text(ParserUtil::makeLabeled(::Kiv::Tuple::Tuple2_closure, txt(l.in))), l.out)
        << l.in;
}

}  // namespace
