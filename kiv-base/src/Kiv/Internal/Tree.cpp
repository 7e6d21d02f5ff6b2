// Module Kiv.Internal.Tree: the selectors of rose trees.
#include "Kiv/Internal/Tree.hpp"

namespace Kiv::Internal::Tree {

rts::Ref rootLabel(rts::Ref t) { return rts::field(rts::eval(t).obj(), Node_slot[0]); }
rts::Ref subForest(rts::Ref t) { return rts::field(rts::eval(t).obj(), Node_slot[1]); }
constinit const rts::Ref rootLabel_closure = RTS_FUN(rootLabel);
constinit const rts::Ref subForest_closure = RTS_FUN(subForest);

}  // namespace Kiv::Internal::Tree
