// Module Kiv.Types: isTrue# and the evidence selectors; the data types come from Types.data.
#include "Kiv/Types.hpp"

namespace Kiv::Types {

constinit const rts::Ref isTrue_h_closure = RTS_FUN(isTrue_h);

void eq_sel(rts::Ref evidence) { rts::eval(evidence); }
void heq_sel(rts::Ref evidence) { rts::eval(evidence); }
void coercible_sel(rts::Ref evidence) { rts::eval(evidence); }

}  // namespace Kiv::Types
