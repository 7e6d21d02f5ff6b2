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
  return kiv::to_string(M::markup(M::plainMarkup(RTS_FUN(render_mod), RTS_FUN(render_id)), doc));
}

TEST(Markup, PlainText) {
  Ref worked =
      app(S::DocParagraph(
              app(text("see "), S::DocHyperlink(str("addr"), KB::Just(S::DocBold(text("here")))))),
          S::DocUnorderedList(list_of({text("x")})));
  Ref table = S::DocTable(list_of({list_of({cell(1, 1, text("c"))})}), KT::Nil);
  struct Case {
    Ref doc;
    const char* text;
  } cases[] = {
      {worked, "see here"},
      {app(text("see "), S::DocHyperlink(str("addr"), KB::Nothing)), "see addr"},
      {S::DocModule(str("Data.List"), KB::Nothing), "Data.List"},
      {S::DocModule(str("Data.List"), KB::Just(S::DocEmphasis(text("lists")))), "lists"},
      {S::DocPic(str("a.png"), KB::Nothing), "a.png"},
      {S::DocPic(str("a.png"), KB::Just(str("A"))), "A"},
      {S::DocHeader(3, text("Title")), "Title"},
      {app(text("a"),
           app(S::DocOrderedList(list_of({pair(I(1), text("x"))})), app(table, text("b")))),
       "ab"},
      {app(S::DocExamples(list_of({S::Example(str("e"), KT::Nil)})),
           S::DocDefList(list_of({pair(text("t"), text("d"))}))),
       ""},
      {app(unchecked(1), ident(2)), "m1i2"},
      {app(S::DocCodeBlock(S::DocMonospaced(text("code"))), S::DocWarning(text("!"))), "code!"},
      {app(S::DocMathInline(str("x")),
           app(S::DocMathDisplay(str("y")), app(S::DocAName(str("n")), S::DocProperty(str("p"))))),
       "xynp"},
      {S::DocEmpty, ""},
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
  return S::Markup(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11], f[12],
                   f[13], f[14], f[15], f[16], f[17], f[18], f[19], f[20], f[21], f[22], f[23]);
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
  EXPECT_EQ(kiv::to_string(M::markup(record_with({}), S::DocEmpty)), "empty");
  // A field that ignores its argument: the items (whose fold would raise) are never folded.
  Ref probe = S::DocUnorderedList(list_of({ident(1), app(ident(2), ident(3))}));
  EXPECT_EQ(kiv::to_string(M::markup(record_with({{11, RTS_FUN(ignore)}}), probe)), "ignored");
  Ref header = S::DocHeader(1, ident(1));
  EXPECT_EQ(kiv::to_string(M::markup(record_with({{22, RTS_FUN(ignore)}}), header)), "ignored");
  EXPECT_EQ(kiv::to_string(
                M::markup(record_with({{3, RTS_FUN(first_only)}, {1, RTS_FUN(counting_string)}}),
                          app(text("a"), ident(9)))),
            "a");
  // A field that uses its argument twice: the child is folded once.
  strings_folded = 0;
  Ref m = record_with({{2, RTS_FUN(twice)}, {1, RTS_FUN(counting_string)}});
  EXPECT_EQ(kiv::to_string(M::markup(m, S::DocParagraph(text("ab")))), "abab");
  EXPECT_EQ(strings_folded, 1);
  // Header titles are folded when the Header is demanded: a failing title surfaces there.
  Ref title_of = RTS_FUN(S::headerTitle);
  EXPECT_THROW((void)kiv::to_string(M::markup(record_with({{22, title_of}}), header)),
               rts::LangException);
}

TEST(Markup, IdentityRebuildsWithoutNormalising) {
  Ref d = chain({app(S::DocEmpty, text("a")), S::DocModule(str("M"), KB::Just(ident(1))),
                 S::DocHeader(2, S::DocPic(str("p"), KB::Nothing)),
                 S::DocTable(list_of({list_of({cell(1, 3, ident(2))})}), KT::Nil),
                 S::DocDefList(list_of({pair(unchecked(3), text(""))})),
                 S::DocOrderedList(list_of({pair(I(-4), S::DocCodeBlock(S::DocEmpty))})),
                 S::DocHyperlink(str("u"), KB::Nothing),
                 S::DocExamples(list_of({S::Example(str("e"), list_of({str("r")}))})),
                 S::DocUnorderedList(list_of({S::DocWarning(
                     S::DocEmphasis(S::DocBold(S::DocMonospaced(S::DocMathInline(str("x"))))))})),
                 S::DocParagraph(S::DocMathDisplay(str("y"))), S::DocAName(str("n")),
                 S::DocProperty(str("p"))});
  Ref r = M::markup(M::idMarkup, d);
  EXPECT_TRUE(same(r, d)) << shown(r);
  EXPECT_EQ(shown(M::markup(M::idMarkup, app(S::DocEmpty, text("")))),
            "DocAppend DocEmpty (DocString \"\")");
  Ref pair_folds = M::markupPair(M::idMarkup, pair(ident(1), text("t")));
  EXPECT_TRUE(same(kiv::component(pair_folds, 0), ident(1)));
}

}  // namespace

namespace {

Ref another_identity(Ref x) { return x; }
Ref rebuilt_string(Ref s) { return S::DocString(s); }
// The record m with field i replaced.
Ref with_field(Ref m, int i, Ref value) {
  const rts::Obj* o = rts::eval(m).obj();
  Ref f[24];
  for (int k = 0; k < 24; ++k) f[k] = k == i ? value : rts::field(o, unsigned(k));
  return S::Markup(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11], f[12],
                   f[13], f[14], f[15], f[16], f[17], f[18], f[19], f[20], f[21], f[22], f[23]);
}

TEST(Markup, TheKnownRecordsGiveWhatTheGeneralFoldGives) {
  // plainMarkup's and idMarkup's folds run without a call per node; a record with one field
  // swapped for an equal function takes the general fold, which must agree.
  Ref plain_record = M::plainMarkup(RTS_FUN(render_mod), RTS_FUN(render_id));
  Ref plain_general = with_field(plain_record, 1, RTS_FUN(another_identity));
  Ref id_general = with_field(M::idMarkup, 1, RTS_FUN(rebuilt_string));
  RandomDocs docs(3);
  for (int trial = 0; trial < 400; ++trial) {
    Ref d = docs.doc(5);
    ASSERT_EQ(kiv::to_string(M::markup(plain_record, d)),
              kiv::to_string(M::markup(plain_general, d)))
        << shown(d);
    ASSERT_TRUE(same(M::markup(M::idMarkup, d), d)) << shown(d);
    ASSERT_TRUE(same(M::markup(id_general, d), d)) << shown(d);
  }
}

}  // namespace
