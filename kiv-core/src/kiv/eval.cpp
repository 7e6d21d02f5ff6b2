// The C++ toolkit, part 2: deep evaluation with an explicit work list, raising and catching
// exceptions.
#include "kiv/eval.hpp"

#include <stdexcept>

#include "kiv/values.hpp"

namespace kiv {

namespace {

// Whether an evaluated reference may have fields left to evaluate.  A tagged reference to a
// constructor without reference fields (a box, a shared static constructor) has none, and most
// fields of large structures are such, so they never go on the work list.
bool may_hold_refs(Ref r) {
  if (!r.evaluated()) return true;
  const rts::Info* i = r.obj()->info_relaxed();
  return !rts::is_constr_type(i->type()) || i->std().ptrs != 0;
}

}  // namespace

/*
 * The work list holds references still to be forced, the next one on top.  A constructor's fields
 * are pushed last first, so they are forced first field first and depth first, the order in which
 * the language's deep evaluation demands them; which exception a value raises depends on it.  Along
 * a list the work list stays two entries deep: the head is finished before the tail is looked at.
 */
Ref force(Ref r) {
  require_value(r, "force");
  Ref top = rts::eval(r);
  if (!may_hold_refs(top)) return top;
  rts::RefVector work;
  work.push_back(top);
  while (!work.empty()) {
    Ref v = rts::eval(work.back());
    work.pop_back();
    const rts::Info* i = v.obj()->info_relaxed();
    if (!rts::is_constr_type(i->type())) continue;  // a function, a PAP or an unlifted object
    rts::Obj* o = v.obj();
    for (unsigned k = i->std().ptrs; k-- > 0;) {
      Ref f = rts::field(o, k);
      if (may_hold_refs(f)) work.push_back(f);
    }
  }
  return top;
}

Ref exception_value(StdException e) {
  switch (e) {
    case StdException::overflow:
      return rts::arith_overflow;
    case StdException::underflow:
      return rts::arith_underflow;
    case StdException::loss_of_precision:
      return rts::arith_loss_of_precision;
    case StdException::divide_by_zero:
      return rts::arith_divide_by_zero;
    case StdException::denormal:
      return rts::arith_denormal;
    case StdException::ratio_zero_denominator:
      return rts::arith_ratio_zero_denominator;
    case StdException::non_termination:
      return rts::non_termination;
  }
  throw std::invalid_argument("kiv::exception_value: not a standard exception");
}

void raise(StdException e) { rts::raise(exception_value(e)); }

namespace {
Ref raise_value(Ref exception) { rts::raise(exception); }
}  // namespace

// A suspension that never gets a value: each demand runs raise_value again.
Ref raising(Ref exception) { return rts::thunk<raise_value>(exception); }
Ref raising(StdException e) { return raising(exception_value(e)); }

Outcome try_force(Ref r) {
  try {
    return Outcome{force(r), {}};
  } catch (const LangException& e) {
    return Outcome{Ref{0}, e.what()};
  }
}

}  // namespace kiv
