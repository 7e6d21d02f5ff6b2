// Synchronising variables (MVar#) and I/O ports: one value or none, and a queue of waiting threads.
#include <new>

#include "rts/gc.hpp"
#include "rts/prim.hpp"
#include "rts/thread.hpp"
#include "rts/unpack.hpp"

namespace rts {

namespace {

/*
 * A synchronising variable:
 *
 *   [info: MVAR_DIRTY][value, or null when empty][first waiter][last waiter][lock]
 *
 * Waiters are MVarWaiter records on their own threads' native stacks, linked first in, first out.
 * An empty variable queues takers and readers, a full one putters.  A put serves every waiting
 * reader and then the first taker directly, so the variable stays empty if a taker was waiting; a
 * take from a full variable moves the first putter's value in.  A waiter that is interrupted
 * unlinks itself; one that was served before it could do so keeps what it got and takes the
 * exception later.
 */
enum class Want : uint8_t { Take, Read, Put };

struct MVarWaiter {
  MVarWaiter* next;
  ThreadControl* thread;
  Ref value;  // the value to put, or the value received
  Want want;
  std::atomic<bool> served;
  ThreadObj* tso = current_thread();  // the waiter as the heap inspector names it
};

struct MVar {
  RTS_HEADER;
  Ref value;
  MVarWaiter* first;
  MVarWaiter* last;
  std::mutex lock;
};
constexpr uint32_t kMVarRawWords = (sizeof(MVar) - offsetof(MVar, first)) / sizeof(Word);
static_assert(offsetof(MVar, value) == 8 * kHeaderWords && sizeof(MVar) % sizeof(Word) == 0);

struct PlainInfoTable {
  StdInfo std;
  Info info;
};
constinit const PlainInfoTable mvar_table = {{1, kMVarRawWords, MVAR_DIRTY, 0}, {nullptr}};

MVar* mvar_of(Ref r) { return reinterpret_cast<MVar*>(r.obj()); }

Ref new_mvar() {
  Obj* o = alloc(sizeof(MVar) / sizeof(Word));
  auto* m = reinterpret_cast<MVar*>(o);
  m->value = Ref{0};
  m->first = m->last = nullptr;
  new (&m->lock) std::mutex;
  o->info.store(&mvar_table.info, std::memory_order_release);
  return Ref::make(o, 0);
}

void enqueue(MVar* m, MVarWaiter* w) {
  w->next = nullptr;
  if (m->last) {
    m->last->next = w;
  } else {
    m->first = w;
  }
  m->last = w;
}

void unlink(MVar* m, MVarWaiter* w) {
  MVarWaiter* prev = nullptr;
  for (MVarWaiter* x = m->first; x != nullptr; prev = x, x = x->next) {
    if (x != w) continue;
    (prev ? prev->next : m->first) = x->next;
    if (m->last == x) m->last = prev;
    return;
  }
}

// Marks a dequeued waiter served; the caller wakes `thread` after letting go of the lock, since the
// waiter's record may be gone once `served` is seen.
ThreadControl* serve(MVarWaiter* w) {
  ThreadControl* t = w->thread;
  w->served.store(true, std::memory_order_release);
  return t;
}

// Gives a value to an empty variable, under its lock: every waiting reader gets it, then the first
// taker takes it; with no taker it stays.  The threads to wake are collected in `woken`.
template <class Woken>
void give(MVar* m, Ref v, Woken& woken) {
  MVarWaiter* prev = nullptr;
  for (MVarWaiter* w = m->first; w != nullptr;) {
    MVarWaiter* next = w->next;
    if (w->want == Want::Take || w->want == Want::Read) {
      (prev ? prev->next : m->first) = next;
      if (m->last == w) m->last = prev;
      w->value = v;
      bool take = w->want == Want::Take;
      woken.push(serve(w));
      if (take) return;
    } else {
      prev = w;
    }
    w = next;
  }
  m->value = v;
}

// Takes the value out of a full variable, under its lock, refilling it from the first putter.
template <class Woken>
Ref take_full(MVar* m, Woken& woken) {
  Ref v = m->value;
  m->value = Ref{0};
  if (MVarWaiter* p = m->first) {
    m->first = p->next;
    if (m->last == p) m->last = nullptr;
    Ref pv = p->value;
    woken.push(serve(p));
    give(m, pv, woken);
  }
  return v;
}

// Threads to wake once the variable's lock is let go of.
struct Woken {
  ThreadControl* threads[8];
  unsigned n = 0;
  void push(ThreadControl* t) {
    if (n == 8) {  // many readers: wake the earlier ones now
      for (unsigned i = 0; i < n; i++) unpark(threads[i]);
      n = 0;
    }
    threads[n++] = t;
  }
  void wake() {
    for (unsigned i = 0; i < n; i++) unpark(threads[i]);
  }
};

// Queues the calling thread and sleeps until it is served; an interruption unlinks it and raises.
Ref block_on(MVar* m, std::unique_lock<std::mutex>& lock, Want want, Ref value) {
  ThreadControl* self = self_control();
  MVarWaiter w{nullptr, self, value, want, {false}};
  enqueue(m, &w);
  lock.unlock();
  bool served;
  {
    BlockedScope blocked(want == Want::Read ? BlockedOnMVarRead : BlockedOnMVar, Ref::make(m, 0),
                         wake_parked, self);
    served = park(self, blocked, [&] { return w.served.load(std::memory_order_acquire); });
  }
  if (!served) {
    lock.lock();
    served = w.served.load(std::memory_order_acquire);
    if (!served) unlink(m, &w);
    lock.unlock();
    if (!served) interruption_point();
  }
  return w.value;
}

}  // namespace

}  // namespace rts

