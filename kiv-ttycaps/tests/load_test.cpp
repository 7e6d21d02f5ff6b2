// kiv-ttycaps runs no code of its own when it is loaded: its records, call sites and constants are
// relocations and static thunks, and the terminal lock is made on first use.
#include "../../kiv-core/tests/load_support.hpp"
#include "System/Console/Terminfo.hpp"

namespace {

TEST(Load, KivTtycapsHasNoInitialisersOfItsOwn) {
  ASSERT_NE(System::Console::Terminfo::Base::setupTerm_closure.bits, 0u);  // loaded
  load_support::expect_no_initialisers("libkiv-ttycaps.so");
}

}  // namespace
