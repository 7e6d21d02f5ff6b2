// Module Kiv.Internal.Ord: Down, the reversed order, represented by the value it wraps.
#pragma once

#include "Kiv/Internal/Ord.data.hpp"
