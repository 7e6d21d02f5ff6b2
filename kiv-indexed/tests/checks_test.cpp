// Bounds and index checking: the count and offset checks, their messages and call stacks, and the
// errors of the index class that pass through them.
#include <gtest/gtest.h>

#include "Kiv/Internal/Ix.hpp"
#include "array_fixtures.hpp"

namespace {

using namespace fixtures;

// An index class whose operations give fixed answers: rangeSize gives `size`, index gives
// `offset` (both boxed Ints captured by the record's closures).
Ref fixed_range_size(Ref size, Ref b) {
  (void)rts::eval(b);
  return size;
}
Ref fixed_index(Ref offset, Ref b, Ref) {
  (void)rts::eval(b);
  return offset;
}
Ref fixed_ix(int64_t size, int64_t offset) {
  Ref ix = Kiv::Internal::Ix::Ix_Int;
  return Kiv::Internal::Ix::C_Ix(Kiv::Internal::Ix::S_p1Ix(ix), Kiv::Internal::Ix::range(ix),
                                 rts::closure<fixed_index>(int_(offset)),
                                 Kiv::Internal::Ix::inRange(ix), Kiv::Internal::Ix::unsafeIndex(ix),
                                 rts::closure<fixed_range_size>(int_(size)));
}

TEST(SafeRangeSize, CountsAndRefusesNegativeSizes) {
  EXPECT_EQ(A::safe_range_size(Ix::Ix_Int, int_bounds(1, 0)), 0);
  EXPECT_EQ(A::safe_range_size(Ix::Ix_Int, int_bounds(-3, 3)), 7);
  EXPECT_EQ(kiv::to_int(A::safeRangeSize(Ix::Ix_Int, int_bounds(10, 20))), 11);

  Raised r = raised_by([] { A::safe_range_size(fixed_ix(-1, 0), int_bounds(0, 0)); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.message, "Negative range size");
  EXPECT_EQ(r.stack, std::vector<std::string>{kNegativeRangeEntry});
}

}  // namespace
