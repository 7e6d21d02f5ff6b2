// The wrappers of byte-array contents: elements at indices and at byte offsets, comparing, copying
// and filling bytes, and the atomic operations on elements.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "Kiv/PrimopWrappers.hpp"

namespace {

using namespace Kiv::PrimopWrappers;
using rts::Ref;
using rts::World;

// A byte array holding the given bytes.
Ref bytes_of(std::vector<uint8_t> v) {
  // Allocates exactly v.size() bytes and copies v in. An empty vector gives an empty array, and
  // memcpy then copies nothing.
  Ref b = newByteArray_h(int64_t(v.size()), World{});
  std::memcpy(rts::byte_array_contents(b), v.data(), v.size());
  return b;
}
// Snapshots the whole array, so a test can check both the bytes a wrapper should change and every
// byte around them.
std::vector<uint8_t> bytes(Ref b) {
  const uint8_t* p = rts::byte_array_contents(b);
  return {p, p + rts::byte_array_size(b)};
}
// 0x10, 0x21, 0x32, ...: every byte different.
Ref pattern(size_t n) {
  std::vector<uint8_t> v(n);
  // The step 0x11 is odd, so the bytes repeat only after 256 of them. At i = 15 the sum 0x10F is
  // kept as 0x0F.
  for (size_t i = 0; i < n; i++) v[i] = uint8_t(0x10 + 0x11 * i);
  return bytes_of(v);
}

// Offsets 0 to 7 each read eight bytes ending no later than byte 14 of the 16, so every read stays
// inside the array. Each wrapper is checked against a plain memcpy of the same bytes.
TEST(ByteArrayWrappers, UnalignedReadsAtEveryOffsetGiveTheBytesInPlace) {
  Ref b = pattern(16);
  for (int64_t off = 0; off < 8; off++) {
    uint64_t want;
    // memcpy into a uint64_t gives the host-order value of eight bytes at any alignment, which is
    // what the wrappers should return.
    std::memcpy(&want, rts::byte_array_contents(b) + off, 8);
    EXPECT_EQ(indexWord8ArrayAsWord64_h(b, off), want) << off;
    EXPECT_EQ(uint64_t(readWord8ArrayAsInt_h(b, off, World{})), want) << off;
    // Comparing bits rather than doubles keeps the check exact even if the eight bytes happen to
    // form a NaN.
    EXPECT_EQ(std::bit_cast<uint64_t>(indexWord8ArrayAsDouble_h(b, off)), want) << off;
  }
  // Little-endian: bytes 1..4 of 01 02 03 04 05 are the 32-bit value 0x05040302.
  EXPECT_EQ(uint32_t(indexWord8ArrayAsInt32_h(bytes_of({1, 2, 3, 4, 5}), 1)), 0x05040302u);
}

TEST(ByteArrayWrappers, UnalignedWritesAtEveryOffsetTouchOnlyTheirBytes) {
  for (int64_t off = 0; off < 8; off++) {
    // A fresh array for each offset, so bytes written at one offset cannot mask a wrong write at
    // the next.
    Ref b = pattern(16);
    std::vector<uint8_t> want = bytes(b);
    writeWord8ArrayAsWord64_h(b, off, 0x0807060504030201, World{});
    // Stored little-endian, 0x0807060504030201 puts 01 at off, 02 at off+1 and so on, so byte
    // off+i becomes i+1. Every other byte keeps its pattern value.
    for (int i = 0; i < 8; i++) want[size_t(off + i)] = uint8_t(i + 1);
    EXPECT_EQ(bytes(b), want) << off;
  }
}

// The plain forms multiply the index by the element width, and the AsX forms take a byte offset.
// For example, WideChar at 2 lands on bytes 8..11, Int16 at 3 on bytes 6..7, and Word8AsInt16 at
// 13 on bytes 13..14.
TEST(ByteArrayWrappers, IndexFormsScaleByTheElementWidthAndConvertAsTheTypeSays) {
  struct Case {
    const char* what;
    std::function<void(Ref)> write;
    std::vector<uint8_t> want;
  };
  const Case cases[] = {
      {"WideChar at 2 writes bytes 8..11",
       [](Ref b) { writeWideCharArray_h(b, 2, 0x1F600, World{}); },
       {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0xF6, 0x01, 0x00, 0, 0, 0, 0}},
      {"Char keeps the low 8 bits of the code point",
       [](Ref b) { writeCharArray_h(b, 5, 0x263A, World{}); },
       {0, 0, 0, 0, 0, 0x3A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"Int16 at 3 writes bytes 6 and 7",
       [](Ref b) { writeInt16Array_h(b, 3, -2, World{}); },
       {0, 0, 0, 0, 0, 0, 0xFE, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"Word32 at 1",
       [](Ref b) { writeWord32Array_h(b, 1, 0xA1B2C3D4, World{}); },
       {0, 0, 0, 0, 0xD4, 0xC3, 0xB2, 0xA1, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"Double at 1",
       [](Ref b) { writeDoubleArray_h(b, 1, -2.0, World{}); },
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0xC0}},
      {"Float at 3",
       [](Ref b) { writeFloatArray_h(b, 3, 1.0f, World{}); },
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F}},
      {"Word8 as Char at offset 9",
       [](Ref b) { writeWord8ArrayAsChar_h(b, 9, 0x1E9, World{}); },
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE9, 0, 0, 0, 0, 0, 0}},
      {"Word8 as Int16 at an odd offset",
       [](Ref b) { writeWord8ArrayAsInt16_h(b, 13, 0x0102, World{}); },
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x01, 0}},
  };
  for (const Case& c : cases) {
    // Each case starts from 16 zero bytes, so any byte a write should not touch must still read 0.
    Ref b = bytes_of(std::vector<uint8_t>(16, 0));
    c.write(b);
    EXPECT_EQ(bytes(b), c.want) << c.what;
  }

