// Finalisers through the collector.
#include "Kiv/Internal/IO/Finalizer.hpp"

#include <gc/gc.h>

namespace Kiv::Internal::IO {

namespace {
// Carries fn and data through the collector's single client-data pointer; made with new, outside
// the collected heap, and deleted by call right after fn runs.
struct Pending {
  void (*fn)(void*);
  void* data;
};
void call(void*, void* cd) {
  auto* p = static_cast<Pending*>(cd);
  p->fn(p->data);
  delete p;
}
}  // namespace

void add_finalizer(const void* obj, void (*fn)(void*), void* data) {
  GC_register_finalizer_no_order(const_cast<void*>(obj), call, new Pending{fn, data}, nullptr,
                                 nullptr);
}

void run_pending_finalizers() { GC_invoke_finalizers(); }

}  // namespace Kiv::Internal::IO
