// Tuple and unit records: operand evaluation order, one component call per component, NaN at the
// last component, ties, and the suspended Eq record of an Ord record.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "classes_fixtures.hpp"

namespace {

using namespace fixtures;
using namespace Kiv::Classes;
namespace KT = Kiv::Types;

// ---- Fixtures: any size through the function values ---------------------------------------------

// The fixtures keep references in rts::RefVector, never in a std::vector: these tests allocate
// enough for a collection to happen between building a value and using it.
Ref apply_all(Ref f, const rts::RefVector& args) {
  // The buffer holds kMaxArity words, so args must not be longer than that.
  rts::Word words[rts::kMaxArity];
  for (size_t i = 0; i < args.size(); i++) words[i] = args[i].bits;
  rts::Word result;
  // The last argument asks for one result word, which is then rewrapped as a Ref.
  rts::apply_words(f, words, unsigned(args.size()), &result, 1);
  return Ref{result};
}

// Entry n: the constructor and the two dictionary functions of the n-component instance.
struct Family {
  // These are the constructor, the Eq dictionary function and the Ord dictionary function of one
  // tuple size.
  Ref con, eq, ord;
};
Family family(size_t n) {
  using namespace Kiv::Tuple;
  // This gives the Solo_closure spelling that the macro produces for the one-component instance a
  // meaning: that constructor is MkSolo_closure.
  const Ref Solo_closure = MkSolo_closure;
  // Entry 0 is left empty so that table[n] is the n-component instance. An n past the listed
  // instances is out of range.
  static const Family table[] = {{},
#define KIV_FAMILY(Name, N) {Name##_closure, Eq_##Name##_closure, Ord_##Name##_closure},
                                 KIV_TUPLE_INSTANCES(KIV_FAMILY)
#undef KIV_FAMILY
  };
  return table[n];
}

Ref tuple(const rts::RefVector& components) {
  return apply_all(family(components.size()).con, components);
}
Ref eq_record(size_t n, Ref component) {
  // Every component gets the same dictionary, so one counted or failing dictionary covers all
  // positions.
  return apply_all(family(n).eq, rts::RefVector(n, component));
}
Ref ord_record(size_t n, Ref component) {
  return apply_all(family(n).ord, rts::RefVector(n, component));
}

Ref int_tuple(std::initializer_list<int64_t> values) {
  rts::RefVector c;
  for (int64_t v : values) c.push_back(I(v));
  return tuple(c);
}

// An n-tuple of Ints, all 1 but the given last values.
Ref ints_tuple(size_t n, std::initializer_list<Ref> last) {
  // last must not be longer than n. For example, n = 3 with last {I(2)} gives (1, 1, 2).
  rts::RefVector c(n - last.size(), I(1));
  c.insert(c.end(), last);
  return tuple(c);
}

const size_t kSizes[] = {1, 2, 3, 15};

// ---- Stage 1: the operands ---------------------------------------------------------------------

TEST(TupleOrder, BothOperandsAreEvaluatedFirstInTheOrderOfTheOperation) {
  // Size 0 is covered by the unit record, since the tuple table has no entry for it.
  for (size_t n : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(15)}) {
    Ref ord = n == 0 ? Ord_Unit : ord_record(n, Ord_Int);
    for (const Op& op : kOps) {
      std::string name = op.name;
      // y is evaluated first always for >, and for <=, max and min on every size except 2. Every
      // other operation evaluates x first. For example, "<=" on 3 components expects failure 2.
      bool y_first = name == ">" || ((name == "<=" || name == "max" || name == "min") && n != 2);
      // Both operands fail, so the code that surfaces tells which one was evaluated first.
      EXPECT_EQ(failure([&] { run(ord, op, fails(1), fails(2)); }), y_first ? 2 : 1)
          << n << " components, " << name;
    }
  }
}

TEST(TupleOrder, TheDecidingComponentEndsTheWalk) {
  for (size_t n : kSizes) {
    Ref ord = ord_record(n, Ord_Int);
    std::string size = std::to_string(n) + " components";
    // The first differing component decides; those after it fail if touched.
    if (n >= 2) {
      Ref x = tuple([&] {
        // Only component 0 is readable. It compares 1 against 2 and must give LT without touching
        // the failing rest.
        rts::RefVector c(n, fails(3));
        c[0] = I(1);
        return c;
      }());
      Ref y = tuple([&] {
        rts::RefVector c(n, fails(4));
        c[0] = I(2);
        return c;
      }());
      check_order(size + ", first decides", ord, x, y, KT::LT);
    }
    check_order(size + ", last decides", ord, ints_tuple(n, {I(2)}), ints_tuple(n, {I(1)}), KT::GT);
    // Wrapping y shows that a suspended operand is evaluated before its components are compared.
    check_order(size + ", equal", ord, ints_tuple(n, {I(5)}), later(ints_tuple(n, {I(5)})), KT::EQ);
  }
}

