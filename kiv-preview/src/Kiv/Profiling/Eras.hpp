// Module Kiv.Profiling.Eras: reading, setting and advancing the user era.
#pragma once

#include "Kiv/Profiling/Eras.data.hpp"
#include "rts/rts.hpp"

namespace Kiv::Profiling::Eras {

/*
 * The user era is the run-time layer's one process-wide counter (Note [The user era] in
 * rts/era.hpp), which a profiling build stamps into every object it allocates.  Each action
 * evaluates its Word argument, calls the run-time layer's C function of the same name with the raw
 * word, and boxes a word it returns.  The module's table also gives the records of the library's
 * modules without operations (Data.Sum.Experimental, Data.Tuple.Experimental, Kiv.PrimOps,
 * Prelude.Experimental).
 *
 *   setUserEra(W# 4, w); incrementUserEra(W# 3, w)  ==>  W# 7;   getUserEra(w)  ==>  W# 7
 */

/// setUserEra era: sets the user era; yields ().
rts::Ref setUserEra(rts::Ref era, rts::World);
/// getUserEra: the user era, a Word.
rts::Ref getUserEra(rts::World);
/// incrementUserEra amount: adds the amount to the user era and yields the new era, a Word.
rts::Ref incrementUserEra(rts::Ref amount, rts::World);

extern const rts::Ref setUserEra_closure, getUserEra_closure, incrementUserEra_closure;

}  // namespace Kiv::Profiling::Eras
