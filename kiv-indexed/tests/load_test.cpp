// kiv-indexed runs no code of its own when it is loaded: its records, call sites and texts are
// relocations and static thunks.
#include "../../kiv-core/tests/load_support.hpp"
#include "Data/Array/Base.hpp"

namespace {

TEST(Load, KivIndexedHasNoInitialisersOfItsOwn) {
  ASSERT_EQ(Data::Array::Base::MArray_STArray_ST.tag(), 1u);  // the library is loaded
  load_support::expect_no_initialisers("libkiv-indexed.so");
}

}  // namespace
