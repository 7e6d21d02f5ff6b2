// Allocation from the garbage-collected heap, and roots for references held outside it.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "rts/object.hpp"

namespace rts {

/*
 * Every heap object comes from the collector.  It scans thread stacks, the writable data of every
 * loaded library and the objects it allocated, conservatively and with interior pointers recognised,
 * so a tagged reference keeps its object alive.
 *
 * Note [Where a Ref may live]: on a thread's stack, in a collected object, in static data, or inside a
 * Root.  Never in malloc/new/std::vector memory: the collector does not look there and would free the
 * object behind the reference.  Use Root (or RefVector) to keep references in such places.
 */

// Sets the collector up; called when the library is loaded, harmless to call again.
void init();

// `words` words of scanned, zeroed memory; counts toward the calling thread's allocation counter.
Obj* alloc(size_t words);
// `words` words of memory the collector does not scan (objects without references), not zeroed.
Obj* alloc_atomic(size_t words);

// Runs a full collection now (tests and diagnostics).
void collect();
// Bytes the collector's heap occupies now.
size_t heap_size();

/*
 * A reference kept alive from memory the collector does not scan: a C++ exception object, a malloc'd
 * container, a static of a program.  Each Root owns one uncollectable cell.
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

// Memory outside the collected heap that the collector still scans; freed explicitly.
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
