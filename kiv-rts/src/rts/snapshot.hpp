// Snapshots of language stacks: a copy of the calling thread's stack or of another thread's, made
// while nobody changes it (Note [Stack snapshots] in rts/snapshot.cpp).
#pragma once

#include "rts/context.hpp"

namespace rts {

/// A copy of thread t's whole language stack, one fresh chunk per chunk, linked by their underflow
/// frames; it never changes afterwards.  The calling thread copies its own stack at once; another
/// thread's is copied while that thread cannot change it, which may mean waiting (interruptibly)
/// until it next polls.
Stack* clone_thread_stack(ThreadObj* t);

/// The words from p to the end of the collected object p lies in, or 0 when p lies in none (static
/// data, say): how far a reader of a copy may go.
size_t words_to_object_end(const void* p);

// The thread's side: makes the copies the calling thread has been asked for.  Called at polls and
// as it enters a blocking wait (rts/thread.cpp).
void serve_stack_requests(Context* c);
// Whether a request in a thread's exception queue asks for a copy of its stack.
bool is_stack_request(const Obj* request);

}  // namespace rts
