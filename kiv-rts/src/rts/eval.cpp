// The evaluator: claiming, running, updating and putting back thunks; waiting on black holes.
#include "rts/eval.hpp"

#include <immintrin.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "rts/exception.hpp"
#include "rts/fun.hpp"
#include "rts/thread.hpp"

namespace rts {

namespace {

constinit const StdInfoTable ind_table = {{1, 0, IND, 0}, {nullptr}};
constinit const StdInfoTable ind_static_table = {{1, 0, IND_STATIC, 0}, {nullptr}};
// A thunk while an unlifted value is stored into it (Note [Thunks]).
constinit const StdInfoTable storing_table = {{1, 0, WHITEHOLE, 0}, {nullptr}};

// The owner word of a claimed thunk gets this bit once another thread waits for it.  Thread objects
// are 16-byte aligned, so the bit is free.  Values are tagged, or (unlifted ones) stored only after
// the info word has changed (Note [Thunks]), so they are never taken for an owner.
constexpr Word kWaiting = 8;

/*
 * Waiting for a thunk another thread evaluates.  Waiters sleep on one of a few condition variables
 * chosen by the thunk's address; the owner wakes them when it updates the thunk or puts it back.
 */
struct WaitStripe {
  std::mutex mutex;
  std::condition_variable cv;
};
constexpr size_t kStripes = 64;

WaitStripe& stripe_for(const Obj* o) {
  // Never destroyed: at exit, other threads may still sleep on them, and destroying a condition
  // variable that has sleepers waits for them forever.
  static auto& stripes = *new std::array<WaitStripe, kStripes>;
  return stripes[(reinterpret_cast<Word>(o) >> 4) % kStripes];
}

void wake_waiters(const Obj* o) {
  WaitStripe& s = stripe_for(o);
  std::lock_guard<std::mutex> lock(s.mutex);
  s.cv.notify_all();
}

void pause() { _mm_pause(); }

void wake_stripe(void* stripe) {
  auto* s = static_cast<WaitStripe*>(stripe);
  std::lock_guard<std::mutex> lock(s->mutex);
  s->cv.notify_all();
}

// Records that the thread waits for a thunk's owner, for the lifetime of the wait.
struct ThunkWait {
  Context* c;
  ThunkWait(Context* c_, Obj* o, Word owner) : c(c_) { enter_thunk_wait(c, o, owner); }
  ~ThunkWait() { leave_thunk_wait(c); }
};

// Waiting out a state change that takes a few instructions, unless the thread making it was
// preempted: spin briefly, then yield, then sleep, so a preempted owner does not cost a whole core.
void back_off(unsigned spins) {
  if (spins < 64) {
    pause();
  } else if (spins < 128) {
    std::this_thread::yield();
  } else {
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

// Blocks until the claimed thunk o changes state; raises non-termination if we own it ourselves.
void wait_for(Obj* o, const Info* twin, Context* c) {
  for (unsigned spins = 0;; spins++) {
    if (o->info_acquire() != twin) return;
    Word x = thunk_aux(o).load(std::memory_order_acquire);
    if (x == 0 || (x & kTagMask) != 0) {  // changing state right now
      back_off(spins);
      continue;
    }
    // An unlifted value is stored only after the info word changed: look at it again.
    if (o->info_acquire() != twin) return;
    Word owner = x & ~kWaiting;
    if (owner == c->owner_word) raise_non_termination();
    if ((x & kWaiting) == 0 &&
        !thunk_aux(o).compare_exchange_weak(x, x | kWaiting, std::memory_order_acq_rel)) {
      continue;
    }
    WaitStripe& s = stripe_for(o);
    bool interrupted = false;
    {
      // An interruptible wait (Note [Interruptible waits]); a cycle of such waits raises.
      BlockedScope blocked(BlockedOnBlackHole, Ref{reinterpret_cast<Word>(o)}, wake_stripe, &s);
      ThunkWait edge(c, o, owner);
      std::unique_lock<std::mutex> lock(s.mutex);
      while (o->info_acquire() == twin &&
             thunk_aux(o).load(std::memory_order_acquire) == (owner | kWaiting)) {
        if (blocked.interrupted()) {
          interrupted = true;
          break;
        }
        s.cv.wait(lock);
      }
    }
    if (interrupted) interruption_point();
  }
}

bool claim(Obj* o, const Info* info, Context* c) {
  const Info* expected = info;
  if (!o->info.compare_exchange_strong(expected, blackhole_twin(info), std::memory_order_acquire,
                                       std::memory_order_relaxed)) {
    return false;
  }
  thunk_aux(o).store(c->owner_word, std::memory_order_release);
  return true;
}

// Publishes value as the thunk's value and lets go of everything else the thunk held.
void update(Obj* o, Ref value) {
  const Info* original = twin_original(o->info_relaxed());
  uint32_t type = original->type();
  const Info* ind = type == THUNK_STATIC ? &ind_static_table.info : &ind_table.info;
  Word old;
  if (__builtin_expect(value.evaluated(), 1)) {
    old = thunk_aux(o).exchange(value.bits, std::memory_order_acq_rel);
    o->info.store(ind, std::memory_order_release);
  } else {
    // An unlifted value: untagged, so it must not sit in aux while the info word is the twin.
    old = thunk_aux(o).exchange(0, std::memory_order_acq_rel);
    if (value.bits == (old & ~kWaiting)) panic("a thunk evaluated to the thread evaluating it");
    o->info.store(&storing_table.info, std::memory_order_release);
    thunk_aux(o).store(value.bits, std::memory_order_release);
    o->info.store(ind, std::memory_order_release);
  }
  // Relaxed atomic stores: the heap inspector may be copying the payload right now, and finds the
  // info word changed (Note [Consistent copies] in rts/unpack.cpp).
  Word* p = o->words() + kThunkHeaderWords;
  if (type == AP) {
    unsigned held = unsigned(p[0] >> 32);
    for (unsigned i = 0; i <= held; i++) __atomic_store_n(&p[1 + i], 0, __ATOMIC_RELAXED);
  } else {
    for (uint32_t i = 0, n = original->std().ptrs; i < n; i++)
      __atomic_store_n(&p[i], 0, __ATOMIC_RELAXED);
  }
  if (old & kWaiting) wake_waiters(o);
}

void put_back(Obj* o) {
  const Info* original = twin_original(o->info_relaxed());
  Word old = thunk_aux(o).exchange(0, std::memory_order_acq_rel);
  o->info.store(original, std::memory_order_release);
  if (old & kWaiting) wake_waiters(o);
}

/*
 * The thunks one run of the evaluation loop has claimed sit on the language stack as UPDATE frames
 * above `base`.  finish() gives them all the value; if an exception leaves the loop instead, the
 * destructor puts them all back.
 */
class UpdateScope {
 public:
  explicit UpdateScope(Context* c) : c_(c), base_(stack_mark(c)) {}
  UpdateScope(const UpdateScope&) = delete;
  UpdateScope& operator=(const UpdateScope&) = delete;
  ~UpdateScope() {
    while (!(stack_mark(c_) == base_)) {
      Obj* o = pop_updatee();
      put_back(o);
    }
  }

  void finish(Ref value) {
    while (!(stack_mark(c_) == base_)) update(pop_updatee(), value);
  }

 private:
  Obj* pop_updatee() {
    Obj* o = reinterpret_cast<Obj*>(top_frame_payload(c_));
    pop_frame(c_);
    return o;
  }

  Context* c_;
  StackMark base_;
};

// A thunk's code runs under the cost-centre stack current when the thunk was made (Note [Cost
// centres] in rts/prof.hpp); the plain build just runs it.
inline Ref run_thunk(const Info* info, Obj* o) {
#ifdef KIV_PROFILING
  CostCentreScope scope(ccs_of(o));
#endif
  return thunk_code(info)(o);
}

Ref eval_loop(Ref r) {
  Context* c = ctx();
  UpdateScope scope(c);
  while (!r.evaluated()) {
    Obj* o = r.obj();
    const Info* info = o->info_acquire();
    switch (uint32_t type = info->type()) {
      case CONSTR:
      case CONSTR_1_0:
      case CONSTR_0_1:
      case CONSTR_2_0:
      case CONSTR_1_1:
      case CONSTR_0_2:
      case CONSTR_NOCAF:
        r = Ref::make(o, con_tag_of_index(con_index(info)));
        break;
      case FUN:
      case FUN_1_0:
      case FUN_0_1:
      case FUN_2_0:
      case FUN_1_1:
      case FUN_0_2:
      case FUN_STATIC:
        r = Ref::make(o, fun_tag(fun_table(info).arity));
        break;
      case PAP:
        r = Ref::make(o, fun_tag(uint32_t(payload(o)[0])));
        break;
      case IND:
      case IND_STATIC:
        r = Ref{thunk_aux(o).load(std::memory_order_acquire)};
        break;
      case WHITEHOLE:
        std::this_thread::yield();  // an unlifted value is being stored: look again
        break;
      case THUNK:
      case THUNK_1_0:
      case THUNK_0_1:
      case THUNK_2_0:
      case THUNK_1_1:
      case THUNK_0_2:
      case THUNK_STATIC:
      case THUNK_SELECTOR:
      case AP:
        if (__builtin_expect(!updates(info), 0)) {
          r = run_thunk(info, o);  // once_thunk: run, keep nothing
          break;
        }
        if (claim(o, info, c)) {
          push_frame(c, update_frame_info(), reinterpret_cast<Word>(o));
          r = run_thunk(info, o);
        }
        break;  // not claimed: somebody changed its state meanwhile; look again
      case BLACKHOLE:
        wait_for(o, info, c);
        break;
      default:
        // An unlifted object (an array, a variable, a thread): it is its own value, and the value
        // of every thunk claimed on the way.
        (void)type;
        scope.finish(r);
        return r;
    }
  }
  scope.finish(r);
  return r;
}

}  // namespace

constinit const Info* const ind_info = &ind_table.info;
constinit const Info* const ind_static_info = &ind_static_table.info;

Ref eval_slow(Ref r) {
  poll_async();  // Note [Asynchronous exceptions]
  if (__builtin_expect(stack_low(), 0)) {
    Ref out{0};
    run_on_fresh_stack([&] { out = eval_loop(r); });
    return out;
  }
  return eval_loop(r);
}

/*
 * Selector thunks: one info table per field index.
 */
namespace {

constexpr unsigned kSelectorFields = 64;

template <unsigned I>
struct SelectorOf {
  static Ref code(Obj* self) {
    Ref con = eval(Ref{self->words()[kThunkHeaderWords]});
    return field(con.obj(), I);
  }
  static constexpr ThunkInfoTable table = thunk_info(&code, THUNK_SELECTOR, 1, 0);
};

template <size_t... I>
constexpr std::array<const Info*, sizeof...(I)> selector_infos(std::index_sequence<I...>) {
  return {&SelectorOf<I>::table.info...};
}
constinit const std::array<const Info*, kSelectorFields> selector_info =
    selector_infos(std::make_index_sequence<kSelectorFields>{});

}  // namespace

Ref selector(unsigned field_index, Ref r) {
  if (field_index >= kSelectorFields) panic("selector thunk: field index out of range");
  Obj* o = alloc(kThunkHeaderWords + 1);
  o->words()[kHeaderWords] = 0;
  o->words()[kThunkHeaderWords] = r.bits;
  o->info.store(selector_info[field_index], std::memory_order_relaxed);
  return Ref{reinterpret_cast<Word>(o)};
}

}  // namespace rts
