// Module Kiv.Internal.Enum: the records of Enum and Bounded.
#pragma once

#include "Kiv/Internal/Enum.data.hpp"
#include "Kiv/Internal/Record.hpp"

namespace Kiv::Internal::Enum {

/*
 *   C:Enum     [succ][pred][toEnum][fromEnum][enumFrom][enumFromThen][enumFromTo][enumFromThenTo]
 *   C:Bounded  [minBound][maxBound]
 */
rts::Ref succ(rts::Ref e);
rts::Ref pred(rts::Ref e);
rts::Ref toEnum(rts::Ref e);
rts::Ref fromEnum(rts::Ref e);
rts::Ref enumFrom(rts::Ref e);
rts::Ref enumFromThen(rts::Ref e);
rts::Ref enumFromTo(rts::Ref e);
rts::Ref enumFromThenTo(rts::Ref e);
rts::Ref minBound(rts::Ref b);
rts::Ref maxBound(rts::Ref b);

}  // namespace Kiv::Internal::Enum
