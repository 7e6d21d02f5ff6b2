// Allocation from the garbage-collected heap, and roots for references held outside it.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "rts/context.hpp"
#include "rts/object.hpp"

namespace rts {

/*
 * Every heap object comes from the collector.  It scans thread stacks, the writable data of every
 * loaded library and the objects it allocated, conservatively.  From stacks and registers any
 * pointer into an object keeps it alive; from the heap and static data, the object's address plus
 * 0 to 7 (a tagged reference) or plus 16 (the contents of a byte array).  Recognising every
 * interior pointer everywhere would cost one more byte per object, which the collector's 16-byte
 * size classes turn into doubling every box.
 *
 * Note [Where a Ref may live]: on a thread's stack, in a collected object, in static data, or
 * inside a Root.  Never in malloc/new/std::vector memory: the collector does not look there and
 * would free the object behind the reference.  Use Root (or RefVector) to keep references in such
 * places.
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
 * Small scanned objects come from free lists of the calling thread, one per size in 16-byte
 * granules, kept in its Context.  The Context is memory the collector scans but never frees, and
 * the lists are linked through the objects' first words, which the collector scans too; so the
 * objects on them stay reserved for the thread until it takes them.  An empty list is refilled with
 * one block's worth of objects at once (GC_generic_malloc_many), so the common allocation is a pop
 * with no call and no lock.  The objects arrive zeroed but for the link word, which the pop clears.
 * They are of a kind of our own that the collector marks first field first (Note [Marking order] in
 * gc.cpp).
 *
 * Unscanned (atomic) objects cannot be kept that way: a list linked through words the collector
 * does not read would be reclaimed behind our back.  They come from the collector's own per-thread
 * lists, which it marks itself.
 */
[[nodiscard]] Obj* alloc_slow(size_t words);

/// `words` words of scanned, zeroed memory; the calling thread's allocation counter goes down by
/// the bytes asked for.
[[nodiscard]] inline Obj* alloc(size_t words) {
  size_t granules = (words + 1) >> 1;
  if (__builtin_expect(!kGcStress && granules - 1 < kCachedGranules, 1)) {
    Context* c = ctx();
    void* p = c->free_scanned[granules];
    if (__builtin_expect(p != nullptr, 1)) {
      c->free_scanned[granules] = *static_cast<void**>(p);
      *static_cast<void**>(p) = nullptr;
      c->alloc_counter -= int64_t(words * sizeof(Word));
      return static_cast<Obj*>(p);
    }
  }
  return alloc_slow(words);
}

/// `words` words of memory the collector does not scan (objects without references), not zeroed.
[[nodiscard]] Obj* alloc_atomic(size_t words);

/// Runs a full collection now (tests and diagnostics).
void collect();
/// Bytes the collector's heap occupies now.
size_t heap_size();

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
 * collected objects of `bytes` bytes or more (region_block_size gives what was given), zeroed,
 * whose first 16 bytes alone are scanned.  region_block_base gives the start of the block an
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
