// kiv-scrib runs no code of its own when it is loaded: its records, shared values and texts are
// relocations.
#include "../../kiv-core/tests/load_support.hpp"
#include "Documentation/Scrib/Doc.hpp"

namespace {

TEST(Load, KivScribHasNoInitialisersOfItsOwn) {
  ASSERT_EQ(Documentation::Scrib::Doc::emptyMetaDoc.tag(), 1u);  // the library is loaded
  load_support::expect_no_initialisers("libkiv-scrib.so");
}

}  // namespace
