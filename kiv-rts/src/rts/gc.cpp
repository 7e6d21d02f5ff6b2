// The collector's set-up, allocation and roots.
#define GC_THREADS
#define GC_NO_THREAD_REDIRECTS
#include "rts/gc.hpp"

#include <gc/gc.h>
#include <gc/gc_inline.h>
#include <gc/gc_mark.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>

#include "rts/context.hpp"
#include "rts/eval.hpp"
#include "rts/exception.hpp"
#include "rts/live_heap.hpp"

namespace rts {

namespace {
void init_region_blocks();

// The collector in its interior-pointer mode reserves one byte beyond what it is asked for, which
// would move every object whose size is a multiple of 16 bytes into the next size class; objects
// need no such byte here (Note [References into regions]).
constexpr size_t interior_request(size_t bytes) { return bytes > 1 ? bytes - 1 : bytes; }
}  // namespace

namespace {

/*
 * Note [Collector settings]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~
 * The figures that chose these (bench/alloc_bench, medians of 3 to 5 runs on 8 cores under a load
 * average of 15 to 22; wall time, the calling thread's processor time in parentheses):
 *
 *   markers (GC_MARKERS)   collection, ~100 KiB live    collection, 10^6-cell list live
 *   7 (one per core but one) 0.21-0.45 ms (0.07-0.15)   33-57 ms (15-17)
 *   4                      0.22-0.25 ms (0.09)          33-48 ms (15-18)
 *   2                      0.20-0.33 ms (0.09-0.15)     27-58 ms (13-20)
 *   1                      0.27-0.53 ms (0.14-0.23)     28-62 ms (25-28)
 *
 *   initial heap           1000-cell [Int] built, dropped  10^7-cell list built (rts_bench)
 *   8 MiB                  22-32 us (21.5-21.7)            358-546 ms (260-273)
 *   16 MiB                 24-25 us (20.6-23.2)            587-987 ms (279-311)
 *   32 MiB                 40-45 us (22.2-24.1)            653-1167 ms (292-299)
 *   64 MiB                 36-66 us (22.9-28.0)            411-1002 ms (275-282)
 *
 * On a quiet machine seven markers take 2.5 ms and one 1.1 ms on an almost empty heap: waking the
 * helpers is what costs.
 *
 * Markers.  The collector starts one marking thread per core but one.  Waking and joining seven
 * of them costs more than marking a small live set, and the spine of a list, the usual large
 * structure here, is one chain that only one marker follows anyway; marking alone, on the other
 * hand, leaves the roots (the static data of every library) to one thread.  Two markers (the
 * collecting thread and one helper) measured best.  GC_MARKERS in the environment wins.
 *
 * Initial heap.  The collector collects once a third of its heap is allocated anew.  A heap that
 * starts at a few hundred kilobytes is collected every few hundred kilobytes of allocation (threads
 * stopped, roots scanned), which costs a program that allocates briskly several times its own work;
 * one of 32 MiB or more is walked through once between collections and never stays in the caches.
 * 8 MiB measured best for short-lived small structures and the same as larger ones for large live
 * sets, where the heap grows anyway.  GC_INITIAL_HEAP_SIZE in the environment wins.
 */
constexpr unsigned kMarkers = 2;
constexpr size_t kInitialHeapBytes = size_t(8) << 20;

/*
 * Note [Marking order]
 * ~~~~~~~~~~~~~~~~~~~~
 * The collector scans an object's words from first to last and pushes every object they lead to
 * on its mark stack, so the last field is popped first.  Along a list that is the tail, and every
 * head that has fields of its own (a thunk, an evaluated thunk, a record) waits on the stack until
 * the whole spine is marked: a list of 10^7 such cells overflows the mark stack again and again,
 * and the collector rescans the heap after each overflow (and parallel markers fight over it).
 * Small scanned objects are therefore of a kind of our own whose mark procedure pushes the last
 * field first, so the first field (the head) is marked first and the stack stays shallow along a
 * spine. It looks at exactly the words the collector would (all of them, the free-list link
 * included).
 */
int small_kind = GC_I_NORMAL;

GC_ms_entry* mark_first_field_first(GC_word* addr, GC_ms_entry* top, GC_ms_entry* limit, GC_word) {
  for (size_t i = GC_size(addr) / sizeof(GC_word); i-- > 0;)
    top = GC_MARK_AND_PUSH(reinterpret_cast<void*>(addr[i]), top, limit,
                           reinterpret_cast<void**>(addr + i));
  return top;
}

/*
 * Note [Collector warnings]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~
 * The collector reports what it finds odd ("Repeated allocation of very large block", a heap it
 * cannot grow) on standard error, from inside whatever allocation meets it: a library call of the
 * user's program would write to the user's terminal.  Its warnings are therefore dropped, unless
 * KIV_GC_WARNINGS=1 in the environment asks for them, read once when the collector is set up;
 * they then go to standard error as the collector writes them.
 */
void silence_warnings() {
  const char* wanted = std::getenv("KIV_GC_WARNINGS");
  if (wanted == nullptr || std::strcmp(wanted, "1") != 0) GC_set_warn_proc(GC_ignore_warn_proc);
}

}  // namespace

void init() {
  static std::once_flag once;
  std::call_once(once, [] {
    silence_warnings();               // Note [Collector warnings]
    GC_set_all_interior_pointers(1);  // Note [References into regions]
    // Two markers unless GC_MARKERS says otherwise (Note [Collector settings]).
    if (std::getenv("GC_MARKERS") == nullptr) GC_set_markers_count(kMarkers);
    GC_INIT();
    for (size_t tag = 1; tag <= kTagMask; tag++) GC_register_displacement(tag);
    GC_register_displacement(8 * (kHeaderWords + 1));  // ByteArray::contents()
    small_kind = int(GC_new_kind(GC_new_free_list(),
                                 GC_MAKE_PROC(GC_new_proc(mark_first_field_first), 0), 0, 1));
    init_region_blocks();
    if (std::getenv("GC_INITIAL_HEAP_SIZE") == nullptr && !kGcStress)
      GC_expand_hp(kInitialHeapBytes);
    GC_allow_register_threads();
  });
}

// The collector must be set up on the main thread, before any other thread touches the heap; a
// program that links the library loads it on the main thread at start-up.  Setting it up leaves
// addresses of the heap's blocks in the stack below: memory the program's main function takes for
// its frame next, where a variable it never writes would hold one for the whole run and pin
// whatever object is later made at that block's start (and a list from there on).  So the dead
// stack is cleared once it is set up (Note [Streaming a list]).
__attribute__((constructor)) static void init_at_load() {
  init();
  scrub_dead_stack();
}

/*
 * Note [Stale references below the stack]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~
 * A collection runs deep below the allocation that started it and leaves the references it handled
 * in the dead stack there.  The next collection runs at the same depth, and slots its frames do not
 * write still hold them: found by the stack scan, they keep alive what the program dropped since,
 * such as the walked part of a lazily built list (every cell made since the last collection, marked
 * again and again).  After a collection the dead stack below the allocation is therefore wiped.
 *
 * A refill of a free list without a collection leaves words too: the addresses of the blocks the
 * collector looked at to build the list, each the address of the object that will later be made at
 * the block's start.  A frame built over such a word and never writing it (a slot of the
 * evaluation loop kept live through a long walk, a producer's spill slot) then pins an object
 * that did not exist when the word was written, and with it a list from that object on: in the
 * streaming tests every list found held was held from the first object of a block.  A refill
 * mostly stays within 1 KiB below the allocation, so that much is wiped after every refill (a few
 * stores per list of objects handed out, not measurable in the allocation benchmarks), but now and
 * then it does the collector's work some 26 KiB deep without counting a collection.  Words planted
 * below the stack pointer before the refill tell such a refill by its having overwritten them, and
 * it is followed by the whole wipe.
 */

// The refill's frames below the allocation (Note [Stale references below the stack]).
[[gnu::noinline]] static void scrub_refill() {
  char dead[1024];
  std::memset(dead, 0, sizeof dead);
  asm volatile("" : : "r"(dead) : "memory");
}

// Words 1 KiB to 4 KiB below the stack pointer of the function that plants them, overwritten by
// whatever it calls that runs deeper.  Planted and checked in the same function, whose stack
// pointer stays put between the two.
#define RTS_CANARY_OFFSETS(X) \
  X(1024) X(1280) X(1536) X(1792) X(2048) X(2560) X(3072) X(3584) X(4096)
#define CANARY_PLANT(off) "mov %%rax, -" #off "(%%rsp)\n\t"
#define CANARY_CHECK(off) "mov -" #off "(%%rsp), %%rdx\n\txor %%rax, %%rdx\n\tor %%rdx, %0\n\t"
[[gnu::always_inline]] static inline void plant_canaries() {
  asm volatile("movabs $0x5ca1ab1e0ddba115, %%rax\n\t" RTS_CANARY_OFFSETS(CANARY_PLANT)
               :
               :
               : "rax", "memory");
}
[[gnu::always_inline]] static inline bool canaries_overwritten() {
  uint64_t changed = 0;
  asm volatile("movabs $0x5ca1ab1e0ddba115, %%rax\n\t" RTS_CANARY_OFFSETS(CANARY_CHECK)
               : "+r"(changed)
               :
               : "rax", "rdx", "memory");
  return changed != 0;
}
#undef CANARY_CHECK
#undef CANARY_PLANT
#undef RTS_CANARY_OFFSETS

// After the collector's allocator ran: wipe what it left below.
static void scrub_after(bool collected, bool deep) {
  if (collected || deep)
    scrub_dead_stack();
  else
    scrub_refill();
}

[[gnu::noinline]] void scrub_dead_stack() {
  char dead[16384];
  std::memset(dead, 0, sizeof dead);
  // The array dies here, so the compiler would drop the memset as a dead store (it did, with the
  // array volatile and the qualifier cast away): the empty statement says the memory is read.
  asm volatile("" : : "r"(dead) : "memory");
}

#ifdef KIV_GCSTRESS
namespace {
long stress_interval() {
  const char* every = std::getenv("KIV_GCSTRESS_EVERY");
  long n = every != nullptr ? std::atol(every) : 0;
  return n > 0 ? n : 10;
}
thread_local long stress_countdown = 0;
}  // namespace

// Every allocation comes here in the stress mode: a full collection every few of them.
static void stress_tick() {
  static const long interval = stress_interval();
  if (--stress_countdown <= 0) {
    stress_countdown = interval;
    // The fast path that would have made the thread known to the collector was skipped, and a
    // collection from a thread it does not know aborts.
    (void)ctx();
    GC_gcollect();
  }
}
#else
static void stress_tick() {}
#endif

static Obj* checked(void* p, size_t bytes) {
  if (__builtin_expect(p == nullptr, 0)) panic("out of memory");
  ctx()->alloc_counter -= int64_t(bytes);
  return static_cast<Obj*>(p);
}

Obj* alloc_slow(size_t words) {
  stress_tick();
  size_t granules = (words + 1) / 2;
  GC_word collections = GC_get_gc_no();
  plant_canaries();
  if (granules == 0 || granules > kCachedGranules) {
    size_t bytes = words * sizeof(Word);
    Obj* o = checked(GC_MALLOC(interior_request(bytes)), bytes);
    scrub_after(GC_get_gc_no() != collections, canaries_overwritten());
    return o;
  }
  Context* c = ctx();
  void** list = &c->free_scanned[granules];
  GC_generic_malloc_many(granules * 16, small_kind, list);
  scrub_after(GC_get_gc_no() != collections, canaries_overwritten());
  void* p = *list;
  if (p == nullptr) panic("out of memory");
  *list = *static_cast<void**>(p);
  *static_cast<void**>(p) = nullptr;
  c->alloc_counter -= int64_t(words * sizeof(Word));
  return static_cast<Obj*>(p);
}

/*
 * Note [Unscanned lists]
 * ~~~~~~~~~~~~~~~~~~~~~~
 * A thread's list of free unscanned objects of one size (Note [Allocation] in gc.hpp) is linked
 * through words the collector never reads.  At a collection only the first object is marked
 * (the Context, which the collector scans, points at it); the others are reclaimed and may be
 * handed out by the collector again.  The collector counts its collections (GC_gc_no, raised while
 * every thread is stopped), and:
 *
 *  - a refill reads the count before it asks for objects and records it as raw_epoch, so a
 *    collection during the refill makes the new list look old, never an old list look new;
 *  - a pop compares the count with raw_epoch first.  When they differ, every unscanned list of the
 *    thread is dropped (what is on them is garbage now).  When they agree, the object it takes is
 *    the one the Context points at: a collection after the comparison marks it (from the Context,
 *    or from the register that holds it), so it is still ours; the link it leaves in the Context
 *    may be stale, and the next pop sees the count change before it follows it.
 *
 * So nothing on a list is used after a collection but the one object the collection kept.  The
 * count must be read afresh at every pop (collection_count() reads it through a volatile), and a
 * list is good only in the thread that owns the Context, as every free list here.
 */
Obj* alloc_atomic_slow(size_t words) {
  stress_tick();
  size_t granules = (words + 1) / 2;
  if (kGcStress || granules == 0 || granules > kRawGranules) {
    Obj* o =
        checked(GC_MALLOC_ATOMIC(interior_request(words * sizeof(Word))), words * sizeof(Word));
#ifdef KIV_DEBUG
    std::memset(static_cast<void*>(o), 0xA5,
                words * sizeof(Word));  // unscanned memory arrives as garbage: make it loud
#endif
    return o;
  }
  Context* c = ctx();
  uint64_t epoch = collection_count();
  if (c->raw_epoch != epoch)
    for (void*& list : c->free_raw) list = nullptr;
  void** list = &c->free_raw[granules];
  if (*list == nullptr) {
    c->raw_epoch = epoch;
    plant_canaries();
    GC_generic_malloc_many(granules * 16, GC_I_PTRFREE, list);
    scrub_after(collection_count() != epoch, canaries_overwritten());
  }
  void* p = *list;
  if (p == nullptr) panic("out of memory");
  *list = *static_cast<void**>(p);
  c->alloc_counter -= int64_t(words * sizeof(Word));
#ifdef KIV_DEBUG
  std::memset(p, 0xA5, words * sizeof(Word));
#endif
  return static_cast<Obj*>(p);
}

/*
 * Note [Consuming thunks]
 * ~~~~~~~~~~~~~~~~~~~~~~~
 * A thunk whose code walks a list it captured (the array a list is made into, the sum of a list)
 * keeps its payload intact while it runs, so that an exception can put it back as it was (Note
 * [Thunks]).  The payload then holds the list's first cell and with it every cell the walk has
 * passed.  consuming_thunk hands the code that payload slot as a Handover instead; take():
 *
 *  - writes the reference into the slot hidden (complemented, which the collector does not take
 *    for an address) and registers the slot as a disappearing link to the first object: the
 *    collector clears the slot in the collection that finds that object unreachable otherwise;
 *  - on success (finish) the link is dropped; the update clears the payload anyway;
 *  - on an exception (put_back), under the collector's lock, so that no collection runs in
 *    between, the slot gets the reference back if it still holds it, and the link is dropped
 *    after that: the thunk evaluates again from the same list.  If the slot was cleared, the walked
 *    list is gone, and the slot gets a thunk that raises the same exception again: a second demand
 *    of a pure computation would raise it too.  (Only an asynchronous exception makes a
 *    difference: a demand after it raises it again instead of walking a list that no longer
 *    exists.)
 *
 * A reference to a static object (a constant list) is left in the slot: static data holds it
 * anyway.
 */
namespace {
Ref raise_again(Ref exception) { raise(exception); }
Ref rethrow_foreign(uint64_t error) {
  std::rethrow_exception(*reinterpret_cast<const std::exception_ptr*>(error));
}
}  // namespace

bool Handover::hide_captured(volatile Word* slot, Ref r) {
  void* base = r.null() ? nullptr : GC_base(r.obj());
  if (base == nullptr || base != static_cast<void*>(r.obj())) return false;  // static, or not ours
  *slot = ~r.bits;
  if (GC_general_register_disappearing_link(reinterpret_cast<void**>(const_cast<Word*>(slot)),
                                            base) == GC_NO_MEMORY)
    panic("out of memory");
  return true;
}

void Handover::forget_captured(volatile Word* slot) {
  GC_unregister_disappearing_link(reinterpret_cast<void**>(const_cast<Word*>(slot)));
  *slot = 0;
}

void Handover::restore_captured(volatile Word* slot, Ref exception) {
  GC_call_with_alloc_lock(
      [](void* s) -> void* {
        auto* w = static_cast<volatile Word*>(s);
        if (*w != 0) *w = ~*w;  // still there: visible again before the link goes
        return nullptr;
      },
      const_cast<Word*>(slot));
  GC_unregister_disappearing_link(reinterpret_cast<void**>(const_cast<Word*>(slot)));
  if (*slot != 0) return;
  if (!exception.null()) {
    *slot = thunk<raise_again>(exception).bits;
  } else {
    // A C++ exception of another kind: kept for as long as the thunk may be demanded.
    auto* error = new std::exception_ptr(std::current_exception());
    *slot = thunk<rethrow_foreign>(uint64_t(reinterpret_cast<Word>(error))).bits;
  }
}

/*
 * ---- Compact regions: interior references and the kind of region blocks
 * ----------------------------
 *
 * Note [References into regions]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~
 * A value taken out of a compact region is a reference into the middle of one of the region's
 * blocks, and it must keep the whole region alive (rts/compact.hpp).  The collector therefore runs
 * in its interior-pointer mode: from the heap and static data, as from stacks, an address anywhere
 * inside an object keeps the object alive.  That mode makes the collector's own allocation calls
 * reserve one byte more per object, so they ask for one byte less (`interior_request`): the
 * objects then keep their 16-byte size classes.  What remains is the marker's work on words that
 * count as references in this mode: on the benchmarks that allocate and collect most (strings_bench,
 * million-character strings built and compared; normalform_bench, million-cell lists forced) the
 * processor time per case stays within 0.91x to 1.08x of the plain mode's, inside the noise of the
 * C++ references beside them (0.79x to 1.27x on the same machine).
 *
 * The other way, a mark procedure of kiv's own that looks every word up in a table of block
 * ranges, would see the words of kiv's objects only, not static data, roots or the collector's own
 * objects; a constant computed on first use whose value lies in a region is such a word, so that
 * way is not sound.
 *
 * A block is one collected object of a kind of its own whose mark descriptor covers its first
 * 16 bytes only (the owning region and the next block): its contents refer to nothing but the
 * region itself and static data, so the marker never reads them.
 */
namespace {
int region_block_kind = -1;

void init_region_blocks() {
  region_block_kind = int(GC_new_kind(GC_new_free_list(), GC_DS_LENGTH | 16, 0, 0));
}
}  // namespace

void* alloc_region_block(size_t bytes) {
  stress_tick();
  return GC_generic_malloc(interior_request(bytes), region_block_kind);
}

size_t region_block_size(const void* block) { return GC_size(const_cast<void*>(block)); }

void* region_block_base(const void* p) {
  void* base = GC_base(const_cast<void*>(p));
  if (base == nullptr) return nullptr;
  return GC_get_kind_and_size(base, nullptr) == region_block_kind ? base : nullptr;
}

bool in_collected_heap(const void* p) { return GC_is_heap_ptr(p) != 0; }

void collect() { GC_gcollect(); }

// The heap's blocks less its free ones.  The collector's own count of the blocks in use
// (GC_get_memory_use) counts an object spanning many blocks several times over: an array of 10^6
// words read as 61 MB in a heap of 11 MB.
size_t live_heap_bytes() {
  scrub_dead_stack();
  GC_gcollect();
  GC_word heap = 0, free = 0;
  GC_get_heap_usage_safe(&heap, &free, nullptr, nullptr, nullptr);
  return size_t(heap - free);
}

size_t heap_size() { return GC_get_heap_size(); }

void* alloc_traced(size_t bytes) {
  void* p = GC_MALLOC_UNCOLLECTABLE(bytes);
  if (p == nullptr) panic("out of memory");
  return p;
}

void free_traced(void* p) { GC_FREE(p); }

Root::Root(Ref r) : cell_(static_cast<Ref*>(alloc_traced(sizeof(Ref)))) { *cell_ = r; }

Root::~Root() {
  if (cell_) free_traced(cell_);
}

void Root::set(Ref r) {
  if (!cell_) cell_ = static_cast<Ref*>(alloc_traced(sizeof(Ref)));
  *cell_ = r;
}

}  // namespace rts
