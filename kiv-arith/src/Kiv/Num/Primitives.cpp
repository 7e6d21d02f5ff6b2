// Module Kiv.Num.Primitives: logarithms, bit reversal, double encoding, adapters and raisers.
#include "Kiv/Num/Primitives.hpp"

#include <climits>
#include <cmath>

namespace Kiv::Num {

namespace {
// ldexp takes an int: an exponent beyond its range saturates, so a number times 2^(2^32) is
// infinity, not the number itself.
int clamp_exponent(int64_t e) { return e > INT_MAX ? INT_MAX : e < INT_MIN ? INT_MIN : int(e); }
}  // namespace

// The word is rounded to a double first and then scaled by 2^e with the exponent clamped to int,
// so a huge e saturates to infinity or zero.
double encode_double_word(uint64_t w, int64_t e) {
  return std::ldexp(double(w), clamp_exponent(e));
}
double encode_double_int(int64_t x, int64_t e) { return std::ldexp(double(x), clamp_exponent(e)); }

std::tuple<int64_t, int64_t> decode_double(double d) {
  uint64_t bits = std::bit_cast<uint64_t>(d);
  // The 11-bit biased exponent field and the 52 stored mantissa bits of the IEEE double layout.
  int64_t exp = int64_t((bits >> 52) & 0x7ff);
  uint64_t m = bits & ((uint64_t(1) << 52) - 1);
  // Zero of either sign has both fields zero and decodes to (0, 0).
  if (exp == 0 && m == 0) return {0, 0};
  if (exp == 0) {  // subnormal: normalise the mantissa to 53 bits
    // A subnormal has no hidden bit; shifting by countl_zero(m) − 11 moves its top bit to bit 52.
    // For m = 1: shift 52, exp = −51, final exponent −1126, giving 2^52 × 2^−1126 = 2^−1074.
    int shift = std::countl_zero(m) - 11;
    m <<= shift;
    exp = 1 - shift;
  } else {
    // A normal number gets its implicit leading 1 at bit 52.
    m |= uint64_t(1) << 52;
  }
  int64_t mant = int64_t(m);
  // 1075 is the bias 1023 plus the 52 mantissa bits, so the integer mantissa times 2^(exp − 1075)
  // is the value; the sign bit negates the mantissa.
  return {bits >> 63 ? -mant : mant, exp - 1075};
}

}  // namespace Kiv::Num

namespace Kiv::Num::Primitives {

namespace {
// The step over powers p of the base: (q, k) with k the largest exponent such that p^k <= w
// (counted in powers of p), q = w quot p^k.
std::tuple<uint64_t, uint64_t> log_step(uint64_t p, uint64_t w) {
  // Recursing on p squared means p^(2k) <= w < p^(2k+2) on return; one more division by p settles
  // the odd exponent. For p = 10, w = 12345 the levels give k = 0, 1, 2, 4, so the log is 4.
  if (w < p) return {w, 0};
  unsigned __int128 sq = (unsigned __int128)p * p;
  // When p squared exceeds 64 bits, w >= p means exactly one power of p fits.
  if (sq >> 64) return {w / p, 1};
  auto [q, k] = log_step(uint64_t(sq), w);
  return q < p ? std::tuple{q, 2 * k} : std::tuple{q / p, 2 * k + 1};
}
}  // namespace

uint64_t wordLogBase_h(uint64_t base, uint64_t w) {
  // Bases 0 and 1 have no finite log, so they raise overflow through the exception closure.
  if (base <= 1) rts::demand(Prim::Exception::raiseOverflow);
  // Base 2 takes the leading-zero count path instead of the repeated squaring.
  if (base == 2) return wordLog2_h(w);
  return std::get<1>(log_step(base, w));
}

uint64_t wordReverseBits_h(uint64_t w) {
  // Swaps adjacent bits, then bit pairs, then nibbles; the final byte swap completes the reversal
  // of all 64 bits.
  w = (w >> 1 & 0x5555555555555555) | (w & 0x5555555555555555) << 1;
  w = (w >> 2 & 0x3333333333333333) | (w & 0x3333333333333333) << 2;
  w = (w >> 4 & 0x0f0f0f0f0f0f0f0f) | (w & 0x0f0f0f0f0f0f0f0f) << 4;
  return __builtin_bswap64(w);
}

// ---- Action adapters ---------------------------------------------------------------------------

void ioVoid(rts::Ref action, rts::World) { rts::run_io(action); }
uint64_t ioWord_h(rts::Ref action, rts::World) { return Types::unbox_word(rts::run_io(action)); }
int64_t ioInt_h(rts::Ref action, rts::World) { return Types::unbox_int(rts::run_io(action)); }
int64_t ioBool(rts::Ref action, rts::World) {
  // The action's result is forced before reading its tag; only the True constructor gives 1.
  return rts::eval(rts::run_io(action)).tag() == Types::True_con ? 1 : 0;
}

// ---- Raisers ------------------------------------------------------------------------------------

namespace {
[[noreturn]] void raise_by(rts::Ref raiser) {
  // Demanding the raiser closure raises its exception, so control never comes back;
  // __builtin_unreachable tells the compiler so.
  rts::demand(raiser);
  __builtin_unreachable();
}
// The entry code of the static thunk below, so every evaluation of unexpectedValue raises
// overflow.
[[noreturn]] rts::Ref enter_unexpected_value() { raise_by(Prim::Exception::raiseOverflow); }
}  // namespace

// Each raiser has a nominal result type so it can be used where a word or int result is expected.
uint64_t raiseDivZero_Word_h() { raise_by(Prim::Exception::raiseDivZero); }
uint64_t raiseUnderflow_Word_h() { raise_by(Prim::Exception::raiseUnderflow); }
uint64_t unexpectedValue_Word_h() { raise_by(Prim::Exception::raiseOverflow); }
int64_t unexpectedValue_Int_h() { raise_by(Prim::Exception::raiseOverflow); }

// A static thunk built at compile time with no captured values, entering enter_unexpected_value.
constinit rts::StaticThunk unexpectedValue_closure = rts::static_thunk<enter_unexpected_value>();
// The untagged reference, so a demand always enters the thunk and raises rather than treating it
// as evaluated.
constinit const rts::Ref unexpectedValue = RTS_UNTAGGED(unexpectedValue_closure);

// ---- Function values ----------------------------------------------------------------------------

// clang-format off
#define KIV_PRIMITIVES(X)                                                                \
  X(absI_h)                                                                              \
  X(sgnI_h)                                                                              \
  X(cmpI_h)                                                                              \
  X(minI_h)                                                                              \
  X(maxI_h)                                                                              \
  X(popCntI_h)                                                                           \
  X(testBitI_h)                                                                          \
  X(andNot_h) X(cmpW_h) X(minW_h) X(maxW_h) X(wordFromAbsInt_h) X(bitW_h) X(testBitW_h)  \
      X(shiftRW_h) X(plusWord12_h) X(plusWord3_h) X(quotRemWord3_h) X(wordLog2_h)        \
          X(wordIsPowerOf2_h) X(wordLogBase_h) X(wordSizeInBase_h) X(wordReverseBytes_h) \
              X(wordReverseBits_h) X(wordReverseBits32_h) X(wordEncodeDouble_h)          \
                  X(intEncodeDouble_h) X(ioVoid) X(ioWord_h) X(ioInt_h) X(ioBool)
// clang-format on
KIV_PRIMITIVES(KIV_ARITH_DEFINE_FUN_VALUE)

}  // namespace Kiv::Num::Primitives
