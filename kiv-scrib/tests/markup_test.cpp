// The markup fold: which field each node reaches, folds made only when demanded and at most once,
// the identity record and plain text.
#include "scrib_fixtures.hpp"

namespace {

using namespace fixtures;

Ref list_of(std::initializer_list<Ref> items) { return kiv::make_list(items); }
// The plain DocAppend x1 (DocAppend x2 (... xn)).
Ref chain(std::initializer_list<Ref> docs) {
  rts::RefVector v(docs);
  Ref d = v.back();
  for (size_t i = v.size() - 1; i-- > 0;) d = app(v[i], d);
  return d;
}

// renderMod writes "m" and the number, renderId "i" and the number.
Ref render_mod(Ref m) { return kiv::make_string("m" + std::to_string(kiv::to_int(m))); }
Ref render_id(Ref i) { return kiv::make_string("i" + std::to_string(kiv::to_int(i))); }
std::string plain(Ref doc) {
  return kiv::to_string(
      Markup::markup(Markup::plainMarkup(RTS_FUN(render_mod), RTS_FUN(render_id)), doc));
}

TEST(Markup, PlainText) {
  Ref worked =
      app(ScribTypes::DocParagraph(app(
              text("see "),
              ScribTypes::DocHyperlink(str("addr"), KB::Just(ScribTypes::DocBold(text("here")))))),
          ScribTypes::DocUnorderedList(list_of({text("x")})));
  Ref table = ScribTypes::DocTable(list_of({list_of({cell(1, 1, text("c"))})}), KT::Nil);
  struct Case {
    Ref doc;
    const char* text;
  } cases[] = {
      {worked, "see here"},
      {app(text("see "), ScribTypes::DocHyperlink(str("addr"), KB::Nothing)), "see addr"},
      {ScribTypes::DocModule(str("Data.List"), KB::Nothing), "Data.List"},
      {ScribTypes::DocModule(str("Data.List"), KB::Just(ScribTypes::DocEmphasis(text("lists")))),
       "lists"},
      {ScribTypes::DocPic(str("a.png"), KB::Nothing), "a.png"},
      {ScribTypes::DocPic(str("a.png"), KB::Just(str("A"))), "A"},
      {ScribTypes::DocHeader(3, text("Title")), "Title"},
      {app(text("a"), app(ScribTypes::DocOrderedList(list_of({pair(I(1), text("x"))})),
                          app(table, text("b")))),
       "ab"},
      {app(ScribTypes::DocExamples(list_of({ScribTypes::Example(str("e"), KT::Nil)})),
           ScribTypes::DocDefList(list_of({pair(text("t"), text("d"))}))),
       ""},
      {app(unchecked(1), ident(2)), "m1i2"},
      {app(ScribTypes::DocCodeBlock(ScribTypes::DocMonospaced(text("code"))),
           ScribTypes::DocWarning(text("!"))),
       "code!"},
      {app(ScribTypes::DocMathInline(str("x")),
           app(ScribTypes::DocMathDisplay(str("y")),
               app(ScribTypes::DocAName(str("n")), ScribTypes::DocProperty(str("p"))))),
       "xynp"},
      {ScribTypes::DocEmpty, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(plain(c.doc), c.text) << shown(c.doc);
}

// A record whose fields all raise, but for markupEmpty (a text) and those a test sets.
Ref fails_when_called(Ref) { rts::raise(I(8)); }
Ref fails_when_called2(Ref, Ref) { rts::raise(I(8)); }
Ref record_with(std::initializer_list<std::pair<int, Ref>> fields) {
  Ref f[24];
  for (int i = 0; i < 24; ++i)
    f[i] = i == 3 ? RTS_FUN(fails_when_called2) : RTS_FUN(fails_when_called);
  f[0] = str("empty");
  for (auto [i, v] : fields) f[i] = v;
  return ScribTypes::Markup(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10],
                            f[11], f[12], f[13], f[14], f[15], f[16], f[17], f[18], f[19], f[20],
                            f[21], f[22], f[23]);
}
int64_t strings_folded = 0;
Ref counting_string(Ref s) {
  ++strings_folded;
  return s;
}
Ref ignore(Ref) { return str("ignored"); }
Ref twice(Ref x) { return Kiv::Internal::List::op_plus_plus(x, x); }
Ref first_only(Ref x, Ref) { return x; }

TEST(Markup, FoldsOnlyWhatAFieldUsesAndEachChildOnce) {
  // DocEmpty: markupEmpty itself, no field called.
  EXPECT_EQ(kiv::to_string(Markup::markup(record_with({}), ScribTypes::DocEmpty)), "empty");
  // A field that ignores its argument: the items (whose fold would raise) are never folded.
  Ref probe = ScribTypes::DocUnorderedList(list_of({ident(1), app(ident(2), ident(3))}));
  EXPECT_EQ(kiv::to_string(Markup::markup(record_with({{11, RTS_FUN(ignore)}}), probe)), "ignored");
  Ref header = ScribTypes::DocHeader(1, ident(1));
  EXPECT_EQ(kiv::to_string(Markup::markup(record_with({{22, RTS_FUN(ignore)}}), header)),
            "ignored");
  EXPECT_EQ(kiv::to_string(Markup::markup(
                record_with({{3, RTS_FUN(first_only)}, {1, RTS_FUN(counting_string)}}),
                app(text("a"), ident(9)))),
            "a");
  // A field that uses its argument twice: the child is folded once.
  strings_folded = 0;
  Ref m = record_with({{2, RTS_FUN(twice)}, {1, RTS_FUN(counting_string)}});
  EXPECT_EQ(kiv::to_string(Markup::markup(m, ScribTypes::DocParagraph(text("ab")))), "abab");
  EXPECT_EQ(strings_folded, 1);
  // Header titles are folded when the Header is demanded: a failing title surfaces there.
  Ref title_of = RTS_FUN(ScribTypes::headerTitle);
  EXPECT_THROW((void)kiv::to_string(Markup::markup(record_with({{22, title_of}}), header)),
               rts::LangException);
}

TEST(Markup, IdentityRebuildsWithoutNormalising) {
  Ref d = chain(
      {app(ScribTypes::DocEmpty, text("a")), ScribTypes::DocModule(str("M"), KB::Just(ident(1))),
       ScribTypes::DocHeader(2, ScribTypes::DocPic(str("p"), KB::Nothing)),
       ScribTypes::DocTable(list_of({list_of({cell(1, 3, ident(2))})}), KT::Nil),
       ScribTypes::DocDefList(list_of({pair(unchecked(3), text(""))})),
       ScribTypes::DocOrderedList(
           list_of({pair(I(-4), ScribTypes::DocCodeBlock(ScribTypes::DocEmpty))})),
       ScribTypes::DocHyperlink(str("u"), KB::Nothing),
       ScribTypes::DocExamples(list_of({ScribTypes::Example(str("e"), list_of({str("r")}))})),
       ScribTypes::DocUnorderedList(list_of({ScribTypes::DocWarning(ScribTypes::DocEmphasis(
           ScribTypes::DocBold(ScribTypes::DocMonospaced(ScribTypes::DocMathInline(str("x"))))))})),
       ScribTypes::DocParagraph(ScribTypes::DocMathDisplay(str("y"))),
       ScribTypes::DocAName(str("n")), ScribTypes::DocProperty(str("p"))});
  Ref r = Markup::markup(Markup::idMarkup, d);
  EXPECT_TRUE(same(r, d)) << shown(r);
  EXPECT_EQ(shown(Markup::markup(Markup::idMarkup, app(ScribTypes::DocEmpty, text("")))),
            "DocAppend DocEmpty (DocString \"\")");
  Ref pair_folds = Markup::markupPair(Markup::idMarkup, pair(ident(1), text("t")));
  EXPECT_TRUE(same(kiv::component(pair_folds, 0), ident(1)));
}

}  // namespace

namespace {

Ref another_identity(Ref x) { return x; }
Ref rebuilt_string(Ref s) { return ScribTypes::DocString(s); }
// The record m with field i replaced.
Ref with_field(Ref m, int i, Ref value) {
  const rts::Obj* o = rts::eval(m).obj();
  Ref f[24];
  for (int k = 0; k < 24; ++k) f[k] = k == i ? value : rts::field(o, unsigned(k));
  return ScribTypes::Markup(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10],
                            f[11], f[12], f[13], f[14], f[15], f[16], f[17], f[18], f[19], f[20],
                            f[21], f[22], f[23]);
}

TEST(Markup, TheKnownRecordsGiveWhatTheGeneralFoldGives) {
  // plainMarkup's and idMarkup's folds run without a call per node; a record with one field
  // swapped for an equal function takes the general fold, which must agree.
  Ref plain_record = Markup::plainMarkup(RTS_FUN(render_mod), RTS_FUN(render_id));
  Ref plain_general = with_field(plain_record, 1, RTS_FUN(another_identity));
  Ref id_general = with_field(Markup::idMarkup, 1, RTS_FUN(rebuilt_string));
  RandomDocs docs(3);
  for (int trial = 0; trial < 400; ++trial) {
    Ref d = docs.doc(5);
    ASSERT_EQ(kiv::to_string(Markup::markup(plain_record, d)),
              kiv::to_string(Markup::markup(plain_general, d)))
        << shown(d);
    ASSERT_TRUE(same(Markup::markup(Markup::idMarkup, d), d)) << shown(d);
    ASSERT_TRUE(same(Markup::markup(id_general, d), d)) << shown(d);
  }
}

}  // namespace
