// The number and enumeration records of Int, Word and Integer.
#include <limits>
#include <string>
#include <type_traits>

#include "Kiv/Classes.hpp"
#include "Kiv/Internal/Enum.hpp"
#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/Num.hpp"
#include "Kiv/Num/Integer.hpp"
#include "Kiv/Tuple.hpp"

namespace Kiv::Internal {

namespace {

using rts::Ref;
namespace KT = ::Kiv::Types;
namespace Integer = ::Kiv::Num::Integer;

// ---- Machine numbers ----------------------------------------------------------------------------

template <class T>
struct Machine;
// Int as a machine number. name goes into the succ, pred and toEnum error texts, and from_integer
// evaluates the Integer before converting it.
template <>
struct Machine<int64_t> {
  static int64_t get(Ref x) { return KT::unbox_int(x); }
  static Ref box(int64_t v) { return KT::box_int(v); }
  static constexpr const char* name = "Int";
  static Ref to_integer(int64_t v) { return Integer::integerFromInt_h(v); }
  static int64_t from_integer(Ref x) { return Integer::integerToInt_h(rts::eval(x)); }
};
template <>
struct Machine<uint64_t> {
  static uint64_t get(Ref x) { return KT::unbox_word(x); }
  static Ref box(uint64_t v) { return KT::W_h(v); }
  static constexpr const char* name = "Word";
  static Ref to_integer(uint64_t v) { return Integer::integerFromWord_h(v); }
  static uint64_t from_integer(Ref x) { return Integer::integerToWord_h(rts::eval(x)); }
};

template <class T>
using M = Machine<T>;

// The sum is taken in uint64_t so that it wraps modulo 2^64 instead of overflowing a signed type;
// for example, maxBound + 1 :: Int gives minBound.
template <class T>
T wrap_add(T a, T b) {
  return T(uint64_t(a) + uint64_t(b));
}
template <class T>
T wrap_sub(T a, T b) {
  return T(uint64_t(a) - uint64_t(b));
}
template <class T>
T wrap_mul(T a, T b) {
  return T(uint64_t(a) * uint64_t(b));
}

template <class T>
Ref m_add(Ref a, Ref b) {
  return M<T>::box(wrap_add(M<T>::get(a), M<T>::get(b)));
}
template <class T>
Ref m_sub(Ref a, Ref b) {
  return M<T>::box(wrap_sub(M<T>::get(a), M<T>::get(b)));
}
template <class T>
Ref m_mul(Ref a, Ref b) {
  return M<T>::box(wrap_mul(M<T>::get(a), M<T>::get(b)));
}
// Negation is 0 - v with wraparound, so negate minBound is minBound again; for Word, negate 1 is
// 2^64 - 1.
template <class T>
Ref m_negate(Ref a) {
  return M<T>::box(wrap_sub(T(0), M<T>::get(a)));
}
// abs of Int's minBound wraps back to minBound, because its negation does not fit.
template <class T>
Ref m_abs(Ref a) {
  T v = M<T>::get(a);
  return M<T>::box(v < T(0) ? wrap_sub(T(0), v) : v);
}
template <class T>
Ref m_signum(Ref a) {
  // For Word, v is never below 0, so the result is only 0 or 1.
  T v = M<T>::get(a);
  return M<T>::box(v > T(0) ? T(1) : v == T(0) ? T(0) : T(-1));
}
template <class T>
Ref m_from_integer(Ref x) {
  return M<T>::box(M<T>::from_integer(x));
}
template <class T>
Ref m_to_integer(Ref x) {
  return M<T>::to_integer(M<T>::get(x));
}

// Truncated and floored division; the divisor 0 and (for Int) minBound by -1 raise.
template <class T>
void check(T n, T d) {
  if (d == T(0)) rts::raise_divide_by_zero();
  if constexpr (std::is_signed_v<T>)
    if (d == T(-1) && n == std::numeric_limits<T>::min()) rts::raise_overflow();
}
template <class T>
Ref m_quot(Ref a, Ref b) {
  T n = M<T>::get(a), d = M<T>::get(b);
  check(n, d);
  return M<T>::box(n / d);
}
template <class T>
Ref m_rem(Ref a, Ref b) {
  T n = M<T>::get(a), d = M<T>::get(b);
  // rem checks only the divisor 0. Any n rem -1 is 0, so it is returned without dividing; this
  // also keeps minBound % -1 from being computed.
  if (d == T(0)) rts::raise_divide_by_zero();
  if (std::is_signed_v<T> && d == T(-1)) return M<T>::box(0);
  return M<T>::box(n % d);
}
// Floored division is derived from truncated division. When the remainder is nonzero and its sign
// differs from the divisor's, the quotient goes down by one and the divisor is added to the
// remainder. Example: -7 and 2 give q -3, r -1, then -4 and 1. The adjustment never applies to
// Word.
template <class T>
std::pair<T, T> floored(T n, T d) {
  check(n, d);
  T q = n / d, r = n % d;
  if (std::is_signed_v<T> && r != 0 && ((r < 0) != (d < 0))) {
    q = q - 1;
    r = r + d;
  }
  return {q, r};
}
template <class T>
Ref m_div(Ref a, Ref b) {
  return M<T>::box(floored(M<T>::get(a), M<T>::get(b)).first);
}
template <class T>
Ref m_mod(Ref a, Ref b) {
  T n = M<T>::get(a), d = M<T>::get(b);
  // The divisor -1 gives 0 here, so minBound mod -1 does not raise, unlike div. The divisor 0
  // still reaches check through floored.
  if (std::is_signed_v<T> && d == T(-1)) return M<T>::box(0);
  return M<T>::box(floored(n, d).second);
}
// quotRem runs check, so minBound by -1 raises overflow for the pair as it does for quot.
template <class T>
Ref m_quot_rem(Ref a, Ref b) {
  T n = M<T>::get(a), d = M<T>::get(b);
  check(n, d);
  return Tuple::Tuple2(M<T>::box(n / d), M<T>::box(n % d));
}
// divMod goes through floored, so it raises for the same divisors as div, including minBound by
// -1.
template <class T>
Ref m_div_mod(Ref a, Ref b) {
  auto [q, r] = floored(M<T>::get(a), M<T>::get(b));
  return Tuple::Tuple2(M<T>::box(q), M<T>::box(r));
}

// This is the toRational field of every Real record here; it always raises.
Ref no_ratio(Ref) {
  Exception::raise_error_without_stack("toRational: there is no ratio type to convert to");
}

// ---- Enumerations of machine numbers ------------------------------------------------------------

[[noreturn]] void raise_message(const std::string& m) {
  Ref text = KT::Nil;
  for (size_t i = m.size(); i-- > 0;) text = KT::op_colon(KT::C_h(uint8_t(m[i])), text);
  Exception::errorWithoutStackTrace(text);
  __builtin_unreachable();
}

// succ raises at maxBound instead of wrapping; Int's text is "succ{Int}: tried to take `succ' of
// maxBound".
template <class T>
Ref m_succ(Ref x) {
  T v = M<T>::get(x);
  if (v == std::numeric_limits<T>::max())
    raise_message(std::string("succ{") + M<T>::name + "}: tried to take `succ' of maxBound");
  return M<T>::box(T(v + 1));
}
template <class T>
Ref m_pred(Ref x) {
  T v = M<T>::get(x);
  if (v == std::numeric_limits<T>::min())
    raise_message(std::string("pred{") + M<T>::name + "}: tried to take `pred' of minBound");
  return M<T>::box(T(v - 1));
}
// The tag is always an Int. For Word, a negative tag such as -1 raises with the Word bounds; a tag
// of 0 or more converts unchanged.
template <class T>
Ref m_to_enum(Ref n) {
  int64_t v = M<int64_t>::get(n);
  if (std::is_unsigned_v<T> && v < 0)
    raise_message(std::string("toEnum{") + M<T>::name + "}: tag (" + std::to_string(v) +
                  ") is outside of bounds (0,18446744073709551615)");
  return M<T>::box(T(v));
}
template <class T>
Ref m_from_enum(Ref x) {
  return KT::box_int(int64_t(M<T>::get(x)));
}

// cur, cur + delta, ... while within y (cur within y already); delta a magnitude as a Word.
template <class T>
Ref go_up(Ref cur, Ref delta, Ref y) {
  T c = M<T>::get(cur), l = M<T>::get(y);
  uint64_t d = M<uint64_t>::get(delta);
  Ref rest = (__int128(c) + __int128(d) > __int128(l))
                 ? KT::Nil
                 : rts::thunk<go_up<T>>(M<T>::box(T(uint64_t(c) + d)), delta, y);
  return KT::op_colon(cur, rest);
}
template <class T>
Ref go_down(Ref cur, Ref delta, Ref y) {
  T c = M<T>::get(cur), l = M<T>::get(y);
  uint64_t d = M<uint64_t>::get(delta);
  Ref rest = (__int128(c) - __int128(d) < __int128(l))
                 ? KT::Nil
                 : rts::thunk<go_down<T>>(M<T>::box(T(uint64_t(c) - d)), delta, y);
  return KT::op_colon(cur, rest);
}
// The list is endless and every cell holds x; it is used when the first two elements are equal.
Ref repeat(Ref x) { return KT::op_colon(x, rts::thunk<repeat>(x)); }

// The direction comes from a and b. The step is their distance, taken as a Word so that even
// minBound to maxBound fits. Examples: [1,3..8] gives 1,3,5,7; [5,3..4] gives [5]; [1,1..0] gives
// []; [1,1..5] repeats 1 without end.
template <class T>
Ref m_from_then_to(Ref x, Ref y, Ref z) {
  T a = M<T>::get(x), b = M<T>::get(y), c = M<T>::get(z);
  if (b >= a) {
    if (c < b) return c >= a ? KT::op_colon(x, KT::Nil) : KT::Nil;
    if (a == b) return repeat(x);
    return KT::op_colon(x, go_up<T>(y, KT::W_h(uint64_t(b) - uint64_t(a)), z));
  }
  if (c > b) return c <= a ? KT::op_colon(x, KT::Nil) : KT::Nil;
  return KT::op_colon(x, go_down<T>(y, KT::W_h(uint64_t(a) - uint64_t(b)), z));
}
// The implicit limit is maxBound when the list goes up (or stays equal) and minBound when it goes
// down.
template <class T>
Ref m_from_then(Ref x, Ref y) {
  T lim =
      M<T>::get(y) >= M<T>::get(x) ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
  return m_from_then_to<T>(x, y, M<T>::box(lim));
}
// If x is above y the list is empty. Otherwise it goes up from x in steps of 1 through y.
template <class T>
Ref m_from_to(Ref x, Ref y) {
  if (M<T>::get(x) > M<T>::get(y)) return KT::Nil;
  return go_up<T>(rts::eval(x), KT::W_h(1), y);
}
template <class T>
Ref m_from(Ref x) {
  return go_up<T>(rts::eval(x), KT::W_h(1), M<T>::box(std::numeric_limits<T>::max()));
}

// ---- Integer ------------------------------------------------------------------------------------

Ref integer_id(Ref x) { return rts::eval(x); }
// Integer's own signum; it serves as the signum field of Num_Integer.
Ref integer_signum(Ref x) { return Integer::integerSignum(x); }
// quotRem and divMod for Integer return their two results as a pair, for the record fields that
// expect one.
Ref integer_quot_rem(Ref a, Ref b) {
  auto [q, r] = Integer::integerQuotRem_h(a, b);
  return Tuple::Tuple2(q, r);
}
Ref integer_div_mod(Ref a, Ref b) {
  auto [q, r] = Integer::integerDivMod_h(a, b);
  return Tuple::Tuple2(q, r);
}
// succ and pred on Integer have no bound to check.
Ref integer_succ(Ref x) { return Integer::integerAdd(x, Integer::integerOne); }
Ref integer_pred(Ref x) { return Integer::integerSub(x, Integer::integerOne); }
Ref integer_to_enum(Ref n) { return Integer::integerFromInt(n); }
Ref integer_from_enum(Ref x) { return KT::box_int(Integer::integerToInt_h(rts::eval(x))); }

// x, x + d, ... without end, or while not beyond the limit (up when d >= 0).
Ref integer_endless(Ref x, Ref d) {
  // Each cell's successor is a thunk of x + d, so an endless Integer list costs only what is
  // demanded.
  return KT::op_colon(x, rts::thunk<integer_endless>(Integer::integerAdd(x, d), d));
}
// The direction comes from the step's sign, and a step of 0 counts as up. Example: [1,3..6] has
// step 2 and gives 1,3,5, then stops because 7 > 6. [2,2..5] never passes 5 and so repeats 2
// without end.
Ref integer_bounded(Ref x, Ref d, Ref lim) {
  bool up = !Integer::integerIsNegative_h(rts::eval(d));
  if (up ? Integer::integerGt_h(rts::eval(x), rts::eval(lim))
         : Integer::integerLt_h(rts::eval(x), rts::eval(lim)))
    return KT::Nil;
  return KT::op_colon(x, rts::thunk<integer_bounded>(Integer::integerAdd(x, d), d, lim));
}
Ref integer_from(Ref x) { return integer_endless(x, Integer::integerOne); }
// The step is y - x, and the list has no limit.
Ref integer_from_then(Ref x, Ref y) { return integer_endless(x, Integer::integerSub(y, x)); }
Ref integer_from_to(Ref x, Ref y) { return integer_bounded(x, Integer::integerOne, y); }
Ref integer_from_then_to(Ref x, Ref y, Ref z) {
  return integer_bounded(x, Integer::integerSub(y, x), z);
}

}  // namespace

namespace Enum {

// This builds a type's Enum record with fields in the C_Enum order and its Bounded record.
// minBound and maxBound are boxed as static objects at compile time and referenced by tagged
// pointer, so no allocation happens at startup.
#define KIV_MACHINE_ENUM(T, name, box)                                                          \
  KIV_STATIC_RECORD(Enum_##name, C_Enum, 8, KIV_F(&m_succ<T>), KIV_F(&m_pred<T>),               \
                    KIV_F(&m_to_enum<T>), KIV_F(&m_from_enum<T>), KIV_F(&m_from<T>),            \
                    KIV_F(&m_from_then<T>), KIV_F(&m_from_to<T>), KIV_F(&m_from_then_to<T>));   \
  constinit const rts::StaticObj<1> name##_min{&KT::box##_h_info.info,                          \
                                               {rts::Word(std::numeric_limits<T>::min())}};     \
  constinit const rts::StaticObj<1> name##_max{&KT::box##_h_info.info,                          \
                                               {rts::Word(std::numeric_limits<T>::max())}};     \
  KIV_STATIC_RECORD(Bounded_##name, C_Bounded, 2, RTS_TAGGED(name##_min, KT::box##_h_tag).bits, \
                    RTS_TAGGED(name##_max, KT::box##_h_tag).bits)

KIV_MACHINE_ENUM(int64_t, Int, I);
KIV_MACHINE_ENUM(uint64_t, Word, W);

// Integer has an Enum record but no Bounded one. Its ranges use the Integer list walkers above
// instead of the machine ones.
KIV_STATIC_RECORD(Enum_Integer, C_Enum, 8, KIV_F(integer_succ), KIV_F(integer_pred),
                  KIV_F(integer_to_enum), KIV_F(integer_from_enum), KIV_F(integer_from),
                  KIV_F(integer_from_then), KIV_F(integer_from_to), KIV_F(integer_from_then_to));

}  // namespace Enum

namespace Num {

// The Real record takes its Ord record from Kiv::Classes, and the Integral record takes its Enum
// record from the Enum namespace above, following the C:Real and C:Integral layouts.
#define KIV_MACHINE_NUM(T, name)                                                                  \
  KIV_STATIC_RECORD(Num_##name, C_Num, 7, KIV_F(&m_add<T>), KIV_F(&m_sub<T>), KIV_F(&m_mul<T>),   \
                    KIV_F(&m_negate<T>), KIV_F(&m_abs<T>), KIV_F(&m_signum<T>),                   \
                    KIV_F(&m_from_integer<T>));                                                   \
  KIV_STATIC_RECORD(Real_##name, C_Real, 3, KIV_R(Num_##name), KIV_R(Kiv::Classes::Ord_##name),   \
                    KIV_F(no_ratio));                                                             \
  KIV_STATIC_RECORD(Integral_##name, C_Integral, 9, KIV_R(Real_##name),                           \
                    KIV_R(Kiv::Internal::Enum::Enum_##name), KIV_F(&m_quot<T>), KIV_F(&m_rem<T>), \
                    KIV_F(&m_div<T>), KIV_F(&m_mod<T>), KIV_F(&m_quot_rem<T>),                    \
                    KIV_F(&m_div_mod<T>), KIV_F(&m_to_integer<T>))

KIV_MACHINE_NUM(int64_t, Int);
KIV_MACHINE_NUM(uint64_t, Word);

// For Integer, fromInteger only evaluates its argument.
KIV_STATIC_RECORD(Num_Integer, C_Num, 7, KIV_F(Integer::integerAdd), KIV_F(Integer::integerSub),
                  KIV_F(Integer::integerMul), KIV_F(Integer::integerNegate),
                  KIV_F(Integer::integerAbs), KIV_F(integer_signum), KIV_F(integer_id));
KIV_STATIC_RECORD(Real_Integer, C_Real, 3, KIV_R(Num_Integer), KIV_R(Integer::Ord_Integer),
                  KIV_F(no_ratio));
// The Integral record takes toInteger as identity, and quot, rem, div and mod directly from the
// Integer library.
KIV_STATIC_RECORD(Integral_Integer, C_Integral, 9, KIV_R(Real_Integer),
                  KIV_R(Kiv::Internal::Enum::Enum_Integer), KIV_F(Integer::integerQuot),
                  KIV_F(Integer::integerRem), KIV_F(Integer::integerDiv),
                  KIV_F(Integer::integerMod), KIV_F(integer_quot_rem), KIV_F(integer_div_mod),
                  KIV_F(integer_id));

}  // namespace Num

}  // namespace Kiv::Internal
