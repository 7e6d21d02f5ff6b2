// The thread allocation counter as compiled code reads it.
#include <gtest/gtest.h>

#include "Kiv/Prim/Ext.hpp"

namespace {

using Kiv::Prim::Ext::getThreadAllocationCounter_h;
using Kiv::Prim::Ext::getThreadAllocationCounter_h_closure;

TEST(AllocationCounter, CountsDownByWhatTheThreadAllocates) {
  int64_t before = getThreadAllocationCounter_h(rts::World{});
  (void)rts::new_byte_array(4096);
  int64_t after = rts::apply<int64_t>(getThreadAllocationCounter_h_closure, rts::World{});
  // The counter falls as the thread allocates: by at least the array's 4096 bytes, but by less
  // than twice that, which leaves room for its header.
  EXPECT_LE(after, before - 4096);
  EXPECT_GT(after, before - 2 * 4096);
}

}  // namespace
