// Module Kiv.Internal.ST: strict state threads, run inside pure code.
#pragma once

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/ST.data.hpp"
#include "rts/rts.hpp"

namespace Kiv::Internal::ST {

/*
 * An ST action is, like an IO action, a function of the state token (rts::World): running it
 * performs its steps in order on the calling thread.  runST runs one to its end when its result is
 * demanded, so a state thread is a pure computation to its caller; nothing of the thread's state
 * can escape except through the result.
 */

/// runST: the result of running the action, computed when demanded.
rts::Ref runST(rts::Ref action);
extern const rts::Ref runST_closure;

/// Functor, Applicative and Monad of ST s: the IO operations under the ST records.
extern const rts::Ref Functor_ST, Applicative_ST, Monad_ST;
extern const rts::StaticObj<4> Monad_ST_closure;

}  // namespace Kiv::Internal::ST
