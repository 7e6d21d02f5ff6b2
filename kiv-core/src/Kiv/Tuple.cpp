// Module Kiv.Tuple: the pattern Solo and getSolo; the tuple types themselves are generated.
#include "Kiv/Tuple.hpp"

namespace Kiv::Tuple {

rts::Ref S_bSolo(rts::Ref x) { return MkSolo(x); }
constinit const rts::Ref S_bSolo_closure = RTS_FUN(S_bSolo);

rts::Ref S_mSolo(rts::Ref scrutinee, rts::Ref cont, rts::Ref) {
  rts::Ref s = rts::eval(scrutinee);
  return rts::apply(cont, rts::field(s.obj(), MkSolo_slot[0]));
}
constinit const rts::Ref S_mSolo_closure = RTS_FUN(S_mSolo);

rts::Ref getSolo(rts::Ref solo) {
  rts::Ref s = rts::eval(solo);
  return rts::eval(rts::field(s.obj(), MkSolo_slot[0]));
}
constinit const rts::Ref getSolo_closure = RTS_FUN(getSolo);

}  // namespace Kiv::Tuple
