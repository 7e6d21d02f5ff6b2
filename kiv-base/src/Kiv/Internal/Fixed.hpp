// Module Kiv.Internal.Fixed: fixed-point numbers, represented by the Integer they scale.
#pragma once

#include "Kiv/Internal/Fixed.data.hpp"
