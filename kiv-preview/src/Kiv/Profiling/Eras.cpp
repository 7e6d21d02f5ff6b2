// Module Kiv.Profiling.Eras.
#include "Kiv/Profiling/Eras.hpp"

#include "Kiv/Tuple.hpp"
#include "Kiv/Types.hpp"
#include "rts/era.hpp"

namespace Kiv::Profiling::Eras {

using rts::Ref;

namespace {
uint64_t word(Ref w) { return rts::raw_field(rts::eval(w).obj(), ::Kiv::Types::W_h_slot[0]); }
}  // namespace

Ref setUserEra(Ref era, rts::World) {
  ::setUserEra(word(era));
  return ::Kiv::Tuple::Unit;
}

Ref getUserEra(rts::World) { return ::Kiv::Types::W_h(::getUserEra()); }

Ref incrementUserEra(Ref amount, rts::World) {
  return ::Kiv::Types::W_h(::incrementUserEra(word(amount)));
}

constinit const Ref setUserEra_closure = RTS_FUN(setUserEra);
constinit const Ref getUserEra_closure = RTS_FUN(getUserEra);
constinit const Ref incrementUserEra_closure = RTS_FUN(incrementUserEra);

}  // namespace Kiv::Profiling::Eras
