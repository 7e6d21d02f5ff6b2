// The inline rules and entry points: each rule's outcomes as a parser (the rule values), the
// documents the entry points make, plain text and its escapes, rewriting identifiers, and the
// paragraph that starts with a link.
#include <gtest/gtest.h>

#include "parser_fixtures.hpp"

namespace {

using namespace pfx;

struct RuleCase {
  const Ref& rule;
  const char *input, *outcome;
};

void expect_outcomes(const RuleCase* cases, size_t n) {
  for (size_t i = 0; i < n; ++i)
    EXPECT_EQ(run(cases[i].rule, cases[i].input), cases[i].outcome) << cases[i].input;
}

TEST(InlineRules, Delimited) {
  const RuleCase cases[] = {
      {P::monospace, "@x@", "cok DocMonospaced (DocString \"x\") 1:4 rest=«» err=1:4"},
      {P::monospace, "@/a/@ b",
       "cok DocMonospaced (DocEmphasis (DocString \"a\")) 1:6 rest=« b» err=1:6"},
      {P::monospace, "@a\\@b@", "cok DocMonospaced (DocString \"a@b\") 1:7 rest=«» err=1:7"},
      {P::monospace, "@a\nb@", "cok DocMonospaced (DocString \"a\\nb\") 2:3 rest=«» err=2:3"},
      {P::monospace, "@@", "cerr err=1:2"},
      {P::monospace, "@abc", "cerr err=1:5 exp:\"@\" sys:"},
      {P::anchor, "#top#", "cok DocAName \"top\" 1:6 rest=«» err=1:6"},
      {P::anchor, "#a b#", "cerr err=1:3 exp:\"#\" sys:\" \""},
      {P::anchor, "#a\\#b#", "cok DocAName \"a\\\\#b\" 1:7 rest=«» err=1:7"},
      {P::emphasis, "/a/", "cok DocEmphasis (DocString \"a\") 1:4 rest=«» err=1:4"},
      {P::emphasis, "//", "cerr err=1:2"},
      {P::emphasis, "/a\nb/", "cerr err=2:3"},
      {P::emphasis, "/a\\/b/", "cok DocEmphasis (DocString \"a/b\") 1:7 rest=«» err=1:7"},
      {P::bold, "__a__", "cok DocBold (DocString \"a\") 1:6 rest=«» err=1:6"},
      {P::bold, "____", "cerr err=1:5 msg:didn't get any content"},
      {P::bold, "__a", "cerr err=1:4"},
      {P::bold, "__a___", "cok DocBold (DocString \"a\") 1:6 rest=«_» err=1:6"},
      {P::bold, "___a__", "cok DocBold (DocString \"_a\") 1:7 rest=«» err=1:7"},
      {P::bold, "__a\nb__", "cerr err=2:4"},
      {P::bold, "__'x'__",
       "cok DocBold (DocIdentifier (Identifier None '\\'' \"x\" '\\'')) 1:8 "
       "rest=«» err=1:8"},
      {P::picture, "<<img.png>>",
       "cok DocPic (Picture {pictureUri = \"img.png\", pictureTitle = Nothing}) 1:12 rest=«» "
       "err=1:12"},
      {P::picture, "<<img.png A title>>",
       "cok DocPic (Picture {pictureUri = \"img.png\", pictureTitle = Just \"A title\"}) 1:20 "
       "rest=«» err=1:20"},
      {P::picture, "<< >>",
       "cok DocPic (Picture {pictureUri = \"\", pictureTitle = Nothing}) 1:6 rest=«» err=1:6"},
      {P::picture, "<<>>", "cerr err=1:5 msg:didn't get any content"},
      {P::picture, "<<a\nb>>", "cerr err=2:4"},
      {P::mathInline, "\\(x^2\\)", "cok DocMathInline \"x^2\" 1:8 rest=«» err=1:8"},
      {P::mathInline, "\\(x\n2\\)", "cerr err=2:4"},
      {P::mathDisplay, "\\[a\nb\\]", "cok DocMathDisplay \"a\\nb\" 2:4 rest=«» err=2:4"},
      {P::mathDisplay, "\\[\\a\\]", "cok DocMathDisplay \"\\\\a\" 1:7 rest=«» err=1:7"},
  };
  expect_outcomes(cases, std::size(cases));
}

TEST(InlineRules, ModuleNamesAndCharacterReferences) {
  const RuleCase cases[] = {
      {P::moduleName, "\"Data.List\"",
       "cok DocModule (ModLink {modLinkName = \"Data.List\", modLinkLabel = Nothing}) 1:12 rest=«» "
       "err=1:12"},
      {P::moduleName, "\"Data.List#go\"",
       "cok DocModule (ModLink {modLinkName = \"Data.List#go\", modLinkLabel = Nothing}) 1:15 "
       "rest=«» err=1:15"},
      {P::moduleName, "\"M\\#a\"",
       "cok DocModule (ModLink {modLinkName = \"M\\\\#a\", modLinkLabel = Nothing}) 1:7 rest=«» "
       "err=1:7"},
      {P::moduleName, "\"A_1.B2\"",
       "cok DocModule (ModLink {modLinkName = \"A_1.B2\", modLinkLabel = Nothing}) 1:9 rest=«» "
       "err=1:9"},
      {P::moduleName, "\"data.List\"", "cerr err=1:2 sys:\"d\""},
      {P::moduleName, "\"Data.\"", "cerr err=1:7 sys:\"\\\"\""},
      {P::moduleName, "\"Data..List\"", "cerr err=1:7 sys:\".\""},
      // The closing quote must follow the name at once.  (The errors of a repetition's last
      // success are dropped: only the error of its failing application remains.)
      {P::moduleName, "\"Data.List \"",
       "cerr err=1:11 exp:\".\" sys:\" \" exp:\"#\" sys:\" \" exp:\"\\\\#\" sys:\" \" "
       "exp:\"\\\"\" sys:\" \""},
      {P::moduleName, "\"Foo'\"",
       "cerr err=1:5 exp:letter or digit sys:\"'\" exp:\"_\" sys:\"'\" exp:\".\" sys:\"'\" "
       "exp:\"#\" sys:\"'\" exp:\"\\\\#\" sys:\"'\" exp:\"\\\"\" sys:\"'\""},
      // A "\" after the name commits to "\#".
      {P::moduleName, "\"M\\x\"", "cerr err=1:3 exp:\"\\\\#\" sys:\"x\""},
      {P::moduleNameString, "M.N#a b", "cok \"M.N#a\" 1:6 rest=« b» err=1:6 sys:\" \""},
      {P::encodedChar, "&#65;", "cok DocString \"A\" 1:6 rest=«» err=1:6"},
      {P::encodedChar, "&#x41;", "cok DocString \"A\" 1:7 rest=«» err=1:7"},
      {P::encodedChar, "&#X41;", "cok DocString \"A\" 1:7 rest=«» err=1:7"},
      {P::encodedChar, "&#0;", "cok DocString \"\\NUL\" 1:5 rest=«» err=1:5"},
      {P::encodedChar, "&#xD800;", "cok DocString \"\\55296\" 1:9 rest=«» err=1:9"},
      {P::encodedChar, "&#x;", "cerr err=1:4 exp:hexadecimal digit sys:\";\""},
      {P::encodedChar, "&#;",
       "cerr err=1:3 exp:\"x\" sys:\";\" exp:\"X\" sys:\";\" exp:digit sys:\";\""},
      {P::encodedChar, "&#65", "cerr err=1:5 exp:digit sys: exp:\";\" sys:"},
      {P::encodedChar, "&#x 41;", "cerr err=1:4 exp:hexadecimal digit sys:\" \""},
      {P::encodedChar, "&# 65;",
       "cerr err=1:3 exp:\"x\" sys:\" \" exp:\"X\" sys:\" \" exp:digit sys:\" \""},
      // Numbers that name no character give the replacement character (U+FFFD), also when a
      // long number wraps around.
      {P::encodedChar, "&#x110000;", "cok DocString \"\\65533\" 1:11 rest=«» err=1:11"},
      {P::encodedChar, "&#1114112;", "cok DocString \"\\65533\" 1:11 rest=«» err=1:11"},
      {P::encodedChar, "&#18446744073709551681;", "cok DocString \"A\" 1:24 rest=«» err=1:24"},
      {P::encodedChar, "&#xFFFFFFFFFFFFFFFF;", "cok DocString \"\\65533\" 1:21 rest=«» err=1:21"},
  };
  expect_outcomes(cases, std::size(cases));
}

TEST(InlineRules, LinksPicturesAndUrls) {
  const RuleCase cases[] = {
      {P::markdownImage, "![](u)", "cerr err=1:4 msg:didn't get any content"},
      {P::markdownImage, "![ ](u)",
       "cok DocPic (Picture {pictureUri = \"u\", pictureTitle = Just \"\"}) 1:8 rest=«» err=1:8"},
      {P::markdownImage, "! [a](b)", "cerr err=1:2 exp:\"[\" sys:\" \""},
      // A title writes identifiers as they were written, and joins the texts of the parts.
      {P::markdownImage, "![t'Foo' and 'bar'](u)",
       "cok DocPic (Picture {pictureUri = \"u\", pictureTitle = Just \"t'Foo' and 'bar'\"}) 1:23 "
       "rest=«» err=1:23"},
      {P::markdownImage, "![a <http://u lab>](x)",
       "cok DocPic (Picture {pictureUri = \"x\", pictureTitle = Just \"a lab\"}) 1:23 rest=«» "
       "err=1:23"},
      {P::markdownImage, "![a http://u](x)",
       "cok DocPic (Picture {pictureUri = \"x\", pictureTitle = Just \"a http://u\"}) 1:17 "
       "rest=«» err=1:17"},
      {P::markdownLink, "[ \t](u)",
       "cok DocHyperlink (Hyperlink {hyperlinkUrl = \"u\", hyperlinkLabel = Just DocEmpty}) 1:13 "
       "rest=«» err=1:13"},
      {P::markdownLink, "[](u)", "cerr err=1:3 msg:didn't get any content"},
      {P::markdownLink, "[a] \t (u)",
       "cok DocHyperlink (Hyperlink {hyperlinkUrl = \"u\", hyperlinkLabel = Just (DocString "
       "\"a\")}) 1:13 rest=«» err=1:13"},
      {P::markdownLink, "[a] \n  (u)",
       "cok DocHyperlink (Hyperlink {hyperlinkUrl = \"u\", hyperlinkLabel = Just (DocString "
       "\"a\")}) 2:6 rest=«» err=2:6"},
      {P::markdownLink, "[a]\n\n(u)", "cerr err=2:1 sys:\"\\n\" exp:\"(\" sys:\"\\n\""},
      {P::markdownLink, "[a](b c)", "cerr err=1:9"},
      {P::markdownLink, "[a](b\\ c)", "cerr err=1:10"},
      {P::markdownLink, "[a](b\\)c)",
       "cok DocHyperlink (Hyperlink {hyperlinkUrl = \"b)c\", hyperlinkLabel = Just (DocString "
       "\"a\")}) 1:10 rest=«» err=1:10"},
      {P::markdownLink, "[a](b(c)d)",
       "cok DocHyperlink (Hyperlink {hyperlinkUrl = \"b(c\", hyperlinkLabel = Just (DocString "
       "\"a\")}) 1:9 rest=«d)» err=1:9"},
      {P::markdownLink, "[a]( \"M.N\" )",
       "cok DocModule (ModLink {modLinkName = \"M.N\", modLinkLabel = Just (DocString \"a\")}) "
       "1:13 rest=«» err=1:13"},
      {P::markdownLink, "[a] (\"M\")",
       "cok DocHyperlink (Hyperlink {hyperlinkUrl = \"\\\"M\\\"\", hyperlinkLabel = Just "
       "(DocString \"a\")}) 1:10 rest=«» err=1:10"},
      {P::markdownLink, "[a](\"no module\")", "cerr err=1:17"},
      {P::markdownLink, "[__b__ [c](d)",
       "cok DocHyperlink (Hyperlink {hyperlinkUrl = \"d\", hyperlinkLabel = Just (DocAppend "
       "(DocBold (DocString \"b\")) (DocString \" [c\"))}) 1:14 rest=«» err=1:14"},
      {P::hyperlink, "<http://x>",
       "cok DocHyperlink (Hyperlink {hyperlinkUrl = \"http://x\", hyperlinkLabel = Nothing}) "
       "1:11 rest=«» err=1:11"},
      {P::hyperlink, "<http://x  some words >",
       "cok DocHyperlink (Hyperlink {hyperlinkUrl = \"http://x\", hyperlinkLabel = Just "
       "(DocString \"some words\")}) 1:24 rest=«» err=1:24"},
      // A failed angle-bracket link's unknown error gives way to the bare URL's known one, and a
      // known one at a later position wins.
      {P::hyperlink, "<a\nb>",
       "eerr err=1:1 exp:\"http://\" sys:\"<\" exp:\"https://\" sys:\"<\" exp:\"ftp://\" "
       "sys:\"<\""},
      {P::hyperlink, "<>", "eerr err=1:3 msg:didn't get any content"},
      {P::hyperlink, "http://a.b/c.",
       "cok DocAppend (DocHyperlink (Hyperlink {hyperlinkUrl = \"http://a.b/c\", hyperlinkLabel "
       "= Nothing})) (DocString \".\") 1:14 rest=«» err=1:14"},
      {P::hyperlink, "http://a..",
       "cok DocAppend (DocHyperlink (Hyperlink {hyperlinkUrl = \"http://a.\", hyperlinkLabel "
       "= Nothing})) (DocString \".\") 1:11 rest=«» err=1:11"},
      {P::hyperlink, "https://a/(b) c",
       "cok DocHyperlink (Hyperlink {hyperlinkUrl = \"https://a/(b)\", hyperlinkLabel = "
       "Nothing}) 1:14 rest=« c» err=1:14"},
      {P::hyperlink, "HTTP://a",
       "eerr err=1:1 exp:\"<\" sys:\"H\" exp:\"http://\" sys:\"H\" exp:\"https://\" "
       "sys:\"H\" exp:\"ftp://\" sys:\"H\""},
      {P::hyperlink, "http:// a", "cerr err=1:8"},
      {P::hyperlink, "ftp://", "cerr err=1:7"},
      {P::hyperlink, "fx", "cerr err=1:1 exp:\"ftp://\" sys:\"x\""},
  };
  expect_outcomes(cases, std::size(cases));
}

Ref not_at(Ref c) { return kiv::make_bool(kiv::to_char(c) != U'@'); }

TEST(InlineRules, PlainTextAndEscapedRuns) {
  const RuleCase cases[] = {
      {P::string_p, "abc def", "eok DocString \"abc\" 1:4 rest=« def» err=1:4"},
      {P::string_p, "a\\_b", "eok DocString \"a_b\" 1:5 rest=«» err=1:5"},
      {P::string_p, "ab\\", "eok DocString \"ab\\\\\" 1:4 rest=«» err=1:4"},
      {P::string_p, "a\nb c", "eok DocString \"a\\nb\" 2:2 rest=« c» err=2:2"},
      {P::string_p, "_x", "eerr err=1:1"},
      {P::string_p, "", "eerr err=1:1"},
      {P::skipSpecialChar, "[x", "cok DocString \"[\" 1:2 rest=«x» err=1:2"},
      {P::skipSpecialChar, "x", "eerr err=1:1 sys:\"x\""},
      {P::definitionList_dot_termText, "a\\]b]c", "eok «a\\]b» 1:5 rest=«]c» err=1:5"},
  };
  expect_outcomes(cases, std::size(cases));
  EXPECT_EQ(run(P::takeWhile_(RTS_FUN(not_at)), "a\\@b@"), "eok «a\\@b» 1:5 rest=«@» err=1:5");
  EXPECT_EQ(run(P::takeWhile1_(P::takeWhile_(RTS_FUN(not_at))), "@"), "eerr err=1:1");
  EXPECT_EQ(run(P::disallowNewline(P::takeWhile_(RTS_FUN(not_at))), "a\\\nb@"), "eerr err=2:2");
  EXPECT_EQ(run(P::disallowNewline(lit("ab")), "ab"), "cok «ab» 1:3 rest=«» err=1:3");
}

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
  for (const Case& c : cases) EXPECT_EQ(parsed(c.input), c.doc) << c.input;
  // parseParagraph keeps what parseText and parseString drop.
  EXPECT_EQ(shown(P::parseParagraph(txt(" \ta\r\n"))), "DocString \" \\ta\\r\\n\"");
  EXPECT_EQ(shown(P::parseText(txt(" \ta\r\n"))), "DocString \"a\\n\"");
  // A String is taken character by character, a lone surrogate too.
  Ref odd = kiv::make_string(std::u32string{U'a', 0xD800, U'b'});
  EXPECT_EQ(kiv::to_u32string(rts::field(rts::eval(P::parseString(odd)).obj(), 0)),
            (std::u32string{U'a', 0xD800, U'b'}));
}

