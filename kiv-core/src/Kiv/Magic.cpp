// Module Kiv.Magic: the function values of the shims; the shims themselves are inline in the
// header.
#include "Kiv/Magic.hpp"

namespace Kiv::Magic {

constinit const rts::Ref inline_closure = RTS_FUN(inline_);
constinit const rts::Ref noinline_closure = RTS_FUN(noinline);
constinit const rts::Ref lazy_closure = RTS_FUN(lazy);
constinit const rts::Ref oneShot_closure = RTS_FUN(oneShot);
constinit const rts::Ref runRW_h_closure = RTS_FUN(runRW_h<rts::Ref>);
constinit const rts::Ref dataToTag_h_closure = RTS_FUN(dataToTag_h);

}  // namespace Kiv::Magic
