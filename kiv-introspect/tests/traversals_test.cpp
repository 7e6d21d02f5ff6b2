// Functor, Foldable and Traversable of the closure type: which positions, in which order, how the
// contributions of a foldMap are joined, and what is returned unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Foldable.hpp"
#include "Kiv/Internal/Num.hpp"
#include "Kiv/Internal/Traversable.hpp"
#include "Kiv/Internal/Types.hpp"
#include "support.hpp"

namespace {

using namespace support;
namespace KB = Kiv::Internal::Base;
namespace Foldable = Kiv::Internal::Foldable;
namespace Traversable = Kiv::Internal::Traversable;
namespace KT = Kiv::Types;
namespace ClosureTypes = Kiv::Exts::Heap::ClosureTypes;
namespace KI = Kiv::Internal::Types;

// Tests the Functor, Foldable and Traversable instances of the closure description type. The
// helpers build descriptions whose position fields hold boxed Ints, so a fold can be read back as
// a plain list of integers, and op picks each Foldable method from the closure type's Foldable
// record. The tests check the visiting order of each closure kind, the errors of empty structures
// and which of equal extremes wins, and the argument order and early stop of elem through a
// recording Eq record. They also check how foldMap and its strict form associate, through a monoid
// that writes its own structure, and how fmap and traverse rebuild values. The globals compared,
// visited and called are shared state, and each test that reads them resets them first.
Ref itbl() {
  return InfoTableTypes::StgInfoTable(KB::Nothing, KI::W32_h(0), KI::W32_h(0), ClosureTypes::WEAK,
                                      KI::W32_h(0), KB::Nothing);
}
Ref i(int64_t n) { return kiv::make_int(n); }
Ref ints(std::vector<int64_t> v) { return kiv::make_list(v, kiv::make_int); }
Ref words(std::vector<uint64_t> v) { return kiv::make_list(v, kiv::make_word); }
// The four Int fields are visited in order, then the link's content when it is Just: {1,2,3,4}
// without a link, {1,2,3,4,5} with one.
Ref weak(Ref link) { return Closures::WeakClosure(itbl(), i(1), i(2), i(3), i(4), link); }
// The six Int fields are positions 1 to 6 and a Just label adds a seventh; the case table shows
// that the remaining arguments are never visited.
Ref tso(Ref label) {
  return Closures::TSOClosure(itbl(), i(1), i(2), i(3), i(4), i(5), i(6), label,
                              Closures::ThreadRunKiv, Closures::NotBlocked, KT::Nil, 1, 0, 0, 0, 0,
                              KB::Nothing);
}
// The function field i(9) is visited before the payload, so pap({10, 11}) lists 9, 10, 11.
Ref pap(std::vector<int64_t> payload) {
  return Closures::PAPClosure(itbl(), 1, 1, i(9), ints(payload));
}
// Every Foldable method under test comes from the closure type's record through its selector and
// is then used with rts::apply.
Ref op(Ref (*selector)(Ref)) { return selector(Closures::Foldable_GenClosure); }
std::vector<int64_t> to_list(Ref c) {
  return kiv::to_vector(rts::apply(op(Foldable::toList), c), kiv::to_int);
}

TEST(Traversals, PositionsAreVisitedInFieldOrder) {
  struct Case {
    const char* what;
    Ref value;
    std::vector<int64_t> list;
  } cases[] = {
      {"thread without label", tso(KB::Nothing), {1, 2, 3, 4, 5, 6}},
      {"thread with label", tso(KB::Just(i(7))), {1, 2, 3, 4, 5, 6, 7}},
      {"weak pointer without link", weak(KB::Nothing), {1, 2, 3, 4}},
      {"weak pointer with link", weak(KB::Just(i(5))), {1, 2, 3, 4, 5}},
      {"partial application", pap({10, 11}), {9, 10, 11}},
      {"partial application holding nothing", pap({}), {9}},
      {"byte-code object",
       Closures::BCOClosure(itbl(), i(1), i(2), i(3), 0, 0, words({4})),
       {1, 2, 3}},
      {"constructor",
       Closures::ConstrClosure(itbl(), ints({1, 2}), words({3}), KT::Nil, KT::Nil, KT::Nil),
       {1, 2}},
      {"constructor without pointers",
       Closures::ConstrClosure(itbl(), KT::Nil, words({3}), KT::Nil, KT::Nil, KT::Nil),
       {}},
      {"byte array", Closures::ArrWordsClosure(itbl(), 8, words({1})), {}},
      {"stack", Closures::StackClosure(itbl(), 1, 0, 0), {}},
      {"unsupported", Closures::UnsupportedClosure(itbl()), {}},
      {"primitive", Closures::IntClosure(Closures::PInt, 3), {}},
  };
  // Each case also checks that length, null and sum agree with the expected list; for the labelled
  // thread the sum is 1+2+…+7 = 28.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(to_list(c.value), c.list);
    EXPECT_EQ(kiv::to_int(rts::apply(op(Foldable::length), c.value)), int64_t(c.list.size()));
    EXPECT_EQ(kiv::to_bool(rts::apply(op(Foldable::null), c.value)), c.list.empty());
    int64_t sum = 0;
    for (int64_t x : c.list) sum += x;
    EXPECT_EQ(kiv::to_int(rts::apply(op(Foldable::sum), Kiv::Internal::Num::Num_Int, c.value)),
              sum);
  }
  // allClosures is the visiting order, but gives nothing of a thread.
  EXPECT_TRUE(kiv::to_vector(Closures::allClosures(tso(KB::Just(i(7))))).empty());
  EXPECT_EQ(kiv::to_vector(Closures::allClosures(weak(KB::Just(i(5)))), kiv::to_int),
            (std::vector<int64_t>{1, 2, 3, 4, 5}));
}

