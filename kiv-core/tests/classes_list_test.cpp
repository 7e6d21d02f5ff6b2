// List records, generic and specialised: where a walk stops, lexicographic order, records built at
// run time, lists of ten million elements; equality of type and module names.
#include <array>
#include <vector>

#include "classes_fixtures.hpp"

namespace {

using namespace fixtures;
using namespace Kiv::Classes;
namespace KT = Kiv::Types;

// A cell whose head and tail both fail when demanded.
Ref poisoned_cell() { return KT::op_colon(fails(7), fails(8)); }

// The same cases run against the generic record built for an element type and the static one.
struct ListRecords {
  const char* name;
  Ref eq, ord;
  Ref (*box)(int64_t);

  // The list of the values as elements of this record's type, ending in tail.
  Ref list(std::initializer_list<int64_t> values, Ref tail) const {
    for (const int64_t* p = values.end(); p != values.begin();)
      tail = KT::op_colon(box(*--p), tail);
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
    auto xs = [&](std::initializer_list<int64_t> v, Ref tail = KT::Nil) { return r.list(v, tail); };
    struct Case {
      const char* what;
      Ref x, y, expected;
    } cases[] = {
        {"both empty", KT::Nil, later(KT::Nil), KT::True},
        {"empty and a cell", KT::Nil, poisoned_cell(), KT::False},
        {"a cell and empty", poisoned_cell(), KT::Nil, KT::False},
        {"first heads differ", xs({1}, fails(1)), xs({2}, fails(2)), KT::False},
        {"equal", xs({1, 2, 3}), later(xs({1, 2, 3})), KT::True},
        {"prefix", xs({1, 2}), xs({1, 2, 3}), KT::False},
        {"last differs", xs({1, 2, 3}), xs({1, 2, 4}), KT::False},
    };
    for (const Case& c : cases) {
      EXPECT_EQ(rts::apply(op_eq_eq(r.eq), c.x, c.y), c.expected) << r.name << ": " << c.what;
      EXPECT_EQ(rts::apply(op_slash_eq(r.eq), c.x, c.y), KT::isTrue_h(c.expected == KT::False))
          << r.name << ": " << c.what;
    }
  }
}

TEST(ListOrder, EmptyFirstThenPrefixesThenTheFirstDifference) {
  for (const ListRecords& r : list_records()) {
    auto xs = [&](std::initializer_list<int64_t> v, Ref tail = KT::Nil) { return r.list(v, tail); };
    struct Case {
      const char* what;
      Ref x, y, expected;
    } cases[] = {
        {"both empty", KT::Nil, KT::Nil, KT::EQ},
        {"empty and a cell", KT::Nil, poisoned_cell(), KT::LT},
        {"a cell and empty", later(poisoned_cell()), KT::Nil, KT::GT},
        {"prefix", xs({1, 2}), xs({1, 2, 3}), KT::LT},
        {"first difference decides", xs({1, 3}, fails(1)), xs({1, 2}, fails(2)), KT::GT},
        {"equal lists", xs({5, 6}), later(xs({5, 6})), KT::EQ},
    };
    for (const Case& c : cases)
      check_order(std::string(r.name) + ": " + c.what, r.ord, c.x, c.y, c.expected);
  }
}

TEST(ListOrder, ElementsCompareAsTheirTypeDoes) {
  check_order("[Char] 233 after 122", Ord_List_Char, str(U"\u00e9"), str(U"z"), KT::GT);
  check_order("[Int] -1 before 0", Ord_List_Int, ints({-1}), ints({0}), KT::LT);
  check_order("[Int] generic -1 before 0", Ord_List(Ord_Int), ints({-1}), ints({0}), KT::LT);
  Ref ab_c = list({str(U"ab"), str(U"c")}), ab = list({str(U"ab")}), b = list({str(U"b")});
  for (Ref ord : {Ord_List_List_Char, Ord_List(Ord_List_Char)}) {
    check_order("[[Char]] prefix", ord, ab, ab_c, KT::LT);
    check_order("[[Char]] inner difference", ord, b, ab_c, KT::GT);
    check_order("[[Char]] equal", ord, ab_c, list({str(U"ab"), str(U"c")}), KT::EQ);
  }
}

TEST(ListRecordsAtRunTime, BuildingEvaluatesNothingAndTheEqRecordIsBuiltOnce) {
  Ref ord = Ord_List(fails(1));
  Ref eq = Eq_List(fails(2));
  // Empty lists never need the element record.
  EXPECT_EQ(rts::apply(compare(ord), KT::Nil, KT::Nil), KT::EQ);
  EXPECT_EQ(rts::apply(op_eq_eq(eq), KT::Nil, KT::Nil), KT::True);
  EXPECT_EQ(failure([&] { rts::apply(op_eq_eq(eq), ints({1}), ints({1})); }), 2);
  EXPECT_EQ(failure([&] { S_p1Ord(ord); }), 1);

  Ref strings = Ord_List(Ord_Char);
  Ref first = S_p1Ord(strings);
  EXPECT_EQ(S_p1Ord(strings), first);
  EXPECT_EQ(rts::apply(op_eq_eq(first), str(U"ab"), str(U"ab")), KT::True);
  EXPECT_NE(S_p1Ord(Ord_List(Ord_Char)), first);  // every record gets its own
}

// Two equal lists of ten million Ints (cells apart, boxes shared), compared in constant stack.
TEST(LongLists, TenMillionEqualElementsCompareEqual) {
  const int64_t kLength = int64_t(rts::gc_stress_size(10'000'000, 20'000));
  Ref boxes[256];
  for (int64_t i = 0; i < 256; i++) boxes[i] = I(i);
  Ref x = KT::Nil, y = KT::Nil;
  for (int64_t i = kLength; i-- > 0;) {
    x = KT::op_colon(boxes[i & 0xff], x);
    y = KT::op_colon(boxes[i & 0xff], y);
  }
  EXPECT_EQ(Eq_List_Int_op_eq_eq(x, y), KT::True);
  EXPECT_EQ(Eq_List_op_eq_eq(Eq_Int, x, y), KT::True);
  EXPECT_EQ(Ord_List_Int_compare(x, y), KT::EQ);
  EXPECT_EQ(Ord_List_compare(Ord_Int, x, y), KT::EQ);
}

// ---- Type and module names ---------------------------------------------------------------------

const char kListText[] = "List";
const char kListTextAgain[] = "List";  // the same text at another address
const char kKivCore[] = "kiv-core";

Ref literal(const char* text) { return KT::TrNameS(reinterpret_cast<rts::Addr>(text)); }

TEST(NameEquality, LiteralsByAddressDecodedTextsByCharacters) {
  struct Case {
    const char* what;
    Ref x, y, expected;
  } cases[] = {
      {"one literal", literal(kListText), later(literal(kListText)), KT::True},
      {"same text elsewhere", literal(kListText), literal(kListTextAgain), KT::False},
      {"literal and list", literal(kListText), KT::TrNameD(str(U"List")), KT::True},
      {"list and literal", KT::TrNameD(str(U"List")), literal(kListTextAgain), KT::True},
      {"literal and longer list", literal(kListText), KT::TrNameD(str(U"Lists")), KT::False},
      {"two lists", KT::TrNameD(str(U"Int")), KT::TrNameD(later(str(U"Int"))), KT::True},
      {"two lists differ", KT::TrNameD(str(U"Int")), KT::TrNameD(str(U"Word")), KT::False},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rts::apply(op_eq_eq(Eq_TrName), c.x, c.y), c.expected) << c.what;
    EXPECT_EQ(Eq_TrName_op_slash_eq(c.x, c.y), KT::isTrue_h(c.expected == KT::False)) << c.what;
  }
}

TEST(NameEquality, ModulesComparePackagesFirst) {
  Ref core = literal(kKivCore);
  Ref a = KT::Module(core, literal(kListText));
  EXPECT_EQ(Eq_Module_op_eq_eq(a, KT::Module(KT::TrNameD(str(U"kiv-core")), literal(kListText))),
            KT::True);
  EXPECT_EQ(Eq_Module_op_eq_eq(a, KT::Module(core, literal(kListTextAgain))), KT::False);
  // Different packages: the module names are never looked at.
  Ref other = KT::Module(KT::TrNameD(str(U"kiv-arith")), fails(1));
  EXPECT_EQ(Eq_Module_op_eq_eq(KT::Module(core, fails(2)), other), KT::False);
  EXPECT_EQ(rts::apply(op_slash_eq(Eq_Module), KT::Module(core, fails(2)), other), KT::True);
  EXPECT_EQ(failure([&] { Eq_Module_op_eq_eq(fails(3), fails(4)); }), 3);
}

}  // namespace
