// Structural equality of documents, documented comments and records: every field that can tell two
// values apart, the order of comparison, and where it stops.
#include "scrib_fixtures.hpp"

namespace {

using namespace fixtures;

Ref list_of(std::initializer_list<Ref> items) { return kiv::make_list(items); }
Ref raise_seven() { rts::raise(I(7)); }
Ref failing() { return rts::thunk<raise_seven>(); }

TEST(Equality, EveryFieldOfADocumentCounts) {
  Ref x = S::DocBold(text("x"));
  struct Case {
    Ref a, b;
    bool equal;
  } cases[] = {
      {S::DocEmpty, S::DocEmpty, true},
      {S::DocEmpty, text(""), false},
      {app(x, text("a")), app(x, text("a")), true},
      {app(x, text("a")), app(x, text("b")), false},
      {app(S::DocEmpty, text("a")), text("a"), false},  // no normalising
      {text("ab"), text("abc"), false},
      {S::DocMathInline(str("m")), S::DocMathDisplay(str("m")), false},
      {S::DocAName(str("n")), S::DocAName(str("n")), true},
      {S::DocProperty(str("p")), S::DocProperty(str("q")), false},
      {ident(1), ident(1), true},
      {ident(1), ident(2), false},
      {ident(1), unchecked(1), false},
      {unchecked(3), unchecked(3), true},
      {S::DocModule(str("M"), KB::Nothing), S::DocModule(str("M"), KB::Nothing), true},
      {S::DocModule(str("M"), KB::Nothing), S::DocModule(str("M"), KB::Just(x)), false},
      {S::DocModule(str("M"), KB::Just(ident(1))), S::DocModule(str("M"), KB::Just(ident(2))),
       false},
      {S::DocHyperlink(str("u"), KB::Just(x)), S::DocHyperlink(str("v"), KB::Just(x)), false},
      {S::DocPic(str("p"), KB::Just(str("t"))), S::DocPic(str("p"), KB::Just(str("t"))), true},
      {S::DocPic(str("p"), KB::Just(str("t"))), S::DocPic(str("p"), KB::Nothing), false},
      {S::DocParagraph(x), S::DocWarning(x), false},
      {S::DocCodeBlock(ident(1)), S::DocCodeBlock(ident(1)), true},
      {S::DocUnorderedList(KT::Nil), S::DocUnorderedList(KT::Nil), true},
      {S::DocUnorderedList(list_of({x})), S::DocUnorderedList(list_of({x, x})), false},
      {S::DocOrderedList(list_of({pair(I(1), x), pair(I(2), x)})),
       S::DocOrderedList(list_of({pair(I(1), x), pair(I(3), x)})), false},
      {S::DocDefList(list_of({pair(x, ident(1))})), S::DocDefList(list_of({pair(x, ident(1))})),
       true},
      {S::DocDefList(list_of({pair(x, ident(1))})), S::DocDefList(list_of({pair(x, ident(2))})),
       false},
      {S::DocExamples(list_of({S::Example(str("e"), KT::Nil)})),
       S::DocExamples(list_of({S::Example(str("e"), list_of({str("r")}))})), false},
      {S::DocHeader(1, x), S::DocHeader(2, x), false},
      {S::DocHeader(2, x), S::DocHeader(2, x), true},
      {S::DocTable(list_of({list_of({cell(1, 1, x)})}), KT::Nil),
       S::DocTable(list_of({list_of({cell(1, 2, x)})}), KT::Nil), false},
      {S::DocTable(list_of({KT::Nil}), KT::Nil), S::DocTable(KT::Nil, list_of({KT::Nil})), false},
      {S::DocTable(KT::Nil, list_of({list_of({cell(2, 1, ident(5))})})),
       S::DocTable(KT::Nil, list_of({list_of({cell(2, 1, ident(5))})})), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same(c.a, c.b), c.equal) << shown(c.a) << " == " << shown(c.b);
    EXPECT_EQ(kiv::to_bool(S::Eq_DocH_op_slash_eq(KC::Eq_Int, KC::Eq_Int, c.a, c.b)), !c.equal);
  }
}

TEST(Equality, StopsAtTheFirstDifference) {
  // A failing list item after the difference is never reached.
  Ref bad = S::DocUnorderedList(KT::op_colon(failing(), KT::Nil));
  EXPECT_FALSE(same(app(text("a"), bad), app(text("b"), bad)));
  EXPECT_FALSE(same(S::DocHeader(1, bad), S::DocHeader(2, bad)));
  EXPECT_FALSE(same(text("a"), S::DocEmpty));
  Ref endless = S::DocString(KT::op_colon(kiv::make_char('a'), failing()));
  EXPECT_FALSE(same(endless, S::DocEmpty));  // the constructors differ: no character is read
  // Equal up to the failing part: it is reached.
  EXPECT_THROW(same(app(text("a"), bad), app(text("a"), bad)), rts::LangException);
  // The first list is looked at before the second, element by element.
  Ref longer = S::DocUnorderedList(list_of({text("a"), text("b")}));
  EXPECT_FALSE(same(S::DocUnorderedList(list_of({text("a")})), longer));
}

TEST(Equality, DocumentedCommentsAndRecords) {
  Ref since = KB::Just(S::MetaSince(KB::Just(str("base")), kiv::make_list({I(4), I(9)})));
  Ref other = KB::Just(S::MetaSince(KB::Nothing, kiv::make_list({I(4), I(9)})));
  auto meta_same = [](Ref a, Ref b) {
    return kiv::to_bool(S::Eq_MetaDoc_op_eq_eq(KC::Eq_Int, KC::Eq_Int, a, b));
  };
  EXPECT_TRUE(meta_same(S::MetaDoc(since, ident(1)), S::MetaDoc(since, ident(1))));
  EXPECT_FALSE(meta_same(S::MetaDoc(since, ident(1)), S::MetaDoc(other, ident(1))));
  EXPECT_FALSE(meta_same(S::MetaDoc(since, ident(1)), S::MetaDoc(since, ident(2))));

  auto eq = [](Ref record, Ref a, Ref b) { return kiv::equal(record, a, b); };
  Ref eq_doc = S::Eq_DocH(KC::Eq_Int, KC::Eq_Int);
  struct Case {
    const char* what;
    bool result, expected;
  } cases[] = {
      {"Meta", eq(S::Eq_Meta, S::Meta(since), S::Meta(since)), true},
      {"Meta absent", eq(S::Eq_Meta, S::Meta(since), S::Meta(KB::Nothing)), false},
      {"MetaSince version",
       eq(S::Eq_MetaSince, S::MetaSince(KB::Nothing, kiv::make_list({I(1)})),
          S::MetaSince(KB::Nothing, kiv::make_list({I(1), I(0)}))),
       false},
      {"Picture",
       eq(S::Eq_Picture, S::Picture(str("p"), KB::Nothing), S::Picture(str("p"), KB::Nothing)),
       true},
      {"ModLink label",
       eq(S::Eq_ModLink(KC::Eq_Int), S::ModLink(str("M"), KB::Just(I(1))),
          S::ModLink(str("M"), KB::Just(I(2)))),
       false},
      {"Hyperlink",
       eq(S::Eq_Hyperlink(eq_doc), S::Hyperlink(str("u"), KB::Just(ident(1))),
          S::Hyperlink(str("u"), KB::Just(ident(1)))),
       true},
      {"Header level", eq(S::Eq_Header(KC::Eq_Int), S::Header(1, I(0)), S::Header(2, I(0))), false},
      {"Example", eq(S::Eq_Example, S::Example(str("e"), KT::Nil), S::Example(str("e"), KT::Nil)),
       true},
      {"TableCell rowspan", eq(S::Eq_TableCell(KC::Eq_Int), cell(1, 1, I(0)), cell(1, 2, I(0))),
       false},
      {"TableRow empty", eq(S::Eq_TableRow(KC::Eq_Int), KT::Nil, KT::Nil), true},
      {"Table split",
       eq(S::Eq_Table(KC::Eq_Int), S::Table(list_of({KT::Nil}), KT::Nil),
          S::Table(KT::Nil, list_of({KT::Nil}))),
       false},
      {"Namespace", eq(S::Eq_Namespace, S::Type, S::Type), true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
}

}  // namespace