  // Bytes 1..7 are 0xFF and bytes 8..15 are 01..08, so element 1 of each width lands on a known
  // run.
  Ref b = bytes_of({0xE9, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(indexCharArray_h(b, 0), 0xE9u) << "a code point 0..255";
  // Index 1 of a 4-byte element is bytes 4..7, all 0xFF. The wrapper returns 0xFFFFFFFF as it
  // stands, though it is above any code point.
  EXPECT_EQ(readWideCharArray_h(b, 1, World{}), 0xFFFFFFFFu) << "zero-extended, unchecked";
  EXPECT_EQ(indexInt32Array_h(b, 1), -1);
  EXPECT_EQ(uint8_t(indexInt8Array_h(b, 1)), indexWord8Array_h(b, 1)) << "the same bits";
  // Index 1 of an 8-byte element is bytes 8..15, which are 01..08 read little-endian.
  EXPECT_EQ(indexInt64Array_h(b, 1), 0x0807060504030201);
  EXPECT_EQ(indexAddrArray_h(b, 1), reinterpret_cast<rts::Addr>(0x0807060504030201));
  // Byte offset 5 covers bytes 5, 6, 7 and 8, that is FF FF FF 01, which gives 0x01FFFFFF.
  EXPECT_EQ(indexWord8ArrayAsWideChar_h(b, 5), 0x01FFFFFFu);
}

TEST(ByteArrayWrappers, FloatingElementsKeepTheirBitsNaNPayloadsIncluded) {
  // The double at index 1 fills bytes 8..15 and the float at byte offset 3 fills bytes 3..6, so
  // the two writes never overlap.
  Ref b = newByteArray_h(16, World{});
  double nan = std::bit_cast<double>(uint64_t(0x7FF4000000ABCDEF));
  float fnan = std::bit_cast<float>(uint32_t(0xFFA0BEEF));
  writeDoubleArray_h(b, 1, nan, World{});
  writeWord8ArrayAsFloat_h(b, 3, fnan, World{});
  // The results are compared as integers because a NaN never equals itself as a floating value.
  EXPECT_EQ(std::bit_cast<uint64_t>(readDoubleArray_h(b, 1, World{})), 0x7FF4000000ABCDEFu);
  EXPECT_EQ(std::bit_cast<uint32_t>(indexWord8ArrayAsFloat_h(b, 3)), 0xFFA0BEEFu);
}

TEST(ByteArrayWrappers, CompareGivesTheSignOfTheFirstDifferingUnsignedByte) {
  Ref abc = bytes_of({'a', 'b', 'c', 0x80});
  Ref abd = bytes_of({'a', 'b', 'd', 0x7F});
  struct Case {
    Ref a;
    int64_t ao;
    Ref b;
    int64_t bo, n;
    int sign;
  };
  const Case cases[] = {
      {abc, 0, abd, 0, 3, -1},
      {abd, 0, abc, 0, 3, 1},
      {abc, 3, abd, 3, 1, 1},  // 0x80 against 0x7F: unsigned
      {abc, 0, abd, 0, 2, 0},
      {abc, 1, abd, 2, 0, 0},
      // The same start address compares equal without reading, whatever the count.
      {abc, 1, abc, 1, int64_t(1) << 40, 0},
  };
  for (const Case& c : cases) {
    int64_t r = rts::apply<int64_t>(compareByteArrays_h_closure, c.a, c.ao, c.b, c.bo, c.n);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.ao << " " << c.bo << " " << c.n;
  }
}

TEST(ByteArrayWrappers, CopiesWithinOneArrayBehaveAsMemmove) {
  Ref b = bytes_of({1, 2, 3, 4, 5});
  // Copies bytes 0..3 onto 1..4 within one array. A naive forward copy would smear the first byte
  // to give 1,1,1,1,1, while a memmove gives 1,1,2,3,4.
  copyMutableByteArray_h(b, 0, b, 1, 4, World{});
  EXPECT_EQ(bytes(b), (std::vector<uint8_t>{1, 1, 2, 3, 4}));
  // Copies bytes 1..4 back onto 0..3, the other direction of overlap, starting from 1,1,2,3,4.
  copyMutableByteArray_h(b, 1, b, 0, 4, World{});
  EXPECT_EQ(bytes(b), (std::vector<uint8_t>{1, 2, 3, 4, 4}));

  uint8_t raw[] = {1, 2, 3, 4, 5};
  // The argument order here is source pointer, destination pointer, count.
  copyAddrToAddr_h(raw, raw + 1, 4, World{});
  EXPECT_EQ(std::vector<uint8_t>(raw, raw + 5), (std::vector<uint8_t>{1, 1, 2, 3, 4}));

  // Between two arrays the bytes are copied as they were; only the range changes.
  Ref src = bytes_of({1, 2, 3, 4, 5}), dst = bytes_of({9, 9, 9, 9, 9});
  // The arguments are given as int64_t so that generic application receives them as full words.
  rts::apply<void>(copyMutableByteArray_h_closure, src, int64_t(1), dst, int64_t(2), int64_t(2),
                   World{});
  EXPECT_EQ(bytes(dst), (std::vector<uint8_t>{9, 9, 2, 3, 9}));
  copyByteArray_h(src, 0, dst, 0, 1, World{});
  copyMutableByteArrayNonOverlapping_h(src, 4, dst, 4, 1, World{});
  EXPECT_EQ(bytes(dst), (std::vector<uint8_t>{1, 9, 2, 3, 5}));

  uint8_t out[4] = {0, 0, 0, 0};
  copyByteArrayToAddr_h(src, 1, out, 2, World{});
  copyMutableByteArrayToAddr_h(src, 4, out + 3, 1, World{});
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{2, 3, 0, 5}));
  // out[0..1], holding 2 and 3, go to dst bytes 3..4, turning 1,9,2,3,5 into 1,9,2,2,3.
  copyAddrToByteArray_h(out, dst, 3, 2, World{});
  // out[3] holds 5 and overwrites raw[0], which was 1 after the memmove above.
  copyAddrToAddrNonOverlapping_h(out + 3, raw, 1, World{});
  EXPECT_EQ(bytes(dst), (std::vector<uint8_t>{1, 9, 2, 2, 3}));
  EXPECT_EQ(raw[0], 5);
}

