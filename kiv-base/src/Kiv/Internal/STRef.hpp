// Module Kiv.Internal.STRef: mutable references of state threads, and of IO (an IORef is the
// STRef of the real world's state).
#pragma once

#include "Kiv/Internal/STRef.data.hpp"
#include "rts/rts.hpp"

namespace Kiv::Internal::STRef {

/*
 * An STRef is a box around the run-time layer's mutable variable.  The value is stored as it is
 * given, unevaluated; modifySTRef stores the suspended f x, modifySTRef' evaluates f x first (so a
 * long run of modifications builds no chain of suspensions).
 */
rts::Ref newSTRef(rts::Ref x, rts::World);
rts::Ref readSTRef(rts::Ref r, rts::World);
rts::Ref writeSTRef(rts::Ref r, rts::Ref x, rts::World);
rts::Ref modifySTRef(rts::Ref r, rts::Ref f, rts::World);
rts::Ref modifySTRef_p(rts::Ref r, rts::Ref f, rts::World);
extern const rts::Ref newSTRef_closure, readSTRef_closure, writeSTRef_closure, modifySTRef_closure,
    modifySTRef_p_closure;

}  // namespace Kiv::Internal::STRef
