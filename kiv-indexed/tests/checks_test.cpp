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
  rts::demand(b);
  return size;
}
Ref fixed_index(Ref offset, Ref b, Ref) {
  rts::demand(b);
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

Ref failing_count() { return Ex::errorWithoutStackTrace(kiv::make_string("count evaluated")); }

TEST(SafeIndex, GivesOffsetsWithinTheCountAndRefusesTheRest) {
  struct Case {
    const char* what;
    Ref ix;
    Ref bounds;
    int64_t n, i;
    int64_t offset;       // when it succeeds
    const char* message;  // when it raises
  } cases[] = {
      {"within", Ix::Ix_Int, int_bounds(10, 20), 11, 15, 5, nullptr},
      {"first", Ix::Ix_Int, int_bounds(10, 20), 11, 10, 0, nullptr},
      {"count below the range", Ix::Ix_Int, int_bounds(0, 9), 5, 7, 0,
       "Error in array index; 7 not in range [0..5)"},
      {"count 0", Ix::Ix_Int, int_bounds(0, 9), 0, 0, 0,
       "Error in array index; 0 not in range [0..0)"},
      {"index gives -1", fixed_ix(3, -1), int_bounds(0, 2), 3, 1, 0,
       "Error in array index; -1 not in range [0..3)"},
      {"index beyond a negative count", fixed_ix(3, 0), int_bounds(0, 2), -4, 1, 0,
       "Error in array index; 0 not in range [0..-4)"},
  };
  for (const Case& c : cases) {
    rts::Root ix(c.ix), b(c.bounds);
    int64_t got = -100;
    Raised r = raised_by([&] { got = A::safe_index(ix.get(), b.get(), int_(c.n), int_(c.i)); });
    if (!c.message) {
      EXPECT_FALSE(r.raised) << c.what;
      EXPECT_EQ(got, c.offset) << c.what;
    } else {
      EXPECT_EQ(r.message, c.message) << c.what;
      EXPECT_EQ(r.stack, std::vector<std::string>{kIndexEntry}) << c.what;
    }
  }
  // The boxed form gives the same.
  EXPECT_EQ(kiv::to_int(A::safeIndex(Ix::Ix_Int, int_bounds(10, 20), int_(11), int_(20))), 10);
}

TEST(SafeIndex, ErrorsOfTheIndexAndTheCountComeFirst) {
  // The index class's own error passes through unchanged, without a call stack.
  Raised own = raised_by([] { A::safe_index(Ix::Ix_Int, int_bounds(0, 3), int_(4), int_(5)); });
  EXPECT_EQ(own.message, "Ix{Int}.index: Index (5) out of range ((0,3))");
  EXPECT_TRUE(own.stack.empty());

  // The count is evaluated before the comparison, also when the offset is negative.
  rts::Root ix(fixed_ix(3, -1));
  Raised count = raised_by(
      [&] { A::safe_index(ix.get(), int_bounds(0, 2), rts::thunk<failing_count>(), int_(0)); });
  EXPECT_EQ(count.message, "count evaluated");
}

TEST(Placeholder, RaisesEveryTimeItIsEvaluated) {
  for (int again = 0; again < 2; again++) {
    Raised r = raised_by_eval(A::arrEleBottom);
    EXPECT_EQ(r.message, "MArray: undefined array element");
    EXPECT_EQ(r.stack, std::vector<std::string>{kUndefinedEntry});
  }
}

TEST(CallStacks, FixedPlacesOfTheLibrary) {
  EXPECT_EQ(entries(A::safe_scale_stack),
            std::vector<std::string>{"error libraries/kiv-indexed/Data/Array/Base:1584:20-1584:25 "
                                     "kiv-indexed:Data.Array.Base"});
  EXPECT_EQ(entries(A::illegal_buffer_size_stack),
            std::vector<std::string>{"ioException libraries/kiv-indexed/Data/Array/IO:101:9-101:20 "
                                     "kiv-indexed:Data.Array.IO"});
  EXPECT_EQ(entries(A::negative_range_size_stack), std::vector<std::string>{kNegativeRangeEntry});
}

}  // namespace
