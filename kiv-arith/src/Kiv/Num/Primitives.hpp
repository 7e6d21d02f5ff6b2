// Module Kiv.Num.Primitives: single-word building blocks of the big-number library.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <tuple>

#include "Kiv/Prim/Exception.hpp"
#include "Kiv/Types.hpp"
#include "rts/rts.hpp"

namespace Kiv::Num {

/*
 * Conventions of kiv-arith.
 *
 * Raw values are C++ scalars (`Word#` uint64_t, `Int#` int64_t); a machine truth value is the
 * int64_t 1 or 0.  Several results come back as one std::tuple (a double word is (high, low)).
 *
 * A two-alternative result (an unboxed sum) is a std::tuple (alternative, payload): alternative 1
 * means "no answer" and carries nothing (payload 0), alternative 2 carries the payload.
 *
 *   auto [alt, e] = wordIsPowerOf2_h(8);   // alt == 2, e == 3
 */
template <class T>
using Sum2 = std::tuple<int64_t, T>;
inline constexpr int64_t kNoAnswer = 1, kAnswer = 2;

template <class T>
inline Sum2<T> no_answer() {
  return {kNoAnswer, T{}};
}
template <class T>
inline Sum2<T> answer(T v) {
  return {kAnswer, v};
}

// Every exported function f has its static function value f_closure; these make them from a list.
#define KIV_ARITH_DECLARE_FUN_VALUE(f) extern const rts::Ref f##_closure;
#define KIV_ARITH_DEFINE_FUN_VALUE(f) constinit const rts::Ref f##_closure = RTS_FUN(f);

// ---- Services of the run-time layer and kiv-core used here --------------------------------------

// The number of one bits of a word (kiv-core's hs_popcnt64).
inline uint64_t popcnt64(uint64_t w) { return uint64_t(std::popcount(w)); }
// The double nearest to a word (kiv-core's hs_word2float64).
inline double word2float64(uint64_t w) { return double(w); }

/// w × 2^e as a double: the word rounded to the nearest double, then scaled (an exponent beyond
/// the range of doubles saturates: the result is then infinity or zero, never wrapped).
///   encode_double_word(3, -1)  ==>  1.5
double encode_double_word(uint64_t w, int64_t e);
/// x × 2^e as a double, likewise.
double encode_double_int(int64_t x, int64_t e);
/// A finite double as (m, e) with d = m × 2^e exactly: |m| has 53 significant bits (bit 52 set)
/// unless d is 0, which gives (0, 0).  Infinities and NaNs decode their bit patterns the same way.
///   decode_double(1.0)  ==>  (2^52, -52)
std::tuple<int64_t, int64_t> decode_double(double d);

}  // namespace Kiv::Num

