// List records, generic and specialised: where a walk stops, lexicographic order, records built at
// run time, lists of ten million elements; equality of type and module names.
#include <array>
#include <vector>

#include "classes_fixtures.hpp"

namespace {

using namespace fixtures;
using namespace Kiv::Classes;
namespace T = Kiv::Types;

// A cell whose head and tail both fail when demanded.
Ref poisoned_cell() { return T::op_colon(fails(7), fails(8)); }

// The same cases run against the generic record built for an element type and the static one.
struct ListRecords {
  const char* name;
  Ref eq, ord;
  Ref (*box)(int64_t);

  // The list of the values as elements of this record's type, ending in tail.
  Ref list(std::initializer_list<int64_t> values, Ref tail) const {
    for (const int64_t* p = values.end(); p != values.begin();) tail = T::op_colon(box(*--p), tail);
    return tail;
  }
};

Ref char_box(int64_t v) { return C(uint64_t(v)); }

// By value, on the caller's stack: the records built here are referred to from nowhere else.
std::array<ListRecords, 4> list_records() {
  return {{{"Eq [a] of Int", Eq_List(Eq_Int), Ord_List(Ord_Int), I},
           {"[Int]", Eq_List_Int, Ord_List_Int, I},
           {"Eq [a] of Char", Eq_List(Eq_Char), Ord_List(Ord_Char), char_box},
           {"[Char]", Eq_List_Char, Ord_List_Char, char_box}}};
}

TEST(ListEquality, StopsAtTheFirstDifferenceOrTheEndOfEitherList) {
  for (const ListRecords& r : list_records()) {
    auto xs = [&](std::initializer_list<int64_t> v, Ref tail = T::Nil) { return r.list(v, tail); };
    struct Case {
      const char* what;
      Ref x, y, expected;
    } cases[] = {
        {"both empty", T::Nil, later(T::Nil), T::True},
        {"empty and a cell", T::Nil, poisoned_cell(), T::False},
        {"a cell and empty", poisoned_cell(), T::Nil, T::False},
        {"first heads differ", xs({1}, fails(1)), xs({2}, fails(2)), T::False},
        {"equal", xs({1, 2, 3}), later(xs({1, 2, 3})), T::True},
        {"prefix", xs({1, 2}), xs({1, 2, 3}), T::False},
        {"last differs", xs({1, 2, 3}), xs({1, 2, 4}), T::False},
    };
    for (const Case& c : cases) {
      EXPECT_EQ(rts::apply(op_eq_eq(r.eq), c.x, c.y), c.expected) << r.name << ": " << c.what;
      EXPECT_EQ(rts::apply(op_slash_eq(r.eq), c.x, c.y), T::isTrue_h(c.expected == T::False))
          << r.name << ": " << c.what;
    }
  }
}

TEST(ListOrder, EmptyFirstThenPrefixesThenTheFirstDifference) {
  for (const ListRecords& r : list_records()) {
    auto xs = [&](std::initializer_list<int64_t> v, Ref tail = T::Nil) { return r.list(v, tail); };
    struct Case {
      const char* what;
      Ref x, y, expected;
    } cases[] = {
        {"both empty", T::Nil, T::Nil, T::EQ},
        {"empty and a cell", T::Nil, poisoned_cell(), T::LT},
        {"a cell and empty", later(poisoned_cell()), T::Nil, T::GT},
        {"prefix", xs({1, 2}), xs({1, 2, 3}), T::LT},
        {"first difference decides", xs({1, 3}, fails(1)), xs({1, 2}, fails(2)), T::GT},
        {"equal lists", xs({5, 6}), later(xs({5, 6})), T::EQ},
    };
    for (const Case& c : cases)
      check_order(std::string(r.name) + ": " + c.what, r.ord, c.x, c.y, c.expected);
  }
}

TEST(ListOrder, ElementsCompareAsTheirTypeDoes) {
  check_order("[Char] 233 after 122", Ord_List_Char, str(U"\u00e9"), str(U"z"), T::GT);
  check_order("[Int] -1 before 0", Ord_List_Int, ints({-1}), ints({0}), T::LT);
  check_order("[Int] generic -1 before 0", Ord_List(Ord_Int), ints({-1}), ints({0}), T::LT);
  Ref ab_c = list({str(U"ab"), str(U"c")}), ab = list({str(U"ab")}), b = list({str(U"b")});
  for (Ref ord : {Ord_List_List_Char, Ord_List(Ord_List_Char)}) {
    check_order("[[Char]] prefix", ord, ab, ab_c, T::LT);
    check_order("[[Char]] inner difference", ord, b, ab_c, T::GT);
    check_order("[[Char]] equal", ord, ab_c, list({str(U"ab"), str(U"c")}), T::EQ);
  }
}

TEST(ListRecordsAtRunTime, BuildingEvaluatesNothingAndTheEqRecordIsBuiltOnce) {
  Ref ord = Ord_List(fails(1));
  Ref eq = Eq_List(fails(2));
  // Empty lists never need the element record.
  EXPECT_EQ(rts::apply(compare(ord), T::Nil, T::Nil), T::EQ);
  EXPECT_EQ(rts::apply(op_eq_eq(eq), T::Nil, T::Nil), T::True);
  EXPECT_EQ(failure([&] { rts::apply(op_eq_eq(eq), ints({1}), ints({1})); }), 2);
  EXPECT_EQ(failure([&] { S_p1Ord(ord); }), 1);

  Ref strings = Ord_List(Ord_Char);
  Ref first = S_p1Ord(strings);
  EXPECT_EQ(S_p1Ord(strings), first);
  EXPECT_EQ(rts::apply(op_eq_eq(first), str(U"ab"), str(U"ab")), T::True);
  EXPECT_NE(S_p1Ord(Ord_List(Ord_Char)), first);  // every record gets its own
}

// Two equal lists of ten million Ints (cells apart, boxes shared), compared in constant stack.
TEST(LongLists, TenMillionEqualElementsCompareEqual) {
  const int64_t kLength = int64_t(rts::gc_stress_size(10'000'000, 20'000));
  Ref boxes[256];
  for (int64_t i = 0; i < 256; i++) boxes[i] = I(i);
  Ref x = T::Nil, y = T::Nil;
  for (int64_t i = kLength; i-- > 0;) {
    x = T::op_colon(boxes[i & 0xff], x);
    y = T::op_colon(boxes[i & 0xff], y);
  }
  EXPECT_EQ(Eq_List_Int_op_eq_eq(x, y), T::True);
  EXPECT_EQ(Eq_List_op_eq_eq(Eq_Int, x, y), T::True);
  EXPECT_EQ(Ord_List_Int_compare(x, y), T::EQ);
  EXPECT_EQ(Ord_List_compare(Ord_Int, x, y), T::EQ);
}

// ---- Type and module names ---------------------------------------------------------------------

const char kListText[] = "List";
const char kListTextAgain[] = "List";  // the same text at another address
const char kKivCore[] = "kiv-core";

Ref literal(const char* text) { return T::TrNameS(reinterpret_cast<rts::Addr>(text)); }

TEST(NameEquality, LiteralsByAddressDecodedTextsByCharacters) {
  struct Case {
    const char* what;
    Ref x, y, expected;
  } cases[] = {
      {"one literal", literal(kListText), later(literal(kListText)), T::True},
      {"same text elsewhere", literal(kListText), literal(kListTextAgain), T::False},
      {"literal and list", literal(kListText), T::TrNameD(str(U"List")), T::True},
      {"list and literal", T::TrNameD(str(U"List")), literal(kListTextAgain), T::True},
      {"literal and longer list", literal(kListText), T::TrNameD(str(U"Lists")), T::False},
      {"two lists", T::TrNameD(str(U"Int")), T::TrNameD(later(str(U"Int"))), T::True},
      {"two lists differ", T::TrNameD(str(U"Int")), T::TrNameD(str(U"Word")), T::False},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rts::apply(op_eq_eq(Eq_TrName), c.x, c.y), c.expected) << c.what;
    EXPECT_EQ(Eq_TrName_op_slash_eq(c.x, c.y), T::isTrue_h(c.expected == T::False)) << c.what;
  }
}

TEST(NameEquality, ModulesComparePackagesFirst) {
  Ref core = literal(kKivCore);
  Ref a = T::Module(core, literal(kListText));
  EXPECT_EQ(Eq_Module_op_eq_eq(a, T::Module(T::TrNameD(str(U"kiv-core")), literal(kListText))),
            T::True);
  EXPECT_EQ(Eq_Module_op_eq_eq(a, T::Module(core, literal(kListTextAgain))), T::False);
  // Different packages: the module names are never looked at.
  Ref other = T::Module(T::TrNameD(str(U"kiv-arith")), fails(1));
  EXPECT_EQ(Eq_Module_op_eq_eq(T::Module(core, fails(2)), other), T::False);
  EXPECT_EQ(rts::apply(op_slash_eq(Eq_Module), T::Module(core, fails(2)), other), T::True);
  EXPECT_EQ(failure([&] { Eq_Module_op_eq_eq(fails(3), fails(4)); }), 3);
}

}  // namespace
