// Records of the primitive types: orders at the edges, IEEE values, Bool's operand results, and
// which operand each operation evaluates first.
#include <cmath>
#include <limits>

#include "classes_fixtures.hpp"

namespace {

using namespace fixtures;
using namespace Kiv::Classes;
namespace KT = Kiv::Types;

Ref tycon(uint64_t high, uint64_t low) {
  // Module, name and kind are never looked at: make them fail if they were.
  return KT::TyCon(high, low, fails(91), fails(92), 0, fails(93));
}

// ---- Total orders ------------------------------------------------------------------------------
// Each case gives x, y and compare x y; every operation of the record must agree with it, and max
// and min must return the very boxes they were given (the second for max on a tie, the first for
// min).

struct OrderCase {
  const char* what;
  Ref ord, x, y, expected;
};

TEST(PrimitiveOrders, EveryOperationAgreesWithCompareAndTiesPickTheRightBox) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr uint64_t kTop = std::numeric_limits<uint64_t>::max();
  const OrderCase cases[] = {
      {"Int extremes", Ord_Int, I(kMin), I(kMax), KT::LT},
      {"Int -1, 0", Ord_Int, I(-1), I(0), KT::LT},
      {"Int equal", Ord_Int, I(5), I(5), KT::EQ},
      {"Word 0, 2^64-1", Ord_Word, W(0), W(kTop), KT::LT},
      {"Word 2^64-1, 0", Ord_Word, W(kTop), W(0), KT::GT},
      {"Word equal", Ord_Word, W(kTop), W(kTop), KT::EQ},
      {"Char max, 0", Ord_Char, C(0x10FFFF), C(0), KT::GT},
      {"Char top bit", Ord_Char, C(1), C(uint64_t(1) << 63), KT::LT},
      {"Char equal", Ord_Char, C('a'), C('a'), KT::EQ},
      {"Bool", Ord_Bool, KT::False, KT::True, KT::LT},
      {"Bool equal", Ord_Bool, KT::True, KT::True, KT::EQ},
      {"Ordering", Ord_Ordering, KT::GT, KT::EQ, KT::GT},
      {"Ordering equal", Ord_Ordering, KT::LT, KT::LT, KT::EQ},
      {"TyCon high top bit", Ord_TyCon, tycon(1ull << 63, 0), tycon(1, kTop), KT::GT},
      {"TyCon low word", Ord_TyCon, tycon(7, 1), tycon(7, 2), KT::LT},
      {"TyCon equal", Ord_TyCon, tycon(7, 2), tycon(7, 2), KT::EQ},
  };
  for (const OrderCase& c : cases) check_order(c.what, c.ord, c.x, c.y, c.expected);
}

TEST(PrimitiveOrders, NamedComparisonsOnRawAndBoxedValues) {
  EXPECT_EQ(compareInt_h(-1, 0), KT::LT);
  EXPECT_EQ(compareWord_h(~0ull, 0), KT::GT);
  EXPECT_EQ(compareInt_h(3, 3), KT::EQ);
  EXPECT_EQ(compareInt(later(I(-1)), later(I(0))), KT::LT);
  EXPECT_EQ(compareWord(W(~0ull), W(0)), KT::GT);
  EXPECT_EQ(eqChar(C(0x10FFFF), later(C(0x10FFFF))), KT::True);
  EXPECT_EQ(rts::apply(compareInt_h_closure, int64_t(-5), int64_t(2)), KT::LT);
}

TEST(PrimitiveOrders, TyConsWithOneFingerprintAreEqualWhateverTheirNames) {
  Ref a = tycon(42, 43), b = tycon(42, 43), c = tycon(42, 44);
  EXPECT_EQ(Eq_TyCon_op_eq_eq(a, b), KT::True);
  EXPECT_EQ(Eq_TyCon_op_slash_eq(a, c), KT::True);
  EXPECT_EQ(Ord_TyCon_compare(a, b), KT::EQ);
}

TEST(PrimitiveOrders, EachOrdRecordHoldsTheEqRecordOfItsType) {
  Ref pairs[][2] = {{Ord_Bool, Eq_Bool},     {Ord_Ordering, Eq_Ordering}, {Ord_Char, Eq_Char},
                    {Ord_Int, Eq_Int},       {Ord_Word, Eq_Word},         {Ord_Float, Eq_Float},
                    {Ord_Double, Eq_Double}, {Ord_TyCon, Eq_TyCon}};
  for (auto& p : pairs) EXPECT_EQ(S_p1Ord(p[0]), p[1]) << name_of(p[1]);
}

// ---- IEEE values -------------------------------------------------------------------------------

enum Want { kFalse, kTrue, kLT, kEQ, kGT, kX, kY };

