// The index class: ranges, offsets, membership and sizes of the index types, pairs and triples,
// and the out-of-range error.
#include "Kiv/Internal/Ix.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Kiv/Classes.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Num/Integer.hpp"
#include "array_fixtures.hpp"

namespace {

using namespace fixtures;
namespace Show = Kiv::Internal::Show;

// An Integer built from an Int, so bounds past an Int's range can be made with integerAdd.
Ref big(int64_t v) { return Kiv::Num::Integer::integerFromInt_h(v); }
Ref ch(char c) { return kiv::make_char(char32_t(c)); }
Ref boolean(bool b) { return kiv::make_bool(b); }

// The texts of a list's first elements, through a Show record.
std::vector<std::string> texts(Ref show, Ref list, size_t at_most = 100) {
  // Evaluates one tail at a time and stops after at_most heads, so a very long range is built only
  // as far as it is read.
  std::vector<std::string> out;
  for (Ref c = rts::eval(list); c.tag() == Kiv::Types::op_colon_con && out.size() < at_most;
       c = rts::eval(rts::field(c.obj(), 1)))
    out.push_back(kiv::to_string(rts::apply(Show::show(show), rts::field(c.obj(), 0))));
  return out;
}
// Forces only the list's spine, never its elements.
size_t length(Ref list) {
  size_t n = 0;
  for (Ref c = rts::eval(list); c.tag() == Kiv::Types::op_colon_con;
       c = rts::eval(rts::field(c.obj(), 1)))
    n++;
  return n;
}

int64_t index_of(Ref ix, Ref b, Ref i) { return Ix::index_of(ix, b, i); }
// Goes through the record's inRange method applied as a function, unlike the Ix::in_range calls
// further down.
bool in_range(Ref ix, Ref b, Ref i) { return kiv::to_bool(rts::apply(Ix::inRange(ix), b, i)); }

// offset is inside's distance from lower, and size is upper-lower+1: for Int -2..5, 3 is at offset
// 5 and there are 8 indices. Bool has no value outside False..True, so its outside is null and
// those checks are skipped.
TEST(Ix, OffsetsMembershipAndSizesOfTheIndexTypes) {
  struct Case {
    const char* what;
    Ref ix, lower, upper, inside, outside;
    int64_t offset, size;
  } cases[] = {
      {"Int", Ix::Ix_Int, int_(-2), int_(5), int_(3), int_(6), 5, 8},
      {"Word", Ix::Ix_Word, kiv::make_word(10), kiv::make_word(12), kiv::make_word(12),
       kiv::make_word(9), 2, 3},
      {"Char", Ix::Ix_Char, ch('a'), ch('z'), ch('c'), ch('A'), 2, 26},
      {"Integer", Ix::Ix_Integer, big(-5), big(5), big(0), big(6), 5, 11},
      {"Bool", Ix::Ix_Bool, boolean(false), boolean(true), boolean(true), Ref{0}, 1, 2},
      {"()", Ix::Ix_Unit, Kiv::Tuple::Unit, Kiv::Tuple::Unit, Kiv::Tuple::Unit, Kiv::Tuple::Unit, 0,
       1},
  };
  // Each record with its raw entries, then without them (the general way).
  for (const Case& c : cases)
    for (bool general : {false, true}) {
      rts::Root b(pair(c.lower, c.upper)), inside(c.inside), outside(c.outside);
      rts::Root ix(general ? general_ix(c.ix) : c.ix);
      EXPECT_EQ(index_of(ix.get(), b.get(), inside.get()), c.offset) << c.what;
      EXPECT_EQ(kiv::to_int(rts::apply(Ix::unsafeIndex(ix.get()), b.get(), inside.get())), c.offset)
          << c.what;
      EXPECT_TRUE(in_range(ix.get(), b.get(), inside.get())) << c.what;
      EXPECT_EQ(Ix::range_size(ix.get(), b.get()), c.size) << c.what;
      EXPECT_EQ(length(rts::apply(Ix::range(ix.get()), b.get())), size_t(c.size)) << c.what;
      // Upper bound below the lower: nothing in range.
      Ref empty = pair(c.upper, c.lower);
      // Swapping the bounds gives an empty range only when they differ; for () both bounds are the
      // same value, so the size stays 1.
      if (c.size > 1) {
        EXPECT_EQ(Ix::range_size(ix.get(), empty), 0) << c.what;
        EXPECT_EQ(length(rts::apply(Ix::range(ix.get()), empty)), 0u) << c.what;
        if (!c.outside.null()) {
          EXPECT_FALSE(in_range(ix.get(), b.get(), outside.get())) << c.what;
        }
      }
      if (c.size > 1 && !c.outside.null()) {
        EXPECT_EQ(Ix::in_range(ix.get(), b.get(), outside.get()), false) << c.what;
      }
      EXPECT_EQ(Ix::in_range(ix.get(), b.get(), inside.get()), true) << c.what;
      // The forms on the bounds' components.
      EXPECT_EQ(Ix::index_of(ix.get(), c.lower, c.upper, inside.get()), c.offset) << c.what;
      EXPECT_EQ(Ix::unsafe_index_of(ix.get(), c.lower, c.upper, inside.get()), c.offset) << c.what;
      EXPECT_EQ(Ix::range_size(ix.get(), c.lower, c.upper), c.size) << c.what;
      // Reversed component bounds give 0, except for (), where they are unchanged.
      EXPECT_EQ(Ix::range_size(ix.get(), c.upper, c.lower), c.size > 1 ? 0 : c.size) << c.what;
    }
}

TEST(Ix, RangesAreAscendingAndBuiltAsConsumed) {
  EXPECT_EQ(texts(Show::Show_Int, rts::apply(Ix::range(Ix::Ix_Int), int_bounds(-1, 2))),
            (std::vector<std::string>{"-1", "0", "1", "2"}));
  EXPECT_EQ(texts(Show::Show_Bool,
                  rts::apply(Ix::range(Ix::Ix_Bool), pair(boolean(false), boolean(true)))),
            (std::vector<std::string>{"False", "True"}));
  // The whole of Int: only the cells consumed are built; the last one ends the list.
  Ref all = rts::apply(Ix::range(Ix::Ix_Int), int_bounds(INT64_MIN, INT64_MAX));
  EXPECT_EQ(texts(Show::Show_Int, all, 2),
            (std::vector<std::string>{"-9223372036854775808", "-9223372036854775807"}));
  // Two elements from maxBound-1 to maxBound: the list ends at maxBound and does not wrap round to
  // minBound.
  EXPECT_EQ(length(rts::apply(Ix::range(Ix::Ix_Int), int_bounds(INT64_MAX - 1, INT64_MAX))), 2u);
}

// The last component varies fastest, so (1,'b') sits at 1*3+1 = 4 of 2*3 = 6.
TEST(Ix, PairsAndTriplesAreRowMajor) {
  rts::Root ix2(Ix::Ix_Tuple2(Ix::Ix_Int, Ix::Ix_Char));
  rts::Root b2(pair(pair(int_(0), ch('a')), pair(int_(1), ch('c'))));
  EXPECT_EQ(
      texts(Show::Show_Tuple2(Show::Show_Int, Show::Show_Char),
            rts::apply(Ix::range(ix2.get()), b2.get())),
      (std::vector<std::string>{"(0,'a')", "(0,'b')", "(0,'c')", "(1,'a')", "(1,'b')", "(1,'c')"}));
  EXPECT_EQ(index_of(ix2.get(), b2.get(), pair(int_(1), ch('b'))), 4);
  EXPECT_EQ(Ix::range_size(ix2.get(), b2.get()), 6);
  EXPECT_FALSE(in_range(ix2.get(), b2.get(), pair(int_(1), ch('d'))));
  // A pair whose second component is empty has no indices, though the first is not.
  EXPECT_EQ(Ix::range_size(ix2.get(), pair(pair(int_(0), ch('c')), pair(int_(5), ch('a')))), 0);

  rts::Root ix3(Ix::Ix_Tuple3(Ix::Ix_Int, Ix::Ix_Bool, Ix::Ix_Int));
  rts::Root b3(Kiv::Tuple::Tuple2(Kiv::Tuple::Tuple3(int_(1), boolean(false), int_(0)),
                                  Kiv::Tuple::Tuple3(int_(2), boolean(true), int_(2))));
  // 2*2*3 = 12 indices; (2,False,1) sits at (2-1)*6 + 0*3 + (1-0) = 7.
  EXPECT_EQ(Ix::range_size(ix3.get(), b3.get()), 12);
  EXPECT_EQ(index_of(ix3.get(), b3.get(), Kiv::Tuple::Tuple3(int_(2), boolean(false), int_(1))), 7);
  std::vector<std::string> all =
      texts(Show::Show_Tuple3(Show::Show_Int, Show::Show_Bool, Show::Show_Int),
            rts::apply(Ix::range(ix3.get()), b3.get()));
  ASSERT_EQ(all.size(), 12u);
  EXPECT_EQ(all[7], "(2,False,1)");

  // The superclass is the Ord record of pairs over the components' Ord records.
  Ref ord = Ix::S_p1Ix(ix2.get());
  // The first components decide: 0 < 1, although 'z' > 'a'.
  EXPECT_EQ(kiv::compare(ord, pair(int_(0), ch('z')), pair(int_(1), ch('a'))),
            std::strong_ordering::less);
}

// For the pair, index (1,2) within (0,0)..(1,1) fails in the second component, so the message
// shows that component's value 2 and its bounds (0,1), not the pair's.
TEST(Ix, OutOfRangeIndicesRaiseTheTypesOwnError) {
  struct Case {
    const char* what;
    Ref ix, bounds, i;
    const char* message;
  } cases[] = {
      {"Int", Ix::Ix_Int, int_bounds(0, 3), int_(5),
       "Ix{Int}.index: Index (5) out of range ((0,3))"},
      {"negative Int", Ix::Ix_Int, int_bounds(0, 3), int_(-1),
       "Ix{Int}.index: Index (-1) out of range ((0,3))"},
      {"Char", Ix::Ix_Char, pair(ch('a'), ch('c')), ch('x'),
       "Ix{Char}.index: Index ('x') out of range (('a','c'))"},
      {"Integer", Ix::Ix_Integer, pair(big(1), big(2)), big(0),
       "Ix{Integer}.index: Index (0) out of range ((1,2))"},
      {"pair: the component out of range", Ix::Ix_Tuple2(Ix::Ix_Int, Ix::Ix_Int),
       pair(int_bounds(0, 0), int_bounds(1, 1)), int_bounds(1, 2),
       "Ix{Int}.index: Index (2) out of range ((0,1))"},
  };
  for (const Case& c : cases)
    for (bool general : {false, true}) {
      rts::Root ix(general ? general_ix(c.ix) : c.ix), b(c.bounds), i(c.i);
      Raised r = raised_by([&] { index_of(ix.get(), b.get(), i.get()); });
      EXPECT_EQ(r.message, c.message) << c.what;
      // These errors carry no call stack.
      EXPECT_TRUE(r.stack.empty()) << c.what;
    }
}

// 3..5 gives 5-3+1 = 3, reversed bounds give 0, and a single Char gives 1.
TEST(Ix, DefaultRangeSizeCountsFromUnsafeIndexOfTheUpperBound) {
  EXPECT_EQ(kiv::to_int(Ix::Ix_default_rangeSize(Ix::Ix_Int, int_bounds(3, 5))), 3);
  EXPECT_EQ(kiv::to_int(Ix::Ix_default_rangeSize(Ix::Ix_Int, int_bounds(5, 3))), 0);
  EXPECT_EQ(kiv::to_int(Ix::Ix_default_rangeSize(Ix::Ix_Char, pair(ch('a'), ch('a')))), 1);
}

// Sizes near the limit of an Int: counted exactly up to maxBound elements, refused past it,
// never wrapped round (to 0 for all the Words, to a negative count for the Ints from 0).
TEST(Ix, RangeSizesAreExactUpToTheLargestIntAndRefusedPastIt) {
  // 1..maxBound holds exactly maxBound indices, while 0..maxBound holds one more and is refused.
  // Word 0..maxBound holds 2^64, which would wrap to 0. For the pairs, (2^32+1)*(2^31+1) passes
  // maxBound, while 2^31*2^31 = 2^62 fits.
  constexpr int64_t kMax = INT64_MAX, kMin = INT64_MIN;
  const uint64_t kWordMax = UINT64_MAX;
  // No real size is negative, so -1 can mark a case that must raise.
  const int64_t kRefused = -1;
  struct Case {
    const char* what;
    Ref ix, bounds;
    int64_t size;  // kRefused: the range has more elements than an Int holds
  } cases[] = {
      {"Int 1..maxBound", Ix::Ix_Int, int_bounds(1, kMax), kMax},
      {"Int 0..maxBound", Ix::Ix_Int, int_bounds(0, kMax), kRefused},
      {"Int minBound..maxBound", Ix::Ix_Int, int_bounds(kMin, kMax), kRefused},
      {"Int minBound..-2", Ix::Ix_Int, int_bounds(kMin, -2), kMax},
      {"Int -2..maxBound-2", Ix::Ix_Int, int_bounds(-2, kMax - 2), kRefused},
      {"Word 0..maxBound", Ix::Ix_Word, pair(kiv::make_word(0), kiv::make_word(kWordMax)),
       kRefused},
      {"Word 1..maxBound", Ix::Ix_Word, pair(kiv::make_word(1), kiv::make_word(kWordMax)),
       kRefused},
      {"Word 1..maxBound of Int", Ix::Ix_Word,
       pair(kiv::make_word(1), kiv::make_word(uint64_t(kMax))), kMax},
      {"Integer 0..maxBound Int", Ix::Ix_Integer, pair(big(0), big(kMax)), kRefused},
      {"Integer 1..maxBound Int", Ix::Ix_Integer, pair(big(1), big(kMax)), kMax},
      {"Integer minBound..maxBound Int", Ix::Ix_Integer, pair(big(kMin), big(kMax)), kRefused},
      {"Integer beyond an Int", Ix::Ix_Integer,
       pair(big(kMin), Kiv::Num::Integer::integerAdd(big(kMax), big(kMax))), kRefused},
      {"pair whose sizes multiply past maxBound", Ix::Ix_Tuple2(Ix::Ix_Int, Ix::Ix_Int),
       pair(pair(int_(0), int_(0)), pair(int_(int64_t(1) << 32), int_(int64_t(1) << 31))),
       kRefused},
      {"pair of exactly 2^62 elements", Ix::Ix_Tuple2(Ix::Ix_Int, Ix::Ix_Int),
       pair(pair(int_(1), int_(1)), pair(int_(int64_t(1) << 31), int_(int64_t(1) << 31))),
       int64_t(1) << 62},
      {"default over Int 0..maxBound", Ref{0}, int_bounds(0, kMax), kRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rts::Root b(c.bounds), ix(c.ix);
    Raised r = raised_by([&] {
      // A null record selects the default rangeSize over Ix_Int.
      Ref size = ix.get().null() ? Ix::Ix_default_rangeSize(Ix::Ix_Int, b.get())
                                 : rts::apply(Ix::rangeSize(ix.get()), b.get());
      // When the call raises, this check never runs, so r.raised alone decides the case.
      EXPECT_EQ(kiv::to_int(size), c.size);
    });
    EXPECT_EQ(r.raised, c.size == kRefused);
    if (r.raised) {
      EXPECT_EQ(r.message, "rangeSize: the range has more elements than an Int holds");
    }
    // The default case has no record, so it has no raw entries to try.
    if (ix.get().null()) continue;
    // The same through the raw entries the record carries.
    Raised raw = raised_by([&] { EXPECT_EQ(Ix::range_size(ix.get(), b.get()), c.size); });
    EXPECT_EQ(raw.raised, c.size == kRefused);
    if (raw.raised) {
      EXPECT_EQ(raw.message, "rangeSize: the range has more elements than an Int holds");
    }
  }
}

}  // namespace
