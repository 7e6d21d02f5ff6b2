// Module Data.Array.IO.Internals: the mutable unboxed arrays of IO, their records
// MArray IOUArray T IO for the 17 element types, their identity and their conversions.
#pragma once

#include "Data/Array/Base/Unboxed.hpp"
#include "Data/Array/IO/Internals.data.hpp"
#include "rts/rts.hpp"

namespace Data::Array::IO::Internals {

/*
 * An IOUArray is an STUArray of the real world's state: the same object, so wrapping and
 * unwrapping cost nothing, and every operation of the records MArray IOUArray T IO takes the steps
 * of its ST counterpart.  The one difference is the newArray_ slot, which holds the record's own
 * unsafeNewArray_: an IO array from newArray_ is not cleared.  The records themselves
 * (MArray_IOUArray_Word8_IO, ...) are generated with the ST ones (Data/Array/Base/Unboxed.hpp).
 */

/// Eq (IOUArray i e): == is the == of Eq (STUArray s i e); /= its negation.  Both evaluate the
/// first array, then the second, and compare only which byte array they hold.
rts::Ref Eq_IOUArray_op_slash_eq(rts::Ref a, rts::Ref b);
extern const rts::Ref Eq_IOUArray_op_slash_eq_closure;
extern const rts::Ref Eq_IOUArray;

/// castIOUArray: the same array at another element type; bounds, count and bytes unchanged (the
/// count goes on counting elements of the old type).
rts::Ref castIOUArray(rts::Ref arr, rts::World);
/// unsafeThawIOUArray: a mutable array over the immutable array's own bytes (shared, not copied).
rts::Ref unsafeThawIOUArray(rts::Ref arr, rts::World);
/// thawIOUArray: a mutable array over a copy of every byte of the immutable array's byte array.
rts::Ref thawIOUArray(rts::Ref arr, rts::World);
/// unsafeFreezeIOUArray: an immutable array over the mutable array's own bytes.
rts::Ref unsafeFreezeIOUArray(rts::Ref arr, rts::World);
extern const rts::Ref castIOUArray_closure, unsafeThawIOUArray_closure, thawIOUArray_closure,
    unsafeFreezeIOUArray_closure;

}  // namespace Data::Array::IO::Internals
