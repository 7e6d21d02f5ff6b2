// Module Kiv.Internal.Void: Void, the type without values, and absurd.
#pragma once

#include "Kiv/Internal/Void.data.hpp"
#include "rts/rts.hpp"

namespace Kiv::Internal::Void {

/// absurd: evaluates its argument, which can only fail; the failure propagates.  A value that
/// arrives anyway (only an unsafe coercion can make one) is a panic.
rts::Ref absurd(rts::Ref v);
extern const rts::Ref absurd_closure;

}  // namespace Kiv::Internal::Void