Ref never(Ref, Ref) { return KB::Nothing; }
Ref only_value(Ref ns, Ref name) {
  if (rts::con_number(rts::eval(ns)) != S::Value_con) return KB::Nothing;
  return KB::Just(kiv::make_int(int64_t(kiv::to_u32string(name).size())));
}

TEST(InlineParagraph, RewritingIdentifiers) {
  Ref doc = P::parseString(kiv::make_string("a 'x' b @v`yy`@ [t'z'](u)"));
  auto show_int = [](Ref d) {
    return kiv::to_string(S::Show_DocH_show(Show::Show_List_Char, Show::Show_Int, d));
  };
  // Unresolved identifiers become their written text, each a DocString of its own.
  EXPECT_EQ(show_int(P::overIdentifier(RTS_FUN(never), doc)),
            "DocAppend (DocString \"a \") (DocAppend (DocString \"'x'\") (DocAppend (DocString "
            "\" b \") (DocAppend (DocMonospaced (DocString \"v`yy`\")) (DocAppend (DocString \" "
            "\") (DocHyperlink (Hyperlink {hyperlinkUrl = \"u\", hyperlinkLabel = Just (DocString "
            "\"t'z'\")}))))))");
  EXPECT_EQ(show_int(P::overIdentifier(RTS_FUN(only_value), doc)),
            "DocAppend (DocString \"a \") (DocAppend (DocString \"'x'\") (DocAppend (DocString "
            "\" b \") (DocAppend (DocMonospaced (DocIdentifier 2)) (DocAppend (DocString \" \") "
            "(DocHyperlink (Hyperlink {hyperlinkUrl = \"u\", hyperlinkLabel = Just (DocString "
            "\"t'z'\")}))))))");
  EXPECT_EQ(kiv::to_string(
                S::Show_DocH_show(Show::Show_List_Char, Show::Show_List_Char, P::toRegular(doc))),
            "DocAppend (DocString \"a \") (DocAppend (DocIdentifier \"x\") (DocAppend (DocString "
            "\" b \") (DocAppend (DocMonospaced (DocIdentifier \"yy\")) (DocAppend (DocString \" "
            "\") (DocHyperlink (Hyperlink {hyperlinkUrl = \"u\", hyperlinkLabel = Just "
            "(DocIdentifier \"z\")}))))))");
  // Every other kind of node keeps its shape: lists, headers and tables.
  Ref id = S::DocIdentifier(
      PI::Identifier(S::Type, kiv::make_char(U'\''), kiv::make_string("T"), kiv::make_char(U'\'')));
  Ref tree = S::DocHeader(
      2, S::DocAppend(
             S::DocOrderedList(kiv::make_list({kiv::make_tuple(kiv::make_int(3), id)})),
             S::DocTable(KT::Nil, kiv::make_list({kiv::make_list({S::TableCell(2, 1, id)})}))));
  EXPECT_EQ(show_int(P::overIdentifier(RTS_FUN(never), tree)),
            "DocHeader (Header {headerLevel = 2, headerTitle = DocAppend (DocOrderedList "
            "[(3,DocString \"t'T'\")]) (DocTable (Table {tableHeaderRows = [], tableBodyRows = "
            "[TableRow {tableRowCells = [TableCell {tableCellColspan = 2, tableCellRowspan = 1, "
            "tableCellContents = DocString \"t'T'\"}]}]}))})");
}

