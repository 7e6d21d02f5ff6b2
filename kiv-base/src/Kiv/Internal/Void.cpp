// Module Kiv.Internal.Void: absurd.
#include "Kiv/Internal/Void.hpp"

namespace Kiv::Internal::Void {

rts::Ref absurd(rts::Ref v) {
  // Evaluating first lets the argument's own failure propagate; the panic is reached only
  // otherwise.
  rts::demand(v);
  rts::panic("absurd: a value of the type without values");
}
constinit const rts::Ref absurd_closure = RTS_FUN(absurd);

}  // namespace Kiv::Internal::Void
