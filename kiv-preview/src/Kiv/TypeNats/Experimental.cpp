// Module Kiv.TypeNats.Experimental.
#include "Kiv/TypeNats/Experimental.hpp"

#include "Kiv/Num/Natural.hpp"

namespace Kiv::TypeNats::Experimental {

using rts::Ref;
namespace Nat = ::Kiv::Num::Natural;

Ref plusSNat(Ref a, Ref b) { return Nat::naturalAdd(a, b); }
Ref timesSNat(Ref a, Ref b) { return Nat::naturalMul(a, b); }
Ref minusSNat(Ref, Ref a, Ref b) { return Nat::naturalSubThrow(a, b); }
Ref divSNat(Ref, Ref a, Ref b) { return Nat::naturalQuot(a, b); }
Ref modSNat(Ref, Ref a, Ref b) { return Nat::naturalRem(a, b); }
Ref log2SNat(Ref, Ref n) { return Nat::naturalFromWord_h(Nat::naturalLog2_h(n)); }

// ---- Powers -------------------------------------------------------------------------------------
/*
 * Repeated squaring, from the lowest bit of the exponent up: x runs through b, b^2, b^4, ..., each
 * square computed before the next step; z accumulates the powers of the one bits below the
 * current one.  The accumulated product is suspended until the next product (or the end) needs
 * it, so the steps that only square never multiply it.
 */
namespace {
constinit const rts::StaticObj<1> two_closure{&Nat::NS_info.info, {2}};
constinit const Ref two = RTS_TAGGED(two_closure, Nat::NS_con);

bool is_even(Ref y) { return Nat::naturalEq_h(Nat::naturalRem(y, two), Nat::naturalZero) != 0; }
bool is_one(Ref y) { return Nat::naturalEq_h(y, Nat::naturalOne) != 0; }
}  // namespace

Ref powerSNat(Ref b, Ref e) {
  if (Nat::naturalEq_h(e, Nat::naturalZero)) return Nat::naturalOne;
  // The square step: no accumulated product yet.
  Ref x = b, y = e;
  while (is_even(y)) {
    x = Nat::naturalMul(x, x);
    y = Nat::naturalQuot(y, two);
  }
  if (is_one(y)) return x;
  Ref z = x;
  x = Nat::naturalMul(x, x);
  y = Nat::naturalQuot(y, two);
  // The accumulate step.
  for (;;) {
    if (is_even(y)) {
      x = Nat::naturalMul(x, x);
      y = Nat::naturalQuot(y, two);
    } else if (is_one(y)) {
      return Nat::naturalMul(x, z);
    } else {
      z = rts::thunk<Nat::naturalMul>(x, z);
      x = Nat::naturalMul(x, x);
      y = Nat::naturalQuot(y, two);
    }
  }
}

constinit const Ref plusSNat_closure = RTS_FUN(plusSNat);
constinit const Ref timesSNat_closure = RTS_FUN(timesSNat);
constinit const Ref powerSNat_closure = RTS_FUN(powerSNat);
constinit const Ref minusSNat_closure = RTS_FUN(minusSNat);
constinit const Ref divSNat_closure = RTS_FUN(divSNat);
constinit const Ref modSNat_closure = RTS_FUN(modSNat);
constinit const Ref log2SNat_closure = RTS_FUN(log2SNat);

}  // namespace Kiv::TypeNats::Experimental
