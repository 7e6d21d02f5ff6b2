// kiv-fsops runs no code of its own when it is loaded: its records, call sites, constant paths
// and texts are relocations and static thunks.
#include "../../kiv-core/tests/load_support.hpp"
#include "System/Directory/OsPath.hpp"

namespace {

TEST(Load, KivFsopsHasNoInitialisersOfItsOwn) {
  ASSERT_NE(System::Directory::OsPath::removePathForcibly_closure.bits, 0u);  // loaded
  load_support::expect_no_initialisers("libkiv-fsops.so");
}

}  // namespace
