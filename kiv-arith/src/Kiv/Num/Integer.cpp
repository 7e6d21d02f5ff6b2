// Module Kiv.Num.Integer, the representation: the one-form rule, conversions, comparison.
#include "Kiv/Num/Integer.hpp"

#include <bit>

#include "Kiv/ClassesInternal.hpp"
#include "Kiv/Num/Backend.hpp"
#include "Kiv/Num/IntegerInternal.hpp"
#include "Kiv/Num/Internal.hpp"
#include "Kiv/Num/NaturalInternal.hpp"

namespace Kiv::Num::Integer {

using namespace detail;

// Static IS cells for 0 and 1. The tagged references below point at them, so every result of 0 or
// 1 can share one object instead of allocating a new one.
constinit const rts::StaticObj<1> integerZero_closure{&IS_info.info, {0}};
constinit const rts::StaticObj<1> integerOne_closure{&IS_info.info, {1}};
constinit const Ref integerZero = RTS_TAGGED(integerZero_closure, IS_tag);
constinit const Ref integerOne = RTS_TAGGED(integerOne_closure, IS_tag);

namespace {
// A word of all ones reads back as the machine integer −1. kTopBit alone reads back as −2^63, the
// lowest value the IS form holds.
constinit const rts::StaticObj<1> minus_one_closure{&IS_info.info, {~uint64_t(0)}};
constinit const rts::StaticObj<1> min_bound_closure{&IS_info.info, {kTopBit}};

// These big constants are built by thunks, so their arrays are allocated only the first time
// ip_top_bit() or two_pow_64() evaluates them, and are reused after that.
Ref make_ip_top_bit() { return IP(BigNat::bigNatFromWord_h(kTopBit)); }
Ref make_two_pow_64() { return BigNat::bigNatFromWord2_h(1, 0); }
constinit rts::StaticThunk ip_top_bit_closure = rts::static_thunk<make_ip_top_bit>();
constinit rts::StaticThunk two_pow_64_closure = rts::static_thunk<make_two_pow_64>();
}  // namespace

namespace detail {
constinit const Ref integerMinusOne = RTS_TAGGED(minus_one_closure, IS_tag);
constinit const Ref integerMinBound = RTS_TAGGED(min_bound_closure, IS_tag);
// Indexed by value plus one, so −1, 0 and 1 sit at 0, 1 and 2; integerSignum relies on this order.
constinit const Ref small_consts[3] = {RTS_TAGGED(minus_one_closure, IS_tag),
                                       RTS_TAGGED(integerZero_closure, IS_tag),
                                       RTS_TAGGED(integerOne_closure, IS_tag)};
Ref ip_top_bit() { return rts::eval(RTS_UNTAGGED(ip_top_bit_closure)); }
Ref two_pow_64() { return rts::eval(RTS_UNTAGGED(two_pow_64_closure)); }
}  // namespace detail

// ---- Representation -----------------------------------------------------------------------------

int64_t integerCheck_h(Ref x) {
  x = rts::eval(x);
  // Any machine integer obeys the rule, since IS covers the whole int64 range.
  if (is_small(x)) return 1;
  Ref m = mag(x);
  if (!BigNat::bigNatCheck_h(m)) return 0;
  int64_t n = BigNat::bigNatSize_h(m);
  // A zero magnitude belongs in IS 0, so it fails the check.
  if (n == 0) return 0;
  // Two or more trimmed limbs make at least 2^64, which is outside the IS range on either side.
  if (n >= 2) return 1;
  uint64_t w = WordArray::limbs(m)[0];
  // With one limb, IP needs at least 2^63 while IN needs more than 2^63, because −2^63 is IS. So
  // IN [2^63] gives 0.
  return is_pos(x) ? w >= kTopBit : w > kTopBit;
}
Ref integerCheck(Ref x) { return Types::isTrue_h(integerCheck_h(x)); }

Ref integerFromBigNat_h(Ref m) {
  int64_t n = BigNat::bigNatSize_h(m);
  if (n == 0) return integerZero;
  // Limbs below 2^63 fit IS. [2^63] stays IP, since 2^63 exceeds INT64_MAX.
  if (n == 1 && WordArray::limbs(m)[0] < kTopBit) return is(int64_t(WordArray::limbs(m)[0]));
  return IP(m);
}

Ref integerFromBigNatNeg_h(Ref m) {
  int64_t n = BigNat::bigNatSize_h(m);
  if (n == 0) return integerZero;
  // Negation is done on the unsigned word, so [2^63] wraps to 2^63, which the cast reads as −2^63
  // with no signed overflow.
  if (n == 1 && WordArray::limbs(m)[0] <= kTopBit) return is(int64_t(0 - WordArray::limbs(m)[0]));
  return IN(m);
}

Ref integerFromBigNatSign_h(int64_t s, Ref m) {
  return s != 0 ? integerFromBigNatNeg_h(m) : integerFromBigNat_h(m);
}

std::tuple<int64_t, Ref> integerToBigNatSign_h(Ref x) {
  x = rts::eval(x);
  // abs_word works on the word form, so −2^63 gives the magnitude [2^63]. The sign is 1 only for a
  // value below zero.
  if (is_small(x)) return {small(x) < 0, word_mag(abs_word(small(x)))};
  return {is_neg(x), mag(x)};
}

Ref integerToBigNatClamp_h(Ref x) {
  x = rts::eval(x);
  // is_pos holds only for IP. Zero and negative values fall through to the zero magnitude.
  if (is_pos(x)) return mag(x);
  if (is_small(x) && small(x) > 0) return word_mag(uint64_t(small(x)));
  return BigNat::bigNatZero_h();
}

// ---- Conversions --------------------------------------------------------------------------------

Ref integerFromInt_h(int64_t i) { return is(i); }
Ref integerFromInt(Ref i) { return is(unbox_int(i)); }
Ref integerFromInt64_h(int64_t i) { return is(i); }

Ref integerFromWord_h(uint64_t w) {
  // 2^63 and above become a one-limb IP.
  return w < kTopBit ? is(int64_t(w)) : IP(WordArray::wordArrayFromWord_h(w));
}
Ref integerFromWord(Ref w) { return integerFromWord_h(unbox_word(w)); }
Ref integerFromWord64_h(uint64_t w) {
  return w < kTopBit ? is(int64_t(w)) : IP(BigNat::bigNatFromWord64_h(w));
}
Ref integerFromWordNeg_h(uint64_t w) {
  return w <= kTopBit ? is(int64_t(0 - w)) : IN(WordArray::wordArrayFromWord_h(w));
}
Ref integerFromWordSign_h(int64_t s, uint64_t w) {
  return s != 0 ? integerFromWordNeg_h(w) : integerFromWord_h(w);
}

Ref integerFromNatural(Ref n) {
  n = rts::eval(n);
  // Natural's small form is a word, which may be 2^63 or above, so it goes through
  // integerFromWord_h instead of straight into IS.
  if (Natural::detail::is_small(n)) return integerFromWord_h(Natural::detail::small(n));
  // Natural's big form is wrapped as it is, sharing its array.
  return IP(Natural::detail::big(n));
}

Ref integerFromWordList(Ref neg, Ref words) {
  // Any constructor of neg other than True counts as non-negative.
  bool negative = rts::eval(neg).tag() == Types::True_con;
  return integerFromBigNatSign_h(negative, BigNat::bigNatFromWordList(words));
}

int64_t integerToInt_h(Ref x) {
  x = rts::eval(x);
  if (is_small(x)) return small(x);
  // For a big value only the word from bigNatToWord_h is kept. For IN it is negated in unsigned
  // arithmetic, so IP [2^63] gives −2^63.
  uint64_t w = BigNat::bigNatToWord_h(mag(x));
  return int64_t(is_neg(x) ? 0 - w : w);
}
uint64_t integerToWord_h(Ref x) { return uint64_t(integerToInt_h(x)); }
Ref integerToInt(Ref x) { return Types::box_int(integerToInt_h(x)); }
Ref integerToWord(Ref x) { return Types::W_h(integerToWord_h(x)); }

Ref integerToNatural(Ref x) {
  x = rts::eval(x);
  // The magnitude is taken for either sign, so a negative value loses its sign.
  if (is_small(x)) return Natural::naturalFromWord_h(abs_word(small(x)));
  return Natural::naturalFromBigNat_h(mag(x));
}
Ref integerToNaturalClamp(Ref x) {
  x = rts::eval(x);
  if (is_small(x))
    return small(x) <= 0 ? Natural::naturalZero : Natural::naturalFromWord_h(uint64_t(small(x)));
  // A big value is never zero, so a non-IP one is negative and clamps to 0.
  return is_pos(x) ? Natural::naturalFromBigNat_h(mag(x)) : Natural::naturalZero;
}
Ref integerToNaturalThrow(Ref x) {
  x = rts::eval(x);
  if (is_small(x)) {
    // Zero passes; only values below zero raise.
    if (small(x) < 0) Primitives::raiseUnderflow_Word_h();
    return Natural::naturalFromWord_h(uint64_t(small(x)));
  }
  if (is_neg(x)) Primitives::raiseUnderflow_Word_h();
  return Natural::naturalFromBigNat_h(mag(x));
}

double integerEncodeDouble_h(Ref x, int64_t e) {
  x = rts::eval(x);
  // With e = 0 the int64 is converted directly; otherwise encode_double_int scales it.
  if (is_small(x)) return e == 0 ? double(small(x)) : encode_double_int(small(x), e);
  if (is_pos(x)) return BigNat::bigNatEncodeDouble_h(mag(x), e);
  // For IN the magnitude is encoded and the double is then negated.
  return -Backend::bignat_encode_double(mag(x), e);
}
Ref integerEncodeDouble(Ref x, Ref e) {
  x = rts::eval(x);
  return Types::D_h(integerEncodeDouble_h(x, unbox_int(e)));
}
float integerEncodeFloat_h(Ref x, int64_t e) { return float(integerEncodeDouble_h(x, e)); }

std::tuple<Ref, int64_t> integerDecodeDouble_h(double d) {
  auto [m, e] = decode_double(d);
  return {is(m), e};
}

// ---- Equality, ordering and predicates ----------------------------------------------------------

namespace {

// The sign of x − y for two evaluated values: IN < IS < IP between constructors.
int cmp(Ref x, Ref y) {
  unsigned tx = x.tag(), ty = y.tag();
  if (tx == IS_con && ty == IS_con) return (small(x) > small(y)) - (small(x) < small(y));
  // By the one-form rule, every IN is below every IS and every IS is below every IP. Different
  // constructors therefore decide the order without reading limbs. rank[0] is unused.
  if (tx != ty) {
    static_assert(IS_con == 1 && IP_con == 2 && IN_con == 3);
    static constexpr int rank[4] = {0, 1, 2, 0};  // by constructor number: IN 0, IS 1, IP 2
    return rank[tx] < rank[ty] ? -1 : 1;
  }
  int c = BigNat::bigNatCmp(mag(x), mag(y));
  // For IN a larger magnitude is a smaller value, so the magnitude comparison is reversed: IN [0,
  // 1] against IN [1] gives −1.
  return tx == IP_con ? c : -c;
}
bool eq(Ref x, Ref y) {
  unsigned tx = x.tag();
  // Under the one-form rule, different constructors never hold equal values.
  if (tx != y.tag()) return false;
  if (tx == IS_con) return small(x) == small(y);
  return BigNat::bigNatEq_h(mag(x), mag(y));
}
int cmp_args(Ref x, Ref y) {
  // x is evaluated before y, keeping the first-to-last order.
  x = rts::eval(x);
  return cmp(x, rts::eval(y));
}

}  // namespace

int64_t integerEq_h(Ref x, Ref y) {
  x = rts::eval(x);
  return eq(x, rts::eval(y));
}
// Flips 0 to 1 and 1 to 0.
int64_t integerNe_h(Ref x, Ref y) { return integerEq_h(x, y) ^ 1; }
int64_t integerLt_h(Ref x, Ref y) { return cmp_args(x, y) < 0; }
int64_t integerLe_h(Ref x, Ref y) { return cmp_args(x, y) <= 0; }
int64_t integerGt_h(Ref x, Ref y) { return cmp_args(x, y) > 0; }
int64_t integerGe_h(Ref x, Ref y) { return cmp_args(x, y) >= 0; }
Ref integerEq(Ref x, Ref y) { return Types::isTrue_h(integerEq_h(x, y)); }
Ref integerNe(Ref x, Ref y) { return Types::isTrue_h(integerNe_h(x, y)); }
// cmp_args gives −1, 0 or 1, which is shifted to index 0, 1 or 2 of the Ordering table.
Ref integerCompare(Ref x, Ref y) { return Types::Ordering_closure_tbl[cmp_args(x, y) + 1]; }
Ref integerLt(Ref x, Ref y) { return Types::isTrue_h(integerLt_h(x, y)); }
Ref integerLe(Ref x, Ref y) { return Types::isTrue_h(integerLe_h(x, y)); }
Ref integerGt(Ref x, Ref y) { return Types::isTrue_h(integerGt_h(x, y)); }
Ref integerGe(Ref x, Ref y) { return Types::isTrue_h(integerGe_h(x, y)); }

Ref Ord_Integer_max(Ref x, Ref y) {
  x = rts::eval(x);
  y = rts::eval(y);
  // The evaluated references are returned, so the result is one of the arguments itself.
  return cmp(x, y) <= 0 ? y : x;
}
Ref Ord_Integer_min(Ref x, Ref y) {
  x = rts::eval(x);
  y = rts::eval(y);
  return cmp(x, y) <= 0 ? x : y;
}

using namespace Classes;
// Class records built from the functions above; the Ord record refers to Eq_Integer.
KIV_EQ_RECORD(Eq_Integer, integerEq, integerNe);
KIV_ORD_RECORD(Ord_Integer, Eq_Integer, integerCompare, integerLt, integerLe, integerGt, integerGe,
               Ord_Integer_max, Ord_Integer_min);

// Big forms are never 0 or 1, so only IS needs testing.
Ref integerIsZero(Ref x) { return Types::isTrue_h(is_int(rts::eval(x), 0)); }
Ref integerIsOne(Ref x) { return Types::isTrue_h(is_int(rts::eval(x), 1)); }
int64_t integerIsNegative_h(Ref x) {
  x = rts::eval(x);
  // A value is negative when it is IN, or IS below zero.
  return is_neg(x) || (is_small(x) && small(x) < 0);
}
Ref integerIsNegative(Ref x) { return Types::isTrue_h(integerIsNegative_h(x)); }
int64_t integerSignum_h(Ref x) {
  x = rts::eval(x);
  if (is_small(x)) return Primitives::sgnI_h(small(x));
  // A big value is never zero, so its constructor alone gives its sign.
  return is_pos(x) ? 1 : -1;
}
// Returns the shared −1, 0 or 1 from small_consts.
Ref integerSignum(Ref x) { return small_consts[integerSignum_h(x) + 1]; }

// ---- Decimal text -------------------------------------------------------------------------------

std::string integerToDecimal(Ref x) {
  x = rts::eval(x);
  // std::to_string covers the whole int64 range, including −2^63.
  if (is_small(x)) return std::to_string(small(x));
  std::string digits = BigNat::bigNatToDecimal(mag(x));
  // BigNat writes the magnitude digits, and the sign is added only for IN.
  return is_neg(x) ? "-" + digits : digits;
}

// Defines f_closure for each operation in the list.
KIV_INTEGER_FUNCTIONS(KIV_ARITH_DEFINE_FUN_VALUE)

}  // namespace Kiv::Num::Integer
