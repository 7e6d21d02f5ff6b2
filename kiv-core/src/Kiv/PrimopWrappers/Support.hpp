// What the bodies of the primitive-operation wrappers share: arithmetic on raw values with the
// results the operations define, computed without C++'s undefined behaviour.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>
#include <tuple>
#include <type_traits>

#include "cbits/hs_bits.h"
#include "rts/rts.hpp"

namespace Kiv::PrimopWrappers::detail {

/*
 * Every value of a fixed-width type is computed in an unsigned type at least as wide as an int, so
 * that overflow wraps instead of being undefined (uint16_t * uint16_t is an int product, which can
 * overflow), then narrowed, which keeps the low bits.
 */
template <class T>
using Unsigned = std::conditional_t<(sizeof(T) < 4), uint32_t, std::make_unsigned_t<T>>;

template <class T>
constexpr T add(T a, T b) {
  using U = Unsigned<T>;
  return T(U(std::make_unsigned_t<T>(a)) + U(std::make_unsigned_t<T>(b)));
}
template <class T>
constexpr T sub(T a, T b) {
  using U = Unsigned<T>;
  return T(U(std::make_unsigned_t<T>(a)) - U(std::make_unsigned_t<T>(b)));
}
template <class T>
constexpr T mul(T a, T b) {
  using U = Unsigned<T>;
  return T(U(std::make_unsigned_t<T>(a)) * U(std::make_unsigned_t<T>(b)));
}
template <class T>
constexpr T neg(T a) {
  return sub(T(0), a);
}

// Division truncated toward zero.  The smallest value divided by -1 gives itself and remainder 0
// (the low bits of the exact quotient); a zero divisor is the caller's fault.
template <class T>
constexpr T quot(T a, T b) {
  if constexpr (std::is_signed_v<T>) {
    if (b == -1) return neg(a);
  }
  return T(a / b);
}
template <class T>
constexpr T rem(T a, T b) {
  if constexpr (std::is_signed_v<T>) {
    if (b == -1) return T(0);
  }
  return T(a % b);
}
template <class T>
constexpr std::tuple<T, T> quot_rem(T a, T b) {
  return {quot(a, b), rem(a, b)};
}

/*
 * Shifts.  The count is never checked: forms of 8, 16 and 32 bits take it modulo 32 (so a count
 * from the width up to 31 moves every bit out), 64-bit forms modulo 64.
 */
template <class T>
constexpr unsigned count_of(int64_t c) {
  return unsigned(uint64_t(c) & (sizeof(T) < 8 ? 31u : 63u));
}
template <class T>
constexpr T shl(T x, int64_t c) {
  using U = Unsigned<T>;
  return T(U(std::make_unsigned_t<T>(x)) << count_of<T>(c));
}
template <class T>
constexpr T shrl(T x, int64_t c) {
  using U = Unsigned<T>;
  return T(U(std::make_unsigned_t<T>(x)) >> count_of<T>(c));
}
// Arithmetic right shift: copies of the sign bit come in (defined in C++20 for negative values).
template <class T>
constexpr T shra(T x, int64_t c) {
  using S = std::conditional_t<(sizeof(T) < 4), int32_t, std::make_signed_t<T>>;
  return T(S(std::make_signed_t<T>(x)) >> count_of<T>(c));
}

constexpr int64_t flag(bool b) { return b ? 1 : 0; }

// Sign-extends the low `bits` bits of a word.
template <unsigned bits>
constexpr int64_t sign_extend(uint64_t x) {
  return int64_t(x << (64 - bits)) >> (64 - bits);
}

/*
 * Floating point to Int#: truncation toward zero.  A NaN, an infinity or a value whose truncation
 * lies outside the 64-bit range gives the smallest Int#, as the processor's conversion does; the
 * range test comes first because converting such a value is undefined in C++.
 */
template <class F>
constexpr int64_t truncate_to_int(F x) {
  if (x >= F(-9223372036854775808.0) && x < F(9223372036854775808.0)) return int64_t(x);
  return std::numeric_limits<int64_t>::min();
}

// Sign-bit operations: no arithmetic, so NaN payloads and the sign of zero pass through.
inline double flip_sign(double x) {
  return std::bit_cast<double>(std::bit_cast<uint64_t>(x) ^ (uint64_t(1) << 63));
}
inline float flip_sign(float x) {
  return std::bit_cast<float>(std::bit_cast<uint32_t>(x) ^ (uint32_t(1) << 31));
}
inline double clear_sign(double x) {
  return std::bit_cast<double>(std::bit_cast<uint64_t>(x) & ~(uint64_t(1) << 63));
}
inline float clear_sign(float x) {
  return std::bit_cast<float>(std::bit_cast<uint32_t>(x) & ~(uint32_t(1) << 31));
}

// The processor's square root (never a library call, which might set errno).
inline double sqrt_insn(double x) {
  asm("sqrtsd %1, %0" : "=x"(x) : "x"(x));
  return x;
}
inline float sqrt_insn(float x) {
  asm("sqrtss %1, %0" : "=x"(x) : "x"(x));
  return x;
}

// ---- Double-word arithmetic ---------------------------------------------------------------------

inline std::tuple<int64_t, int64_t> add_int_c(int64_t a, int64_t b) {
  int64_t r;
  bool o = __builtin_add_overflow(a, b, &r);
  return {r, flag(o)};
}
inline std::tuple<int64_t, int64_t> sub_int_c(int64_t a, int64_t b) {
  int64_t r;
  bool o = __builtin_sub_overflow(a, b, &r);
  return {r, flag(o)};
}
inline std::tuple<uint64_t, int64_t> add_word_c(uint64_t a, uint64_t b) {
  uint64_t r = a + b;
  return {r, flag(r < a)};
}
inline std::tuple<uint64_t, int64_t> sub_word_c(uint64_t a, uint64_t b) {
  return {a - b, flag(a < b)};
}
inline std::tuple<uint64_t, uint64_t> plus_word2(uint64_t a, uint64_t b) {
  uint64_t r = a + b;
  return {uint64_t(r < a), r};
}
// The compiler's 128-bit integers, named once so that -Wpedantic accepts them.
__extension__ typedef unsigned __int128 uint128;
__extension__ typedef __int128 int128;

inline std::tuple<uint64_t, uint64_t> times_word2(uint64_t a, uint64_t b) {
  uint128 p = uint128(a) * b;
  return {uint64_t(p >> 64), uint64_t(p)};
}
// (# needs high, high, low #) of the signed 128-bit product.
inline std::tuple<int64_t, int64_t, int64_t> times_int2(int64_t a, int64_t b) {
  int128 p = int128(a) * b;
  int64_t hi = int64_t(uint64_t(uint128(p) >> 64)), lo = int64_t(uint64_t(p));
  return {flag(hi != (lo >> 63)), hi, lo};
}
// 0 exactly when the signed product fits in 64 bits: (the low word's sign extension) - high.
inline int64_t mul_int_may_oflo(int64_t a, int64_t b) {
  auto [needs, hi, lo] = times_int2(a, b);
  (void)needs;
  return int64_t(uint64_t(lo >> 63) - uint64_t(hi));
}
// high * 2^64 + low divided by d in one step; the quotient must fit in 64 bits (high < d).  When
// it does not the quotient's low 64 bits come back instead of a processor trap.
inline std::tuple<uint64_t, uint64_t> quot_rem_word2(uint64_t hi, uint64_t lo, uint64_t d) {
  if (__builtin_expect(hi < d, 1)) {
    uint64_t q, r;
    asm("divq %4" : "=a"(q), "=d"(r) : "a"(lo), "d"(hi), "rm"(d));
    return {q, r};
  }
  uint128 n = (uint128(hi) << 64) | lo;
  return {uint64_t(n / d), uint64_t(n % d)};
}

// ---- Bit scans ----------------------------------------------------------------------------------

// Zeros above the highest set bit of the low N bits; N when they are all zero.
template <unsigned N>
constexpr uint64_t clz(uint64_t x) {
  uint64_t v = N == 64 ? x : x & ((uint64_t(1) << N) - 1);
  return v == 0 ? N : uint64_t(std::countl_zero(v)) - (64 - N);
}
template <unsigned N>
constexpr uint64_t ctz(uint64_t x) {
  uint64_t v = N == 64 ? x : x & ((uint64_t(1) << N) - 1);
  return v == 0 ? N : uint64_t(std::countr_zero(v));
}

// ---- Memory at raw addresses ------------------------------------------------------------------

// Address arithmetic wraps modulo 2^64 (pointer arithmetic past an object would be undefined).
inline rts::Addr offset(rts::Addr a, int64_t bytes) {
  return reinterpret_cast<rts::Addr>(reinterpret_cast<uintptr_t>(a) + uint64_t(bytes));
}
inline uint64_t bits_of(rts::Addr a) { return reinterpret_cast<uintptr_t>(a); }

// The element of type S at a + i * scale, read and written bit for bit at any alignment.
template <class S>
inline S load_at(rts::Addr a, int64_t i, uint64_t scale) {
  S v;
  __builtin_memcpy(&v, offset(a, int64_t(uint64_t(i) * scale)), sizeof v);
  return v;
}
template <class S, class V>
inline void store_at(rts::Addr a, int64_t i, uint64_t scale, V v) {
  S s = S(v);
  __builtin_memcpy(const_cast<uint8_t*>(offset(a, int64_t(uint64_t(i) * scale))), &s, sizeof s);
}

// The cell of an atomic operation.
template <class T>
inline T* cell(rts::Addr a) {
  return reinterpret_cast<T*>(const_cast<uint8_t*>(a));
}
// Compare-and-swap: the value found, equal to `expected` exactly when the new value was stored.
template <class T>
inline T cas(rts::Addr a, T expected, T desired) {
  __atomic_compare_exchange_n(cell<T>(a), &expected, desired, false, __ATOMIC_SEQ_CST,
                              __ATOMIC_SEQ_CST);
  return expected;
}

// ---- Run-time objects ---------------------------------------------------------------------------

// A cache prefetch hint of the given locality (3: every level, 0: non-temporal); changes nothing.
template <int locality>
inline void prefetch(const void* p) {
  __builtin_prefetch(p, 0, locality);
}
template <int locality>
inline void prefetch(rts::Addr a, int64_t bytes) {
  prefetch<locality>(offset(a, bytes));
}

// Keeps a value alive up to this point: the compiler must believe the reference is used here.
inline void keep(rts::Ref r) { asm volatile("" : : "r"(r.bits) : "memory"); }

// The constructor number from 0 of a value of a type of any number of constructors: from the
// pointer tag, or for tag 7 (the seventh constructor and beyond) from the info table.
inline int64_t data_to_tag_large(rts::Ref x) {
  rts::Ref v = rts::eval(x);
  unsigned t = v.tag();
  if (t < rts::kMaxTag) return int64_t(t) - 1;
  return int64_t(rts::con_index(v.obj()->info_relaxed()));
}

// The running thread's object, as a thread identifier (an unlifted reference: no tag).
inline rts::Ref running_thread() { return rts::Ref::make(rts::ctx()->tso, 0); }

}  // namespace Kiv::PrimopWrappers::detail
