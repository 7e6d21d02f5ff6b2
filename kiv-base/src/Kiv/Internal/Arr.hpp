// Module Kiv.Internal.Arr: boxed arrays over any index type, immutable (Array) and mutable in a
// state thread (STArray).
#pragma once

#include <cstdint>

#include "Kiv/Internal/Arr.data.hpp"
#include "Kiv/Internal/Ix.hpp"
#include "rts/rts.hpp"

namespace Kiv::Internal::Arr {

/*
 * Both records hold their bounds evaluated, the element count n (the rangeSize of the bounds) as
 * a raw integer, and the run-time layer's array of n element references:
 *
 *   Array   l u n (Array# e)                STArray  l u n (MutableArray# s e)
 *
 * Elements are stored as they are given, unevaluated, and copies copy references: nothing here
 * evaluates an element.  Offsets are 0-based boxed Ints; the operations whose names begin with
 * `unsafe` test no offset.  A slot that was never given an element holds arrEleBottom.
 */

/// The placeholder of a slot without an element: evaluating it raises
/// "(Array.!): undefined array element" (no call stack), on every evaluation.
extern const rts::Ref arrEleBottom;
/// The error of bounds whose rangeSize is negative: evaluating it raises "Negative range size"
/// (no call stack).
extern const rts::Ref negRange;

/// rangeSize of the bounds through the Ix record; a negative size raises negRange.
int64_t safeRangeSize(rts::Ref ix, rts::Ref bounds);

// ---- Immutable arrays ---------------------------------------------------------------------------

/// bounds: the pair (lower, upper).  numElements: the count, a boxed Int.
rts::Ref bounds(rts::Ref arr);
rts::Ref numElements(rts::Ref arr);
/// unsafeAt: the element at the offset, as stored.
rts::Ref unsafeAt(rts::Ref arr, rts::Ref offset);
/// unsafeArray (Ix record, bounds, list of (offset, element)): a new array with every listed
/// element at its offset (the last pair of an offset wins) and arrEleBottom elsewhere.  Evaluates
/// the bounds, then each pair and its offset in list order.
rts::Ref unsafeArray(rts::Ref ix, rts::Ref bounds, rts::Ref ies);
/// unsafeReplace (array, list): a copy of the array with the listed elements stored.
rts::Ref unsafeReplace(rts::Ref arr, rts::Ref ies);
/// unsafeAccum (f, array, list of (offset, x)): a copy in which, pair by pair, the element v at
/// the offset has become the suspended f v x.
rts::Ref unsafeAccum(rts::Ref f, rts::Ref arr, rts::Ref ies);
/// unsafeAccumArray (Ix record, f, initial, bounds, list): every element starts as the initial
/// element (one shared value, unevaluated) and is accumulated as by unsafeAccum.
rts::Ref unsafeAccumArray(rts::Ref ix, rts::Ref f, rts::Ref initial, rts::Ref bounds, rts::Ref ies);
extern const rts::Ref bounds_closure, numElements_closure, unsafeAt_closure, unsafeArray_closure,
    unsafeReplace_closure, unsafeAccum_closure, unsafeAccumArray_closure;

// ---- Mutable arrays: actions of a state thread (the world token last) ---------------------------

/// newSTArray (Ix record, bounds, initial element): n slots holding the initial element.
/// Evaluates the bounds; a negative rangeSize raises negRange before anything is allocated.
rts::Ref newSTArray(rts::Ref ix, rts::Ref bounds, rts::Ref initial, rts::World);
/// boundsSTArray and numElementsSTArray: plain functions of the array.
rts::Ref boundsSTArray(rts::Ref marr);
rts::Ref numElementsSTArray(rts::Ref marr);
/// unsafeReadSTArray / unsafeWriteSTArray: evaluate the array, then the offset; the element is
/// read and stored as it is.
rts::Ref unsafeReadSTArray(rts::Ref marr, rts::Ref offset, rts::World);
rts::Ref unsafeWriteSTArray(rts::Ref marr, rts::Ref offset, rts::Ref e, rts::World);
/// freezeSTArray: a new Array of the references the slots hold now, unaffected by later writes.
rts::Ref freezeSTArray(rts::Ref marr, rts::World);
/// unsafeFreezeSTArray: an Array over the same slots, marked immutable in place.
rts::Ref unsafeFreezeSTArray(rts::Ref marr, rts::World);
/// thawSTArray: a new STArray of the array's references.  unsafeThawSTArray: the same slots.
rts::Ref thawSTArray(rts::Ref arr, rts::World);
rts::Ref unsafeThawSTArray(rts::Ref arr, rts::World);
extern const rts::Ref newSTArray_closure, boundsSTArray_closure, numElementsSTArray_closure,
    unsafeReadSTArray_closure, unsafeWriteSTArray_closure, freezeSTArray_closure,
    unsafeFreezeSTArray_closure, thawSTArray_closure, unsafeThawSTArray_closure;

}  // namespace Kiv::Internal::Arr
