// Module Kiv.Num.Backend: the back end selected at build time (Kiv.Num.Backend.Selected).
#pragma once

#include "Kiv/Num/Backend/Selected.hpp"

namespace Kiv::Num::Backend {
using namespace Selected;
}  // namespace Kiv::Num::Backend
