// Module Data.Array.IO: moving raw bytes between a handle and a mutable byte array of IO.
#pragma once

#include "rts/rts.hpp"

namespace Data::Array::IO {

/// hGetArray (handle, IOUArray of bytes, count): reads up to count bytes into the start of the
/// array and yields how many came (0 at end of file; the rest of the array keeps its bytes).
/// hPutArray (handle, array, count): writes the array's first count bytes.  Both go through a
/// fresh buffer of count bytes.  A count of 0 does nothing, not even look at the handle; a count
/// below 0 or above the array's size raises the input/output error of kind InvalidArgument at
/// "hGetArray" or "hPutArray", description "illegal buffer size <count>" (a negative count in
/// parentheses), before anything is read or written.
rts::Ref hGetArray(rts::Ref h, rts::Ref arr, rts::Ref count, rts::World);
rts::Ref hPutArray(rts::Ref h, rts::Ref arr, rts::Ref count, rts::World);
extern const rts::Ref hGetArray_closure, hPutArray_closure;

}  // namespace Data::Array::IO
