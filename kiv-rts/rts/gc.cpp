// The collector's set-up, allocation and roots.
#define GC_THREADS
#define GC_NO_THREAD_REDIRECTS
#include <gc/gc.h>
#include <gc/gc_inline.h>

#include <mutex>

#include "rts/context.hpp"
#include "rts/exception.hpp"
#include "rts/gc.hpp"

namespace rts {

void init() {
  static std::once_flag once;
  std::call_once(once, [] {
    GC_set_all_interior_pointers(0);
    GC_INIT();
    for (size_t tag = 1; tag <= kTagMask; tag++) GC_register_displacement(tag);
    GC_register_displacement(16);  // ByteArray::contents()
    GC_allow_register_threads();
  });
}

// The collector must be set up on the main thread, before any other thread touches the heap; a
// program that links the library loads it on the main thread at start-up.
__attribute__((constructor)) static void init_at_load() { init(); }

static Obj* checked(void* p, size_t bytes) {
  if (__builtin_expect(p == nullptr, 0)) panic("out of memory");
  ctx()->alloc_counter -= int64_t(bytes);
  return static_cast<Obj*>(p);
}

Obj* alloc_slow(size_t words) {
  size_t granules = (words + 1) / 2;
  if (granules == 0 || granules > kCachedGranules) {
    size_t bytes = words * sizeof(Word);
    return checked(GC_MALLOC(bytes), bytes);
  }
  Context* c = ctx();
  void** list = &c->free_scanned[granules];
  GC_generic_malloc_many(granules * 16, GC_I_NORMAL, list);
  void* p = *list;
  if (p == nullptr) panic("out of memory");
  *list = *static_cast<void**>(p);
  *static_cast<void**>(p) = nullptr;
  c->alloc_counter -= int64_t(granules * 16);
  return static_cast<Obj*>(p);
}

Obj* alloc_atomic(size_t words) {
  return checked(GC_MALLOC_ATOMIC(words * sizeof(Word)), words * sizeof(Word));
}

void collect() { GC_gcollect(); }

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
