// Module Kiv.Internal.Thread: thread identifiers, starting a thread and killing one.
#pragma once

#include "Kiv/Internal/Thread.data.hpp"
#include "rts/rts.hpp"

namespace Kiv::Internal::Thread {

/*
 * A ThreadId is a box around the run-time layer's thread object (ThreadId ThreadId#), which stays
 * valid after the thread has ended: killing an ended thread does nothing.
 */

/// myThreadId: the running thread's identifier.
rts::Ref myThreadId(rts::World);
/// forkIO action: starts a thread that runs the action and returns its identifier at once.  The
/// thread starts in the caller's masking state.  An exception nothing in it catches ends that
/// thread alone and is reported on standard error ("kiv: uncaught exception in thread 7: ..."),
/// except ThreadKilled, the ordinary end of a thread that was killed.
rts::Ref forkIO(rts::Ref action, rts::World);
/// killThread t: raises ThreadKilled in t and returns once t has taken it (or has ended).  The
/// caller waits interruptibly; t takes it while unmasked or at an interruptible wait.  A thread
/// that kills itself raises at once.
rts::Ref killThread(rts::Ref thread_id, rts::World);
extern const rts::Ref myThreadId_closure, forkIO_closure, killThread_closure;

/// The thread object inside a ThreadId (evaluates it).
rts::ThreadObj* thread_object(rts::Ref thread_id);
/// Whether a raised value is ThreadKilled (as a SomeException or a bare AsyncException value).
bool is_thread_killed(rts::Ref raised);

}  // namespace Kiv::Internal::Thread