TEST(Traversals, EmptyStructuresFailWithTheirTextsAndExtremesKeepTheFirstOfEquals) {
  Ref ord = Kiv::Classes::Ord_Int;
  struct Case {
    Ref value;
    Ref (*selector)(Ref);
    const char* text;
  } cases[] = {
      {Closures::UnsupportedClosure(itbl()), Foldable::maximum, "maximum: empty structure"},
      {Closures::MutArrClosure(itbl(), 0, 0, KT::Nil), Foldable::minimum,
       "minimum: empty structure"},
      {Closures::MutArrClosure(itbl(), 0, 0, KT::Nil), Foldable::foldr1, "foldr1: empty structure"},
      {Closures::IntClosure(Closures::PInt, 1), Foldable::foldl1, "foldl1: empty structure"},
  };
  for (const Case& c : cases) {
    // maximum and minimum take the Ord record itself, while foldr1 and foldl1 take a two-argument
    // function, here max of that record.
    Ref fn = c.selector == Foldable::maximum || c.selector == Foldable::minimum
                 ? ord
                 : Kiv::Classes::max(ord);
    // The eval forces the lazy result, so the empty-structure error is raised inside raised and
    // comes back as its text.
    EXPECT_EQ(raised([&] { (void)rts::eval(rts::apply(op(c.selector), fn, c.value)); }), c.text);
  }
  // instrs and bcoptrs are equal and greatest: maximum gives instrs; literals and bcoptrs... the
  // least are instrs' equal twins: minimum gives the first of them too.
  Ref a = i(5), b = i(1), c = i(5);
  Ref bco = Closures::BCOClosure(itbl(), a, b, c, 0, 0, KT::Nil);
  // EXPECT_EQ compares references, so getting a back rather than the equal c (both 5, with b 1
  // between) shows that the first of equal maxima is kept.
  EXPECT_EQ(rts::apply(op(Foldable::maximum), ord, bco), a);
  Ref x = i(1), y = i(1);
  Ref bco2 = Closures::BCOClosure(itbl(), x, i(3), y, 0, 0, KT::Nil);
  // x and y are both 1 and the field between them holds 3; the result is x, the earlier of the
  // two.
  EXPECT_EQ(rts::apply(op(Foldable::minimum), ord, bco2), x);
  // With one position foldr1 gives it without calling the function.
  Ref sel = Closures::SelectorClosure(itbl(), a);
  // Nil stands where the function would go, so getting a back shows the single position is
  // returned without applying anything.
  EXPECT_EQ(rts::apply(op(Foldable::foldr1), KT::Nil, sel), a);
}

