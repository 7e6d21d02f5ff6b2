// Module Kiv.Types: the data types every compiled value rests on.
#pragma once

#include "Kiv/Types.data.hpp"
#include "rts/rts.hpp"

namespace Kiv::Types {

// The Bool of a raw truth value (0 or 1): one table read, no branch.
inline rts::Ref isTrue_h(int64_t x) { return Bool_closure_tbl[x]; }
extern const rts::Ref isTrue_h_closure;

// Evidence selectors: evaluate the evidence box; the equality it proves has no run-time form.
void eq_sel(rts::Ref evidence);
void heq_sel(rts::Ref evidence);
void coercible_sel(rts::Ref evidence);

}  // namespace Kiv::Types
