// The operations on mutable arrays through the MArray record: boxed arrays in strict ST, lazy ST
// and IO, and unboxed Int arrays in strict ST and IO.  The strict records run C++ loops and the
// lazy one chains binds; both must do the same steps.
#include <gtest/gtest.h>

#include "Data/Array/IO/Internals.hpp"
#include "Kiv/Internal/ST/Lazy.hpp"
#include "generic_fixture.hpp"

namespace {

using namespace generic_test;
namespace Lazy = Kiv::Internal::ST::Lazy;

struct MutableType {
  const char* name;
  const Ref* marray;
  bool lazy;
  bool unboxed;
  bool zero_fill;  // whether newArray_ clears an unboxed array (IO's leaves its bytes unset)
  bool general;    // the record without its direct entries
};
const MutableType kTypes[] = {
    {"STArray", &A::MArray_STArray_ST, false, false, false, false},
    {"LazySTArray", &A::MArray_STArray_LazyST, true, false, false, false},
    {"IOArray", &A::MArray_IOArray_IO, false, false, false, false},
    {"STUArrayInt", &A::MArray_STUArray_Int_ST, false, true, true, false},
    {"IOUArrayInt", &Data::Array::IO::Internals::MArray_IOUArray_Int_IO, false, true, false, false},
    {"STArrayGeneral", &A::MArray_STArray_ST, false, false, false, true},
    {"IOArrayGeneral", &A::MArray_IOArray_IO, false, false, false, true},
    {"STUArrayIntGeneral", &A::MArray_STUArray_Int_ST, false, true, true, true},
    {"IOUArrayIntGeneral", &Data::Array::IO::Internals::MArray_IOUArray_Int_IO, false, true, false,
     true},
};

class Mutable : public testing::TestWithParam<int> {
 protected:
  Ref rec() const {
    const MutableType& t = kTypes[GetParam()];
    return t.general ? fixtures::general_marray(*t.marray) : *t.marray;
  }
  bool unboxed() const { return kTypes[GetParam()].unboxed; }
  bool zero_fill() const { return kTypes[GetParam()].zero_fill; }
  Ref monad() const { return A::S_p1MArray(rec()); }

  // Runs `first`, then the action `Then(extra, result)`, and yields what that yields.
  template <Ref (*Then)(Ref, Ref)>
  Ref run_both(Ref first, Ref extra) const {
    Ref k = rts::closure<Then>(extra);
    return run_action(rts::apply(KB::op_gt_gt_eq(monad()), first, k));
  }
  Ref run_action(Ref action) const {
    return kTypes[GetParam()].lazy ? Lazy::runST(action) : run(action);
  }
  Ref new_list(int64_t l, int64_t u, Ref es) const {
    return A::newListArray(rec(), IxInt, bounds(l, u), es);
  }
  // newListArray, then `act` on the new array, all in one thread.
  template <Ref (*Act)(Ref, Ref)>
  Ref with_array(int64_t l, int64_t u, Ref es, Ref extra) const {
    return run_both<Act>(new_list(l, u, es), extra);
  }
};

INSTANTIATE_TEST_SUITE_P(Types, Mutable, testing::Range(0, 9),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(kTypes[info.param].name);
                         });

// The continuations receive (extra, array); extra is a tuple (record, ...).
Ref field(Ref t, unsigned i) { return rts::field(rts::eval(t).obj(), i); }
Ref bind_(Ref rec, Ref m, Ref k) { return rts::apply(KB::op_gt_gt_eq(A::S_p1MArray(rec)), m, k); }
Ref then_(Ref rec, Ref m, Ref n) { return rts::apply(KB::op_gt_gt(A::S_p1MArray(rec)), m, n); }

Ref get_elems(Ref extra, Ref marr) { return A::getElems(field(extra, 0), IxInt, marr); }

