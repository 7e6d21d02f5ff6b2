// The user era (Note [The user era]).
#include "rts/era.hpp"

#include <atomic>

namespace rts {
// Relaxed order: the era orders nothing else, and each access is still atomic and coherent.  The
// profiling build stamps it into every object it allocates (rts/prof.hpp).
constinit std::atomic<uint64_t> user_era{0};
}  // namespace rts
using rts::user_era;

extern "C" void setUserEra(uint64_t era) { user_era.store(era, std::memory_order_relaxed); }

extern "C" uint64_t getUserEra(void) { return user_era.load(std::memory_order_relaxed); }

extern "C" uint64_t incrementUserEra(uint64_t amount) {
  return user_era.fetch_add(amount, std::memory_order_relaxed) + amount;
}
