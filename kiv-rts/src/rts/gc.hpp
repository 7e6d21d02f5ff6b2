// Allocation from the garbage-collected heap, and roots for references held outside it.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "rts/context.hpp"
#include "rts/object.hpp"
#include "rts/prof.hpp"

namespace rts {

/*
 * Every heap object comes from the collector.  It scans thread stacks, the writable data of every
 * loaded library and the objects it allocated, conservatively.  Any address inside an object, from
 * anywhere, keeps it alive (Note [References into regions] in gc.cpp); allocations ask for one byte
 * less than they need, so the byte the collector's interior-pointer mode adds does not move every
 * box into the next 16-byte size class.
 *
 * Note [Where a Ref may live]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~~~
 * On a thread's stack, in a collected object, in static data, or inside a Root.  Never in
 * malloc/new/std::vector memory: the collector does not look there and would free the object
 * behind the reference.  Use Root (or RefVector) to keep references in such places.
 */

/// Sets the collector up; called when the library is loaded, harmless to call again.
void init();

/*
 * The collector stress mode (cmake -DKIV_GCSTRESS=ON, `make test-gcstress`): the heap starts small,
 * every allocation takes the slow path, and every few allocations (KIV_GCSTRESS_EVERY in the
 * environment, default 10) run a full collection, so that a reference kept where the collector
 * does not look is found at once.  Long tests ask gc_stress_size() for a smaller size there.
 */
#ifdef KIV_GCSTRESS
inline constexpr bool kGcStress = true;
#else
inline constexpr bool kGcStress = false;
#endif
/// `normal`, or `under_stress` in the collector stress mode:
/// `for (int i = 0; i < rts::gc_stress_size(1000000, 10000); i++)`
constexpr size_t gc_stress_size(size_t normal, size_t under_stress) {
  return kGcStress ? under_stress : normal;
}

/*
 * Note [Allocation]
 * ~~~~~~~~~~~~~~~~~
 * Small scanned objects come from free lists of the calling thread, one per size in 16-byte
 * granules, kept in its Context.  The Context is memory the collector scans but never frees, and
 * the lists are linked through the objects' first words, which the collector scans too; so the
 * objects on them stay reserved for the thread until it takes them.  An empty list is refilled with
 * one block's worth of objects at once (GC_generic_malloc_many), so the common allocation is a pop
 * with no call and no lock.  The objects arrive zeroed but for the link word, which the pop clears.
 * They are of a kind of our own that the collector marks first field first (Note [Marking order] in
 * gc.cpp).
 *
 * Small unscanned (pointer-free) objects come from lists of their own in the Context, but those
 * cannot be kept the same way: the collector does not read their link words, so at a collection
 * every object on a list but the first (which the Context points at) is reclaimed.  A list is
 * therefore good only until the next collection: the Context records the collector's collection
 * count when it refills, and a pop first checks that the count is still the same; otherwise it
 * drops every unscanned list and refills (Note [Unscanned lists] in gc.cpp).  Larger unscanned
 * objects come from the collector's own allocation, which takes its lock.
 */
[[nodiscard]] Obj* alloc_slow(size_t words);

/// `words` words of scanned, zeroed memory; the calling thread's allocation counter goes down by
/// the bytes asked for.  The profiling build records the current cost-centre stack and era in the
/// object's header words (Note [Cost centres] in rts/prof.hpp), so `words` covers the header.
[[nodiscard]] inline Obj* alloc(size_t words) {
  size_t granules = (words + 1) >> 1;
  if (__builtin_expect(!kGcStress && granules - 1 < kCachedGranules, 1)) {
    Context* c = ctx();
    void* p = c->free_scanned[granules];
    if (__builtin_expect(p != nullptr, 1)) {
      c->free_scanned[granules] = *static_cast<void**>(p);
      *static_cast<void**>(p) = nullptr;
      c->alloc_counter -= int64_t(words * sizeof(Word));
      return prof_stamp(static_cast<Obj*>(p), c, words * sizeof(Word));
    }
  }
  if constexpr (kProfiling) return prof_stamp(alloc_slow(words), ctx(), words * sizeof(Word));
  return alloc_slow(words);
}

/// `words` words of memory the collector does not scan (objects without references), not zeroed.
/// Small objects (up to kRawGranules granules) come from the calling thread's unscanned lists.
[[nodiscard]] Obj* alloc_atomic_slow(size_t words);
[[nodiscard]] inline Obj* alloc_atomic(size_t words) {
  size_t granules = (words + 1) >> 1;
  if (__builtin_expect(!kGcStress && granules - 1 < kRawGranules, 1)) {
    Context* c = ctx();
    void* p = c->free_raw[granules];
    if (__builtin_expect(p != nullptr && c->raw_epoch == collection_count(), 1)) {
      c->free_raw[granules] = *static_cast<void**>(p);
      c->alloc_counter -= int64_t(words * sizeof(Word));
#ifdef KIV_DEBUG
      __builtin_memset(p, 0xA5, words * sizeof(Word));  // unscanned memory arrives as garbage
#endif
      return prof_stamp(static_cast<Obj*>(p), c, words * sizeof(Word));
    }
  }
  if constexpr (kProfiling)
    return prof_stamp(alloc_atomic_slow(words), ctx(), words * sizeof(Word));
  return alloc_atomic_slow(words);
}

/// Runs a full collection now (tests and diagnostics).
void collect();
/// Bytes the collector's heap occupies now.
size_t heap_size();

/*
 * Note [Streaming a list]
 * ~~~~~~~~~~~~~~~~~~~~~~~
 * A function that consumes a list (sums it, fills an array from it, writes it out) must let go of
 * each cell once past it, or a list produced lazily as it is consumed is held whole: 10^7 cells
 * of a few hundred bytes each instead of one.  The collector scans every stack word, so whatever
 * a live frame still holds keeps the list from that point on alive, and an evaluated thunk is an
 * indirection to its cell, so the list's first thunk, once held, holds every cell produced since.
 * The rule:
 *
 *  - the consumer evaluates the list into one loop variable which it overwrites with the tail at
 *    each step, and keeps no other copy of the head (no parameter, no second variable, no
 *    capture) across a call that may run long: the caller's own parameter counts, so the list
 *    reaches the loop through a Handover, which the callee takes and clears;
 *  - the consumer clears the dead stack below it as it walks (scrub_while_walking): after its
 *    first cells, whose evaluation ran below its frame and left the list's first thunk in stack
 *    words that later frames (the collector's included) reuse without writing, and then every few
 *    thousand cells.  A producer leaves a cell in a slot of its frame on a path it takes now and
 *    then (a value kept across the allocator's slow path, a sample of the heap) and never writes
 *    that slot on its usual path, so the next evaluations, at the same depth, build their frames
 *    around a word that pins everything produced since; only a clearing between two evaluations
 *    lets it go, and the program's code is not the library's to change;
 *  - a value that is made by walking a list (an array built from it, a fold) is a
 *    consuming_thunk (rts/eval.hpp), not a thunk that captures the list: a thunk keeps its
 *    payload while it runs, so that an exception can put it back, and would hold the list's
 *    first cell through the whole walk;
 *  - generic application clears the argument words it passes on (Note [Generic application takes
 *    its arguments] in fun.hpp), and a suspended application keeps its payload while it runs: a
 *    consumer to be suspended takes its list through a consuming_thunk.  A consumer's public entry
 *    clears the dead stack below its caller before its frames are made, and so does the entry of
 *    an action that walks a list it captured, a fresh_frames_closure (Note [Fresh frames] in
 *    fresh_frames.hpp): no slot they never write holds a head earlier calls left there;
 *  - it never builds a second list whose thunks refer to cells of the first (a lazy map over it
 *    that is not consumed at the same pace pins everything between the two);
 *  - a list a library makes and walks once itself may be made of thunks that do not update
 *    (once_thunk in rts/eval.hpp): such a thunk keeps only what it captured, never the cells it
 *    produced, so a stale reference to it pins nothing.
 *
 * rts::live_heap_bytes() (rts/live_heap.hpp) lets a test state the bound.  The caller's side of
 * the same rule is Note [Calling a consumer].
 */

/*
 * Note [Calling a consumer]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~
 * Whatever the library does with its own frames, the caller's frame and registers are the
 * caller's: a word there that holds the list's head while the consumer walks keeps the whole list,
 * and nothing may hide such a word from the collector, since a caller may hold a live object only
 * there.  So a program that hands a consumer a list produced as it goes computes every other
 * argument first, each into a variable, and then makes the call with the list made last in time,
 * by the call's own last argument or by a function that returns it:
 *
 *   Ref zero = kiv::make_int(0), range = kiv::make_tuple(kiv::make_int(0), kiv::make_int(255));
 *   Ref histogram = A::accumArray(rec, ix, f, zero, range, updates(0, n));
 *
 * Writing the list as the call's last argument does not make it last in time.  The compiler picks
 * the order in which a call's arguments are computed, and g++ on x86-64 computes them from the
 * last to the first: with `kiv::make_int(0)` written in the call, the list is made first and kept
 * in a callee-saved register across the call that makes the zero, and the builder's prologue saves
 * that register in its frame, where it stays for the whole walk (10^7 updates: over 1 GiB of live
 * heap instead of under 1 MiB).  The rule is for an optimised build: below -O2, rts::apply and the
 * other inline helpers between the program and the consumer are calls of their own, whose frames
 * keep their arguments for the whole walk.
 *
 * A consumer that gives an action (newListArray) keeps the list in the action, since an action
 * may run more than once.  The caller runs it as soon as it is made, by a call whose list is made
 * last in time, and keeps it in no variable:
 *
 *   Ref marr = rts::apply(A::newListArray(rec, ix, range, elements(0, n)), rts::World{});
 *
 * An action the program still holds holds its list, and every cell walked with it.
 *
 * The README ("Handing a long list to a consumer") gives the rule with a program that follows it,
 * which the install-streaming test builds with -O2 and runs; tests/install/streaming.cpp calls each
 * consumer of its table the same way.  rts::print_referrers (rts/referrers.hpp), called from a
 * producer well into the walk, names the frame of the word that holds a list.
 */

/// Clears the dead native stack below the caller (16 KiB of it): words earlier calls left there
/// keep alive whatever they refer to when later frames reuse them without writing them.
/// `Ref x = rts::eval(xs); rts::scrub_dead_stack();`
void scrub_dead_stack();

/// The clearing of a list's walk (Note [Streaming a list]): called with the number of cells walked
/// so far, it clears the dead stack after the first 64 (a short list does not pay for it) and then
/// after every 4096 more, so a stale word a producer left below the walk pins at most that many.
///   for (uint64_t walked = 1;; walked++) {
///     rts::scrub_while_walking(walked);
///     cell = rts::eval(cell);
///     ...
///   }
inline void scrub_while_walking(uint64_t walked) {
  if (__builtin_expect((walked & 4095) == 64, 0)) scrub_dead_stack();
}

/*
 * A reference handed from a caller to the function that consumes it: the caller stores it here
 * and passes the Handover down; the consumer takes it, which clears the slot, so no frame between
 * them holds the reference while the consumer runs (Note [Streaming a list]).
 *
 *   Ref sum(rts::Handover& list) { Ref xs = list.take(); ... }
 *   rts::Handover h(xs);  return sum(h);
 *
 * A consuming thunk (rts::consuming_thunk in eval.hpp) hands its code the slot of its own payload
 * that holds the list.  Taking it hides the reference there from the collector, which clears the
 * slot once the list's first object is no longer reachable otherwise (a disappearing link), so
 * the thunk under evaluation pins nothing; if the code raises, the slot gets the reference back
 * while it is still there, so the thunk can be evaluated again (Note [Consuming thunks] in
 * gc.cpp).
 */
class Handover {
 public:
  explicit Handover(Ref r) : own_(r.bits), slot_(&own_), captured_(false) {}
  Handover(const Handover&) = delete;
  Handover& operator=(const Handover&) = delete;
  ~Handover() { own_ = 0; }

