// The spark pool: a bounded ring of references in static data, under a lock.
#include "rts/spark.hpp"

#include <mutex>

namespace rts {

namespace {

std::mutex pool_lock;
Ref pool[kSparkPoolCapacity];  // static data: the collector scans it
size_t pool_head = 0;          // the oldest spark
size_t pool_count = 0;

}  // namespace

int64_t new_spark(Context* c, Ref v) {
  (void)c;
  // An evaluated reference, or an object that is no suspended computation, would fizzle at once.
  if (v.evaluated()) return 0;
  uint32_t type = v.obj()->info_acquire()->type();
  if (!is_thunk_type(type) && type != THUNK_SELECTOR && type != AP) return 0;
  std::lock_guard<std::mutex> hold(pool_lock);
  if (pool_count == kSparkPoolCapacity) return 0;
  pool[(pool_head + pool_count) % kSparkPoolCapacity] = v;
  pool_count++;
  return 1;
}

size_t spark_pool_size() {
  std::lock_guard<std::mutex> hold(pool_lock);
  return pool_count;
}

Ref take_spark() {
  std::lock_guard<std::mutex> hold(pool_lock);
  if (pool_count == 0) return Ref{0};
  Ref v = pool[pool_head];
  pool[pool_head] = Ref{0};  // the pool no longer keeps it alive
  pool_head = (pool_head + 1) % kSparkPoolCapacity;
  pool_count--;
  return v;
}

}  // namespace rts
