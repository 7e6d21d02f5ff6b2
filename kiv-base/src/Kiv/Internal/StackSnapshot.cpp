// Module Kiv.Internal.StackSnapshot: taking snapshots of stacks.
#include "Kiv/Internal/StackSnapshot.hpp"

#include "Kiv/Internal/Thread.hpp"

namespace Kiv::Internal::StackSnapshot {

using rts::Ref;

Ref cloneMyStack(rts::World w) { return StackSnapshot(rts::prim::cloneMyStack_h(w)); }
Ref cloneThreadStack(Ref thread_id, rts::World w) {
  // The thread object stays reachable from the box, which this frame holds.
  Ref thread = Thread::ThreadId_field<0>(rts::eval(thread_id));
  return StackSnapshot(rts::prim::cloneThreadStack_h(thread, w));
}

constinit const Ref cloneMyStack_closure = RTS_FUN(cloneMyStack);
constinit const Ref cloneThreadStack_closure = RTS_FUN(cloneThreadStack);

}  // namespace Kiv::Internal::StackSnapshot