// An Eq record whose equality notes its arguments: elem compares the sought value first and stops
// at the first match.
std::vector<std::pair<int64_t, int64_t>> compared;
// Each comparison is recorded as (first argument, second argument) before its result is computed,
// so the order of calls elem makes can be checked.
Ref noting_eq(Ref a, Ref b) {
  compared.emplace_back(kiv::to_int(a), kiv::to_int(b));
  return kiv::make_bool(kiv::to_int(a) == kiv::to_int(b));
}
Ref noting_ne(Ref a, Ref b) { return kiv::make_bool(!kiv::to_bool(noting_eq(a, b))); }
KIV_STATIC_RECORD(Eq_noting, Kiv::Classes::C_Eq, 2, KIV_F(noting_eq), KIV_F(noting_ne));

TEST(Traversals, ElemComparesTheSoughtValueFirstAndStopsAtTheFirstMatch) {
  compared.clear();
  Ref m = Closures::MVarClosure(itbl(), i(1), i(2), i(3));
  EXPECT_TRUE(kiv::to_bool(rts::apply(op(Foldable::elem), Eq_noting, i(2), m)));
  // The pairs {2,1} then {2,2} show the sought value passed first, and no comparison with 3 shows
  // the search stopping at the match.
  EXPECT_EQ(compared, (std::vector<std::pair<int64_t, int64_t>>{{2, 1}, {2, 2}}));
}

// A monoid of texts whose operations write their structure: mappend a b is "(a.b)", mempty "e",
// mconcat "[x,y]".
std::string text_of(Ref s) { return kiv::to_string(s); }
Ref structure_append(Ref a, Ref b) {
  return kiv::make_string("(" + text_of(a) + "." + text_of(b) + ")");
}
// The first element gets no leading comma because out is still just "[" at that point.
Ref structure_concat(Ref xs) {
  std::string out = "[";
  for (Ref x : kiv::to_vector(xs)) out += (out.size() > 1 ? "," : "") + text_of(x);
  return kiv::make_string(out + "]");
}
// These placeholders panic if they are ever called; the folds under test are expected to use only
// the append slot of the Semigroup record.
Ref unused(Ref, Ref, Ref) { rts::panic("not used"); }
Ref unused2(Ref) { rts::panic("not used"); }
// The Monoid record holds the semigroup, mempty "e", mappend and mconcat; which slot a fold uses
// can be read off the text it produces.
Ref structure_monoid() {
  Ref semigroup = rts::construct(&KB::C_Semigroup_info.info, 1, RTS_FUN(structure_append),
                                 RTS_FUN(unused2), RTS_FUN(unused));
  return rts::construct(&KB::C_Monoid_info.info, 1, semigroup, kiv::make_string("e"),
                        RTS_FUN(structure_append), RTS_FUN(structure_concat));
}
Ref named(Ref x) { return kiv::make_string("f" + std::to_string(kiv::to_int(x))); }

TEST(Traversals, FoldMapJoinsTheFieldsContributionsToTheRight) {
  // foldMap nests to the right and ends in e, except where a list field is joined by mconcat
  // ("[f10,f11]"); foldMap_p starts from e and nests to the left.
  Ref monoid = structure_monoid();
  struct Case {
    Ref value;
    std::string fold_map, fold_map_strict;
  } cases[] = {
      {Closures::SelectorClosure(itbl(), i(8)), "f8", "(e.f8)"},
      {pap({10, 11}), "(f9.[f10,f11])", "(((e.f9).f10).f11)"},
      {weak(KB::Nothing), "(f1.(f2.(f3.(f4.e))))", "((((e.f1).f2).f3).f4)"},
      {weak(KB::Just(i(5))), "(f1.(f2.(f3.(f4.f5))))", "(((((e.f1).f2).f3).f4).f5)"},
      {Closures::FunClosure(itbl(), ints({1, 2}), KT::Nil), "[f1,f2]", "((e.f1).f2)"},
      {Closures::UnsupportedClosure(itbl()), "e", "e"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_of(rts::apply(op(Foldable::foldMap), monoid, RTS_FUN(named), c.value)),
              c.fold_map);
    EXPECT_EQ(text_of(rts::apply(op(Foldable::foldMap_p), monoid, RTS_FUN(named), c.value)),
              c.fold_map_strict);
  }
  // fold of a selector thunk whose selectee is a monoid value is that value itself.
  Ref m = ints({1, 2});
  // Here the list monoid is used, and the result is compared after evaluation because fold yields
  // a new reference to the same list.
  EXPECT_EQ(rts::eval(rts::apply(op(Foldable::fold), KB::Monoid_List,
                                 Closures::SelectorClosure(itbl(), m))),
            rts::eval(m));
}

