// The address wrappers through generic application: arithmetic and unsigned comparison, every
// element kind read and written at element indices and byte offsets without touching its
// neighbours, and the atomic operations.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "Kiv/PrimopWrappers.hpp"
#include "wrapper_cases.hpp"

namespace {

using namespace Kiv::PrimopWrappers;
using namespace wrapper_cases;

// Address of a host buffer as the plain word the wrappers take, so argument and result rows can
// hold addresses.
Word at(const void* p) { return reinterpret_cast<Word>(p); }

TEST(AddrWrappers, ArithmeticAndComparisonAreUnsigned) {
  alignas(8) uint8_t buf[16] = {};
  const Word lo = at(buf), hi = at(buf + 8);
  // Each row gives a wrapper's function value, its argument words and its result words. These
  // results hold only under unsigned arithmetic: remAddr# of 10 by -1 is 10 because -1 counts as
  // the largest unsigned word, ltAddr# of kTop and 1 is 0 because kTop is the larger unsigned
  // value, and kOnes plus 2 wraps to 1.
  check_all({
      {"minusAddr# lower higher", minusAddr_h_closure, {lo, hi}, {w(-8)}},
      {"plusAddr# negative", plusAddr_h_closure, {hi, w(-8)}, {lo}},
      {"plusAddr# wraps", plusAddr_h_closure, {kOnes, 2}, {1}},
      {"remAddr# 10 by -1", remAddr_h_closure, {10, w(-1)}, {10}},
      {"remAddr# by 8", remAddr_h_closure, {hi + 3, 8}, {(hi + 3) % 8}},
      {"ltAddr# top bit set", ltAddr_h_closure, {kTop, 1}, {0}},
      {"gtAddr# top bit set", gtAddr_h_closure, {kTop, 1}, {1}},
      {"leAddr# equal", leAddr_h_closure, {lo, lo}, {1}},
      {"neAddr#", neAddr_h_closure, {lo, hi}, {1}},
      {"addr2Int#", addr2Int_h_closure, {kTop}, {kMinInt}},
      {"int2Addr#", int2Addr_h_closure, {w(-1)}, {kOnes}},
  });
}

// One element kind: its width, its three element-index wrappers and (but for Int8 and Word8) its
// three byte-offset wrappers, a value to store and what reading it back gives.
struct Kind {
  const char* name;
  // Bytes per element; element index i lands at i * width bytes from the base.
  unsigned width;
  // The _as fields are the byte-offset forms; they hold the null reference where a kind has none.
  rts::Ref index, read, write, index_as, read_as, write_as;
  // value is what is written and may carry bits above the width; back is what the bytes and a read
  // give, e.g. Char writes 0x3A9 and stores and reads 0xA9.
  Word value, back;
  unsigned bits;  // significant bits of what a read returns
};

TEST(AddrWrappers, EveryElementKindAtIndicesAndByteOffsets) {
  // Null reference for the byte-offset forms that Int8 and Word8 lack; the loop skips them by
  // testing null().
  const rts::Ref none{0};
  // Values wider than their kind test truncation: WideChar writes 0x1FFFFFFFF and must keep only
  // 0xFFFFFFFF.
  const Kind kinds[] = {
      {"Char", 1, indexCharOffAddr_h_closure, readCharOffAddr_h_closure, writeCharOffAddr_h_closure,
       indexWord8OffAddrAsChar_h_closure, readWord8OffAddrAsChar_h_closure,
       writeWord8OffAddrAsChar_h_closure, 0x3A9, 0xA9, 64},
      {"WideChar", 4, indexWideCharOffAddr_h_closure, readWideCharOffAddr_h_closure,
       writeWideCharOffAddr_h_closure, indexWord8OffAddrAsWideChar_h_closure,
       readWord8OffAddrAsWideChar_h_closure, writeWord8OffAddrAsWideChar_h_closure, 0x1FFFFFFFF,
       0xFFFFFFFF, 64},
      {"Int", 8, indexIntOffAddr_h_closure, readIntOffAddr_h_closure, writeIntOffAddr_h_closure,
       indexWord8OffAddrAsInt_h_closure, readWord8OffAddrAsInt_h_closure,
       writeWord8OffAddrAsInt_h_closure, w(-2), w(-2), 64},
      {"Word", 8, indexWordOffAddr_h_closure, readWordOffAddr_h_closure, writeWordOffAddr_h_closure,
       indexWord8OffAddrAsWord_h_closure, readWord8OffAddrAsWord_h_closure,
       writeWord8OffAddrAsWord_h_closure, 0x0102030405060708, 0x0102030405060708, 64},
      {"Addr", 8, indexAddrOffAddr_h_closure, readAddrOffAddr_h_closure, writeAddrOffAddr_h_closure,
       indexWord8OffAddrAsAddr_h_closure, readWord8OffAddrAsAddr_h_closure,
       writeWord8OffAddrAsAddr_h_closure, kTop + 7, kTop + 7, 64},
      {"Float", 4, indexFloatOffAddr_h_closure, readFloatOffAddr_h_closure,
       writeFloatOffAddr_h_closure, indexWord8OffAddrAsFloat_h_closure,
       readWord8OffAddrAsFloat_h_closure, writeWord8OffAddrAsFloat_h_closure, 0xFFA00123,
       0xFFA00123, 32},
      {"Double", 8, indexDoubleOffAddr_h_closure, readDoubleOffAddr_h_closure,
       writeDoubleOffAddr_h_closure, indexWord8OffAddrAsDouble_h_closure,
       readWord8OffAddrAsDouble_h_closure, writeWord8OffAddrAsDouble_h_closure, 0xFFF4000000000123,
       0xFFF4000000000123, 64},
      {"StablePtr", 8, indexStablePtrOffAddr_h_closure, readStablePtrOffAddr_h_closure,
       writeStablePtrOffAddr_h_closure, indexWord8OffAddrAsStablePtr_h_closure,
       readWord8OffAddrAsStablePtr_h_closure, writeWord8OffAddrAsStablePtr_h_closure, 0x1234,
       0x1234, 64},
      {"Int8", 1, indexInt8OffAddr_h_closure, readInt8OffAddr_h_closure, writeInt8OffAddr_h_closure,
       none, none, none, g(8, 0xFF), 0xFF, 8},
      {"Word8", 1, indexWord8OffAddr_h_closure, readWord8OffAddr_h_closure,
       writeWord8OffAddr_h_closure, none, none, none, g(8, 0xFF), 0xFF, 8},
      {"Int16", 2, indexInt16OffAddr_h_closure, readInt16OffAddr_h_closure,
       writeInt16OffAddr_h_closure, indexWord8OffAddrAsInt16_h_closure,
       readWord8OffAddrAsInt16_h_closure, writeWord8OffAddrAsInt16_h_closure, g(16, 0x8001), 0x8001,
       16},
      {"Word16", 2, indexWord16OffAddr_h_closure, readWord16OffAddr_h_closure,
       writeWord16OffAddr_h_closure, indexWord8OffAddrAsWord16_h_closure,
       readWord8OffAddrAsWord16_h_closure, writeWord8OffAddrAsWord16_h_closure, g(16, 0xBEEF),
       0xBEEF, 16},
      {"Int32", 4, indexInt32OffAddr_h_closure, readInt32OffAddr_h_closure,
       writeInt32OffAddr_h_closure, indexWord8OffAddrAsInt32_h_closure,
       readWord8OffAddrAsInt32_h_closure, writeWord8OffAddrAsInt32_h_closure, g(32, 0x80000001),
       0x80000001, 32},
      {"Word32", 4, indexWord32OffAddr_h_closure, readWord32OffAddr_h_closure,
       writeWord32OffAddr_h_closure, indexWord8OffAddrAsWord32_h_closure,
       readWord8OffAddrAsWord32_h_closure, writeWord8OffAddrAsWord32_h_closure, g(32, 0xDEADBEEF),
       0xDEADBEEF, 32},
      {"Int64", 8, indexInt64OffAddr_h_closure, readInt64OffAddr_h_closure,
       writeInt64OffAddr_h_closure, indexWord8OffAddrAsInt64_h_closure,
       readWord8OffAddrAsInt64_h_closure, writeWord8OffAddrAsInt64_h_closure, kMinInt, kMinInt, 64},
      {"Word64", 8, indexWord64OffAddr_h_closure, readWord64OffAddr_h_closure,
       writeWord64OffAddr_h_closure, indexWord8OffAddrAsWord64_h_closure,
       readWord8OffAddrAsWord64_h_closure, writeWord8OffAddrAsWord64_h_closure, kOnes - 1,
       kOnes - 1, 64},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    // Element index 2 (at 2 * width bytes) and, for the byte-offset forms, byte offset 3 (odd).
    for (bool bytewise : {false, true}) {
      if (bytewise && k.index_as.null()) continue;
      // Eight 0x5A guard bytes lie before base. The furthest element, index 2 of an 8-byte kind at
      // bytes 16 to 23 past base, still ends eight bytes before the buffer does.
      alignas(8) uint8_t buf[40];
      std::memset(buf, 0x5A, sizeof buf);
      uint8_t* base = buf + 8;
      const int64_t i = bytewise ? 3 : 2;
      // Element index 2 is 2 * width bytes in, e.g. 8 for WideChar; byte offset 3 is odd, so no
      // wider kind is naturally aligned there.
      const unsigned off = bytewise ? 3 : 2 * k.width;
      Word write_args[] = {at(base), Word(i), k.value, 0};
      // The write goes through generic application, and its effect is checked in the buffer alone.
      rts::apply_words(bytewise ? k.write_as : k.write, write_args, 4, nullptr, 0);
      Word stored = 0;
      // Only width bytes are copied into a zeroed word, so stored holds just the element's bytes.
      std::memcpy(&stored, base + off, k.width);
      // Shifting 1 by 64 is undefined, so an 8-byte kind takes kOnes directly; a 2-byte kind gets
      // 0xFFFF.
      const Word cut = k.width == 8 ? kOnes : (Word(1) << (8 * k.width)) - 1;
      EXPECT_EQ(stored, k.back & cut) << "bytewise " << bytewise;
      // Every byte outside the element, guards included, must still be 0x5A. A write wider than
      // its kind or at the wrong offset shows up here, and ASSERT stops at the first stray byte.
      for (unsigned b = 0; b < sizeof buf; b++) {
        if (b < 8 + off || b >= 8 + off + k.width) {
          ASSERT_EQ(buf[b], 0x5A) << "byte " << b << " bytewise " << bytewise;
        }
      }
      // index takes address and index; read takes one more word. bits limits the comparison to the
      // significant bits of the result.
      check({"index", bytewise ? k.index_as : k.index, {at(base), Word(i)}, {k.back}, k.bits});
      check({"read", bytewise ? k.read_as : k.read, {at(base), Word(i), 0}, {k.back}, k.bits});
      // The same element reached from the far side with a negative index.
      Word from = at(base + off + (bytewise ? 1 : k.width));
      check({"negative index", bytewise ? k.index_as : k.index, {from, w(-1)}, {k.back}, k.bits});
    }
  }
}

TEST(AddrWrappers, ReadsMeanWhatTheirTypesSay) {
  alignas(8) uint8_t buf[16] = {0xE9, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  // buf[0] is 0xE9 and reads as 233, with no sign extension. WideChar reads four 0xFF bytes as
  // 0xFFFFFFFF with no code-point check. Byte offset 5 reads the bytes holding 1 to 8, least
  // significant first. readInt16OffAddr# at buf + 7 with index -1 reads bytes 5 and 6, giving
  // 0x0201.
  check_all({
      {"indexCharOffAddr# 0xE9", indexCharOffAddr_h_closure, {at(buf), 0}, {233}},
      {"indexWideCharOffAddr# unchecked",
       indexWideCharOffAddr_h_closure,
       {at(buf + 1), 0},
       {0xFFFFFFFF}},
      {"indexInt8OffAddr# 0xFF", indexInt8OffAddr_h_closure, {at(buf + 1), 0}, {0xFF}, 8},
      {"indexWord8OffAddrAsWord64# odd",
       indexWord8OffAddrAsWord64_h_closure,
       {at(buf), 5},
       {0x0807060504030201}},
      {"readInt16OffAddr# -1", readInt16OffAddr_h_closure, {at(buf + 7), w(-1), 0}, {0x0201}, 16},
  });
  // Int8 and Word8 give the same bits; the types read them as -1 and 255.
  EXPECT_EQ(int8ToInt_h(indexInt8OffAddr_h(buf + 1, 0)), -1);
  // The conversions decide the meaning: int8ToInt_h sign-extends 0xFF to -1, and word8ToWord_h
  // zero-extends it to 255.
  EXPECT_EQ(word8ToWord_h(indexWord8OffAddr_h(buf + 1, 0)), 255u);
  // A float written is the same bits read as a word, NaN payload included.
  float odd_nan = std::bit_cast<float>(uint32_t(0x7FA00001));
  // Float index 1 covers bytes 4 to 7, the same bytes indexWord32OffAddr_h reads at index 1. The
  // call is direct with a typed float, not through generic application.
  writeFloatOffAddr_h(buf, 1, odd_nan, rts::World{});
  EXPECT_EQ(indexWord32OffAddr_h(buf, 1), 0x7FA00001u);
}

TEST(AddrWrappers, AtomicOperations) {
  // The outer cells are guards checked at the end; every operation targets the middle one through
  // c.
  alignas(8) uint64_t cells[3] = {0x1111111111111111, 0, 0x3333333333333333};
  const Word c = at(&cells[1]);
  auto reset = [&](uint64_t v) { cells[1] = v; };
  reset(0);
  // Each fetch returns the old value: 0 minus 1 wraps the cell to kOnes.
  check({"fetchSubWordAddr# 1 from 0", fetchSubWordAddr_h_closure, {c, 1, 0}, {0}});
  EXPECT_EQ(cells[1], kOnes);
  reset(0x00FF00FF00FF00FF);
  // Nand with all ones leaves the complement, turning 0x00FF00FF00FF00FF into 0xFF00FF00FF00FF00.
  check({"fetchNandWordAddr# ones",
         fetchNandWordAddr_h_closure,
         {c, kOnes, 0},
         {0x00FF00FF00FF00FF}});
  EXPECT_EQ(cells[1], 0xFF00FF00FF00FF00u);
  check({"fetchAndWordAddr#",
         fetchAndWordAddr_h_closure,
         {c, 0xF0F0F0F0F0F0F0F0, 0},
         {0xFF00FF00FF00FF00}});
  EXPECT_EQ(cells[1], 0xF000F000F000F000u);
  // Or 1 sets the low bit, giving 0xF000F000F000F001. Xor with all ones then complements that to
  // 0x0FFF0FFF0FFF0FFE, and adding kOnes subtracts one with wraparound, leaving
  // 0x0FFF0FFF0FFF0FFD.
  check({"fetchOrWordAddr#", fetchOrWordAddr_h_closure, {c, 1, 0}, {0xF000F000F000F000}});
  check({"fetchXorWordAddr#", fetchXorWordAddr_h_closure, {c, kOnes, 0}, {0xF000F000F000F001}});
  check(
      {"fetchAddWordAddr# wraps", fetchAddWordAddr_h_closure, {c, kOnes, 0}, {0x0FFF0FFF0FFF0FFE}});
  EXPECT_EQ(cells[1], 0x0FFF0FFF0FFF0FFDu);
  check({"atomicReadWordAddr#", atomicReadWordAddr_h_closure, {c, 0}, {0x0FFF0FFF0FFF0FFD}});
  // atomicWriteWordAddr# gives no result words; the store is checked in the cell.
  check({"atomicWriteWordAddr#", atomicWriteWordAddr_h_closure, {c, 42, 0}, {}});
  EXPECT_EQ(cells[1], 42u);
  check({"atomicExchangeWordAddr#", atomicExchangeWordAddr_h_closure, {c, 7, 0}, {42}});
  check({"atomicExchangeAddrAddr#", atomicExchangeAddrAddr_h_closure, {c, kTop, 0}, {7}});
  // The expected value 1 is not kTop, so nothing is stored and the current kTop comes back. The
  // next row matches kTop and stores 9.
  check({"atomicCasAddrAddr# no match", atomicCasAddrAddr_h_closure, {c, 1, 2, 0}, {kTop}});
  check({"atomicCasWordAddr# match", atomicCasWordAddr_h_closure, {c, kTop, 9, 0}, {kTop}});
  EXPECT_EQ(cells[1], 9u);
  // A compare-and-swap returns what it found, whether or not it stored.
  check({"atomicCasWord64Addr# match", atomicCasWord64Addr_h_closure, {c, 9, 10, 0}, {9}});

  // The narrow compare-and-swaps compare and store their own bytes only, whatever lies above the
  // expected and new values.
  struct Narrow {
    rts::Ref f;
    unsigned bytes;
  } narrow[] = {{atomicCasWord8Addr_h_closure, 1},
                {atomicCasWord16Addr_h_closure, 2},
                {atomicCasWord32Addr_h_closure, 4}};
  for (const Narrow& n : narrow) {
    SCOPED_TRACE(n.bytes);
    const unsigned bits = 8 * n.bytes;
    reset(0xABABABABABABABAB);
    // found is the low bits of the 0xAB pattern, e.g. 0xABAB for 16 bits.
    const Word found = 0xABABABABABABABAB & ((Word(1) << bits) - 1);
    // The operand starts at c + 1, byte 1 of the cell, so it covers bits 8 and up. The expected
    // value 1 does not match, and the cell stays whole.
    check({"no match", n.f, {c + 1, g(bits, 1), g(bits, 2), 0}, {found}, bits});
    EXPECT_EQ(cells[1], 0xABABABABABABABABu);
    check({"match", n.f, {c + 1, g(bits, found), g(bits, 0x11), 0}, {found}, bits});
    // Only bits 8 to 8 + bits - 1 change: for 16 bits the cell becomes 0xABABABABAB0011AB, with
    // both neighbouring bytes kept.
    uint64_t want = 0xABABABABABABABAB & ~(((Word(1) << bits) - 1) << 8);
    EXPECT_EQ(cells[1], want | (Word(0x11) << 8));
  }
  // Neither neighbouring cell was touched by any operation above.
  EXPECT_EQ(cells[0], 0x1111111111111111u);
  EXPECT_EQ(cells[2], 0x3333333333333333u);
}

// The bitwise fetches retry until their swap holds: under contention no update is lost.
TEST(AddrWrappers, FetchesLoseNoUpdateUnderContention) {
  alignas(8) uint64_t word = 0;
  std::vector<std::thread> threads;
  // Thread t flips only bits 16t to 16t + 15, so the threads share no bit; an xor lost to a racing
  // update would leave its bit clear.
  for (unsigned t = 0; t < 4; t++) {
    threads.emplace_back([&, t] {
      for (unsigned i = 0; i < 10000; i++) {
        fetchXorWordAddr_h(reinterpret_cast<rts::Addr>(&word), uint64_t(1) << (16 * t + i % 16),
                           rts::World{});
        // Adding 0 changes no bit but updates the same word, so the xors contend with these as
        // well.
        fetchAddWordAddr_h(reinterpret_cast<rts::Addr>(&word), 0, rts::World{});
      }
    });
  }
  // All threads must finish before the final word is read.
  for (auto& th : threads) th.join();
  // Every bit was flipped 625 times: an odd count, so every bit ends set.
  EXPECT_EQ(word, kOnes);
}

}  // namespace
