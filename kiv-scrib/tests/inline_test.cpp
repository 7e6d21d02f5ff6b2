// The inline rules and entry points: each rule's outcomes as a parser (the rule values), the
// documents the entry points make, plain text and its escapes, rewriting identifiers, and the
// paragraph that starts with a link.
#include <gtest/gtest.h>

#include "parser_fixtures.hpp"

namespace {

using namespace pfx;

// Each case holds a reference to one of the parser's rule values, the input, and the expected
// outcome as run prints it. The outcome starts with its kind (cok, eok, cerr, eerr), then the
// value, the end position, the rest and the error position with its messages.
struct RuleCase {
  const Ref& rule;
  const char *input, *outcome;
};

// The input is streamed into each failure so that the failing row can be found.
void expect_outcomes(const RuleCase* cases, size_t n) {
  for (size_t i = 0; i < n; ++i)
    EXPECT_EQ(run(cases[i].rule, cases[i].input), cases[i].outcome) << cases[i].input;
}

TEST(InlineRules, Delimited) {
  const RuleCase cases[] = {
      {Parser::monospace, "@x@", "cok DocMonospaced (DocString \"x\") 1:4 rest=«» err=1:4"},
      {Parser::monospace, "@/a/@ b",
       "cok DocMonospaced (DocEmphasis (DocString \"a\")) 1:6 rest=« b» err=1:6"},
      {Parser::monospace, "@a\\@b@", "cok DocMonospaced (DocString \"a@b\") 1:7 rest=«» err=1:7"},
      {Parser::monospace, "@a\nb@", "cok DocMonospaced (DocString \"a\\nb\") 2:3 rest=«» err=2:3"},
      {Parser::monospace, "@@", "cerr err=1:2"},
      {Parser::monospace, "@abc", "cerr err=1:5 exp:\"@\" sys:"},
      {Parser::anchor, "#top#", "cok DocAName \"top\" 1:6 rest=«» err=1:6"},
      {Parser::anchor, "#a b#", "cerr err=1:3 exp:\"#\" sys:\" \""},
      {Parser::anchor, "#a\\#b#", "cok DocAName \"a\\\\#b\" 1:7 rest=«» err=1:7"},
      {Parser::emphasis, "/a/", "cok DocEmphasis (DocString \"a\") 1:4 rest=«» err=1:4"},
      {Parser::emphasis, "//", "cerr err=1:2"},
      {Parser::emphasis, "/a\nb/", "cerr err=2:3"},
      {Parser::emphasis, "/a\\/b/", "cok DocEmphasis (DocString \"a/b\") 1:7 rest=«» err=1:7"},
      {Parser::bold, "__a__", "cok DocBold (DocString \"a\") 1:6 rest=«» err=1:6"},
      {Parser::bold, "____", "cerr err=1:5 msg:didn't get any content"},
      {Parser::bold, "__a", "cerr err=1:4"},
      {Parser::bold, "__a___", "cok DocBold (DocString \"a\") 1:6 rest=«_» err=1:6"},
      {Parser::bold, "___a__", "cok DocBold (DocString \"_a\") 1:7 rest=«» err=1:7"},
      {Parser::bold, "__a\nb__", "cerr err=2:4"},
      {Parser::bold, "__'x'__",
       "cok DocBold (DocIdentifier (Identifier None '\\'' \"x\" '\\'')) 1:8 "
       "rest=«» err=1:8"},
      {Parser::picture, "<<img.png>>",
       "cok DocPic (Picture {pictureUri = \"img.png\", pictureTitle = Nothing}) 1:12 rest=«» "
       "err=1:12"},
      {Parser::picture, "<<img.png A title>>",
       "cok DocPic (Picture {pictureUri = \"img.png\", pictureTitle = Just \"A title\"}) 1:20 "
       "rest=«» err=1:20"},
      {Parser::picture, "<< >>",
       "cok DocPic (Picture {pictureUri = \"\", pictureTitle = Nothing}) 1:6 rest=«» err=1:6"},
      {Parser::picture, "<<>>", "cerr err=1:5 msg:didn't get any content"},
      {Parser::picture, "<<a\nb>>", "cerr err=2:4"},
      {Parser::mathInline, "\\(x^2\\)", "cok DocMathInline \"x^2\" 1:8 rest=«» err=1:8"},
      {Parser::mathInline, "\\(x\n2\\)", "cerr err=2:4"},
      {Parser::mathDisplay, "\\[a\nb\\]", "cok DocMathDisplay \"a\\nb\" 2:4 rest=«» err=2:4"},
      {Parser::mathDisplay, "\\[\\a\\]", "cok DocMathDisplay \"\\\\a\" 1:7 rest=«» err=1:7"},
  };
  expect_outcomes(cases, std::size(cases));
}

TEST(InlineRules, ModuleNamesAndCharacterReferences) {
  // A module name must start with an upper-case letter, and each dot must be followed by another
  // segment. Character references take decimal digits, or hexadecimal digits after "x" or "X". The
  // surrogate D800 comes through as 55296. The long decimal 18446744073709551681 is 2^64 + 65, so
  // it wraps to 65 and gives "A".
  const RuleCase cases[] = {
      {Parser::moduleName, "\"Data.List\"",
       "cok DocModule (ModLink {modLinkName = \"Data.List\", modLinkLabel = Nothing}) 1:12 rest=«» "
       "err=1:12"},
      {Parser::moduleName, "\"Data.List#go\"",
       "cok DocModule (ModLink {modLinkName = \"Data.List#go\", modLinkLabel = Nothing}) 1:15 "
       "rest=«» err=1:15"},
      {Parser::moduleName, "\"M\\#a\"",
       "cok DocModule (ModLink {modLinkName = \"M\\\\#a\", modLinkLabel = Nothing}) 1:7 rest=«» "
       "err=1:7"},
      {Parser::moduleName, "\"A_1.B2\"",
       "cok DocModule (ModLink {modLinkName = \"A_1.B2\", modLinkLabel = Nothing}) 1:9 rest=«» "
       "err=1:9"},
      {Parser::moduleName, "\"data.List\"", "cerr err=1:2 sys:\"d\""},
      {Parser::moduleName, "\"Data.\"", "cerr err=1:7 sys:\"\\\"\""},
      {Parser::moduleName, "\"Data..List\"", "cerr err=1:7 sys:\".\""},
      // The closing quote must follow the name at once.  (The errors of a repetition's last
      // success are dropped: only the error of its failing application remains.)
      {Parser::moduleName, "\"Data.List \"",
       "cerr err=1:11 exp:\".\" sys:\" \" exp:\"#\" sys:\" \" exp:\"\\\\#\" sys:\" \" "
       "exp:\"\\\"\" sys:\" \""},
      {Parser::moduleName, "\"Foo'\"",
       "cerr err=1:5 exp:letter or digit sys:\"'\" exp:\"_\" sys:\"'\" exp:\".\" sys:\"'\" "
       "exp:\"#\" sys:\"'\" exp:\"\\\\#\" sys:\"'\" exp:\"\\\"\" sys:\"'\""},
      // A "\" after the name commits to "\#".
      {Parser::moduleName, "\"M\\x\"", "cerr err=1:3 exp:\"\\\\#\" sys:\"x\""},
      {Parser::moduleNameString, "M.N#a b", "cok \"M.N#a\" 1:6 rest=« b» err=1:6 sys:\" \""},
      {Parser::encodedChar, "&#65;", "cok DocString \"A\" 1:6 rest=«» err=1:6"},
      {Parser::encodedChar, "&#x41;", "cok DocString \"A\" 1:7 rest=«» err=1:7"},
      {Parser::encodedChar, "&#X41;", "cok DocString \"A\" 1:7 rest=«» err=1:7"},
      {Parser::encodedChar, "&#0;", "cok DocString \"\\NUL\" 1:5 rest=«» err=1:5"},
      {Parser::encodedChar, "&#xD800;", "cok DocString \"\\55296\" 1:9 rest=«» err=1:9"},
      {Parser::encodedChar, "&#x;", "cerr err=1:4 exp:hexadecimal digit sys:\";\""},
      {Parser::encodedChar, "&#;",
       "cerr err=1:3 exp:\"x\" sys:\";\" exp:\"X\" sys:\";\" exp:digit sys:\";\""},
      {Parser::encodedChar, "&#65", "cerr err=1:5 exp:digit sys: exp:\";\" sys:"},
      {Parser::encodedChar, "&#x 41;", "cerr err=1:4 exp:hexadecimal digit sys:\" \""},
      {Parser::encodedChar, "&# 65;",
       "cerr err=1:3 exp:\"x\" sys:\" \" exp:\"X\" sys:\" \" exp:digit sys:\" \""},
      // Numbers that name no character give the replacement character (U+FFFD), also when a
      // long number wraps around.
      {Parser::encodedChar, "&#x110000;", "cok DocString \"\\65533\" 1:11 rest=«» err=1:11"},
      {Parser::encodedChar, "&#1114112;", "cok DocString \"\\65533\" 1:11 rest=«» err=1:11"},
      {Parser::encodedChar, "&#18446744073709551681;", "cok DocString \"A\" 1:24 rest=«» err=1:24"},
      {Parser::encodedChar, "&#xFFFFFFFFFFFFFFFF;",
       "cok DocString \"\\65533\" 1:21 rest=«» err=1:21"},
  };
  expect_outcomes(cases, std::size(cases));
}

TEST(InlineRules, LinksPicturesAndUrls) {
  // Between "]" and "(" a link allows spaces, tabs and one newline, but a blank line makes it
  // fail. In the URL a backslash escapes ")", while "(" ends it: "[a](b(c)d)" leaves "d)". A
  // quoted module name right after "(" gives a module link, but after "] (" it stays part of the
  // URL. A bare URL's final full stop is split off as text, and schemes are matched
  // case-sensitively.
  const RuleCase cases[] = {
      {Parser::markdownImage, "![](u)", "cerr err=1:4 msg:didn't get any content"},
      {Parser::markdownImage, "![ ](u)",
       "cok DocPic (Picture {pictureUri = \"u\", pictureTitle = Just \"\"}) 1:8 rest=«» err=1:8"},
      {Parser::markdownImage, "! [a](b)", "cerr err=1:2 exp:\"[\" sys:\" \""},
      // A title writes identifiers as they were written, and joins the texts of the parts.
      {Parser::markdownImage, "![t'Foo' and 'bar'](u)",
       "cok DocPic (Picture {pictureUri = \"u\", pictureTitle = Just \"t'Foo' and 'bar'\"}) 1:23 "
       "rest=«» err=1:23"},
      {Parser::markdownImage, "![a <http://u lab>](x)",
       "cok DocPic (Picture {pictureUri = \"x\", pictureTitle = Just \"a lab\"}) 1:23 rest=«» "
       "err=1:23"},
      {Parser::markdownImage, "![a http://u](x)",
       "cok DocPic (Picture {pictureUri = \"x\", pictureTitle = Just \"a http://u\"}) 1:17 "
       "rest=«» err=1:17"},
      {Parser::markdownLink, "[ \t](u)",
       "cok DocHyperlink (Hyperlink {hyperlinkUrl = \"u\", hyperlinkLabel = Just DocEmpty}) 1:13 "
       "rest=«» err=1:13"},
      {Parser::markdownLink, "[](u)", "cerr err=1:3 msg:didn't get any content"},
      {Parser::markdownLink, "[a] \t (u)",
       "cok DocHyperlink (Hyperlink {hyperlinkUrl = \"u\", hyperlinkLabel = Just (DocString "
       "\"a\")}) 1:13 rest=«» err=1:13"},
      {Parser::markdownLink, "[a] \n  (u)",
       "cok DocHyperlink (Hyperlink {hyperlinkUrl = \"u\", hyperlinkLabel = Just (DocString "
       "\"a\")}) 2:6 rest=«» err=2:6"},
      {Parser::markdownLink, "[a]\n\n(u)", "cerr err=2:1 sys:\"\\n\" exp:\"(\" sys:\"\\n\""},
      {Parser::markdownLink, "[a](b c)", "cerr err=1:9"},
      {Parser::markdownLink, "[a](b\\ c)", "cerr err=1:10"},
      {Parser::markdownLink, "[a](b\\)c)",
       "cok DocHyperlink (Hyperlink {hyperlinkUrl = \"b)c\", hyperlinkLabel = Just (DocString "
       "\"a\")}) 1:10 rest=«» err=1:10"},
      {Parser::markdownLink, "[a](b(c)d)",
       "cok DocHyperlink (Hyperlink {hyperlinkUrl = \"b(c\", hyperlinkLabel = Just (DocString "
       "\"a\")}) 1:9 rest=«d)» err=1:9"},
      {Parser::markdownLink, "[a]( \"M.N\" )",
       "cok DocModule (ModLink {modLinkName = \"M.N\", modLinkLabel = Just (DocString \"a\")}) "
       "1:13 rest=«» err=1:13"},
      {Parser::markdownLink, "[a] (\"M\")",
       "cok DocHyperlink (Hyperlink {hyperlinkUrl = \"\\\"M\\\"\", hyperlinkLabel = Just "
       "(DocString \"a\")}) 1:10 rest=«» err=1:10"},
      {Parser::markdownLink, "[a](\"no module\")", "cerr err=1:17"},
      {Parser::markdownLink, "[__b__ [c](d)",
       "cok DocHyperlink (Hyperlink {hyperlinkUrl = \"d\", hyperlinkLabel = Just (DocAppend "
       "(DocBold (DocString \"b\")) (DocString \" [c\"))}) 1:14 rest=«» err=1:14"},
      {Parser::hyperlink, "<http://x>",
       "cok DocHyperlink (Hyperlink {hyperlinkUrl = \"http://x\", hyperlinkLabel = Nothing}) "
       "1:11 rest=«» err=1:11"},
      {Parser::hyperlink, "<http://x  some words >",
       "cok DocHyperlink (Hyperlink {hyperlinkUrl = \"http://x\", hyperlinkLabel = Just "
       "(DocString \"some words\")}) 1:24 rest=«» err=1:24"},
      // A failed angle-bracket link's unknown error gives way to the bare URL's known one, and a
      // known one at a later position wins.
      {Parser::hyperlink, "<a\nb>",
       "eerr err=1:1 exp:\"http://\" sys:\"<\" exp:\"https://\" sys:\"<\" exp:\"ftp://\" "
       "sys:\"<\""},
      {Parser::hyperlink, "<>", "eerr err=1:3 msg:didn't get any content"},
      {Parser::hyperlink, "http://a.b/c.",
       "cok DocAppend (DocHyperlink (Hyperlink {hyperlinkUrl = \"http://a.b/c\", hyperlinkLabel "
       "= Nothing})) (DocString \".\") 1:14 rest=«» err=1:14"},
      {Parser::hyperlink, "http://a..",
       "cok DocAppend (DocHyperlink (Hyperlink {hyperlinkUrl = \"http://a.\", hyperlinkLabel "
       "= Nothing})) (DocString \".\") 1:11 rest=«» err=1:11"},
      {Parser::hyperlink, "https://a/(b) c",
       "cok DocHyperlink (Hyperlink {hyperlinkUrl = \"https://a/(b)\", hyperlinkLabel = "
       "Nothing}) 1:14 rest=« c» err=1:14"},
      {Parser::hyperlink, "HTTP://a",
       "eerr err=1:1 exp:\"<\" sys:\"H\" exp:\"http://\" sys:\"H\" exp:\"https://\" "
       "sys:\"H\" exp:\"ftp://\" sys:\"H\""},
      {Parser::hyperlink, "http:// a", "cerr err=1:8"},
      {Parser::hyperlink, "ftp://", "cerr err=1:7"},
      {Parser::hyperlink, "fx", "cerr err=1:1 exp:\"ftp://\" sys:\"x\""},
  };
  expect_outcomes(cases, std::size(cases));
}

// This predicate holds for every character except "@". It is boxed as a Bool for use as a function
// value by takeWhile_ below.
Ref not_at(Ref c) { return kiv::make_bool(kiv::to_char(c) != U'@'); }

TEST(InlineRules, PlainTextAndEscapedRuns) {
  // string_p removes the backslash from an escape such as "\_". A backslash at the very end is
  // kept. It fails empty on "_" at the start and on empty input.
  const RuleCase cases[] = {
      {Parser::string_p, "abc def", "eok DocString \"abc\" 1:4 rest=« def» err=1:4"},
      {Parser::string_p, "a\\_b", "eok DocString \"a_b\" 1:5 rest=«» err=1:5"},
      {Parser::string_p, "ab\\", "eok DocString \"ab\\\\\" 1:4 rest=«» err=1:4"},
      {Parser::string_p, "a\nb c", "eok DocString \"a\\nb\" 2:2 rest=« c» err=2:2"},
      {Parser::string_p, "_x", "eerr err=1:1"},
      {Parser::string_p, "", "eerr err=1:1"},
      {Parser::skipSpecialChar, "[x", "cok DocString \"[\" 1:2 rest=«x» err=1:2"},
      {Parser::skipSpecialChar, "x", "eerr err=1:1 sys:\"x\""},
      {Parser::definitionList_dot_termText, "a\\]b]c", "eok «a\\]b» 1:5 rest=«]c» err=1:5"},
  };
  expect_outcomes(cases, std::size(cases));
  // Unlike string_p, takeWhile_ keeps the backslash in what it takes, and it steps over the
  // escaped "@" rather than stopping at it.
  EXPECT_EQ(run(Parser::takeWhile_(RTS_FUN(not_at)), "a\\@b@"), "eok «a\\@b» 1:5 rest=«@» err=1:5");
  // takeWhile1_ fails, without consuming, when the wrapped parser takes nothing.
  EXPECT_EQ(run(Parser::takeWhile1_(Parser::takeWhile_(RTS_FUN(not_at))), "@"), "eerr err=1:1");
  // An escaped newline still counts as a newline. The failure is reported empty, at the position
  // the wrapped parser reached.
  EXPECT_EQ(run(Parser::disallowNewline(Parser::takeWhile_(RTS_FUN(not_at))), "a\\\nb@"),
            "eerr err=2:2");
  // With no newline in what was taken, disallowNewline passes the wrapped outcome through
  // unchanged.
  EXPECT_EQ(run(Parser::disallowNewline(lit("ab")), "ab"), "cok «ab» 1:3 rest=«» err=1:3");
}

// Each input goes through parsed, and the document it gives is compared as shown text. Plain text,
// including lone "_", "__" and "/", merges into one DocString. Adjacent parts are nested to the
// right with DocAppend.
TEST(InlineParagraph, EntryPoints) {
  struct Case {
    const char *input, *doc;
  } cases[] = {
      {"", "DocEmpty"},
      {" \r\n\t\r ", "DocEmpty"},
      {"ab  cd e1", "DocString \"ab  cd e1\""},
      {"one\ntwo\nthree", "DocString \"one\\ntwo\\nthree\""},
      {"a_b", "DocString \"a_b\""},
      {"a __b c", "DocString \"a __b c\""},
      {"a/b", "DocString \"a/b\""},
      // Rules that start with letters, "!" or "\" are tried only where the parser resumes.
      {"x![a](b)",
       "DocAppend (DocString \"x!\") (DocHyperlink (Hyperlink {hyperlinkUrl = \"b\", "
       "hyperlinkLabel = Just (DocString \"a\")}))"},
      {"x ![a](b)",
       "DocAppend (DocString \"x \") (DocPic (Picture {pictureUri = \"b\", pictureTitle = Just "
       "\"a\"}))"},
      {"seehttp://x", "DocString \"seehttp://x\""},
      {"xv'a'",
       "DocAppend (DocString \"xv\") (DocIdentifier (Identifier None '\\'' \"a\" "
       "'\\''))"},
      {"a\\(x\\)", "DocString \"a(x)\""},
      // Leading white space goes, carriage returns go everywhere.
      {"\n \t a\r\nb\r", "DocString \"a\\nb\""},
      // A bare URL's full stop joins the text after it.
      {"see http://x. Then",
       "DocAppend (DocString \"see \") (DocAppend (DocHyperlink (Hyperlink {hyperlinkUrl = "
       "\"http://x\", hyperlinkLabel = Nothing})) (DocString \". Then\"))"},
      {"&#65;&#66; c&#x44;", "DocString \"AB cD\""},
      {"__a__ and /b/ @c@ #d# \"M\"",
       "DocAppend (DocBold (DocString \"a\")) (DocAppend (DocString \" and \") (DocAppend "
       "(DocEmphasis (DocString \"b\")) (DocAppend (DocString \" \") (DocAppend (DocMonospaced "
       "(DocString \"c\")) (DocAppend (DocString \" \") (DocAppend (DocAName \"d\") (DocAppend "
       "(DocString \" \") (DocModule (ModLink {modLinkName = \"M\", modLinkLabel = "
       "Nothing})))))))))"},
      {"[a](\"M\")<<p>>\\[m\\]",
       "DocAppend (DocModule (ModLink {modLinkName = \"M\", modLinkLabel = Just (DocString "
       "\"a\")})) (DocAppend (DocPic (Picture {pictureUri = \"p\", pictureTitle = Nothing})) "
       "(DocMathDisplay \"m\"))"},
  };
  // The input is streamed into each failure so that the failing row can be found.
  for (const Case& c : cases) EXPECT_EQ(parsed(c.input), c.doc) << c.input;
  // parseParagraph keeps what parseText and parseString drop.
  EXPECT_EQ(shown(Parser::parseParagraph(txt(" \ta\r\n"))), "DocString \" \\ta\\r\\n\"");
  EXPECT_EQ(shown(Parser::parseText(txt(" \ta\r\n"))), "DocString \"a\\n\"");
  // A String is taken character by character, a lone surrogate too.
  Ref odd = kiv::make_string(std::u32string{U'a', 0xD800, U'b'});
  // Field 0 of the resulting DocString is the text, and the lone surrogate between "a" and "b"
  // must come through unchanged.
  EXPECT_EQ(kiv::to_u32string(rts::field(rts::eval(Parser::parseString(odd)).obj(), 0)),
            (std::u32string{U'a', 0xD800, U'b'}));
}

// This resolver never resolves any identifier, so overIdentifier has to fall back on each
// identifier's written text.
Ref never(Ref, Ref) { return KB::Nothing; }
// This resolver resolves only identifiers in the Value namespace, giving the length of the name.
// For example, v`yy` gives 2, and the others give Nothing.
Ref only_value(Ref ns, Ref name) {
  // The namespace is evaluated before its constructor number is read, because the field may still
  // be unevaluated.
  if (rts::con_number(rts::eval(ns)) != ScribTypes::Value_con) return KB::Nothing;
  return KB::Just(kiv::make_int(int64_t(kiv::to_u32string(name).size())));
}

TEST(InlineParagraph, RewritingIdentifiers) {
  // The document holds three identifiers: 'x' in plain text, v`yy` inside monospace, and t'z' as a
  // link label.
  Ref doc = Parser::parseString(kiv::make_string("a 'x' b @v`yy`@ [t'z'](u)"));
  // show_int shows a document whose strings are String and whose identifiers have become Int.
  auto show_int = [](Ref d) {
    return kiv::to_string(ScribTypes::Show_DocH_show(Show::Show_List_Char, Show::Show_Int, d));
  };
  // Unresolved identifiers become their written text, each a DocString of its own.
  EXPECT_EQ(show_int(Parser::overIdentifier(RTS_FUN(never), doc)),
            "DocAppend (DocString \"a \") (DocAppend (DocString \"'x'\") (DocAppend (DocString "
            "\" b \") (DocAppend (DocMonospaced (DocString \"v`yy`\")) (DocAppend (DocString \" "
            "\") (DocHyperlink (Hyperlink {hyperlinkUrl = \"u\", hyperlinkLabel = Just (DocString "
            "\"t'z'\")}))))))");
  // Only v`yy` is in the Value namespace, so only it becomes DocIdentifier 2. The other two fall
  // back to text as with never.
  EXPECT_EQ(show_int(Parser::overIdentifier(RTS_FUN(only_value), doc)),
            "DocAppend (DocString \"a \") (DocAppend (DocString \"'x'\") (DocAppend (DocString "
            "\" b \") (DocAppend (DocMonospaced (DocIdentifier 2)) (DocAppend (DocString \" \") "
            "(DocHyperlink (Hyperlink {hyperlinkUrl = \"u\", hyperlinkLabel = Just (DocString "
            "\"t'z'\")}))))))");
  // toRegular keeps every identifier but drops its namespace and quotes, leaving just the name as
  // a String: "x", "yy", "z".
  EXPECT_EQ(kiv::to_string(ScribTypes::Show_DocH_show(Show::Show_List_Char, Show::Show_List_Char,
                                                      Parser::toRegular(doc))),
            "DocAppend (DocString \"a \") (DocAppend (DocIdentifier \"x\") (DocAppend (DocString "
            "\" b \") (DocAppend (DocMonospaced (DocIdentifier \"yy\")) (DocAppend (DocString \" "
            "\") (DocHyperlink (Hyperlink {hyperlinkUrl = \"u\", hyperlinkLabel = Just "
            "(DocIdentifier \"z\")}))))))");
  // Every other kind of node keeps its shape: lists, headers and tables.
  Ref id = ScribTypes::DocIdentifier(Identifier::Identifier(
      ScribTypes::Type, kiv::make_char(U'\''), kiv::make_string("T"), kiv::make_char(U'\'')));
  // This tree puts identifiers inside a header title, an ordered-list item and a table cell, to
  // show that overIdentifier descends into each and rebuilds them with their other fields
  // untouched.
  Ref tree = ScribTypes::DocHeader(
      2, ScribTypes::DocAppend(
             ScribTypes::DocOrderedList(kiv::make_list({kiv::make_tuple(kiv::make_int(3), id)})),
             ScribTypes::DocTable(
                 KT::Nil, kiv::make_list({kiv::make_list({ScribTypes::TableCell(2, 1, id)})}))));
  EXPECT_EQ(show_int(Parser::overIdentifier(RTS_FUN(never), tree)),
            "DocHeader (Header {headerLevel = 2, headerTitle = DocAppend (DocOrderedList "
            "[(3,DocString \"t'T'\")]) (DocTable (Table {tableHeaderRows = [], tableBodyRows = "
            "[TableRow {tableRowCells = [TableCell {tableCellColspan = 2, tableCellRowspan = 1, "
            "tableCellContents = DocString \"t'T'\"}]}]}))})");
}

TEST(InlineParagraph, ParagraphStartingWithALink) {
  // The paragraph must start with a markdown link, so "x [a](u)" fails empty at "[". It stops
  // before a blank line, leaving the newlines as rest. A line break and the indentation after it
  // become one space, so "[a](u) \n   next" gives " next". textParagraph drops the first line's
  // leading blanks but keeps the next line's indentation.
  const RuleCase cases[] = {
      {Parser::textParagraphThatStartsWithMarkdownLink, "[a](u)\n\nnext",
       "cok DocParagraph (DocHyperlink (Hyperlink {hyperlinkUrl = \"u\", hyperlinkLabel = Just "
       "(DocString \"a\")})) 1:7 rest=«\n\nnext» err=1:7"},
      {Parser::textParagraphThatStartsWithMarkdownLink, "[a](u)",
       "cok DocParagraph (DocHyperlink (Hyperlink {hyperlinkUrl = \"u\", hyperlinkLabel = Just "
       "(DocString \"a\")})) 1:7 rest=«» err=1:7 exp:\"\\n\" sys: exp:\"\\n\" sys: "
       "exp:end of input sys:"},
      {Parser::textParagraphThatStartsWithMarkdownLink, "[a](u)  more words\nline\n\nx",
       "cok DocParagraph (DocAppend (DocHyperlink (Hyperlink {hyperlinkUrl = \"u\", "
       "hyperlinkLabel = Just (DocString \"a\")})) (DocString \" more words\\nline\")) 3:1 "
       "rest=«\nx» err=3:1"},
      {Parser::textParagraphThatStartsWithMarkdownLink, "[a](u)words",
       "cok DocParagraph (DocAppend (DocHyperlink (Hyperlink {hyperlinkUrl = \"u\", "
       "hyperlinkLabel = Just (DocString \"a\")})) (DocString \"words\")) 1:12 rest=«» "
       "err=1:12 exp:\"\\n\" sys: exp:end of input sys: exp:\"\\n\" sys: exp:end of input sys:"},
      {Parser::textParagraphThatStartsWithMarkdownLink, "[a](u) \n   next",
       "cok DocParagraph (DocAppend (DocHyperlink (Hyperlink {hyperlinkUrl = \"u\", "
       "hyperlinkLabel = Just (DocString \"a\")})) (DocString \" next\")) 2:8 rest=«» err=2:8 "
       "exp:\"\\n\" sys: exp:end of input "
       "sys: exp:\"\\n\" sys: exp:end of input sys:"},
      {Parser::textParagraphThatStartsWithMarkdownLink, "x [a](u)",
       "eerr err=1:1 exp:\"[\" sys:\"x\""},
      {Parser::textParagraph, "  a\n b\n\nc", "cok DocString \"a\\n b\" 3:1 rest=«\nc» err=3:1"},
      {Parser::textParagraph, " \nb", "eerr err=2:1"},
  };
  expect_outcomes(cases, std::size(cases));
}

}  // namespace
