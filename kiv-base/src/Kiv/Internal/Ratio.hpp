// Module Kiv.Internal.Ratio: ratios, numerator :% denominator (both strict).
#pragma once

#include "Kiv/Internal/Ratio.data.hpp"
