// Module Kiv.Prim.Ext: the function value of getThreadAllocationCounter#.
#include "Kiv/Prim/Ext.hpp"

namespace Kiv::Prim::Ext {

constinit const rts::Ref getThreadAllocationCounter_h_closure =
    RTS_FUN(getThreadAllocationCounter_h);

}  // namespace Kiv::Prim::Ext
