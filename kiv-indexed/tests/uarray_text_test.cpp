// Equality, ordering and the textual form of UArray: the comparison by offsets for Int indices
// against the one over association lists, the precedence rules of the text, and a reader that
// keeps every parse and builds the array only when it is demanded.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "Data/Array/Base/Textual.hpp"
#include "Kiv/Classes.hpp"
#include "Kiv/Internal/Read.hpp"
#include "Kiv/Internal/Show.hpp"
#include "generic_fixture.hpp"

namespace {

using namespace generic_test;
namespace KC = Kiv::Classes;
namespace Read = Kiv::Internal::Read;
namespace Show = Kiv::Internal::Show;

const Ref& IU = A::IArray_UArray_Int;

// listArray places the elements in order from l. With l=1 and u=0 the array is empty.
Ref uarray(int64_t l, int64_t u, const std::vector<int64_t>& v) {
  return A::listArray(IU, IxInt, bounds(l, u), ints(v));
}
// Indexes by the Ordering's constructor tag: tags 1, 2 and 3 give 'L', 'E' and 'G', and index 0 is
// '?'.
char ordering_name(Ref o) { return "?LEG"[rts::eval(o).tag()]; }
char cmp(Ref a, Ref b) { return ordering_name(A::cmpUArray(IU, IxInt, KC::Ord_Int, a, b)); }
// The comparison by offsets takes no Ix record, unlike cmp, which goes through the Ix-based
// comparison over association lists.
char cmp_int(Ref a, Ref b) { return ordering_name(A::cmpIntUArray(IU, KC::Ord_Int, a, b)); }
bool eq(Ref a, Ref b) { return kiv::to_bool(A::eqUArray(IU, IxInt, KC::Eq_Int, a, b)); }

struct Arr {
  int64_t l, u;
  std::vector<int64_t> es;
};

// Empty arrays are equal whatever their bounds and come before any non-empty one. Among non-empty
// arrays the lower bounds decide first, then the elements in order, and a prefix comes first. Each
// case also checks that swapping the operands reverses L and G.
TEST(UArrayOrder, EqualityAndBothComparisons) {
  struct Case {
    Arr a, b;
    bool equal;
    char order;
  } cases[] = {
      {{1, 0, {}}, {10, 3, {}}, true, 'E'},                // empty arrays: bounds not looked at
      {{1, 0, {}}, {0, 0, {4}}, false, 'L'},               // empty before non-empty
      {{0, 2, {1, 2, 3}}, {1, 3, {1, 2, 3}}, false, 'L'},  // lower bounds decide
      {{1, 3, {9, 9, 9}}, {0, 2, {1, 1, 1}}, false, 'G'},  // whatever the elements
      {{0, 1, {5, 6}}, {0, 2, {5, 6, 7}}, false, 'L'},     // a prefix is smaller
      {{0, 2, {5, 6, 7}}, {0, 2, {5, 8, 0}}, false, 'L'},
      {{0, 2, {5, 6, 7}}, {0, 2, {5, 6, 7}}, true, 'E'},
  };
  for (auto& c : cases) {
    Ref a = uarray(c.a.l, c.a.u, c.a.es), b = uarray(c.b.l, c.b.u, c.b.es);
    EXPECT_EQ(eq(a, b), c.equal);
    EXPECT_EQ(cmp(a, b), c.order);
    EXPECT_EQ(cmp_int(a, b), c.order);
    char swapped = c.order == 'L' ? 'G' : c.order == 'G' ? 'L' : 'E';
    EXPECT_EQ(cmp(b, a), swapped);
    EXPECT_EQ(cmp_int(b, a), swapped);
  }
}

TEST(UArrayOrder, TheComparisonByOffsetsAgreesWithTheGenericOne) {
  // A fixed seed keeps the runs repeatable. Lower bounds 0..2, lengths 0..3 and elements -1..1
  // make equal bounds, prefixes and ties common; a length of 0 gives upper = l-1, an empty array.
  std::mt19937 rng(7);
  auto random_array = [&] {
    int64_t l = rng() % 3, n = rng() % 4;
    std::vector<int64_t> es;
    for (int64_t k = 0; k < n; k++) es.push_back(int64_t(rng() % 3) - 1);
    return Arr{l, l + n - 1, es};
  };
  for (int i = 0; i < 400; i++) {
    Arr x = random_array(), y = random_array();
    Ref a = uarray(x.l, x.u, x.es), b = uarray(y.l, y.u, y.es);
    ASSERT_EQ(cmp_int(a, b), cmp(a, b)) << x.l << ".." << x.u << " vs " << y.l << ".." << y.u;
  }
}

TEST(UArrayOrder, InstanceOperationsSwapOperandsAndReturnTheArraysThemselves) {
  Ref ord = A::Ord_UArray(IxInt, KC::Ord_Int, IU);
  // a and b are equal but distinct objects, so the bits show which operand max and min return: max
  // gives the second and min the first.
  Ref a = rts::eval(uarray(0, 1, {1, 2})), b = rts::eval(uarray(0, 1, {1, 2}));
  EXPECT_EQ(rts::apply(KC::max(ord), a, b).bits, b.bits);
  EXPECT_EQ(rts::apply(KC::min(ord), a, b).bits, a.bits);
  EXPECT_TRUE(kiv::to_bool(rts::apply(KC::op_lt_eq(ord), a, b)));
  EXPECT_TRUE(kiv::to_bool(rts::apply(KC::op_gt_eq(ord), a, b)));
  EXPECT_FALSE(kiv::to_bool(rts::apply(KC::op_lt(ord), a, b)));
  EXPECT_TRUE(kiv::to_bool(rts::apply(KC::op_eq_eq(KC::S_p1Ord(ord)), a, b)));
  // An element order that answers GT both ways: a < b and a > b are both true.
  Ref ordd = A::Ord_UArray(IxInt, KC::Ord_Double, A::IArray_UArray_Double);
  auto one = [](double d) {
    return A::listArray(A::IArray_UArray_Double, IxInt, bounds(0, 0), kiv::make_list({KT::D_h(d)}));
  };
  // NaN compares as GT against 1.0 both ways, so the derived < and > both answer true.
  Ref nan = one(std::nan("")), x = one(1.0);
  EXPECT_TRUE(kiv::to_bool(rts::apply(KC::op_lt(ordd), nan, x)));
  EXPECT_TRUE(kiv::to_bool(rts::apply(KC::op_gt(ordd), nan, x)));
}

std::string text(Ref s) { return kiv::to_string(s); }
// Applies showsPrec at precedence p and appends the text after.
std::string shows(Ref show, int64_t p, Ref arr, const char* after = "") {
  return text(rts::apply(Show::showsPrec(show), int_(p), arr, kiv::make_string(after)));
}

TEST(UArrayText, ShowsWithThePrecedenceRules) {
  Ref show = A::Show_UArray(IxInt, Show::Show_Int, Show::Show_Int, IU);
  Ref arr = uarray(1, 3, {10, 20, 30});
  EXPECT_EQ(text(rts::apply(Show::show(show), arr)), "array (1,3) [(1,10),(2,20),(3,30)]");
  // At precedence 10 there are no parentheses; at 11 the whole form is wrapped. Negative numbers
  // appear bare inside the tuples, and showList joins its items with commas and no spaces.
  EXPECT_EQ(shows(show, 10, arr, "!"), "array (1,3) [(1,10),(2,20),(3,30)]!");
  EXPECT_EQ(shows(show, 11, arr, "!"), "(array (1,3) [(1,10),(2,20),(3,30)])!");
  EXPECT_EQ(shows(show, 0, uarray(-2, -2, {-5})), "array (-2,-2) [(-2,-5)]");
  EXPECT_EQ(text(rts::apply(Show::show(show), uarray(1, 0, {}))), "array (1,0) []");
  Ref two = kiv::make_list({uarray(0, 0, {1}), uarray(1, 0, {})});
  EXPECT_EQ(text(rts::apply(Show::showList(show), two, kiv::make_string("."))),
            "[array (0,0) [(0,1)],array (1,0) []].");
  EXPECT_EQ(text(rts::apply(Show::showList(show), KT::Nil, KT::Nil)), "[]");
}

Ref read_rec() { return A::Read_UArray(IxInt, Read::Read_Int, Read::Read_Int, IU); }
// The readings of s at precedence p: (elements, rest) of each.
std::vector<std::pair<std::vector<int64_t>, std::string>> readings(int64_t p, const char* s) {
  // Each reading is a pair of the array and the rest of the input; the array's elements are forced
  // through elems.
  std::vector<std::pair<std::vector<int64_t>, std::string>> out;
  Ref rs = rts::apply(Read::readsPrec(read_rec()), int_(p), kiv::make_string(s));
  for (Ref r : kiv::to_vector(rs)) {
    Ref arr = rts::field(rts::eval(r).obj(), 0);
    out.push_back({to_ints(A::elems(IU, IxInt, arr)), text(rts::field(rts::eval(r).obj(), 1))});
  }
  return out;
}

TEST(UArrayText, ReadsTheFormInAnyParenthesesAndRoundTrips) {
  using R = std::vector<std::pair<std::vector<int64_t>, std::string>>;
  EXPECT_EQ(readings(0, "array (1,3) [(1,10),(2,20),(3,30)] rest"), (R{{{10, 20, 30}, " rest"}}));
  // Leading spaces are skipped and the bounds may follow array directly. Offset 0 is never
  // assigned and reads as 0.
  EXPECT_EQ(readings(0, "  array(0,1) [ (1, 4) ]"), (R{{{0, 4}, ""}}));
  // At precedence 11 the form must be in parentheses, to any depth.
  EXPECT_EQ(readings(11, "array (0,0) [(0,1)]"), R{});
  EXPECT_EQ(readings(11, "(array (0,0) [(0,1)])"), (R{{{1}, ""}}));
  EXPECT_EQ(readings(11, "((array (0,0) [(0,1)]))"), (R{{{1}, ""}}));
  // Index 0 is given twice and the later value, 2, wins; the unassigned slots read as 0.
  EXPECT_EQ(readings(0, "array (0,2) [(0,1),(0,2)]"), (R{{{2, 0, 0}, ""}}));
  for (const char* bad : {"arrays (0,0) []", "5", "array (0,0)", "list (0,0) []"})
    EXPECT_EQ(readings(0, bad), R{}) << bad;
  // Round trip through the instance records.
  Ref show = A::Show_UArray(IxInt, Show::Show_Int, Show::Show_Int, IU);
  // The round trip covers negative bounds, an empty range and the smallest Int.
  for (Ref arr : {uarray(-3, -1, {7, -8, 9}), uarray(4, 3, {}), uarray(0, 0, {INT64_MIN})}) {
    Ref s = rts::apply(Show::show(show), arr);
    Ref back = Read::read(read_rec(), s);
    EXPECT_TRUE(eq(back, arr)) << text(s);
  }
}

TEST(UArrayText, AParsedArrayRaisesItsIndexErrorOnlyWhenDemanded) {
  // Index 7 lies outside (0,1), yet the parse still yields one result. The error is raised only
  // when the array is demanded.
  Ref rs =
      rts::apply(Read::readsPrec(read_rec()), int_(0), kiv::make_string("array (0,1) [(7,1)]"));
  rts::RefVector found = kiv::to_vector(rs);
  ASSERT_EQ(found.size(), 1u);
  Ref arr = rts::field(rts::eval(found[0]).obj(), 0);
  EXPECT_NE(raised_message([&] { rts::demand(arr); }), "");
}

}  // namespace
