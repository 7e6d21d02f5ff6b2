// Module Kiv.TypeNats.Experimental.
#include "Kiv/TypeNats/Experimental.hpp"

#include "Kiv/Num/Natural.hpp"

namespace Kiv::TypeNats::Experimental {

using rts::Ref;
namespace Natural = ::Kiv::Num::Natural;

Ref plusSNat(Ref a, Ref b) { return Natural::naturalAdd(a, b); }
Ref timesSNat(Ref a, Ref b) { return Natural::naturalMul(a, b); }
Ref minusSNat(Ref, Ref a, Ref b) { return Natural::naturalSubThrow(a, b); }
Ref divSNat(Ref, Ref a, Ref b) { return Natural::naturalQuot(a, b); }
Ref modSNat(Ref, Ref a, Ref b) { return Natural::naturalRem(a, b); }
Ref log2SNat(Ref, Ref n) { return Natural::naturalFromWord_h(Natural::naturalLog2_h(n)); }

// ---- Powers -------------------------------------------------------------------------------------
/*
 * Repeated squaring, from the lowest bit of the exponent up: x runs through b, b^2, b^4, ..., each
 * square computed before the next step; z accumulates the powers of the one bits below the
 * current one.  The accumulated product is suspended until the next product (or the end) needs
 * it, so the steps that only square never multiply it.
 */
namespace {
constinit const rts::StaticObj<1> two_closure{&Natural::NS_info.info, {2}};
constinit const Ref two = RTS_TAGGED(two_closure, Natural::NS_con);

bool is_even(Ref y) {
  return Natural::naturalEq_h(Natural::naturalRem(y, two), Natural::naturalZero) != 0;
}
bool is_one(Ref y) { return Natural::naturalEq_h(y, Natural::naturalOne) != 0; }
}  // namespace

Ref powerSNat(Ref b, Ref e) {
  if (Natural::naturalEq_h(e, Natural::naturalZero)) return Natural::naturalOne;
  // The square step: no accumulated product yet.
  Ref x = b, y = e;
  while (is_even(y)) {
    x = Natural::naturalMul(x, x);
    y = Natural::naturalQuot(y, two);
  }
  if (is_one(y)) return x;
  Ref z = x;
  x = Natural::naturalMul(x, x);
  y = Natural::naturalQuot(y, two);
  // The accumulate step.
  for (;;) {
    if (is_even(y)) {
      x = Natural::naturalMul(x, x);
      y = Natural::naturalQuot(y, two);
    } else if (is_one(y)) {
      return Natural::naturalMul(x, z);
    } else {
      z = rts::thunk<Natural::naturalMul>(x, z);
      x = Natural::naturalMul(x, x);
      y = Natural::naturalQuot(y, two);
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
