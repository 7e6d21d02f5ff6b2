// The native rules against the rule values built from the combinators, on generated text: the same
// documents from whole paragraphs, and from every rule at every position the same success and end.
#include <gtest/gtest.h>

#include <random>

#include "Documentation/Scrib/Internal/Inline.hpp"
#include "parser_fixtures.hpp"

namespace {

using namespace pfx;
namespace Inline = Documentation::Scrib::Internal::Inline;

// Pieces of markup, whole and broken, with plain text between.
const char* const kPieces[] = {
    "@",          "#",         "'",         "`",     "v'",      "t'",      "\"",       "<",
    "<<",         ">>",        ">",         "\\",    "\\(",     "\\)",     "\\[",      "\\]",
    "!",          "[",         "]",         "(",     ")",       "http://", "https://", "ftp://",
    "__",         "_",         "/",         "&#",    "&#x",     ";",       "x",        "X",
    "1",          "41",        "A",         "M",     "Data",    ".",       " ",        "  ",
    "\n",         "\t",        "\r",        "a",     "foo",     "é",       "λ",        ",",
    "?",          "+",         "\"M.N\"",   "'f'",   "[a](b)",  "(+)",     "\\\\",     "#a#",
    "@x@",        "__b__",     "/e/",       "&#65;", "<<p t>>", "<u l>",   "\\(m\\)",  "![i](u)",
    "[l](\"M\")", "\"A.B#c\"", "http://x.", "`d`",   "\u00a0"};

// Concatenates between 0 and most − 1 pieces, each chosen uniformly from kPieces.
std::string random_text(std::mt19937& gen, int most) {
  std::string s;
  int n = int(gen() % unsigned(most));
  for (int i = 0; i < n; ++i) s += kPieces[gen() % std::size(kPieces)];
  return s;
}

// The order matters: kRules[rule - 1] is paired with Inline::Rule(rule) for rule 1 to 15, so each
// entry must sit at the index of its native counterpart.
const Ref* const kRules[] = {
    &Parser::monospace,    &Parser::anchor,      &Parser::identifier,     &Parser::moduleName,
    &Parser::picture,      &Parser::mathDisplay, &Parser::mathInline,     &Parser::markdownImage,
    &Parser::markdownLink, &Parser::hyperlink,   &Parser::bold,           &Parser::emphasis,
    &Parser::encodedChar,  &Parser::string_p,    &Parser::skipSpecialChar};

// Compares the native parseParagraph with the combinator parser run through Parser::parse.
TEST(Engines, WholeParagraphsAgree) {
  std::mt19937 gen(7);
  // gc_stress_size chooses the round count depending on whether GC stress is on.
  const int rounds = int(rts::gc_stress_size(3000, 15));
  for (int i = 0; i < rounds; ++i) {
    std::string input = random_text(gen, 40);
    Ref t = txt(input);
    // Field 0 of the pair is the final parser state, which must equal the initial one. Field 1 is
    // the document.
    Ref pair = rts::eval(Parser::parse(Parser::parseParagraph_dot_p, t));
    EXPECT_TRUE(
        kiv::equal(Monad::Eq_ParserState, rts::field(pair.obj(), 0), Monad::initialParserState));
    EXPECT_EQ(shown(Parser::parseParagraph(t)), shown(rts::field(pair.obj(), 1))) << input;
  }
}

// At every position, every combinator rule runs on a state built at that position and is compared
// with run_rule on the shared run. The success flag, the end position and the document must all
// match.
TEST(Engines, EveryRuleAtEveryPositionAgrees) {
  std::mt19937 gen(11);
  const int rounds = int(rts::gc_stress_size(300, 2));
  for (int round = 0; round < rounds; ++round) {
    std::string input = random_text(gen, 24);
    std::u32string chars = u32(input);
    // Text is built from code points, so positions count code points, not bytes.
    Ref t = InternalText::from_u32(chars);
    Inline::Run run(t);  // one run for all positions, in order, as the paragraph uses it
    // pos tracks the line and column of position at, so the combinator's state has the source
    // position it would have reached by parsing up to that point.
    Monad::Pos pos;
    for (int64_t at = 0; at < int64_t(chars.size()); ++at) {
      Ref state = Monad::State(InternalText::slice(t, at, int64_t(chars.size())),
                               Monad::SourcePos(kiv::make_string("<scrib>"), pos.line, pos.column),
                               Monad::initialParserState);
      for (int rule = 1; rule <= 15; ++rule) {
        Monad::Result a = Monad::Result::read(Monad::runParser(*kRules[rule - 1], state));
        int64_t end = -1;
        // end and doc are filled in by run_rule only when it succeeds.
        Ref doc{0};
        bool b = Inline::run_rule(run, Inline::Rule(rule), at, end, doc);
        ASSERT_EQ(a.ok, b) << "rule " << rule << " at " << at << " of «" << input << "»";
        // When a rule fails, only the flag is compared, since end and doc carry no result.
        if (!b) continue;
        // The combinator's end is the input length minus what remains. For example, with 10
        // characters and 4 left, the end is 6.
        int64_t a_end =
            int64_t(chars.size()) - InternalText::chars(Monad::stateInput(a.state)).size;
        EXPECT_EQ(a_end, end) << "rule " << rule << " at " << at << " of «" << input << "»";
        EXPECT_EQ(shown(a.value), shown(doc))
            << "rule " << rule << " at " << at << " of «" << input << "»";
      }
      // Advances only after all rules have run at this position.
      pos.advance(chars[size_t(at)]);
    }
  }
}

// Any code points at all, lone surrogates and controls among them: no entry point raises, and the
// engines agree.
TEST(Engines, AnyCodePoints) {
  std::mt19937 gen(3);
  // Includes NUL, the surrogates D800 and DFFF, FFFF, the largest code point and markup
  // characters, so edge values appear often.
  const char32_t some[] = {U'\0', U'\r', U'\n', U'\t', 0xD800,    0xDFFF, 0xFFFF, 0x10FFFF,
                           U'\\', U'@',  U'#',  U'[',  U']',      U'(',   U')',   U'<',
                           U'>',  U'_',  U'/',  U'&',  U'\'',     U'`',   U'"',   U'!',
                           U'h',  U'v',  U't',  U' ',  U'\u00a0', U'A'};
  const int rounds = int(rts::gc_stress_size(2000, 10));
  for (int round = 0; round < rounds; ++round) {
    std::u32string s;
    // Length is 0 to 39. One character in four is any value below 0x110000, lone surrogates
    // included.
    for (unsigned i = gen() % 40; i > 0; --i)
      s.push_back(gen() % 4 == 0 ? char32_t(gen() % 0x110000) : some[gen() % std::size(some)]);
    Ref t = InternalText::from_u32(s);
    std::string native;
    EXPECT_NO_THROW(native = shown(Parser::parseString(kiv::make_string(s))));
    // Only field 1 of the combinator's pair, the document, is compared here.
    EXPECT_EQ(
        shown(Parser::parseParagraph(t)),
        shown(rts::field(rts::eval(Parser::parse(Parser::parseParagraph_dot_p, t)).obj(), 1)));
  }
}

// The scans for an end marker, cached per run, against the plain scan from each start.
TEST(Engines, CachedScansStopWhereTheScanStops) {
  std::mt19937 gen(5);
  // The alphabet holds the characters that make up the markers plus a letter and a space, so
  // markers and near misses are common.
  const char32_t alphabet[] = {U'a', U'\\', U']', U')', U'>', U'_', U'(', U'[', U' '};
  // markers[m] must be the text that Inline::Marker(m) scans for, because the loop pairs them by
  // index.
  const std::u32string_view markers[] = {U"]", U")", U">", U">>", U"__", U"\\)", U"\\]"};
  const int rounds = int(rts::gc_stress_size(2000, 200));
  for (int round = 0; round < rounds; ++round) {
    std::u32string s;
    for (unsigned i = gen() % 30; i > 0; --i) s.push_back(alphabet[gen() % std::size(alphabet)]);
    Inline::Run run(InternalText::from_u32(s));
    // Starts in order, as the rules make them, and a few out of order.
    for (int64_t from = 0; from <= int64_t(s.size()); ++from) {
      for (unsigned m = 0; m < Inline::kMarkers; ++m) {
        // One start in eight is random, so the per-run cache is also queried out of order.
        int64_t f = gen() % 8 == 0 ? int64_t(gen() % (s.size() + 1)) : from;
        // The plain scan works on the suffix from f, so f is added to its result before comparing
        // with the run's absolute position.
        EXPECT_EQ(
            Inline::until_stop(run, Inline::Marker(m), f),
            ParserUtil::take_until_stop(std::u32string_view(s).substr(size_t(f)), markers[m]) + f)
            << utf8(s) << " from " << f << " marker " << m;
      }
    }
  }
}

}  // namespace
