// Snapshots of language stacks: the calling thread's, and another thread's copied while it cannot
// change it.
#define GC_THREADS
#define GC_NO_THREAD_REDIRECTS
#include "rts/snapshot.hpp"

#include <gc/gc.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "rts/gc.hpp"
#include "rts/prim.hpp"
#include "rts/thread.hpp"

namespace rts {

/*
 * Note [Stack snapshots]
 * ~~~~~~~~~~~~~~~~~~~~~~
 * A snapshot is a copy of a thread's whole language stack: one fresh STACK object per chunk, of the
 * chunk's size and holding the chunk's frames, the copies linked by their underflow frames as the
 * chunks are.  Nothing but the snapshot refers to the copies, so it never changes.  A thread
 * changes its own stack without any lock, so a copy is made only while its thread cannot change it:
 *
 *   - The calling thread copies its own stack at once (clone_stack).
 *   - A thread inside a BlockedScope leaves its stack alone until the scope ends, and entering and
 *     leaving the scope take its control lock (`stack_still`, `still_epoch`); a thread that has
 *     ended changes its stack no more.  Another thread copies such a stack itself: it measures the
 *     chunks under the lock, allocates the copies without it (an allocation may start a
 *     collection, which must not find other threads waiting for a lock we hold), and copies the
 *     words under the lock again if the thread is still in the same wait; otherwise it starts
 *     over.
 *   - A running thread is asked.  The request joins the queue of its asynchronous exceptions, so
 *     its next poll (every evaluation of a thunk polls) finds it, and the thread makes the copy
 *     itself, whatever its masking state.  Entering a BlockedScope serves the requests already
 *     queued, and no request is queued to a thread inside one, so a waiting thread never finds a
 *     request in its queue, where its interruptible wait would take it for an exception.  The
 *     requester waits as a thrower does (killThread#), interruptibly; interrupted, it withdraws its
 *     request unless the thread has taken it.  A thread that ends releases the requests still
 *     queued without a copy, and their requesters copy the ended thread's stack themselves.
 *
 * A request is [info][next][the copy][requester's thread object][state], laid out as a queued
 * exception (rts/thread.cpp) and told apart by its info table.  A running thread that evaluates
 * nothing (a long loop of plain C++) is copied when it next polls or waits, as it would take an
 * exception then.
 */

namespace {

struct PlainInfoTable {
  StdInfo std;
  Info info;
};
constinit const PlainInfoTable stack_request_table = {{3, 1, MUT_PRIM, 0}, {nullptr}};
// The states of a request; kTaken is also what an ending thread leaves in every queued request.
constexpr Word kQueued = 0, kTaken = 1, kWithdrawn = 2, kServing = 3;

std::atomic_ref<Word> request_state(Obj* r) { return std::atomic_ref<Word>(payload(r)[3]); }
Word& request_next(Obj* r) { return payload(r)[0]; }

Obj* new_request(ThreadObj* requester) {
  Obj* o = alloc(kHeaderWords + 4);
  init_field(o, 0, Ref{0});
  init_field(o, 1, Ref{0});
  init_field(o, 2, Ref::make(requester, 0));
  init_raw(o, 3, kQueued);
  o->info.store(&stack_request_table.info, std::memory_order_release);
  return o;
}

// Whether t's stack stays as it is while we hold its control lock.
bool still(ThreadControl* tc, ThreadObj* t) {
  uint16_t w = std::atomic_ref<uint16_t>(t->what_next).load(std::memory_order_acquire);
  return tc->stack_still || tc->finished || w == ThreadComplete || w == ThreadKilled;
}

// A chunk of a stack, its info and size, and the words its frames use: all that the copy is
// allocated from, read while the chunk cannot change.
struct Chunk {
  Stack* chunk;
  const Info* info;
  uint32_t size;
  size_t used;
};

// The chunks of the stack whose topmost chunk is `top`, top first.
std::vector<Chunk> chunks_of(Stack* top) {
  std::vector<Chunk> out;
  for (Stack* s = top;;) {
    out.push_back(
        {s, s->info.load(std::memory_order_relaxed), s->stack_size, size_t(s->end() - s->sp)});
    Word* last = s->end() - 2;
    if (s->sp > last || reinterpret_cast<const Info*>(last[0]) != underflow_frame_info()) break;
    s = reinterpret_cast<Stack*>(last[1]);
  }
  return out;
}

// Fresh chunks of the sizes of `plan`'s, in `copies`.  The chunks themselves are not read: their
// thread may have left its wait meanwhile and dropped them.
void allocate_copies(const std::vector<Chunk>& plan, RefVector& copies) {
  for (const Chunk& c : plan) {
    auto* s = reinterpret_cast<Stack*>(alloc(sizeof(Stack) / sizeof(Word) + c.size));
    s->info.store(c.info, std::memory_order_relaxed);
    s->stack_size = c.size;
    s->sp = s->end();
    copies.push_back(Ref::make(s, 0));
  }
}

// Copies the frames of the chunks of `plan` into `copies` and links the copies; gives the top one.
Stack* copy_frames(const std::vector<Chunk>& plan, const RefVector& copies) {
  for (size_t i = 0; i < plan.size(); i++) {
    Stack* from = plan[i].chunk;
    auto* to = reinterpret_cast<Stack*>(copies[i].obj());
    to->sp = to->end() - plan[i].used;
    std::copy(from->end() - plan[i].used, from->end(), to->sp);
    if (i + 1 < plan.size()) to->end()[-1] = copies[i + 1].bits;
  }
  return reinterpret_cast<Stack*>(copies[0].obj());
}

}  // namespace

size_t words_to_object_end(const void* p) {
  void* base = GC_base(const_cast<void*>(p));
  if (base == nullptr) return 0;
  return (static_cast<const char*>(base) + GC_size(base) - static_cast<const char*>(p)) /
         sizeof(Word);
}

bool is_stack_request(const Obj* request) {
  return request->info_relaxed() == &stack_request_table.info;
}

void serve_stack_requests(Context* c) {
  ThreadObj* t = c->tso;
  ThreadControl* tc = thread_control(t);
  Obj* taken = nullptr;  // the requests taken out of the queue, linked through `next`
  {
    std::lock_guard<std::mutex> lock(tc->mutex);
    Word* link = &t->blocked_exceptions.bits;
    while (*link != 0) {
      Obj* r = reinterpret_cast<Obj*>(*link);
      if (!is_stack_request(r)) {
        link = &request_next(r);
        continue;
      }
      std::atomic_ref<Word>(*link).store(request_next(r), std::memory_order_release);
      request_state(r).store(kServing, std::memory_order_relaxed);
      request_next(r) = reinterpret_cast<Word>(taken);
      taken = r;
      tc->stack_requests.fetch_sub(1, std::memory_order_relaxed);
    }
  }
  // The copies are made without the lock: each allocates.
  while (taken != nullptr) {
    Obj* r = taken;
    taken = reinterpret_cast<Obj*>(request_next(r));
    payload(r)[1] = reinterpret_cast<Word>(clone_stack(c));
    request_state(r).store(kTaken, std::memory_order_release);
    unpark(thread_control(reinterpret_cast<ThreadObj*>(field(r, 2).obj())));
  }
}

Stack* clone_thread_stack(ThreadObj* t) {
  Context* c = ctx();
  if (t == c->tso) return clone_stack(c);
  ThreadControl* tc = thread_control(t);
  for (;;) {
    Obj* request = new_request(c->tso);
    std::vector<Chunk> plan;
    uint64_t epoch = 0;
    bool queued = false;
    {
      std::lock_guard<std::mutex> lock(tc->mutex);
      if (still(tc, t)) {
        plan = chunks_of(t->stack);
        epoch = tc->still_epoch;
      } else {
        // At the end of the queue, as throw_to queues an exception.
        Word* link = &t->blocked_exceptions.bits;
        while (*link != 0) link = &request_next(reinterpret_cast<Obj*>(*link));
        std::atomic_ref<Word>(*link).store(reinterpret_cast<Word>(request),
                                           std::memory_order_release);
        tc->stack_requests.fetch_add(1, std::memory_order_release);
        queued = true;
      }
    }
    if (!queued) {
      RefVector copies;
      allocate_copies(plan, copies);
      std::lock_guard<std::mutex> lock(tc->mutex);
      if (still(tc, t) && tc->still_epoch == epoch) return copy_frames(plan, copies);
      continue;  // the thread left its wait meanwhile
    }
    ThreadControl* self = thread_control(c->tso);
    bool taken;
    {
      BlockedScope blocked(BlockedOnMsgThrowTo, Ref::make(t, 0), wake_parked, self);
      taken = park(self, blocked, [&] {
        return request_state(request).load(std::memory_order_acquire) == kTaken;
      });
    }
    if (taken) {
      Ref copy = field(request, 1);
      if (!copy.null()) return reinterpret_cast<Stack*>(copy.obj());
      continue;  // the thread ended before it made the copy
    }
    {
      std::lock_guard<std::mutex> lock(tc->mutex);
      if (request_state(request).load(std::memory_order_relaxed) == kQueued) {
        Word* link = &t->blocked_exceptions.bits;
        while (*link != reinterpret_cast<Word>(request))
          link = &request_next(reinterpret_cast<Obj*>(*link));
        std::atomic_ref<Word>(*link).store(request_next(request), std::memory_order_release);
        request_state(request).store(kWithdrawn, std::memory_order_relaxed);
        tc->stack_requests.fetch_sub(1, std::memory_order_relaxed);
      }
    }
    interruption_point();
  }
}

}  // namespace rts

namespace rts::prim {

Ref cloneMyStack_h(World) { return Ref::make(clone_stack(ctx()), 0); }

Ref cloneThreadStack_h(Ref thread, World) {
  return Ref::make(clone_thread_stack(reinterpret_cast<ThreadObj*>(thread.obj())), 0);
}

}  // namespace rts::prim
