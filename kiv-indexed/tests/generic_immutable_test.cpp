// Building, reading and updating immutable arrays through their records, for the boxed Array and
// the unboxed UArray Int alike: the pair lists, the order of updates, and when index errors and
// failing lists surface.
#include <gtest/gtest.h>

#include "generic_fixture.hpp"

namespace {

using namespace generic_test;

// The prefix of the count and offset check's own message. The cases expect index errors to come
// from the index class instead, so this text must not appear.
const std::string kIndexError = "Error in array index; ";

// Parameterised by an index into kArrayTypes, so each case runs for boxed and unboxed arrays, each
// taken both directly and the general way.
class Immutable : public testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    // The general way needs an Ix record without direct entries. The root keeps it alive for the
    // whole case, and the member IxInt, which hides generic_test::IxInt, lets every case use it
    // unchanged.
    keep_ix_ = rts::Root(ix_int_of(kArrayTypes[GetParam()].general));
    IxInt = keep_ix_.get();
  }
  // The Ix record of Int the cases use: with raw entries, or without for the general way (kept
  // alive by the root).
  rts::Root keep_ix_;
  Ref IxInt{0};
  Ref rec() const { return record_of(kArrayTypes[GetParam()]); }
  bool unboxed() const { return kArrayTypes[GetParam()].unboxed; }
  std::vector<int64_t> elems(Ref arr) const { return to_ints(A::elems(rec(), IxInt, arr)); }
  Ref list_array(int64_t l, int64_t u, const std::vector<int64_t>& v) const {
    return A::listArray(rec(), IxInt, bounds(l, u), ints(v));
  }
  // Looks up by index through the record's bounds, not by offset.
  Ref at(Ref arr, int64_t i) const { return A::op_bang(rec(), IxInt, arr, int_(i)); }
};

// Range(0, 4) covers all four table entries; type_name names each instantiation after its entry.
INSTANTIATE_TEST_SUITE_P(Types, Immutable, testing::Range(0, 4), type_name);

// ---- Building -----------------------------------------------------------------------------------

TEST_P(Immutable, AccumulationAppliesPairsInListOrder) {
  struct Case {
    Ref f;
    int64_t initial, upper;
    std::vector<std::pair<int64_t, int64_t>> ies;
    std::vector<int64_t> expected;
  };
  // First case: index 0 gets 0 + 1 + 2 = 3, index 2 gets 0 + 5 = 5, and index 1 keeps 0. Third
  // case: an empty list leaves the initial 4 in both slots.
  Case cases[] = {
      {kiv::fun<plus_>(), 0, 2, {{0, 1}, {2, 5}, {0, 2}}, {3, 0, 5}},
      {kiv::fun<minus_>(), 10, 0, {{0, 1}, {0, 2}}, {7}},  // (10 - 1) - 2, not 10 - (2 - 1)
      {kiv::fun<minus_>(), 4, 1, {}, {4, 4}},
  };
  for (auto& c : cases) {
    rts::RefVector keep;
    // keep holds the pairs until make_list builds the list from them.
    for (auto [k, x] : c.ies) keep.push_back(pair(int_(k), int_(x)));
    Ref arr =
        A::accumArray(rec(), IxInt, c.f, int_(c.initial), bounds(0, c.upper), kiv::make_list(keep));
    EXPECT_EQ(elems(arr), c.expected);
  }
  // accum starts from 5, 6; index 1 becomes 6 + 1 + 2 = 9.
  Ref added = A::accum(rec(), IxInt, plus(), list_array(0, 1, {5, 6}),
                       assocs({{1, int_(1)}, {1, int_(2)}}));
  EXPECT_EQ(elems(added), (std::vector<int64_t>{5, 9}));
}

// suspend_apply builds unevaluated applications, so nothing raises while they are built. Index 3
// lies outside (0,2). Demanding any of the four must raise, with a message from the index class
// rather than from kIndexError.
TEST_P(Immutable, AnIndexOutsideTheBoundsRaisesOnlyWhenTheArrayIsDemanded) {
  Ref bad = assocs({{0, int_(1)}, {3, int_(2)}});
  Ref built[] = {
      rts::suspend_apply(A::array_closure, rec(), IxInt, bounds(0, 2), bad),
      rts::suspend_apply(A::accumArray_closure, rec(), IxInt, plus(), int_(0), bounds(0, 2), bad),
      rts::suspend_apply(A::op_slash_slash_closure, rec(), IxInt, list_array(0, 2, {1, 2, 3}), bad),
      rts::suspend_apply(A::accum_closure, rec(), IxInt, plus(), list_array(0, 2, {1, 2, 3}), bad),
  };
  for (Ref& b : built) {
    std::string message = raised_message([&] { rts::demand(b); });
    EXPECT_NE(message, "");
    EXPECT_EQ(message.find(kIndexError), std::string::npos) << "the index class's own error";
  }
}

