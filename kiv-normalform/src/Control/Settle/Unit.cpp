// The unit monoid of Control.Settle: combining evaluates operands to head form and nothing else.
#include "Control/Settle.hpp"
#include "Kiv/Internal/Derived.hpp"
#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Num/Integer.hpp"
#include "Kiv/Tuple.hpp"

namespace Control::Settle {

using rts::Ref;
namespace Internal = Kiv::Internal;

namespace {

// A reference to the shared unit value (no start-up code).
constinit const Ref& kUnit = Kiv::Tuple::Unit;

// Every element of a list to head form, cell by cell.
void elements_to_head_form(Ref xs) {
  for (;;) {
    Ref c = rts::eval(xs);
    if (c.tag() == Kiv::Types::Nil_con) return;
    rts::demand(rts::field(c.obj(), 0));
    xs = rts::field(c.obj(), 1);
  }
}

using Kiv::Internal::Derived::truth;

}  // namespace

Ref Semigroup_Unit_op_lt_gt(Ref a, Ref b) {
  rts::demand(a);
  return rts::eval(b);
}

Ref Semigroup_Unit_sconcat(Ref xs) {
  xs = rts::eval(xs);
  rts::demand(rts::field(xs.obj(), 0));
  elements_to_head_form(rts::field(xs.obj(), 1));
  return kUnit;
}

Ref Semigroup_Unit_stimes(Ref integral, Ref n, Ref x) {
  rts::demand(x);
  Ref real = Internal::select(integral, 0);
  Ref from_integer = Internal::select(Internal::select(real, 0), 6);
  Ref ord = Internal::select(real, 1);
  Ref eq = Internal::select(ord, 0);
  Ref zero = rts::apply(from_integer, Kiv::Num::Integer::IS(0));
  Ref one = rts::apply(from_integer, Kiv::Num::Integer::IS(1));
  Ref two = rts::apply(from_integer, Kiv::Num::Integer::IS(2));
  if (truth(Internal::call(ord, 3, n, zero)))
    Internal::Exception::raise_error_without_stack("stimes: positive multiplier expected");
  // Only the multiplier is computed with: the result is () however many halvings it takes.
  for (;;) {
    if (truth(Internal::call(eq, 0, Internal::call(integral, 3, n, two), zero)))
      n = Internal::call(integral, 2, n, two);
    else if (truth(Internal::call(eq, 0, n, one)))
      return kUnit;
    else
      n = Internal::call(integral, 2, n, two);
  }
}

Ref Monoid_Unit_mconcat(Ref xs) {
  elements_to_head_form(xs);
  return kUnit;
}

KIV_STATIC_RECORD(Semigroup_Unit, Internal::Base::C_Semigroup, 3, KIV_F(Semigroup_Unit_op_lt_gt),
                  KIV_F(Semigroup_Unit_sconcat), KIV_F(Semigroup_Unit_stimes));
KIV_STATIC_RECORD(Monoid_Unit, Internal::Base::C_Monoid, 4, KIV_R(Semigroup_Unit),
                  RTS_TAGGED(Kiv::Tuple::Unit_closure, 1).bits, KIV_F(Semigroup_Unit_op_lt_gt),
                  KIV_F(Monoid_Unit_mconcat));

}  // namespace Control::Settle
