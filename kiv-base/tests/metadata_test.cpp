// The type metadata of kiv-base: records that refer to kiv-core's, and kinds over type variables.
#include <gtest/gtest.h>

#include <string>

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/Stack.hpp"

namespace {

using rts::Ref;
namespace KT = Kiv::Types;

// Kind records, by constructor number.
enum : unsigned {
  kTyConApp = KT::KindRepTyConApp_con,
  kVar = KT::KindRepVar_con,
  kApp = KT::KindRepApp_con,
  kFun = KT::KindRepFun_con
};

Ref field(Ref r, unsigned i) { return rts::eval(rts::field(rts::eval(r).obj(), i)); }
Ref kind_of(Ref tycon) { return field(tycon, 2); }
std::string name_text(Ref trname) {
  return reinterpret_cast<const char*>(rts::raw_field(rts::eval(trname).obj(), 0));
}

TEST(Metadata, FieldsOfKivCoreTypesReferToKivCoresOwnRecords) {
  // 'SrcLoc :: List Char -> List Char -> List Char -> Int -> Int -> Int -> Int -> SrcLoc
  Ref k = kind_of(Kiv::Internal::Stack::S_tc_p_SrcLoc);
  ASSERT_EQ(k.tag(), kFun);
  Ref list_char = field(k, 0);
  ASSERT_EQ(list_char.tag(), kTyConApp);
  EXPECT_EQ(field(list_char, 0).obj(), reinterpret_cast<const rts::Obj*>(&KT::S_tcList_closure));
  Ref args = field(list_char, 1);
  EXPECT_EQ(field(field(args, 0), 0).obj(),
            reinterpret_cast<const rts::Obj*>(&KT::S_tcChar_closure));
}

TEST(Metadata, ModuleRecordsAndFingerprintsAreKivBasesOwn) {
  Ref tc = rts::eval(Kiv::Internal::Exception::S_tcSomeException);
  Ref mod = field(tc, 0);
  EXPECT_EQ(name_text(field(mod, 0)), "kiv-base");
  EXPECT_EQ(name_text(field(mod, 1)), "Kiv.Internal.Exception");
  EXPECT_EQ(name_text(field(tc, 1)), "SomeException");
  // Two records of one name text in two libraries differ in their fingerprints.
  auto fp = [](Ref r) { return rts::raw_field(rts::eval(r).obj(), KT::TyCon_slot[0]); };
  EXPECT_NE(fp(Kiv::Internal::Base::S_tcMaybe), fp(KT::S_tcBool));
}

TEST(Metadata, ClassOperationsOverATypeConstructorVariable) {
  // 'C:Functor :: ((a -> b) -> f a -> f b) -> (a -> f b -> f a) -> Functor f, with f the class's
  // variable 0 and a, b quantified after it: `f a` is an application of variable 0 to variable 1.
  Ref fmap = field(kind_of(Kiv::Internal::Base::S_tc_p_C_Functor), 0);
  ASSERT_EQ(fmap.tag(), kFun);
  Ref f_a = field(field(fmap, 1), 0);
  ASSERT_EQ(f_a.tag(), kApp);
  EXPECT_EQ(field(f_a, 0).tag(), kVar);
  EXPECT_EQ(rts::raw_field(field(f_a, 0).obj(), 0), 0u);
  EXPECT_EQ(rts::raw_field(field(f_a, 1).obj(), 0), 1u);
  EXPECT_EQ(
      rts::raw_field(rts::eval(Kiv::Internal::Base::S_tc_p_C_Functor).obj(), KT::TyCon_slot[4]),
      3u);  // f, a, b
}

}  // namespace
