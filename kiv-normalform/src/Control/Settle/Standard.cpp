// The instances of Control.Settle over the standard library's wrappers, functor sums and products,
// numbers with two parts and fixed records.
#include "Control/Settle.hpp"
#include "Kiv/Internal/Arr.hpp"
#include "Kiv/Internal/Complex.hpp"
#include "Kiv/Internal/Functor.hpp"
#include "Kiv/Internal/Ratio.hpp"
#include "Kiv/Internal/System/Exit.hpp"
#include "Kiv/Internal/Version.hpp"
#include "Kiv/Tuple.hpp"

namespace Control::Settle {

using rts::Ref;
namespace Functor = Kiv::Internal::Functor;

namespace {

constinit const Ref& kUnit = Kiv::Tuple::Unit;

Ref at(Ref v, unsigned slot) { return rts::field(v.obj(), slot); }

// Every cell of a list, each element to head form.  Constant stack.
void heads_of(Ref xs) {
  for (;;) {
    Ref c = rts::eval(xs);
    if (c.tag() == Kiv::Types::Nil_con) return;
    rts::demand(at(c, 0));
    xs = at(c, 1);
  }
}

Ref nfdata1(Ref p1, Ref lift) { return C_NFData1(p1, lift); }

}  // namespace

// ---- Wrappers -----------------------------------------------------------------------------------

Ref NFData_Wrapper(Ref da, Ref x) { return rts::apply(da, x); }
namespace {
// Field 1 of the wrappers' NFData1 record: liftRnf with d is d itself on the wrapped value.
Ref wrapper_p1(Ref d) { return d; }
}  // namespace
constinit const Ref NFData_Wrapper_closure = RTS_FUN(NFData_Wrapper);
KIV_STATIC_RECORD(NFData1_Wrapper, C_NFData1, 2, KIV_F(wrapper_p1), KIV_F(NFData_Wrapper));

namespace {
Ref const_p1(Ref da, Ref) { return da; }
Ref const_lift(Ref da, Ref, Ref x) { return rts::apply(da, x); }
Ref const_lift2(Ref r1, Ref, Ref x) { return rts::apply(r1, x); }
}  // namespace

Ref NFData1_Const(Ref da) {
  return nfdata1(rts::closure<const_p1>(da), rts::closure<const_lift>(da));
}
constinit const Ref NFData1_Const_closure = RTS_FUN(NFData1_Const);
KIV_STATIC_RECORD(NFData2_Const, C_NFData2, 2, KIV_F(NFData1_Const), KIV_F(const_lift2));

namespace {
// field 1 of f applied to field 1 of g applied to d (the inner record suspended).
Ref compose_p1(Ref d1f, Ref d1g, Ref d) {
  return rts::apply(S_p1NFData1(d1f), rts::suspend_apply(S_p1NFData1_closure, d1g, d));
}
// liftRnf of f with, as element operation, liftRnf of g with r.
Ref compose_lift(Ref d1f, Ref d1g, Ref r, Ref x) {
  Ref inner = rts::apply(liftRnf(d1g), r);
  return rts::apply(liftRnf(d1f), inner, x);
}
}  // namespace

Ref NFData1_Compose(Ref d1f, Ref d1g) {
  return nfdata1(rts::closure<compose_p1>(d1f, d1g), rts::closure<compose_lift>(d1f, d1g));
}
constinit const Ref NFData1_Compose_closure = RTS_FUN(NFData1_Compose);

// ---- Functor sums and products ------------------------------------------------------------------

namespace {
// The records of f a and g a from d, each formed once, suspended until a value needs it.
Ref sum_p1(Ref d1f, Ref d1g, Ref d) {
  return rts::apply(NFData_Either_closure, rts::suspend_apply(S_p1NFData1_closure, d1f, d),
                    rts::suspend_apply(S_p1NFData1_closure, d1g, d));
}
Ref sum_lift(Ref d1f, Ref d1g, Ref r, Ref x) {
  x = rts::eval(x);
  Ref present = rts::con_number(x) == Functor::InL_con ? d1f : d1g;
  return rts::apply(liftRnf(present), r, at(x, 0));
}
Ref product_p1(Ref d1f, Ref d1g, Ref d) {
  return rts::apply(NFData_Tuple2, rts::suspend_apply(S_p1NFData1_closure, d1f, d),
                    rts::suspend_apply(S_p1NFData1_closure, d1g, d));
}
Ref product_lift(Ref d1f, Ref d1g, Ref r, Ref x) {
  x = rts::eval(x);
  rts::apply(liftRnf(d1f), r, at(x, Functor::Pair_slot[0]));
  return rts::apply(liftRnf(d1g), r, at(x, Functor::Pair_slot[1]));
}
}  // namespace

Ref NFData1_Functor_Sum(Ref d1f, Ref d1g) {
  return nfdata1(rts::closure<sum_p1>(d1f, d1g), rts::closure<sum_lift>(d1f, d1g));
}
Ref NFData1_Functor_Product(Ref d1f, Ref d1g) {
  return nfdata1(rts::closure<product_p1>(d1f, d1g), rts::closure<product_lift>(d1f, d1g));
}
constinit const Ref NFData1_Functor_Sum_closure = RTS_FUN(NFData1_Functor_Sum),
                    NFData1_Functor_Product_closure = RTS_FUN(NFData1_Functor_Product);

// ---- Numbers of two parts -----------------------------------------------------------------------

Ref NFData_Complex(Ref da, Ref z) {
  namespace Complex = Kiv::Internal::Complex;
  z = rts::eval(z);
  rts::apply(da, at(z, Complex::op_colon_plus_slot[0]));
  return rts::apply(da, at(z, Complex::op_colon_plus_slot[1]));
}
constinit const Ref NFData_Complex_closure = RTS_FUN(NFData_Complex);

Ref NFData_Ratio(Ref da, Ref r) {
  namespace Ratio = Kiv::Internal::Ratio;
  rts::apply(da, rts::selector(Ratio::op_colon_percent_slot[0], r));
  return rts::apply(da, rts::selector(Ratio::op_colon_percent_slot[1], r));
}
constinit const Ref NFData_Ratio_closure = RTS_FUN(NFData_Ratio);
KIV_STATIC_RECORD(NFData1_Ratio, C_NFData1, 2, KIV_F(NFData_Ratio), KIV_F(NFData_Ratio));

// ---- Arrays -------------------------------------------------------------------------------------

Ref NFData_Array(Ref di, Ref de, Ref arr) {
  namespace Arr = Kiv::Internal::Arr;
  arr = rts::eval(arr);
  rts::apply(di, at(arr, Arr::Array_slot[0]));
  rts::apply(di, at(arr, Arr::Array_slot[1]));
  auto n = int64_t(rts::raw_field(arr.obj(), Arr::Array_slot[2]));
  Ref elements = at(arr, Arr::Array_slot[3]);
  const bool head_form = de.bits == rwhnf_closure.bits;
  for (int64_t i = 0; i < n; i++) {
    Ref e = rts::read_array(elements, i);
    if (head_form)
      rts::demand(e);
    else
      rts::apply(de, e);
  }
  return kUnit;
}
constinit const Ref NFData_Array_closure = RTS_FUN(NFData_Array);

Ref NFData1_Array(Ref di) {
  Ref lift = rts::apply(NFData_Array_closure, di);
  return nfdata1(lift, lift);
}
constinit const Ref NFData1_Array_closure = RTS_FUN(NFData1_Array);
KIV_STATIC_RECORD(NFData2_Array, C_NFData2, 2, KIV_F(NFData1_Array), KIV_F(NFData_Array));

// ---- Records of a fixed shape -------------------------------------------------------------------

Ref NFData_ExitCode(Ref code) {
  code = rts::eval(code);
  if (rts::con_number(code) == Kiv::Internal::System::Exit::ExitFailure_con)
    rts::demand(at(code, 0));
  return kUnit;
}

Ref NFData_Version(Ref version) {
  namespace Version = Kiv::Internal::Version;
  version = rts::eval(version);
  heads_of(at(version, Version::Version_slot[0]));
  for (Ref tags = at(version, Version::Version_slot[1]);;) {
    Ref c = rts::eval(tags);
    if (c.tag() == Kiv::Types::Nil_con) return kUnit;
    heads_of(at(c, 0));
    tags = at(c, 1);
  }
}
constinit const Ref NFData_ExitCode_closure = RTS_FUN(NFData_ExitCode),
                    NFData_Version_closure = RTS_FUN(NFData_Version);

}  // namespace Control::Settle
