// Module Kiv.Num.Natural, the representation: invariant, conversions, predicates, comparison.
#include "Kiv/Num/Natural.hpp"

#include "Kiv/ClassesInternal.hpp"
#include "Kiv/Num/Internal.hpp"
#include "Kiv/Num/NaturalInternal.hpp"

namespace Kiv::Num::Natural {

using namespace detail;

// Static NS closures for 0 and 1; every result of 0 or 1 is one of these shared constants.
constinit const rts::StaticObj<1> naturalZero_closure{&NS_info.info, {0}};
constinit const rts::StaticObj<1> naturalOne_closure{&NS_info.info, {1}};
constinit const Ref naturalZero = RTS_TAGGED(naturalZero_closure, NS_tag);
constinit const Ref naturalOne = RTS_TAGGED(naturalOne_closure, NS_tag);

namespace {
// Shared W# of 2^64 − 1, returned by naturalToWordClamp for every NB.
constinit const rts::StaticObj<1> word_max_closure{&Types::W_h_info.info, {~uint64_t(0)}};
}  // namespace

// ---- Representation -----------------------------------------------------------------------------

int64_t naturalCheck_h(Ref n) {
  n = rts::eval(n);
  // Any word is a valid NS.
  if (is_small(n)) return 1;
  Ref a = big(n);
  size_t bytes = rts::byte_array_size(a);
  // A valid NB has at least two whole limbs and a nonzero top limb, so it is trimmed and at least
  // 2^64.
  return bytes >= 16 && bytes % 8 == 0 && WordArray::wordArrayLast_h(a) != 0;
}
Ref naturalCheck(Ref n) { return Types::isTrue_h(naturalCheck_h(n)); }

Ref naturalFromBigNat_h(Ref a) {
  int64_t n = BigNat::bigNatSize_h(a);
  // Zero limbs give the shared zero, one limb a word; only two or more limbs keep the array as NB.
  if (n == 0) return naturalZero;
  if (n == 1) return ns(WordArray::limbs(a)[0]);
  return NB(a);
}

Ref naturalToBigNat_h(Ref n) {
  n = rts::eval(n);
  return is_small(n) ? BigNat::bigNatFromWord_h(small(n)) : big(n);
}

Ref naturalFromWordList(Ref words) {
  return naturalFromBigNat_h(BigNat::bigNatFromWordList(words));
}

Ref naturalFromWord_h(uint64_t w) { return ns(w); }
Ref naturalFromWord(Ref w) { return ns(unbox_word(w)); }
Ref naturalFromWord2_h(uint64_t hi, uint64_t lo) {
  // hi = 0 means the value is below 2^64, which the invariant puts in the NS form.
  return hi != 0 ? NB(WordArray::wordArrayFromWord2_h(hi, lo)) : ns(lo);
}

uint64_t naturalToWord_h(Ref n) {
  n = rts::eval(n);
  // For NB this is the low limb, the value mod 2^64.
  return is_small(n) ? small(n) : WordArray::limbs(big(n))[0];
}
Ref naturalToWord(Ref n) { return Types::W_h(naturalToWord_h(n)); }
uint64_t naturalToWordClamp_h(Ref n) {
  n = rts::eval(n);
  // Every NB is at least 2^64, so it clamps to the largest word.
  return is_small(n) ? small(n) : ~uint64_t(0);
}
Ref naturalToWordClamp(Ref n) {
  n = rts::eval(n);
  return is_small(n) ? Types::W_h(small(n)) : RTS_TAGGED(word_max_closure, Types::W_h_tag);
}
Sum2<uint64_t> naturalToWordMaybe_h(Ref n) {
  n = rts::eval(n);
  return is_small(n) ? answer(small(n)) : no_answer<uint64_t>();
}

Ref naturalIsZero(Ref n) {
  n = rts::eval(n);
  return Types::isTrue_h(is_small(n) && small(n) == 0);
}
Ref naturalIsOne(Ref n) {
  n = rts::eval(n);
  return Types::isTrue_h(is_small(n) && small(n) == 1);
}
Sum2<uint64_t> naturalIsPowerOf2_h(Ref n) {
  n = rts::eval(n);
  return is_small(n) ? Primitives::wordIsPowerOf2_h(small(n)) : BigNat::bigNatIsPowerOf2_h(big(n));
}

double naturalEncodeDouble_h(Ref n, int64_t e) {
  n = rts::eval(n);
  if (!is_small(n)) return BigNat::bigNatEncodeDouble_h(big(n), e);
  // For e = 0 only the word is converted; any other e goes through encode_double_word.
  return e == 0 ? word2float64(small(n)) : encode_double_word(small(n), e);
}
float naturalEncodeFloat_h(Ref n, int64_t e) {
  n = rts::eval(n);
  return float(naturalEncodeDouble_h(n, e));
}

// ---- Equality and ordering ----------------------------------------------------------------------

namespace {
// The sign of a − b; NS is below every NB, so only two NB look at limbs.
int cmp(Ref a, Ref b) {
  a = rts::eval(a);
  b = rts::eval(b);
  // The forms alone decide mixed pairs, because by the invariant every NS is below every NB.
  if (is_small(a) != is_small(b)) return is_small(a) ? -1 : 1;
  // The bool of the second comparison gives 1 or 0, so the machine case yields −1, 0 or 1.
  if (is_small(a)) return small(a) < small(b) ? -1 : small(a) > small(b);
  return BigNat::bigNatCmp(big(a), big(b));
}
bool eq(Ref a, Ref b) {
  a = rts::eval(a);
  b = rts::eval(b);
  // Differing forms are never equal, because each number has one form.
  if (is_small(a) != is_small(b)) return false;
  return is_small(a) ? small(a) == small(b) : BigNat::bigNatEq_h(big(a), big(b));
}
}  // namespace

int64_t naturalEq_h(Ref a, Ref b) { return eq(a, b); }
int64_t naturalNe_h(Ref a, Ref b) { return !eq(a, b); }
int64_t naturalLt_h(Ref a, Ref b) { return cmp(a, b) < 0; }
int64_t naturalLe_h(Ref a, Ref b) { return cmp(a, b) <= 0; }
int64_t naturalGt_h(Ref a, Ref b) { return cmp(a, b) > 0; }
int64_t naturalGe_h(Ref a, Ref b) { return cmp(a, b) >= 0; }
Ref naturalEq(Ref a, Ref b) { return Types::isTrue_h(naturalEq_h(a, b)); }
Ref naturalNe(Ref a, Ref b) { return Types::isTrue_h(naturalNe_h(a, b)); }
Ref naturalCompare(Ref a, Ref b) {
  int c = cmp(a, b);
  // The table is indexed by c + 1, so c must be −1, 0 or 1.
  return Types::Ordering_closure_tbl[c + 1];
}
Ref naturalLt(Ref a, Ref b) { return Types::isTrue_h(naturalLt_h(a, b)); }
Ref naturalLe(Ref a, Ref b) { return Types::isTrue_h(naturalLe_h(a, b)); }
Ref naturalGt(Ref a, Ref b) { return Types::isTrue_h(naturalGt_h(a, b)); }
Ref naturalGe(Ref a, Ref b) { return Types::isTrue_h(naturalGe_h(a, b)); }

Ref Ord_Natural_max(Ref x, Ref y) {
  x = rts::eval(x);
  y = rts::eval(y);
  return cmp(y, x) < 0 ? x : y;
}
Ref Ord_Natural_min(Ref x, Ref y) {
  x = rts::eval(x);
  y = rts::eval(y);
  return cmp(x, y) <= 0 ? x : y;
}

using namespace Classes;
// Class records for Eq and Ord on Natural, built from the comparison functions above.
KIV_EQ_RECORD(Eq_Natural, naturalEq, naturalNe);
KIV_ORD_RECORD(Ord_Natural, Eq_Natural, naturalCompare, naturalLt, naturalLe, naturalGt, naturalGe,
               Ord_Natural_max, Ord_Natural_min);

// Defines the function value f_closure for each operation listed in KIV_NATURAL_FUNCTIONS.
KIV_NATURAL_FUNCTIONS(KIV_ARITH_DEFINE_FUN_VALUE)

}  // namespace Kiv::Num::Natural
