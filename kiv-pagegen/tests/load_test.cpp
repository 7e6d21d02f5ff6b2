// kiv-pagegen runs no code of its own when it is loaded: its records, vocabularies, constants
// and texts are relocations and static thunks.
#include "../../kiv-core/tests/load_support.hpp"
#include "Text/XHtml.hpp"

namespace {

TEST(Load, KivPagegenHasNoInitialisersOfItsOwn) {
  ASSERT_NE(Text::XHtml::Strict::Elements::paragraph_closure.bits, 0u);  // loaded
  load_support::expect_no_initialisers("libkiv-pagegen.so");
}

}  // namespace
