// Module Kiv.Internal.Types: boxes of the sized machine numbers (Int8 .. Word64), of addresses
// (Ptr, FunPtr) and of stable pointers (StablePtr).  Everything is generated from Types.data:
// I8# .. W64#, Ptr, FunPtr and StablePtr are the constructor functions, each storing its raw value
// in one word.
#pragma once

#include "Kiv/Internal/Types.data.hpp"
