// The data types of Kiv.Types: tags, constructor numbers, static objects, boxes, evidence.
#include "Kiv/Types.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace Kiv::Types;
using rts::Ref;

TEST(Types, IsTrueGivesTheSharedBooleans) {
  EXPECT_EQ(isTrue_h(0), False);
  EXPECT_EQ(isTrue_h(1), True);
  EXPECT_EQ(False.tag(), 1u);
  EXPECT_EQ(True.tag(), 2u);
  EXPECT_EQ(Bool_closure_tbl[0], False);
  EXPECT_EQ(rts::apply(isTrue_h_closure, int64_t{1}), True);
}

// What code that branches on a value reads: the tag, and the number where the tag is 7.
TEST(Types, TagsAndConstructorNumbersOfLargeTypes) {
  struct Case {
    const char* name;
    Ref value;
    unsigned tag, number;
  } cases[] = {
      {"VecRep", VecRep(Vec2, Int8ElemRep), 1, 1},
      {"BoxedRep", BoxedRep(Lifted), 4, 4},
      {"IntRep", IntRep, 5, 5},
      {"Int8Rep", Int8Rep, 6, 6},
      {"Int16Rep", Int16Rep, 7, 7},
      {"DoubleRep", DoubleRep, 7, 17},
      {"Word16ElemRep", Word16ElemRep, 6, 6},
      {"Word32ElemRep", Word32ElemRep, 7, 7},
      {"DoubleElemRep", DoubleElemRep, 7, 10},
      {"KindRepTypeLitD", KindRepTypeLitD(TypeLitNat, Nil), 7, 7},
      {"GT", GT, 3, 3},
  };
  for (const Case& c : cases) {
    Ref v = rts::eval(c.value);
    EXPECT_EQ(v.tag(), c.tag) << c.name;
    EXPECT_EQ(rts::con_number(v), c.number) << c.name;
    // Evaluating an untagged reference to the object adds the same tag.
    EXPECT_EQ(rts::eval(Ref{v.bits & ~rts::kTagMask}), v) << c.name;
  }
  EXPECT_STREQ(rts::con_desc(DoubleRep.obj()->info.load()), "kiv-core:Kiv.Types.DoubleRep");
  EXPECT_EQ(rts::con_index(DoubleRep.obj()->info.load()), 16u);
}

TEST(Types, ConstructorsWithoutFieldsAreSharedAndWithFieldsFresh) {
  EXPECT_EQ(VecElem_closure_tbl[6], Word32ElemRep);
  EXPECT_EQ(Ordering_closure_tbl[2], GT);
  EXPECT_EQ(TypeLitSort_closure_tbl[1], TypeLitNat);
  Ref a = I_h(5), b = I_h(5);
  EXPECT_NE(a.obj(), b.obj());
  EXPECT_NE(Eq_h().obj(), Eq_h().obj());
  EXPECT_EQ(Eq_h().tag(), 1u);
  // The constructor function of (:) stores its fields as given, unevaluated.
  Ref suspended = rts::selector(0, op_colon(a, Nil));
  Ref cell = op_colon(suspended, Nil);
  EXPECT_EQ(rts::field(cell.obj(), op_colon_slot[0]), suspended);
}

// Each box stores its value at its own width; a reader uses only those low bytes of the slot, so
// whatever lies above them (here: garbage written on purpose) changes nothing.
template <class T>
T read_after_dirtying(Ref box) {
  rts::Word w = rts::raw_field(box.obj(), 0);
  rts::Word mask = sizeof(T) == 8 ? ~rts::Word{0} : (rts::Word{1} << (8 * sizeof(T))) - 1;
  rts::init_raw(box.obj(), 0, (w & mask) | (0xA5A5A5A5A5A5A5A5 & ~mask));
  return rts::narrow_field<T>(box.obj(), 0);
}

TEST(Types, NarrowBoxesReadOnlyTheirOwnLowBytes) {
  EXPECT_EQ(read_after_dirtying<int8_t>(MkInt8Box(int8_t{-2})), -2);
  EXPECT_EQ(read_after_dirtying<uint8_t>(MkWord8Box(uint8_t{0xFF})), 0xFF);
  EXPECT_EQ(read_after_dirtying<uint16_t>(MkWord16Box(uint16_t{0xBEEF})), 0xBEEF);
  EXPECT_EQ(read_after_dirtying<int16_t>(MkInt16Box(int16_t{-32768})), -32768);
  EXPECT_EQ(read_after_dirtying<int32_t>(MkInt32Box(int32_t{-3})), -3);
  EXPECT_EQ(read_after_dirtying<float>(F_h(1.5f)), 1.5f);
  EXPECT_EQ(read_after_dirtying<float>(MkFloatBox(-0.25f)), -0.25f);
}

int evidence_built = 0;
Ref build_evidence() {
  evidence_built++;
  return Eq_h();
}

TEST(Types, EvidenceSelectorsEvaluateTheBox) {
  evidence_built = 0;
  Ref t = rts::thunk<build_evidence>();
  eq_sel(t);
  EXPECT_EQ(evidence_built, 1);
  eq_sel(t);
  heq_sel(HEq_h());
  coercible_sel(MkCoercible());
  EXPECT_EQ(evidence_built, 1);
  // As function values: the box is the one argument, and nothing comes back.
  for (Ref selector : {eq_sel_closure, heq_sel_closure, coercible_sel_closure}) {
    evidence_built = 0;
    rts::apply<void>(selector, rts::thunk<build_evidence>());
    EXPECT_EQ(evidence_built, 1);
  }
}

}  // namespace
