// Class records: selectors, the class defaults (which operation, how often, ties), connectives.
#include "classes_fixtures.hpp"

namespace {

using namespace fixtures;
using namespace Kiv::Classes;
using Kiv::Types::EQ;
using Kiv::Types::False;
using Kiv::Types::GT;
using Kiv::Types::LT;
using Kiv::Types::True;

// ---- Selectors ---------------------------------------------------------------------------------

TEST(ClassSelectors, EachSelectorGivesItsFieldOfAnUnevaluatedRecord) {
  Ref f[9];
  for (int i = 0; i < 9; i++) f[i] = konst_op(I(i));  // nine distinct function values
  // Both records are built suspended, so every selector below has to evaluate its argument before
  // it can read a field.
  Ref eq = later(C_Eq(f[0], f[1]));
  // The first field is the Eq record, kept suspended; f[2] to f[8] fill compare, <, <=, >, >=, max
  // and min in that order, which the case table mirrors.
  Ref ord = later(C_Ord(eq, f[2], f[3], f[4], f[5], f[6], f[7], f[8]));
  struct Case {
    Ref (*select)(Ref);
    Ref record;
    Ref field;
  } cases[] = {{op_eq_eq, eq, f[0]},  {op_slash_eq, eq, f[1]}, {compare, ord, f[2]},
               {op_lt, ord, f[3]},    {op_lt_eq, ord, f[4]},   {op_gt, ord, f[5]},
               {op_gt_eq, ord, f[6]}, {max, ord, f[7]},        {min, ord, f[8]}};
  // Each selector must return the stored function value itself. The nine distinct values let
  // identity show which field was read.
  for (const Case& c : cases) EXPECT_EQ(c.select(c.record), c.field);
  // The superclass selector evaluates the stored Eq record, so it is matched against the evaluated
  // eq rather than the suspension.
  EXPECT_EQ(S_p1Ord(ord), rts::eval(eq));
  EXPECT_EQ(rts::apply(op_lt_closure, ord), f[3]);  // the selectors are function values too
}

// Counts the runs of build_eq_record. The test that reads it resets it first, because other tests
// could also build through it.
int superclass_builds = 0;
Ref build_eq_record() {
  superclass_builds++;
  return C_Eq(eqInt_closure, neInt_closure);
}

TEST(ClassSelectors, SuspendedSuperclassIsBuiltOnceAndShared) {
  superclass_builds = 0;
  Ref ord = C_Ord(rts::thunk<build_eq_record>(), compareInt_closure, ltInt_closure, leInt_closure,
                  gtInt_closure, geInt_closure, Ord_Int_max_closure, Ord_Int_min_closure);
  // Building the Ord record must not force its suspended superclass.
  EXPECT_EQ(superclass_builds, 0);
  Ref first = S_p1Ord(ord);
  // The second selection returns the object the first one built, and the count stays at 1.
  EXPECT_EQ(S_p1Ord(ord), first);
  EXPECT_EQ(superclass_builds, 1);
}

TEST(ClassSelectors, IpGivesTheParameterItself) {
  Ref v = I(7);
  EXPECT_EQ(ip(v), v);
  // A suspended parameter comes back evaluated, as the very object it wraps.
  EXPECT_EQ(ip(later(v)), v);
}

// ---- Defaults ----------------------------------------------------------------------------------
// Records of Int whose operations are all defaults but one, each operation counted.

struct DefaultsTest : ::testing::Test {
  // Every case zeroes these counters before it runs, so each count belongs to one call.
  Calls calls;
  // Roots: the fixture lives in memory the collector does not scan.
  rts::Root on_le;       // own <= (and ==); every other Ord operation a default
  rts::Root on_compare;  // own compare; every other Ord operation a default

