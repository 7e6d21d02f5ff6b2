// Module Kiv.Internal.Enum: selectors of Enum and Bounded.
#include "Kiv/Internal/Enum.hpp"

namespace Kiv::Internal::Enum {

KIV_SELECTOR(succ, 0);
KIV_SELECTOR(pred, 1);
KIV_SELECTOR(toEnum, 2);
KIV_SELECTOR(fromEnum, 3);
KIV_SELECTOR(enumFrom, 4);
KIV_SELECTOR(enumFromThen, 5);
KIV_SELECTOR(enumFromTo, 6);
KIV_SELECTOR(enumFromThenTo, 7);
KIV_SELECTOR(minBound, 0);
KIV_SELECTOR(maxBound, 1);

}  // namespace Kiv::Internal::Enum
