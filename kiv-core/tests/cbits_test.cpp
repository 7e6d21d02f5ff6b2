// kiv-core's C helpers: exported unmangled, the atomic operations at every width leaving their
// neighbours alone, the bit operations at their edges, and the instruction and loop paths agreeing.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cbits/bits_impl.h"
#include "cbits/hs_bits.h"

namespace {

// ---- Exports ------------------------------------------------------------------------------------

std::string library_of(const void* symbol) {
  // Asks the dynamic loader which shared object holds the address. An empty string comes back when
  // dladdr fails or names no file, and the find below then fails.
  Dl_info info{};
  if (dladdr(symbol, &info) == 0 || info.dli_fname == nullptr) return "";
  return info.dli_fname;
}

// Finds the library from the address of hs_popcnt64, then lists its defined dynamic symbols with
// nm. Each plain name must be among them, and a C++-mangled symbol would match none of the
// expected strings.
TEST(CHelpers, EveryEntryPointIsExportedUnmangled) {
  std::string lib = library_of(reinterpret_cast<const void*>(&hs_popcnt64));
  ASSERT_NE(lib.find("libkiv-core"), std::string::npos) << lib;
  // The single quotes keep a path with spaces as one shell argument. --defined-only drops the
  // symbols the library only imports.
  FILE* p = popen(("nm -D --defined-only '" + lib + "'").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::set<std::string> functions;
  char line[512];
  while (fgets(line, sizeof line, p)) {
    char type = 0;
    char name[400];
    // Each nm line holds an address, a type letter and a name. %*s skips the address, and only
    // type T, code defined in the text section, is kept.
    if (sscanf(line, "%*s %c %399s", &type, name) == 2 && type == 'T') functions.insert(name);
  }
  // A nonzero status means nm itself failed, so an empty set is not taken for a list of symbols.
  ASSERT_EQ(pclose(p), 0);
  std::vector<std::string> expected = {"hs_bswap16",      "hs_bswap32",      "hs_bswap64",
                                       "hs_popcnt",       "hs_word2float32", "hs_word2float64",
                                       "hs_mulIntMayOflo"};
  // Sixteen operations at four widths give 64 names, plus the seven without a width, 71 in all.
  // hs_popcnt is expected both bare and with each width.
  for (const char* w : {"8", "16", "32", "64"}) {
    for (const char* op :
         {"hs_atomic_add", "hs_atomic_sub", "hs_atomic_and", "hs_atomic_nand", "hs_atomic_or",
          "hs_atomic_xor", "hs_cmpxchg", "hs_xchg", "hs_atomicread", "hs_atomicwrite", "hs_bitrev",
          "hs_clz", "hs_ctz", "hs_popcnt", "hs_pdep", "hs_pext"})
      expected.push_back(std::string(op) + w);
  }
  for (const std::string& name : expected) EXPECT_TRUE(functions.count(name)) << name;
}

// ---- Atomics ------------------------------------------------------------------------------------

enum class Op { Add, Sub, And, Nand, Or, Xor, Cas, Xchg, Read, Write };

// Calls the exported helper for op at the given width, passing the cell as an integer address.
// Write returns nothing, so run gives 0 for it and the caller never compares that.
uint64_t run(Op op, unsigned width, uint64_t addr, uint64_t v, uint64_t v2) {
// Each expansion is one case of the width switch. The break after the inner switch sends an op
// outside Op to the return below.
#define KIV_WIDTH(w)                       \
  case w:                                  \
    switch (op) {                          \
      case Op::Add:                        \
        return hs_atomic_add##w(addr, v);  \
      case Op::Sub:                        \
        return hs_atomic_sub##w(addr, v);  \
      case Op::And:                        \
        return hs_atomic_and##w(addr, v);  \
      case Op::Nand:                       \
        return hs_atomic_nand##w(addr, v); \
      case Op::Or:                         \
        return hs_atomic_or##w(addr, v);   \
      case Op::Xor:                        \
        return hs_atomic_xor##w(addr, v);  \
      case Op::Cas:                        \
        return hs_cmpxchg##w(addr, v, v2); \
      case Op::Xchg:                       \
        return hs_xchg##w(addr, v);        \
      case Op::Read:                       \
        return hs_atomicread##w(addr);     \
      case Op::Write:                      \
        hs_atomicwrite##w(addr, v);        \
        return 0;                          \
    }                                      \
    break;
  switch (width) {
    KIV_WIDTH(8)
    KIV_WIDTH(16)
    KIV_WIDTH(32)
    KIV_WIDTH(64)
  }
#undef KIV_WIDTH
  // Reached only for a width other than 8, 16, 32 or 64, or an Op value outside the enum.
  return ~uint64_t(0);
}

// One case at one width: the cell's value before, the arguments, what comes back and what is left.
// Values are given at 64 bits and cut to the width, so one row serves every width.
struct AtomicCase {
  Op op;
  // result is what run returns and goes unchecked for Write; after is what the cell holds once the
  // call is done.
  uint64_t before, v, v2, result, after;
};

// Stands for 1 plus a bit just above the width (nothing more at 64 bits).
constexpr uint64_t kOneAndAbove = 0xDEAD;

TEST(CHelpers, AtomicsAtEveryWidthChangeTheirCellOnly) {
  const uint64_t ones = ~uint64_t(0);
  // Cas passes the expected value in v and the new value in v2. At 8 bits the Xor row reads 0xFF,
  // xors in 0x55 and leaves 0xAA.
  const AtomicCase cases[] = {
      {Op::Add, ones, 1, 0, ones, 0},       // wraps at the width
      {Op::Add, 5, kOneAndAbove, 0, 5, 6},  // value bits above the width ignored
      {Op::Sub, 0, 1, 0, 0, ones},
      {Op::And, 0xF0F0F0F0F0F0F0F0, 0xFF00FF00FF00FF00, 0, 0xF0F0F0F0F0F0F0F0, 0xF000F000F000F000},
      {Op::Nand, ones, ones, 0, ones, 0},
      {Op::Nand, 0, 0x1234, 0, 0, ones},
      {Op::Or, 0x0101010101010101, 0x1010101010101010, 0, 0x0101010101010101, 0x1111111111111111},
      {Op::Xor, ones, 0x5555555555555555, 0, ones, 0xAAAAAAAAAAAAAAAA},
      {Op::Cas, 7, 8, 9, 7, 7},  // expected differs: unchanged
      {Op::Cas, 7, 7, 9, 7, 9},
      {Op::Xchg, 0x8877665544332211, 0x0102030405060708, 0, 0x8877665544332211, 0x0102030405060708},
      {Op::Read, 0x8080808080808080, 0, 0, 0x8080808080808080,
       0x8080808080808080},  // not sign-extended
      {Op::Write, 0, 0x123456789ABCDEF5, 0, 0, 0x123456789ABCDEF5},
  };
  for (unsigned width : {8u, 16u, 32u, 64u}) {
    const unsigned bytes = width / 8;
    // Shifting a 64-bit one by 64 is undefined, so width 64 takes all ones directly; at 16 bits
    // cut is 0xFFFF.
    const uint64_t cut = width == 64 ? ones : (uint64_t(1) << width) - 1;
    for (const AtomicCase& c : cases) {
      // int(c.op) is the position in Op, so Cas shows as 6.
      SCOPED_TRACE("op " + std::to_string(int(c.op)) + " at " + std::to_string(width));
      // The cell between two guards, all in one aligned block.
      alignas(8) uint8_t block[24];
      // Every byte starts as 0xA5, so a write past either end of the cell shows up as a changed
      // guard byte in the loop below.
      std::memset(block, 0xA5, sizeof block);
      uint8_t* cell = block + 8;
      // The first bytes of the 64-bit value are its low-order ones on a little-endian host, the
      // same bits that & cut keeps in the checks.
      std::memcpy(cell, &c.before, bytes);
      // The marker is replaced per width. At 8 bits v becomes 0x101, so Add on 5 must leave 6 and
      // drop the 0x100 bit; at 64 bits v is plain 1.
      uint64_t v = c.v != kOneAndAbove ? c.v : width < 64 ? (uint64_t(1) << width) | 1 : 1;
      uint64_t result = run(c.op, width, reinterpret_cast<uint64_t>(cell), v, c.v2);
      // Starting from zero leaves the bytes not copied back at zero, so after compares directly
      // with the cut expected value.
      uint64_t after = 0;
      std::memcpy(&after, cell, bytes);
      if (c.op != Op::Write) {
        EXPECT_EQ(result, c.result & cut);
      }
      EXPECT_EQ(after, c.after & cut);
      // Bytes 0 to 7 and those from 8 + bytes to 23 are guards; at width 8 that is every byte but
      // byte 8.
      for (unsigned i = 0; i < sizeof block; i++) {
        if (i < 8 || i >= 8 + bytes) {
          EXPECT_EQ(block[i], 0xA5) << "byte " << i;
        }
      }
    }
  }
}

// Many threads adding and or-ing into one cell lose no update.
TEST(CHelpers, AtomicsLoseNoUpdateUnderContention) {
  alignas(8) uint64_t counter = 0;
  alignas(8) uint64_t bits = 0;
  std::vector<std::thread> threads;
  // Thread t sets only bits t*16 to t*16+15, cycling with i % 16, so together the threads must set
  // all 64 bits. The counter must end at 4 × 20000 = 80000.
  for (unsigned t = 0; t < 4; t++) {
    threads.emplace_back([&, t] {
      for (unsigned i = 0; i < 20000; i++) {
        hs_atomic_add64(reinterpret_cast<uint64_t>(&counter), 1);
        hs_atomic_or64(reinterpret_cast<uint64_t>(&bits), uint64_t(1) << (t * 16 + i % 16));
      }
    });
  }
  // Joining first means every add and or has finished before the cell is read.
  for (auto& th : threads) th.join();
  EXPECT_EQ(counter, 80000u);
  EXPECT_EQ(bits, ~uint64_t(0));
}

// ---- Bit operations -----------------------------------------------------------------------------

struct BitCase {
  const char* call;
  uint64_t got, want;
};

TEST(CHelpers, BitOperationsAtTheirEdges) {
  const uint64_t top = uint64_t(1) << 63, ones = ~uint64_t(0);
  // pdep64 5 0xAA places the bits 1, 0, 1 of 5 into mask bits 1, 3 and 5, giving 0x22. A 1 from
  // hs_mulIntMayOflo is not proof of overflow: 2^31 times 1 and -1 times 1 both fit yet expect 1,
  // while 0x7FFFFFFF squared expects 0.
  const BitCase cases[] = {
      {"clz8 0", hs_clz8(0), 8},
      {"clz16 0", hs_clz16(0), 16},
      {"clz32 0", hs_clz32(0), 32},
      {"clz64 0", hs_clz64(0), 64},
      {"ctz8 0", hs_ctz8(0), 8},
      {"ctz16 0", hs_ctz16(0), 16},
      {"ctz32 0", hs_ctz32(0), 32},
      {"ctz64 0", hs_ctz64(0), 64},
      {"clz8 0x100", hs_clz8(0x100), 8},
      {"ctz8 0x100", hs_ctz8(0x100), 8},
      {"clz16 0x10000", hs_clz16(0x10000), 16},
      {"ctz32 2^32", hs_ctz32(uint64_t(1) << 32), 32},
      {"clz8 1", hs_clz8(1), 7},
      {"clz64 1", hs_clz64(1), 63},
      {"clz32 top", hs_clz32(0x80000000), 0},
      {"ctz8 0x80", hs_ctz8(0x80), 7},
      {"ctz64 2^63", hs_ctz64(top), 63},
      {"popcnt8 0x1FF", hs_popcnt8(0x1FF), 8},
      {"popcnt16 0x1FFFF", hs_popcnt16(0x1FFFF), 16},
      {"popcnt32 2^32+1", hs_popcnt32((uint64_t(1) << 32) + 1), 1},
      {"popcnt64 ones", hs_popcnt64(ones), 64},
      {"popcnt ones", hs_popcnt(ones), 64},
      {"bitrev8 1", hs_bitrev8(1), 0x80},
      {"bitrev8 0x100", hs_bitrev8(0x100), 0},
      {"bitrev16 0x1234", hs_bitrev16(0x1234), 0x2C48},
      {"bitrev32 1", hs_bitrev32(1), 0x80000000},
      {"bitrev64 1", hs_bitrev64(1), top},
      {"bitrev64 0xDEADBEEFCAFEBABE", hs_bitrev64(0xDEADBEEFCAFEBABE), 0x7D5D7F53F77DB57B},
      {"bswap16", hs_bswap16(0x1234), 0x3412},
      {"bswap32", hs_bswap32(0x12345678), 0x78563412},
      {"bswap64", hs_bswap64(0x0102030405060708), 0x0807060504030201},
      {"pdep64 5 0xAA", hs_pdep64(5, 0xAA), 0x22},
      {"pdep64 mask 0", hs_pdep64(ones, 0), 0},
      {"pdep8 0x1FF 0x1FF", hs_pdep8(0x1FF, 0x1FF), 0x1FF},
      {"pdep64 to the top", hs_pdep64(ones, top | 1), top | 1},
      {"pext64 0xF0F0 0xFF00", hs_pext64(0xF0F0, 0xFF00), 0xF0},
      {"pext64 ones 2^63+1", hs_pext64(ones, top + 1), 3},
      {"pext8 0x100 0x100", hs_pext8(0x100, 0x100), 1},
      {"pext64 DEADBEEFCAFEBABE", hs_pext64(0xDEADBEEFCAFEBABE, 0xFF00FF00FF00FF00), 0xDEBECABA},
      {"pext16 wide mask", hs_pext16(0xFFFF0000, 0xFFFF0000), 0xFFFF},
      {"mulIntMayOflo max max", hs_mulIntMayOflo(0x7FFFFFFF, 0x7FFFFFFF), 0},
      {"mulIntMayOflo 0 0", hs_mulIntMayOflo(0, 0), 0},
      {"mulIntMayOflo 2^31 1", hs_mulIntMayOflo(0x80000000, 1), 1},
      {"mulIntMayOflo -1 1", hs_mulIntMayOflo(ones, 1), 1},
      {"mulIntMayOflo 1 -1", hs_mulIntMayOflo(1, ones), 1},
      {"mulIntMayOflo -1 -1", hs_mulIntMayOflo(ones, ones), 1},
  };
  // Every helper was called while the array was built; this loop only compares and labels each
  // mismatch with its call text.
  for (const BitCase& c : cases) EXPECT_EQ(c.got, c.want) << c.call;
}

// The processor's instructions and the portable loops give the same answers, and the exported
// entry points agree with both, over masks dense and sparse.
TEST(CHelpers, InstructionAndLoopAgree) {
  // A fixed seed gives the same inputs on every run, so a failing pair printed in hex can be run
  // again.
  std::mt19937_64 rng(42);
  // __builtin_cpu_supports checks the running processor, so the instruction versions are called
  // only where they exist. The exported entries and the loops are checked either way.
  const bool bmi2 = __builtin_cpu_supports("bmi2"), popcnt = __builtin_cpu_supports("popcnt");
  if (!bmi2 || !popcnt) GTEST_LOG_(INFO) << "the processor lacks BMI2 or POPCNT: loops only";
  for (int i = 0; i < 20000; i++) {
    uint64_t src = rng(), mask = rng();
    // ANDing with two more random words leaves about one bit in eight set; the OR below leaves
    // about seven in eight.
    if (i % 3 == 1) mask &= rng() & rng();  // sparse
    if (i % 3 == 2) mask |= rng() | rng();  // dense
    uint64_t dep = kiv_pdep_loop(src, mask), ext = kiv_pext_loop(src, mask);
    ASSERT_EQ(hs_pdep64(src, mask), dep);
    ASSERT_EQ(hs_pext64(src, mask), ext);
    // kiv_popcnt_table gets 8 beside the 64-bit count and 2 beside the 16-bit one, whose input is
    // first cut to its low 16 bits.
    ASSERT_EQ(hs_popcnt64(src), kiv_popcnt_table(src, 8));
    ASSERT_EQ(hs_popcnt16(src), kiv_popcnt_table(src & 0xFFFF, 2));
    if (bmi2) {
      ASSERT_EQ(kiv_pdep_bmi2(src, mask), dep) << std::hex << src << " " << mask;
      ASSERT_EQ(kiv_pext_bmi2(src, mask), ext) << std::hex << src << " " << mask;
    }
    if (popcnt) {
      ASSERT_EQ(kiv_popcnt_insn(src), kiv_popcnt_table(src, 8));
    }
  }
}

// ---- Word to floating point ---------------------------------------------------------------------

TEST(CHelpers, WordToFloatRoundsOnce) {
  // Near 2^63 doubles are 2048 apart. 1025 above is just past the halfway 1024 and rounds up, and
  // 3072 ties between 2048 and 4096, going to the even 4096. Above 2^53 doubles are 2 apart, so
  // 2^53+1 ties down to 2^53.
  const double two63 = 9223372036854775808.0;
  struct {
    uint64_t x;
    double want;
  } doubles[] = {
      {~uint64_t(0), 18446744073709551616.0},
      {(uint64_t(1) << 63) + 1025, two63 + 2048},  // needs the sticky bit
      {(uint64_t(1) << 63) + 1024, two63},         // a tie, to even
      {(uint64_t(1) << 63) + 3 * 1024, two63 + 4096},
      {(uint64_t(1) << 53) + 1, 9007199254740992.0},
      {0, 0.0},
  };
  for (auto& c : doubles) EXPECT_EQ(hs_word2float64(c.x), c.want) << c.x;
  // Floats near 2^63 are 2^40 apart. Rounding to double first would keep 2^63 + 2^39 and lose the
  // +1, and that tie would go down to 2^63. Rounding once sees the +1 and gives 2^63 + 2^40.
  EXPECT_EQ(hs_word2float32((uint64_t(1) << 63) + (uint64_t(1) << 39) + 1),
            float(two63 + 1099511627776.0));
  // 2^24 + 1 lies halfway between floats 2 apart, so it ties to the even 2^24.
  EXPECT_EQ(hs_word2float32((uint64_t(1) << 24) + 1), 16777216.0f);
  EXPECT_EQ(hs_word2float32(~uint64_t(0)), 18446744073709551616.0f);
}

// In every rounding mode the result is the correctly rounded value of the whole word (a long
// double holds every word exactly, so converting it on rounds once).
TEST(CHelpers, WordToFloatIsCorrectlyRoundedInEveryMode) {
  std::mt19937_64 rng(7);
  for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    // fesetround returns 0 when the mode took effect; the helpers and the conversions from exact
    // below both run under it.
    ASSERT_EQ(std::fesetround(mode), 0);
    for (int i = 0; i < 5000; i++) {
      // Odd iterations set the top bit, putting x at 2^63 or above, where doubles are 2048 apart.
      uint64_t x = rng() | (i % 2 ? uint64_t(1) << 63 : 0);
      if (i % 5 == 0) x &= ~uint64_t(0xFFF);  // near ties
      // When both apply with the top bit set, as at i = 35, the low 12 bits are exactly 0x400, a
      // tie halfway between two doubles.
      if (i % 7 == 0) x |= 0x400;
      // Reading the volatile makes the narrowing conversions below happen at run time, in the mode
      // just set.
      volatile long double exact = static_cast<long double>(x);
      ASSERT_EQ(hs_word2float64(x), static_cast<double>(exact)) << x << " mode " << mode;
      ASSERT_EQ(hs_word2float32(x), static_cast<float>(exact)) << x << " mode " << mode;
    }
  }
  // Puts back round-to-nearest so tests run after this one in the same process see the default
  // mode.
  std::fesetround(FE_TONEAREST);
}

}  // namespace
