// Module Kiv.Internal.IOArray: boxed mutable arrays of IO.  An IOArray is represented by the
// STArray of the real world's state it wraps, so each operation is the STArray one.
#pragma once

#include "Kiv/Internal/Arr.hpp"
#include "Kiv/Internal/IOArray.data.hpp"

namespace Kiv::Internal::IOArray {

/// newIOArray (Ix record, bounds, initial element): as newSTArray.
inline rts::Ref newIOArray(rts::Ref ix, rts::Ref b, rts::Ref initial, rts::World w) {
  return Arr::newSTArray(ix, b, initial, w);
}
/// unsafeReadIOArray / unsafeWriteIOArray (array, 0-based offset): no offset test.
inline rts::Ref unsafeReadIOArray(rts::Ref marr, rts::Ref offset, rts::World w) {
  return Arr::unsafeReadSTArray(marr, offset, w);
}
inline rts::Ref unsafeWriteIOArray(rts::Ref marr, rts::Ref offset, rts::Ref e, rts::World w) {
  return Arr::unsafeWriteSTArray(marr, offset, e, w);
}
/// boundsIOArray: the pair (lower, upper).
inline rts::Ref boundsIOArray(rts::Ref marr) { return Arr::boundsSTArray(marr); }

// The function values are the STArray ones.
inline const rts::Ref& newIOArray_closure = Arr::newSTArray_closure;
inline const rts::Ref& unsafeReadIOArray_closure = Arr::unsafeReadSTArray_closure;
inline const rts::Ref& unsafeWriteIOArray_closure = Arr::unsafeWriteSTArray_closure;
inline const rts::Ref& boundsIOArray_closure = Arr::boundsSTArray_closure;

}  // namespace Kiv::Internal::IOArray
