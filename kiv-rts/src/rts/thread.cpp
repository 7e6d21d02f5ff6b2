// Language threads: starting and ending them, throwing to them, blocking and waking, the registry.
#define GC_THREADS
#define GC_NO_THREAD_REDIRECTS
#include "rts/thread.hpp"

#include <gc/gc.h>
#include <pthread.h>

#include <cstdio>
#include <new>

#include "rts/eval.hpp"
#include "rts/fun.hpp"
#include "rts/gc.hpp"
#include "rts/snapshot.hpp"

namespace rts {

namespace {

struct PlainInfoTable {
  StdInfo std;
  Info info;
};

/*
 * A queued asynchronous exception: [info][next request][exception][thrower's thread object][state].
 * The state goes from kQueued to kTaken (the target raised it, or ended) or kWithdrawn (the thrower
 * was interrupted first); the thrower waits for it to leave kQueued.
 */
constinit const PlainInfoTable throw_request_table = {{3, 1, MUT_PRIM, 0}, {nullptr}};
constexpr Word kQueued = 0, kTaken = 1, kWithdrawn = 2;

Obj* new_throw_request(Ref exception, ThreadObj* thrower) {
  Obj* o = alloc(kHeaderWords + 4);
  init_field(o, 0, Ref{0});
  init_field(o, 1, exception);
  init_field(o, 2, Ref::make(thrower, 0));
  init_raw(o, 3, kQueued);
  o->info.store(&throw_request_table.info, std::memory_order_release);
  return o;
}
std::atomic_ref<Word> request_state(Obj* r) { return std::atomic_ref<Word>(payload(r)[3]); }
Obj* request_next(Obj* r) { return field(r, 0).obj(); }

std::atomic_ref<Word> queue_head(ThreadObj* t) {
  return std::atomic_ref<Word>(t->blocked_exceptions.bits);
}

// The registry of threads that have a control block, for listThreads#.  Never destroyed: threads
// may still run while the process exits.
std::mutex& registry_mutex() {
  static auto* m = new std::mutex;
  return *m;
}
RefVector& registry() {
  static auto* v = new RefVector;
  return *v;
}

bool has_ended(ThreadObj* t) {
  uint16_t w = std::atomic_ref<uint16_t>(t->what_next).load(std::memory_order_acquire);
  return w == ThreadComplete || w == ThreadKilled;
}

}  // namespace

ThreadControl* thread_control(ThreadObj* t) {
  std::atomic_ref<Word> slot(t->reserved);
  Word w = slot.load(std::memory_order_acquire);
  if (__builtin_expect(w != 0, 1)) return reinterpret_cast<ThreadControl*>(w);
  Obj* o = alloc((sizeof(ThreadControl) + sizeof(Word) - 1) / sizeof(Word));
  auto* tc = new (o) ThreadControl();
  Word expected = 0;
  if (!slot.compare_exchange_strong(expected, reinterpret_cast<Word>(tc),
                                    std::memory_order_acq_rel)) {
    return reinterpret_cast<ThreadControl*>(expected);  // another thread made it first
  }
  std::lock_guard<std::mutex> lock(registry_mutex());
  registry().push_back(Ref::make(t, 0));
  return tc;
}

/*
 * ---- Taking a queued exception ------------------------------------------------------------------
 */
void deliver_async(bool interruptible) {
  ThreadObj* t = ctx()->tso;
  ThreadControl* tc = thread_control(t);
  // Requests for a copy of the stack share the queue and are served whatever the masking state.
  if (tc->stack_requests.load(std::memory_order_acquire) != 0) serve_stack_requests(ctx());
  MaskState s = mask_state();
  if (s == MaskState::MaskedUninterruptible) return;
  if (s == MaskState::MaskedInterruptible && !interruptible) return;
  Ref exception;
  {
    std::lock_guard<std::mutex> lock(tc->mutex);
    // The oldest exception: a request for a copy that came since is passed over.
    Word* link = &t->blocked_exceptions.bits;
    while (*link != 0 && is_stack_request(reinterpret_cast<Obj*>(*link)))
      link = &payload(reinterpret_cast<Obj*>(*link))[0];
    if (*link == 0) return;
    Obj* r = reinterpret_cast<Obj*>(*link);
    std::atomic_ref<Word>(*link).store(reinterpret_cast<Word>(request_next(r)),
                                       std::memory_order_release);
    exception = field(r, 1);
    request_state(r).store(kTaken, std::memory_order_release);
    unpark(thread_control(reinterpret_cast<ThreadObj*>(field(r, 2).obj())));
  }
  throw AsyncException(exception);
}

/*
 * ---- Blocking and waking ------------------------------------------------------------------------
 */
BlockedScope::BlockedScope(WhyBlocked why, Ref on, void (*wake)(void*), void* arg)
    : c_(ctx()), self_(thread_control(c_->tso)) {
  ThreadObj* t = c_->tso;
  std::atomic_ref<Word>(t->blocked_on.bits).store(on.bits, std::memory_order_relaxed);
  std::atomic_ref<uint16_t>(t->why_blocked).store(why, std::memory_order_release);
  {
    std::lock_guard<std::mutex> lock(self_->mutex);
    self_->wake = wake;
    self_->wake_arg = arg;
    self_->stack_still = true;
    self_->still_epoch++;
  }
  // From here on a thread that wants a copy of the stack makes it itself; those that asked before
  // are served now, so no request waits in the queue while the thread does (Note [Stack
  // snapshots]).
  if (self_->stack_requests.load(std::memory_order_acquire) != 0) serve_stack_requests(c_);
}

BlockedScope::~BlockedScope() {
  {
    std::lock_guard<std::mutex> lock(self_->mutex);
    self_->wake = nullptr;
    self_->wake_arg = nullptr;
    self_->stack_still = false;
  }
  ThreadObj* t = c_->tso;
  std::atomic_ref<uint16_t>(t->why_blocked).store(NotBlocked, std::memory_order_release);
  std::atomic_ref<Word>(t->blocked_on.bits).store(0, std::memory_order_relaxed);
}

bool BlockedScope::interrupted() const {
  return async_pending(c_->tso) && mask_state() != MaskState::MaskedUninterruptible;
}

void unpark(ThreadControl* t) {
  std::lock_guard<std::mutex> lock(t->park_mutex);
  t->park_cv.notify_all();
}

void wake_parked(void* control) { unpark(static_cast<ThreadControl*>(control)); }

/*
 * ---- Throwing -----------------------------------------------------------------------------------
 */
void throw_to(Ref thread, Ref exception) {
  Context* c = ctx();
  auto* target = reinterpret_cast<ThreadObj*>(thread.obj());
  if (target == c->tso) throw AsyncException(exception);
  ThreadControl* tc = thread_control(target);
  Obj* request = new_throw_request(exception, c->tso);
  {
    std::lock_guard<std::mutex> lock(tc->mutex);
    if (tc->finished || has_ended(target)) return;
    Word head = queue_head(target).load(std::memory_order_relaxed);
    if (head == 0) {
      queue_head(target).store(reinterpret_cast<Word>(request), std::memory_order_release);
    } else {
      Obj* last = reinterpret_cast<Obj*>(head);
      while (request_next(last) != nullptr) last = request_next(last);
      init_field(last, 0, Ref::make(request, 0));
    }
    // Under the mutex: the target cannot leave its wait (and invalidate wake_arg) meanwhile.
    if (tc->wake != nullptr) tc->wake(tc->wake_arg);
  }
  ThreadControl* self = thread_control(c->tso);
  {
    BlockedScope blocked(BlockedOnMsgThrowTo, thread, wake_parked, self);
    if (park(self, blocked,
             [&] { return request_state(request).load(std::memory_order_acquire) != kQueued; }))
      return;
  }
  // We were interrupted ourselves: withdraw the request unless the target took it meanwhile.
  {
    std::lock_guard<std::mutex> lock(tc->mutex);
    if (request_state(request).load(std::memory_order_relaxed) == kQueued) {
      Word* link = &target->blocked_exceptions.bits;
      while (*link != reinterpret_cast<Word>(request))
        link = &payload(reinterpret_cast<Obj*>(*link))[0];
      std::atomic_ref<Word>(*link).store(reinterpret_cast<Word>(request_next(request)),
                                         std::memory_order_release);
      request_state(request).store(kWithdrawn, std::memory_order_relaxed);
    }
  }
  interruption_point();
}

/*
 * ---- Starting and ending threads ----------------------------------------------------------------
 */
namespace {

struct ForkStart {
  Ref action;
  uint32_t flags;
  int64_t capability;
  std::mutex mutex;
  std::condition_variable cv;
  ThreadObj* tso = nullptr;
};

// Ends the calling forked thread: releases the throwers still waiting on it, marks it ended and
// detaches it from the collector.
void finish_thread(Context* c, uint16_t how) {
  ThreadObj* t = c->tso;
  ThreadControl* tc = thread_control(t);
  {
    std::lock_guard<std::mutex> lock(tc->mutex);
    tc->finished = true;
    for (Obj* r = reinterpret_cast<Obj*>(queue_head(t).load(std::memory_order_relaxed));
         r != nullptr; r = request_next(r)) {
      request_state(r).store(kTaken, std::memory_order_release);
      unpark(thread_control(reinterpret_cast<ThreadObj*>(field(r, 2).obj())));
    }
    queue_head(t).store(0, std::memory_order_release);
  }
  std::atomic_ref<uint16_t>(t->what_next).store(how, std::memory_order_release);
  {
    std::lock_guard<std::mutex> lock(registry_mutex());
    RefVector& all = registry();
    for (size_t i = 0; i < all.size(); i++) {
      if (all[i].obj() == reinterpret_cast<Obj*>(t)) {
        all[i] = all.back();
        all.pop_back();
        break;
      }
    }
  }
  t->context = nullptr;
  tls_context = nullptr;
  free_traced(c);
  GC_unregister_my_thread();
}

void report_uncaught(ThreadObj* t, const char* text) {
  std::fflush(stdout);
  std::fprintf(stderr, "kiv: uncaught exception in thread %llu: %s\n",
               static_cast<unsigned long long>(t->id), text);
  std::fflush(stderr);
}

void* thread_main(void* arg) {
  GC_stack_base sb;
  GC_get_stack_base(&sb);
  GC_register_my_thread(&sb);
  auto* start = static_cast<ForkStart*>(arg);
  Context* c = ctx();
  Ref action = start->action;
  std::atomic_ref<uint32_t>(c->tso->flags).store(start->flags, std::memory_order_relaxed);
  thread_control(c->tso)->capability = start->capability < 0 ? 0 : start->capability;
  {
    std::lock_guard<std::mutex> lock(start->mutex);
    start->tso = c->tso;
    start->cv.notify_one();  // `start` belongs to the parent, which may return once we unlock
  }
  uint16_t how = ThreadComplete;
  try {
    run_io(action);
  } catch (const LangException& e) {
    report_uncaught(c->tso, e.what());
    how = ThreadKilled;
  } catch (const std::exception& e) {
    report_uncaught(c->tso, e.what());
    how = ThreadKilled;
  }
  finish_thread(c, how);
  return nullptr;
}

}  // namespace

Ref fork_thread(Ref action, int64_t capability) {
  Context* c = ctx();
  ForkStart start;
  start.action = action;
  start.flags =
      (c->tso->flags & (kTsoBlockEx | kTsoInterruptible)) | (capability >= 0 ? kTsoLocked : 0);
  start.capability = capability;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, thread_main, &start);
  pthread_attr_destroy(&attr);
  if (rc != 0) panic("cannot start a thread");
  std::unique_lock<std::mutex> lock(start.mutex);
  start.cv.wait(lock, [&] { return start.tso != nullptr; });
  return Ref::make(start.tso, 0);
}

