// The block parser: whole comments through parseParas, one table of cases per kind of block,
// with documents written in a short form; the since-metadata; properties that hold on generated
// comments; long runs of blocks, items and lines in bounded native stack.
#include <gtest/gtest.h>

#include <random>

#include "parser_fixtures.hpp"
#include "rts/live_heap.hpp"

namespace {

using namespace pfx;

Ref str(const std::string& s) { return kiv::make_string(s); }

std::string quoted(Ref s) {
  std::string out = "\"";
  for (char c : kiv::to_string(s)) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out + "\"";
}

std::string brief(Ref d);

std::string items(Ref list, std::string (*item)(Ref)) {
  std::string out;
  for (Ref c = rts::eval(list); c.tag() == KT::op_colon_con; c = rts::eval(rts::field(c.obj(), 1)))
    out += (out.empty() ? "" : ",") + item(rts::eval(rts::field(c.obj(), 0)));
  return "[" + out + "]";
}
std::string pair_item(Ref p) {
  Ref a = rts::eval(rts::field(p.obj(), 0));
  std::string first =
      ends_with(kiv::describe(a), "Types.I#") ? std::to_string(kiv::to_int(a)) : brief(a);
  return first + ":" + brief(rts::field(p.obj(), 1));
}
std::string example_item(Ref e) {
  e = rts::eval(e);
  std::string out = kiv::to_string(rts::field(e.obj(), 0)) + "=>";
  std::string sep;
  for (Ref c = rts::eval(rts::field(e.obj(), 1)); c.tag() == KT::op_colon_con;
       c = rts::eval(rts::field(c.obj(), 1))) {
    out += sep + kiv::to_string(rts::field(c.obj(), 0));
    sep = "|";
  }
  return out;
}
std::string cell_item(Ref c) {
  int64_t cs = int64_t(rts::raw_field(c.obj(), ScribTypes::TableCell_slot[0]));
  int64_t rs = int64_t(rts::raw_field(c.obj(), ScribTypes::TableCell_slot[1]));
  return std::to_string(cs) + "/" + std::to_string(rs) + ":" +
         brief(rts::field(c.obj(), ScribTypes::TableCell_slot[2]));
}
std::string row_item(Ref r) { return items(r, cell_item); }

// A document in short form: E, "text", (a+b), P(..), UL[..], OL[n:..], DL[t:d], CB(..), Hn(..),
// EX[expr=>result|result], PROP"..", T(h=rows b=rows) with cells colspan/rowspan:contents,
// EM(..), M(..), B(..); anything else in its textual form.
std::string brief(Ref d) {
  d = rts::eval(d);
  const rts::Obj* o = d.obj();
  auto sub = [&](unsigned slot) { return brief(rts::field(o, slot)); };
  switch (rts::con_number(d)) {
    case ScribTypes::DocEmpty_con:
      return "E";
    case ScribTypes::DocString_con:
      return quoted(rts::field(o, 0));
    case ScribTypes::DocAppend_con:
      return "(" + sub(0) + "+" + sub(1) + ")";
    case ScribTypes::DocParagraph_con:
      return "P(" + sub(0) + ")";
    case ScribTypes::DocEmphasis_con:
      return "EM(" + sub(0) + ")";
    case ScribTypes::DocMonospaced_con:
      return "M(" + sub(0) + ")";
    case ScribTypes::DocBold_con:
      return "B(" + sub(0) + ")";
    case ScribTypes::DocCodeBlock_con:
      return "CB(" + sub(0) + ")";
    case ScribTypes::DocUnorderedList_con:
      return "UL" + items(rts::field(o, 0), brief);
    case ScribTypes::DocOrderedList_con:
      return "OL" + items(rts::field(o, 0), pair_item);
    case ScribTypes::DocDefList_con:
      return "DL" + items(rts::field(o, 0), pair_item);
    case ScribTypes::DocProperty_con:
      return "PROP" + quoted(rts::field(o, 0));
    case ScribTypes::DocExamples_con:
      return "EX" + items(rts::field(o, 0), example_item);
    case ScribTypes::DocHeader_con:
      return "H" + std::to_string(rts::raw_field(o, ScribTypes::DocHeader_slot[0])) + "(" +
             sub(ScribTypes::DocHeader_slot[1]) + ")";
    case ScribTypes::DocTable_con:
      return "T(h=" + items(rts::field(o, 0), row_item) +
             " b=" + items(rts::field(o, 1), row_item) + ")";
    default:
      return shown(d);
  }
}

std::string since_text(Ref since) {
  since = rts::eval(since);
  if (since.tag() != KB::Just_con) return "none";
  Ref m = rts::eval(rts::field(since.obj(), 0));
  Ref pkg = rts::eval(rts::field(m.obj(), 0));
  std::string out = pkg.tag() == KB::Just_con ? kiv::to_string(rts::field(pkg.obj(), 0)) : "-";
  std::string sep = ":";
  for (Ref c = rts::eval(rts::field(m.obj(), 1)); c.tag() == KT::op_colon_con;
       c = rts::eval(rts::field(c.obj(), 1))) {
    out += sep + std::to_string(kiv::to_int(rts::field(c.obj(), 0)));
    sep = ".";
  }
  return out;
}

Ref parsed(const std::string& comment, Ref package = KB::Nothing) {
  return rts::eval(Parser::parseParas(package, str(comment)));
}
std::string doc_of(const std::string& comment) { return brief(ScribTypes::_doc(parsed(comment))); }
std::string since_of(const std::string& comment, Ref package = KB::Nothing) {
  return since_text(ScribTypes::_metaSince(ScribTypes::_meta(parsed(comment, package))));
}

struct Case {
  const char *comment, *doc;
};
void check(std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(doc_of(c.comment), c.doc) << "comment: " << c.comment;
}

TEST(Blocks, ParagraphStructure) {
  check({
      {"", "E"},
      {"\n  \n\t\n", "E"},
      {"a\n\nb", "(P(\"a\")+P(\"b\"))"},
      {"a\n   \nb\n\n\n", "(P(\"a\")+P(\"b\"))"},
      {"a\n* b\n1. c", "P(\"a\\n* b\\n1. c\")"},
      {"a\r\nb\r\n", "P(\"a\\nb\")"},
      {"  indented\n  more", "P(\"indented\\n  more\")"},
      // The continuation of a list item: nested paragraphs after an empty line, the next item
      // after blank lines, the end of the item otherwise.
      {"* a\n\n    b\n", "UL[(P(\"a\")+P(\"b\"))]"},
      {"* a\n  \n    b\n", "(UL[P(\"a\")]+P(\"b\"))"},
      {"* a\n\n\n* b", "UL[P(\"a\"),P(\"b\")]"},
      {"* a\n\nc", "(UL[P(\"a\")]+P(\"c\"))"},
      {"* a\n\n    b\nc", "(UL[P(\"a\")]+P(\"b\\nc\"))"},
      {"* a\n\n    b\n\n    c\n\nd", "(UL[(P(\"a\")+(P(\"b\")+P(\"c\")))]+P(\"d\"))"},
      {"* a\n\n    b\n\n    c\nd", "(UL[(P(\"a\")+P(\"b\"))]+P(\"c\\nd\"))"},
      {"* a\n\n    b\n\n* c", "UL[(P(\"a\")+P(\"b\")),P(\"c\")]"},
  });
}

TEST(Blocks, SinceLines) {
  struct SinceCase {
    const char *comment, *since;
  } cases[] = {
      {"@since 1.2.3", "-:1.2.3"},
      {"@since foo-4.10.0\n", "foo:4.10.0"},
      {"@since foo-bar-0.5.1", "foo-bar:0.5.1"},
      {"@since my_lib-2  \t", "my_lib:2"},
      {"@since a-b-c-1", "a-b-c:1"},
      {"@since _-1", "_:1"},
      {"@since é-ψλ-1", "é-ψλ:1"},
      {"@since 007.010", "-:7.10"},
      {"@since 0", "-:0"},
      {"@since 99999999999999999999", "-:7766279631452241919"},
      {"  @since 1", "-:1"},
      {"@since 1.0\n\n@since 2.0", "-:2.0"},
      {"@since 1\nabc", "-:1"},
      {"@since foo 4.10", "none"},
      {"@since foo64-1.0", "none"},
      {"@since 1.2 beta", "none"},
      {"@since 1.2.", "none"},
      {"@since a--1", "none"},
      {"@since -1", "none"},
      {"@since  1", "none"},
      {"@since\t1", "none"},
      {"@Since 1", "none"},
  };
  for (const SinceCase& c : cases) EXPECT_EQ(since_of(c.comment), c.since) << c.comment;
  check({{"@since 1.2", "E"},
         {"@since 1\nabc", "P(\"abc\")"},
         {"@since 1.2 beta", "P(\"@since 1.2 beta\")"}});
  // The default package fills a line that names none, and only such a line.
  Ref base = KB::Just(str("base"));
  EXPECT_EQ(since_of("@since 4.1", base), "base:4.1");
  EXPECT_EQ(since_of("@since foo-4.1", base), "foo:4.1");
  EXPECT_EQ(since_of("text", base), "none");
}

// A nested parse without a since-line keeps what the comment recorded before it; one with a
// since-line replaces it, so the last since-line in the text wins wherever it stands.
TEST(Blocks, SinceAcrossNestedParagraphs) {
  EXPECT_EQ(since_of("@since 1.0\n\n* a\n\n    b\n"), "-:1.0");
  EXPECT_EQ(since_of("@since 1.0\n\n* a\n\n    @since 2.0\n"), "-:2.0");
  EXPECT_EQ(since_of("* a\n\n    @since 2.0\n\n@since 3\n"), "-:3");
  EXPECT_EQ(since_of("* a\n\n    @since 2.0\n\n* b\n\n    c\n"), "-:2.0");
  EXPECT_EQ(since_of("= T\n@since 5\n"), "-:5");
}

TEST(Blocks, ExamplesBirdTracksProperties) {
  check({
      {">>> a", "EX[a=>]"},
      {">>> a\n>>> b", "EX[a=>,b=>]"},
      {"  >>> e\n  r1\n    r2", "EX[e=>r1|  r2]"},
      {"  >>> e\n r\n\tq", "EX[e=> r|\tq]"},
      {">>> e\n<BLANKLINE>\n<BLANKLINE> ", "EX[e=>|<BLANKLINE> ]"},
      {">>>   e  ", "EX[e=>]"},
      {">>>", "EX[=>]"},
      {"\n\n>>> e\nr\n\nafter", "(EX[e=>r]+P(\"after\"))"},
      {">>> e\n> r", "EX[e=>> r]"},
      {"> a\n> b", "CB(\"a\\nb\")"},
      {"> a\n>b", "CB(\" a\\nb\")"},
      {">\n> a", "CB(\"\\na\")"},
      {"  > a\n > b\nc", "(CB(\"a\\nb\")+P(\"c\"))"},
      {"> a\n>\tb", "CB(\" a\\n\tb\")"},
      {"prop>   x y ", "PROP\"x y\""},
      {"prop>   ", "PROP\"\""},
      {"prop>\nx", "P(\"prop>\\nx\")"},
  });
}

TEST(Blocks, Lists) {
  check({
      {"*a", "UL[P(\"a\")]"},
      {"--a", "UL[P(\"-a\")]"},
      {"-> a", "UL[P(\"> a\")]"},
      {"*", "UL[P(E)]"},
      {"* a\n- b", "UL[P(\"a\"),P(\"b\")]"},
      {"* a\n  * b", "UL[P(\"a\"),P(\"b\")]"},
      {"* a\n\n    * b", "UL[(P(\"a\")+UL[P(\"b\")])]"},
      {"* a\nb c", "UL[P(\"a\\nb c\")]"},
      {"* a\n  b\n    c", "UL[P(\"a\\n  b\\n    c\")]"},
      {" * a\n * b", "UL[P(\"a\"),P(\"b\")]"},
      {"  * a\n* b", "UL[P(\"a\\n* b\")]"},
      {"1. x", "OL[1:P(\"x\")]"},
      {"1.5 is a number", "OL[1:P(\"5 is a number\")]"},
      {"(2) x\n3. y", "OL[2:P(\"x\"),3:P(\"y\")]"},
      {"1. a\n1. b", "OL[1:P(\"a\"),1:P(\"b\")]"},
      {"007. x", "OL[7:P(\"x\")]"},
      {"99999999999999999999. x", "OL[7766279631452241919:P(\"x\")]"},
      {"1.", "OL[1:P(E)]"},
      {"2) x", "P(\"2) x\")"},
      {"(2.) x", "P(\"(2.) x\")"},
      {"( 2) x", "P(\"( 2) x\")"},
      {"2 . x", "P(\"2 . x\")"},
      {"(2a) x", "P(\"(2a) x\")"},
      {"[t]", "DL[\"t\":E]"},
      {"[t]: d", "DL[\"t\":\"d\"]"},
      {"[t] d\n[u]:e", "DL[\"t\":\"d\",\"u\":\"e\"]"},
      {"[t]:: d", "DL[\"t\":\": d\"]"},
      {"[]", "P(\"[]\")"},
      {"[t\nx", "P(\"[t\\nx\")"},
      // Lists of one kind on both sides of nested paragraphs join into one list.
      {"1. a\n\n    b\n\n2. c", "OL[1:(P(\"a\")+P(\"b\")),2:P(\"c\")]"},
  });
  // The term keeps its escaped bracket for the inline parser, which takes the backslash off.
  EXPECT_EQ(doc_of("[a\\]b]: d"), "DL[" + brief(Parser::parseParagraph(txt("a\\]b"))) + ":\"d\"]");
}

TEST(Blocks, CodeBlocks) {
  check({
      {"@\n a\n b\n @", "CB(\"a\\nb\\n\")"},
      {"@\n a\n@", "CB(\" a\\n\")"},
      {"@\n\ta\n @", "CB(\"\ta\\n \")"},
      {"  @\n  x\n  @", "CB(\" x\\n \")"},
      {"@  \ncode\n@ rest", "(CB(\"code\\n\")+P(\"rest\"))"},
      {"@\na@b\n@", "CB(\"a@b\\n\")"},
      {"@\n@ first line\n@", "CB(\"@ first line\\n\")"},
      {"@\n/e/ x\n  @", "CB((EM(\"e\")+\" x\\n  \"))"},
      {"@ x", "P(\"@ x\")"},
      {"@\nabc", "P(\"@\\nabc\")"},
  });
}

TEST(Blocks, Headers) {
  check({
      {"== T", "H2(\"T\")"},
      {"====== T", "H6(\"T\")"},
      {"======= T", "H6(\"= T\")"},
      {"=T", "H1(\"T\")"},
      {"=", "P(\"=\")"},
      {"==   ", "P(\"==   \")"},
      {"= A\n\n\nbody", "(H1(\"A\")+P(\"body\"))"},
      {"= A\n== B\ntext", "(H1(\"A\")+(H2(\"B\")+P(\"text\")))"},
      {"= A\n\n@since 1", "H1(\"A\")"},
      {"= A\n* x\n\n= B", "((H1(\"A\")+UL[P(\"x\")])+H1(\"B\"))"},
  });
}

TEST(Blocks, GridTables) {
  check({
      {"+---+\n| a |\n+---+", "T(h=[] b=[[1/1:\"a\"]])"},
      {"+---+---+\n| a | b |\n+===+===+\n| c | d |\n+---+---+",
       "T(h=[[1/1:\"a\",1/1:\"b\"]] b=[[1/1:\"c\",1/1:\"d\"]])"},
      {"+-------+\n| a     |\n+---+---+\n| b | c |\n+---+---+",
       "T(h=[] b=[[2/1:\"a\"],[1/1:\"b\",1/1:\"c\"]])"},
      {"+---+---+\n| a | b |\n+   +---+\n|   | c |\n+---+---+",
       "T(h=[] b=[[1/2:\"a\\n\\n\",1/1:\"b\"],[1/1:\"c\"]])"},
      {"++\n||\n++", "T(h=[] b=[[1/1:E]])"},
      {"+--+\ntext", "(T(h=[] b=[])+P(\"text\"))"},
      {"+--+--", "P(\"+--+--\")"},
      {"+", "P(\"+\")"},
      {"+==+", "P(\"+==+\")"},
      {"+--+ x", "P(\"+--+ x\")"},
      {"+--+\n|a |   \n+--+", "T(h=[] b=[[1/1:\"a\"]])"},
      {"+---+\n|a|  \n+---+", "(T(h=[] b=[])+P(\"|a|  \\n+---+\"))"},
      {"  +--+\n|a |\n    +--+", "T(h=[] b=[[1/1:\"a\"]])"},
      {"+---+\n| a |\n+===+", "T(h=[[1/1:\"a\"]] b=[])"},
      {"+--+\n+--+", "T(h=[] b=[[1/1:E]])"},
      // Ragged and truncated tables: shorter lines read as no border beyond their end.
      {"+---+---+\n| a |\n+---+---+", "T(h=[] b=[[1/1:\"a\"]])"},
      {"+---+---+\n| a |   |\n+---+", "T(h=[] b=[[1/1:\"a\"]])"},
      {"+-----+\n| a\n+-----+", "(T(h=[] b=[])+P(\"| a\\n+-----+\"))"},
      {"+--+--+\n|  |\n|  |  |\n+--+--+", "T(h=[] b=[[1/1:\"\\n\"]])"},
  });
}

TEST(Blocks, CellFrames) {
  Ref tc = Parser::TC(0, 0, 2, 8);
  EXPECT_EQ(kiv::to_string(rts::apply(Show::show(Parser::Show_TC), tc)), "TC 0 0 2 8");
  Ref negative = Parser::TC(-3, 0, 1, 2);
  EXPECT_EQ(kiv::to_string(rts::apply(Show::showsPrec(Parser::Show_TC), kiv::make_int(11), negative,
                                      str("!"))),
            "(TC (-3) 0 1 2)!");
  EXPECT_EQ(value_text(Parser::tcXS(tc)), "[0,8]");
  EXPECT_EQ(value_text(Parser::tcYS(tc)), "[0,2]");
}

// The stages of the table rule, given lines and frames directly: the frames a caller gives are
// read safely even where they reach past the lines.
TEST(Blocks, TableStages) {
  auto table = [](Ref t) {
    t = rts::eval(t);
    return brief(ScribTypes::DocTable(rts::field(t.obj(), 0), rts::field(t.obj(), 1)));
  };
  Ref lines = kiv::make_list(
      {txt("+---+---+"), txt("| a | b |"), txt("+===+===+"), txt("| c | d |"), txt("+---+---+")});
  EXPECT_EQ(table(Parser::tableStepTwo(kiv::make_int(9), lines)),
            "T(h=[[1/1:\"a\",1/1:\"b\"]] b=[[1/1:\"c\",1/1:\"d\"]])");
  // Without the separator's index every row is a body row; a narrower width finds fewer frames.
  Ref plain = kiv::make_list({txt("+---+---+"), txt("| a | b |"), txt("+---+---+")});
  EXPECT_EQ(table(Parser::tableStepThree(kiv::make_int(9), plain, KB::Nothing)),
            "T(h=[] b=[[1/1:\"a\",1/1:\"b\"]])");
  EXPECT_EQ(table(Parser::tableStepThree(kiv::make_int(5), plain, KB::Just(kiv::make_int(2)))),
            "T(h=[[1/1:\"a\"]] b=[])");
  EXPECT_EQ(
      table(Parser::tableStepFour(
          plain, KB::Nothing, kiv::make_list({Parser::TC(0, 0, 2, 8), Parser::TC(0, 4, 2, 8)}))),
      "T(h=[] b=[[2/1:\"a | b\",1/1:\"b\"]])");
  EXPECT_EQ(
      table(Parser::tableStepFour(plain, KB::Nothing, kiv::make_list({Parser::TC(1, 6, 5, 40)}))),
      "T(h=[] b=[[1/1:\"-+\\n\\n\"]])");
}

// A grid of k by k cells: every cell found once, with spans of 1, in rows of k.
TEST(Blocks, LargeGrid) {
  int k = rts::gc_stress_size(120, 12);
  std::string border = "+", row = "|";
  for (int i = 0; i < k; ++i) {
    border += "--+";
    row += "ab|";
  }
  std::string c;
  for (int i = 0; i < k; ++i) c += border + "\n" + row + "\n";
  c += border + "\n";
  Ref doc = rts::eval(ScribTypes::_doc(parsed(c)));
  ASSERT_EQ(rts::con_number(doc), ScribTypes::DocTable_con);
  kiv::RefVector rows = kiv::to_vector(rts::field(doc.obj(), 1));
  ASSERT_EQ(rows.size(), size_t(k));
  for (Ref r : rows) {
    kiv::RefVector cells = kiv::to_vector(r);
    ASSERT_EQ(cells.size(), size_t(k));
    EXPECT_EQ(cell_item(rts::eval(cells.back())), "1/1:\"ab\"");
  }
}

// ---- The list continuation built from the parsers, against the native list rule ---------------

Ref bullet_item(Ref indentation);
Ref bullet_item_thunk(Ref indentation) { return bullet_item(indentation); }
Ref bullet_item(Ref indentation) {
  Ref marker = Monad::parserPlus(lit("*"), lit("-"));
  return Monad::Applicative_Parser_op_star_gt(
      marker, Parser::innerList(indentation, rts::thunk<bullet_item_thunk>(indentation)));
}

// A parser's outcome in short: its value (a list of items) and how much input it left.
std::string list_outcome(Ref parser, Ref text, bool native) {
  Monad::Result r = Monad::Result::read(Monad::runParser(parser, Monad::initial_state(text)));
  if (!r.ok) return "fail";
  Ref value = native ? rts::field(rts::eval(r.value).obj(), 0) : r.value;
  return items(value, brief) +
         " rest=" + std::to_string(InternalText::chars(Monad::stateInput(r.state)).size) +
         " since=" + since_text(Monad::parserStateSince(Monad::stateUser(r.state)));
}

TEST(Blocks, ListContinuationFromParsers) {
  static const char* pieces[] = {"* ",   "- ",   "a",  "b c",       "\n",         "\n",
                                 "\n\n", "    ", "  ", "\n    y\n", "@since 2\n", "1. "};
  std::mt19937 rng(7);
  std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
  for (int i = 0, n = rts::gc_stress_size(1500, 40); i < n; ++i) {
    std::string input = "* ";
    for (int k = int(rng() % 24); k-- > 0;) input += pieces[pick(rng)];
    for (const char* indentation : {"", "  "}) {
      Ref text = txt(input), ind = txt(indentation);
      EXPECT_EQ(list_outcome(bullet_item(ind), text, false),
                list_outcome(Parser::unorderedList(ind), text, true))
          << "indentation «" << indentation << "» input: " << input;
    }
  }
}

// ---- Generated comments ------------------------------------------------------------------------

// Whether the tree has an append with DocEmpty on a side or of two texts, or a table span below 1.
bool well_formed(Ref d, std::string& why) {
  kiv::RefVector work{d};
  while (!work.empty()) {
    Ref x = rts::eval(work.back());
    work.pop_back();
    const rts::Obj* o = x.obj();
    switch (rts::con_number(x)) {
      case ScribTypes::DocAppend_con: {
        Ref a = rts::eval(rts::field(o, 0)), b = rts::eval(rts::field(o, 1));
        if (rts::con_number(a) == ScribTypes::DocEmpty_con ||
            rts::con_number(b) == ScribTypes::DocEmpty_con) {
          why = "append of an empty document";
          return false;
        }
        if (rts::con_number(a) == ScribTypes::DocString_con &&
            rts::con_number(b) == ScribTypes::DocString_con) {
          why = "append of two texts";
          return false;
        }
        work.push_back(a);
        work.push_back(b);
        break;
      }
      case ScribTypes::DocParagraph_con:
      case ScribTypes::DocEmphasis_con:
      case ScribTypes::DocBold_con:
      case ScribTypes::DocMonospaced_con:
      case ScribTypes::DocCodeBlock_con:
      case ScribTypes::DocWarning_con:
        work.push_back(rts::field(o, 0));
        break;
      case ScribTypes::DocHeader_con:
        work.push_back(rts::field(o, ScribTypes::DocHeader_slot[1]));
        break;
      case ScribTypes::DocUnorderedList_con:
        for (Ref item : kiv::to_vector(rts::field(o, 0))) work.push_back(item);
        break;
      case ScribTypes::DocOrderedList_con:
        for (Ref item : kiv::to_vector(rts::field(o, 0)))
          work.push_back(rts::field(rts::eval(item).obj(), 1));
        break;
      case ScribTypes::DocDefList_con:
        for (Ref item : kiv::to_vector(rts::field(o, 0))) {
          work.push_back(rts::field(rts::eval(item).obj(), 0));
          work.push_back(rts::field(rts::eval(item).obj(), 1));
        }
        break;
      case ScribTypes::DocTable_con:
        for (unsigned side : {0u, 1u})
          for (Ref row : kiv::to_vector(rts::field(o, side)))
            for (Ref cell : kiv::to_vector(row)) {
              const rts::Obj* c = rts::eval(cell).obj();
              if (int64_t(rts::raw_field(c, ScribTypes::TableCell_slot[0])) < 1 ||
                  int64_t(rts::raw_field(c, ScribTypes::TableCell_slot[1])) < 1) {
                why = "a table span below 1";
                return false;
              }
              work.push_back(rts::field(c, ScribTypes::TableCell_slot[2]));
            }
        break;
      default:
        break;
    }
  }
  return true;
}

std::string generated(std::mt19937& rng) {
  static const char* pieces[] = {
      "* ",          "- ",   "1. ",        "(2) ",       "[t]",  "[t]: ", "= ",
      "=== ",        "@",    "@since 1.2", "@since p-3", ">>> ", "> ",    ">",
      "prop> ",      "+--+", "+--+--+",    "|  |",       "|",    "+==+",  "++",
      "\n",          "\n",   "\n",         "\r\n",       "\r",   "  ",    "    ",
      "\t",          "a",    "b c",        "[l](u)",     "/e/",  "__b__", "'f'",
      "<BLANKLINE>", "é",    "]",          "(",          ")",    "\\",
  };
  std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> length(0, 40);
  std::string out;
  for (int k = length(rng); k-- > 0;) out += pieces[pick(rng)];
  return out;
}

std::string whole(Ref md) {
  return since_text(ScribTypes::_metaSince(ScribTypes::_meta(md))) + " " +
         shown(ScribTypes::_doc(md));
}

TEST(Blocks, GeneratedComments) {
  std::mt19937 rng(43);
  for (int i = 0, n = rts::gc_stress_size(3000, 60); i < n; ++i) {
    std::string c = generated(rng);
    std::string plain = c;
    std::erase(plain, '\r');
    std::string base = whole(parsed(c));
    EXPECT_EQ(whole(parsed(c + "\n")), base) << c;
    EXPECT_EQ(whole(parsed(plain)), base) << c;
    std::string why;
    EXPECT_TRUE(well_formed(ScribTypes::_doc(parsed(c)), why)) << why << " in: " << c;
  }
}

// Drawings of tables with ragged, truncated and broken borders.
std::string generated_table(std::mt19937& rng) {
  static const char border[] = "+-", inner[] = "+-|= a";
  std::uniform_int_distribution<int> width(2, 12), height(1, 8), shorter(0, 12);
  int w = width(rng);
  std::string out = "+";
  for (int x = 1; x + 1 < w; ++x) out += border[rng() % 2];
  out += "+\n";
  for (int y = height(rng); y-- > 0;) {
    int len = std::min(w, 2 + shorter(rng));
    std::string line(1, "|+"[rng() % 2]);
    for (int x = 1; x + 1 < len; ++x) line += inner[rng() % 6];
    line += "|+"[rng() % 2];
    out += std::string(rng() % 3, ' ') + line + (rng() % 8 == 0 ? "x" : "") + "\n";
  }
  return out;
}

TEST(Blocks, GeneratedTables) {
  std::mt19937 rng(1043);
  bool spanning = false;  // the drawings reach cells that span columns or rows
  for (int i = 0, n = rts::gc_stress_size(4000, 200); i < n; ++i) {
    std::string c = generated_table(rng);
    std::string why;
    Ref doc = ScribTypes::_doc(parsed(c));
    EXPECT_TRUE(well_formed(doc, why)) << why << " in:\n" << c;
    std::string b = brief(doc);
    spanning = spanning || b.find("/2:") != std::string::npos ||
               b.find(",2/") != std::string::npos || b.find("[2/") != std::string::npos;
  }
  EXPECT_TRUE(spanning);
}

// ---- Long runs in bounded native stack ---------------------------------------------------------

std::string repeated(const std::string& piece, int n) {
  std::string out;
  out.reserve(piece.size() * size_t(n));
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(Blocks, LongRunsInBoundedStack) {
  int n = rts::gc_stress_size(100000, 500);
  struct Run {
    std::string comment;
  } runs[] = {
      {repeated("= heading\n", n)},
      {repeated("* item\n", n)},
      {"* item\n" + repeated("  continued\n", n)},
      {repeated("1. a\n\n    b\n\n", n / 10)},
      {repeated("a\n\n", n)},
  };
  for (const Run& r : runs) {
    Ref input = str(r.comment);
    kiv::force(input);
    Ref md{0};
    size_t used = stack_used([&] { md = kiv::force(Parser::parseParas(KB::Nothing, input)); });
    EXPECT_LT(used, size_t(256) << 10) << r.comment.substr(0, 20);
  }
  // A heading run keeps every heading, the last with the paragraph after it.
  Ref md = parsed(repeated("= h\n", 3) + "end");
  EXPECT_EQ(brief(ScribTypes::_doc(md)), "(H1(\"h\")+(H1(\"h\")+(H1(\"h\")+P(\"end\"))))");
}

// Nested indented paragraphs, each level four spaces deeper: item i indented by 4i spaces and
// followed by a blank line.  Each level parses its part of the text again (so the time grows with
// the depth times the text, which grows with the square of the depth), in place in one buffer,
// and the levels recurse through the run-time stack check.
std::string nested_items(int depth) {
  std::string c;
  for (int i = 0; i < depth; ++i) c += std::string(size_t(4 * i), ' ') + "* item\n\n";
  return c;
}
// The number of lists nested one in the other's item.
int levels_of(Ref doc) {
  int levels = 0;
  for (Ref d = rts::eval(doc); rts::con_number(d) == ScribTypes::DocUnorderedList_con; ++levels) {
    Ref item = rts::eval(rts::field(rts::eval(rts::field(d.obj(), 0)).obj(), 0));
    d = rts::con_number(item) == ScribTypes::DocAppend_con ? rts::eval(rts::field(item.obj(), 1))
                                                           : item;
  }
  return levels;
}

TEST(Blocks, DeepNesting) {
  int depth = rts::gc_stress_size(300, 40);
  EXPECT_EQ(levels_of(ScribTypes::_doc(parsed(nested_items(depth)))), depth);
}

// A level's text is no copy of its own: the document of a comment of 2 MB nested a thousand deep,
// its texts not yet read, keeps some megabytes alive, and the heap grows by no more while it is
// made (with a copy per level, both were gigabytes).
TEST(Blocks, DeepNestingTakesMemoryInProportionToTheComment) {
  if (rts::kGcStress) GTEST_SKIP() << "a comment this long takes too long under collector stress";
  size_t heap_before = rts::heap_size();
  {
    rts::Root doc(ScribTypes::_doc(parsed(nested_items(1000))));
    EXPECT_LT(rts::live_heap_bytes(), size_t(64) << 20);
    EXPECT_EQ(levels_of(doc.get()), 1000);
  }
  EXPECT_LT(rts::heap_size() - std::min(rts::heap_size(), heap_before), size_t(512) << 20);
}

// Three thousand levels (a comment of 18 MB) complete, in bounded native stack.
TEST(Blocks, DeepNestingThreeThousandLevels) {
  if (rts::kGcStress) GTEST_SKIP() << "a comment this long takes too long under collector stress";
  EXPECT_EQ(levels_of(ScribTypes::_doc(parsed(nested_items(3000)))), 3000);
}

}  // namespace
