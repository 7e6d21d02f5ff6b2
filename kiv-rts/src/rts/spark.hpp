// Sparks: suspended computations offered for evaluation in parallel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rts/context.hpp"
#include "rts/object.hpp"

namespace rts {

/*
 * A spark is an unevaluated value that an idle processor may evaluate ahead of its demand.  Sparks
 * wait in one bounded pool; nothing takes them yet (evaluation happens on demand as always), so
 * creating one only records it.  The pool holds its values in static data, where the collector sees
 * them.
 */
constexpr size_t kSparkPoolCapacity = 4096;

// Offers v on behalf of the thread of context c: 1 when it joined the pool, 0 when it was not worth
// a spark (already evaluated, or not a suspended computation) or the pool is full.  v is never
// evaluated here.
int64_t new_spark(Context* c, Ref v);

// The number of sparks waiting.
size_t spark_pool_size();

// The oldest waiting spark, taken out of the pool; a null reference when there is none.
Ref take_spark();

}  // namespace rts
