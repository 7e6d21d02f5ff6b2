// Combining documents: docAppend's rules, docConcat against a fold of docAppend, paragraphs and
// code blocks, and the metadata of documented comments.
#include <ctime>
#include <random>
#include <vector>

#include "scrib_fixtures.hpp"

namespace {

using namespace fixtures;

// Bold is neither a text nor a list, so the cases use it as an element that no rule merges: a text
// or list next to it stays in a separate append.
Ref bold(const char* s) { return ScribTypes::DocBold(text(s)); }       // an x of the rule table
Ref para(const char* s) { return ScribTypes::DocParagraph(text(s)); }  // a y
// Two unordered lists appended become one list with the items of the first before those of the
// second, as the rule 2 case shows.
Ref ul(std::initializer_list<Ref> items) {
  return ScribTypes::DocUnorderedList(kiv::make_list(items));
}
// Items are pairs of a number and a document, built with pair in the cases.
Ref ol(std::initializer_list<Ref> items) {
  return ScribTypes::DocOrderedList(kiv::make_list(items));
}
Ref dl(std::initializer_list<Ref> items) { return ScribTypes::DocDefList(kiv::make_list(items)); }
// Used only as the body of a thunk, so it raises when something forces the thunk and shows whether
// docAppend evaluated its operand.
Ref raise_now() { rts::raise(I(1)); }

// The number at the front of each rule string is the rule expected to decide the case. For
// example, in "5 text after text", the trailing text "a" of app(bold x, "a") absorbs "b" and gives
// app(bold x, "ab").
TEST(DocAppend, TheRulesInOrder) {
  Ref p = ident(1), q = ident(2);
  // The rule string is printed on failure, together with the shown result.
  struct Case {
    const char* rule;
    Ref first, second, expected;
  } cases[] = {
      {"6 texts", text("ab"), text("cd"), text("abcd")},
      {"5 text after text", app(bold("x"), text("a")), text("b"), app(bold("x"), text("ab"))},
      {"7 text before text", text("a"), app(text("b"), para("y")), app(text("ab"), para("y"))},
      {"8 appends meeting at texts", app(bold("x"), text("a")), app(text("b"), para("y")),
       app(app(bold("x"), text("a")), app(text("b"), para("y")))},
      {"2 unordered lists", ul({p}), ul({q}), ul({p, q})},
      {"3 ordered list before an append of one", ol({pair(I(1), p)}),
       app(ol({pair(I(1), q)}), para("y")), app(ol({pair(I(1), p), pair(I(1), q)}), para("y"))},
      {"8 lists of two kinds", ul({p}), ol({pair(I(1), q)}), app(ul({p}), ol({pair(I(1), q)}))},
      {"8 list at the end of an append", app(bold("x"), ul({p})), ul({q}),
       app(app(bold("x"), ul({p})), ul({q}))},
      {"1 empty first", ScribTypes::DocEmpty, text(""), text("")},
      {"8 empty text kept", text(""), bold("x"), app(text(""), bold("x"))},
      {"1 and 4 both empty", ScribTypes::DocEmpty, ScribTypes::DocEmpty, ScribTypes::DocEmpty},
      {"4 list then empty", ul({p}), ScribTypes::DocEmpty, ul({p})},
      {"2 definitions kept with duplicates", dl({pair(text("t"), p)}), dl({pair(text("t"), p)}),
       dl({pair(text("t"), p), pair(text("t"), p)})},
      {"6 empty texts joined", text(""), text(""), text("")},
  };
  // Comparison is structural through same, so the cases also fix how appends nest, not only the
  // text they read as.
  for (const Case& c : cases) {
    Ref r = Doc::docAppend(c.first, c.second);
    EXPECT_TRUE(same(r, c.expected)) << c.rule << ": " << shown(r);
  }
}

// These checks compare object identity, not structure, so docAppend must return the non-empty
// operand itself rather than a rebuilt copy.
TEST(DocAppend, ReturnsAnOperandItselfAndLeavesTheSecondAloneAfterDocEmpty) {
  Ref x = bold("x");
  EXPECT_EQ(Doc::docAppend(x, ScribTypes::DocEmpty).obj(), x.obj());
  EXPECT_EQ(Doc::docAppend(ScribTypes::DocEmpty, x).obj(), x.obj());
  Ref later = rts::thunk<raise_now>();
  Ref r = Doc::docAppend(ScribTypes::DocEmpty, later);  // the second is handed back unevaluated
  // The exception appears only when r is forced, so r is the thunk itself and docAppend did not
  // look inside it.
  EXPECT_THROW((void)rts::eval(r), rts::LangException);
}

// Worked example: in [a, x, b, c] the adjacent texts b and c join into "bc", and the result nests
// to the right as app(a, app(x, "bc")).
TEST(DocConcat, ThePartsWorkedExample) {
  Ref x = bold("x");
  Ref r = Doc::docConcat(kiv::make_list({text("a"), x, text("b"), text("c")}));
  EXPECT_TRUE(same(r, app(text("a"), app(x, text("bc"))))) << shown(r);
  // An empty list gives DocEmpty.
  EXPECT_TRUE(same(Doc::docConcat(KT::Nil), ScribTypes::DocEmpty));
  // A single element comes back as the same object.
  EXPECT_EQ(Doc::docConcat(kiv::make_list({x})).obj(), x.obj());
  Ref y = app(text("p"), ul({ident(1)}));
  // DocEmpty elements on both sides are dropped, and y is returned by identity, not rebuilt.
  EXPECT_EQ(Doc::docConcat(kiv::make_list({ScribTypes::DocEmpty, y, ScribTypes::DocEmpty})).obj(),
            y.obj());
}

// A pool of element shapes that reach every rule, texts and lists at both ends of appends.
Ref element(int k) {
  // k runs from 0 to 14, and any k from 14 up gives the nested append with texts at both ends. The
  // shapes put texts, lists and other nodes at the left and right ends of appends, so every append
  // rule can fire.
  switch (k) {
    case 0:
      return ScribTypes::DocEmpty;
    case 1:
      return text("");
    case 2:
      return text("a");
    case 3:
      return text("bc");
    case 4:
      return ul({ident(1)});
    case 5:
      return ol({pair(I(2), ident(2))});
    case 6:
      return dl({pair(text("t"), ident(3))});
    case 7:
      return app(text("p"), ident(4));
    case 8:
      return app(ul({ident(5)}), bold("z"));
    case 9:
      return app(ident(6), text("q"));
    case 10:
      return app(ident(7), ul({ident(8)}));
    case 11:
      return bold("x");
    case 12:
      // An append of two texts is built directly, unmerged, so that appends beginning and ending
      // in texts are among the inputs.
      return app(text("r"), text("s"));
    case 13:
      return app(ol({pair(I(9), ident(9))}), ol({pair(I(10), ident(10))}));
    default:
      return app(app(text("u"), ident(11)), text("v"));
  }
}

// A property check: docConcat of a random list must be structurally equal to docAppend folded from
// the right, starting from DocEmpty.
TEST(DocConcat, EqualsDocAppendFoldedFromTheRight) {
  // The fixed seed makes failures reproducible, and shapes records the k sequence so a failing
  // list can be rebuilt.
  std::mt19937 gen(41);
  for (int trial = 0; trial < 3000; ++trial) {
    // Lists have between 0 and 8 elements.
    int n = int(gen() % 9);
    rts::RefVector docs;
    std::string shapes;
    for (int i = 0; i < n; ++i) {
      int k = int(gen() % 15);
      docs.push_back(element(k));
      shapes += std::to_string(k) + " ";
    }
    Ref expected = ScribTypes::DocEmpty;
    // Folds from the back: for docs [a, b], expected is docAppend(a, docAppend(b, DocEmpty)).
    for (size_t i = docs.size(); i-- > 0;) expected = Doc::docAppend(docs[i], expected);
    Ref list = KT::Nil;
    // Consing from the back keeps the list in the same order as docs.
    for (size_t i = docs.size(); i-- > 0;) list = KT::op_colon(docs[i], list);
    Ref r = Doc::docConcat(list);
    // ASSERT ends the test at the first mismatch, so one failing case is reported instead of
    // thousands.
    ASSERT_TRUE(same(r, expected))
        << "shapes " << shapes << ": " << shown(r) << " vs " << shown(expected);
  }
}

// Joins n one-character texts and reads the joined text to its end: the bytes allocated and the
// processor time this thread spent (the collector's own threads left out).
struct Cost {
  double bytes, seconds;
};
// All n elements are the same one-character text, so after joining, the result's length must equal
// n.
Cost join_cost(int64_t n) {
  Ref list = KT::Nil;
  for (int64_t i = 0; i < n; ++i) list = KT::op_colon(text("x"), list);
  rts::collect();
  timespec t0, t1;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
  int64_t before = rts::allocation_counter();
  // The concatenation is forced inside the measured span, and field 0 of the joined text is its
  // character list.
  Ref r = rts::eval(Doc::docConcat(list));
  int64_t length = 0;
  // Walks the character list, forcing each tail until the tag is no longer a cons, so the whole
  // joined text is built while the clock runs.
  for (Ref c = rts::eval(rts::field(r.obj(), 0)); c.tag() == KT::op_colon_con;
       c = rts::eval(rts::field(c.obj(), 1)))
    ++length;
  int64_t allocated = before - rts::allocation_counter();
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
  EXPECT_EQ(length, n);
  // Seconds are taken from the difference of the two timespecs, with nanoseconds scaled by 1e-9.
  return Cost{double(allocated),
              double(t1.tv_sec - t0.tv_sec) + 1e-9 * double(t1.tv_nsec - t0.tv_nsec)};
}

TEST(DocConcat, JoiningTextsIsLinear) {
  // Each run of texts is joined once: ten times the texts cost ten times the memory and time.
  int64_t small = int64_t(rts::gc_stress_size(100000, 2000));
  // The second run uses exactly ten times as many texts as the first.
  Cost a = join_cost(small), b = join_cost(10 * small);
  // A bound of 12 times leaves slack over the exact 10 times of a linear join, while a join that
  // recopied earlier texts would grow about a hundredfold.
  EXPECT_LT(b.bytes, 12 * a.bytes) << a.bytes << " bytes for " << small << ", " << b.bytes;
  if (!rts::kGcStress) {
    // The factor of 30 plus 0.05 seconds allows for timer noise on short runs, while still failing
    // if the cost grows quadratically.
    EXPECT_LT(b.seconds, 30 * a.seconds + 0.05)
        << a.seconds << " s for " << small << ", " << b.seconds << " s for ten times as many";
  }
}

// A paragraph whose only non-blank part is one monospaced element becomes a code block, and the
// code is trimmed, so "f x  " turns into "f x". Only right-nested appends qualify: the left-nested
// case stays a paragraph. U+00A0 and U+3000 count as blank, but U+200B and U+0085 do not.
TEST(DocParagraph, MonospacedAloneOrBetweenBlankTextsIsCode) {
  Ref m = ScribTypes::DocMonospaced(text("f x  "));
  Ref code = ScribTypes::DocCodeBlock(text("f x"));
  struct Case {
    const char* what;
    Ref p, expected;
  } cases[] = {
      {"alone", m, code},
      {"blank before", app(text(" \t"), m), code},
      {"blank after", app(m, text("\n")), code},
      {"blank around", app(text("  "), app(ScribTypes::DocMonospaced(text("f x  ")), text("\n"))),
       code},
      {"no-break and ideographic spaces are blank", app(text("\u00a0\u3000"), m), code},
      {"empty text is blank", app(m, text("")), code},
      {"text before", app(text("see "), m), ScribTypes::DocParagraph(app(text("see "), m))},
      {"zero-width space is not blank", app(text("\u200b"), m),
       ScribTypes::DocParagraph(app(text("\u200b"), m))},
      {"next line is not blank", app(m, text("\u0085")),
       ScribTypes::DocParagraph(app(m, text("\u0085")))},
      {"left-nested", app(app(text(" "), m), text(" ")),
       ScribTypes::DocParagraph(app(app(text(" "), m), text(" ")))},
  };
  for (const Case& c : cases) {
    Ref r = Doc::docParagraph(c.p);
    EXPECT_TRUE(same(r, c.expected)) << c.what << ": " << shown(r);
  }
}

// Only trailing spaces and tabs of the final text are removed. A newline stops the trim ("x \n" is
// unchanged), a text before a non-text keeps its spaces, and whitespace after the last newline
// goes ("x\n \t" gives "x\n").
TEST(DocCodeBlock, TrimsSpacesAndTabsOfTheLastText) {
  Ref x = bold("x");
  struct Case {
    Ref d, expected;
  } cases[] = {
      {text("  "), text("")},
      {app(x, text("a\t")), app(x, text("a"))},
      {app(text("a "), x), app(text("a "), x)},
      {text("x \n"), text("x \n")},
      {text("x\n \t"), text("x\n")},
      {text("a  b \t "), text("a  b")},
      {app(text("q "), app(x, text(" a b  "))), app(text("q "), app(x, text(" a b")))},
  };
  for (const Case& c : cases) {
    Ref r = Doc::docCodeBlock(c.d);
    EXPECT_TRUE(same(r, c.expected)) << shown(c.d) << " gave " << shown(r);
  }
}

// "a" followed by n spaces and again, without end.
Ref spaced(int64_t n) {
  // The tail is a thunk for spaced(n + 1), so spaced(0) produces "a", "a ", "a  ", and so on
  // without end, each letter followed by one more space than the last.
  Ref rest = rts::thunk<spaced>(n + 1);
  // The n spaces are prepended in front of the thunk, so only this level's run is built eagerly.
  for (int64_t i = 0; i < n; ++i) rest = KT::op_colon(kiv::make_char(' '), rest);
  return KT::op_colon(kiv::make_char('a'), rest);
}

TEST(DocCodeBlock, TrimsLazilyAndInLinearTime) {
  // An endless text: the prefix comes out, each run of spaces kept since a letter follows it.
  Ref r = rts::eval(Doc::docCodeBlock(ScribTypes::DocString(rts::thunk<spaced>(int64_t{0}))));
  std::string prefix;
  Ref c = rts::eval(rts::field(r.obj(), 0));
  // Reads exactly 12 characters, taking the head from field 0 and moving to the tail in field 1.
  for (int i = 0; i < 12; ++i, c = rts::eval(rts::field(c.obj(), 1)))
    prefix += char(kiv::to_char(rts::field(c.obj(), 0)));
  EXPECT_EQ(prefix, "aa a  a   a ");
  // A long run of spaces before a letter, and at the end.
  int64_t n = int64_t(rts::gc_stress_size(1000000, 20000));
  // The string is "a", then n spaces, then "b", then n tabs. The spaces survive because "b"
  // follows them, and the tabs are trailing, so the expected result is the first n + 2 characters.
  std::string s = "a" + std::string(size_t(n), ' ') + "b" + std::string(size_t(n), '\t');
  Ref trimmed = rts::eval(Doc::docCodeBlock(ScribTypes::DocString(kiv::make_string(s))));
  EXPECT_EQ(kiv::to_string(rts::field(trimmed.obj(), 0)), s.substr(0, size_t(n) + 2));
}

// A null package gives Nothing for the package. The version integers are converted with make_int.
Ref since(const char* package, std::initializer_list<int64_t> version) {
  Ref p = package ? KB::Just(str(package)) : KB::Nothing;
  return KB::Just(ScribTypes::MetaSince(p, kiv::make_list(version, kiv::make_int)));
}
Ref meta_doc(Ref since_value, Ref doc) { return ScribTypes::MetaDoc(since_value, doc); }
// Reads the field at MetaDoc_slot[0] and shows it as a Maybe MetaSince, so the since values of two
// MetaDocs can be compared as strings.
std::string since_of(Ref meta_doc) {
  return kiv::to_string(
      rts::apply(Show::show(Show::Show_Maybe(ScribTypes::Show_MetaSince)),
                 rts::field(rts::eval(meta_doc).obj(), ScribTypes::MetaDoc_slot[0])));
}

// In Meta, the first since that is present wins. In MetaDoc, the second one wins when present.
TEST(Metadata, TheFirstSinceWinsInMetaTheSecondInMetaDoc) {
  Ref a = since("a", {1}), c = since(nullptr, {3});
  Ref ma = ScribTypes::Meta(a), mb = ScribTypes::Meta(since("b", {2})),
      none = ScribTypes::Meta(KB::Nothing);
  // metaAppend returns its first operand itself when that operand has a since, and returns the
  // second operand when the first has none.
  EXPECT_EQ(Doc::metaAppend(ma, mb).obj(), ma.obj());
  EXPECT_EQ(Doc::metaAppend(none, mb).obj(), mb.obj());
  Ref metas = kiv::make_list({none, ma, ScribTypes::Meta(c)});
  // Concatenating [none, ma, Meta c] skips the empty since and keeps a's, ignoring c.
  EXPECT_EQ(kiv::to_string(rts::apply(Show::show(ScribTypes::Show_Meta), Doc::metaConcat(metas))),
            "Meta {_metaSince = Just (MetaSince {sincePackage = Just \"a\", sinceVersion = [1]})}");
  EXPECT_EQ(kiv::to_string(rts::apply(Show::show(ScribTypes::Show_Meta), Doc::metaConcat(KT::Nil))),
            "Meta {_metaSince = Nothing}");

  Ref x = meta_doc(a, text("x")), y = meta_doc(since("b", {2}), text("y")),
      z = meta_doc(KB::Nothing, text("z"));
  // metaDocAppend takes y's since over x's, but with z's Nothing it keeps x's. The docs still
  // join, giving "xz".
  EXPECT_EQ(since_of(Doc::metaDocAppend(x, y)), since_of(y));
  EXPECT_EQ(since_of(Doc::metaDocAppend(x, z)), since_of(x));
  EXPECT_EQ(shown_meta(Doc::metaDocAppend(x, z)),
            "MetaDoc {_meta = Meta {_metaSince = Just (MetaSince {sincePackage = Just \"a\", "
            "sinceVersion = [1]})}, _doc = DocString \"xz\"}");
  Ref three = kiv::make_list({x, z, meta_doc(c, text("w"))});
  Ref all = Doc::metaDocConcat(three);
  // Over x, z and w, the last present since wins, which is c's: no package, version [3]. The texts
  // join into "xzw".
  EXPECT_EQ(since_of(all), "Just (MetaSince {sincePackage = Nothing, sinceVersion = [3]})");
  EXPECT_TRUE(same(ScribTypes::_doc(all), text("xzw")));
  // The empty list gives the emptyMetaDoc object itself.
  EXPECT_EQ(Doc::metaDocConcat(KT::Nil).obj(), Doc::emptyMetaDoc.obj());
  EXPECT_EQ(shown_meta(Doc::emptyMetaDoc),
            "MetaDoc {_meta = Meta {_metaSince = Nothing}, _doc = DocEmpty}");
}

}  // namespace
