// Bool arrays: one bit per element in 64-bit words.
#include <random>
#include <vector>

#include "unboxed_fixture.hpp"

namespace unboxed_test {
namespace {

TEST(BoolAddressing, Functions) {
  struct {
    int64_t n, scale;
  } scales[] = {{0, 0}, {1, 8}, {64, 8}, {65, 16}, {128, 16}, {INT64_MAX, int64_t(1) << 60}};
  for (auto c : scales) EXPECT_EQ(A::bOOL_SCALE(c.n), c.scale) << c.n;
  struct {
    int64_t i, index;
    uint64_t bit;
  } bits[] = {
      {0, 0, 1}, {63, 0, uint64_t(1) << 63}, {64, 1, 1}, {130, 2, 4}, {-1, -1, uint64_t(1) << 63}};
  for (auto c : bits) {
    EXPECT_EQ(A::bOOL_INDEX(c.i), c.index) << c.i;
    EXPECT_EQ(A::bOOL_BIT(c.i), c.bit) << c.i;
    EXPECT_EQ(A::bOOL_NOT_BIT(c.i), ~c.bit) << c.i;
  }
}

// 10^5 random writes agree with std::vector<bool>, read back through the mutable record and,
// frozen without a copy, through the immutable one; the padding bits of the last word stay clear.
TEST(BoolStorage, AgreesWithVectorBool) {
  const int64_t n = 1000;  // 15 whole words and 40 bits of a 16th
  Ref ix = int_ix();
  Ref arr = A::MArray_STUArray_Bool_ST_newArray_(ix, bounds(0, n - 1), rts::World{});
  std::vector<bool> model(n, false);
  std::mt19937_64 rng(21);
  for (int step = 0; step < 100000; ++step) {
    int64_t k = int64_t(rng() % n);
    bool v = rng() & 1;
    A::MArray_STUArray_Bool_ST_unsafeWrite(ix, arr, kiv::make_int(k),
                                           v ? Kiv::Types::True : Kiv::Types::False, rts::World{});
    model[size_t(k)] = v;
    int64_t probe = int64_t(rng() % n);
    Ref r = A::MArray_STUArray_Bool_ST_unsafeRead(ix, arr, kiv::make_int(probe), rts::World{});
    ASSERT_EQ(rts::con_number(r) == Kiv::Types::True_con, bool(model[size_t(probe)]))
        << "step " << step;
  }
  Ref a = rts::eval(arr);
  Ref frozen = A::unboxed::frame::make_uarray(A::unboxed::frame::lower(a.obj()),
                                              A::unboxed::frame::upper(a.obj()), n, bytes_of(arr));
  for (int64_t k = 0; k < n; ++k) {
    Ref r = A::IArray_UArray_Bool_unsafeAt(ix, frozen, kiv::make_int(k));
    ASSERT_EQ(r.bits, (model[size_t(k)] ? Kiv::Types::True : Kiv::Types::False).bits) << k;
  }
  std::string bytes = contents(arr);
  ASSERT_EQ(bytes.size(), 128u);
  EXPECT_EQ(bytes.substr(125), std::string(3, '\0'));  // bits 1000..1023
}

// Element 63 is the top bit of byte 7, element 64 bit 0 of byte 8; a write keeps the other 63
// bits of its word, and writing True over True changes nothing.
TEST(BoolStorage, WordBoundaries) {
  Ref ix = int_ix();
  Ref arr = st(A::MArray_STUArray_Bool_ST, kNewArray, ix, bounds(0, 99), Kiv::Types::True);
  std::string all(16, '\xff');
  ASSERT_EQ(contents(arr), all);
  st(A::MArray_STUArray_Bool_ST, kUnsafeWrite, ix, arr, kiv::make_int(63), Kiv::Types::False);
  st(A::MArray_STUArray_Bool_ST, kUnsafeWrite, ix, arr, kiv::make_int(64), Kiv::Types::False);
  st(A::MArray_STUArray_Bool_ST, kUnsafeWrite, ix, arr, kiv::make_int(65), Kiv::Types::True);
  std::string expected = all;
  expected[7] = '\x7f';
  expected[8] = '\xfe';
  EXPECT_EQ(contents(arr), expected);
}

}  // namespace
}  // namespace unboxed_test
