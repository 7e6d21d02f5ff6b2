// The wrappers of characters, integers, words, bit operations and narrowing, applied through
// generic application at the edges of their types.
#include <gtest/gtest.h>

#include "Kiv/PrimopWrappers.hpp"
#include "wrapper_cases.hpp"

namespace {

using namespace Kiv::PrimopWrappers;
using namespace wrapper_cases;

TEST(IntWrappers, CharactersCompareAsUnsignedWords) {
  // chr# -1 keeps all 64 bits set, so the comparisons only come out as expected if characters
  // compare as unsigned words: 0x10FFFF is less than it.
  check_all({
      {"ltChar# of chr# -1", ltChar_h_closure, {0x10FFFF, kOnes}, {1}},
      {"gtChar# of chr# -1", gtChar_h_closure, {kOnes, 0}, {1}},
      {"geChar# equal", geChar_h_closure, {65, 65}, {1}},
      {"neChar#", neChar_h_closure, {65, 66}, {1}},
      {"ord#", ord_h_closure, {0x10FFFF}, {0x10FFFF}},
      {"chr# keeps the bits", chr_h_closure, {w(-1)}, {kOnes}},
  });
}

TEST(IntWrappers, FixedWidthArithmeticReadsOnlyItsBits) {
  // Results wrap at the type's width. quotInt8# -128 / -1 gives -128 with remainder 0, and
  // 0x7FFFFFFF squared is 0x3FFFFFFF00000001, whose low 32 bits are 1. The cases marked with
  // garbage or above-width bits show that only the low bits are read. For example, 0xF9 as Int8 is
  // -7, which gives quotient -3, and 0x1FF and 0x2FF are equal as Word8.
  check_all({
      {"quotInt8# -128 -1", quotInt8_h_closure, {w(-128), w(-1)}, {w(-128)}, 8},
      {"remInt8# -128 -1", remInt8_h_closure, {w(-128), w(-1)}, {0}, 8},
      {"quotRemInt8# -128 -1", quotRemInt8_h_closure, {w(-128), w(-1)}, {w(-128), 0}, 8},
      {"quotRemInt16# min -1", quotRemInt16_h_closure, {w(-32768), w(-1)}, {w(-32768), 0}, 16},
      {"quotInt32# min -1", quotInt32_h_closure, {w(INT32_MIN), w(-1)}, {w(INT32_MIN)}, 32},
      {"quotInt8# -7 2 with garbage", quotInt8_h_closure, {g(8, 0xF9), g(8, 2)}, {w(-3)}, 8},
      {"remInt16# -7 2", remInt16_h_closure, {w(-7), 2}, {w(-1)}, 16},
      {"quotWord8# 0xFF 2 with garbage", quotWord8_h_closure, {g(8, 0xFF), g(8, 2)}, {0x7F}, 8},
      {"plusInt8# 127 1", plusInt8_h_closure, {127, 1}, {w(-128)}, 8},
      {"negateInt16# min", negateInt16_h_closure, {w(-32768)}, {w(-32768)}, 16},
      {"timesWord8# 16 16", timesWord8_h_closure, {16, 16}, {0}, 8},
      {"timesWord16# 0xFFFF 0xFFFF", timesWord16_h_closure, {0xFFFF, 0xFFFF}, {1}, 16},
      {"timesInt32# overflows", timesInt32_h_closure, {0x7FFFFFFF, 0x7FFFFFFF}, {1}, 32},
      {"plusWord32# wraps", plusWord32_h_closure, {0xFFFFFFFF, 1}, {0}, 32},
      {"subWord16# borrows", subWord16_h_closure, {0, 1}, {0xFFFF}, 16},
      {"intToInt8# 300", intToInt8_h_closure, {300}, {44}, 8},
      {"int8ToInt# of 0xFF with garbage", int8ToInt_h_closure, {g(8, 0xFF)}, {w(-1)}},
      {"int16ToInt# sign-extends", int16ToInt_h_closure, {g(16, 0x8000)}, {w(-32768)}},
      {"int32ToInt# sign-extends", int32ToInt_h_closure, {0xFFFFFFFF80000000}, {w(INT32_MIN)}},
      {"word8ToWord# of 0xFF", word8ToWord_h_closure, {g(8, 0xFF)}, {255}},
      {"word32ToWord# zero-extends", word32ToWord_h_closure, {kOnes}, {0xFFFFFFFF}},
      {"word16ToInt16# keeps bits", word16ToInt16_h_closure, {0xFFFF}, {w(-1)}, 16},
      {"notWord8#", notWord8_h_closure, {0x0F}, {0xF0}, 8},
      {"eqWord8# differs above bit 7", eqWord8_h_closure, {0x1FF, 0x2FF}, {1}},
      {"ltInt8# reads the sign bit", ltInt8_h_closure, {0x80, 0x7F}, {1}},
      {"gtWord8# unsigned", gtWord8_h_closure, {0x80, 0x7F}, {1}},
      {"geInt32# with garbage", geInt32_h_closure, {0xFFFFFFFF00000001, 1}, {1}},
      {"int64ToInt#", int64ToInt_h_closure, {kMinInt}, {kMinInt}},
      {"quotInt64# min -1", quotInt64_h_closure, {kMinInt, w(-1)}, {kMinInt}},
      {"remInt64# min -1", remInt64_h_closure, {kMinInt, w(-1)}, {0}},
      {"timesInt64# wraps", timesInt64_h_closure, {kMaxInt, 2}, {w(-2)}},
      {"not64#", not64_h_closure, {0}, {kOnes}},
  });
}

TEST(IntWrappers, ShiftsAtAndBeyondTheWidth) {
  // Counts act modulo 32 for widths up to 32 and modulo 64 for the 64-bit forms, and the result is
  // then cut to the width. So Word8 1 << 33 is 1 << 1 = 2, while 1 << 8 is 256 cut to 0. A count
  // of -1 at 64 bits acts as 63.
  check_all({
      {"uncheckedShiftLWord8# 1 8", uncheckedShiftLWord8_h_closure, {1, 8}, {0}, 8},
      {"uncheckedShiftLWord8# 1 33", uncheckedShiftLWord8_h_closure, {1, 33}, {2}, 8},
      {"uncheckedShiftRAInt16# -2 20", uncheckedShiftRAInt16_h_closure, {w(-2), 20}, {w(-1)}, 16},
      {"uncheckedShiftRAInt8# 64 31", uncheckedShiftRAInt8_h_closure, {64, 31}, {0}, 8},
      {"uncheckedShiftRLInt8# -1 1", uncheckedShiftRLInt8_h_closure, {g(8, 0xFF), 1}, {0x7F}, 8},
      {"uncheckedShiftLInt32# 1 31", uncheckedShiftLInt32_h_closure, {1, 31}, {0x80000000}, 32},
      {"uncheckedShiftLInt32# 1 32", uncheckedShiftLInt32_h_closure, {1, 32}, {1}, 32},
      {"uncheckedShiftRLWord16# 0x8000 16",
       uncheckedShiftRLWord16_h_closure,
       {0x8000, 16},
       {0},
       16},
      {"uncheckedShiftL# 1 64", uncheckedShiftL_h_closure, {1, 64}, {1}},
      {"uncheckedShiftL# 1 65", uncheckedShiftL_h_closure, {1, 65}, {2}},
      {"uncheckedShiftL# 1 63", uncheckedShiftL_h_closure, {1, 63}, {kTop}},
      {"uncheckedIShiftL# -1 63", uncheckedIShiftL_h_closure, {kOnes, 63}, {kMinInt}},
      {"uncheckedIShiftRA# min 63", uncheckedIShiftRA_h_closure, {kMinInt, 63}, {kOnes}},
      {"uncheckedIShiftRL# min 63", uncheckedIShiftRL_h_closure, {kMinInt, 63}, {1}},
      {"uncheckedIShiftRA64# -8 1", uncheckedIShiftRA64_h_closure, {w(-8), 1}, {w(-4)}},
      {"uncheckedShiftRL64# by 64", uncheckedShiftRL64_h_closure, {kTop, 64}, {kTop}},
      {"uncheckedShiftRL# negative count", uncheckedShiftRL_h_closure, {kTop, w(-1)}, {1}},
  });
}

TEST(IntWrappers, MachineIntegersCarriesAndDoubleWords) {
  // The two-word results put the value or high word first. timesWord2# 2^63 * 4 = 2^65 gives high
  // 2 and low 0. timesInt2# gives a need-high flag, then the high and low words: 3 * -5 needs no
  // high word (0, -1, -15), while 2^62 * 4 = 2^64 does (1, 1, 0). mulIntMayOflo# gives 0 for
  // products such as 2^62 or -2^63 that fit and -1 for 2^63. quotRemWord2# divides high:low, so
  // (1, 0) / 2 = 2^63.
  check_all({
      {"+# wraps", op_plus_hash_closure, {kMaxInt, 1}, {kMinInt}},
      {"-# wraps", op_minus_hash_closure, {kMinInt, 1}, {kMaxInt}},
      {"*# wraps", op_star_hash_closure, {kMinInt, w(-1)}, {kMinInt}},
      {"negateInt# min", negateInt_h_closure, {kMinInt}, {kMinInt}},
      {"quotRemInt# -7 2", quotRemInt_h_closure, {w(-7), 2}, {w(-3), w(-1)}},
      {"quotRemInt# 7 -2", quotRemInt_h_closure, {7, w(-2)}, {w(-3), 1}},
      {"quotRemInt# min -1", quotRemInt_h_closure, {kMinInt, w(-1)}, {kMinInt, 0}},
      {"addIntC# max 1", addIntC_h_closure, {kMaxInt, 1}, {kMinInt, 1}},
      {"subIntC# 0 1", subIntC_h_closure, {0, 1}, {w(-1), 0}},
      {"subIntC# min 1", subIntC_h_closure, {kMinInt, 1}, {kMaxInt, 1}},
      {"addWordC# max 1", addWordC_h_closure, {kOnes, 1}, {0, 1}},
      {"subWordC# 0 1", subWordC_h_closure, {0, 1}, {kOnes, 1}},
      {"plusWord2# max max", plusWord2_h_closure, {kOnes, kOnes}, {1, kOnes - 1}},
      {"timesWord2# 2^63 4", timesWord2_h_closure, {kTop, 4}, {2, 0}},
      {"timesWord2# max max", timesWord2_h_closure, {kOnes, kOnes}, {kOnes - 1, 1}},
      {"timesInt2# -1 -1", timesInt2_h_closure, {w(-1), w(-1)}, {0, 0, 1}},
      {"timesInt2# 3 -5", timesInt2_h_closure, {3, w(-5)}, {0, w(-1), w(-15)}},
      {"timesInt2# 2^62 4", timesInt2_h_closure, {Word(1) << 62, 4}, {1, 1, 0}},
      {"timesInt2# min -1", timesInt2_h_closure, {kMinInt, w(-1)}, {1, 0, kMinInt}},
      {"mulIntMayOflo# 2^31 2^31", mulIntMayOflo_h_closure, {Word(1) << 31, Word(1) << 31}, {0}},
      {"mulIntMayOflo# 2^32 2^31",
       mulIntMayOflo_h_closure,
       {Word(1) << 32, Word(1) << 31},
       {w(-1)}},
      {"mulIntMayOflo# 2^32 2^32",
       mulIntMayOflo_h_closure,
       {Word(1) << 32, Word(1) << 32},
       {w(-1)}},
      {"mulIntMayOflo# -1 min", mulIntMayOflo_h_closure, {w(-1), kMinInt}, {w(-1)}},
      {"mulIntMayOflo# 3 -5", mulIntMayOflo_h_closure, {3, w(-5)}, {0}},
      {"mulIntMayOflo# -2^32 2^31",
       mulIntMayOflo_h_closure,
       {w(-(int64_t(1) << 32)), Word(1) << 31},
       {0}},
      {"quotRemWord2# 1 0 2", quotRemWord2_h_closure, {1, 0, 2}, {kTop, 0}},
      {"quotRemWord2# max-1 max max",
       quotRemWord2_h_closure,
       {kOnes - 1, kOnes, kOnes},
       {kOnes, kOnes - 1}},
      {"quotRemWord# max 10", quotRemWord_h_closure, {kOnes, 10}, {1844674407370955161, 5}},
      {">=# signed", op_gt_eq_hash_closure, {0, kMinInt}, {1}},
      {"ltWord# unsigned", ltWord_h_closure, {0, kTop}, {1}},
      {"int2Double# exact to 2^53",
       int2Double_h_closure,
       {(Word(1) << 53)},
       {d(9007199254740992.0)}},
      {"int2Double# ties to even",
       int2Double_h_closure,
       {(Word(1) << 53) + 1},
       {d(9007199254740992.0)}},
      {"int2Float# of -1", int2Float_h_closure, {w(-1)}, {f(-1.0f)}, 32},
      {"word2Double# of max", word2Double_h_closure, {kOnes}, {d(18446744073709551616.0)}},
      {"word2Float# sticky",
       word2Float_h_closure,
       {kTop + (Word(1) << 39) + 1},
       {f(9223373136366403584.0f)},
       32},
  });
}

TEST(IntWrappers, BitOperationsAndNarrowing) {
  // The narrow forms read only the low bits of their width: clz16# of 0x10000 sees 16 zero bits,
  // and ctz8# of 0x100 sees 8. pdep# 5 0xAA deposits 1, 0, 1 into mask bits 1, 3 and 5, giving
  // 0x22. pext64# gathers the bytes under the odd mask bytes, giving DE BE CA BA. The pdep8# and
  // pext8# cases expect the ninth mask bit to be used as well.
  check_all({
      {"clz# 0", clz_h_closure, {0}, {64}},
      {"clz8# 1", clz8_h_closure, {1}, {7}},
      {"clz16# 0x10000", clz16_h_closure, {0x10000}, {16}},
      {"clz32# top of the low half", clz32_h_closure, {kOnes << 31}, {0}},
      {"ctz32# 0", ctz32_h_closure, {0}, {32}},
      {"ctz8# 0x100", ctz8_h_closure, {0x100}, {8}},
      {"ctz64# 2^63", ctz64_h_closure, {kTop}, {63}},
      {"popCnt8# 0x1FF", popCnt8_h_closure, {0x1FF}, {8}},
      {"popCnt# max", popCnt_h_closure, {kOnes}, {64}},
      {"popCnt32# 2^32+1", popCnt32_h_closure, {(Word(1) << 32) + 1}, {1}},
      {"pdep# 5 0xAA", pdep_h_closure, {5, 0xAA}, {0x22}},
      {"pdep8# honours the ninth mask bit", pdep8_h_closure, {0x1FF, 0x1FF}, {0x1FF}},
      {"pext64#", pext64_h_closure, {0xDEADBEEFCAFEBABE, 0xFF00FF00FF00FF00}, {0xDEBECABA}},
      {"pext8# 0x100 0x100", pext8_h_closure, {0x100, 0x100}, {1}},
      {"byteSwap16# 1", byteSwap16_h_closure, {1}, {0x100}},
      {"byteSwap16# drops the high bytes", byteSwap16_h_closure, {0x10001}, {0x100}},
      {"byteSwap32# 2^32+1", byteSwap32_h_closure, {(Word(1) << 32) + 1}, {Word(1) << 24}},
      {"byteSwap64# 1", byteSwap64_h_closure, {1}, {Word(1) << 56}},
      {"byteSwap#", byteSwap_h_closure, {0x0102030405060708}, {0x0807060504030201}},
      {"bitReverse16# 2^15", bitReverse16_h_closure, {0x8000}, {1}},
      {"bitReverse16# 1 clears the rest", bitReverse16_h_closure, {g(16, 1)}, {0x8000}},
      {"bitReverse8# 1", bitReverse8_h_closure, {1}, {128}},
      {"bitReverse32# 1", bitReverse32_h_closure, {g(32, 1)}, {0x80000000}},
      {"bitReverse# 1", bitReverse_h_closure, {1}, {kTop}},
      {"narrow8Int# 200", narrow8Int_h_closure, {200}, {w(-56)}},
      {"narrow16Int# 0x18000", narrow16Int_h_closure, {0x18000}, {w(-32768)}},
      {"narrow32Int# 2^31", narrow32Int_h_closure, {Word(1) << 31}, {w(INT32_MIN)}},
      {"narrow8Word# 511", narrow8Word_h_closure, {511}, {255}},
      {"narrow32Word# max", narrow32Word_h_closure, {kOnes}, {0xFFFFFFFF}},
  });
}

// Called directly from C++, a wrapper is an ordinary inline function with the same answers.
TEST(IntWrappers, DirectCallsFromCxx) {
  // Multi-result wrappers return std::tuple values in the same order the closures deliver them as
  // words.
  EXPECT_EQ(quotRemInt_h(-7, 2), (std::tuple<int64_t, int64_t>{-3, -1}));
  EXPECT_EQ(uncheckedShiftLWord8_h(1, 33), 2);
  EXPECT_EQ(timesInt2_h(3, -5), (std::tuple<int64_t, int64_t, int64_t>{0, -1, -15}));
  EXPECT_EQ(rts::apply<int64_t>(op_plus_hash_closure, int64_t(40), int64_t(2)), 42);
  // Partial application: a wrapper is an ordinary function value.
  rts::Ref add40 = rts::apply<rts::Ref>(op_plus_hash_closure, int64_t(40));
  EXPECT_EQ(rts::apply<int64_t>(add40, int64_t(2)), 42);
}

}  // namespace
