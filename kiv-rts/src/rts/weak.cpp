// Weak pointers over the collector's finalisers and disappearing links, and the finaliser thread.
#define GC_THREADS
#define GC_NO_THREAD_REDIRECTS
#include "rts/weak.hpp"

#include <gc/gc.h>
#include <pthread.h>

#include <condition_variable>
#include <mutex>

#include "rts/fun.hpp"
#include "rts/gc.hpp"
#include "rts/prim.hpp"
#include "rts/thread.hpp"
#include "rts/unpack.hpp"

namespace rts {

/*
 * Note [Weak pointers]
 * ~~~~~~~~~~~~~~~~~~~~
 * A weak pointer is
 *
 *   [info: WEAK][value][finaliser][C finalisers][next weak of the same key][key link][key tag |
 * state] [chained finaliser][its data]
 *
 * The key is held only through the key link, a hidden pointer the collector does not follow and
 * clears (a disappearing link) when the key becomes unreachable.  A finaliser of ours is registered
 * on the key with the weak pointer as its data, so the weak pointer lives while its key does;
 * several weak pointers of one key are chained, and a finaliser some other code had registered on
 * the key is kept and called too.  When the collector finds the key unreachable it queues the
 * finaliser; the finaliser thread runs it, which kills every weak pointer of the key, runs their C
 * finalisers and starts a thread for each language finaliser.
 *
 * The collector has no ephemerons: a value or finaliser that refers to its own key keeps the key
 * alive for as long as the weak pointer is reachable.  The common case, a value that is the key
 * itself, is held through the link too, so it does not.
 */
namespace {

struct PlainInfoTable {
  StdInfo std;
  Info info;
};
constinit const PlainInfoTable weak_table = {{4, 4, WEAK, 0}, {nullptr}};
// A C finaliser: [info][next][function][pointer][environment][has environment].
constinit const PlainInfoTable c_finalizer_table = {{1, 4, MUT_PRIM, 0}, {nullptr}};

enum : unsigned {
  kValue,
  kFinalizer,
  kCFinalizers,
  kNextOfKey,
  kKeyLink,
  kKeyWord,
  kChainFn,
  kChainData
};
constexpr unsigned kWeakWords = 9;
constexpr Word kDead = 8;         // in the key word, above the key's tag
constexpr Word kValueIsKey = 16;  // the value is the key: read it through the link

Word& slot(Obj* w, unsigned i) { return payload(w)[i]; }

std::mutex& weak_mutex() {  // guards the state of every weak pointer
  static auto* m = new std::mutex;
  return *m;
}

}  // namespace

/*
 * The finaliser thread: the collector only notes that finalisers are ready (finalize-on-demand) and
 * calls the notifier; this thread runs them, so that language code never runs inside an allocation.
 * kiv-base's finalisers (Kiv/Internal/IO/Finalizer.cpp) start it too and wait for it to be idle
 * (run_finalizers_now) when a test wants every finaliser of a collection to have run.
 */
namespace {

std::mutex& pending_mutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::condition_variable& pending_cv() {
  static auto* cv = new std::condition_variable;
  return *cv;
}
std::condition_variable& idle_cv() {
  static auto* cv = new std::condition_variable;
  return *cv;
}
bool finalizers_pending = false;  // these two under pending_mutex
bool finalizers_running = false;

void notify_finalizers() {
  std::lock_guard<std::mutex> lock(pending_mutex());
  finalizers_pending = true;
  pending_cv().notify_one();
}

void* finalizer_thread(void*) {
  GC_stack_base sb;
  GC_get_stack_base(&sb);
  GC_register_my_thread(&sb);
  ctx();
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(pending_mutex());
      pending_cv().wait(lock, [] { return finalizers_pending; });
      finalizers_pending = false;
      finalizers_running = true;
    }
    GC_invoke_finalizers();
    {
      std::lock_guard<std::mutex> lock(pending_mutex());
      finalizers_running = false;
    }
    idle_cv().notify_all();
  }
  return nullptr;
}

}  // namespace