namespace Kiv::Num::Primitives {

// ---- Truth values and integers ------------------------------------------------------------------
//   cmpI_h(-1, 0)  ==>  -1;   absI_h(INT64_MIN)  ==>  INT64_MIN

inline int64_t op_amp_amp_hash(int64_t p, int64_t q) { return p & q; }
inline int64_t op_bar_bar_hash(int64_t p, int64_t q) { return p | q; }
inline int64_t notB_h(int64_t p) { return p ^ 1; }

inline int64_t absI_h(int64_t x) { return x < 0 ? int64_t(0 - uint64_t(x)) : x; }
inline int64_t sgnI_h(int64_t x) { return (x > 0) - (x < 0); }
inline int64_t cmpI_h(int64_t x, int64_t y) { return (x > y) - (x < y); }
inline int64_t minI_h(int64_t x, int64_t y) { return x < y ? x : y; }
inline int64_t maxI_h(int64_t x, int64_t y) { return x < y ? y : x; }
inline int64_t popCntI_h(int64_t x) { return int64_t(popcnt64(uint64_t(x))); }
inline int64_t testBitI_h(int64_t x, int64_t i) { return int64_t((uint64_t(x) >> (i & 63)) & 1); }

// ---- Words --------------------------------------------------------------------------------------
//   plusWord3_h(~0ull, ~0ull, ~0ull)  ==>  (2, ~0ull - 2)

inline uint64_t andNot_h(uint64_t a, uint64_t b) { return a & ~b; }
inline rts::Ref cmpW_h(uint64_t a, uint64_t b) {
  return Types::Ordering_closure_tbl[a < b ? 0 : a == b ? 1 : 2];
}
inline uint64_t minW_h(uint64_t a, uint64_t b) { return a < b ? a : b; }
inline uint64_t maxW_h(uint64_t a, uint64_t b) { return a < b ? b : a; }
inline uint64_t wordFromAbsInt_h(int64_t x) { return x < 0 ? 0 - uint64_t(x) : uint64_t(x); }
inline uint64_t bitW_h(uint64_t n) { return uint64_t(1) << (n & 63); }
inline int64_t testBitW_h(uint64_t w, uint64_t n) { return int64_t((w >> (n & 63)) & 1); }
inline uint64_t shiftRW_h(uint64_t w, uint64_t n) { return n < 64 ? w >> n : 0; }

inline std::tuple<uint64_t, uint64_t> plusWord12_h(uint64_t a0, uint64_t a1, uint64_t b0) {
  uint64_t lo;
  uint64_t carry = __builtin_add_overflow(a0, b0, &lo);
  return {a1 + carry, lo};
}
inline std::tuple<uint64_t, uint64_t> plusWord3_h(uint64_t a, uint64_t b, uint64_t c) {
  uint64_t s, t;
  uint64_t c1 = __builtin_add_overflow(a, b, &s);
  uint64_t c2 = __builtin_add_overflow(s, c, &t);
  return {c1 + c2, t};
}
/// (nh·2^64 + nl) divided by d (nonzero): (qh, ql, r).
inline std::tuple<uint64_t, uint64_t, uint64_t> quotRemWord3_h(uint64_t nh, uint64_t nl,
                                                               uint64_t d) {
  __extension__ typedef unsigned __int128 u128;  // the compiler's own type, fine under -Wpedantic
  uint64_t qh = nh / d;
  u128 n = u128(nh % d) << 64 | nl;
  return {qh, uint64_t(n / d), uint64_t(n % d)};
}

/// The position of the highest one bit; 0 gives 2^64 − 1.
inline uint64_t wordLog2_h(uint64_t w) {
  return w == 0 ? ~uint64_t(0) : 63 - uint64_t(std::countl_zero(w));
}
inline Sum2<uint64_t> wordIsPowerOf2_h(uint64_t w) {
  return popcnt64(w) == 1 ? answer(uint64_t(std::countr_zero(w))) : no_answer<uint64_t>();
}
/// The largest k with base^k <= w (0 for w < base); a base below 2 raises overflow.
uint64_t wordLogBase_h(uint64_t base, uint64_t w);
/// The number of digits of w in the base; 0 for w = 0 whatever the base.
inline uint64_t wordSizeInBase_h(uint64_t base, uint64_t w) {
  return w == 0 ? 0 : wordLogBase_h(base, w) + 1;
}

inline uint64_t wordReverseBytes_h(uint64_t w) { return __builtin_bswap64(w); }
uint64_t wordReverseBits_h(uint64_t w);
inline uint64_t wordReverseBits32_h(uint64_t w) {
  uint64_t r = wordReverseBits_h(w);
  return r >> 32 | r << 32;
}

inline double wordEncodeDouble_h(uint64_t w, int64_t e) { return encode_double_word(w, e); }
inline double intEncodeDouble_h(int64_t x, int64_t e) { return encode_double_int(x, e); }

// ---- One word in memory -------------------------------------------------------------------------
// n is a byte count of at most 8 (not checked); a nonzero flag means most significant byte first.
//   wordFromAddrBE_h(3, {1, 2, 3})  ==>  0x010203;   wordToAddrBE_h(258, p)  ==>  2, p = {1, 2}

inline uint64_t wordFromAddrLE_h(uint64_t n, rts::Addr a) {
  uint64_t w = 0;
  if (n == 8) {
    std::memcpy(&w, a, 8);
    return w;
  }
  for (uint64_t i = 0; i < n; i++) w |= uint64_t(a[i]) << (8 * i);
  return w;
}
inline uint64_t wordFromAddrBE_h(uint64_t n, rts::Addr a) {
  uint64_t w = 0;
  if (n == 8) {
    std::memcpy(&w, a, 8);
    return __builtin_bswap64(w);
  }
  for (uint64_t i = 0; i < n; i++) w = w << 8 | a[i];
  return w;
}
inline uint64_t wordFromAddr_h(uint64_t n, rts::Addr a, int64_t be) {
  return be ? wordFromAddrBE_h(n, a) : wordFromAddrLE_h(n, a);
}
inline uint64_t wordFromByteArrayLE_h(uint64_t n, rts::Ref ba, uint64_t off) {
  return wordFromAddrLE_h(n, rts::byte_array_contents(ba) + off);
}
inline uint64_t wordFromByteArrayBE_h(uint64_t n, rts::Ref ba, uint64_t off) {
  return wordFromAddrBE_h(n, rts::byte_array_contents(ba) + off);
}
inline uint64_t wordFromByteArray_h(uint64_t n, rts::Ref ba, uint64_t off, int64_t be) {
  return wordFromAddr_h(n, rts::byte_array_contents(ba) + off, be);
}

inline void wordWriteAddrLE_h(uint64_t w, uint8_t* a) { std::memcpy(a, &w, 8); }
inline void wordWriteAddrBE_h(uint64_t w, uint8_t* a) {
  w = __builtin_bswap64(w);
  std::memcpy(a, &w, 8);
}
inline void wordWriteMutableByteArrayLE_h(uint64_t w, rts::Ref mba, uint64_t off) {
  wordWriteAddrLE_h(w, rts::byte_array_contents(mba) + off);
}
inline void wordWriteMutableByteArrayBE_h(uint64_t w, rts::Ref mba, uint64_t off) {
  wordWriteAddrBE_h(w, rts::byte_array_contents(mba) + off);
}

/// Writes the significant bytes of w (none for 0) and returns their count.
inline uint64_t wordToAddrLE_h(uint64_t w, uint8_t* a) {
  uint64_t n = 0;
  for (; w != 0; w >>= 8) a[n++] = uint8_t(w);
  return n;
}
inline uint64_t wordToAddrBE_h(uint64_t w, uint8_t* a) {
  uint64_t n = 0;
  for (unsigned s = 64 - (unsigned(std::countl_zero(w)) & ~7u); s > 0; s -= 8)
    a[n++] = uint8_t(w >> (s - 8));
  return n;
}
inline uint64_t wordToAddr_h(uint64_t w, uint8_t* a, int64_t be) {
  return be ? wordToAddrBE_h(w, a) : wordToAddrLE_h(w, a);
}
inline uint64_t wordToMutableByteArrayLE_h(uint64_t w, rts::Ref mba, uint64_t off) {
  return wordToAddrLE_h(w, rts::byte_array_contents(mba) + off);
}
inline uint64_t wordToMutableByteArrayBE_h(uint64_t w, rts::Ref mba, uint64_t off) {
  return wordToAddrBE_h(w, rts::byte_array_contents(mba) + off);
}
inline uint64_t wordToMutableByteArray_h(uint64_t w, rts::Ref mba, uint64_t off, int64_t be) {
  return wordToAddr_h(w, rts::byte_array_contents(mba) + off, be);
}

// ---- Action adapters ----------------------------------------------------------------------------
// Each runs an IO action and gives its result raw.
//   ioWord_h(action_yielding(W# 5), {})  ==>  5

void ioVoid(rts::Ref action, rts::World);
uint64_t ioWord_h(rts::Ref action, rts::World);
int64_t ioInt_h(rts::Ref action, rts::World);
int64_t ioBool(rts::Ref action, rts::World);

// ---- Raisers ------------------------------------------------------------------------------------
// Each raises its arithmetic exception and never returns; the result type is nominal.

[[noreturn]] uint64_t raiseDivZero_Word_h();
[[noreturn]] uint64_t raiseUnderflow_Word_h();
[[noreturn]] uint64_t unexpectedValue_Word_h();
[[noreturn]] int64_t unexpectedValue_Int_h();
/// A constant whose every evaluation raises overflow.
extern rts::StaticThunk unexpectedValue_closure;
extern const rts::Ref unexpectedValue;

// The operations as function values.
extern const rts::Ref absI_h_closure, sgnI_h_closure, cmpI_h_closure, minI_h_closure,
    maxI_h_closure, popCntI_h_closure, testBitI_h_closure, andNot_h_closure, cmpW_h_closure,
    minW_h_closure, maxW_h_closure, wordFromAbsInt_h_closure, bitW_h_closure, testBitW_h_closure,
    shiftRW_h_closure, plusWord12_h_closure, plusWord3_h_closure, quotRemWord3_h_closure,
    wordLog2_h_closure, wordIsPowerOf2_h_closure, wordLogBase_h_closure, wordSizeInBase_h_closure,
    wordReverseBytes_h_closure, wordReverseBits_h_closure, wordReverseBits32_h_closure,
    wordEncodeDouble_h_closure, intEncodeDouble_h_closure, ioVoid_closure, ioWord_h_closure,
    ioInt_h_closure, ioBool_closure;

}  // namespace Kiv::Num::Primitives