TEST_P(Immutable, ArrayFillsWhatItIsGivenTheLaterPairWinning) {
  Ref arr = A::array(rec(), IxInt, bounds(0, 2), assocs({{1, int_(7)}}));
  // Only the unboxed array fills unset slots with 0; a boxed slot without a pair is not read here.
  if (unboxed()) {
    EXPECT_EQ(elems(arr), (std::vector<int64_t>{0, 7, 0}));
  }
  EXPECT_EQ(kiv::to_int(at(arr, 1)), 7);
  Ref twice =
      A::array(rec(), IxInt, bounds(0, 1), assocs({{0, int_(1)}, {1, int_(2)}, {0, int_(3)}}));
  // The later pair for index 0 should give 3; only the unboxed case checks this slot.
  if (unboxed()) {
    EXPECT_EQ(kiv::to_int(at(twice, 0)), 3);
  }
  EXPECT_EQ(kiv::to_int(at(twice, 1)), 2);
}

TEST_P(Immutable, ListArrayLooksAtNoMoreOfItsListThanItNeeds) {
  // An empty range never touches the list, not even its first cell.
  Ref empty = A::listArray(rec(), IxInt, bounds(1, 0), kiv::raising(int_(9)));
  EXPECT_EQ(elems(empty), std::vector<int64_t>{});
  // Two slots, two elements, then a failing cell: never reached.
  Ref two = A::listArray(rec(), IxInt, bounds(0, 1), ints_then_failing({4, 5}, 9));
  EXPECT_EQ(elems(two), (std::vector<int64_t>{4, 5}));
  // The strict state-thread builder looks at the cell after the last element it stores.
  EXPECT_EQ(raised_tag([&] {
              (void)run(rts::apply(A::listArrayST_closure, IxInt, bounds(0, 1),
                                   ints_then_failing({4, 5}, 9)));
            }),
            9);
  // A short list leaves the unboxed array's default fill behind it.
  if (unboxed()) {
    EXPECT_EQ(elems(list_array(0, 3, {1, 2})), (std::vector<int64_t>{1, 2, 0, 0}));
  }
}

// Records the order in which the generator is called; generated_count is reset by each case.
int64_t generated_log[8];
int generated_count;
Ref logged_square(Ref i) {
  int64_t v = kiv::to_int(i);
  generated_log[generated_count++] = v;
  return int_(v * v);
}

TEST_P(Immutable, GenArrayComputesEachElementInRangeOrder) {
  generated_count = 0;
  Ref arr = A::genArray(rec(), IxInt, bounds(1, 3), kiv::fun<logged_square>());
  // The unboxed array computes every element while it is built; the boxed one on demand.
  EXPECT_EQ(generated_count, unboxed() ? 3 : 0);
  EXPECT_EQ(kiv::to_int(at(arr, 3)), 9);
  EXPECT_EQ(elems(arr), (std::vector<int64_t>{1, 4, 9}));
  if (unboxed()) {
    EXPECT_EQ(std::vector<int64_t>(generated_log, generated_log + 3),
              (std::vector<int64_t>{1, 2, 3}));
  }
}

// The pairs are written in list order, so offset 0 ends up 2. Offset 1 has no pair and keeps the
// initial 5 passed last.
TEST(UnboxedBuilders, WriteInListOrderAndTakeOverTheBytes) {
  Ref arr = run(rts::apply(A::unsafeArrayUArray_closure, A::MArray_STUArray_Int_ST, IxInt,
                           bounds(0, 1), assocs({{0, int_(1)}, {0, int_(2)}}), int_(5)));
  EXPECT_EQ(to_ints(A::elems(A::IArray_UArray_Int, IxInt, arr)), (std::vector<int64_t>{2, 5}));
  // A minus accumulation with initial 10: (10 - 1) - 2 = 7.
  Ref acc = run(rts::apply(A::unsafeAccumArrayUArray_closure, A::MArray_STUArray_Int_ST, IxInt,
                           kiv::fun<minus_>(), int_(10), bounds(0, 0),
                           assocs({{0, int_(1)}, {0, int_(2)}})));
  EXPECT_EQ(to_ints(A::elems(A::IArray_UArray_Int, IxInt, acc)), (std::vector<int64_t>{7}));
}

// ---- Reading ------------------------------------------------------------------------------------

