// The unit monoid of Control.Settle: combining evaluates operands to head form and nothing else.
#include "Control/Settle.hpp"
#include "Kiv/Internal/Derived.hpp"
#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Num/Integer.hpp"
#include "Kiv/Tuple.hpp"

namespace Control::Settle {

using rts::Ref;
namespace KivInternal = Kiv::Internal;

namespace {

// A reference to the shared unit value (no start-up code).
constinit const Ref& kUnit = Kiv::Tuple::Unit;

// Every element of a list to head form, cell by cell.
void elements_to_head_form(Ref xs) {
  for (;;) {
    Ref c = rts::eval(xs);
    if (c.tag() == Kiv::Types::Nil_con) return;
    rts::demand(Kiv::Types::op_colon_field<0>(c));
    xs = Kiv::Types::op_colon_field<1>(c);
  }
}

using Kiv::Types::unbox_bool;

}  // namespace

Ref Semigroup_Unit_op_lt_gt(Ref a, Ref b) {
  rts::demand(a);
  return rts::eval(b);
}

Ref Semigroup_Unit_sconcat(Ref xs) {
  xs = rts::eval(xs);
  rts::demand(KivInternal::Base::op_colon_bar_field<0>(xs));
  elements_to_head_form(KivInternal::Base::op_colon_bar_field<1>(xs));
  return kUnit;
}

Ref Semigroup_Unit_stimes(Ref integral, Ref n, Ref x) {
  rts::demand(x);
  Ref real = KivInternal::select(integral, 0);
  Ref from_integer = KivInternal::select(KivInternal::select(real, 0), 6);
  Ref ord = KivInternal::select(real, 1);
  Ref eq = KivInternal::select(ord, 0);
  Ref zero = rts::apply(from_integer, Kiv::Num::Integer::IS(0));
  Ref one = rts::apply(from_integer, Kiv::Num::Integer::IS(1));
  Ref two = rts::apply(from_integer, Kiv::Num::Integer::IS(2));
  if (unbox_bool(KivInternal::call(ord, 3, n, zero)))
    KivInternal::Exception::raise_error_without_stack("stimes: positive multiplier expected");
  // Only the multiplier is computed with: the result is () however many halvings it takes.
  for (;;) {
    if (unbox_bool(KivInternal::call(eq, 0, KivInternal::call(integral, 3, n, two), zero)))
      n = KivInternal::call(integral, 2, n, two);
    else if (unbox_bool(KivInternal::call(eq, 0, n, one)))
      return kUnit;
    else
      n = KivInternal::call(integral, 2, n, two);
  }
}

Ref Monoid_Unit_mconcat(Ref xs) {
  elements_to_head_form(xs);
  return kUnit;
}

KIV_STATIC_RECORD(Semigroup_Unit, KivInternal::Base::C_Semigroup, 3, KIV_F(Semigroup_Unit_op_lt_gt),
                  KIV_F(Semigroup_Unit_sconcat), KIV_F(Semigroup_Unit_stimes));
KIV_STATIC_RECORD(Monoid_Unit, KivInternal::Base::C_Monoid, 4, KIV_R(Semigroup_Unit),
                  RTS_TAGGED(Kiv::Tuple::Unit_closure, Kiv::Tuple::Unit_tag).bits,
                  KIV_F(Semigroup_Unit_op_lt_gt), KIV_F(Monoid_Unit_mconcat));

}  // namespace Control::Settle
