// Module Kiv.Prim.Ext: the calling thread's allocation counter.
#pragma once

#include <cstdint>

#include "rts/rts.hpp"

namespace Kiv::Prim::Ext {

/// The calling thread's allocation counter in bytes; it counts down as the thread allocates.
/// An IO action: the world token in, the counter out.
inline int64_t getThreadAllocationCounter_h(rts::World) { return rts::allocation_counter(); }

extern const rts::Ref getThreadAllocationCounter_h_closure;

}  // namespace Kiv::Prim::Ext