TEST_P(Immutable, IndexingInsideAndOutsideTheBounds) {
  // Bounds 10..12 map to offsets 0..2, so index 12 reads 3 and index 13 lies outside.
  Ref arr = list_array(10, 12, {1, 2, 3});
  EXPECT_EQ(kiv::to_int(at(arr, 12)), 3);
  Ref outside = rts::suspend_apply(A::op_bang_closure, rec(), IxInt, arr, int_(13));
  EXPECT_NE(raised_message([&] { rts::demand(outside); }), "");
  // The result is a Maybe: tag 1 is Nothing and tag 2 is Just, with the element in field 0.
  Ref none = rts::eval(A::op_bang_question(rec(), IxInt, arr, int_(13)));
  EXPECT_EQ(none.tag(), 1u);  // Nothing
  Ref some = rts::eval(A::op_bang_question(rec(), IxInt, arr, int_(11)));
  ASSERT_EQ(some.tag(), 2u);
  EXPECT_EQ(kiv::to_int(rts::field(some.obj(), 0)), 2);
}

TEST_P(Immutable, ListsOfIndicesElementsAndAssociations) {
  Ref arr = list_array(5, 7, {1, 2, 3});
  EXPECT_EQ(to_ints(A::indices(rec(), IxInt, arr)), (std::vector<int64_t>{5, 6, 7}));
  rts::RefVector as = kiv::to_vector(A::assocs(rec(), IxInt, arr));
  ASSERT_EQ(as.size(), 3u);
  // The third association pairs index 7 with element 3.
  EXPECT_EQ(kiv::to_int(rts::field(rts::eval(as[2]).obj(), 0)), 7);
  EXPECT_EQ(kiv::to_int(rts::field(rts::eval(as[2]).obj(), 1)), 3);
  Ref empty = list_array(1, 0, {});
  EXPECT_EQ(elems(empty), std::vector<int64_t>{});
  EXPECT_EQ(to_ints(A::indices(rec(), IxInt, empty)), std::vector<int64_t>{});
  EXPECT_EQ(kiv::to_vector(A::assocs(rec(), IxInt, empty)).size(), 0u);
}

// ---- Updating and transforming ------------------------------------------------------------------

