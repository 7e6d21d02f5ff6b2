// Module Kiv.Internal.IORef: mutable references of IO.  An IORef is represented by the STRef of
// the real world's state it wraps, so each operation is the STRef one.
#pragma once

#include "Kiv/Internal/IORef.data.hpp"
#include "Kiv/Internal/STRef.hpp"

namespace Kiv::Internal::IORef {

inline rts::Ref newIORef(rts::Ref x, rts::World w) { return STRef::newSTRef(x, w); }
inline rts::Ref readIORef(rts::Ref r, rts::World w) { return STRef::readSTRef(r, w); }
inline rts::Ref writeIORef(rts::Ref r, rts::Ref x, rts::World w) {
  return STRef::writeSTRef(r, x, w);
}
inline rts::Ref modifyIORef(rts::Ref r, rts::Ref f, rts::World w) {
  return STRef::modifySTRef(r, f, w);
}
inline rts::Ref modifyIORef_p(rts::Ref r, rts::Ref f, rts::World w) {
  return STRef::modifySTRef_p(r, f, w);
}
// The function values are the STRef ones.
inline const rts::Ref& newIORef_closure = STRef::newSTRef_closure;
inline const rts::Ref& readIORef_closure = STRef::readSTRef_closure;
inline const rts::Ref& writeIORef_closure = STRef::writeSTRef_closure;
inline const rts::Ref& modifyIORef_closure = STRef::modifySTRef_closure;
inline const rts::Ref& modifyIORef_p_closure = STRef::modifySTRef_p_closure;

}  // namespace Kiv::Internal::IORef
