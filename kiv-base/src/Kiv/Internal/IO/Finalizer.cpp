// Finalisers through the collector, run on the run-time layer's finaliser thread.
#include "Kiv/Internal/IO/Finalizer.hpp"

#include <gc/gc.h>

#include "rts/weak.hpp"

namespace Kiv::Internal::IO {

namespace {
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
  // Once the thread runs, the collector only queues finalisers: none runs inside an allocation,
  // where it could wait for a lock the allocating thread holds.
  rts::start_finalizer_thread();
  // ref-container-ok: a Pending holds a C function and its argument, no reference.
  GC_register_finalizer_no_order(const_cast<void*>(obj), call, new Pending{fn, data}, nullptr,
                                 nullptr);
}

void run_pending_finalizers() { rts::run_finalizers_now(); }

}  // namespace Kiv::Internal::IO
