// kiv-catch runs no code of its own when it is loaded: its records, call sites and texts are
// relocations and static thunks.
#include "../../kiv-core/tests/load_support.hpp"
#include "Control/Monad/Catch.hpp"

namespace {

TEST(Load, KivCatchHasNoInitialisersOfItsOwn) {
  ASSERT_EQ(Control::Monad::Catch::MonadMask_IO.tag(), 1u);  // the library is loaded
  load_support::expect_no_initialisers("libkiv-catch.so");
}

}  // namespace