TEST(TupleOrder, AnOperandThatFailsFailsTheOperationEvenWhenTheFirstComponentDecides) {
  Ref ord = ord_record(2, Ord_Int);
  // Although (1,1) could decide nothing, the failing operand is still evaluated, so its code 6
  // comes back.
  EXPECT_EQ(failure([&] { rts::apply(compare(ord), tuple({I(1), I(1)}), fails(6)); }), 6);
  EXPECT_EQ(failure([&] { rts::apply(op_eq_eq(S_p1Ord(ord)), fails(5), tuple({I(1), I(1)})); }), 5);
}

// ---- Stage 2: one component call per component --------------------------------------------------

TEST(TupleOrder, EachComponentCostsOneCallAndOnlyTheLastUsesLessOrEquality) {
  struct Case {
    const char* op;
    std::initializer_list<int64_t> x, y;
    Calls expected;
  } cases[] = {
      {"compare", {1, 2, 3}, {1, 2, 4}, {.compare = 3}},
      {"compare", {1, 5, 3}, {1, 2, 3}, {.compare = 2}},
      {"<", {1, 2, 3}, {1, 2, 4}, {.compare = 2, .lt = 1}},
      {"<=", {1, 2, 3}, {1, 2, 4}, {.compare = 2, .lt = 1}},
      {">", {1, 2, 3}, {1, 2, 4}, {.compare = 2, .lt = 1}},
      {">=", {0, 2, 3}, {1, 2, 4}, {.compare = 1}},
      {"max", {1, 2, 3}, {1, 2, 3}, {.compare = 2, .lt = 1}},
      {"min", {1, 2, 3}, {1, 2, 3}, {.compare = 2, .lt = 1}},
      {"==", {1, 2, 3}, {1, 2, 3}, {.eq = 3}},
      {"==", {1, 5, 3}, {1, 2, 3}, {.eq = 2}},
      {"/=", {1, 2, 3}, {1, 2, 3}, {.eq = 3}},
  };
  for (const Case& c : cases) {
    Calls calls;
    // The same counting dictionary serves all three components, so the counts add up across
    // positions.
    Ref ord = ord_record(3, counted_ord(Ord_Int, calls));
    const Op& op = *std::find_if(std::begin(kOps), std::end(kOps),
                                 [&](const Op& o) { return std::string(o.name) == c.op; });
    run(ord, op, int_tuple(c.x), int_tuple(c.y));
    const Calls& e = c.expected;
    // All nine counters are compared at once, so an operation that was not expected shows up as a
    // mismatch.
    EXPECT_EQ(std::vector<int>({calls.eq, calls.ne, calls.compare, calls.lt, calls.le, calls.gt,
                                calls.ge, calls.max, calls.min}),
              std::vector<int>({e.eq, e.ne, e.compare, e.lt, e.le, e.gt, e.ge, e.max, e.min}))
        << c.op;
  }
}

// ---- NaN ---------------------------------------------------------------------------------------
// Double components: compare says GT and <, == say False when a NaN takes part, so the answer
// depends on which component operation a tuple operation uses where.

enum Want { kFalse, kTrue, kLT, kEQ, kGT, kX, kY };

