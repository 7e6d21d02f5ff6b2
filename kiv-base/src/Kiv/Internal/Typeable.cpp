// Module Kiv.Internal.Typeable: complete evaluation of type representations and of the metadata
// records they hold.  Lists are walked by loops; only the nesting of kinds and of applications adds
// native stack.
#include "Kiv/Internal/Typeable.hpp"

#include "Kiv/Tuple.hpp"
#include "Kiv/Types.hpp"

namespace Kiv::Internal::Typeable {

using rts::Ref;
namespace KT = Kiv::Types;

namespace {

Ref at(Ref v, unsigned slot) { return rts::field(v.obj(), slot); }

// Every cell of a list, and each element with `each`.
template <class Each>
void walk_list(Ref xs, Each each) {
  for (;;) {
    Ref c = rts::eval(xs);
    if (c.tag() == KT::Nil_con) return;
    each(at(c, 0));
    xs = at(c, 1);
  }
}

void rnf_chars(Ref s) {
  walk_list(s, [](Ref c) { rts::demand(c); });
}

void rnf_trname(Ref n) {
  n = rts::eval(n);
  if (rts::con_number(n) == KT::TrNameD_con) rnf_chars(at(n, KT::TrNameD_slot[0]));
}

void rnf_runtime_rep(Ref r) {
  r = rts::eval(r);
  switch (rts::con_number(r)) {
    case KT::VecRep_con:  // count element
      rts::demand(at(r, 0));
      rts::demand(at(r, 1));
      break;
    case KT::TupleRep_con:  // reps
    case KT::SumRep_con:    // reps
      walk_list(at(r, 0), rnf_runtime_rep);
      break;
    case KT::BoxedRep_con:  // levity
      rts::demand(at(r, 0));
      break;
    default:
      break;
  }
}

void rnf_kind(Ref k) {
  k = rts::eval(k);
  switch (rts::con_number(k)) {
    case KT::KindRepTyConApp_con:  // tycon args
      rnfTyCon(at(k, KT::KindRepTyConApp_slot[0]));
      walk_list(at(k, KT::KindRepTyConApp_slot[1]), rnf_kind);
      break;
    case KT::KindRepApp_con:
    case KT::KindRepFun_con:
      rnf_kind(at(k, 0));
      rnf_kind(at(k, 1));
      break;
    case KT::KindRepTYPE_con:
      rnf_runtime_rep(at(k, 0));
      break;
    case KT::KindRepTypeLitS_con:  // sort text
      rts::demand(at(k, KT::KindRepTypeLitS_slot[0]));
      break;
    case KT::KindRepTypeLitD_con:  // sort text
      rts::demand(at(k, KT::KindRepTypeLitD_slot[0]));
      rnf_chars(at(k, KT::KindRepTypeLitD_slot[1]));
      break;
    default:  // KindRepVar: a raw number
      break;
  }
}

}  // namespace

Ref rnfModule(Ref module) {
  module = rts::eval(module);
  rnf_trname(at(module, KT::Module_slot[0]));
  rnf_trname(at(module, KT::Module_slot[1]));
  return Kiv::Tuple::Unit;
}

Ref rnfTyCon(Ref tycon) {
  tycon = rts::eval(tycon);
  rnfModule(at(tycon, KT::TyCon_slot[2]));
  rnf_trname(at(tycon, KT::TyCon_slot[3]));
  rnf_kind(at(tycon, KT::TyCon_slot[5]));
  return Kiv::Tuple::Unit;
}

Ref rnfTypeRep(Ref rep) {
  for (;;) {
    rep = rts::eval(rep);
    rts::demand(at(rep, 0));  // the fingerprint
    if (rts::con_number(rep) == TrTyCon_con) {
      rnfTyCon(at(rep, TrTyCon_slot[1]));
      walk_list(at(rep, TrTyCon_slot[2]), [](Ref r) { rnfSomeTypeRep(r); });
      return Kiv::Tuple::Unit;
    }
    // An application: the function nested, the argument by the loop (a long chain of arguments,
    // f a1 .. an, nests in the function only).
    rnfTypeRep(at(rep, TrApp_slot[1]));
    rep = at(rep, TrApp_slot[2]);
  }
}

Ref rnfSomeTypeRep(Ref rep) { return rnfTypeRep(at(rts::eval(rep), 0)); }

constinit const Ref rnfTypeRep_closure = RTS_FUN(rnfTypeRep),
                    rnfSomeTypeRep_closure = RTS_FUN(rnfSomeTypeRep),
                    rnfTyCon_closure = RTS_FUN(rnfTyCon), rnfModule_closure = RTS_FUN(rnfModule);

}  // namespace Kiv::Internal::Typeable
