// The spark pool.
#include "rts/spark.hpp"

#include <mutex>

#include "rts/eval.hpp"
#include "rts/gc.hpp"
#include "rts/prim.hpp"

namespace rts {

namespace {

// The most sparks held at once; new_spark returns 0 rather than add one more, and the oldest are
// never pushed out.
constexpr size_t kCapacity = 4096;

// A ring of references in memory the collector scans; never destroyed.
struct Pool {
  std::mutex mutex;
  // Slot k of the queue, counted from the oldest, is ring[(head + k) % kCapacity]; count is how
  // many slots hold sparks.
  RefVector ring = RefVector(kCapacity);
  size_t head = 0;
  size_t count = 0;
};

Pool& pool() {
  static auto* p = new Pool;
  return *p;
}

// A value needs no spark when its reference is marked evaluated or its object's type is none of
// the kinds that still have work to run.
bool evaluated(Ref r) {
  if (r.evaluated()) return true;
  uint32_t type = r.obj()->info_acquire()->type();
  return !is_thunk_type(type) && type != THUNK_SELECTOR && type != AP && type != BLACKHOLE;
}

}  // namespace

int64_t new_spark(Ref value) {
  if (evaluated(value)) return 0;
  Pool& p = pool();
  std::lock_guard<std::mutex> lock(p.mutex);
  if (p.count == kCapacity) return 0;
  // Appends after the newest: with head 4094 and count 3 the value goes to (4094 + 3) % 4096 = 1.
  p.ring[(p.head + p.count++) % kCapacity] = value;
  return 1;
}

Ref take_spark() {
  Pool& p = pool();
  std::lock_guard<std::mutex> lock(p.mutex);
  while (p.count > 0) {
    // Clearing the slot means a dropped or taken value is no longer held by the pool.
    Ref r = std::exchange(p.ring[p.head], Ref{0});
    p.head = (p.head + 1) % kCapacity;
    p.count--;
    if (!evaluated(r)) return r;
  }
  return Ref{0};
}

int64_t spark_count() {
  Pool& p = pool();
  std::lock_guard<std::mutex> lock(p.mutex);
  return int64_t(p.count);
}

}  // namespace rts

namespace rts::prim {

std::tuple<Int, Ref> getSpark_h(World) {
  Ref r = take_spark();
  return {r.null() ? 0 : 1, r};
}

Int numSparks_h(World) { return spark_count(); }

}  // namespace rts::prim
