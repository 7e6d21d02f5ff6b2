// Module Kiv.Classes: the function values of floor division and modulus.
#include "Kiv/FloorDiv.hpp"

namespace Kiv::Classes {

// constinit forces constant initialization, so every function value here is ready before any
// dynamic initializer runs and can be used from other files' static constructors.
constinit const rts::Ref divInt_h_closure = RTS_FUN(divInt_h);
constinit const rts::Ref modInt_h_closure = RTS_FUN(modInt_h);
// Its calls give quotient and modulus together as a std::tuple from one division, quotient first.
constinit const rts::Ref divModInt_h_closure = RTS_FUN(divModInt_h);
constinit const rts::Ref divInt8_h_closure = RTS_FUN(divInt8_h);
constinit const rts::Ref modInt8_h_closure = RTS_FUN(modInt8_h);
// Accepts divisor -1 even at the minimum: divModInt8_h(-128, -1) gives (-128, 0).
constinit const rts::Ref divModInt8_h_closure = RTS_FUN(divModInt8_h);
constinit const rts::Ref divInt16_h_closure = RTS_FUN(divInt16_h);
constinit const rts::Ref modInt16_h_closure = RTS_FUN(modInt16_h);
constinit const rts::Ref divModInt16_h_closure = RTS_FUN(divModInt16_h);
constinit const rts::Ref divInt32_h_closure = RTS_FUN(divInt32_h);
constinit const rts::Ref modInt32_h_closure = RTS_FUN(modInt32_h);
constinit const rts::Ref divModInt32_h_closure = RTS_FUN(divModInt32_h);

}  // namespace Kiv::Classes
