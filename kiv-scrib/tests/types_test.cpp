// The values: strict constructors, the wrappers that take records, selectors, overDoc, overDocF,
// renderNs, and the order and enumeration of namespaces.
#include <climits>

#include "scrib_fixtures.hpp"

namespace {

using namespace fixtures;

// Builds a language list from the given references, in order, through kiv::make_list.
Ref list_of(std::initializer_list<Ref> items) { return kiv::make_list(items); }
// Raises the language exception carrying the integer 7.
Ref raise_seven() { rts::raise(I(7)); }
// A suspended computation that raises only when evaluated, so a test can tell which calls force
// their arguments.
Ref failing() { return rts::thunk<raise_seven>(); }

// Each S_W wrapper, given a record, must produce the same value as the plain constructor given
// that record's fields, even at the extremes of Int64.
TEST(Values, RecordsHeldByValueGoInAndComeOutWhole) {
  Ref label = KB::Just(text("l"));
  struct Case {
    Ref wrapped, plain;
  } cases[] = {
      {ScribTypes::S_WDocModule(ScribTypes::ModLink(str("M"), label)),
       ScribTypes::DocModule(str("M"), label)},
      {ScribTypes::S_WDocHyperlink(ScribTypes::Hyperlink(str("u"), KB::Nothing)),
       ScribTypes::DocHyperlink(str("u"), KB::Nothing)},
      {ScribTypes::S_WDocPic(ScribTypes::Picture(str("p"), KB::Just(str("t")))),
       ScribTypes::DocPic(str("p"), KB::Just(str("t")))},
      {ScribTypes::S_WDocHeader(ScribTypes::S_WHeader(I(INT64_MIN), ident(1))),
       ScribTypes::DocHeader(INT64_MIN, ident(1))},
      {ScribTypes::S_WDocTable(ScribTypes::Table(
           KT::Nil, list_of({list_of({ScribTypes::S_WTableCell(I(INT64_MAX), I(-3), ident(2))})}))),
       ScribTypes::DocTable(KT::Nil, list_of({list_of({cell(INT64_MAX, -3, ident(2))})}))},
  };
  // On a mismatch, the wrapped value is printed to show which case differs.
  for (const Case& c : cases) EXPECT_TRUE(same(c.wrapped, c.plain)) << shown(c.wrapped);

  // A MetaDoc built through the wrapper must give back its Meta and its document unchanged through
  // _meta and _doc.
  Ref since = KB::Just(ScribTypes::MetaSince(KB::Nothing, list_of({I(2)})));
  Ref md = ScribTypes::S_WMetaDoc(ScribTypes::Meta(since), ident(4));
  EXPECT_TRUE(kiv::equal(ScribTypes::Eq_Meta, ScribTypes::_meta(md), ScribTypes::Meta(since)));
  EXPECT_TRUE(same(ScribTypes::_doc(md), ident(4)));
  // The header level round-trips even at INT64_MIN.
  EXPECT_EQ(kiv::to_int(ScribTypes::headerLevel(ScribTypes::Header(INT64_MIN, I(0)))), INT64_MIN);
  // Negative spans are accepted, and each accessor returns its field exactly as given.
  Ref c = cell(5, -6, I(7));
  EXPECT_EQ(kiv::to_int(ScribTypes::tableCellColspan(c)), 5);
  EXPECT_EQ(kiv::to_int(ScribTypes::tableCellRowspan(c)), -6);
  EXPECT_EQ(kiv::to_int(ScribTypes::tableCellContents(c)), 7);
  Ref row = list_of({c});
  EXPECT_EQ(ScribTypes::tableRowCells(row).bits, row.bits);  // a row is its cells
  EXPECT_EQ(ScribTypes::TableRow(row).bits, row.bits);
  EXPECT_EQ(kiv::to_string(ScribTypes::modLinkName(ScribTypes::ModLink(str("M"), KB::Nothing))),
            "M");
  // A missing picture title evaluates to the Nothing constructor.
  EXPECT_EQ(rts::eval(ScribTypes::pictureTitle(ScribTypes::Picture(str("p"), KB::Nothing))).tag(),
            KB::Nothing_con);
}

// Each constructor forces its fields, so a raising field raises at construction. A DocEmpty
// operand is kept rather than simplified away.
TEST(Values, ConstructorsEvaluateTheirFieldsAndNormaliseNothing) {
  EXPECT_THROW(ScribTypes::DocParagraph(failing()), rts::LangException);
  EXPECT_THROW(ScribTypes::S_WDocHeader(failing()), rts::LangException);
  EXPECT_THROW(ScribTypes::S_WHeader(failing(), text("t")), rts::LangException);
  // Only the second Markup field raises, which shows that fields after the first are forced too.
  EXPECT_THROW(ScribTypes::Markup(ScribTypes::DocEmpty, failing(), KT::Nil, KT::Nil, KT::Nil,
                                  KT::Nil, KT::Nil, KT::Nil, KT::Nil, KT::Nil, KT::Nil, KT::Nil,
                                  KT::Nil, KT::Nil, KT::Nil, KT::Nil, KT::Nil, KT::Nil, KT::Nil,
                                  KT::Nil, KT::Nil, KT::Nil, KT::Nil, KT::Nil),
               rts::LangException);
  Ref d = app(ScribTypes::DocEmpty, text(""));
  // The DocEmpty and the empty DocString both survive in the output.
  EXPECT_EQ(shown(d), "DocAppend DocEmpty (DocString \"\")");
}

Ref plus_ten(Ref x) { return I(kiv::to_int(x) + 10); }
// Adds ten to every identifier in a document, so DocIdentifier 1 becomes DocIdentifier 11.
Ref add_ten(Ref doc) { return ScribTypes::Functor_DocH_fmap(RTS_FUN(plus_ten), doc); }
Ref itself(Ref x) { return x; }
Ref just_add_ten(Ref doc) { return KB::Just(add_ten(doc)); }
// Ignores its argument and returns a value that raises if forced.
Ref fails_with(Ref) { return failing(); }
// Stands in for fmap and returns Nil without looking at either argument.
Ref nil_of(Ref, Ref) { return KT::Nil; }

TEST(Values, RewritingTheDocumentOfAComment) {
  Ref since = KB::Just(ScribTypes::MetaSince(KB::Just(str("p")), list_of({I(1)})));
  Ref md = ScribTypes::MetaDoc(since, app(ident(1), ident(2)));
  // Only _doc is rewritten: identifiers 1 and 2 become 11 and 12, and the since metadata stays as
  // it was.
  Ref r = ScribTypes::overDoc(RTS_FUN(add_ten), md);
  EXPECT_EQ(shown_meta(r),
            "MetaDoc {_meta = Meta {_metaSince = Just (MetaSince {sincePackage = Just \"p\", "
            "sinceVersion = [1]})}, "
            "_doc = DocAppend (DocIdentifier 11) (DocIdentifier 12)}");
  Ref none = ScribTypes::MetaDoc(KB::Nothing, ident(3));
  Ref same_doc = ScribTypes::overDoc(RTS_FUN(itself), none);
  // Rewriting with the identity leaves a MetaDoc equal to the original under the Int equality
  // dictionaries.
  EXPECT_TRUE(
      kiv::to_bool(ScribTypes::Eq_MetaDoc_op_eq_eq(KC::Eq_Int, KC::Eq_Int, same_doc, none)));

  // overDocF in Maybe: the document comes back inside the functor with the metadata.
  Ref in_maybe = rts::eval(ScribTypes::overDocF(KB::Functor_Maybe, RTS_FUN(just_add_ten), md));
  // ASSERT rather than EXPECT, because the next line reads field 0 of a Just.
  ASSERT_EQ(in_maybe.tag(), KB::Just_con);
  EXPECT_EQ(shown_meta(rts::field(in_maybe.obj(), 0)), shown_meta(r));
  // g's result, and the comment itself, are left to fmap: one that never looks at them never
  // runs g.
  Ref ignoring = rts::construct(&KB::C_Functor_info.info, 1, RTS_FUN(nil_of), RTS_FUN(nil_of));
  // Both the rewriting function and the comment itself raise when forced, so a Nil result shows
  // that neither was evaluated.
  EXPECT_EQ(rts::eval(ScribTypes::overDocF(ignoring, RTS_FUN(fails_with), failing())).tag(),
            KT::Nil_con);
}

TEST(Namespaces, RenderedOrderedAndEnumerated) {
  EXPECT_EQ(kiv::to_string(ScribTypes::renderNs(ScribTypes::Value)), "v");
  EXPECT_EQ(kiv::to_string(ScribTypes::renderNs(ScribTypes::Type)), "t");
  EXPECT_EQ(kiv::to_string(ScribTypes::renderNs(ScribTypes::None)), "");
  // The order follows the constructor order, Value, Type, None, which is also the order of tags 0,
  // 1 and 2 checked below.
  EXPECT_EQ(kiv::compare(ScribTypes::Ord_Namespace, ScribTypes::Value, ScribTypes::None),
            std::strong_ordering::less);
  EXPECT_EQ(
      rts::apply(KC::max(ScribTypes::Ord_Namespace), ScribTypes::Type, ScribTypes::Value).bits,
      ScribTypes::Type.bits);
  EXPECT_EQ(rts::apply(KC::min(ScribTypes::Ord_Namespace), ScribTypes::Type, ScribTypes::Type).bits,
            ScribTypes::Type.bits);

  namespace Enum = Kiv::Internal::Enum;
  // Shows at most at_most cells of a lazy list, so the infinite list produced by a zero step still
  // ends.
  auto names = [](Ref list, size_t at_most) {
    std::string out;
    Ref c = rts::eval(list);
    for (size_t i = 0; i < at_most && c.tag() == KT::op_colon_con;
         ++i, c = rts::eval(rts::field(c.obj(), 1)))
      out += kiv::to_string(
                 rts::apply(Show::show(ScribTypes::Show_Namespace), rts::field(c.obj(), 0))) +
             " ";
    return out;
  };
  Ref e = ScribTypes::Enum_Namespace;
  EXPECT_EQ(kiv::to_int(rts::apply(Enum::fromEnum(e), ScribTypes::None)), 2);
  EXPECT_EQ(rts::apply(Enum::toEnum(e), I(1)).bits, ScribTypes::Type.bits);
  EXPECT_EQ(names(rts::apply(Enum::enumFrom(e), ScribTypes::Value), 9), "Value Type None ");
  // From None to Value runs downward with the default step of one, so the list is empty.
  EXPECT_EQ(names(rts::apply(Enum::enumFromTo(e), ScribTypes::None, ScribTypes::Value), 9), "");
  // A step of zero counts as rising, and the target Value lies below Type, so the list is empty.
  EXPECT_EQ(names(rts::apply(Enum::enumFromThenTo(e), ScribTypes::Type, ScribTypes::Type,
                             ScribTypes::Value),
                  9),
            "");
  // The step from None to Type is minus one, so the enumeration runs down to the first tag.
  EXPECT_EQ(names(rts::apply(Enum::enumFromThen(e), ScribTypes::None, ScribTypes::Type), 9),
            "None Type Value ");
  // The step is two, so after Value the next tag would be 4, outside the range 0 to 2, and the
  // list stops.
  EXPECT_EQ(names(rts::apply(Enum::enumFromThen(e), ScribTypes::Value, ScribTypes::None), 9),
            "Value None ");
  // A zero step repeats Type forever, and the bound of five cuts it off.
  EXPECT_EQ(names(rts::apply(Enum::enumFromThen(e), ScribTypes::Type, ScribTypes::Type), 5),
            "Type Type Type Type Type ");

  // Pairs a suspended application with the exact message it must raise when evaluated.
  struct Failure {
    Ref result;
    const char* text;
  } failures[] = {
      {rts::suspend_apply(Enum::toEnum(e), I(3)),
       "toEnum{Namespace}: tag (3) is outside of enumeration's range (0,2)"},
      {rts::suspend_apply(Enum::toEnum(e), I(-1)),
       "toEnum{Namespace}: tag (-1) is outside of enumeration's range (0,2)"},
      {rts::suspend_apply(Enum::succ(e), ScribTypes::None),
       "succ{Namespace}: tried to take `succ' of last tag in enumeration"},
      {rts::suspend_apply(Enum::pred(e), ScribTypes::Value),
       "pred{Namespace}: tried to take `pred' of first tag in enumeration"},
  };
  // Evaluating a case forces the suspension. If no exception follows, the case fails.
  for (const Failure& f : failures) {
    try {
      (void)rts::eval(f.result);
      ADD_FAILURE() << f.text << ": nothing raised";
    } catch (const rts::LangException& x) {
      // The message must match character for character, including its quotes and range.
      EXPECT_STREQ(x.what(), f.text);
    }
  }
}

}  // namespace
