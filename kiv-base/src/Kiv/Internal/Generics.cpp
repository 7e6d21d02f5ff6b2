// Module Kiv.Internal.Generics: selectors of the Generic record.
#include "Kiv/Internal/Generics.hpp"

namespace Kiv::Internal::Generics {

KIV_SELECTOR(from, 0);
KIV_SELECTOR(to, 1);
KIV_SELECTOR(from1, 0);
KIV_SELECTOR(to1, 1);

}  // namespace Kiv::Internal::Generics
