// The spark pool: values offered for evaluation in parallel.
#pragma once

#include <cstdint>

#include "rts/object.hpp"

namespace rts {

/*
 * Sparks are kept in one pool, oldest first, and run by nothing yet: a spark is only a hint, so a
 * program behaves the same whether sparks run or not.  A value already evaluated is not added, nor
 * any beyond the pool's capacity; new_spark gives 1 when it added the value, else 0.  take_spark
 * gives the oldest spark not yet evaluated (dropping evaluated ones on the way), or null.
 */
int64_t new_spark(Ref value);
Ref take_spark();
int64_t spark_count();

}  // namespace rts