  /// The reference; the slot is empty afterwards (a second take() gives a null reference).
  [[nodiscard]] Ref take() {
    if (taken_) return Ref{0};
    taken_ = true;
    Ref r{*slot_};
    if (!captured_) {
      *slot_ = 0;
    } else {
      hidden_ = hide_captured(slot_, r);
    }
    return r;
  }

  // For consuming_thunk: a thunk's payload slot, and what becomes of it when the code is done.
  struct Captured {
    Word* slot;
  };
  explicit Handover(Captured c) : own_(0), slot_(c.slot), captured_(true) {}
  void finish() {
    if (hidden_) forget_captured(slot_);
  }
  void put_back(Ref exception) {
    if (hidden_) restore_captured(slot_, exception);
  }

 private:
  static bool hide_captured(volatile Word* slot, Ref r);
  static void forget_captured(volatile Word* slot);
  static void restore_captured(volatile Word* slot, Ref exception);

  volatile Word own_;  // written and cleared in memory, never kept in a register instead
  volatile Word* slot_;
  bool captured_;
  bool taken_ = false;
  bool hidden_ = false;
};

/*
 * A reference kept alive from memory the collector does not scan: a C++ exception object, a
 * malloc'd container, a static of a program.  Each Root owns one uncollectable cell.
 */
class Root {
 public:
  Root() : Root(Ref{0}) {}
  explicit Root(Ref r);
  Root(const Root& other) : Root(other.get()) {}
  Root(Root&& other) noexcept : cell_(std::exchange(other.cell_, nullptr)) {}
  Root& operator=(Root other) noexcept {
    std::swap(cell_, other.cell_);
    return *this;
  }
  ~Root();

