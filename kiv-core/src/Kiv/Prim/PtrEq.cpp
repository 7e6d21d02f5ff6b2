// Module Kiv.Prim.PtrEq: the function values of the pointer-identity tests.
#include "Kiv/Prim/PtrEq.hpp"

namespace Kiv::Prim::PtrEq {

#define KIV_PTR_EQ_DEFINE(name) constinit const rts::Ref name##_closure = RTS_FUN(name);
KIV_PTR_EQ_MEMBERS(KIV_PTR_EQ_DEFINE)
#undef KIV_PTR_EQ_DEFINE

}  // namespace Kiv::Prim::PtrEq