TEST(InlineParagraph, ParagraphStartingWithALink) {
  const RuleCase cases[] = {
      {P::textParagraphThatStartsWithMarkdownLink, "[a](u)\n\nnext",
       "cok DocParagraph (DocHyperlink (Hyperlink {hyperlinkUrl = \"u\", hyperlinkLabel = Just "
       "(DocString \"a\")})) 1:7 rest=«\n\nnext» err=1:7"},
      {P::textParagraphThatStartsWithMarkdownLink, "[a](u)",
       "cok DocParagraph (DocHyperlink (Hyperlink {hyperlinkUrl = \"u\", hyperlinkLabel = Just "
       "(DocString \"a\")})) 1:7 rest=«» err=1:7 exp:\"\\n\" sys: exp:\"\\n\" sys: "
       "exp:end of input sys:"},
      {P::textParagraphThatStartsWithMarkdownLink, "[a](u)  more words\nline\n\nx",
       "cok DocParagraph (DocAppend (DocHyperlink (Hyperlink {hyperlinkUrl = \"u\", "
       "hyperlinkLabel = Just (DocString \"a\")})) (DocString \" more words\\nline\")) 3:1 "
       "rest=«\nx» err=3:1"},
      {P::textParagraphThatStartsWithMarkdownLink, "[a](u)words",
       "cok DocParagraph (DocAppend (DocHyperlink (Hyperlink {hyperlinkUrl = \"u\", "
       "hyperlinkLabel = Just (DocString \"a\")})) (DocString \"words\")) 1:12 rest=«» "
       "err=1:12 exp:\"\\n\" sys: exp:end of input sys: exp:\"\\n\" sys: exp:end of input sys:"},
      {P::textParagraphThatStartsWithMarkdownLink, "[a](u) \n   next",
       "cok DocParagraph (DocAppend (DocHyperlink (Hyperlink {hyperlinkUrl = \"u\", "
       "hyperlinkLabel = Just (DocString \"a\")})) (DocString \" next\")) 2:8 rest=«» err=2:8 "
       "exp:\"\\n\" sys: exp:end of input "
       "sys: exp:\"\\n\" sys: exp:end of input sys:"},
      {P::textParagraphThatStartsWithMarkdownLink, "x [a](u)", "eerr err=1:1 exp:\"[\" sys:\"x\""},
      {P::textParagraph, "  a\n b\n\nc", "cok DocString \"a\\n b\" 3:1 rest=«\nc» err=3:1"},
      {P::textParagraph, " \nb", "eerr err=2:1"},
  };
  expect_outcomes(cases, std::size(cases));
}

}  // namespace
