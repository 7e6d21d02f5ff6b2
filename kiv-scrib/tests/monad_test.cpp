// The parser: outcomes of the combinators and primitives (kind, value, position, rest, error),
// positions, errors and their text, running, the user state.
#include <gtest/gtest.h>

#include "parser_fixtures.hpp"

namespace {

using namespace pfx;

// Accepts every character, so takeWhile with it consumes the whole input and the cases show only
// how the position advances.
Ref yes(Ref) { return KT::True; }
Ref is_tab(Ref c) { return kiv::make_bool(kiv::to_char(c) == U'\t'); }
Ref is_a(Ref c) { return kiv::make_bool(kiv::to_char(c) == U'a'); }
// A scan that takes characters while it has seen fewer than two 'b's.
Ref two_bs(Ref seen, Ref c) {
  // seen counts the «b»s so far. Just continues with the new count, and Nothing stops before the
  // character. On «abcbd», a gives 0, b gives 1, c gives 1 and the second b gives 2, so the scan
  // takes «abc» and leaves «bd».
  int64_t n = kiv::to_int(seen) + (kiv::to_char(c) == U'b' ? 1 : 0);
  return n < 2 ? KB::Just(kiv::make_int(n)) : KB::Nothing;
}
// Stops at the first character, so the scan takes nothing.
Ref never(Ref, Ref) { return KB::Nothing; }
Ref str(const char* s) { return kiv::make_string(s); }
// A MetaSince with a package and a version list, each number made with make_int. It gives the user
// state a value whose equality and text can be checked.
Ref since(const char* package, std::vector<int64_t> version) {
  return ScribTypes::MetaSince(KB::Just(str(package)), kiv::make_list(version, kiv::make_int));
}

// parser is a function, so each parser is built only when its case runs. what names the case when
// it fails.
struct Case {
  const char* what;
  Ref (*parser)();
  const char* input;
  const char* outcome;
};

// Each parser is made when its case runs (the values are made at first use).
#define PARSER(expr) [] { return Ref(expr); }

// A tab moves to the next column of the form 8k + 1: from column 1 it reaches 9 (then «x» ends at
// 10), from 8 it reaches 9, and from 9 it reaches 17. A line feed goes to column 1 of the next
// line. A carriage return and a character beyond U+FFFF each count one column, so «a\n\r😀b» ends
// at 2:4.
TEST(Parser, CombinatorOutcomes) {
  // The two many cases with bodies that succeed without moving show many stopping after one such
  // result. optionMaybe digit on «12x» gives Just '1', Just '2' and a final Nothing. parserReturn
  // 7 gives just [7].
  const Case cases[] = {
      {"return", PARSER(Monad::parserReturn(kiv::make_int(1))), "x", "eok 1 1:1 rest=«x» err=1:1"},
      {"tab from column 1", PARSER(Monad::takeWhile(RTS_FUN(yes))), "\tx",
       "eok «\tx» 1:10 rest=«» err=1:10"},
      {"tab from column 8", PARSER(Monad::takeWhile(RTS_FUN(yes))), "1234567\t",
       "eok «1234567\t» 1:9 rest=«» err=1:9"},
      {"tab from column 9", PARSER(Monad::takeWhile(RTS_FUN(yes))), "12345678\t",
       "eok «12345678\t» 1:17 rest=«» err=1:17"},
      {"line feed, carriage return, beyond U+FFFF", PARSER(Monad::takeWhile(RTS_FUN(yes))),
       "a\n\r😀b", "eok «a\n\r😀b» 2:4 rest=«» err=2:4"},
      // An alternative is tried only when the first failed without consuming.
      {"plus after a consumed failure", PARSER(Monad::parserPlus(lit("ab"), lit("ax"))), "ax",
       "cerr err=1:1 exp:\"ab\" sys:\"x\""},
      {"plus of try", PARSER(Monad::parserPlus(Monad::try_(lit("ab")), lit("ax"))), "ax",
       "cok «ax» 1:3 rest=«» err=1:3"},
      {"plus merges errors at one position", PARSER(Monad::parserPlus(lit("ab"), lit("cd"))), "x",
       "eerr err=1:1 exp:\"ab\" sys:\"x\" exp:\"cd\" sys:\"x\""},
      // A fast text primitive moves the position without consuming: the later error wins.
      {"plus keeps the later error",
       PARSER(Monad::parserPlus(
           Monad::Applicative_Parser_op_star_gt(Monad::string(txt("ab")), lit("c")), lit("z"))),
       "abx", "eerr err=1:3 exp:\"c\" sys:\"x\""},
      {"sequence merges a known error",
       PARSER(Monad::Applicative_Parser_op_star_gt(Monad::many(Monad::digit), lit("x"))), "12y",
       "cerr err=1:3 exp:digit sys:\"y\" exp:\"x\" sys:\"y\""},
      {"label of an empty failure", PARSER(Monad::op_lt_query_gt(lit("ab"), str("thing"))), "x",
       "eerr err=1:1 exp:thing sys:\"x\""},
      {"label leaves a consumed failure", PARSER(Monad::op_lt_query_gt(lit("ab"), str("thing"))),
       "ax", "cerr err=1:1 exp:\"ab\" sys:\"x\""},
      {"label of an empty success with a known error",
       PARSER(Monad::op_lt_query_gt(Monad::many(Monad::digit), str("number"))), "x",
       "eok [] 1:1 rest=«x» err=1:1 exp:number sys:\"x\""},
      {"choice of nothing", PARSER(Parser::choice_p(KT::Nil)), "x", "eerr err=1:1"},
      {"choice of one keeps its consumed failure",
       PARSER(Parser::choice_p(kiv::make_list({lit("ab")}))), "ax",
       "cerr err=1:1 exp:\"ab\" sys:\"x\""},
      {"choice backtracks all but the last",
       PARSER(Parser::choice_p(kiv::make_list({lit("ab"), lit("ac"), lit("x")}))), "ad",
       "eerr err=1:1 exp:\"ab\" sys:\"d\" exp:\"ac\" sys:\"d\" exp:\"x\" sys:\"a\""},
      {"choice merges into an empty last outcome",
       PARSER(Parser::choice_p(kiv::make_list({lit("ab"), Monad::many(Monad::digit)}))), "ad",
       "eok [] 1:1 rest=«ad» err=1:1 exp:\"ab\" sys:\"d\" exp:digit sys:\"a\""},
      {"many of a failing parser", PARSER(Monad::many(lit("x"))), "ab",
       "eok [] 1:1 rest=«ab» err=1:1 exp:\"x\" sys:\"a\""},
      {"many fails with a consumed failure", PARSER(Monad::many(lit("ab"))), "abac",
       "cerr err=1:3 exp:\"ab\" sys:\"c\""},
      {"many stops where the body no longer moves",
       PARSER(Monad::many(Monad::optionMaybe(Monad::digit))), "12x",
       "cok [Just '1',Just '2',Nothing] 1:3 rest=«x» err=1:3 exp:digit sys:\"x\""},
      {"many of a body that never moves",
       PARSER(Monad::many(Monad::parserReturn(kiv::make_int(7)))), "x",
       "eok [7] 1:1 rest=«x» err=1:1"},
      {"many1 fails as its body", PARSER(Monad::many1(Monad::digit)), "x",
       "eerr err=1:1 exp:digit sys:\"x\""},
      {"optionMaybe: empty failure", PARSER(Monad::optionMaybe(lit("ab"))), "x",
       "eok Nothing 1:1 rest=«x» err=1:1 exp:\"ab\" sys:\"x\""},
      {"optionMaybe: consumed failure", PARSER(Monad::optionMaybe(lit("ab"))), "ax",
       "cerr err=1:1 exp:\"ab\" sys:\"x\""},
      {"sepBy1", PARSER(Monad::sepBy1(Monad::digit, lit(","))), "1,2;",
       "cok \"12\" 1:4 rest=«;» err=1:4 exp:\",\" sys:\";\""},
      {"sepBy1 after a separator", PARSER(Monad::sepBy1(Monad::digit, lit(","))), "1,x",
       "cerr err=1:3 exp:digit sys:\"x\""},
      {"endBy1", PARSER(Monad::endBy1(Monad::digit, lit(";"))), "1;2;x",
       "cok \"12\" 1:5 rest=«x» err=1:5 exp:digit sys:\"x\""},
      {"eof at the end", PARSER(Monad::eof), "",
       "eok () 1:1 rest=«» err=1:1 exp:end of input sys:"},
      {"eof before a character", PARSER(Monad::eof), "x", "eerr err=1:1 exp:end of input un:'x'"},
      {"notFollowedBy reports where its parser stopped",
       PARSER(Monad::notFollowedBy(
           Show::Show_List_Char,
           Monad::Functor_Parser_fmap(InternalText::unpack_closure, lit("ab")))),
       "abc", "eerr err=1:3 un:\"ab\""},
      {"unexpected", PARSER(Monad::unexpected(str("boom"))), "x", "eerr err=1:1 un:boom"},
      {"parserFail", PARSER(Monad::parserFail(str("no"))), "x", "eerr err=1:1 msg:no"},
      {"parserZero", PARSER(Monad::parserZero), "x", "eerr err=1:1"},
      {"fmap",
       PARSER(Monad::Functor_Parser_fmap(InternalText::length_closure, Monad::string(txt("ab")))),
       "abc", "eok 2 1:3 rest=«c» err=1:3"},
      {"<*>",
       PARSER(Monad::Applicative_Parser_op_lt_star_gt(
           Monad::parserReturn(InternalText::length_closure), lit("abc"))),
       "abc", "cok 3 1:4 rest=«» err=1:4"},
      // The user state: set on the path that succeeds, dropped with an abandoned alternative.
      {"setSince then getState",
       PARSER(Monad::Applicative_Parser_op_star_gt(Monad::setSince(since("p", {1, 2})),
                                                   Monad::getState)),
       "x",
       "eok ParserState {parserStateSince = Just (MetaSince {sincePackage = Just \"p\", "
       "sinceVersion = [1,2]})} 1:1 rest=«x» err=1:1"},
      {"setSince in a failed alternative",
       PARSER(Monad::parserPlus(Monad::try_(Monad::Applicative_Parser_op_star_gt(
                                    Monad::setSince(since("p", {1})), lit("xy"))),
                                Monad::getState)),
       "xz",
       "eok ParserState {parserStateSince = Nothing} 1:1 rest=«xz» err=1:1 exp:\"xy\" sys:\"z\""},
  };
  // The parser is built here, when its case runs.
  for (const Case& c : cases) EXPECT_EQ(run(c.parser(), c.input), c.outcome) << c.what;
}

// lit consumes when its first character matches and a later one differs (cerr), but not when the
// first differs (eerr). Monad::string fails empty on «ax», with a message in place of an
// expectation. anyToken on «\n» consumes yet leaves the position at 1:1, while newline moves it to
// 2:1.
TEST(Parser, PrimitiveOutcomes) {
  // The number cases wrap modulo 2^64: decimal of 2^63 gives -2^63 and decimal of 2^64 gives 0.
  // Hexadecimal 1 followed by sixteen zeros is 16^16 = 2^64, so it also gives 0. digit rejects
  // U+0663 (shown as \1635), while letter, alphaNum and space take é, Ⅻ, U+00A0 and U+3000.
  const Case cases[] = {
      {"string of nothing", PARSER(Monad::string(txt(""))), "ab", "eok «» 1:1 rest=«ab» err=1:1"},
      {"string that differs", PARSER(Monad::string(txt("ab"))), "ax",
       "eerr err=1:1 msg:string: Failed to match the input string"},
      {"string", PARSER(Monad::string(txt("a\tb"))), "a\tbc", "eok «a\tb» 1:10 rest=«c» err=1:10"},
      {"literal differing later", PARSER(lit("ab")), "ax", "cerr err=1:1 exp:\"ab\" sys:\"x\""},
      {"literal differing first", PARSER(lit("ab")), "xb", "eerr err=1:1 exp:\"ab\" sys:\"x\""},
      {"literal cut by the end", PARSER(lit("ab")), "a", "cerr err=1:1 exp:\"ab\" sys:"},
      {"literal at the end", PARSER(lit("ab")), "", "eerr err=1:1 exp:\"ab\" sys:"},
      {"literal of nothing", PARSER(lit("")), "x", "eok «» 1:1 rest=«x» err=1:1"},
      {"literal shown with escapes", PARSER(lit("a\"\n")), "x",
       "eerr err=1:1 exp:\"a\\\"\\n\" sys:\"x\""},
      {"takeWhile of nothing", PARSER(Monad::takeWhile(RTS_FUN(is_tab))), "x",
       "eok «» 1:1 rest=«x» err=1:1"},
      {"takeWhile1 of nothing", PARSER(Monad::takeWhile1(RTS_FUN(is_tab))), "x", "eerr err=1:1"},
      {"takeWhile over a tab", PARSER(Monad::takeWhile(RTS_FUN(is_tab))), "\tx",
       "eok «\t» 1:9 rest=«x» err=1:9"},
      {"takeWhile1", PARSER(Monad::takeWhile1(RTS_FUN(is_a))), "aab",
       "eok «aa» 1:3 rest=«b» err=1:3"},
      {"scan", PARSER(Monad::scan(kiv::make_int(0), RTS_FUN(two_bs))), "abcbd",
       "eok «abc» 1:4 rest=«bd» err=1:4"},
      {"scan stopping at once", PARSER(Monad::scan(kiv::make_int(0), RTS_FUN(never))), "ab",
       "eok «» 1:1 rest=«ab» err=1:1"},
      {"peekChar", PARSER(Monad::peekChar), "ab", "eok Just 'a' 1:1 rest=«ab» err=1:1"},
      {"peekChar at the end", PARSER(Monad::peekChar), "", "eok Nothing 1:1 rest=«» err=1:1"},
      {"peekChar'", PARSER(Monad::peekChar_p), "ab", "eok 'a' 1:1 rest=«ab» err=1:1"},
      {"peekChar' at the end", PARSER(Monad::peekChar_p), "",
       "eerr err=1:1 msg:peekChar': reached EOF"},
      {"anyToken keeps the position", PARSER(Monad::anyToken), "\nx",
       "cok '\n' 1:1 rest=«x» err=1:1"},
      {"anyToken at the end", PARSER(Monad::anyToken), "", "eerr err=1:1 sys:"},
      {"newline", PARSER(Monad::newline), "\nx", "cok '\n' 2:1 rest=«x» err=2:1"},
      {"newline failing", PARSER(Monad::newline), "x", "eerr err=1:1 exp:lf new-line sys:\"x\""},
      {"char", PARSER(Monad::char_(kiv::make_char(U'#'))), "x", "eerr err=1:1 exp:\"#\" sys:\"x\""},
      {"satisfy at the end", PARSER(Monad::satisfy(RTS_FUN(yes))), "", "eerr err=1:1 sys:"},
      {"digit is ASCII only", PARSER(Monad::digit), "\u0663",
       "eerr err=1:1 exp:digit sys:\"\\1635\""},
      {"hexDigit", PARSER(Monad::hexDigit), "g", "eerr err=1:1 exp:hexadecimal digit sys:\"g\""},
      {"letter takes é", PARSER(Monad::letter), "é", "cok 'é' 1:2 rest=«» err=1:2"},
      {"letter rejects a digit", PARSER(Monad::letter), "1", "eerr err=1:1 exp:letter sys:\"1\""},
      {"alphaNum takes a letter number", PARSER(Monad::alphaNum), "Ⅻ",
       "cok 'Ⅻ' 1:2 rest=«» err=1:2"},
      {"space takes U+00A0", PARSER(Monad::space), "\u00a0", "cok '\u00a0' 1:2 rest=«» err=1:2"},
      {"space takes U+3000", PARSER(Monad::space), "\u3000", "cok '\u3000' 1:2 rest=«» err=1:2"},
      {"space rejects U+200B", PARSER(Monad::space), "\u200b",
       "eerr err=1:1 exp:space sys:\"\\8203\""},
      {"spaces", PARSER(Monad::spaces), " \n\tx",
       "cok () 2:9 rest=«x» err=2:9 exp:space sys:\"x\""},
      {"spaces of nothing", PARSER(Monad::spaces), "x",
       "eok () 1:1 rest=«x» err=1:1 exp:white space sys:\"x\""},
      {"decimal", PARSER(Monad::decimal), "007x", "cok 7 1:4 rest=«x» err=1:4 exp:digit sys:\"x\""},
      {"decimal without a digit", PARSER(Monad::decimal), "x", "eerr err=1:1 exp:digit sys:\"x\""},
      {"decimal of 2^63 wraps", PARSER(Monad::decimal), "9223372036854775808",
       "cok -9223372036854775808 1:20 rest=«» err=1:20 exp:digit sys:"},
      {"decimal of 2^64 wraps", PARSER(Monad::decimal), "18446744073709551616",
       "cok 0 1:21 rest=«» err=1:21 exp:digit sys:"},
      {"hexadecimal", PARSER(Monad::hexadecimal), "fF",
       "cok 255 1:3 rest=«» err=1:3 exp:hexadecimal digit sys:"},
      {"hexadecimal keeps the last sixteen digits", PARSER(Monad::hexadecimal), "10000000000000000",
       "cok 0 1:18 rest=«» err=1:18 exp:hexadecimal digit sys:"},
      {"the literal of IsString", PARSER(Monad::IsString_Parser_Text_fromString(str("ab"))), "abc",
       "cok «ab» 1:3 rest=«c» err=1:3"},
  };
  // The failing case's name is printed with it.
  for (const Case& c : cases) EXPECT_EQ(run(c.parser(), c.input), c.outcome) << c.what;
}

TEST(Parser, RunningAndTheTextOfErrors) {
  // Evaluates the Either, writes Left or Right by its constructor number, then appends the text of
  // its one field.
  auto text_of = [](Ref either) {
    Ref e = rts::eval(either);
    return std::string(rts::con_number(e) == KB::Left_con ? "Left " : "Right ") +
           value_text(rts::field(e.obj(), 0));
  };
  // parseOnly need not use the input up; parse must.
  Ref ab = lit("ab");
  // parseOnly gives the final user state together with the value and leaves «c» unread.
  EXPECT_EQ(text_of(Monad::parseOnly(ab, txt("abc"))),
            "Right (ParserState {parserStateSince = Nothing},«ab»)");
  // The error text gives the source «<scrib>», then the line and column, the unexpected character
  // and what was expected.
  EXPECT_EQ(text_of(Monad::parseOnly(ab, txt("ax"))),
            "Left \"\"<scrib>\" (line 1, column 1):\nunexpected \"x\"\nexpecting \"ab\"\"");
  // On input that is used up, parse gives the same pair as parseOnly.
  EXPECT_EQ(value_text(Parser::parse(ab, txt("ab"))),
            "(ParserState {parserStateSince = Nothing},«ab»)");
  try {
    // With «c» left over, forcing parse's result raises a language exception in place of
    // returning.
    kiv::force(Parser::parse(ab, txt("abc")));
    ADD_FAILURE() << "parse returned";
  } catch (const kiv::LangException& e) {
    std::string what = e.what();
    // The message is compared up to the line feed after the expecting line, because further lines
    // follow, one of which names the call site checked next.
    EXPECT_EQ(what.substr(0, what.find('\n', what.find("expecting"))),
              "Scrib.Parser.parse: \"<scrib>\" (line 1, column 3):\nunexpected 'c'\n"
              "expecting end of input");
    EXPECT_NE(what.find("error, called at utils/scrib/kiv-scrib/src/Documentation/Scrib/"
                        "Parser:102:11 in kiv-scrib:Documentation.Scrib.Parser"),
              std::string::npos)
        << what;
  }
  // The texts of the message kinds: several unexpected and expected things, messages, and the
  // end of the input; repeated and empty texts written once or not at all.
  auto rendered = [](Ref msgs) {
    // Shows a ParseError at the initial position, made from the given messages.
    return kiv::to_string(Monad::Show_ParseError_show(Monad::ParseError(Monad::initialPos, msgs)));
  };
  // Worked: the repeated «a» and the empty expectation are dropped, and the empty SysUnExpect
  // reads as end of input. The expectations are joined with commas, with «or» before the last.
  EXPECT_EQ(rendered(kiv::make_list({Monad::Expect(str("a")), Monad::SysUnExpect(KT::Nil),
                                     Monad::Expect(str("b")), Monad::Expect(str("a")),
                                     Monad::Expect(str("")), Monad::Expect(str("c"))})),
            "\"<scrib>\" (line 1, column 1):\nunexpected end of input\nexpecting a, b or c");
  // With an UnExpect present, the SysUnExpect text is not shown. Messages are joined with «or».
  EXPECT_EQ(rendered(kiv::make_list({Monad::SysUnExpect(str("\"x\"")), Monad::UnExpect(str("u")),
                                     Monad::Message(str("m1")), Monad::Message(str("m2"))})),
            "\"<scrib>\" (line 1, column 1):\nunexpected u\nm1 or m2");
  // A list with no messages reads as an unknown parse error.
  EXPECT_EQ(rendered(KT::Nil), "\"<scrib>\" (line 1, column 1):\nunknown parse error");
}

TEST(Parser, MergingErrorsByPosition) {
  // Builds a ParseError at line:column with one Expect message per text.
  auto error = [](int64_t line, int64_t column, std::vector<const char*> texts) {
    kiv::ListBuilder b;
    for (const char* t : texts) b.push(Monad::Expect(str(t)));
    return Monad::ParseError(Monad::SourcePos(str("<scrib>"), line, column), b.finish());
  };
  struct Merge {
    Ref a, b;
    const char* merged;
  } cases[] = {
      {error(1, 5, {"a"}), error(1, 9, {}), "1:5 exp:a"},     // an unknown one gives way
      {error(1, 9, {}), error(1, 5, {"b"}), "1:5 exp:b"},     // on either side
      {error(1, 9, {}), error(1, 5, {}), "1:9"},              // the later of two unknown ones
      {error(2, 1, {"a"}), error(1, 9, {"b"}), "2:1 exp:a"},  // lines first
      {error(1, 3, {"a"}), error(1, 4, {"b"}), "1:4 exp:b"},
      {error(1, 3, {"a", "b"}), error(1, 3, {"c"}), "1:3 exp:a exp:b exp:c"},
  };
  // An error with messages is kept over one without, on either side. Between two with messages,
  // the later position wins, comparing lines first (2:1 beats 1:9). At equal positions the
  // messages are joined in order. Between two without messages, the later position is kept.
  for (const Merge& m : cases) EXPECT_EQ(error_text(Monad::mergeError(m.a, m.b)), m.merged);
}

TEST(Parser, UserStateEqualityAndText) {
  Ref none = Monad::ParserState(KB::Nothing);
  Ref one = Monad::ParserState(KB::Just(since("p", {1, 2})));
  Ref same = Monad::ParserState(KB::Just(since("p", {1, 2})));
  Ref other = Monad::ParserState(KB::Just(since("p", {1})));
  Ref unnamed = Monad::ParserState(KB::Just(ScribTypes::MetaSince(KB::Nothing, KT::Nil)));
  // An empty state equals initialParserState. States compare the whole MetaSince, so version [1]
  // differs from [1,2], and a MetaSince with no package and no version still differs from Nothing.
  EXPECT_TRUE(kiv::equal(Monad::Eq_ParserState, none, Monad::initialParserState));
  EXPECT_TRUE(kiv::equal(Monad::Eq_ParserState, one, same));
  EXPECT_FALSE(kiv::equal(Monad::Eq_ParserState, one, other));
  EXPECT_FALSE(kiv::equal(Monad::Eq_ParserState, one, none));
  EXPECT_FALSE(kiv::equal(Monad::Eq_ParserState, unnamed, none));
  // /= gives True for the two states that differ.
  EXPECT_TRUE(kiv::to_bool(Monad::Eq_ParserState_op_slash_eq(one, other)));
  // showsPrec at precedence d: at 11 the record is put in parentheses, at 0 it is not.
  auto shown_at = [](Ref user, int64_t d) {
    return kiv::to_string(Monad::Show_ParserState_showsPrec(kiv::make_int(d), user, KT::Nil));
  };
  EXPECT_EQ(shown_at(Monad::initialParserState, 11), "(ParserState {parserStateSince = Nothing})");
  EXPECT_EQ(shown_at(one, 0),
            "ParserState {parserStateSince = Just (MetaSince {sincePackage = Just \"p\", "
            "sinceVersion = [1,2]})}");
  // showList writes brackets and commas, with no spaces between the items.
  EXPECT_EQ(kiv::to_string(Monad::Show_ParserState_showList(kiv::make_list({none, none}), KT::Nil)),
            "[ParserState {parserStateSince = Nothing},ParserState {parserStateSince = Nothing}]");
}

// A parser that calls itself once per character (as a caller may write one) runs to the end of a
// long input: its runs move to a fresh native stack when the stack runs low.
Ref self_k(Ref);
// Reads one character and calls itself through self_k, falling back to 0 at the end. The result is
// the number of characters, and each character adds one nested bind.
Ref self_parser() {
  return Monad::parserPlus(Monad::parserBind(Monad::anyToken, RTS_FUN(self_k)),
                           Monad::parserReturn(kiv::make_int(0)));
}
Ref plus_one(Ref n) { return kiv::make_int(kiv::to_int(n) + 1); }
// Adds one to the count for the rest of the input.
Ref self_k(Ref) { return Monad::Functor_Parser_fmap(RTS_FUN(plus_one), self_parser()); }

TEST(Parser, RecursionOfACallersParserKeepsGoing) {
  const auto n = int64_t(rts::gc_stress_size(200'000, 2'000));
  // An input of n «x»s must be parsed to the end and give a Right.
  Ref r = rts::eval(Monad::parseOnly(self_parser(), txt(std::string(size_t(n), 'x'))));
  ASSERT_EQ(rts::con_number(r), KB::Right_con);
  // Component 1 of the Right's pair is the value (component 0 is the user state, as with parseOnly
  // above), and it must equal n.
  EXPECT_EQ(kiv::to_int(kiv::component(rts::field(r.obj(), 0), 1)), n);
}

}  // namespace