TEST(ByteArrayWrappers, FillsStoreTheLowByteOverTheRangeOnly) {
  Ref b = bytes_of({1, 2, 3, 4, 5, 6});
  // The arguments are offset 1, count 3 and value 0x1FF. Only the low byte 0xFF is stored, and
  // bytes 0, 4 and 5 keep their values.
  rts::apply<void>(setByteArray_h_closure, b, int64_t(1), int64_t(3), int64_t(0x1FF), World{});
  EXPECT_EQ(bytes(b), (std::vector<uint8_t>{1, 0xFF, 0xFF, 0xFF, 5, 6}));
  uint8_t raw[4] = {7, 7, 7, 7};
  // The value 0x100 has a low byte of 0, so two bytes are cleared and the 7s on either side stay.
  setAddrRange_h(raw + 1, 2, 0x100, World{});
  EXPECT_EQ(std::vector<uint8_t>(raw, raw + 4), (std::vector<uint8_t>{7, 0, 0, 7}));
}

/*
 * ---- Atomic operations --------------------------------------------------------------------------
 */
// The value of `width` bytes 0xAA, sign-extended.
int64_t filled(int width) {
  // The left shift puts width bytes of 0xAA at the top, and the signed right shift brings them
  // back down with the sign copied. For width 1 the shift is 56, giving 0xFF..FFAA = -86; for
  // width 8 both shifts are 0.
  return int64_t(0xAAAAAAAAAAAAAAAA << (64 - 8 * width)) >> (64 - 8 * width);
}