/*
 * ---- Waiting for another thread's thunk ---------------------------------------------------------
 */
namespace {

// Whether the chain of waits that starts at the thread `self` (a thread object's address) comes
// back to it.  Every edge is checked to hold still, the first one included: the thunk a thread
// waits for is still claimed by the next.  A wait that has just ended is no edge: the thread we
// waited for may have finished that thunk and gone on to wait for one of ours.
bool waits_lead_back(Word self) {
  Word t = self;
  for (int hops = 0; hops < 4096; hops++) {
    Word w = std::atomic_ref<Word>(reinterpret_cast<ThreadObj*>(t)->reserved)
                 .load(std::memory_order_acquire);
    if (w == 0) return false;
    auto* tc = reinterpret_cast<ThreadControl*>(w);
    Word thunk = tc->waits_for_thunk.load();
    Word next = tc->waits_for_owner.load();
    if (thunk == 0 || next == 0) return false;
    // Owners are 16-byte aligned; the low bits of a claimed thunk's word mark waiters.
    if ((thunk_aux(reinterpret_cast<Obj*>(thunk)).load() & ~Word(15)) != next) return false;
    if (next == self) return true;
    t = next;
  }
  return false;
}

}  // namespace

void enter_thunk_wait(Context* c, Obj* thunk, Word owner) {
  ThreadControl* self = thread_control(c->tso);
  self->waits_for_thunk.store(reinterpret_cast<Word>(thunk));
  self->waits_for_owner.store(owner);
  // A cycle seen twice, the second time after the others had a moment to move on, is a deadlock:
  // every thread on it is asleep, waiting for the next.
  if (waits_lead_back(c->owner_word)) {
    sched_yield();
    if (waits_lead_back(c->owner_word)) {
      leave_thunk_wait(c);
      raise_non_termination();
    }
  }
}