void start_finalizer_thread() {
  static std::once_flag once;
  std::call_once(once, [] {
    init();
    GC_set_finalize_on_demand(1);
    GC_set_finalizer_notifier(notify_finalizers);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    if (pthread_create(&thread, &attr, finalizer_thread, nullptr) != 0)
      panic("cannot start the finaliser thread");
    pthread_attr_destroy(&attr);
  });
}

void run_finalizers_now() {
  GC_invoke_finalizers();
  std::unique_lock<std::mutex> lock(pending_mutex());
  idle_cv().wait(lock, [] { return !finalizers_pending && !finalizers_running; });
}

namespace {

void run_c_finalizers(Ref list) {
  for (Obj* f = list.obj(); f != nullptr; f = field(f, 0).obj()) {
    auto fn = reinterpret_cast<void*>(raw_field(f, 1));
    auto ptr = reinterpret_cast<void*>(raw_field(f, 2));
    auto env = reinterpret_cast<void*>(raw_field(f, 3));
    if (raw_field(f, 4) != 0) {
      reinterpret_cast<void (*)(void*, void*)>(fn)(env, ptr);
    } else {
      reinterpret_cast<void (*)(void*)>(fn)(ptr);
    }
  }
}

// Kills the weak pointer, under weak_mutex; gives its language finaliser and C finalisers to run.
bool kill(Obj* w, Ref& finalizer, Ref& c_finalizers) {
  if (slot(w, kKeyWord) & kDead) return false;
  slot(w, kKeyWord) |= kDead;
  if (slot(w, kKeyLink) != 0) {
    GC_unregister_disappearing_link(reinterpret_cast<void**>(&slot(w, kKeyLink)));
    slot(w, kKeyLink) = 0;
  }
  finalizer = Ref{std::exchange(slot(w, kFinalizer), 0)};
  c_finalizers = Ref{std::exchange(slot(w, kCFinalizers), 0)};
  slot(w, kValue) = 0;
  return true;
}

// The collector's finaliser on a key: `data` is the newest weak pointer of the key.
void key_unreachable(void* key, void* data) {
  Obj* chained_w = nullptr;
  for (Obj* w = static_cast<Obj*>(data); w != nullptr; w = Ref{slot(w, kNextOfKey)}.obj()) {
    Ref finalizer{0}, c_finalizers{0};
    {
      std::lock_guard<std::mutex> lock(weak_mutex());
      if (!kill(w, finalizer, c_finalizers)) continue;
    }
    run_c_finalizers(c_finalizers);
    if (!finalizer.null()) fork_thread(finalizer);
    if (slot(w, kChainFn) != 0) chained_w = w;
  }
  if (chained_w != nullptr) {
    auto fn = reinterpret_cast<GC_finalization_proc>(slot(chained_w, kChainFn));
    fn(key, reinterpret_cast<void*>(slot(chained_w, kChainData)));
  }
}

Ref make_weak(Ref key, Ref value, Ref finalizer) {
  start_finalizer_thread();
  Obj* w = alloc(kHeaderWords + kWeakWords);
  void* base = GC_base(key.obj());
  bool value_is_key = value.obj() == key.obj() && base != nullptr;
  slot(w, kValue) = value_is_key ? 0 : value.bits;
  slot(w, kFinalizer) = finalizer.bits;
  slot(w, kKeyWord) = key.tag() | (value_is_key ? kValueIsKey : 0);
  w->info.store(&weak_table.info, std::memory_order_release);
  if (base == nullptr) {
    // A key in static data never dies: keep it plainly.
    slot(w, kKeyLink) = GC_HIDE_POINTER(key.obj());
    slot(w, kValue) = value.bits;
    return Ref::make(w, 0);
  }
  std::lock_guard<std::mutex> lock(weak_mutex());
  slot(w, kKeyLink) = GC_HIDE_POINTER(key.obj());
  GC_general_register_disappearing_link(reinterpret_cast<void**>(&slot(w, kKeyLink)), base);
  GC_finalization_proc old_fn = nullptr;
  void* old_data = nullptr;
  GC_register_finalizer_no_order(base, key_unreachable, w, &old_fn, &old_data);
  if (old_fn == key_unreachable) {
    slot(w, kNextOfKey) = reinterpret_cast<Word>(old_data);
  } else if (old_fn != nullptr) {
    slot(w, kChainFn) = reinterpret_cast<Word>(old_fn);
    slot(w, kChainData) = reinterpret_cast<Word>(old_data);
  }
  return Ref::make(w, 0);
}

struct Reveal {
  Obj* w;
  Word key;
};

// Reads the key link with the collector held off, so that the key cannot vanish in between.
void* reveal_key(void* arg) {
  auto* r = static_cast<Reveal*>(arg);
  Word link = slot(r->w, kKeyLink);
  r->key = link == 0 ? 0 : reinterpret_cast<Word>(GC_REVEAL_POINTER(link));
  return nullptr;
}

}  // namespace

}  // namespace rts

