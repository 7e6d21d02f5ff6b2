// The type metadata of kiv-indexed: its own module record, and kinds that refer to kiv-core's
// records rather than copies of them.
#include <gtest/gtest.h>

#include <string>

#include "Data/Array/Base.hpp"
#include "Kiv/Types.hpp"

namespace {

using rts::Ref;
namespace A = Data::Array::Base;

enum : unsigned { kTyConApp = Kiv::Types::KindRepTyConApp_con, kFun = Kiv::Types::KindRepFun_con };

Ref field(Ref r, unsigned i) { return rts::eval(rts::field(rts::eval(r).obj(), i)); }
std::string name_text(Ref trname) {
  return reinterpret_cast<const char*>(rts::raw_field(rts::eval(trname).obj(), 0));
}

TEST(Metadata, RecordsAreKivIndexedsOwn) {
  for (Ref tycon : {A::S_tcUArray, A::S_tc_p_STUArray, A::S_tcIArray, A::S_tc_p_C_MArray}) {
    Ref mod = field(tycon, 0);
    EXPECT_EQ(name_text(field(mod, 0)), "kiv-indexed");
    EXPECT_EQ(name_text(field(mod, 1)), "Data.Array.Base");
  }
  EXPECT_EQ(name_text(field(A::S_tcMArray, 1)), "MArray");
}

TEST(Metadata, UnboxedArraysHoldKivCoresByteArray) {
  // 'UArray :: i -> i -> Int# -> ByteArray# -> UArray i e: the fourth argument is kiv-core's.
  Ref k = field(A::S_tc_p_UArray, 2);
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(k.tag(), kFun);
    k = field(k, 1);
  }
  ASSERT_EQ(k.tag(), kFun);
  Ref bytes = field(k, 0);
  ASSERT_EQ(bytes.tag(), kTyConApp);
  EXPECT_EQ(field(bytes, 0).obj(), rts::eval(Kiv::Types::S_tcByteArray_h).obj());
}

}  // namespace