  void SetUp() override {
    Ref eq = C_Eq(counted(eqInt_closure, &calls.eq), counted(neInt_closure, &calls.ne));
    Ref le = counted(leInt_closure, &calls.le);
    Ref cmp = counted(compareInt_closure, &calls.compare);
    // Here only <= is counted, so any other operation that gets used can reach the counters only
    // through eq or <=.
    on_le.set(C_Ord(eq, Ord_default_compare_closure, Ord_default_op_lt_closure, le,
                    Ord_default_op_gt_closure, Ord_default_op_gt_eq_closure,
                    Ord_default_max_closure, Ord_default_min_closure));
    on_compare.set(C_Ord(eq, cmp, Ord_default_op_lt_closure, Ord_default_op_lt_eq_closure,
                         Ord_default_op_gt_closure, Ord_default_op_gt_eq_closure,
                         Ord_default_max_closure, Ord_default_min_closure));
  }
};

TEST_F(DefaultsTest, CompareAsksEqualityThenAtMostOnceLessOrEqual) {
  struct Case {
    int64_t x, y;
    Ref expected;
    int le_calls;
  } cases[] = {{3, 3, EQ, 0}, {2, 3, LT, 1}, {4, 3, GT, 1}};
  for (const Case& c : cases) {
    calls = {};
    EXPECT_EQ(Ord_default_compare(on_le.get(), I(c.x), I(c.y)), c.expected) << c.x << " " << c.y;
    EXPECT_EQ(calls.eq, 1);
    EXPECT_EQ(calls.le, c.le_calls);
    EXPECT_EQ(calls.ne + calls.compare, 0);
  }
}

TEST_F(DefaultsTest, OrderDefaultsMakeOneCallOfTheirOperation) {
  // Ord default <= goes through compare; the others through <=, some with the operands exchanged.
  struct Case {
    Ref (*op)(Ref, Ref, Ref);
    bool on_compare;
    int64_t x, y;
    Ref expected;
  } cases[] = {
      {Ord_default_op_lt_eq, true, 3, 3, True},   {Ord_default_op_lt_eq, true, 4, 3, False},
      {Ord_default_op_lt_eq, true, 2, 3, True},   {Ord_default_op_lt, false, 3, 3, False},
      {Ord_default_op_lt, false, 2, 3, True},     {Ord_default_op_gt, false, 3, 3, False},
      {Ord_default_op_gt, false, 4, 3, True},     {Ord_default_op_gt_eq, false, 3, 3, True},
      {Ord_default_op_gt_eq, false, 2, 3, False}, {Ord_default_op_gt_eq, false, 4, 3, True},
  };
  for (const Case& c : cases) {
    calls = {};
    // Only the <= cases run on on_compare, because that is the one default that goes through
    // compare.
    Ref r = c.op(c.on_compare ? on_compare.get() : on_le.get(), I(c.x), I(c.y));
    EXPECT_EQ(shared_bool(r), c.expected) << c.x << " " << c.y;
    EXPECT_EQ(c.on_compare ? calls.compare : calls.le, 1);
    EXPECT_EQ(calls.eq + calls.ne + (c.on_compare ? calls.le : calls.compare), 0);
  }
}

// The five calls here each ask <= exactly once, which the counter checks at the end.
TEST_F(DefaultsTest, MaxAndMinReturnAnArgumentItselfAndTheTieGoesToMaxsSecond) {
  Ref three = I(3), other_three = I(3), two = I(2);
  // On a tie, max gives its second argument and min gives its first, told apart by object identity
  // with two separate boxes of 3.
  EXPECT_EQ(Ord_default_max(on_le.get(), three, other_three), other_three);
  EXPECT_EQ(Ord_default_min(on_le.get(), three, other_three), three);
  EXPECT_EQ(Ord_default_max(on_le.get(), two, three), three);
  EXPECT_EQ(Ord_default_max(on_le.get(), three, two), three);
  EXPECT_EQ(Ord_default_min(on_le.get(), three, two), two);
  EXPECT_EQ(calls.le, 5);
  // An operand no operation looks at stays untouched: <= of this record never evaluates y.
  Ref lazy = C_Ord(Eq_Int, compareInt_closure, ltInt_closure, konst_op(True), gtInt_closure,
                   geInt_closure, Ord_default_max_closure, Ord_default_min_closure);
  // min returns x when x <= y holds. The constant True answers without evaluating y, so fails(1)
  // is never demanded.
  EXPECT_EQ(Ord_default_min(lazy, three, fails(1)), three);
}

TEST(EqDefaults, EachNegatesTheOtherOperation) {
  int eqs = 0, nes = 0;
  Ref own_eq = C_Eq(counted(eqInt_closure, &eqs), Eq_default_op_slash_eq_closure);
  Ref own_ne = C_Eq(Eq_default_op_eq_eq_closure, counted(neInt_closure, &nes));
  // Each default makes one call of the other, counted operation, and negates what it returns.
  EXPECT_EQ(Eq_default_op_slash_eq(own_eq, I(1), I(1)), False);
  EXPECT_EQ(Eq_default_op_slash_eq(own_eq, I(1), I(2)), True);
  EXPECT_EQ(Eq_default_op_eq_eq(own_ne, I(1), I(1)), True);
  EXPECT_EQ(Eq_default_op_eq_eq(own_ne, I(1), I(2)), False);
  EXPECT_EQ(eqs, 2);
  EXPECT_EQ(nes, 2);
}

// ---- Connectives -------------------------------------------------------------------------------

TEST(Connectives, SecondOperandIsUntouchedWhenTheFirstDecidesAndIsTheResultOtherwise) {
  Ref e = fails(9);
  // The first operand decides, so e, which would fail with 9 if evaluated, must stay untouched.
  EXPECT_EQ(op_amp_amp(False, e), False);
  EXPECT_EQ(op_bar_bar(True, e), True);
  // When the first operand does not decide, the result is e itself, still unevaluated.
  EXPECT_EQ(op_amp_amp(later(True), e), e);
  EXPECT_EQ(op_bar_bar(later(False), e), e);
  // A failing first operand fails the whole connective with its own code, and e is still never
  // reached.
  EXPECT_EQ(failure([&] { op_amp_amp(fails(1), e); }), 1);
  EXPECT_EQ(not_(later(True)), False);
  EXPECT_EQ(not_(False), True);
  EXPECT_EQ(rts::apply(op_amp_amp_closure, True, False), False);
}

}  // namespace
