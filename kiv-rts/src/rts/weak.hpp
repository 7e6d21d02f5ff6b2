// The finaliser thread of weak pointers and of the finalisers libraries register (Note [Weak
// pointers] in rts/weak.cpp).
#pragma once

namespace rts {

/// Starts the thread that runs the finalisers the collector queues, once; from then on no
/// finaliser runs inside an allocation.
void start_finalizer_thread();

/// Runs the finalisers of objects found dead so far and waits until the finaliser thread is idle
/// (tests, diagnostics).
void run_finalizers_now();

}  // namespace rts
