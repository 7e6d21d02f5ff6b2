// Module Kiv.Num.Backend.Selected: the back end bound to the whole library when it is built.
#pragma once

/*
 * One back end serves every caller of the library; the build chooses it, and nothing switches at
 * run time.  Every layer above names its operations through Kiv::Num::Backend (or Selected), which
 * is an alias of the chosen namespace, so the operations inline as if called directly.
 */
#ifdef KIV_ARITH_NATIVE
// The library's layers built over the native back end (kiv-arith-native, for the tests): no GMP.
#include "Kiv/Num/Backend/Native.hpp"

namespace Kiv::Num::Backend {
// This alias is the module Selected itself, not a short name for Native: it keeps its name.
namespace Selected = Native;
}  // namespace Kiv::Num::Backend
#else
#include "Kiv/Num/Backend/GMP.hpp"

namespace Kiv::Num::Backend {
// This alias is the module Selected itself, not a short name for GMP: it keeps its name.
namespace Selected = GMP;
}  // namespace Kiv::Num::Backend
#endif
