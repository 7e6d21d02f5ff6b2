// Module Kiv.Internal.STRef: STRef over the run-time layer's mutable variable.
#include "Kiv/Internal/STRef.hpp"

#include "Kiv/Tuple.hpp"

namespace Kiv::Internal::STRef {

using rts::Ref;
using rts::World;

namespace {
// Every operation below gets its variable through here, so an unevaluated STRef is forced before
// it is used.
inline Ref var_of(Ref r) { return STRef_field<0>(rts::eval(r)); }
}  // namespace

Ref newSTRef(Ref x, World) { return STRef(rts::new_mut_var(x)); }
Ref readSTRef(Ref r, World) { return rts::read_mut_var(var_of(r)); }

Ref writeSTRef(Ref r, Ref x, World) {
  rts::write_mut_var(var_of(r), x);
  return Tuple::Unit;
}

// Nothing is forced: the stored value is the suspended f applied to the old, still unevaluated
// value. Repeated calls therefore nest suspensions.
Ref modifySTRef(Ref r, Ref f, World) {
  Ref v = var_of(r);
  rts::write_mut_var(v, rts::suspend_apply(f, rts::read_mut_var(v)));
  return Tuple::Unit;
}

// apply followed by eval computes f x before the write, so the variable never holds a suspension
// of f.
Ref modifySTRef_p(Ref r, Ref f, World) {
  Ref v = var_of(r);
  rts::write_mut_var(v, rts::eval(rts::apply(f, rts::read_mut_var(v))));
  return Tuple::Unit;
}

constinit const Ref newSTRef_closure = RTS_FUN(newSTRef);
constinit const Ref readSTRef_closure = RTS_FUN(readSTRef);
constinit const Ref writeSTRef_closure = RTS_FUN(writeSTRef);
constinit const Ref modifySTRef_closure = RTS_FUN(modifySTRef);
constinit const Ref modifySTRef_p_closure = RTS_FUN(modifySTRef_p);

}  // namespace Kiv::Internal::STRef
