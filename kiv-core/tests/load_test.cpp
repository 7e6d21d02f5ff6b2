// kiv-core runs no code of its own when it is loaded: its static data is all relocations.
#include "Kiv/Types.hpp"
#include "load_support.hpp"

namespace {

TEST(Load, KivCoreHasNoInitialisersOfItsOwn) {
  ASSERT_EQ(Kiv::Types::I_h(1).tag(), 1u);  // the library is loaded
  load_support::expect_no_initialisers("libkiv-core.so");
}

}  // namespace