namespace rts::prim {

Ref mkWeak_h(Ref key, Ref value, Ref finalizer, World) { return make_weak(key, value, finalizer); }

Ref mkWeakNoFinalizer_h(Ref key, Ref value, World) { return make_weak(key, value, Ref{0}); }

Int addCFinalizerToWeak_h(Addr fptr, Addr ptr, Int flag, Addr eptr, Ref weak, World) {
  Obj* f = alloc(kHeaderWords + 5);
  init_raw(f, 1, reinterpret_cast<Word>(fptr));
  init_raw(f, 2, reinterpret_cast<Word>(ptr));
  init_raw(f, 3, reinterpret_cast<Word>(eptr));
  init_raw(f, 4, flag != 0);
  f->info.store(&c_finalizer_table.info, std::memory_order_release);
  Obj* w = weak.obj();
  std::lock_guard<std::mutex> lock(weak_mutex());
  if (slot(w, kKeyWord) & kDead) return 0;
  init_field(f, 0, Ref{slot(w, kCFinalizers)});
  slot(w, kCFinalizers) = Ref::make(f, 0).bits;
  return 1;
}

std::tuple<Int, Ref> deRefWeak_h(Ref weak, World) {
  Obj* w = weak.obj();
  Word key_word, value;
  Reveal r{w, 0};
  {
    std::lock_guard<std::mutex> lock(weak_mutex());
    key_word = slot(w, kKeyWord);
    value = slot(w, kValue);
    if (key_word & kDead) return {0, Ref{0}};
    GC_call_with_alloc_lock(reveal_key, &r);
  }
  if (r.key == 0) return {0, Ref{0}};  // the key has gone; the finaliser may not have run yet
  if (key_word & kValueIsKey) return {1, Ref{r.key | (key_word & kTagMask)}};
  return {1, Ref{value}};
}

std::tuple<Int, Ref> finalizeWeak_h(Ref weak, World) {
  Ref finalizer{0}, c_finalizers{0};
  {
    std::lock_guard<std::mutex> lock(weak_mutex());
    if (!kill(weak.obj(), finalizer, c_finalizers)) return {0, Ref{0}};
  }
  run_c_finalizers(c_finalizers);
  if (finalizer.null()) return {0, Ref{0}};
  return {1, finalizer};
}

}  // namespace rts::prim

namespace rts {

// The heap inspector's view (rts/unpack.hpp), under the weak pointers' lock, with the key read
// through its link while the collector is held off: C finalisers, key, value (the key itself when
// it is the value), finaliser, and the next weak pointer of the key.  A dead weak pointer, or one
// whose key has gone, has no key and no value.
void weak_view(Obj* w, size_t n, Word* words, Word* refs) {
  std::lock_guard<std::mutex> lock(weak_mutex());
  for (size_t i = 0; i < n; i++) words[i] = w->words()[i];
  Reveal r{w, 0};
  GC_call_with_alloc_lock(reveal_key, &r);
  Word key_word = slot(w, kKeyWord);
  Word key = r.key == 0 || (key_word & kDead) ? 0 : r.key | (key_word & kTagMask);
  refs[0] = slot(w, kCFinalizers);
  refs[1] = key;
  refs[2] = key_word & kValueIsKey ? key : slot(w, kValue);
  refs[3] = slot(w, kFinalizer);
  refs[4] = slot(w, kNextOfKey);
}

}  // namespace rts
