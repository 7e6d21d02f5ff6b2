// The wrappers over kiv-arith, called through their function values with the arguments in the
// older orders, against the kiv-arith operations they stand for on the same random values.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Kiv/Num/Natural.hpp"
#include "mpcompat_fixtures.hpp"

namespace {

using namespace mpcompat_test;
using rts::World;
namespace Natural = Kiv::Num::Natural;

// One set of operands: magnitudes a and b (boxed A and B for the wrappers), integers x, y, z,
// words w and v, a bit index or shift count k.
struct In {
  // Lowercase a and b are unboxed magnitudes for kiv-arith. A and B box those same magnitudes for
  // the wrappers, so both sides of a row see one number. x, y and z are integers of either sign.
  Ref a, b, A, B, x, y, z;
  // Single-limb operands. v also chooses a base below 40 and, through prefix, a limb count, and it
  // is the second word of wordToBigNat2.
  uint64_t w, v;
  // Signed, so negative bit indices and shift counts reach the wrappers. The kiv-arith side
  // receives the same bits converted to unsigned.
  int64_t k;
};

// One operation under test. Both sides render their result as text, so results of different types
// compare as strings.
struct Row {
  const char* name;
  // wrapper goes through a kiv-mpcompat function value in the older argument order, and arith
  // calls kiv-arith directly.
  std::function<std::string(const In&)> wrapper, arith;
};

// The two overloads print signed and unsigned results in their own decimal form, e.g. a word of
// all ones prints as 18446744073709551615, not -1.
std::string dec(uint64_t n) { return std::to_string(n); }
std::string dec(int64_t n) { return std::to_string(n); }
// This is the text outcome makes of an underflow raise. The arith side of a subtraction produces
// it when kiv-arith reports no answer, so the wrapper must raise underflow in that case.
const std::string kUnderflow = "raised: arithmetic underflow";

// A limb count from 0 to a's size inclusive, e.g. 3 limbs and v = 10 give 10 % 4 = 2. The prefix
// never runs past the array.
uint64_t prefix(const In& i) { return i.v % (uint64_t(BigNat::bigNatSize_h(i.a)) + 1); }

// R is the result type handed to rts::apply. It is Ref by default, and a machine word or a tuple
// where the wrapper returns unboxed or several values.
template <class R = Ref, class... As>
R call(Ref f, As... as) {
  return rts::apply<R>(f, as...);
}

// clang-format off
const Row kRows[] = {
    // ---- Integer
    {"isValidInteger#",
     [](const In& i) { return dec(call<int64_t>(GMPInternals::isValidInteger_h_closure, i.x)); },
     [](const In& i) { return dec(Integer::integerCheck_h(i.x)); }},
    {"gcdInteger",
     [](const In& i) { return text_of_integer(call(GMPInternals::gcdInteger_closure, i.x, i.y)); },
     [](const In& i) { return text_of_integer(Integer::integerGcd(i.x, i.y)); }},
    {"gcdExtInteger",
     [](const In& i) {
       // The wrapper yields two values, so only the gcd and the first coefficient take part in the
       // comparison.
       auto [g, s] = call<std::tuple<Ref, Ref>>(GMPInternals::gcdExtInteger_closure, i.x, i.y);
       return text_of_integer(g) + " " + text_of_integer(s);
     },
     [](const In& i) {
       // integerGcde_h gives three values. t is dropped because the wrapper has nothing to compare
       // it with.
       auto [g, s, t] = Integer::integerGcde_h(i.x, i.y);
       return text_of_integer(g) + " " + text_of_integer(s);
     }},
    {"lcmInteger",
     [](const In& i) { return text_of_integer(call(GMPInternals::lcmInteger_closure, i.x, i.y)); },
     [](const In& i) { return text_of_integer(Integer::integerLcm(i.x, i.y)); }},
    {"sqrInteger",
     [](const In& i) { return text_of_integer(call(GMPInternals::sqrInteger_closure, i.x)); },
     [](const In& i) { return text_of_integer(Integer::integerSqr(i.x)); }},
    {"powModInteger",
     [](const In& i) { return text_of_integer(call(GMPInternals::powModInteger_closure, i.x, i.y, i.z)); },
     [](const In& i) {
       // The modulus is converted to a Natural first. Any alternative but kResult is rendered as
       // "0", so in that case the wrapper must answer 0.
       auto [alt, r] = Integer::integerPowMod_h(i.x, i.y, Integer::integerToNatural(i.z));
       return alt == Integer::kResult ? Natural::naturalToDecimal(r) : "0";
     }},
    {"recipModInteger",
     [](const In& i) { return text_of_integer(call(GMPInternals::recipModInteger_closure, i.x, i.z)); },
     [](const In& i) {
       // As with powMod, a missing inverse is rendered as "0" on this side.
       auto [alt, r] = Integer::integerRecipMod_h(i.x, Integer::integerToNatural(i.z));
       return alt == Integer::kResult ? Natural::naturalToDecimal(r) : "0";
     }},
    {"wordToNegInteger",
     [](const In& i) { return text_of_integer(call(GMPInternals::wordToNegInteger_closure, i.w)); },
     [](const In& i) { return text_of_integer(Integer::integerFromWordNeg_h(i.w)); }},
    {"bigNatToInteger",
     [](const In& i) { return text_of_integer(call(GMPInternals::bigNatToInteger_closure, i.A)); },
     [](const In& i) { return text_of_integer(Integer::integerFromBigNat_h(i.a)); }},
    {"bigNatToNegInteger",
     [](const In& i) { return text_of_integer(call(GMPInternals::bigNatToNegInteger_closure, i.A)); },
     [](const In& i) { return text_of_integer(Integer::integerFromBigNatNeg_h(i.a)); }},
    {"sizeInBaseInteger",
     [](const In& i) { return dec(call<uint64_t>(GMPInternals::sizeInBaseInteger_closure, i.x, i.v % 40)); },
     [](const In& i) { return dec(Integer::integerSizeInBase_h(i.v % 40, i.x)); }},
    // ---- BigNat
    {"sizeofBigNat#",
     [](const In& i) { return dec(call<int64_t>(GMPInternals::sizeofBigNat_h_closure, i.A)); },
     [](const In& i) { return dec(BigNat::bigNatSize_h(i.a)); }},
    {"isValidBigNat#",
     [](const In& i) { return dec(call<int64_t>(GMPInternals::isValidBigNat_h_closure, i.A)); },
     [](const In& i) { return dec(BigNat::bigNatCheck_h(i.a)); }},
    {"plusBigNat",
     [](const In& i) { return text_of_box(call(GMPInternals::plusBigNat_closure, i.A, i.B)); },
     [](const In& i) { return text_of_bignat(BigNat::bigNatAdd(i.a, i.b)); }},
    {"plusBigNatWord",
     [](const In& i) { return text_of_box(call(GMPInternals::plusBigNatWord_closure, i.A, i.w)); },
     [](const In& i) { return text_of_bignat(BigNat::bigNatAddWord_h(i.a, i.w)); }},
    {"minusBigNat",
     [](const In& i) { return text_of_box(call(GMPInternals::minusBigNat_closure, i.A, i.B)); },
     [](const In& i) {
       // Any alternative but kAnswer is rendered as the underflow raise text, matching a wrapper
       // that raises.
       auto [alt, d] = BigNat::bigNatSub(i.a, i.b);
       return alt == Kiv::Num::kAnswer ? text_of_bignat(d) : kUnderflow;
     }},
    {"minusBigNatWord",
     [](const In& i) { return text_of_box(call(GMPInternals::minusBigNatWord_closure, i.A, i.w)); },
     [](const In& i) {
       // Same rule for a single-word subtrahend.
       auto [alt, d] = BigNat::bigNatSubWord_h(i.a, i.w);
       return alt == Kiv::Num::kAnswer ? text_of_bignat(d) : kUnderflow;
     }},
    {"timesBigNat",
     [](const In& i) { return text_of_box(call(GMPInternals::timesBigNat_closure, i.A, i.B)); },
     [](const In& i) { return text_of_bignat(BigNat::bigNatMul(i.a, i.b)); }},
    {"timesBigNatWord",
     [](const In& i) { return text_of_box(call(GMPInternals::timesBigNatWord_closure, i.A, i.w)); },
     [](const In& i) { return text_of_bignat(BigNat::bigNatMulWord_h(i.a, i.w)); }},
    {"sqrBigNat",
     [](const In& i) { return text_of_box(call(GMPInternals::sqrBigNat_closure, i.A)); },
     [](const In& i) { return text_of_bignat(BigNat::bigNatMul(i.a, i.a)); }},
    {"quotRemBigNat",
     [](const In& i) {
       // Both halves come back boxed. text_of_box reads "not a box" for either half that is not,
       // so a wrong constructor fails the row.
       auto [q, r] = call<std::tuple<Ref, Ref>>(GMPInternals::quotRemBigNat_closure, i.A, i.B);
       return text_of_box(q) + " " + text_of_box(r);
     },
     [](const In& i) {
       // kiv-arith returns bare magnitudes, printed directly without unboxing.
       auto [q, r] = BigNat::bigNatQuotRem_h(i.a, i.b);
       return text_of_bignat(q) + " " + text_of_bignat(r);
     }},
    {"quotRemBigNatWord",
     [](const In& i) {
       // The remainder comes back as an unboxed word and the quotient as a box.
       auto [q, r] = call<std::tuple<Ref, uint64_t>>(GMPInternals::quotRemBigNatWord_closure, i.A, i.w);
       return text_of_box(q) + " " + dec(r);
     },
     [](const In& i) {
       auto [q, r] = BigNat::bigNatQuotRemWord_h(i.a, i.w);
       return text_of_bignat(q) + " " + dec(r);
     }},
    {"quotBigNat",
     [](const In& i) { return text_of_box(call(GMPInternals::quotBigNat_closure, i.A, i.B)); },
     [](const In& i) { return text_of_bignat(BigNat::bigNatQuot(i.a, i.b)); }},
    {"quotBigNatWord",
     [](const In& i) { return text_of_box(call(GMPInternals::quotBigNatWord_closure, i.A, i.w)); },
     [](const In& i) { return text_of_bignat(BigNat::bigNatQuotWord_h(i.a, i.w)); }},
    {"remBigNat",
     [](const In& i) { return text_of_box(call(GMPInternals::remBigNat_closure, i.A, i.B)); },
     [](const In& i) { return text_of_bignat(BigNat::bigNatRem(i.a, i.b)); }},
    {"remBigNatWord",
     [](const In& i) { return dec(call<uint64_t>(GMPInternals::remBigNatWord_closure, i.A, i.w)); },
     [](const In& i) { return dec(BigNat::bigNatRemWord_h(i.a, i.w)); }},
    {"gcdBigNat",
     [](const In& i) { return text_of_box(call(GMPInternals::gcdBigNat_closure, i.A, i.B)); },
     [](const In& i) { return text_of_bignat(BigNat::bigNatGcd(i.a, i.b)); }},
    {"gcdBigNatWord",
     [](const In& i) { return dec(call<uint64_t>(GMPInternals::gcdBigNatWord_closure, i.A, i.w)); },
     [](const In& i) { return dec(BigNat::bigNatGcdWord_h(i.a, i.w)); }},
    {"shiftRBigNat",
     [](const In& i) { return text_of_box(call(GMPInternals::shiftRBigNat_closure, i.A, i.k)); },
     [](const In& i) { return text_of_bignat(BigNat::bigNatShiftR_h(i.a, uint64_t(i.k))); }},
    {"shiftLBigNat",
     [](const In& i) { return text_of_box(call(GMPInternals::shiftLBigNat_closure, i.A, i.k)); },
     [](const In& i) { return text_of_bignat(BigNat::bigNatShiftL_h(i.a, uint64_t(i.k))); }},
    {"testBitBigNat",
     [](const In& i) { return text_of_con(call(GMPInternals::testBitBigNat_closure, i.A, i.k)); },
     [](const In& i) { return text_of_con(BigNat::bigNatTestBit(i.a, kiv::make_word(uint64_t(i.k)))); }},
    {"clearBitBigNat",
     [](const In& i) { return text_of_box(call(GMPInternals::clearBitBigNat_closure, i.A, i.k)); },
     [](const In& i) { return text_of_bignat(BigNat::bigNatClearBit_h(i.a, uint64_t(i.k))); }},
    {"complementBitBigNat",
     [](const In& i) { return text_of_box(call(GMPInternals::complementBitBigNat_closure, i.A, i.k)); },
     [](const In& i) { return text_of_bignat(BigNat::bigNatComplementBit_h(i.a, uint64_t(i.k))); }},
    {"setBitBigNat",
     [](const In& i) { return text_of_box(call(GMPInternals::setBitBigNat_closure, i.A, i.k)); },
     [](const In& i) { return text_of_bignat(BigNat::bigNatSetBit_h(i.a, uint64_t(i.k))); }},
    {"andBigNat",
     [](const In& i) { return text_of_box(call(GMPInternals::andBigNat_closure, i.A, i.B)); },
     [](const In& i) { return text_of_bignat(BigNat::bigNatAnd(i.a, i.b)); }},
    {"orBigNat",
     [](const In& i) { return text_of_box(call(GMPInternals::orBigNat_closure, i.A, i.B)); },
     [](const In& i) { return text_of_bignat(BigNat::bigNatOr(i.a, i.b)); }},
    {"xorBigNat",
     [](const In& i) { return text_of_box(call(GMPInternals::xorBigNat_closure, i.A, i.B)); },
     [](const In& i) { return text_of_bignat(BigNat::bigNatXor(i.a, i.b)); }},
    {"popCountBigNat",
     [](const In& i) { return dec(call<int64_t>(GMPInternals::popCountBigNat_closure, i.A)); },
     [](const In& i) { return dec(BigNat::bigNatPopCount_h(i.a)); }},
    {"bitBigNat",
     [](const In& i) { return text_of_box(call(GMPInternals::bitBigNat_closure, i.k)); },
     [](const In& i) { return text_of_bignat(BigNat::bigNatBit_h(uint64_t(i.k))); }},
    {"isZeroBigNat",
     [](const In& i) { return text_of_con(call(GMPInternals::isZeroBigNat_closure, i.A)); },
     [](const In& i) { return text_of_con(BigNat::bigNatIsZero(i.a)); }},
    {"compareBigNat",
     [](const In& i) { return text_of_con(call(GMPInternals::compareBigNat_closure, i.A, i.B)); },
     [](const In& i) { return text_of_con(BigNat::bigNatCompare(i.a, i.b)); }},
    {"compareBigNatWord",
     [](const In& i) { return text_of_con(call(GMPInternals::compareBigNatWord_closure, i.A, i.w)); },
     [](const In& i) { return text_of_con(BigNat::bigNatCompareWord_h(i.a, i.w)); }},
    {"eqBigNat",
     [](const In& i) { return text_of_con(call(GMPInternals::eqBigNat_closure, i.A, i.B)); },
     [](const In& i) { return text_of_con(BigNat::bigNatEq(i.a, i.b)); }},
    {"eqBigNat#",
     [](const In& i) { return dec(call<int64_t>(GMPInternals::eqBigNat_h_closure, i.A, i.B)); },
     [](const In& i) { return dec(BigNat::bigNatEq_h(i.a, i.b)); }},
    {"eqBigNatWord",
     [](const In& i) { return text_of_con(call(GMPInternals::eqBigNatWord_closure, i.A, i.w)); },
     [](const In& i) { return text_of_con(kiv::make_bool(BigNat::bigNatEqWord_h(i.a, i.w))); }},
    {"eqBigNatWord#",
     [](const In& i) { return dec(call<int64_t>(GMPInternals::eqBigNatWord_h_closure, i.A, i.w)); },
     [](const In& i) { return dec(BigNat::bigNatEqWord_h(i.a, i.w)); }},
    {"gtBigNatWord#",
     [](const In& i) { return dec(call<int64_t>(GMPInternals::gtBigNatWord_h_closure, i.A, i.w)); },
     [](const In& i) { return dec(BigNat::bigNatGtWord_h(i.a, i.w)); }},
    {"sizeInBaseBigNat",
     [](const In& i) { return dec(call<uint64_t>(GMPInternals::sizeInBaseBigNat_closure, i.A, i.v % 40)); },
     [](const In& i) { return dec(BigNat::bigNatSizeInBase_h(i.v % 40, i.a)); }},
    {"sizeInBaseWord#",
     [](const In& i) { return dec(call<uint64_t>(GMPInternals::sizeInBaseWord_h_closure, i.w, i.v % 40)); },
     [](const In& i) { return dec(Kiv::Num::Primitives::wordSizeInBase_h(i.v % 40, i.w)); }},
    {"wordToBigNat",
     [](const In& i) { return text_of_box(call(GMPInternals::wordToBigNat_closure, i.w)); },
     [](const In& i) { return text_of_bignat(BigNat::bigNatFromWord_h(i.w)); }},
    {"wordToBigNat2",
     [](const In& i) { return text_of_box(call(GMPInternals::wordToBigNat2_closure, i.w, i.v)); },
     [](const In& i) { return text_of_bignat(BigNat::bigNatFromWord2_h(i.w, i.v)); }},
    {"bigNatToInt",
     [](const In& i) { return dec(call<int64_t>(GMPInternals::bigNatToInt_closure, i.A)); },
     [](const In& i) { return dec(BigNat::bigNatToInt_h(i.a)); }},
    {"bigNatToWord",
     [](const In& i) { return dec(call<uint64_t>(GMPInternals::bigNatToWord_closure, i.A)); },
     [](const In& i) { return dec(BigNat::bigNatToWord_h(i.a)); }},
    // A prefix of a's limbs (a count within the array is the caller's to guarantee).
    {"byteArrayToBigNat#",
     [](const In& i) { return text_of_box(call(GMPInternals::byteArrayToBigNat_h_closure, i.a, prefix(i))); },
     [](const In& i) { return text_of_bignat(BigNat::bigNatFromWordArray_h(i.a, prefix(i))); }},
};
// clang-format on

TEST(Wrappers, AgreeWithKivArithInTheOlderArgumentOrders) {
  // A fixed seed makes each round's operands the same on every run, so the round number in a
  // failure message identifies them.
  Values values(44);
  const int rounds = int(rts::gc_stress_size(300, 20));
  for (int round = 0; round < rounds; ++round) {
    // Holds this round's heap operands while the rows run. It is recreated each round.
    rts::RefVector keep;
    In in{};
    in.a = values.bignat();
    in.b = values.bignat();
    // Boxes the very magnitudes a and b, so the wrapper and kiv-arith work on equal values.
    in.A = BigNat::BN_h(in.a);
    in.B = BigNat::BN_h(in.b);
    in.x = values.integer();
    in.y = values.integer();
    in.z = values.integer();
    // Only the Ref operands are kept here, because w, v and k are plain integers.
    for (Ref r : {in.a, in.b, in.A, in.B, in.x, in.y, in.z}) keep.push_back(r);
    in.w = values.limb();
    in.v = values.limb();
    // Bit indices and shift counts within and a little beyond 16 limbs, now and then negative.
    in.k = values.below(8) == 0 ? -int64_t(values.below(100)) - 1 : int64_t(values.below(1200));
    // Every row sees the same operands within a round.
    for (const Row& row : kRows) {
      // Only these four rows build a result whose size grows with the index. shiftRBigNat,
      // testBitBigNat and clearBitBigNat still receive negative k, e.g. -5 arrives as 2^64 - 5 on
      // the kiv-arith side.
      if (in.k < 0 &&
          (std::string(row.name) == "shiftLBigNat" || std::string(row.name) == "setBitBigNat" ||
           std::string(row.name) == "complementBitBigNat" || std::string(row.name) == "bitBigNat"))
        continue;  // 2^64 − 1 bits: no memory holds the result
      // Each side runs inside outcome, so a raise becomes comparable text instead of ending the
      // test. ASSERT stops at the first disagreement and names the row and the round.
      ASSERT_EQ(outcome([&] { return row.wrapper(in); }), outcome([&] { return row.arith(in); }))
          << row.name << " in round " << round;
    }
  }
}

}  // namespace
