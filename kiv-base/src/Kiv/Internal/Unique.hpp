// Module Kiv.Internal.Unique: unique values, represented by an Integer.
#pragma once

#include "Kiv/Internal/Unique.data.hpp"
