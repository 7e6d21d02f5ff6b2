// Module Data.Array.Storable.Internals: mutable arrays of IO in pinned memory that foreign code can
// be given the address of.
#pragma once

#include "Data/Array/Storable/Internals.data.hpp"
#include "rts/rts.hpp"

namespace Data::Array::Storable::Internals {

/*
 * A StorableArray holds its bounds, its count and a foreign pointer to its memory; element k lives
 * at the memory's address + k * sizeOf, read and written by the element's Storable record.  Memory
 * made here is a pinned block of the heap, released by the collector once no foreign pointer to it
 * remains; every access runs with the foreign pointer kept alive.
 *
 * The byte size count * sizeOf is checked before anything is allocated: a negative size raises
 * "mallocForeignPtrBytes: size must be >= 0" and one past the largest Int raises
 * "mallocForeignPtrBytes: size overflow"; in both cases nothing is allocated or written.
 */

/// MArray StorableArray e IO, given the Storable record of e.
rts::Ref MArray_StorableArray_IO(rts::Ref storable);
/// withStorableArray (array, f): f's action on the memory's address, the memory kept alive until
/// it finishes.  touchStorableArray (array): keeps the array referenced up to this point.
rts::Ref withStorableArray(rts::Ref arr, rts::Ref f, rts::World);
rts::Ref touchStorableArray(rts::Ref arr, rts::World);
/// unsafeForeignPtrToStorableArray (Ix, foreign pointer, bounds): an array over that memory, its
/// count the suspended rangeSize of the bounds.  Nothing checks that the memory is large enough.
rts::Ref unsafeForeignPtrToStorableArray(rts::Ref ix, rts::Ref fp, rts::Ref bounds, rts::World);
extern const rts::Ref MArray_StorableArray_IO_closure, withStorableArray_closure,
    touchStorableArray_closure, unsafeForeignPtrToStorableArray_closure;

}  // namespace Data::Array::Storable::Internals
