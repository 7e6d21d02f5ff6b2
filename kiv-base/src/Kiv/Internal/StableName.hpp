// Module Kiv.Internal.StableName: the box of the run-time layer's stable name of an object.
#pragma once

#include "Kiv/Internal/StableName.data.hpp"
