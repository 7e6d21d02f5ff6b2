// The storage of every element type through its records: the overflow check of the byte count,
// empty arrays, element layout (a write changes its own bytes or bit and nothing else) and padding.
#include <cinttypes>
#include <random>

#include "unboxed_fixture.hpp"

namespace unboxed_test {
namespace {

class Elements : public testing::TestWithParam<int> {
 protected:
  const Element& e = kElements[GetParam()];
  Ref iarray() const { return *e.iarray; }
  Ref marray() const { return *e.marray; }
};

std::string overflow_text(int scale, int64_t n) {
  return "Data.Array.Base.safe_scale: Overflow; scale: " + std::to_string(scale) +
         ", n: " + std::to_string(n);
}

// Every allocating operation of a type's records (0 to 4: ST and immutable, 5 to 7: IO), run for
// the index record ix with a failing initial element.
void allocate(const Element& e, Ref ix, int which) {
  Ref b = bounds(0, 0), init = failing(9), f = Kiv::Tuple::Unit;
  switch (which) {
    case 0:
      st(*e.marray, kNewArray, ix, b, init);
      break;
    case 1:
      st(*e.marray, kNewArray_, ix, b);
      break;
    case 2:
      st(*e.marray, kUnsafeNewArray_, ix, b);
      break;
    case 3:
      demand(call(*e.iarray, kUnsafeArray, ix, b, kiv::make_list({})));
      break;
    case 4:
      demand(call(*e.iarray, kUnsafeAccumArray, ix, f, init, b, kiv::make_list({})));
      break;
    case 5:
      st(*e.ioarray, kNewArray, ix, b, init);
      break;
    case 6:
      st(*e.ioarray, kNewArray_, ix, b);
      break;
    default:
      st(*e.ioarray, kUnsafeNewArray_, ix, b);
  }
}
std::string allocate_with(const Element& e, Ref ix, int which) {
  return raised_message([&] { allocate(e, ix, which); });
}

// The count one past the limit raises the overflow error before anything is allocated (nor the
// initial element evaluated); the limit itself passes the check, and only the allocator refuses
// that many bytes.  The types without a check hand any count on.
TEST_P(Elements, ByteCountIsCheckedBeforeAllocation) {
  for (int which = 0; which < 8; ++which) {
    SCOPED_TRACE(which);
    if (e.scale == 0) {
      if (e.width == 0 && (which == 0 || which == 4 || which == 5))
        continue;  // Bool evaluates its value first
      EXPECT_NE(allocate_with(e, ix_counting(INT64_MAX), which).find("newByteArray#"),
                std::string::npos);
      continue;
    }
    int64_t before = rts::allocation_counter();
    EXPECT_EQ(allocate_with(e, ix_counting(e.limit + 1), which),
              overflow_text(e.scale, e.limit + 1));
    EXPECT_LT(before - rts::allocation_counter(), 1 << 16);
    EXPECT_NE(allocate_with(e, ix_counting(e.limit), which).find("newByteArray#"),
              std::string::npos);
  }
}

// A count whose bytes do fit runs into the negative-count check: the overflow check compares
// signed numbers.
TEST_P(Elements, NegativeCountIsRefusedByTheFillingOperations) {
  Ref ix = ix_counting(-1);
  for (int which : {0, 1, 3, 4, 5}) {
    SCOPED_TRACE(which);
    if (e.width == 0 && (which == 0 || which == 4 || which == 5)) {
      // Bool evaluates the value first, so its failure is the one raised.
      EXPECT_EQ(raised_tag([&] { allocate(e, ix, which); }), 9);
      continue;
    }
    EXPECT_EQ(allocate_with(e, ix, which), "Negative range size");
  }
}

TEST_P(Elements, EmptyArraysHoldNoBytes) {
  Ref ix = int_ix();
  Ref arrays[] = {
      st(marray(), kNewArray, ix, bounds(5, 4), e.width == 0 ? Kiv::Types::True : failing(1)),
      st(marray(), kNewArray_, ix, bounds(5, 4)),
      st(marray(), kUnsafeNewArray_, ix, bounds(5, 4)),
      call(iarray(), kUnsafeArray, ix, bounds(5, 4), kiv::make_list({})),
  };
  for (Ref a : arrays) {
    EXPECT_EQ(count_of(a), 0);
    EXPECT_EQ(rts::byte_array_size(bytes_of(a)), 0u);
    Ref b = st(marray(), kGetBounds, ix, a);
    EXPECT_EQ(kiv::to_int(rts::field(rts::eval(b).obj(), 0)), 5);
    EXPECT_EQ(kiv::to_int(rts::field(rts::eval(b).obj(), 1)), 4);
  }
}

// Bytes w*k .. w*k+w-1 of element k hold the value, least significant first; every other byte
// (for Bool: every other bit) stays as it was.  The value reads back through both records.
TEST_P(Elements, WriteChangesExactlyItsElement) {
  std::mt19937_64 rng(GetParam());
  Ref ix = int_ix();
  const int n = 70;  // two Bool words
  Ref arr = st(marray(), kNewArray_, ix, bounds(0, n - 1));
  size_t size = e.width == 0 ? 16 : size_t(n * e.width);
  ASSERT_EQ(contents(arr), std::string(size, '\0'));
  for (int round = 0; round < 40; ++round) {
    int64_t k = int64_t(rng() % n);
    uint64_t bits = rng();
    if (e.width == 0) bits &= 1;
    if (e.width > 0 && e.width < 8) bits &= (uint64_t(1) << (8 * e.width)) - 1;
    if (std::string(e.name) == "Char") bits &= 0x1fffff;  // a code point
    std::string expected = contents(arr);
    if (e.width == 0) {
      uint8_t& byte = reinterpret_cast<uint8_t&>(expected[size_t(k >> 3)]);
      byte = uint8_t((byte & ~(1u << (k & 7))) | (bits << (k & 7)));
    } else {
      for (int i = 0; i < e.width; ++i) expected[size_t(k * e.width + i)] = char(bits >> (8 * i));
    }
    st(marray(), kUnsafeWrite, ix, arr, kiv::make_int(k), e.box(bits));
    ASSERT_EQ(contents(arr), expected) << "offset " << k;
    EXPECT_EQ(e.bits(st(marray(), kUnsafeRead, ix, arr, kiv::make_int(k))), bits);
  }
  // A value that fails to evaluate leaves every byte as it was.
  std::string before = contents(arr);
  EXPECT_EQ(raised_tag([&] { st(marray(), kUnsafeWrite, ix, arr, kiv::make_int(64), failing(3)); }),
            3);
  EXPECT_EQ(contents(arr), before);
}

// Float and Double keep their bit patterns: negative zero and a NaN with a payload survive.
TEST_P(Elements, BitPatternsSurviveWriteReadAndBuild) {
  if (e.width == 0) GTEST_SKIP();
  uint64_t patterns[] = {0x8000000000000000, 0x7ff4000000000123, 0xffffffffffffffff};
  Ref ix = int_ix();
  for (uint64_t bits : patterns) {
    if (e.width < 8) bits = (bits >> (64 - 8 * e.width)) | 1;  // the top bits: the sign, a NaN
    if (std::string(e.name) == "Char") bits &= 0x10ffff;
    Ref arr = st(marray(), kNewArray, ix, bounds(0, 2), e.box(bits));
    EXPECT_EQ(e.bits(st(marray(), kUnsafeRead, ix, arr, kiv::make_int(2))), bits);
    Ref u = call(iarray(), kUnsafeArray, ix, bounds(0, 2), kiv::make_list({assoc(1, e.box(bits))}));
    EXPECT_EQ(e.bits(call(iarray(), kUnsafeAt, ix, u, kiv::make_int(1))), bits);
    EXPECT_EQ(e.bits(call(iarray(), kUnsafeAt, ix, u, kiv::make_int(0))), 0u);
  }
}

// newArray fills every element; for Bool every byte, the padding bits past the last element
// included.  newArray_ and the built arrays have all bits 0 (+0.0, never -0.0).
TEST_P(Elements, FillsAndPadding) {
  Ref ix = int_ix();
  const int n = 65;
  uint64_t bits = e.width == 0 ? 1 : 0x8000000000000000 >> (64 - 8 * e.width);  // a sign bit
  Ref filled = st(marray(), kNewArray, ix, bounds(1, n), e.box(bits));
  std::string expected;
  if (e.width == 0) {
    expected = std::string(16, '\xff');
  } else {
    for (int k = 0; k < n; ++k)
      for (int i = 0; i < e.width; ++i) expected += char(bits >> (8 * i));
  }
  EXPECT_EQ(contents(filled), expected);
  size_t size = e.width == 0 ? 16 : size_t(n * e.width);
  EXPECT_EQ(contents(st(marray(), kNewArray_, ix, bounds(1, n))), std::string(size, '\0'));
  EXPECT_EQ(contents(call(iarray(), kUnsafeArray, ix, bounds(1, n), kiv::make_list({}))),
            std::string(size, '\0'));
  Ref acc = call(iarray(), kUnsafeAccumArray, ix, Kiv::Tuple::Unit, e.box(bits), bounds(1, n),
                 kiv::make_list({}));
  EXPECT_EQ(contents(acc), expected);
}

INSTANTIATE_TEST_SUITE_P(AllTypes, Elements, testing::Range(0, 17), element_name);

// The size functions at their limits, and the message written for negative counts and scales
// that the fixed-scale functions never see.
TEST(SizeFunctions, LimitsAndMessages) {
  struct Case {
    int64_t (*f)(int64_t);
    int scale;
  };
  for (Case c : {Case{A::fLOAT_SCALE, 4}, Case{A::dOUBLE_SCALE, 8}, Case{A::wORD_SCALE, 8}}) {
    int64_t limit = INT64_MAX / c.scale;
    EXPECT_EQ(c.f(limit), limit * c.scale);
    EXPECT_EQ(c.f(-3), -3 * c.scale);
    EXPECT_EQ(raised_message([&] { c.f(limit + 1); }), overflow_text(c.scale, limit + 1));
    EXPECT_EQ(raised_message([&] { c.f(INT64_MAX); }), overflow_text(c.scale, INT64_MAX));
  }
  EXPECT_EQ(A::safe_scale(2, 0x3fffffffffffffff), INT64_MAX - 1);
  EXPECT_EQ(raised_message([] { A::safe_scale(2, int64_t(1) << 62); }),
            "Data.Array.Base.safe_scale: Overflow; scale: 2, n: 4611686018427387904");
  EXPECT_EQ(A::safe_scale(3, INT64_MAX / 3), INT64_MAX / 3 * 3);
  EXPECT_EQ(raised_message([] { A::safe_scale(3, INT64_MAX / 3 + 1); }),
            overflow_text(3, INT64_MAX / 3 + 1));
  EXPECT_EQ(A::safe_scale(5, INT64_MIN / 8), INT64_MIN / 8 * 5);
  EXPECT_EQ(A::safe_scale(0, INT64_MAX), 0);  // a scale of 0 does not divide by zero
}

// The overflow error names where it was raised: a call stack of one entry.
TEST(SizeFunctions, OverflowCallStack) {
  auto text = kiv::raised_text([] { A::wORD_SCALE(INT64_MAX); });
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("\ncall stack:\n  error, called at libraries/kiv-indexed/Data/Array/Base:"),
            std::string::npos)
      << *text;
  EXPECT_NE(text->find(" in kiv-indexed:Data.Array.Base"), std::string::npos) << *text;
}

int64_t same_count(int64_t n) { return n; }

// The size function of the raw allocation is the caller's: the identity gives a byte each.
TEST(RawAllocation, SizeFunctionOfTheCaller) {
  Ref arr = run(
      rts::apply(A::unsafeNewArraySTUArray__closure, int_ix(), bounds(1, 10), RTS_FUN(same_count)));
  EXPECT_EQ(count_of(arr), 10);
  EXPECT_EQ(rts::byte_array_size(bytes_of(arr)), 10u);
}

}  // namespace
}  // namespace unboxed_test
