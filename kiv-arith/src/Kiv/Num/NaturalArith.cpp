// Module Kiv.Num.Natural, the arithmetic: word arithmetic for NS, the BigNat operations for NB.
#include <bit>

#include "Kiv/Num/Internal.hpp"
#include "Kiv/Num/Natural.hpp"
#include "Kiv/Num/NaturalInternal.hpp"
#include "Kiv/Tuple.hpp"

namespace Kiv::Num::Natural {

using namespace detail;

namespace {

// Marked no-return so callers can end a branch on it; the nominal word result of the raiser is
// dropped.
[[noreturn]] void div_zero() { Primitives::raiseDivZero_Word_h(); }
[[noreturn]] void underflow() { Primitives::raiseUnderflow_Word_h(); }

// The Natural of a trimmed array known to have two or more limbs; `from` (an evaluated NB) itself
// when the array is its own.
Ref nb(Ref arr, Ref from = Ref{0}) {
  // Reuses the already-evaluated NB when its own limb array came back unchanged, so no second box
  // is built around the same array.
  if (!from.null() && !is_small(from) && big(from) == arr) return from;
  return NB(arr);
}
// The Natural of any trimmed array, likewise.
Ref norm(Ref arr, Ref from = Ref{0}) {
  // Two or more limbs always stay NB; a shorter array goes to naturalFromBigNat_h, which picks the
  // one-word form.
  if (BigNat::bigNatSize_h(arr) >= 2) return nb(arr, from);
  return naturalFromBigNat_h(arr);
}
// The same, suspended until first demanded.
Ref normalise(Ref arr) { return naturalFromBigNat_h(arr); }
// Defers the normalisation to a thunk, so the caller gets a Natural without the limb count being
// checked until the value is demanded.
Ref suspended(Ref arr) { return rts::thunk<normalise>(arr); }
Ref sub_word_normalised(Ref a, uint64_t y) {
  return naturalFromBigNat_h(BigNat::bigNatSubWordUnsafe_h(a, y));
}

// An NB never matches: the tag test comes first, so only a one-word value equal to w does.
bool is_word(Ref n, uint64_t w) { return is_small(n) && small(n) == w; }

}  // namespace

// ---- Addition and subtraction -------------------------------------------------------------------

Ref naturalAdd(Ref a, Ref b) {
  // Both operands are forced before the tag tests, since is_small and small read an evaluated
  // object.
  a = rts::eval(a);
  b = rts::eval(b);
  if (is_small(a) && is_small(b)) {
    uint64_t s;
    // A carry out of 64 bits gives the two-limb array (1, s): for example (2^64 − 1) + 2 wraps to
    // s = 1, giving 2^64 + 1.
    if (__builtin_add_overflow(small(a), small(b), &s))
      return NB(WordArray::wordArrayFromWord2_h(1, s));
    return ns(s);
  }
  // Adding a word to an array of two or more limbs cannot shrink it, so nb applies and may hand
  // back b's own box.
  if (is_small(a)) return nb(BigNat::bigNatAddWord_h(big(b), small(a)), b);
  if (is_small(b)) return nb(BigNat::bigNatAddWord_h(big(a), small(b)), a);
  return NB(BigNat::bigNatAdd(big(a), big(b)));
}

Sum2<Ref> naturalSub(Ref a, Ref b) {
  a = rts::eval(a);
  b = rts::eval(b);
  if (is_small(a) && is_small(b)) {
    // Any NB exceeds every word, so only the both-word case needs a comparison; a smaller minuend
    // gives the no-answer alternative.
    if (small(a) < small(b)) return no_answer<Ref>();
    return answer(ns(small(a) - small(b)));
  }
  // A word minus an NB is always negative.
  if (is_small(a)) return no_answer<Ref>();
  // An NB minus a word can never underflow, so the answer is certain and only its normalisation is
  // left to the thunk.
  if (is_small(b)) return answer(rts::thunk<sub_word_normalised>(big(a), small(b)));
  auto [alt, r] = BigNat::bigNatSub(big(a), big(b));
  if (alt == kNoAnswer) return no_answer<Ref>();
  return answer(suspended(r));
}

Ref naturalSubThrow(Ref a, Ref b) {
  a = rts::eval(a);
  b = rts::eval(b);
  if (is_small(a) && is_small(b)) {
    // Raises instead of returning the no-answer alternative; otherwise this follows naturalSub
    // case by case.
    if (small(a) < small(b)) underflow();
    return ns(small(a) - small(b));
  }
  if (is_small(a)) underflow();
  if (is_small(b)) return norm(BigNat::bigNatSubWordUnsafe_h(big(a), small(b)), a);
  auto [alt, r] = BigNat::bigNatSub(big(a), big(b));
  if (alt == kNoAnswer) underflow();
  // The difference may drop to one limb, so norm picks the form; a is passed so an unchanged array
  // reuses its box.
  return norm(r, a);
}

Ref naturalSubUnsafe(Ref a, Ref b) {
  a = rts::eval(a);
  b = rts::eval(b);
  if (is_small(a) && is_small(b)) return ns(small(a) - small(b));
  // A word minus an NB yields zero here rather than raising.
  if (is_small(a)) return naturalZero;
  if (is_small(b)) return norm(BigNat::bigNatSubWordUnsafe_h(big(a), small(b)), a);
  auto [alt, r] = BigNat::bigNatSub(big(a), big(b));
  return alt == kNoAnswer ? naturalZero : norm(r, a);
}

// ---- Multiplication and division ----------------------------------------------------------------

Ref naturalMul(Ref a, Ref b) {
  a = rts::eval(a);
  // b is forced only after these checks, so a zero left factor returns without evaluating b.
  if (is_word(a, 0)) return naturalZero;
  if (is_word(a, 1)) return rts::eval(b);
  b = rts::eval(b);
  if (is_word(b, 0)) return naturalZero;
  if (is_word(b, 1)) return a;
  if (is_small(a) && is_small(b)) {
    // The full 128-bit product is split into (high, low) words; 2^32 × 2^32 gives high 1, low 0,
    // which naturalFromWord2_h turns into a two-limb value.
    unsigned __int128 p = (unsigned __int128)small(a) * small(b);
    return naturalFromWord2_h(uint64_t(p >> 64), uint64_t(p));
  }
  // Both factors are at least 2 here, so multiplying an array of two or more limbs keeps it at two
  // or more and NB is built directly.
  if (is_small(a)) return NB(BigNat::bigNatMulWord_h(big(b), small(a)));
  if (is_small(b)) return NB(BigNat::bigNatMulWord_h(big(a), small(b)));
  return NB(BigNat::bigNatMul(big(a), big(b)));
}

Ref naturalSqr(Ref a) { return naturalMul(a, a); }

// A word dividend below an NB divisor: the quotient is 0 and the remainder the dividend itself.

Ref naturalQuot(Ref a, Ref b) {
  a = rts::eval(a);
  b = rts::eval(b);
  if (is_small(a) && is_small(b)) {
    if (small(b) == 0) div_zero();
    return ns(small(a) / small(b));
  }
  // A word divided by any NB is 0, since the NB is larger; the division by zero check is only
  // needed when b is a word.
  if (is_small(a)) return naturalZero;
  // The quotient can lose limbs, so norm picks the form; dividing by 1 hands back a's array and
  // reuses a.
  if (is_small(b)) return norm(BigNat::bigNatQuotWord_h(big(a), small(b)), a);
  return norm(BigNat::bigNatQuot(big(a), big(b)), a);
}

Ref naturalRem(Ref a, Ref b) {
  a = rts::eval(a);
  b = rts::eval(b);
  if (is_small(a) && is_small(b)) {
    if (small(b) == 0) div_zero();
    return ns(small(a) % small(b));
  }
  // The dividend is smaller than the NB divisor, so it is its own remainder and a's object is
  // returned.
  if (is_small(a)) return a;
  // A remainder by a word always fits in a word.
  if (is_small(b)) return ns(BigNat::bigNatRemWord_h(big(a), small(b)));
  return norm(BigNat::bigNatRem(big(a), big(b)), a);
}

std::tuple<Ref, Ref> naturalQuotRem_h(Ref a, Ref b) {
  a = rts::eval(a);
  b = rts::eval(b);
  if (is_small(a) && is_small(b)) {
    uint64_t x = small(a), y = small(b);
    if (y == 0) div_zero();
    return {ns(x / y), ns(x % y)};
  }
  if (is_small(a)) return {naturalZero, a};
  if (is_small(b)) {
    auto [q, r] = BigNat::bigNatQuotRemWord_h(big(a), small(b));
    // When the word division returns the dividend's own array, a is reused; any other quotient is
    // normalised lazily.
    return {q == big(a) ? a : suspended(q), ns(r)};
  }
  auto [q, r] = BigNat::bigNatQuotRem_h(big(a), big(b));
  // The remainder equals the dividend's own array when a < b, in which case a itself is returned.
  return {suspended(q), r == big(a) ? a : suspended(r)};
}

Ref naturalQuotRem(Ref a, Ref b) {
  auto [q, r] = naturalQuotRem_h(a, b);
  return Tuple::Tuple2(q, r);
}

// ---- Gcd, lcm, sign -----------------------------------------------------------------------------

Ref naturalGcd(Ref a, Ref b) {
  a = rts::eval(a);
  b = rts::eval(b);
  if (is_word(a, 0)) return b;
  if (is_word(b, 0)) return a;
  // After the zero cases, a 1 on either side fixes the gcd at 1 without any division.
  if (is_word(a, 1) || is_word(b, 1)) return naturalOne;
  if (is_small(a) && is_small(b)) return ns(BigNat::gcdWord_h(small(a), small(b)));
  // A gcd with a word divides that word, so the result is always one word.
  if (is_small(a)) return ns(BigNat::bigNatGcdWord_h(big(b), small(a)));
  if (is_small(b)) return ns(BigNat::bigNatGcdWord_h(big(a), small(b)));
  Ref g = BigNat::bigNatGcd(big(a), big(b));
  // A gcd that is b's own array reuses b; otherwise norm, with a offered for reuse.
  return g == big(b) ? b : norm(g, a);
}

Ref naturalLcm(Ref a, Ref b) {
  a = rts::eval(a);
  b = rts::eval(b);
  // Any zero factor makes the lcm zero.
  if (is_word(a, 0) || is_word(b, 0)) return naturalZero;
  if (is_word(a, 1)) return b;
  if (is_word(b, 1)) return a;
  // The lcm of two words can need two limbs, so norm picks the form.
  if (is_small(a) && is_small(b)) return norm(BigNat::bigNatLcmWordWord_h(small(a), small(b)));
  if (is_small(a)) return norm(BigNat::bigNatLcmWord_h(big(b), small(a)), b);
  if (is_small(b)) return norm(BigNat::bigNatLcmWord_h(big(a), small(b)), a);
  Ref l = BigNat::bigNatLcm(big(a), big(b));
  return l == big(b) ? b : norm(l, a);
}

Ref naturalSignum(Ref a) { return is_word(rts::eval(a), 0) ? naturalZero : naturalOne; }

Ref naturalNegate(Ref a) {
  // Only zero has a natural negation; anything else raises underflow.
  if (!is_word(rts::eval(a), 0)) underflow();
  return naturalZero;
}

Ref naturalPowMod(Ref b, Ref e, Ref m) {
  b = rts::eval(b);
  e = rts::eval(e);
  m = rts::eval(m);
  // The modulus checks come first: a zero modulus raises even when the exponent is 0, and modulus
  // 1 gives 0 even for b^0, as every value is 0 mod 1.
  if (is_word(m, 0)) div_zero();
  if (is_word(m, 1)) return naturalZero;
  if (is_word(e, 0)) return naturalOne;
  if (is_word(b, 0)) return naturalZero;
  if (is_word(b, 1)) return naturalOne;
  // All three fit in words, so the word routine suffices and its result, below m, is one word.
  if (is_small(b) && is_small(e) && is_small(m))
    return ns(BigNat::powModWord_h(small(b), small(e), small(m)));
  // Base and exponent are turned into arrays whatever their form, since the array routines take
  // both as arrays.
  Ref bb = naturalToBigNat_h(b), eb = naturalToBigNat_h(e);
  // A word modulus bounds the result below m, so it is returned as a word.
  if (is_small(m)) return ns(BigNat::bigNatPowModWord_h(bb, eb, small(m)));
  return norm(BigNat::bigNatPowMod(bb, eb, big(m)));
}

// ---- Bits ---------------------------------------------------------------------------------------

Ref naturalAnd(Ref a, Ref b) {
  a = rts::eval(a);
  b = rts::eval(b);
  if (is_small(a) && is_small(b)) return ns(small(a) & small(b));
  // An AND with a word keeps only bits of the lowest limb, so the result fits in one word.
  if (is_small(a)) return ns(small(a) & WordArray::limbs(big(b))[0]);
  if (is_small(b)) return ns(WordArray::limbs(big(a))[0] & small(b));
  return norm(BigNat::bigNatAnd(big(a), big(b)), a);
}

Ref naturalAndNot(Ref a, Ref b) {
  a = rts::eval(a);
  b = rts::eval(b);
  if (is_small(a) && is_small(b)) return ns(small(a) & ~small(b));
  if (is_small(a)) return ns(small(a) & ~WordArray::limbs(big(b))[0]);
  // Clearing bits of the lowest limb leaves the top limb untouched, so the result keeps its two or
  // more limbs.
  if (is_small(b)) return nb(BigNat::bigNatAndNotWord_h(big(a), small(b)), a);
  return norm(BigNat::bigNatAndNot(big(a), big(b)), a);
}

Ref naturalOr(Ref a, Ref b) {
  a = rts::eval(a);
  b = rts::eval(b);
  if (is_small(a) && is_small(b)) return ns(small(a) | small(b));
  // OR never clears a bit, so the array keeps its length and nb applies.
  if (is_small(a)) return nb(BigNat::bigNatOrWord_h(big(b), small(a)), b);
  if (is_small(b)) return nb(BigNat::bigNatOrWord_h(big(a), small(b)), a);
  return NB(BigNat::bigNatOr(big(a), big(b)));
}

Ref naturalXor(Ref a, Ref b) {
  a = rts::eval(a);
  b = rts::eval(b);
  if (is_small(a) && is_small(b)) return ns(small(a) ^ small(b));
  // XOR with a word changes only the lowest limb, so the top limb survives and nb applies.
  if (is_small(a)) return nb(BigNat::bigNatXorWord_h(big(b), small(a)), b);
  if (is_small(b)) return nb(BigNat::bigNatXorWord_h(big(a), small(b)), a);
  return norm(BigNat::bigNatXor(big(a), big(b)));
}

int64_t naturalTestBit_h(Ref a, uint64_t i) {
  a = rts::eval(a);
  // Bits at 64 and above of a word are 0; the i < 64 test also keeps the shift within the width,
  // where C++ defines it.
  if (is_small(a)) return i < 64 && (small(a) >> i & 1);
  return BigNat::bigNatTestBit_h(big(a), i);
}

Ref naturalBit_h(uint64_t i) { return i < 64 ? ns(uint64_t(1) << i) : NB(BigNat::bigNatBit_h(i)); }

Ref naturalSetBit_h(Ref a, uint64_t i) {
  a = rts::eval(a);
  if (is_small(a)) {
    if (i < 64) return ns(small(a) | uint64_t(1) << i);
    // Bit 64 or above of a word needs the array form first, and the result then has at least two
    // limbs.
    return NB(BigNat::bigNatSetBit_h(BigNat::bigNatFromWord_h(small(a)), i));
  }
  return nb(BigNat::bigNatSetBit_h(big(a), i), a);
}

Ref naturalClearBit_h(Ref a, uint64_t i) {
  a = rts::eval(a);
  // A bit at 64 or above is already clear in a word, so a is returned unchanged.
  if (is_small(a)) return i >= 64 ? a : ns(small(a) & ~(uint64_t(1) << i));
  return norm(BigNat::bigNatClearBit_h(big(a), i), a);
}

Ref naturalComplementBit_h(Ref a, uint64_t i) {
  a = rts::eval(a);
  if (is_small(a)) {
    if (i < 64) return ns(small(a) ^ uint64_t(1) << i);
    // Toggling a bit at 64 or above of a word can only set it, so the set-bit path serves here
    // too.
    return NB(BigNat::bigNatSetBit_h(BigNat::bigNatFromWord_h(small(a)), i));
  }
  return norm(BigNat::bigNatComplementBit_h(big(a), i), a);
}

uint64_t naturalPopCount_h(Ref a) {
  a = rts::eval(a);
  return is_small(a) ? popcnt64(small(a)) : BigNat::bigNatPopCount_h(big(a));
}

Ref naturalShiftL_h(Ref a, uint64_t s) {
  a = rts::eval(a);
  // A left shift of an NB only grows it, so it stays NB.
  if (!is_small(a)) return nb(BigNat::bigNatShiftL_h(big(a), s), a);
  uint64_t x = small(a);
  // Zero stays zero for any shift count, however large.
  if (x == 0) return a;
  // A shift by up to the leading zero bits loses nothing.
  if (s <= uint64_t(std::countl_zero(x))) return ns(x << s);
  // Example: x = 1 with s = 64 exceeds its 63 leading zeros, so the shift is done on a one-limb
  // array instead.
  return NB(BigNat::bigNatShiftL_h(BigNat::bigNatFromWord_h(x), s));
}

Ref naturalShiftR_h(Ref a, uint64_t s) {
  a = rts::eval(a);
  // A shift of 64 or more empties a word; the test also avoids an out-of-range shift.
  if (is_small(a)) return s < 64 ? ns(small(a) >> s) : naturalZero;
  // The shifted array can lose limbs, so norm picks the form.
  return norm(BigNat::bigNatShiftR_h(big(a), s), a);
}

Ref naturalTestBit(Ref a, Ref i) {
  a = rts::eval(a);
  // The bit index is unboxed from its word box, and the 1 or 0 result becomes a Bool value.
  return Types::isTrue_h(naturalTestBit_h(a, unbox_word(i)));
}
Ref naturalBit(Ref i) { return naturalBit_h(unbox_word(i)); }
Ref naturalSetBit(Ref a, Ref i) {
  a = rts::eval(a);
  return naturalSetBit_h(a, unbox_word(i));
}
Ref naturalClearBit(Ref a, Ref i) {
  a = rts::eval(a);
  return naturalClearBit_h(a, unbox_word(i));
}
Ref naturalComplementBit(Ref a, Ref i) {
  a = rts::eval(a);
  return naturalComplementBit_h(a, unbox_word(i));
}
Ref naturalPopCount(Ref a) { return Types::W_h(naturalPopCount_h(a)); }
Ref naturalShiftL(Ref a, Ref s) {
  a = rts::eval(a);
  return naturalShiftL_h(a, unbox_word(s));
}
Ref naturalShiftR(Ref a, Ref s) {
  a = rts::eval(a);
  return naturalShiftR_h(a, unbox_word(s));
}

// ---- Logarithms ---------------------------------------------------------------------------------

uint64_t naturalLog2_h(Ref a) {
  a = rts::eval(a);
  // Zero goes to wordLog2_h, which gives 2^64 − 1 for it.
  return is_small(a) ? Primitives::wordLog2_h(small(a)) : BigNat::bigNatLog2_h(big(a));
}

uint64_t naturalLogBaseWord_h(uint64_t base, Ref a) {
  a = rts::eval(a);
  return is_small(a) ? Primitives::wordLogBase_h(base, small(a))
                     : BigNat::bigNatLogBaseWord_h(base, big(a));
}

uint64_t naturalLogBase_h(Ref base, Ref a) {
  base = rts::eval(base);
  a = rts::eval(a);
  if (is_small(base)) return naturalLogBaseWord_h(small(base), a);
  // An NB base exceeds any word a, so the log is 0; only an NB a needs the array routine.
  return is_small(a) ? 0 : BigNat::bigNatLogBase_h(big(base), big(a));
}

uint64_t naturalSizeInBase_h(uint64_t base, Ref a) {
  a = rts::eval(a);
  // A word of 0 has size 0 in any base.
  return is_small(a) ? Primitives::wordSizeInBase_h(base, small(a))
                     : BigNat::bigNatSizeInBase_h(base, big(a));
}

Ref naturalLog2(Ref a) { return Types::W_h(naturalLog2_h(a)); }
Ref naturalLogBaseWord(Ref base, Ref a) {
  uint64_t b = unbox_word(base);
  return Types::W_h(naturalLogBaseWord_h(b, a));
}
Ref naturalLogBase(Ref base, Ref a) { return Types::W_h(naturalLogBase_h(base, a)); }

}  // namespace Kiv::Num::Natural
