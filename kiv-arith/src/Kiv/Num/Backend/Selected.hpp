// Module Kiv.Num.Backend.Selected: the back end bound to the whole library when it is built.
#pragma once

/*
 * One back end serves every caller of the library; the build chooses it, and nothing switches at
 * run time.  Every layer above names its operations through Kiv::Num::Backend (or Selected), which
 * is an alias of the chosen namespace, so the operations inline as if called directly.
 */
#include "Kiv/Num/Backend/GMP.hpp"

namespace Kiv::Num::Backend {
namespace Selected = GMP;
}  // namespace Kiv::Num::Backend
