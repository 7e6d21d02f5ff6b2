// Module Kiv.Internal.Semigroup: the semigroup wrappers Min, Max, First, Last and WrappedMonoid,
// each represented by the value it wraps, and Arg, a value beside the key that orders it.
#pragma once

#include "Kiv/Internal/Semigroup.data.hpp"
