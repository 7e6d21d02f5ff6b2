// Module Kiv.Internal.Complex: complex numbers, real part :+ imaginary part (both strict).
#pragma once

#include "Kiv/Internal/Complex.data.hpp"
