// kiv-base runs no code of its own when it is loaded: its static data is all relocations, and its
// describer of exceptions is registered the first time it raises.
#include "../../kiv-core/tests/load_support.hpp"
#include "Kiv/Internal/Exception.hpp"

namespace {

TEST(Load, KivBaseHasNoInitialisersOfItsOwn) {
  ASSERT_EQ(Kiv::Internal::Exception::Exception_ErrorCall.tag(), 1u);  // the library is loaded
  load_support::expect_no_initialisers("libkiv-base.so");
}

}  // namespace
