// Module Kiv.Classes, floor division and modulus on raw signed integers of 8, 16, 32 and 64 bits.
#pragma once

#include <cstdint>
#include <tuple>
#include <type_traits>

#include "rts/rts.hpp"

namespace Kiv::Classes {

/*
 * The floor quotient rounds toward negative infinity; the modulus x - y * (x div y) is zero or has
 * the sign of the divisor.  Both come from the machine's truncating division and a correction that
 * is needed only when x and y have strictly opposite signs:
 *
 *   c0 = x < 0 && y >= 0,  c1 = x > 0 && y < 0,  bias = c0 - c1,  hard = c0 | c1
 *   div    = (x + bias) quot y - hard
 *   mod    = r == 0 ? 0 : r + (-hard & y)                  where r = x rem y
 *   divMod = (q - hard, r' + (-hard & y) - bias)           where (q, r') = (x + bias) quotRem y
 *
 * Moving a dividend of opposite sign one step toward zero first makes the truncated quotient one
 * above the floor in every such case, exact divisions included, so the correction is a constant
 * subtraction instead of a test of the remainder.  The flags are 0/1 integers, so there is no
 * branch (apart from the remainder test of mod) and exactly one division per call.
 *
 * All sums wrap at the operand width: the arithmetic runs on the unsigned type of that width, and
 * the conversion back to the signed type is modular.  The caller guarantees y != 0, and at 16, 32
 * and 64 bits not (minimum, -1).  At 8 bits every non-zero divisor is fine: the division runs at 16
 * bits, where -128 / -1 is 128, whose low eight bits give the wrapped quotient -128.
 */
namespace floor_detail {

// The width at which the truncating division runs.
template <class T>
struct Wide {
  using type = T;
};
template <>
struct Wide<int8_t> {
  using type = int16_t;
};
template <>
struct Wide<int16_t> {
  using type = int32_t;
};

template <class T>
struct Correction {
  std::make_unsigned_t<T> bias;  // 1, 0 or -1, wrapped
  std::make_unsigned_t<T> hard;  // 1 exactly when x and y have strictly opposite signs
};

template <class T>
inline Correction<T> correction(T x, T y) {
  using U = std::make_unsigned_t<T>;
  U x_neg = x<0, x_pos = x> 0, y_neg = y < 0;
  U c0 = U(x_neg & U(~y_neg));
  U c1 = U(x_pos & y_neg);
  return {U(c0 - c1), U(c0 | c1)};
}

template <class T>
inline T wrap_add(T a, std::make_unsigned_t<T> b) {
  using U = std::make_unsigned_t<T>;
  return T(U(U(a) + b));
}

template <class T>
inline T wrap_sub(T a, std::make_unsigned_t<T> b) {
  using U = std::make_unsigned_t<T>;
  return T(U(U(a) - b));
}

// -hard & y: y when the signs are strictly opposite, else 0.
template <class T>
inline std::make_unsigned_t<T> divisor_if(std::make_unsigned_t<T> hard, T y) {
  using U = std::make_unsigned_t<T>;
  return U(U(U(0) - hard) & U(y));
}

template <class T>
inline T div(T x, T y) {
  using W = typename Wide<T>::type;
  auto [bias, hard] = correction(x, y);
  T q = T(W(wrap_add(x, bias)) / W(y));
  return wrap_sub(q, hard);
}

template <class T>
inline T mod(T x, T y) {
  using W = typename Wide<T>::type;
  T r = T(W(x) % W(y));
  if (r == 0) return 0;
  return wrap_add(r, divisor_if(correction(x, y).hard, y));
}

template <class T>
inline std::tuple<T, T> div_mod(T x, T y) {
  using W = typename Wide<T>::type;
  auto [bias, hard] = correction(x, y);
  W a = W(wrap_add(x, bias)), b = W(y);
  T q = T(a / b), r = T(a % b);
  return {wrap_sub(q, hard), wrap_sub(wrap_add(r, divisor_if(hard, y)), bias)};
}

}  // namespace floor_detail

/// Floor quotient: divInt_h(-7, 2) == -4, divInt_h(7, -2) == -4.
inline int64_t divInt_h(int64_t x, int64_t y) { return floor_detail::div(x, y); }
/// Modulus, zero or of the divisor's sign: modInt_h(-7, 2) == 1, modInt_h(7, -2) == -1.
inline int64_t modInt_h(int64_t x, int64_t y) { return floor_detail::mod(x, y); }
/// Both from one division: divModInt_h(-7, 2) == {-4, 1}.
inline std::tuple<int64_t, int64_t> divModInt_h(int64_t x, int64_t y) {
  return floor_detail::div_mod(x, y);
}

/// The same at 8 bits; divInt8_h(-128, -1) == -128 (the quotient 128 wrapped).
inline int8_t divInt8_h(int8_t x, int8_t y) { return floor_detail::div(x, y); }
inline int8_t modInt8_h(int8_t x, int8_t y) { return floor_detail::mod(x, y); }
inline std::tuple<int8_t, int8_t> divModInt8_h(int8_t x, int8_t y) {
  return floor_detail::div_mod(x, y);
}

/// The same at 16 bits.
inline int16_t divInt16_h(int16_t x, int16_t y) { return floor_detail::div(x, y); }
inline int16_t modInt16_h(int16_t x, int16_t y) { return floor_detail::mod(x, y); }
inline std::tuple<int16_t, int16_t> divModInt16_h(int16_t x, int16_t y) {
  return floor_detail::div_mod(x, y);
}

/// The same at 32 bits.
inline int32_t divInt32_h(int32_t x, int32_t y) { return floor_detail::div(x, y); }
inline int32_t modInt32_h(int32_t x, int32_t y) { return floor_detail::mod(x, y); }
inline std::tuple<int32_t, int32_t> divModInt32_h(int32_t x, int32_t y) {
  return floor_detail::div_mod(x, y);
}

// Function values; a narrow argument travels in the low bits of its word and only those are read.
extern const rts::Ref divInt_h_closure, modInt_h_closure, divModInt_h_closure;
extern const rts::Ref divInt8_h_closure, modInt8_h_closure, divModInt8_h_closure;
extern const rts::Ref divInt16_h_closure, modInt16_h_closure, divModInt16_h_closure;
extern const rts::Ref divInt32_h_closure, modInt32_h_closure, divModInt32_h_closure;

}  // namespace Kiv::Classes
