// Module Kiv.Integer.GMP.Internals: the patterns and the operations with logic of their own.
#include "Kiv/Integer/GMP/Internals.hpp"

#include <gmp.h>

#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/Stack.hpp"
#include "Kiv/Num/Natural.hpp"
#include "Kiv/Num/Primitives.hpp"
#include "Kiv/Num/WordArray.hpp"

namespace Kiv::Integer::GMP::Internals {

using rts::Ref;
namespace BigNat = ::Kiv::Num::BigNat;
namespace Integer = ::Kiv::Num::Integer;
namespace WordArray = ::Kiv::Num::WordArray;
namespace Ex = ::Kiv::Internal::Exception;
using detail::box;
using detail::open;

namespace {
// fail is a function of the void argument. Applying it to World{} runs it, and its result is the
// matcher's result.
Ref run_fail(Ref fail) { return rts::apply(fail, rts::World{}); }
}  // namespace

// ---- Patterns -----------------------------------------------------------------------------------

Ref S_bS_h(int64_t i) { return Integer::IS(i); }

Ref S_mS_h(Ref x, Ref match, Ref fail) {
  x = rts::eval(x);
  // IP and IN scrutinees go to fail. For example, S_mS_h(IS 5, k, f) gives k 5.
  if (x.tag() != Integer::IS_con) return run_fail(fail);
  // The IS field is stored unboxed, so it is read raw and handed to match as an int64_t.
  return rts::apply(match, int64_t(rts::raw_field(x.obj(), Integer::IS_slot[0])));
}

// open evaluates the box first. The magnitude is wrapped as it is, so BN# [5] becomes IP [5]
// rather than IS 5.
Ref S_bJp_h(Ref a) { return Integer::IP(open(a)); }
Ref S_bJn_h(Ref a) { return Integer::IN(open(a)); }

namespace {
// The matcher of a pattern over a magnitude: the constructor's field, boxed.
template <unsigned Con, unsigned Slot>
Ref match_magnitude(Ref x, Ref match, Ref fail) {
  // The scrutinee is evaluated here, so callers may pass it suspended.
  x = rts::eval(x);
  if (x.tag() != Con) return run_fail(fail);
  // The constructor's field is the BigNat# itself; match receives it in a fresh BN# box.
  return rts::apply(match, box(rts::field(x.obj(), Slot)));
}
}  // namespace

Ref S_mJp_h(Ref x, Ref match, Ref fail) {
  return match_magnitude<Integer::IP_con, Integer::IP_slot[0]>(x, match, fail);
}
Ref S_mJn_h(Ref x, Ref match, Ref fail) {
  return match_magnitude<Integer::IN_con, Integer::IN_slot[0]>(x, match, fail);
}

// ---- Modular arithmetic -------------------------------------------------------------------------

Ref powModInteger(Ref x, Ref y, Ref z) {
  // integerPowMod# evaluates base, exponent and modulus in that order; the conversion of the
  // modulus keeps it so.
  x = rts::eval(x);
  // C++ leaves the order of argument evaluation unspecified, so x and y are forced in separate
  // statements before the call converts z.
  y = rts::eval(y);
  auto [alt, r] = Integer::integerPowMod_h(x, y, Integer::integerToNatural(z));
  // The modulus is taken by its magnitude through integerToNatural, so -1000 behaves like 1000.
  // Any outcome other than a result, such as modulus 0 or a base with no inverse, yields 0.
  return alt == Integer::kResult ? Integer::integerFromNatural(r) : Integer::integerZero;
}

Ref recipModInteger(Ref x, Ref z) {
  // The modulus is converted when integerRecipMod# first looks at it, which it does not for x = 0.
  auto [alt, r] = Integer::integerRecipMod_h(x, rts::thunk<Integer::integerToNatural>(z));
  return alt == Integer::kResult ? Integer::integerFromNatural(r) : Integer::integerZero;
}

// ---- Constants ----------------------------------------------------------------------------------

namespace {
// These bodies return kiv-arith's own constants, so the boxed zero and one are the same objects
// kiv-arith uses.
Ref zero_big_nat() { return BigNat::bigNatZero; }
Ref one_big_nat() { return BigNat::bigNatOne; }
}  // namespace

// Static thunks that run the functions above when first demanded. RTS_UNTAGGED gives the Ref to
// each thunk that the header exports.
constinit rts::StaticThunk zeroBigNat_closure = rts::static_thunk<zero_big_nat>();
constinit rts::StaticThunk oneBigNat_closure = rts::static_thunk<one_big_nat>();
constinit const Ref zeroBigNat = RTS_UNTAGGED(zeroBigNat_closure);
constinit const Ref oneBigNat = RTS_UNTAGGED(oneBigNat_closure);

// ---- Differences --------------------------------------------------------------------------------

namespace {
// Each raising point is a constant whose every evaluation throws Underflow with its own call stack.
KIV_CALL_SITE(minusBigNatSite, "throw", "kiv-mpcompat", "Kiv.Integer.GMP.Internals",
              "libraries/kiv-mpcompat/src/Kiv/Integer/GMP/Internals", 247, 23, 247, 28);
// The macro defines the <name>_stack constant that throw_underflow is instantiated with below.
KIV_CALL_SITE(minusBigNatWordSite, "throw", "kiv-mpcompat", "Kiv.Integer.GMP.Internals",
              "libraries/kiv-mpcompat/src/Kiv/Integer/GMP/Internals", 253, 23, 253, 28);

// Taking the stack as a template argument gives each raising point its own entry function, and so
// its own call stack.
template <const Ref* Stack>
Ref throw_underflow() {
  return Ex::throw_(*Stack, Ex::Exception_ArithException, rts::arith_underflow);
}
// Each thunk throws Underflow with its site's stack whenever difference evaluates it.
constinit rts::StaticThunk minusBigNat_underflow_closure =
    rts::static_thunk<throw_underflow<&minusBigNatSite_stack>>();
constinit rts::StaticThunk minusBigNatWord_underflow_closure =
    rts::static_thunk<throw_underflow<&minusBigNatWordSite_stack>>();

Ref difference(Kiv::Num::Sum2<Ref> d, rts::StaticThunk& underflow) {
  auto [alt, m] = d;
  // kAnswer carries the non-negative difference.
  if (alt == Kiv::Num::kAnswer) return box(m);
  // Otherwise the difference was negative: evaluating the raising thunk throws, so the return
  // never yields a value. For example, minusBigNat of 3 and 5 raises here.
  return rts::eval(RTS_UNTAGGED(underflow));
}
}  // namespace

Ref minusBigNat(Ref a, Ref b) {
  Ref x = open(a);
  // Opening in two statements fixes the order, so a is evaluated before b.
  Ref y = open(b);
  return difference(BigNat::bigNatSub(x, y), minusBigNat_underflow_closure);
}

Ref minusBigNatWord(Ref a, uint64_t w) {
  return difference(BigNat::bigNatSubWord_h(open(a), w), minusBigNatWord_underflow_closure);
}

// ---- Bits, equality and sizes -------------------------------------------------------------------

Ref testBitBigNat(Ref a, int64_t k) {
  Ref m = open(a);
  // Read unsigned, a negative k becomes huge; -1 gives 2^64 - 1, whose limb index is past any
  // size, so the result is False.
  uint64_t i = uint64_t(k);
  if (i / 64 >= uint64_t(BigNat::bigNatSize_h(m))) return ::Kiv::Types::box_bool(false);
  // For example, k = 65 reads bit 1 of limb 1.
  return ::Kiv::Types::box_bool((WordArray::limbs(m)[i / 64] >> (i % 64)) & 1);
}

int64_t popCountBigNat(Ref a) {
  Ref m = open(a);
  int64_t n = BigNat::bigNatSize_h(m);
  // A zero value has no limbs, so it has no one bits; mpn_popcount is called only on a non-empty
  // limb array.
  if (n == 0) return 0;
  // The limbs are handed to GMP as mp_limb_t, with the limb count as the size.
  return int64_t(
      mpn_popcount(reinterpret_cast<const mp_limb_t*>(WordArray::limbs(m)), mp_size_t(n)));
}

Ref eqBigNatWord(Ref a, uint64_t w) {
  Ref m = open(a);
  int64_t n = BigNat::bigNatSize_h(m);
  // Only the empty limb array equals 0. Otherwise the value must be exactly one limb equal to w,
  // so [5, 1] is not 5.
  if (w == 0) return ::Kiv::Types::box_bool(n == 0);
  return ::Kiv::Types::box_bool(n == 1 && WordArray::limbs(m)[0] == w);
}

uint64_t sizeInBaseBigNat(Ref a, uint64_t w) {
  Ref m = open(a);
  // a is opened first, so its own exception comes before the base check. A base below 2 raises
  // even for a zero value.
  if (w < 2) (void)rts::eval(Kiv::Num::Primitives::unexpectedValue);
  if (BigNat::bigNatIsZero_h(m)) return 0;
  // The digit count is one more than the floor of the logarithm. For example, 10^20 in base 10
  // gives 1 + 20 = 21.
  return 1 + BigNat::bigNatLogBaseWord_h(w, m);
}

uint64_t sizeInBaseWord_h(uint64_t v, uint64_t w) {
  // A zero value returns before the base is looked at, so 0 in base 0 or 1 gives 0 without
  // raising.
  if (v == 0) return 0;
  return 1 + Kiv::Num::Primitives::wordLogBase_h(w, v);
}

// ---- Function values ----------------------------------------------------------------------------

constinit const Ref S_bS_h_closure = RTS_FUN(S_bS_h);
// RTS_FUN makes each operation a function value, exported as <name>_closure.
constinit const Ref S_mS_h_closure = RTS_FUN(S_mS_h);
constinit const Ref S_bJp_h_closure = RTS_FUN(S_bJp_h);
constinit const Ref S_mJp_h_closure = RTS_FUN(S_mJp_h);
constinit const Ref S_bJn_h_closure = RTS_FUN(S_bJn_h);
constinit const Ref S_mJn_h_closure = RTS_FUN(S_mJn_h);
constinit const Ref powModInteger_closure = RTS_FUN(powModInteger);
constinit const Ref recipModInteger_closure = RTS_FUN(recipModInteger);
constinit const Ref minusBigNat_closure = RTS_FUN(minusBigNat);
constinit const Ref minusBigNatWord_closure = RTS_FUN(minusBigNatWord);
constinit const Ref testBitBigNat_closure = RTS_FUN(testBitBigNat);
constinit const Ref popCountBigNat_closure = RTS_FUN(popCountBigNat);
constinit const Ref eqBigNatWord_closure = RTS_FUN(eqBigNatWord);
constinit const Ref sizeInBaseBigNat_closure = RTS_FUN(sizeInBaseBigNat);
constinit const Ref sizeInBaseWord_h_closure = RTS_FUN(sizeInBaseWord_h);

}  // namespace Kiv::Integer::GMP::Internals
