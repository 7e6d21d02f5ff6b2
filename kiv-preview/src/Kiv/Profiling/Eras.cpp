// Module Kiv.Profiling.Eras.
#include "Kiv/Profiling/Eras.hpp"

#include "Kiv/Tuple.hpp"
#include "Kiv/Types.hpp"
#include "rts/era.hpp"

namespace Kiv::Profiling::Eras {

using rts::Ref;

// Unboxing the Word argument evaluates it when the action runs, so a suspended argument is forced
// at that point, not when the action is built; the raw word then goes to the run-time layer's
// counter.
Ref setUserEra(Ref era, rts::World) {
  ::setUserEra(::Kiv::Types::unbox_word(era));
  return ::Kiv::Tuple::Unit;
}

Ref getUserEra(rts::World) { return ::Kiv::Types::W_h(::getUserEra()); }

Ref incrementUserEra(Ref amount, rts::World) {
  // The run-time layer returns the era after the addition, and it is boxed again; the word wraps,
  // so 2^64 - 1 plus 2 gives 1.
  return ::Kiv::Types::W_h(::incrementUserEra(::Kiv::Types::unbox_word(amount)));
}

constinit const Ref setUserEra_closure = RTS_FUN(setUserEra);
constinit const Ref getUserEra_closure = RTS_FUN(getUserEra);
constinit const Ref incrementUserEra_closure = RTS_FUN(incrementUserEra);

}  // namespace Kiv::Profiling::Eras