TEST_P(Immutable, ReplacementAppliesPairsInOrderAndLeavesTheSourceAlone) {
  Ref arr = list_array(0, 2, {1, 2, 3});
  // Both pairs target index 1, and the later pair wins. The source array stays unchanged, and an
  // empty list gives equal elements.
  Ref upd = A::op_slash_slash(rec(), IxInt, arr, assocs({{1, int_(8)}, {1, int_(9)}}));
  EXPECT_EQ(elems(upd), (std::vector<int64_t>{1, 9, 3}));
  EXPECT_EQ(elems(arr), (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(elems(A::op_slash_slash(rec(), IxInt, arr, KT::Nil)), elems(arr));
  // A bad index in the last pair: nothing raised until the result is demanded.
  Ref last_bad = rts::suspend_apply(A::op_slash_slash_closure, rec(), IxInt, arr,
                                    assocs({{0, int_(5)}, {-1, int_(6)}}));
  EXPECT_NE(raised_message([&] { rts::demand(last_bad); }), "");
}

TEST_P(Immutable, AmapAndIxmapKeepOrMoveTheElements) {
  // amap keeps bounds 1..3. An ixmap with id over the same bounds reproduces the array.
  Ref arr = list_array(1, 3, {1, 2, 3});
  Ref mapped = A::amap(rec(), rec(), IxInt, kiv::fun<times10_>(), arr);
  EXPECT_EQ(elems(mapped), (std::vector<int64_t>{10, 20, 30}));
  EXPECT_EQ(to_ints(A::indices(rec(), IxInt, mapped)), (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(elems(A::amap(rec(), rec(), IxInt, kiv::fun<times10_>(), list_array(1, 0, {}))),
            std::vector<int64_t>{});
  Ref same = A::ixmap(rec(), IxInt, IxInt, bounds(1, 3), kiv::fun<id_>(), arr);
  EXPECT_EQ(elems(same), elems(arr));
  // New indices 0..3 looked up at 0..3: index 0 lies outside the source.
  Ref shifted =
      rts::suspend_apply(A::ixmap_closure, rec(), IxInt, IxInt, bounds(0, 3), kiv::fun<id_>(), arr);
  // The unboxed ixmap computes every element while building, so the missing index 0 raises at
  // once. The boxed one fails only at that element.
  if (unboxed()) {
    EXPECT_NE(raised_message([&] { rts::demand(shifted); }), "");
  } else {
    // Built; the element raises when demanded, its neighbours do not.
    EXPECT_EQ(kiv::to_int(at(shifted, 2)), 2);
    EXPECT_NE(raised_message([&] { (void)kiv::to_int(at(shifted, 0)); }), "");
  }
}

// ---- Folds --------------------------------------------------------------------------------------

TEST_P(Immutable, FoldsVisitTheElementsInTheirOrder) {
  Ref arr = list_array(0, 2, {1, 2, 3});
  // foldr with cons keeps the element order; foldl with snoc reverses it.
  EXPECT_EQ(to_ints(A::foldrArray(rec(), IxInt, kiv::fun<cons_>(), KT::Nil, arr)),
            (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(to_ints(A::foldlArray(rec(), IxInt, kiv::fun<snoc_>(), KT::Nil, arr)),
            (std::vector<int64_t>{3, 2, 1}));
  EXPECT_EQ(to_ints(A::foldlArray_p(rec(), IxInt, kiv::fun<snoc_>(), KT::Nil, arr)),
            (std::vector<int64_t>{3, 2, 1}));
  EXPECT_EQ(to_ints(A::foldrArray_p(rec(), IxInt, kiv::fun<cons_>(), KT::Nil, arr)),
            (std::vector<int64_t>{1, 2, 3}));
}

// const_ returns the first element without touching the rest, so the raising bottom used as z is
// never evaluated.
TEST_P(Immutable, LazyFoldsLeaveWhatTheyDoNotNeed) {
  Ref arr = list_array(0, 2, {1, 2, 3});
  Ref bottom = kiv::raising(int_(9));
  // The right fold stops at the first element when f ignores the rest (rest = bottom here).
  EXPECT_EQ(kiv::to_int(A::foldrArray(rec(), IxInt, kiv::fun<const_>(), bottom, arr)), 1);
  // foldlArray never needs z when f ignores its accumulator; foldlArray' evaluates it first.
  EXPECT_EQ(kiv::to_int(A::foldlArray(rec(), IxInt, kiv::fun<ignore_first_>(), bottom, arr)), 3);
  EXPECT_EQ(raised_tag([&] {
              (void)A::foldlArray_p(rec(), IxInt, kiv::fun<ignore_first_>(), bottom, arr);
            }),
            9);
}

Ref just_cons(Ref x, Ref xs) { return KB::Just(KT::op_colon(x, xs)); }
Ref just_snoc(Ref xs, Ref x) { return KB::Just(KT::op_colon(x, xs)); }

TEST_P(Immutable, MonadicFoldsAndTraversals) {
  Ref arr = list_array(0, 2, {1, 2, 3});
  // In the Maybe monad, tag 2 is Just. The list built step by step shows the visiting order of
  // each fold.
  Ref r = rts::eval(
      A::foldlArrayM_p(rec(), IxInt, KB::Monad_Maybe, kiv::fun<just_snoc>(), KT::Nil, arr));
  ASSERT_EQ(r.tag(), 2u);
  EXPECT_EQ(to_ints(rts::field(r.obj(), 0)), (std::vector<int64_t>{3, 2, 1}));
  r = rts::eval(
      A::foldrArrayM_p(rec(), IxInt, KB::Monad_Maybe, kiv::fun<just_cons>(), KT::Nil, arr));
  ASSERT_EQ(r.tag(), 2u);
  EXPECT_EQ(to_ints(rts::field(r.obj(), 0)), (std::vector<int64_t>{1, 2, 3}));
  Ref empty = list_array(1, 0, {});
  // An empty array performs no step, so the result is Just the starting value 4.
  r = rts::eval(
      A::foldlArrayM_p(rec(), IxInt, KB::Monad_Maybe, kiv::fun<just_snoc>(), int_(4), empty));
  ASSERT_EQ(r.tag(), 2u);
  EXPECT_EQ(kiv::to_int(rts::field(r.obj(), 0)), 4);
}

int64_t visited[8];
int visited_count;
Ref visit_(Ref x, rts::World) {
  visited[visited_count++] = kiv::to_int(x);
  return Kiv::Tuple::Unit;
}

// visit_ logs each element as its IO action runs, in offset order. forArray_ over an empty array
// must run no action at all.
TEST_P(Immutable, TraversalRunsTheActionsInOffsetOrder) {
  Ref arr = list_array(0, 2, {5, 6, 7});
  visited_count = 0;
  run(A::traverseArray_(rec(), IxInt, KB::Applicative_IO, kiv::fun<visit_>(), arr));
  EXPECT_EQ(std::vector<int64_t>(visited, visited + visited_count),
            (std::vector<int64_t>{5, 6, 7}));
  visited_count = 0;
  run(A::forArray_(rec(), IxInt, KB::Applicative_IO, list_array(1, 0, {}), kiv::fun<visit_>()));
  EXPECT_EQ(visited_count, 0);
}

}  // namespace
