// Module Kiv.Tuple: unit, Solo and the tuples of 2 to 64 components (their data come from
// Tuple.data), and the pattern Solo.
#pragma once

#include "Kiv/Tuple.data.hpp"
#include "Kiv/Types.hpp"
#include "rts/rts.hpp"

namespace Kiv::Tuple {

// The pattern `Solo` used to build: a fresh MkSolo of the component, left unevaluated.
rts::Ref S_bSolo(rts::Ref x);
extern const rts::Ref S_bSolo_closure;

// The pattern `Solo` used to match: evaluates the scrutinee to its MkSolo and applies `cont` to the
// component as it is (unevaluated).  The pattern always matches, so `fail` is never used.
//   S_mSolo(MkSolo(x), k, f)   // k x
rts::Ref S_mSolo(rts::Ref scrutinee, rts::Ref cont, rts::Ref fail);
extern const rts::Ref S_mSolo_closure;

// The component of a Solo, evaluated: evaluates the Solo, then the component.
rts::Ref getSolo(rts::Ref solo);
extern const rts::Ref getSolo_closure;

}  // namespace Kiv::Tuple