TEST(TupleOrder, NaNComponentsFollowTheComponentOperationsInUse) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* op;
    std::vector<double> x, y;
    Want want;
  } cases[] = {
      {"compare", {kNaN, 0}, {1, 0}, kGT},
      {"compare", {1, 0}, {kNaN, 0}, kGT},
      {"<", {kNaN, 0}, {1, 0}, kFalse},
      {"<", {1, 0}, {kNaN, 0}, kFalse},
      {">", {kNaN, 0}, {1, 0}, kFalse},
      {">=", {kNaN, 0}, {1, 0}, kTrue},
      {"<=", {kNaN, 0}, {1, 0}, kTrue},
      {"==", {kNaN, 0}, {kNaN, 0}, kFalse},
      {"/=", {kNaN, 0}, {kNaN, 0}, kTrue},
      {"max", {kNaN, 0}, {1, 0}, kY},
      {"max", {1, 0}, {kNaN, 0}, kY},
      {"min", {kNaN, 0}, {1, 0}, kX},
      {"min", {1, 0}, {kNaN, 0}, kX},
      {">=", {0, kNaN}, {0, 1}, kTrue},
      {">=", {kNaN}, {1}, kTrue},
      {"compare", {kNaN}, {1}, kGT},
      {"<", {1, kNaN, 0}, {1, 2, 0}, kFalse},
      {">=", {1, 2, kNaN}, {1, 2, 1}, kTrue},
  };
  for (const Case& c : cases) {
    rts::RefVector xs, ys;
    for (double v : c.x) xs.push_back(D(v));
    for (double v : c.y) ys.push_back(D(v));
    // The record's size follows the case, so each case gets a record with one Double dictionary
    // per component.
    Ref x = tuple(xs), y = tuple(ys), ord = ord_record(xs.size(), Ord_Double);
    // This is indexed in the order of Want. kX and kY stand for the operand tuples themselves, so
    // max and min are checked by identity.
    Ref wanted[] = {KT::False, KT::True, KT::LT, KT::EQ, KT::GT, x, y};
    const Op& op = *std::find_if(std::begin(kOps), std::end(kOps),
                                 [&](const Op& o) { return std::string(o.name) == c.op; });
    // For example, compare of (NaN,0) against (1,0) asks component compare, which answers GT with
    // NaN on either side, so the tuple says GT.
    EXPECT_EQ(rts::eval(run(ord, op, x, y)), wanted[c.want]) << c.op << " case " << (&c - cases);
    // The > field is < with the operands exchanged, whatever the components.
    EXPECT_EQ(rts::eval(rts::apply(op_gt(ord), x, y)), rts::eval(rts::apply(op_lt(ord), y, x)));
  }
}

// ---- The Eq record of an Ord record ------------------------------------------------------------

TEST(TupleRecords, BuildingEvaluatesNothingAndTheEqRecordIsBuiltOnceLastComponentFirst) {
  // Building from three failing dictionaries must evaluate none of them.
  Ref lazy = Ord_Tuple3(fails(1), fails(2), fails(3));
  // A result of 0 means that nothing failed.
  EXPECT_EQ(failure([&] { Eq_Tuple2(fails(1), fails(2)); }), 0);
  // The Eq record is made from the components' Eq records starting with the last one, so the code
  // is 3.
  EXPECT_EQ(failure([&] { S_p1Ord(lazy); }), 3);

  Ref ord = ord_record(2, Ord_Double);
  Ref eq = S_p1Ord(ord);
  // The Eq record is built once per Ord record and shared, while a second Ord record builds its
  // own.
  EXPECT_EQ(S_p1Ord(ord), eq);
  EXPECT_NE(S_p1Ord(ord_record(2, Ord_Double)), eq);
  Ref direct = eq_record(2, Eq_Double);
  // The NaN pair checks that both records reach Double equality the same way.
  for (auto [a, b] : std::initializer_list<std::pair<double, double>>{{1, 1}, {1, 2}, {NAN, NAN}}) {
    Ref x = tuple({D(a), D(0)}), y = tuple({D(b), D(0)});
    EXPECT_EQ(rts::eval(rts::apply(op_eq_eq(eq), x, y)),
              rts::eval(rts::apply(op_eq_eq(direct), x, y)));
    EXPECT_EQ(rts::eval(rts::apply(op_slash_eq(eq), x, y)),
              rts::eval(rts::apply(op_slash_eq(direct), x, y)));
  }
}

// ---- Unit --------------------------------------------------------------------------------------

TEST(UnitOrder, EveryOperationGivesItsConstantAndSharesTwoFunctions) {
  Ref unit = Kiv::Tuple::Unit;
  check_order("unit", Ord_Unit, later(unit), unit, KT::EQ);
  EXPECT_EQ(S_p1Ord(Ord_Unit), Eq_Unit);
  // Every unit operation answers a constant, so >= can reuse the == function of Eq_Unit, and min
  // and max are one function.
  EXPECT_EQ(op_gt_eq(Ord_Unit), Eq_Unit_op_eq_eq_closure);
  EXPECT_EQ(min(Ord_Unit), max(Ord_Unit));
}

}  // namespace
