// The coverage module list (Note [Coverage module list]).
#include "rts/tally.hpp"

#include <atomic>
#include <mutex>

namespace rts {

namespace {

// Serializes registrations so the duplicate scan and the push act as one step; readers never take
// it.
std::mutex registration_lock;
std::atomic<TallyModule*> head{nullptr};

}  // namespace

bool register_tally_module(TallyModule* module) {
  std::lock_guard<std::mutex> hold(registration_lock);
  TallyModule* first = head.load(std::memory_order_relaxed);
  // Rejects a record already listed before its next is overwritten, which would close the list
  // into a ring.
  for (TallyModule* m = first; m != nullptr; m = m->next)
    if (m == module) return false;
  module->next = first;
  // Release order makes the record's fields visible to readers that acquire this head.
  head.store(module, std::memory_order_release);
  return true;
}

}  // namespace rts

extern "C" rts::TallyModule* hs_tally_rootModule(void) {
  return rts::head.load(std::memory_order_acquire);
}