namespace rts::prim {

Ref newMVar_h(World) { return new_mvar(); }

Ref takeMVar_h(Ref mvar, World) {
  MVar* m = mvar_of(mvar);
  Woken woken;
  std::unique_lock<std::mutex> lock(m->lock);
  if (m->value.null()) return block_on(m, lock, Want::Take, Ref{0});
  Ref v = take_full(m, woken);
  lock.unlock();
  woken.wake();
  return v;
}

std::tuple<Int, Ref> tryTakeMVar_h(Ref mvar, World) {
  MVar* m = mvar_of(mvar);
  Woken woken;
  std::unique_lock<std::mutex> lock(m->lock);
  if (m->value.null()) return {0, Ref{0}};
  Ref v = take_full(m, woken);
  lock.unlock();
  woken.wake();
  return {1, v};
}

void putMVar_h(Ref mvar, Ref value, World) {
  MVar* m = mvar_of(mvar);
  Woken woken;
  std::unique_lock<std::mutex> lock(m->lock);
  if (!m->value.null()) {
    block_on(m, lock, Want::Put, value);
    return;
  }
  give(m, value, woken);
  lock.unlock();
  woken.wake();
}

Int tryPutMVar_h(Ref mvar, Ref value, World) {
  MVar* m = mvar_of(mvar);
  Woken woken;
  std::unique_lock<std::mutex> lock(m->lock);
  if (!m->value.null()) return 0;
  give(m, value, woken);
  lock.unlock();
  woken.wake();
  return 1;
}

Ref readMVar_h(Ref mvar, World) {
  MVar* m = mvar_of(mvar);
  std::unique_lock<std::mutex> lock(m->lock);
  if (m->value.null()) return block_on(m, lock, Want::Read, Ref{0});
  return m->value;
}

std::tuple<Int, Ref> tryReadMVar_h(Ref mvar, World) {
  MVar* m = mvar_of(mvar);
  std::lock_guard<std::mutex> lock(m->lock);
  if (m->value.null()) return {0, Ref{0}};
  return {1, m->value};
}

Int isEmptyMVar_h(Ref mvar, World) {
  MVar* m = mvar_of(mvar);
  std::lock_guard<std::mutex> lock(m->lock);
  return m->value.null() ? 1 : 0;
}

Ref newIOPort_h(World) { return new_mvar(); }
Ref readIOPort_h(Ref port, World w) { return takeMVar_h(port, w); }
Int writeIOPort_h(Ref port, Ref value, World w) { return tryPutMVar_h(port, value, w); }

}  // namespace rts::prim

namespace rts {

// The heap inspector's view (rts/unpack.hpp): the words but the lock's, which are our own and
// given as zeros, and the first and last waiters' thread objects and the value.
void mvar_view(Obj* o, size_t n, Word* words, Word* refs) {
  MVar* m = reinterpret_cast<MVar*>(o);
  std::lock_guard<std::mutex> lock(m->lock);
  constexpr size_t kBeforeLock = offsetof(MVar, lock) / sizeof(Word);
  for (size_t i = 0; i < n; i++) words[i] = i < kBeforeLock ? o->words()[i] : 0;
  refs[0] = m->first ? Ref::make(m->first->tso, 0).bits : 0;
  refs[1] = m->last ? Ref::make(m->last->tso, 0).bits : 0;
  refs[2] = m->value.bits;
}

}  // namespace rts
