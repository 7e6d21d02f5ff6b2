// Module Kiv.Internal.STM: the Functor, Applicative and Monad of transactions.
#pragma once

#include "Kiv/Internal/Base.hpp"
#include "rts/rts.hpp"

namespace Kiv::Internal::STM {

/*
 * A transaction step is, like an IO action, a function of the world token, run inside atomically
 * (rts::prim::atomically_h); its records are the IO operations under the STM records, as ST's are.
 */
extern const rts::StaticObj<4> Monad_STM_closure;
extern const rts::Ref Functor_STM, Applicative_STM, Monad_STM;

}  // namespace Kiv::Internal::STM
