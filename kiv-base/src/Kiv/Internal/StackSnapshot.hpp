// Module Kiv.Internal.StackSnapshot: snapshots of language stacks, the box around the run-time
// layer's copy of a thread's stack.
#pragma once

#include "Kiv/Internal/StackSnapshot.data.hpp"
#include "rts/rts.hpp"

namespace Kiv::Internal::StackSnapshot {

/*
 * A StackSnapshot holds the topmost of the copies of a thread's stack chunks (cloneMyStack#,
 * cloneThreadStack#): fresh STACK objects linked by their underflow frames, which never change.
 */

/// cloneMyStack: the action giving a snapshot of the calling thread's stack, as it is where the
/// action runs.
rts::Ref cloneMyStack(rts::World);
/// cloneThreadStack: the action giving a snapshot of the stack of the thread a ThreadId names.  A
/// running thread is copied at its next poll, which the action waits for, interruptibly; a blocked
/// or ended thread at once.
rts::Ref cloneThreadStack(rts::Ref thread_id, rts::World);
extern const rts::Ref cloneMyStack_closure, cloneThreadStack_closure;

}  // namespace Kiv::Internal::StackSnapshot
