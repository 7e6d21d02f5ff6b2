// Module Kiv.Internal.Monoid: the monoid wrappers Dual, Sum, Product, All, Any, First and Last,
// each represented by the value it wraps (First and Last by an optional value).
#pragma once

#include "Kiv/Internal/Monoid.data.hpp"
