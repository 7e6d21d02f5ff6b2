// The data types of Kiv.Types: tags, constructor numbers, static objects, boxes, evidence.
#include "Kiv/Types.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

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

// A constructor keeps its references before its raw fields; the generated readers take a field
// by its declared place, a raw one as its C++ type, where a literal index would read another slot.
TEST(Types, FieldReadersTakeFieldsByDeclaredPlace) {
  Ref mod = Module(TrNameS(rts::Addr("p")), TrNameS(rts::Addr("m")));
  Ref name = TrNameS(rts::Addr("T"));
  Ref kind = KindRepTYPE(IntRep);
  Ref t = TyCon(0x1111, 0x2222, mod, name, -5, kind);
  EXPECT_EQ(TyCon_field<0>(t), 0x1111u);
  EXPECT_EQ(TyCon_field<1>(t), 0x2222u);
  EXPECT_EQ(TyCon_field<2>(t), mod);
  EXPECT_EQ(TyCon_field<3>(t), name);
  EXPECT_EQ(TyCon_field<4>(t), -5);
  EXPECT_EQ(TyCon_field<5>(t), kind);
  EXPECT_NE(rts::field(t.obj(), 2), mod);  // slot 2 holds the kind
  EXPECT_EQ(MkInt8Box_field<0>(MkInt8Box(int8_t{-2})), -2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(TrNameS_field<0>(name))), "T");
}

Ref suspended(Ref value) { return value; }

// The small conversions evaluate what they are given, and take any True object for True.
TEST(Types, SmallConversionsEvaluateFirst) {
  auto later = [](Ref v) { return rts::thunk<suspended>(v); };
  EXPECT_EQ(box_bool(true), True);
  EXPECT_EQ(box_bool(false), False);
  EXPECT_TRUE(unbox_bool(later(True)));
  EXPECT_FALSE(unbox_bool(later(False)));
  EXPECT_TRUE(unbox_bool(rts::construct(&True_info.info, True_tag)));  // not the shared True
  EXPECT_EQ(unbox_int(later(I_h(INT64_MIN))), INT64_MIN);
  EXPECT_EQ(unbox_word(later(W_h(UINT64_MAX))), UINT64_MAX);
  EXPECT_EQ(unbox_char(later(C_h(0x10FFFF))), U'\U0010FFFF');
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
