// The one place kiv-base ties an action to the death of an object, and runs a blocking call.
#pragma once

namespace Kiv::Internal::IO {

/// Calls fn(data) once, some time after the object whose base address is obj became unreachable.
/// The finaliser must not allocate on the collected heap nor raise.
void add_finalizer(const void* obj, void (*fn)(void* data), void* data);

/// Runs the finalisers of objects found dead by the last collection, now (tests, diagnostics).
void run_pending_finalizers();

}  // namespace Kiv::Internal::IO