  Ref get() const { return cell_ ? *cell_ : Ref{0}; }
  void set(Ref r);

 private:
  Ref* cell_;
};

/*
 * The blocks of compact regions (rts/compact.hpp; Note [References into regions] in gc.cpp):
 * collected objects of `bytes` bytes or more (region_block_size gives what was given), not
 * cleared, whose first 16 bytes alone are scanned; nullptr when the memory cannot be had.  region_block_base gives the start of the block an
 * address lies in, or nullptr when it lies in none; in_collected_heap whether an address lies in
 * the collector's heap at all (static data does not).
 */
void* alloc_region_block(size_t bytes);
size_t region_block_size(const void* block);
void* region_block_base(const void* p);
bool in_collected_heap(const void* p);

/// Memory outside the collected heap that the collector still scans; freed explicitly.
void* alloc_traced(size_t bytes);
void free_traced(void* p);

// An allocator for standard containers that hold references (see Note [Where a Ref may live]).
template <class T>
struct TracedAllocator {
  using value_type = T;
  TracedAllocator() = default;
  template <class U>
  TracedAllocator(const TracedAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(alloc_traced(n * sizeof(T))); }
  void deallocate(T* p, size_t) { free_traced(p); }
  friend bool operator==(TracedAllocator, TracedAllocator) { return true; }
};
using RefVector = std::vector<Ref, TracedAllocator<Ref>>;

}  // namespace rts
