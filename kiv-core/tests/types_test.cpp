// The data types of Kiv.Types: tags, constructor numbers, static objects, boxes.
#include <gtest/gtest.h>

#include "Kiv/Types.hpp"

namespace {

using namespace Kiv::Types;
using rts::Ref;

TEST(Types, IsTrueGivesTheSharedBooleans) {
  EXPECT_EQ(isTrue_h(0), False);
  EXPECT_EQ(isTrue_h(1), True);
  EXPECT_EQ(False.tag(), 1u);
  EXPECT_EQ(True.tag(), 2u);
}

}  // namespace