TEST_P(Mutable, NewListArrayTakesWhatFitsAndLooksOneCellFurther) {
  Ref extra = Kiv::Tuple::Tuple2(rec(), KT::Nil);
  EXPECT_EQ(to_ints(with_array<get_elems>(0, 1, ints({1, 2, 3}), extra)),
            (std::vector<int64_t>{1, 2}));
  // The cell after the second element is looked at; the one after the third is not.
  EXPECT_EQ(raised_tag([&] {
              (void)kiv::force(with_array<get_elems>(0, 1, ints_then_failing({1, 2}, 9), extra));
            }),
            9);
  EXPECT_EQ(to_ints(with_array<get_elems>(0, 1, ints_then_failing({1, 2, 3}, 9), extra)),
            (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(to_ints(with_array<get_elems>(1, 0, KT::Nil, extra)), std::vector<int64_t>{});
  // A short list leaves the rest as newArray_ made it: zero in an ST array of Int, whatever the
  // allocator left in an IO one (the debug build fills new bytes with a pattern).
  Ref short_list = with_array<get_elems>(0, 4, ints({7, 8}), extra);
  rts::RefVector es = kiv::to_vector(short_list);
  ASSERT_EQ(es.size(), 5u);
  EXPECT_EQ(kiv::to_int(es[1]), 8);
  if (unboxed()) {
    if (zero_fill()) {
      EXPECT_EQ(kiv::to_int(es[4]), 0);
    }
  } else {
    EXPECT_EQ(raised_message([&] { rts::demand(es[4]); }), "MArray: undefined array element");
  }
}

// An action is a value that may run again: newListArray's keeps its list, whose walk it hands
// over to the fill, and each run fills a new array from the whole list.
TEST_P(Mutable, NewListArrayRunTwiceFillsTwoArraysFromTheWholeList) {
  Ref extra = Kiv::Tuple::Tuple2(rec(), KT::Nil);
  Ref action = new_list(0, 2, ints({1, 2, 3}));
  Ref elems = rts::closure<get_elems>(extra);
  for (int run = 1; run <= 2; run++)
    EXPECT_EQ(to_ints(run_action(bind_(rec(), action, elems))), (std::vector<int64_t>{1, 2, 3}))
        << "run " << run;
}

// writeArray 9 at the index in extra, then getElems.
Ref write_then_elems(Ref extra, Ref marr) {
  Ref rec = field(extra, 0);
  return then_(rec, A::writeArray(rec, IxInt, marr, field(extra, 1), int_(9)),
               A::getElems(rec, IxInt, marr));
}
Ref read_at(Ref extra, Ref marr) {
  return A::readArray(field(extra, 0), IxInt, marr, field(extra, 1));
}

TEST_P(Mutable, ReadAndWriteCheckTheIndexBeforeTouchingTheArray) {
  for (int64_t i : {0, 2}) {
    Ref extra = Kiv::Tuple::Tuple2(rec(), int_(i));
    std::vector<int64_t> expected = {1, 2, 3};
    expected[i] = 9;
    EXPECT_EQ(to_ints(with_array<write_then_elems>(0, 2, ints({1, 2, 3}), extra)), expected);
    EXPECT_EQ(kiv::to_int(with_array<read_at>(0, 2, ints({1, 2, 3}), extra)), i + 1);
  }
  for (int64_t i : {-1, 3}) {
    Ref extra = Kiv::Tuple::Tuple2(rec(), int_(i));
    EXPECT_NE(raised_message([&] {
                (void)kiv::to_int(with_array<read_at>(0, 2, ints({1, 2, 3}), extra));
              }),
              "");
    EXPECT_NE(raised_message([&] {
                (void)kiv::force(with_array<write_then_elems>(0, 2, ints({1, 2, 3}), extra));
              }),
              "");
  }
}

Ref raise_now_(Ref) {
  kiv::raise(int_(8));
  __builtin_unreachable();
}

// modifyArray' (extra 1 = 1) or modifyArray (0) of element 1 with the function in extra 2,
// trapped; then getElems.
Ref modify_then_elems(Ref extra, Ref marr) {
  Ref rec = field(extra, 0);
  bool strict = kiv::to_int(field(extra, 1)) == 1;
  Ref f = field(extra, 2);
  Ref m = strict ? A::modifyArray_p(rec, IxInt, marr, int_(1), f)
                 : A::modifyArray(rec, IxInt, marr, int_(1), f);
  return then_(rec, m, A::getElems(rec, IxInt, marr));
}

TEST_P(Mutable, ModifyStoresSuspendedOrEvaluated) {
  Ref times10 = kiv::fun<times10_>();
  for (int64_t strict : {0, 1}) {
    Ref extra = Kiv::Tuple::Tuple3(rec(), int_(strict), times10);
    EXPECT_EQ(to_ints(with_array<modify_then_elems>(0, 1, ints({1, 2}), extra)),
              (std::vector<int64_t>{1, 20}));
  }
  // A failing f: modifyArray' raises at once; modifyArray stores the failure, seen when the
  // element is demanded (the unboxed records evaluate what they store, so raise then).
  Ref strict_fail = Kiv::Tuple::Tuple3(rec(), int_(1), kiv::fun<raise_now_>());
  EXPECT_EQ(raised_tag([&] {
              (void)kiv::force(with_array<modify_then_elems>(0, 1, ints({1, 2}), strict_fail));
            }),
            8);
  Ref lazy_fail = Kiv::Tuple::Tuple3(rec(), int_(0), kiv::fun<raise_now_>());
  if (unboxed()) {
    EXPECT_EQ(raised_tag([&] {
                (void)kiv::force(with_array<modify_then_elems>(0, 1, ints({1, 2}), lazy_fail));
              }),
              8);
  } else {
    rts::RefVector es =
        kiv::to_vector(with_array<modify_then_elems>(0, 1, ints({1, 2}), lazy_fail));
    EXPECT_EQ(kiv::to_int(es[0]), 1);
    EXPECT_EQ(raised_tag([&] { rts::demand(es[1]); }), 8);
  }
}

Ref fold_left(Ref extra, Ref marr) {
  return A::foldlMArray_p(field(extra, 0), IxInt, kiv::fun<snoc_>(), KT::Nil, marr);
}
Ref fold_right(Ref extra, Ref marr) {
  return A::foldrMArray_p(field(extra, 0), IxInt, kiv::fun<cons_>(), KT::Nil, marr);
}
Ref ret_snoc(Ref rec, Ref xs, Ref x) {
  return rts::apply(KB::return_(A::S_p1MArray(rec)), KT::op_colon(x, xs));
}
Ref fold_left_m(Ref extra, Ref marr) {
  Ref rec = field(extra, 0);
  return A::foldlMArrayM_p(rec, IxInt, rts::closure<ret_snoc>(rec), field(extra, 1), marr);
}
Ref assocs_of(Ref extra, Ref marr) { return A::getAssocs(field(extra, 0), IxInt, marr); }

TEST_P(Mutable, FoldsAndAssociationsVisitTheElementsInOrder) {
  Ref extra = Kiv::Tuple::Tuple2(rec(), KT::Nil);
  EXPECT_EQ(to_ints(with_array<fold_left>(0, 2, ints({1, 2, 3}), extra)),
            (std::vector<int64_t>{3, 2, 1}));
  EXPECT_EQ(to_ints(with_array<fold_right>(0, 2, ints({1, 2, 3}), extra)),
            (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(to_ints(with_array<fold_left_m>(0, 2, ints({1, 2, 3}), extra)),
            (std::vector<int64_t>{3, 2, 1}));
  // Over no elements the initial accumulator is still evaluated.
  Ref bottom = Kiv::Tuple::Tuple2(rec(), kiv::raising(int_(9)));
  EXPECT_EQ(raised_tag([&] { (void)kiv::force(with_array<fold_left_m>(1, 0, KT::Nil, bottom)); }),
            9);
  rts::RefVector as = kiv::to_vector(with_array<assocs_of>(4, 5, ints({1, 2}), extra));
  ASSERT_EQ(as.size(), 2u);
  EXPECT_EQ(kiv::to_int(field(as[1], 0)), 5);
  EXPECT_EQ(kiv::to_int(field(as[1], 1)), 2);
}

Ref map_then_elems(Ref extra, Ref marr) {
  Ref rec = field(extra, 0);
  Ref k = rts::closure<get_elems>(extra);
  return bind_(rec, A::mapArray(rec, rec, IxInt, kiv::fun<times10_>(), marr), k);
}
Ref shifted_by(Ref d, Ref i) { return int_(kiv::to_int(i) + kiv::to_int(d)); }
Ref indices_then_elems(Ref extra, Ref marr) {
  Ref rec = field(extra, 0);
  Ref g = rts::closure<shifted_by>(field(extra, 1));
  Ref k = rts::closure<get_elems>(extra);
  return bind_(rec, A::mapIndices(rec, IxInt, IxInt, bounds(0, 1), g, marr), k);
}

TEST_P(Mutable, MapArrayAndMapIndicesMakeNewArrays) {
  Ref extra = Kiv::Tuple::Tuple2(rec(), int_(1));
  EXPECT_EQ(to_ints(with_array<map_then_elems>(0, 2, ints({1, 2, 3}), extra)),
            (std::vector<int64_t>{10, 20, 30}));
  EXPECT_EQ(to_ints(with_array<map_then_elems>(1, 0, KT::Nil, extra)), std::vector<int64_t>{});
  // New 0..1 from old 1..2; a shift of 2 leads outside the source at the second index.
  EXPECT_EQ(to_ints(with_array<indices_then_elems>(0, 2, ints({1, 2, 3}), extra)),
            (std::vector<int64_t>{2, 3}));
  Ref too_far = Kiv::Tuple::Tuple2(rec(), int_(2));
  EXPECT_NE(raised_message([&] {
              (void)kiv::force(with_array<indices_then_elems>(0, 2, ints({1, 2, 3}), too_far));
            }),
            "");
}

int64_t generated[8];
int generated_count;
Ref gen_logged(Ref rec, Ref i) {
  generated[generated_count++] = kiv::to_int(i);
  return rts::apply(KB::return_(A::S_p1MArray(rec)), int_(kiv::to_int(i) * 2));
}

TEST_P(Mutable, NewGenArrayRunsTheGeneratorOncePerIndexInOrder) {
  generated_count = 0;
  Ref gen = A::newGenArray(rec(), IxInt, bounds(1, 3), rts::closure<gen_logged>(rec()));
  Ref es = run_both<get_elems>(gen, Kiv::Tuple::Tuple2(rec(), KT::Nil));
  EXPECT_EQ(to_ints(es), (std::vector<int64_t>{2, 4, 6}));
  EXPECT_EQ(std::vector<int64_t>(generated, generated + generated_count),
            (std::vector<int64_t>{1, 2, 3}));
}

}  // namespace