struct IeeeCase {
  size_t op;  // index into kOps
  double x, y;
  Want want;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const IeeeCase kIeeeCases[] = {
    {0, kNaN, kNaN, kFalse}, {1, kNaN, kNaN, kTrue}, {4, kNaN, kNaN, kFalse}, {2, kNaN, 1, kGT},
    {2, 1, kNaN, kGT},       {3, kNaN, 1, kFalse},   {3, 1, kNaN, kFalse},    {5, kNaN, 1, kFalse},
    {6, 1, kNaN, kFalse},    {7, kNaN, 1, kX},       {7, 1, kNaN, kX},        {8, kNaN, 1, kY},
    {8, 1, kNaN, kY},        {0, -0.0, 0.0, kTrue},  {1, -0.0, 0.0, kFalse},  {2, -0.0, 0.0, kEQ},
    {7, -0.0, 0.0, kY},      {8, -0.0, 0.0, kX},     {7, 0.0, -0.0, kY},      {8, 0.0, -0.0, kX},
    {2, 1, 2, kLT},
};

template <class Box>
void check_ieee(const char* type, Ref ord, Box box) {
  for (const IeeeCase& c : kIeeeCases) {
    Ref x = box(c.x), y = box(c.y);
    Ref wanted[] = {KT::False, KT::True, KT::LT, KT::EQ, KT::GT, x, y};
    EXPECT_EQ(run(ord, kOps[c.op], later(x), later(y)), wanted[c.want])
        << type << " " << c.x << " " << kOps[c.op].name << " " << c.y;
  }
}

TEST(PrimitiveOrders, NaNAndSignedZerosFollowIeeeComparison) {
  check_ieee("Double", Ord_Double, D);
  check_ieee("Float", Ord_Float, [](double v) { return F(float(v)); });
  EXPECT_EQ(eqDouble(D(kNaN), D(kNaN)), KT::False);
  EXPECT_EQ(eqFloat(F(-0.0f), F(0.0f)), KT::True);
}

// ---- Bool: results that are an operand ---------------------------------------------------------
// A library may hold its own static False and True; where Bool's operations give an operand, they
// give that very object.

constinit rts::StaticObj<0> own_false{&KT::False_info.info};
constinit rts::StaticObj<0> own_true{&KT::True_info.info};

TEST(BoolOrder, OperationsThatDecideOnOneOperandMayReturnTheOther) {
  const Ref f = RTS_TAGGED(own_false, KT::False_con), t = RTS_TAGGED(own_true, KT::True_con);
  struct Case {
    Ref (*op)(Ref, Ref);
    Ref x, y;
    Ref want;  // x, y, or a shared object
  } cases[] = {
      {Ord_Bool_op_lt, f, t, t},
      {Ord_Bool_op_lt, t, t, KT::False},
      {Ord_Bool_op_gt, t, f, t},
      {Ord_Bool_op_gt, t, t, KT::False},
      {Ord_Bool_max, t, f, t},
      {Ord_Bool_max, f, t, KT::True},
      {Ord_Bool_min, f, t, f},
      {Ord_Bool_min, t, f, KT::False},
      {Ord_Bool_op_gt_eq, t, f, KT::True},
      {Ord_Bool_op_gt_eq, f, t, KT::False},
      {Ord_Bool_op_lt_eq, t, t, KT::True},
      {Ord_Bool_op_lt_eq, t, f, KT::False},
  };
  for (const Case& c : cases) EXPECT_EQ(c.op(c.x, c.y), c.want);
}

// ---- Evaluation order --------------------------------------------------------------------------

TEST(PrimitiveOrders, WhichOperandIsEvaluatedFirst) {
  // Everything evaluates x first except these, which start with y.
  struct Record {
    const char* name;
    Ref ord;
    const char* y_first;  // operation names, space-separated
  } records[] = {{"Int", Ord_Int, ""},
                 {"Word", Ord_Word, ""},
                 {"Char", Ord_Char, ""},
                 {"Float", Ord_Float, ""},
                 {"Double", Ord_Double, ""},
                 {"Bool", Ord_Bool, "<= > max min"},
                 {"Ordering", Ord_Ordering, "<= > max min"},
                 {"TyCon", Ord_TyCon, "< >="}};
  for (const Record& r : records) {
    std::string y_first = std::string(" ") + r.y_first + " ";
    for (const Op& op : kOps) {
      int64_t expected =
          y_first.find(std::string(" ") + op.name + " ") != std::string::npos ? 2 : 1;
      EXPECT_EQ(failure([&] { run(r.ord, op, fails(1), fails(2)); }), expected)
          << r.name << " " << op.name;
    }
  }
}

}  // namespace