// An IO action per position that notes the position and gives ten times it.
std::vector<int64_t> visited;
Ref note(Ref x, rts::World) {
  visited.push_back(kiv::to_int(x));
  return i(10 * kiv::to_int(x));
}
// Wrapping note as a closure defers it, so a position is recorded only when the IO action built
// around it runs.
Ref noting(Ref x) { return rts::closure<note>(x); }
Ref times_ten(Ref x) { return i(10 * kiv::to_int(x)); }
int called = 0;
Ref counting(Ref x) {
  called++;
  return x;
}

TEST(Traversals, MappingAndTraversingRebuildInFieldOrderAndKeepWhatHasNoPositions) {
  // Mapping: the positions replaced, everything else kept; no positions: the value itself.
  Ref mapped =
      rts::apply(KB::fmap(Closures::Functor_GenClosure), RTS_FUN(times_ten), weak(KB::Nothing));
  EXPECT_EQ(to_list(mapped), (std::vector<int64_t>{10, 20, 30, 40}));
  EXPECT_EQ(con(Closures::weakLink(mapped)), KB::Nothing_con);
  Ref bytes = Closures::ArrWordsClosure(itbl(), 8, words({1}));
  called = 0;
  // The result is the very reference bytes, and counting never runs, as the later check of called
  // confirms.
  EXPECT_EQ(rts::apply(KB::fmap(Closures::Functor_GenClosure), RTS_FUN(counting), bytes), bytes);
  EXPECT_EQ(rts::apply(KB::op_lt_dollar(Closures::Functor_GenClosure), i(0), bytes), bytes);
  // <$ replaces all three positions of the partial application with 0, and its arity field stays
  // 1.
  Ref replaced = rts::apply(KB::op_lt_dollar(Closures::Functor_GenClosure), i(0), pap({1, 2}));
  EXPECT_EQ(to_list(replaced), (std::vector<int64_t>{0, 0, 0}));
  EXPECT_EQ(number<uint32_t>(Closures::arity(replaced)), 1u);

  // Traversing: the actions run in visiting order, the value is rebuilt with their results.
  visited.clear();
  Ref action = rts::apply(Traversable::traverse(Closures::Traversable_GenClosure),
                          KB::Applicative_IO, RTS_FUN(noting), tso(KB::Just(i(7))));
  // traverse only builds the IO action; the positions are visited by run_io on the next line.
  EXPECT_TRUE(visited.empty()) << "nothing runs before the action does";
  Ref rebuilt = rts::run_io(action);
  EXPECT_EQ(visited, (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(to_list(rebuilt), (std::vector<int64_t>{10, 20, 30, 40, 50, 60, 70}));
  // Non-position fields such as the thread id come through the rebuild unchanged.
  EXPECT_EQ(number<uint64_t>(Closures::threadId(rebuilt)), 1u);
  visited.clear();
  rebuilt = rts::run_io(rts::apply(Traversable::mapM(Closures::Traversable_GenClosure),
                                   KB::Monad_IO, RTS_FUN(noting), weak(KB::Nothing)));
  EXPECT_EQ(visited, (std::vector<int64_t>{1, 2, 3, 4}));
  EXPECT_EQ(con(Closures::weakLink(rebuilt)), KB::Nothing_con);
  // Without positions: pure of the value itself; the function is never called.
  visited.clear();
  // With no positions, the action is pure of the same reference, so noting is never run.
  Ref same = rts::run_io(rts::apply(Traversable::traverse(Closures::Traversable_GenClosure),
                                    KB::Applicative_IO, RTS_FUN(noting), bytes));
  EXPECT_EQ(same, bytes);
  EXPECT_TRUE(visited.empty());
  EXPECT_EQ(called, 0);
}

}  // namespace
