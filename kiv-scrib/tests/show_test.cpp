// The textual forms: every constructor of a document, the records, precedence, string escapes
// across chunks, laziness, and namespaces.
#include <random>

#include "scrib_fixtures.hpp"

namespace {

using namespace fixtures;

Ref example(const char* expr, std::initializer_list<const char*> results) {
  rts::RefVector lines;
  for (const char* r : results) lines.push_back(str(r));
  return ScribTypes::Example(str(expr), kiv::make_list(lines));
}
Ref list_of(std::initializer_list<Ref> items) { return kiv::make_list(items); }

// Each case pairs a document with the exact text Show_DocH_show gives when both the module and the
// identifier parameter are shown as Int. The cases cover argument parentheses, negative numbers in
// parentheses (DocIdentifier (-7)), record braces, and a backslash shown doubled.
TEST(Show, EveryConstructorOfADocument) {
  // One header row holds one cell with rowspan 2. The body is an empty row and then a one-cell
  // row, so the text shows both an empty tableRowCells and a filled one.
  Ref table = ScribTypes::DocTable(list_of({list_of({cell(1, 2, text("h"))})}),
                                   list_of({KT::Nil, list_of({cell(1, 1, ScribTypes::DocEmpty)})}));
  struct Case {
    Ref doc;
    const char* text;
  } cases[] = {
      {ScribTypes::DocEmpty, "DocEmpty"},
      {app(text("a"), ScribTypes::DocEmpty), "DocAppend (DocString \"a\") DocEmpty"},
      {app(app(ScribTypes::DocEmpty, text("b")), ident(1)),
       "DocAppend (DocAppend DocEmpty (DocString \"b\")) (DocIdentifier 1)"},
      {ScribTypes::DocParagraph(text("p")), "DocParagraph (DocString \"p\")"},
      {ident(-7), "DocIdentifier (-7)"},
      {unchecked(3), "DocIdentifierUnchecked 3"},
      {ScribTypes::DocModule(str("M"), KB::Nothing),
       "DocModule (ModLink {modLinkName = \"M\", modLinkLabel = Nothing})"},
      {ScribTypes::DocModule(str("M"), KB::Just(text("l"))),
       "DocModule (ModLink {modLinkName = \"M\", modLinkLabel = Just (DocString \"l\")})"},
      {ScribTypes::DocWarning(ScribTypes::DocEmpty), "DocWarning DocEmpty"},
      {ScribTypes::DocEmphasis(ident(2)), "DocEmphasis (DocIdentifier 2)"},
      {ScribTypes::DocMonospaced(text("m")), "DocMonospaced (DocString \"m\")"},
      {ScribTypes::DocBold(ScribTypes::DocEmpty), "DocBold DocEmpty"},
      {ScribTypes::DocUnorderedList(list_of({ScribTypes::DocEmpty, text("u")})),
       "DocUnorderedList [DocEmpty,DocString \"u\"]"},
      {ScribTypes::DocUnorderedList(KT::Nil), "DocUnorderedList []"},
      {ScribTypes::DocOrderedList(list_of(
           {pair(I(1), ScribTypes::DocParagraph(text("a"))), pair(I(-2), ScribTypes::DocEmpty)})),
       "DocOrderedList [(1,DocParagraph (DocString \"a\")),(-2,DocEmpty)]"},
      {ScribTypes::DocDefList(list_of({pair(text("t"), app(text("d"), ident(4)))})),
       "DocDefList [(DocString \"t\",DocAppend (DocString \"d\") (DocIdentifier 4))]"},
      {ScribTypes::DocCodeBlock(text("c")), "DocCodeBlock (DocString \"c\")"},
      {ScribTypes::DocHyperlink(str("u"), KB::Just(ScribTypes::DocEmpty)),
       "DocHyperlink (Hyperlink {hyperlinkUrl = \"u\", hyperlinkLabel = Just DocEmpty})"},
      {ScribTypes::DocPic(str("p.png"), KB::Just(str("T"))),
       "DocPic (Picture {pictureUri = \"p.png\", pictureTitle = Just \"T\"})"},
      {ScribTypes::DocPic(str("q"), KB::Nothing),
       "DocPic (Picture {pictureUri = \"q\", pictureTitle = Nothing})"},
      {ScribTypes::DocMathInline(str("x^2")), "DocMathInline \"x^2\""},
      {ScribTypes::DocMathDisplay(str("\\sum")), "DocMathDisplay \"\\\\sum\""},
      {ScribTypes::DocAName(str("n")), "DocAName \"n\""},
      {ScribTypes::DocProperty(str("prop")), "DocProperty \"prop\""},
      {ScribTypes::DocExamples(list_of({example("1+1", {"2"}), example("e", {})})),
       "DocExamples [Example {exampleExpression = \"1+1\", exampleResult = [\"2\"]},"
       "Example {exampleExpression = \"e\", exampleResult = []}]"},
      {ScribTypes::DocHeader(-1, ScribTypes::DocEmpty),
       "DocHeader (Header {headerLevel = -1, headerTitle = DocEmpty})"},
      {table,
       "DocTable (Table {tableHeaderRows = [TableRow {tableRowCells = [TableCell {tableCellColspan "
       "= 1, "
       "tableCellRowspan = 2, tableCellContents = DocString \"h\"}]}], tableBodyRows = [TableRow "
       "{tableRowCells = []},TableRow {tableRowCells = [TableCell {tableCellColspan = 1, "
       "tableCellRowspan = 1, tableCellContents = DocEmpty}]}]})"},
  };
  // Each document's text must match its expected string exactly, character for character.
  for (const Case& c : cases) EXPECT_EQ(shown(c.doc), c.text);
}

// Calls showsPrec directly with precedence d and a following text `after`. The result shows both
// whether parentheses were added and that `after` is appended behind the document's text.
std::string shows_prec(int64_t d, Ref doc, const char* after) {
  return kiv::to_string(
      ScribTypes::Show_DocH_showsPrec(Show::Show_Int, Show::Show_Int, I(d), doc, str(after)));
}

// From precedence 11 on, a constructor applied to arguments is wrapped in parentheses. A nullary
// one such as DocEmpty stays bare, and at 10 nothing is wrapped.
TEST(Show, ParenthesesFromPrecedenceElevenOnAndTheFollowingText) {
  EXPECT_EQ(shows_prec(11, ScribTypes::DocEmpty, "!"), "DocEmpty!");
  EXPECT_EQ(shows_prec(11, text("a"), "!"), "(DocString \"a\")!");
  EXPECT_EQ(shows_prec(10, text("a"), "!"), "DocString \"a\"!");
  // At 12 only the outer application gets parentheses; the record's field value DocIdentifier 1 is
  // shown without them.
  EXPECT_EQ(shows_prec(12, ScribTypes::DocHeader(2, ident(1)), ""),
            "(DocHeader (Header {headerLevel = 2, headerTitle = DocIdentifier 1}))");
  // showList puts the documents in brackets separated by commas, then appends the "." tail.
  Ref docs = list_of({ScribTypes::DocEmpty, text("a")});
  EXPECT_EQ(kiv::to_string(
                ScribTypes::Show_DocH_showList(Show::Show_Int, Show::Show_Int, docs, str("."))),
            "[DocEmpty,DocString \"a\"].");
  // A MetaDoc at precedence 11 with an empty tail: the whole record is in parentheses, and the
  // Just inside its field wraps the MetaSince record in its own parentheses.
  Ref meta = ScribTypes::MetaDoc(
      KB::Just(ScribTypes::MetaSince(KB::Nothing, kiv::make_list({I(1), I(0)}))), ident(3));
  EXPECT_EQ(kiv::to_string(ScribTypes::Show_MetaDoc_showsPrec(Show::Show_Int, Show::Show_Int, I(11),
                                                              meta, KT::Nil)),
            "(MetaDoc {_meta = Meta {_metaSince = Just (MetaSince {sincePackage = Nothing, "
            "sinceVersion = [1,0]})}, _doc = DocIdentifier 3})");
}

// Each record type's own Show record. show_doc is the document's Show record, handed to the
// records whose fields hold documents.
TEST(Show, TheRecords) {
  Ref show_doc = ScribTypes::Show_DocH(Show::Show_Int, Show::Show_Int);
  // show applies the record's show field. at11 applies showsPrec at 11 with an empty tail, so a
  // record's parentheses become visible.
  auto show = [](Ref record, Ref x) { return kiv::to_string(rts::apply(Show::show(record), x)); };
  auto at11 = [](Ref record, Ref x) {
    return kiv::to_string(rts::apply(Show::showsPrec(record), I(11), x, KT::Nil));
  };
  EXPECT_EQ(show(ScribTypes::Show_Header(show_doc), ScribTypes::Header(-1, ScribTypes::DocEmpty)),
            "Header {headerLevel = -1, headerTitle = DocEmpty}");
  EXPECT_EQ(show(ScribTypes::Show_Meta, ScribTypes::Meta(KB::Nothing)),
            "Meta {_metaSince = Nothing}");
  EXPECT_EQ(at11(ScribTypes::Show_MetaSince, ScribTypes::MetaSince(KB::Nothing, KT::Nil)),
            "(MetaSince {sincePackage = Nothing, sinceVersion = []})");
  EXPECT_EQ(show(ScribTypes::Show_MetaSince,
                 ScribTypes::MetaSince(KB::Just(str("base")), kiv::make_list({I(4), I(9)}))),
            "MetaSince {sincePackage = Just \"base\", sinceVersion = [4,9]}");
  EXPECT_EQ(
      show(ScribTypes::Show_ModLink(show_doc), ScribTypes::ModLink(str("M"), KB::Just(text("l")))),
      "ModLink {modLinkName = \"M\", modLinkLabel = Just (DocString \"l\")}");
  EXPECT_EQ(show(ScribTypes::Show_Hyperlink(Show::Show_Int),
                 ScribTypes::Hyperlink(str("u"), KB::Nothing)),
            "Hyperlink {hyperlinkUrl = \"u\", hyperlinkLabel = Nothing}");
  EXPECT_EQ(show(ScribTypes::Show_Picture, ScribTypes::Picture(str("p"), KB::Just(str("t")))),
            "Picture {pictureUri = \"p\", pictureTitle = Just \"t\"}");
  EXPECT_EQ(show(ScribTypes::Show_Example, example("x", {})),
            "Example {exampleExpression = \"x\", exampleResult = []}");
  EXPECT_EQ(show(ScribTypes::Show_TableRow(Show::Show_Int), KT::Nil),
            "TableRow {tableRowCells = []}");
  // Here the cell contents are Int 5 shown through Show_Int, and at precedence 11 the whole
  // TableRow is wrapped.
  EXPECT_EQ(at11(ScribTypes::Show_TableRow(Show::Show_Int), list_of({cell(2, 1, I(5))})),
            "(TableRow {tableRowCells = [TableCell {tableCellColspan = 2, tableCellRowspan = 1, "
            "tableCellContents = 5}]})");
  EXPECT_EQ(
      show(ScribTypes::Show_Table(Show::Show_Int), ScribTypes::Table(KT::Nil, list_of({KT::Nil}))),
      "Table {tableHeaderRows = [], tableBodyRows = [TableRow {tableRowCells = []}]}");
  // Inside record fields negative numbers are shown as -4 and -5 without parentheses, unlike the
  // argument in DocIdentifier (-7).
  EXPECT_EQ(show(ScribTypes::Show_TableCell(Show::Show_Int), cell(3, -4, I(-5))),
            "TableCell {tableCellColspan = 3, tableCellRowspan = -4, tableCellContents = -5}");
}

// The characters of s, each cell suspended, so the text must end a chunk at every one of them.
Ref lazy_chars(Ref s) {
  // Evaluates only the first cell of s and gives back Nil when s is empty.
  Ref c = rts::eval(s);
  if (c.tag() == KT::Nil_con) return KT::Nil;
  // The head is kept as it is, and the tail becomes a thunk of lazy_chars, so every later cell is
  // evaluated only when the shower reaches it.
  return KT::op_colon(rts::field(c.obj(), 0), rts::thunk<lazy_chars>(rts::field(c.obj(), 1)));
}

TEST(Show, StringsAreEscapedAsTheStandardLiteralAcrossChunks) {
  // Characters whose escapes depend on the next one ("\SO" before 'H', a number before a digit)
  // and the rest of ASCII and beyond, in long strings that cross the chunk budget.
  const char32_t alphabet[] = {'a',  'H',  '1',  '"',  '\\',   0x0e,     0x7f,
                               0x00, '\n', 0x1b, 0xe9, 0x3000, 0x10ffff, ' '};
  // The fixed seed 7 gives the same forty strings on every run.
  std::mt19937 gen(7);
  for (int trial = 0; trial < 40; ++trial) {
    std::u32string s;
    // Each string is 200 to 599 characters long, drawn from the alphabet above.
    size_t n = 200 + gen() % 400;
    for (size_t i = 0; i < n; ++i) s += alphabet[gen() % std::size(alphabet)];
    Ref chars = kiv::make_string(std::u32string_view(s));
    // Odd trials pass the suspended form, so both a fully built string and one forced cell by cell
    // are checked.
    if (trial % 2) chars = lazy_chars(chars);
    // The expected text comes from the standard Show of a list of Char over a plain copy of the
    // same characters, so the document's escaping must agree with it exactly.
    std::string expected =
        "DocString " + kiv::to_string(rts::apply(Show::show(Show::Show_List_Char),
                                                 kiv::make_string(std::u32string_view(s))));
    ASSERT_EQ(shown(ScribTypes::DocString(chars)), expected) << "trial " << trial;
  }
}

// Raises the language exception carrying Int 7; used as a thunk body, so it fires only when that
// thunk is forced.
Ref raise_seven() { rts::raise(I(7)); }

TEST(Show, TheTextIsMadeAsItIsRead) {
  // The items before a failing one come out; the failure surfaces when its text is reached.
  Ref items = KT::op_colon(text("a"), KT::op_colon(rts::thunk<raise_seven>(), KT::Nil));
  Ref out = rts::eval(ScribTypes::Show_DocH_show(Show::Show_Int, Show::Show_Int,
                                                 ScribTypes::DocUnorderedList(items)));
  std::string seen;
  // Walks the shown text one cell at a time. Each eval forces only enough of the show to yield the
  // next character, so the exception arrives partway through the walk.
  EXPECT_THROW(for (; out.tag() == KT::op_colon_con; out = rts::eval(rts::field(out.obj(), 1)))
                   seen += char(kiv::to_char(rts::field(out.obj(), 0))),
               rts::LangException);
  // Everything up to the comma after the first item came out before the second item's thunk was
  // forced.
  EXPECT_EQ(seen, "DocUnorderedList [DocString \"a\",");
  // An identifier's record is called only when the text gets there.
  Ref failing_show = rts::construct(&Show::C_Show_info.info, 1, rts::thunk<raise_seven>(),
                                    rts::thunk<raise_seven>(), rts::thunk<raise_seven>());
  Ref doc = app(text("b"), ident(1));
  Ref t = rts::eval(ScribTypes::Show_DocH_show(Show::Show_Int, failing_show, doc));
  std::string prefix;
  // Takes exactly 23 characters, which ends at the b of "b". The identifier's text is never
  // reached, so the failing record is never forced.
  for (int i = 0; i < 23; ++i, t = rts::eval(rts::field(t.obj(), 1)))
    prefix += char(kiv::to_char(rts::field(t.obj(), 0)));
  EXPECT_EQ(prefix, "DocAppend (DocString \"b");
}

// Namespace constructors are nullary: showsPrec at 11 adds no parentheses, showList brackets them
// with commas, and an empty list shows as [].
TEST(Show, Namespaces) {
  auto show = [](Ref ns) {
    return kiv::to_string(rts::apply(Show::show(ScribTypes::Show_Namespace), ns));
  };
  EXPECT_EQ(show(ScribTypes::Value), "Value");
  EXPECT_EQ(show(ScribTypes::Type), "Type");
  EXPECT_EQ(show(ScribTypes::None), "None");
  EXPECT_EQ(kiv::to_string(rts::apply(Show::showsPrec(ScribTypes::Show_Namespace), I(11),
                                      ScribTypes::Value, KT::Nil)),
            "Value");
  EXPECT_EQ(kiv::to_string(rts::apply(Show::showList(ScribTypes::Show_Namespace),
                                      list_of({ScribTypes::Value, ScribTypes::None}), KT::Nil)),
            "[Value,None]");
  EXPECT_EQ(
      kiv::to_string(rts::apply(Show::showList(ScribTypes::Show_Namespace), KT::Nil, KT::Nil)),
      "[]");
}

}  // namespace
