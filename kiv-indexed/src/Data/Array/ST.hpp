// Module Data.Array.ST: running a state thread that builds an array, and returning the array
// without copying it.
#pragma once

#include "Data/Array/Base.hpp"
#include "rts/rts.hpp"

namespace Data::Array::ST {

/// runSTArray: runs a strict state thread that yields an STArray to its end and returns it as an
/// Array over the same slots, marked immutable in place.
rts::Ref runSTArray(rts::Ref action);
/// runSTUArray: the same for an STUArray: the UArray over the same bytes.
rts::Ref runSTUArray(rts::Ref action);
extern const rts::Ref runSTArray_closure, runSTUArray_closure;

}  // namespace Data::Array::ST
