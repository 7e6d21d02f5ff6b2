// The one place kiv-base ties an action to the death of an object, and runs a blocking call.
#pragma once

namespace Kiv::Internal::IO {

/// Calls fn(data) once, some time after the object whose base address is obj became unreachable.
/// It runs on the run-time layer's finaliser thread, never inside an allocation, so it may take a
/// lock that the allocating code holds (it then waits for it, or better, leaves the work to the
/// lock's holder).  The finaliser must not allocate on the collected heap nor raise, nor wait on
/// anything outside the process: while it waits, no other finaliser runs.
void add_finalizer(const void* obj, void (*fn)(void* data), void* data);

/// Runs the finalisers of objects found dead by the last collection, and waits until those the
/// finaliser thread had taken have run too (tests, diagnostics).
void run_pending_finalizers();

}  // namespace Kiv::Internal::IO
