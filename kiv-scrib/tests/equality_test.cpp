// Structural equality of documents, documented comments and records: every field that can tell two
// values apart, the order of comparison, and where it stops.
#include "scrib_fixtures.hpp"

namespace {

using namespace fixtures;

// Builds a language list from the given items, keeping their order.
Ref list_of(std::initializer_list<Ref> items) { return kiv::make_list(items); }
// Raises when its thunk is forced, so a list element built from failing shows whether equality
// reached it.
Ref raise_seven() { rts::raise(I(7)); }
// Returns a fresh thunk, so the raise happens only when equality forces it.
Ref failing() { return rts::thunk<raise_seven>(); }

// Each case is checked with both == (through same) and /=, so /= must be the exact negation of ==
// for every constructor and field.
TEST(Equality, EveryFieldOfADocumentCounts) {
  Ref x = ScribTypes::DocBold(text("x"));
  struct Case {
    Ref a, b;
    bool equal;
  } cases[] = {
      {ScribTypes::DocEmpty, ScribTypes::DocEmpty, true},
      {ScribTypes::DocEmpty, text(""), false},
      {app(x, text("a")), app(x, text("a")), true},
      {app(x, text("a")), app(x, text("b")), false},
      {app(ScribTypes::DocEmpty, text("a")), text("a"), false},  // no normalising
      {text("ab"), text("abc"), false},
      {ScribTypes::DocMathInline(str("m")), ScribTypes::DocMathDisplay(str("m")), false},
      {ScribTypes::DocAName(str("n")), ScribTypes::DocAName(str("n")), true},
      {ScribTypes::DocProperty(str("p")), ScribTypes::DocProperty(str("q")), false},
      {ident(1), ident(1), true},
      {ident(1), ident(2), false},
      {ident(1), unchecked(1), false},
      {unchecked(3), unchecked(3), true},
      {ScribTypes::DocModule(str("M"), KB::Nothing), ScribTypes::DocModule(str("M"), KB::Nothing),
       true},
      {ScribTypes::DocModule(str("M"), KB::Nothing), ScribTypes::DocModule(str("M"), KB::Just(x)),
       false},
      {ScribTypes::DocModule(str("M"), KB::Just(ident(1))),
       ScribTypes::DocModule(str("M"), KB::Just(ident(2))), false},
      {ScribTypes::DocHyperlink(str("u"), KB::Just(x)),
       ScribTypes::DocHyperlink(str("v"), KB::Just(x)), false},
      {ScribTypes::DocPic(str("p"), KB::Just(str("t"))),
       ScribTypes::DocPic(str("p"), KB::Just(str("t"))), true},
      {ScribTypes::DocPic(str("p"), KB::Just(str("t"))), ScribTypes::DocPic(str("p"), KB::Nothing),
       false},
      {ScribTypes::DocParagraph(x), ScribTypes::DocWarning(x), false},
      {ScribTypes::DocCodeBlock(ident(1)), ScribTypes::DocCodeBlock(ident(1)), true},
      {ScribTypes::DocUnorderedList(KT::Nil), ScribTypes::DocUnorderedList(KT::Nil), true},
      {ScribTypes::DocUnorderedList(list_of({x})), ScribTypes::DocUnorderedList(list_of({x, x})),
       false},
      {ScribTypes::DocOrderedList(list_of({pair(I(1), x), pair(I(2), x)})),
       ScribTypes::DocOrderedList(list_of({pair(I(1), x), pair(I(3), x)})), false},
      {ScribTypes::DocDefList(list_of({pair(x, ident(1))})),
       ScribTypes::DocDefList(list_of({pair(x, ident(1))})), true},
      {ScribTypes::DocDefList(list_of({pair(x, ident(1))})),
       ScribTypes::DocDefList(list_of({pair(x, ident(2))})), false},
      {ScribTypes::DocExamples(list_of({ScribTypes::Example(str("e"), KT::Nil)})),
       ScribTypes::DocExamples(list_of({ScribTypes::Example(str("e"), list_of({str("r")}))})),
       false},
      {ScribTypes::DocHeader(1, x), ScribTypes::DocHeader(2, x), false},
      {ScribTypes::DocHeader(2, x), ScribTypes::DocHeader(2, x), true},
      {ScribTypes::DocTable(list_of({list_of({cell(1, 1, x)})}), KT::Nil),
       ScribTypes::DocTable(list_of({list_of({cell(1, 2, x)})}), KT::Nil), false},
      {ScribTypes::DocTable(list_of({KT::Nil}), KT::Nil),
       ScribTypes::DocTable(KT::Nil, list_of({KT::Nil})), false},
      {ScribTypes::DocTable(KT::Nil, list_of({list_of({cell(2, 1, ident(5))})})),
       ScribTypes::DocTable(KT::Nil, list_of({list_of({cell(2, 1, ident(5))})})), true},
  };
  // Both checks are made for every case, whether equal or not.
  for (const Case& c : cases) {
    EXPECT_EQ(same(c.a, c.b), c.equal) << shown(c.a) << " == " << shown(c.b);
    // Eq_DocH takes two dictionaries, Eq_Int for both here, and /= must give true exactly when
    // same gives false.
    EXPECT_EQ(kiv::to_bool(ScribTypes::Eq_DocH_op_slash_eq(KC::Eq_Int, KC::Eq_Int, c.a, c.b)),
              !c.equal);
  }
}

// Equality compares left to right and returns false at the first mismatch without forcing later
// fields.
TEST(Equality, StopsAtTheFirstDifference) {
  // A failing list item after the difference is never reached.
  Ref bad = ScribTypes::DocUnorderedList(KT::op_colon(failing(), KT::Nil));
  // The left parts "a" and "b" differ, so the list holding the failing item is never forced.
  EXPECT_FALSE(same(app(text("a"), bad), app(text("b"), bad)));
  // The header level is compared before the content.
  EXPECT_FALSE(same(ScribTypes::DocHeader(1, bad), ScribTypes::DocHeader(2, bad)));
  EXPECT_FALSE(same(text("a"), ScribTypes::DocEmpty));
  // The string's tail raises if forced, so the comparison with DocEmpty must decide on the
  // constructor alone.
  Ref endless = ScribTypes::DocString(KT::op_colon(kiv::make_char('a'), failing()));
  EXPECT_FALSE(
      same(endless, ScribTypes::DocEmpty));  // the constructors differ: no character is read
  // Equal up to the failing part: it is reached.
  EXPECT_THROW(same(app(text("a"), bad), app(text("a"), bad)), rts::LangException);
  // The first list is looked at before the second, element by element.
  Ref longer = ScribTypes::DocUnorderedList(list_of({text("a"), text("b")}));
  // The shorter list ends where the longer one still has "b", which is enough to return false.
  EXPECT_FALSE(same(ScribTypes::DocUnorderedList(list_of({text("a")})), longer));
}

// MetaDoc equality compares both the since, including its package (Just "base" against Nothing),
// and the document.
TEST(Equality, DocumentedCommentsAndRecords) {
  Ref since = KB::Just(ScribTypes::MetaSince(KB::Just(str("base")), kiv::make_list({I(4), I(9)})));
  Ref other = KB::Just(ScribTypes::MetaSince(KB::Nothing, kiv::make_list({I(4), I(9)})));
  // Calls MetaDoc's == directly, with Eq_Int for both dictionary arguments.
  auto meta_same = [](Ref a, Ref b) {
    return kiv::to_bool(ScribTypes::Eq_MetaDoc_op_eq_eq(KC::Eq_Int, KC::Eq_Int, a, b));
  };
  EXPECT_TRUE(
      meta_same(ScribTypes::MetaDoc(since, ident(1)), ScribTypes::MetaDoc(since, ident(1))));
  EXPECT_FALSE(
      meta_same(ScribTypes::MetaDoc(since, ident(1)), ScribTypes::MetaDoc(other, ident(1))));
  EXPECT_FALSE(
      meta_same(ScribTypes::MetaDoc(since, ident(1)), ScribTypes::MetaDoc(since, ident(2))));

  // Goes through kiv::equal with an explicit dictionary, so each record type's own == is tested,
  // not only DocH's.
  auto eq = [](Ref record, Ref a, Ref b) { return kiv::equal(record, a, b); };
  // The DocH dictionary is what Eq_Hyperlink uses to compare the labels.
  Ref eq_doc = ScribTypes::Eq_DocH(KC::Eq_Int, KC::Eq_Int);
  struct Case {
    const char* what;
    bool result, expected;
  } cases[] = {
      {"Meta", eq(ScribTypes::Eq_Meta, ScribTypes::Meta(since), ScribTypes::Meta(since)), true},
      {"Meta absent",
       eq(ScribTypes::Eq_Meta, ScribTypes::Meta(since), ScribTypes::Meta(KB::Nothing)), false},
      {"MetaSince version",
       eq(ScribTypes::Eq_MetaSince, ScribTypes::MetaSince(KB::Nothing, kiv::make_list({I(1)})),
          ScribTypes::MetaSince(KB::Nothing, kiv::make_list({I(1), I(0)}))),
       false},
      {"Picture",
       eq(ScribTypes::Eq_Picture, ScribTypes::Picture(str("p"), KB::Nothing),
          ScribTypes::Picture(str("p"), KB::Nothing)),
       true},
      {"ModLink label",
       eq(ScribTypes::Eq_ModLink(KC::Eq_Int), ScribTypes::ModLink(str("M"), KB::Just(I(1))),
          ScribTypes::ModLink(str("M"), KB::Just(I(2)))),
       false},
      {"Hyperlink",
       eq(ScribTypes::Eq_Hyperlink(eq_doc), ScribTypes::Hyperlink(str("u"), KB::Just(ident(1))),
          ScribTypes::Hyperlink(str("u"), KB::Just(ident(1)))),
       true},
      {"Header level",
       eq(ScribTypes::Eq_Header(KC::Eq_Int), ScribTypes::Header(1, I(0)),
          ScribTypes::Header(2, I(0))),
       false},
      {"Example",
       eq(ScribTypes::Eq_Example, ScribTypes::Example(str("e"), KT::Nil),
          ScribTypes::Example(str("e"), KT::Nil)),
       true},
      {"TableCell rowspan",
       eq(ScribTypes::Eq_TableCell(KC::Eq_Int), cell(1, 1, I(0)), cell(1, 2, I(0))), false},
      {"TableRow empty", eq(ScribTypes::Eq_TableRow(KC::Eq_Int), KT::Nil, KT::Nil), true},
      {"Table split",
       eq(ScribTypes::Eq_Table(KC::Eq_Int), ScribTypes::Table(list_of({KT::Nil}), KT::Nil),
          ScribTypes::Table(KT::Nil, list_of({KT::Nil}))),
       false},
      {"Namespace", eq(ScribTypes::Eq_Namespace, ScribTypes::Type, ScribTypes::Type), true},
  };
  // The result of each case is computed when the table is built, and this loop only compares it
  // with the expected value, naming the case on failure.
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
}

}  // namespace