void leave_thunk_wait(Context* c) {
  ThreadControl* self = thread_control(c->tso);
  self->waits_for_owner.store(0);
  self->waits_for_thunk.store(0);
}

/*
 * ---- The registry -------------------------------------------------------------------------------
 */
namespace {

// A frozen array of references: [info][element count][size in words with the card table]
// [elements][card bytes], one card byte per 128 elements, all clean.
constinit const PlainInfoTable frozen_array_table = {{0, 0, MUT_ARR_PTRS_FROZEN_CLEAN, 0},
                                                     {nullptr}};

}  // namespace

Ref list_threads() {
  thread_control(ctx()->tso);  // the caller is listed too
  RefVector live;
  {
    std::lock_guard<std::mutex> lock(registry_mutex());
    RefVector& all = registry();
    for (size_t i = 0; i < all.size();) {
      if (has_ended(reinterpret_cast<ThreadObj*>(all[i].obj()))) {
        all[i] = all.back();
        all.pop_back();
      } else {
        live.push_back(all[i++]);
      }
    }
  }
  size_t n = live.size();
  size_t card_words = ((n + 127) / 128 + sizeof(Word) - 1) / sizeof(Word);
  Obj* o = alloc(kHeaderWords + 2 + n + card_words);
  Word* w = payload(o);
  w[0] = n;
  w[1] = n + card_words;
  for (size_t i = 0; i < n; i++) w[2 + i] = live[i].bits;
  o->info.store(&frozen_array_table.info, std::memory_order_release);
  return Ref::make(o, 0);
}

}  // namespace rts
