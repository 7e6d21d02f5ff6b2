// Maps, folds and traversals: the positions and their order (bifoldr's own), the defaults' results
// and failures, laziness, the short-circuiting applicatives, MetaDoc and the records.
#include <vector>

#include "Kiv/Internal/Enum.hpp"
#include "Kiv/Internal/Foldable.hpp"
#include "Kiv/Internal/Num.hpp"
#include "Kiv/Internal/Traversable.hpp"
#include "scrib_fixtures.hpp"

namespace {

using namespace fixtures;
namespace Foldable = Kiv::Internal::Foldable;
namespace Traversable = Kiv::Internal::Traversable;
using rts::World;

Ref list_of(std::initializer_list<Ref> items) { return kiv::make_list(items); }
// Converts a list of Int to a vector, forcing every element, so an element that raises makes this
// call throw.
std::vector<int64_t> ints(Ref list) { return kiv::to_vector(list, kiv::to_int); }
using V = std::vector<int64_t>;
Ref raise_seven() { rts::raise(I(7)); }

// A tree with a position of every kind, numbered in the family's order; mod 100 is unchecked.
Ref rich(int64_t k) {
  // Every identifier is shifted by k, so rich(100) is what mapping plus_hundred over rich(0) must
  // give. The unchecked reference stays 100 whatever k is.
  auto id = [k](int64_t i) { return ident(i + k); };
  // A header row of cells holding 8 and 9, and one body row whose cell holds 10.
  Ref table = ScribTypes::DocTable(list_of({list_of({cell(1, 2, id(8)), cell(3, 1, id(9))})}),
                                   list_of({list_of({cell(2, 2, id(10))})}));
  // The tail is built from its end. Each app puts the next node in front, so the identifiers read
  // 1 to 11 from left to right, with unchecked 100 between 10 and 11.
  Ref tail = app(table, app(unchecked(100), ScribTypes::DocParagraph(id(11))));
  // The hyperlink's label holds identifier 7, nested inside a header.
  tail = app(ScribTypes::DocHeader(2, ScribTypes::DocHyperlink(str("u"), KB::Just(id(7)))), tail);
  tail = app(ScribTypes::DocDefList(list_of({pair(id(5), id(6))})), tail);
  // The pair's first part, Int 7, is a list number and not a position, so folds never see it.
  tail = app(ScribTypes::DocOrderedList(list_of({pair(I(7), id(4))})), tail);
  tail = app(ScribTypes::DocUnorderedList(list_of({id(2), ScribTypes::DocBold(id(3))})), tail);
  // The module link's label holds identifier 1, the first position.
  return app(ScribTypes::DocModule(str("M"), KB::Just(id(1))), tail);
}

Ref plus_hundred(Ref x) { return I(kiv::to_int(x) + 100); }
Ref negate(Ref x) { return I(-kiv::to_int(x)); }
Ref cons(Ref x, Ref rest) { return KT::op_colon(x, rest); }
// Negates the module value before consing, so module positions stand apart from identifiers in a
// mixed result.
Ref cons_negated(Ref x, Ref rest) { return KT::op_colon(negate(x), rest); }
// Appends x at the end with ++, so a left fold with snoc builds the list in visiting order.
Ref snoc(Ref rest, Ref x) { return Kiv::Internal::List::op_plus_plus(rest, list_of({x})); }
Ref snoc_negated(Ref rest, Ref x) { return snoc(rest, negate(x)); }
Ref singleton(Ref x) { return list_of({x}); }

TEST(Folds, ThePositionsInOrder) {
  Ref d = rich(0);
  // The identifiers 1 to 11 in toList order. Their length is 11 and their sum is 1+2+...+11 = 66.
  V in_order{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  EXPECT_EQ(ints(rts::apply(Foldable::toList(ScribTypes::Foldable_DocH), d)), in_order);
  EXPECT_EQ(ints(rts::apply(Foldable::foldMap(ScribTypes::Foldable_DocH), KB::Monoid_List,
                            RTS_FUN(singleton), d)),
            in_order);
  EXPECT_EQ(ints(rts::apply(Foldable::foldl(ScribTypes::Foldable_DocH), RTS_FUN(snoc), KT::Nil, d)),
            in_order);
  EXPECT_EQ(kiv::to_int(rts::apply(Foldable::length(ScribTypes::Foldable_DocH), d)), 11);
  EXPECT_EQ(kiv::to_int(rts::apply(Foldable::sum(ScribTypes::Foldable_DocH),
                                   Kiv::Internal::Num::Num_Int, d)),
            66);
  // bifoldr: a DocAppend's second operand first, a definition before its term, no labels.
  V bifoldr_order{11, -100, 8, 9, 10, 6, 5, 4, 2, 3};
  // bifoldr with cons_negated for module values and cons for identifiers. Unchecked 100 therefore
  // appears as -100, in bifoldr_order.
  EXPECT_EQ(
      ints(ScribTypes::Bifoldable_DocH_bifoldr(RTS_FUN(cons_negated), RTS_FUN(cons), KT::Nil, d)),
      bifoldr_order);
  // Folding from the left with snoc yields the same list that bifoldr yields with cons from the
  // right, so bifoldl must visit positions in the same order.
  EXPECT_EQ(ints(rts::apply(Foldable::bifoldl(ScribTypes::Bifoldable_DocH), RTS_FUN(snoc_negated),
                            RTS_FUN(snoc), KT::Nil, d)),
            bifoldr_order);
  // With singleton for both kinds, the unchecked reference comes out as 100 rather than -100, in
  // the same order.
  EXPECT_EQ(ints(rts::apply(Foldable::bifoldMap(ScribTypes::Bifoldable_DocH), KB::Monoid_List,
                            RTS_FUN(singleton), RTS_FUN(singleton), d)),
            (V{11, 100, 8, 9, 10, 6, 5, 4, 2, 3}));
  // Small documents: two identifiers side by side, and a definition list of one pair.
  Ref two = app(ident(1), ident(2));
  // Two identifiers side by side: toList gives 1,2 while bifoldr yields 2,1.
  EXPECT_EQ(ints(rts::apply(Foldable::toList(ScribTypes::Foldable_DocH), two)), (V{1, 2}));
  EXPECT_EQ(ints(ScribTypes::Bifoldable_DocH_bifoldr(RTS_FUN(cons), RTS_FUN(cons), KT::Nil, two)),
            (V{2, 1}));
  // A one-pair definition list: toList gives term then definition (1,2), bifoldr the reverse
  // (2,1).
  Ref def = ScribTypes::DocDefList(list_of({pair(ident(1), ident(2))}));
  EXPECT_EQ(ints(rts::apply(Foldable::toList(ScribTypes::Foldable_DocH), def)), (V{1, 2}));
  EXPECT_EQ(ints(ScribTypes::Bifoldable_DocH_bifoldr(RTS_FUN(cons), RTS_FUN(cons), KT::Nil, def)),
            (V{2, 1}));
}

TEST(Folds, LabelsUncheckedReferencesAndEmptyStructures) {
  // The label's identifier counts for Foldable, so toList gives [7].
  Ref labelled = ScribTypes::DocModule(str("M"), KB::Just(ident(7)));
  EXPECT_EQ(ints(rts::apply(Foldable::toList(ScribTypes::Foldable_DocH), labelled)), (V{7}));
  EXPECT_FALSE(kiv::to_bool(ScribTypes::Foldable_DocH_null(labelled)));
  // bifoldr over the labelled module gives back the very z it was passed (same bits), so it consed
  // nothing for the label.
  Ref z = I(0);
  EXPECT_EQ(
      rts::eval(ScribTypes::Bifoldable_DocH_bifoldr(RTS_FUN(cons), RTS_FUN(cons), z, labelled))
          .bits,
      z.bits);
  // Nodes with no identifier positions: a module without a label, an unchecked reference,
  // DocEmpty, a table of one empty header row and no body, and an empty list. Each is null with
  // length 0.
  for (Ref none :
       {ScribTypes::DocModule(str("M"), KB::Nothing), unchecked(5), ScribTypes::DocEmpty,
        ScribTypes::DocTable(list_of({KT::Nil}), KT::Nil), ScribTypes::DocUnorderedList(KT::Nil)}) {
    EXPECT_TRUE(kiv::to_bool(ScribTypes::Foldable_DocH_null(none))) << shown(none);
    EXPECT_EQ(kiv::to_int(rts::apply(Foldable::length(ScribTypes::Foldable_DocH), none)), 0);
  }
  // bifoldr over unchecked 5 conses the negated module value onto the initial [0], giving [-5,0].
  EXPECT_EQ(ints(ScribTypes::Bifoldable_DocH_bifoldr(RTS_FUN(cons_negated), RTS_FUN(cons),
                                                     list_of({I(0)}), unchecked(5))),
            (V{-5, 0}));

  // Each result must raise with exactly this message when forced.
  struct Failure {
    Ref result;
    const char* text;
  } failures[] = {
      {rts::suspend_apply(Foldable::maximum(ScribTypes::Foldable_DocH), KC::Ord_Int,
                          ScribTypes::DocEmpty),
       "maximum: empty structure"},
      {rts::suspend_apply(Foldable::minimum(ScribTypes::Foldable_DocH), KC::Ord_Int, text("t")),
       "minimum: empty structure"},
      {rts::suspend_apply(Foldable::foldr1(ScribTypes::Foldable_Hyperlink), RTS_FUN(cons),
                          ScribTypes::Hyperlink(str("u"), KB::Nothing)),
       "foldr1: empty structure"},
      {rts::suspend_apply(Foldable::foldl1(ScribTypes::Foldable_MetaDoc), RTS_FUN(cons),
                          ScribTypes::MetaDoc(KB::Nothing, unchecked(1))),
       "foldl1: empty structure"},
  };
  // Forcing happens inside the try, so the raise is caught here. A result that evaluates without
  // raising is reported, and a raising one must carry its expected text as what().
  for (const Failure& f : failures) {
    try {
      (void)rts::eval(f.result);
      ADD_FAILURE() << f.text << ": nothing raised";
    } catch (const rts::LangException& e) {
      EXPECT_STREQ(e.what(), f.text);
    }
  }
}

// Int compared by its tens: 12 and 15 compare equal.
Ref tens(Ref x) { return I(kiv::to_int(x) / 10); }
// Ignores the accumulator, so foldr returns the first position without forcing the rest of the
// fold.
Ref first_of(Ref x, Ref) { return x; }
// Compares by tens: 12 and 15 both give 1, so each is <= and >= the other.
Ref le_tens(Ref x, Ref y) { return kiv::make_bool(kiv::to_int(tens(x)) <= kiv::to_int(tens(y))); }
Ref ge_tens(Ref x, Ref y) { return kiv::make_bool(kiv::to_int(tens(x)) >= kiv::to_int(tens(y))); }
// Counts comparisons whose right operand is 2, to show whether elem ever looked at position 2.
int64_t compared_with_two = 0;
Ref eq_counting(Ref x, Ref y) {
  if (kiv::to_int(y) == 2) ++compared_with_two;
  return kiv::make_bool(kiv::to_int(x) == kiv::to_int(y));
}

TEST(Folds, TheDefaultsKeepTheFirstOfEqualsAndStopEarly) {
  // Only <= and >= are asked for.
  Ref ord = KC::C_Ord(KC::Eq_Int, RTS_FUN(le_tens), RTS_FUN(le_tens), RTS_FUN(le_tens),
                      RTS_FUN(ge_tens), RTS_FUN(ge_tens), RTS_FUN(le_tens), RTS_FUN(le_tens));
  // 12 and 15 are equal by tens, so both maximum and minimum must return 12, the first of the
  // equals in position order.
  Ref d = app(ident(12), ScribTypes::DocBold(ident(15)));
  EXPECT_EQ(kiv::to_int(rts::apply(Foldable::maximum(ScribTypes::Foldable_DocH), ord, d)), 12);
  EXPECT_EQ(kiv::to_int(rts::apply(Foldable::minimum(ScribTypes::Foldable_DocH), ord, d)), 12);
  // elem stops at the first equal position; foldr and toList leave the rest of the walk alone.
  Ref eq = KC::C_Eq(RTS_FUN(eq_counting), RTS_FUN(eq_counting));
  // A list item that raises when forced, placed after identifiers 1 and 2 in the tree.
  Ref later_fails = ScribTypes::DocUnorderedList(KT::op_colon(rts::thunk<raise_seven>(), KT::Nil));
  Ref tree = app(ident(1), app(ident(2), later_fails));
  // elem finds 1 at the first position, so eq_counting is never called with 2 and the failing item
  // is never reached.
  EXPECT_TRUE(kiv::to_bool(rts::apply(Foldable::elem(ScribTypes::Foldable_DocH), eq, I(1), tree)));
  EXPECT_EQ(compared_with_two, 0);
  // With first_of, foldr and foldr1 both return 1 without evaluating later positions.
  EXPECT_EQ(kiv::to_int(rts::apply(Foldable::foldr(ScribTypes::Foldable_DocH), RTS_FUN(first_of),
                                   I(0), tree)),
            1);
  EXPECT_EQ(
      kiv::to_int(rts::apply(Foldable::foldr1(ScribTypes::Foldable_DocH), RTS_FUN(first_of), tree)),
      1);
  // Only toList's first cell is examined; its tail, which leads to the failing item, stays
  // unforced.
  Ref xs = rts::eval(rts::apply(Foldable::toList(ScribTypes::Foldable_DocH), tree));
  EXPECT_EQ(kiv::to_int(rts::field(xs.obj(), 0)), 1);
  EXPECT_FALSE(kiv::to_bool(ScribTypes::Foldable_DocH_null(tree)));
  // length must count every position, so it reaches the failing item and raises.
  EXPECT_THROW((void)rts::apply(Foldable::length(ScribTypes::Foldable_DocH), tree),
               rts::LangException);
}

// ---- Maps ------------------------------------------------------------------------------------

Ref fails_on_two(Ref x) {
  // Raises Int 2 for the value 2; any other value gets 100 added.
  if (kiv::to_int(x) == 2) rts::raise(I(2));
  return plus_hundred(x);
}

TEST(Maps, ValuesReplacedShapeKept) {
  Ref d = rich(0);
  // fmap plus_hundred keeps the tree's shape and adds 100 to each identifier, giving exactly
  // rich(100).
  EXPECT_TRUE(same(ScribTypes::Functor_DocH_fmap(RTS_FUN(plus_hundred), d), rich(100)));
  // bimap also negates the module value. The expected text is rich(100)'s text with its 26
  // characters "DocIdentifierUnchecked 100" replaced by the negated form.
  Ref both = ScribTypes::Bifunctor_DocH_bimap(RTS_FUN(negate), RTS_FUN(plus_hundred), d);
  EXPECT_EQ(shown(both), [] {
    std::string s = shown(rich(100));
    return s.replace(s.find("DocIdentifierUnchecked 100"), 26, "DocIdentifierUnchecked (-100)");
  }());
  // Bifunctor's second maps only identifiers, so it agrees with fmap.
  EXPECT_TRUE(
      same(rts::apply(Traversable::second(ScribTypes::Bifunctor_DocH), RTS_FUN(plus_hundred), d),
           rich(100)));
  // <$ puts 7 at every identifier position, giving eleven 7s.
  Ref sevens = ScribTypes::Functor_DocH_op_lt_dollar(I(7), d);
  V all_sevens(11, 7);
  EXPECT_EQ(ints(rts::apply(Foldable::toList(ScribTypes::Foldable_DocH), sevens)), all_sevens);
  // Nodes without positions come back themselves.
  Ref leaf = text("t");
  // A node with no identifiers comes back as the same heap object, not a rebuilt one.
  EXPECT_EQ(ScribTypes::Functor_DocH_fmap(RTS_FUN(plus_hundred), leaf).obj(), leaf.obj());
  Ref u = unchecked(3);
  EXPECT_EQ(ScribTypes::Functor_DocH_fmap(RTS_FUN(plus_hundred), u).obj(), u.obj());
  // bimap does reach the module value of an unchecked reference: 3 becomes -3, shown in
  // parentheses.
  EXPECT_EQ(shown(ScribTypes::Bifunctor_DocH_bimap(RTS_FUN(negate), RTS_FUN(negate), u)),
            "DocIdentifierUnchecked (-3)");
}

TEST(Maps, StrictPartsAtOnceListItemsAndLabelsWhenExamined) {
  // 2 sits in a list item: the map succeeds, and the item raises when it is looked at.
  Ref in_item = app(ident(1), ScribTypes::DocUnorderedList(list_of({ident(2)})));
  Ref mapped = ScribTypes::Functor_DocH_fmap(RTS_FUN(fails_on_two), in_item);
  // The map itself returned. The show is then read lazily, so nothing inside the list has been
  // forced yet.
  Ref t = rts::eval(ScribTypes::Show_DocH_show(Show::Show_Int, Show::Show_Int, mapped));
  const std::string expected = "DocAppend (DocIdentifier 101) (DocUnorderedList [";
  std::string prefix;
  // Reads one character at a time and stops at the "[" that opens the list, before the item
  // holding 2 is shown.
  for (;;) {
    prefix += char(kiv::to_char(rts::field(t.obj(), 0)));
    if (prefix.size() == expected.size()) break;
    t = rts::eval(rts::field(t.obj(), 1));
  }
  EXPECT_EQ(prefix, expected);
  // Showing the whole text forces the mapped item, and fails_on_two raises there.
  EXPECT_THROW(shown(mapped), rts::LangException);
  Ref in_label = ScribTypes::DocModule(str("M"), KB::Just(ident(2)));
  // A label is mapped lazily, so fmap over a label holding 2 returns without raising.
  EXPECT_NO_THROW(ScribTypes::Functor_DocH_fmap(RTS_FUN(fails_on_two), in_label));
  // In the strict part it raises at once.
  EXPECT_THROW(ScribTypes::Functor_DocH_fmap(RTS_FUN(fails_on_two),
                                             ScribTypes::DocHeader(1, app(ident(1), ident(2)))),
               rts::LangException);
}

// ---- Traversals --------------------------------------------------------------------------------

std::vector<int64_t> effects;
// Body of an IO action: records the value in effects and returns it plus 100.
Ref logged(Ref x, World) {
  effects.push_back(kiv::to_int(x));
  return plus_hundred(x);
}
// Makes an IO action from x, so running it logs x. log_negated logs the negated value, marking
// module positions.
Ref log_action(Ref x) { return rts::closure<logged>(x); }
Ref log_negated(Ref x) { return rts::closure<logged>(negate(x)); }

TEST(Traversals, EffectsInPositionOrderWithAnyApplicative) {
  effects.clear();
  // Traversing in IO logs 1 to 11 in position order and returns the same tree that mapping gives.
  Ref r = rts::run_io(
      ScribTypes::Traversable_DocH_traverse(KB::Applicative_IO, RTS_FUN(log_action), rich(0)));
  EXPECT_EQ(effects, (V{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_TRUE(same(r, rich(100)));
  effects.clear();
  // bitraverse logs the module value as -100 where it sits in the tree, between 10 and 11, not in
  // bifoldr's order.
  rts::run_io(ScribTypes::Bitraversable_DocH_bitraverse(KB::Applicative_IO, RTS_FUN(log_negated),
                                                        RTS_FUN(log_action), rich(0)));
  EXPECT_EQ(effects, (V{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, -100, 11}));
  // Through the Monad record: mapM.
  effects.clear();
  // mapM goes through the Monad record instead of the Applicative one and still visits in order.
  rts::run_io(rts::apply(Traversable::mapM(ScribTypes::Traversable_DocH), KB::Monad_IO,
                         RTS_FUN(log_action), app(ident(1), ident(2))));
  EXPECT_EQ(effects, (V{1, 2}));
  // A node without positions: pure of itself.
  Ref u = unchecked(4);
  // An unchecked reference has no identifiers: traverse returns the same object and logs nothing.
  EXPECT_EQ(
      rts::run_io(ScribTypes::Traversable_DocH_traverse(KB::Applicative_IO, RTS_FUN(log_action), u))
          .obj(),
      u.obj());
}

std::vector<int64_t> tried;
// Records every value it is asked about and gives Nothing at 5, Just value+100 elsewhere.
Ref nothing_at_five(Ref x) {
  int64_t v = kiv::to_int(x);
  tried.push_back(v);
  return v == 5 ? KB::Nothing : KB::Just(plus_hundred(x));
}
Ref left_at_five(Ref x) {
  int64_t v = kiv::to_int(x);
  return v == 5 ? KB::Left(str("five")) : KB::Right(plus_hundred(x));
}
Ref just(Ref x) { return KB::Just(plus_hundred(x)); }
Ref right_negated(Ref x) { return KB::Right(negate(x)); }
Ref right(Ref x) { return KB::Right(plus_hundred(x)); }

TEST(Traversals, MaybeAndEitherStopAtTheFirstFailure) {
  tried.clear();
  // The Maybe traversal stops at 5: tried holds 1 to 5 and nothing after.
  EXPECT_EQ(rts::eval(ScribTypes::Traversable_DocH_traverse(KB::Applicative_Maybe,
                                                            RTS_FUN(nothing_at_five), rich(0)))
                .tag(),
            KB::Nothing_con);
  EXPECT_EQ(tried, (V{1, 2, 3, 4, 5}));
  // With Just everywhere, mapM in Maybe returns Just of the mapped tree.
  Ref r = rts::eval(rts::apply(Traversable::mapM(ScribTypes::Traversable_DocH), KB::Monad_Maybe,
                               RTS_FUN(just), rich(0)));
  ASSERT_EQ(r.tag(), KB::Just_con);
  EXPECT_TRUE(same(rts::field(r.obj(), 0), rich(100)));
  // Either stops with the first Left, whose payload is "five".
  Ref l = rts::eval(ScribTypes::Traversable_DocH_traverse(KB::Applicative_Either,
                                                          RTS_FUN(left_at_five), rich(0)));
  ASSERT_EQ(l.tag(), KB::Left_con);
  EXPECT_EQ(kiv::to_string(rts::field(l.obj(), 0)), "five");
  // When every step is Right, bitraverse in Either gives Right of what bimap gives.
  Ref both = rts::eval(ScribTypes::Bitraversable_DocH_bitraverse(
      KB::Applicative_Either, RTS_FUN(right_negated), RTS_FUN(right), rich(0)));
  ASSERT_EQ(both.tag(), KB::Right_con);
  EXPECT_TRUE(
      same(rts::field(both.obj(), 0),
           ScribTypes::Bifunctor_DocH_bimap(RTS_FUN(negate), RTS_FUN(plus_hundred), rich(0))));
  // sequenceA of a tree of Maybe values.
  Ref maybes =
      app(ScribTypes::DocIdentifier(KB::Just(I(1))), ScribTypes::DocIdentifier(KB::Just(I(2))));
  // sequenceA over a tree whose identifiers are Just values gives Just of the tree of the bare
  // Ints.
  Ref seq = rts::eval(rts::apply(Traversable::sequenceA(ScribTypes::Traversable_DocH),
                                 KB::Applicative_Maybe, maybes));
  ASSERT_EQ(seq.tag(), KB::Just_con);
  EXPECT_TRUE(same(rts::field(seq.obj(), 0), app(ident(1), ident(2))));
}

// ---- MetaDoc and the records -----------------------------------------------------------------

TEST(Traversals, MetaDocKeepsItsSinceAndFoldsItsDocument) {
  // The since part: package Just "p", version [1].
  Ref since = KB::Just(ScribTypes::MetaSince(KB::Just(str("p")), list_of({I(1)})));
  Ref md = ScribTypes::MetaDoc(since, rich(0));
  // Shows a MetaDoc's _meta field, so a test can check it is left unchanged.
  auto since_text = [](Ref m) {
    return kiv::to_string(rts::apply(Show::show(ScribTypes::Show_Meta), ScribTypes::_meta(m)));
  };
  // fmap over a MetaDoc keeps its meta and maps only its document.
  Ref mapped = rts::apply(KB::fmap(ScribTypes::Functor_MetaDoc), RTS_FUN(plus_hundred), md);
  EXPECT_EQ(since_text(mapped), since_text(md));
  EXPECT_TRUE(same(ScribTypes::_doc(mapped), rich(100)));
  Ref bimapped = rts::apply(Traversable::bimap(ScribTypes::Bifunctor_MetaDoc), RTS_FUN(negate),
                            RTS_FUN(plus_hundred), md);
  EXPECT_EQ(since_text(bimapped), since_text(md));
  effects.clear();
  Ref traversed = rts::run_io(rts::apply(Traversable::traverse(ScribTypes::Traversable_MetaDoc),
                                         KB::Applicative_IO, RTS_FUN(log_action), md));
  // The traversal logs all 11 identifiers of the document.
  EXPECT_EQ(effects.size(), 11u);
  EXPECT_EQ(since_text(traversed), since_text(md));
  // bitraverse in Maybe gives Just of a MetaDoc whose since is unchanged.
  Ref bi = rts::eval(rts::apply(Traversable::bitraverse(ScribTypes::Bitraversable_MetaDoc),
                                KB::Applicative_Maybe, RTS_FUN(just), RTS_FUN(just), md));
  EXPECT_EQ(since_text(rts::field(bi.obj(), 0)), since_text(md));
  // The MetaDoc folds exactly as its document does: sum 66, length 11.
  EXPECT_EQ(kiv::to_int(rts::apply(Foldable::sum(ScribTypes::Foldable_MetaDoc),
                                   Kiv::Internal::Num::Num_Int, md)),
            66);
  EXPECT_EQ(kiv::to_int(rts::apply(Foldable::length(ScribTypes::Foldable_MetaDoc), md)), 11);
  // bifoldr over the MetaDoc must give the same list as bifoldr over its document alone.
  EXPECT_EQ(ints(ScribTypes::Bifoldable_DocH_bifoldr(RTS_FUN(cons_negated), RTS_FUN(cons), KT::Nil,
                                                     ScribTypes::_doc(md))),
            ints(rts::apply(Foldable::bifoldr(ScribTypes::Bifoldable_MetaDoc),
                            RTS_FUN(cons_negated), RTS_FUN(cons), KT::Nil, md)));
}

TEST(Traversals, TheRecords) {
  // The header's level 3 is not a position; its title, Int 4, is.
  Ref header = ScribTypes::Header(3, I(4));
  Ref cell1 = cell(2, 1, I(5));
  Ref link = ScribTypes::ModLink(str("M"), KB::Just(I(6))),
      bare = ScribTypes::Hyperlink(str("u"), KB::Nothing);
  Ref row = list_of({cell(1, 1, I(1)), cell(1, 1, I(2))});
  // Header rows: one row of cells 1 and 2. Body rows: a row with cell 3, then an empty row.
  Ref table = ScribTypes::Table(list_of({row}), list_of({list_of({cell(4, 4, I(3))}), KT::Nil}));
  struct Case {
    const char* what;
    Ref foldable, functor, traversable, value;
    V positions;
  } cases[] = {
      {"Header",
       ScribTypes::Foldable_Header,
       ScribTypes::Functor_Header,
       ScribTypes::Traversable_Header,
       header,
       {4}},
      {"TableCell",
       ScribTypes::Foldable_TableCell,
       ScribTypes::Functor_TableCell,
       ScribTypes::Traversable_TableCell,
       cell1,
       {5}},
      {"ModLink",
       ScribTypes::Foldable_ModLink,
       ScribTypes::Functor_ModLink,
       ScribTypes::Traversable_ModLink,
       link,
       {6}},
      {"Hyperlink without label",
       ScribTypes::Foldable_Hyperlink,
       ScribTypes::Functor_Hyperlink,
       ScribTypes::Traversable_Hyperlink,
       bare,
       {}},
      {"TableRow",
       ScribTypes::Foldable_TableRow,
       ScribTypes::Functor_TableRow,
       ScribTypes::Traversable_TableRow,
       row,
       {1, 2}},
      {"Table",
       ScribTypes::Foldable_Table,
       ScribTypes::Functor_Table,
       ScribTypes::Traversable_Table,
       table,
       {1, 2, 3}},
  };
  // For each record: toList, length, null and foldMap agree on the positions; fmap adds 100 to
  // each; traverse logs them in order and returns the mapped values.
  for (const Case& c : cases) {
    EXPECT_EQ(ints(rts::apply(Foldable::toList(c.foldable), c.value)), c.positions) << c.what;
    EXPECT_EQ(kiv::to_int(rts::apply(Foldable::length(c.foldable), c.value)),
              int64_t(c.positions.size()))
        << c.what;
    EXPECT_EQ(kiv::to_bool(rts::apply(Foldable::null(c.foldable), c.value)), c.positions.empty())
        << c.what;
    EXPECT_EQ(ints(rts::apply(Foldable::foldMap(c.foldable), KB::Monoid_List, RTS_FUN(singleton),
                              c.value)),
              c.positions)
        << c.what;
    V plus;
    for (int64_t p : c.positions) plus.push_back(p + 100);
    Ref mapped = rts::apply(KB::fmap(c.functor), RTS_FUN(plus_hundred), c.value);
    EXPECT_EQ(ints(rts::apply(Foldable::toList(c.foldable), mapped)), plus) << c.what;
    effects.clear();
    Ref traversed = rts::run_io(rts::apply(Traversable::traverse(c.traversable), KB::Applicative_IO,
                                           RTS_FUN(log_action), c.value));
    EXPECT_EQ(effects, c.positions) << c.what;
    EXPECT_EQ(ints(rts::apply(Foldable::toList(c.foldable), traversed)), plus) << c.what;
  }
  // What the maps keep: spans, rows, the header's level, the link's name.
  Ref table2 = rts::apply(KB::fmap(ScribTypes::Functor_Table), RTS_FUN(plus_hundred), table);
  // Mapping a table changes only cell contents (1,2,3 become 101,102,103); the spans, the rows and
  // the empty row stay.
  EXPECT_EQ(kiv::to_string(rts::apply(Show::show(ScribTypes::Show_Table(Show::Show_Int)), table2)),
            "Table {tableHeaderRows = [TableRow {tableRowCells = [TableCell {tableCellColspan = 1, "
            "tableCellRowspan = 1, "
            "tableCellContents = 101},TableCell {tableCellColspan = 1, tableCellRowspan = 1, "
            "tableCellContents = 102}]}], "
            "tableBodyRows = [TableRow {tableRowCells = [TableCell {tableCellColspan = 4, "
            "tableCellRowspan = 4, "
            "tableCellContents = 103}]},TableRow {tableRowCells = []}]}");
  // fmap over a Header keeps its level 3.
  EXPECT_EQ(kiv::to_int(ScribTypes::headerLevel(
                rts::apply(KB::fmap(ScribTypes::Functor_Header), RTS_FUN(plus_hundred), header))),
            3);
  // A header's only position is its title 4, so maximum is 4, and a one-cell product is its
  // contents, 5.
  EXPECT_EQ(
      kiv::to_int(rts::apply(Foldable::maximum(ScribTypes::Foldable_Header), KC::Ord_Int, header)),
      4);
  EXPECT_EQ(kiv::to_int(rts::apply(Foldable::product(ScribTypes::Foldable_TableCell),
                                   Kiv::Internal::Num::Num_Int, cell1)),
            5);
}

}  // namespace

namespace {

TEST(Traversals, IndependentWalksAgreeOnRandomTrees) {
  // The walk (toList), foldMap's own recursion, the general traversal and the short-circuiting
  // one, the map, and equality must agree on every shape.
  RandomDocs docs(5);
  // Seed 5 makes the same 400 random trees on every run, each made with depth 5.
  for (int trial = 0; trial < 400; ++trial) {
    Ref d = docs.doc(5);
    V walked = ints(rts::apply(Foldable::toList(ScribTypes::Foldable_DocH), d));
    ASSERT_EQ(ints(rts::apply(Foldable::foldMap(ScribTypes::Foldable_DocH), KB::Monoid_List,
                              RTS_FUN(singleton), d)),
              walked)
        << shown(d);
    Ref mapped = ScribTypes::Functor_DocH_fmap(RTS_FUN(plus_hundred), d);
    effects.clear();
    Ref in_io = rts::run_io(
        ScribTypes::Traversable_DocH_traverse(KB::Applicative_IO, RTS_FUN(log_action), d));
    ASSERT_EQ(effects, walked) << shown(d);
    ASSERT_TRUE(same(in_io, mapped)) << shown(d);
    Ref in_maybe =
        rts::eval(ScribTypes::Traversable_DocH_traverse(KB::Applicative_Maybe, RTS_FUN(just), d));
    // The Maybe traversal with just always succeeds, and its Just holds the mapped tree.
    ASSERT_TRUE(same(rts::field(in_maybe.obj(), 0), mapped)) << shown(d);
    // plus_hundred changes every identifier, so a tree equals its map exactly when it has no
    // identifiers.
    ASSERT_EQ(same(d, mapped), walked.empty()) << shown(d);
    ASSERT_EQ(kiv::to_bool(ScribTypes::Foldable_DocH_null(d)), walked.empty());
  }
}

}  // namespace
