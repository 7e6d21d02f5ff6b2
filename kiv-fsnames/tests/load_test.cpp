// kiv-fsnames runs no code of its own when it is loaded: its constants, records and call sites
// are relocations and static thunks.
#include "../../kiv-core/tests/load_support.hpp"
#include "System/OsPath.hpp"

namespace {

TEST(Load, KivFsnamesHasNoInitialisersOfItsOwn) {
  ASSERT_EQ(System::OsPath::pathSeparator.tag(), 1u);  // the library is loaded
  load_support::expect_no_initialisers("libkiv-fsnames.so");
}

}  // namespace