TEST(ByteArrayWrappers, CompareAndSwapOfEveryWidthWorksOnItsOwnBytesOnly) {
  struct Case {
    int width;
    std::function<int64_t(Ref, int64_t, int64_t, int64_t)> cas;
  };
  const Case cases[] = {
      {1, [](Ref b, int64_t i, int64_t e,
             int64_t n) { return casInt8Array_h(b, i, int8_t(e), int8_t(n), World{}); }},
      {2, [](Ref b, int64_t i, int64_t e,
             int64_t n) { return casInt16Array_h(b, i, int16_t(e), int16_t(n), World{}); }},
      {4, [](Ref b, int64_t i, int64_t e,
             int64_t n) { return casInt32Array_h(b, i, int32_t(e), int32_t(n), World{}); }},
      {8,
       [](Ref b, int64_t i, int64_t e, int64_t n) { return casInt64Array_h(b, i, e, n, World{}); }},
      {8,
       [](Ref b, int64_t i, int64_t e, int64_t n) { return casIntArray_h(b, i, e, n, World{}); }},
  };
  for (const Case& c : cases) {
    // 32 bytes of 0xAA leave room for element 3 at every width; at width 8 that element is bytes
    // 24..31.
    Ref b = bytes_of(std::vector<uint8_t>(32, 0xAA));
    std::vector<uint8_t> want = bytes(b);
    // Expecting -1 cannot match a run of 0xAA bytes. The wrapper returns the element it saw,
    // sign-extended, and stores nothing.
    int64_t seen = c.cas(b, 3, -1, 5);  // no match: nothing changes
    EXPECT_EQ(seen, filled(c.width)) << c.width;
    EXPECT_EQ(bytes(b), want) << c.width;
    // Passing back the value just seen makes the swap succeed. The stored -2 becomes one 0xFE byte
    // followed by 0xFF bytes, starting at byte 3 * width.
    EXPECT_EQ(c.cas(b, 3, seen, -2), seen) << c.width;  // a match stores
    for (int i = 0; i < c.width; i++) want[size_t(3 * c.width + i)] = i == 0 ? 0xFE : 0xFF;
    EXPECT_EQ(bytes(b), want) << c.width;
  }
}

TEST(ByteArrayWrappers, FetchOperationsGiveTheOldValueAndWrap) {
  constexpr int64_t kMax = INT64_MAX, kMin = INT64_MIN;
  struct Case {
    const char* what;
    std::function<int64_t(Ref, int64_t)> op;
    int64_t before, arg, after;
  };
  // Fixes the element index at 1 and the World token, so each wrapper fits one op(array, argument)
  // shape.
  auto with = [](auto wrapper) {
    return [wrapper](Ref b, int64_t v) { return wrapper(b, 1, v, World{}); };
  };
  const Case cases[] = {
      {"add wraps", with(fetchAddIntArray_h), kMax, 1, kMin},
      {"sub wraps", with(fetchSubIntArray_h), kMin, 1, kMax},
      {"and", with(fetchAndIntArray_h), 0b1100, 0b1010, 0b1000},
      {"nand", with(fetchNandIntArray_h), 0b1100, 0b1010, ~int64_t(0b1000)},
      {"or", with(fetchOrIntArray_h), 0b1100, 0b1010, 0b1110},
      {"xor", with(fetchXorIntArray_h), 0b1100, 0b1010, 0b0110},
  };
  for (const Case& c : cases) {
    // 24 bytes hold the three 8-byte elements at indices 0..2. The neighbours -7 and -9 show
    // whether an operation on element 1 spilled past its own bytes.
    Ref b = newByteArray_h(24, World{});
    atomicWriteIntArray_h(b, 0, -7, World{});
    atomicWriteIntArray_h(b, 1, c.before, World{});
    atomicWriteIntArray_h(b, 2, -9, World{});
    // Every fetch operation returns the element as it was before. For nand, ~(0b1100 & 0b1010) is
    // ~0b1000.
    EXPECT_EQ(c.op(b, c.arg), c.before) << c.what;
    EXPECT_EQ(atomicReadIntArray_h(b, 1, World{}), c.after) << c.what;
    EXPECT_EQ(readIntArray_h(b, 0, World{}), -7) << c.what;
    EXPECT_EQ(readIntArray_h(b, 2, World{}), -9) << c.what;
  }
}

TEST(ByteArrayWrappers, ByteWideCompareAndSwapFromManyThreadsLosesNoNeighboursUpdate) {
  // Each thread counts up its own byte of one word by compare-and-swap; a swap wider than its byte
  // would put back a neighbour's old count.
  constexpr int kThreads = 8, kEach = 100;
  Ref b = newByteArray_h(8, World{});
  // One full-word write clears all eight bytes before any thread starts, so each per-thread count
  // begins at 0.
  writeIntArray_h(b, 0, 0, World{});
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([&b, t] {
      for (int i = 0; i < kEach; i++) {
        int8_t seen = int8_t(i);
        // Only thread t ever changes byte t, so its count should still be i. The loop retries
        // until the swap reports i, which is when i+1 is stored. kEach = 100 stays within int8_t.
        while (casInt8Array_h(b, t, seen, int8_t(i + 1), World{}) != seen) {
        }
      }
    });
  for (auto& th : threads) th.join();
  // Every byte must end at exactly 100, with none pulled back by a neighbour's swap.
  EXPECT_EQ(bytes(b), std::vector<uint8_t>(8, kEach));
}

}  // namespace
