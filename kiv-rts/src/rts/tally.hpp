// The coverage module list: for each instrumented module its name, box count, hash and counters.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rts {

/*
 * Note [Coverage module list]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~~~
 * A program built with coverage instrumentation keeps one record per instrumented module and, for
 * each, an array of 64-bit tick counters that its code increments.  The records form a list that
 * readers walk from hs_tally_rootModule() to a null `next`:
 *
 *   offset  0  name       const char*    NUL-terminated
 *           8  boxes      uint32_t       the number of counters
 *          12  hash       uint32_t       the hash of the module's coverage data
 *          16  ticks      uint64_t*      `boxes` counters
 *          24  reserved   (not read by the coverage library)
 *          32  next       TallyModule*   null at the end
 *
 * register_tally_module puts a record in front of the list, under a lock, and publishes the new
 * head with release order.  A record already reachable is never written again, so a walk that
 * started from any head handed out sees the same list however many modules arrive later; a
 * record is registered at most once (a second registration would close the list into a ring).
 * The records and their counters belong to the program and must outlive every reader.
 */
struct TallyModule {
  const char* name;
  uint32_t boxes;
  uint32_t hash;
  uint64_t* ticks;
  void* reserved;
  TallyModule* next;
};
static_assert(offsetof(TallyModule, name) == 0 && offsetof(TallyModule, boxes) == 8 &&
              offsetof(TallyModule, hash) == 12 && offsetof(TallyModule, ticks) == 16 &&
              offsetof(TallyModule, reserved) == 24 && offsetof(TallyModule, next) == 32 &&
              sizeof(TallyModule) == 40);

/// Puts the record in front of the module list (its `next` is overwritten): true, or false when
/// the record is in the list already, which is then left as it was.
///   static rts::TallyModule m{"Main", 3, 0x1234, counters, nullptr, nullptr};
///   rts::register_tally_module(&m);
bool register_tally_module(TallyModule* module);

}  // namespace rts

/// The first record of the module list, or null when no module is registered.
extern "C" rts::TallyModule* hs_tally_rootModule(void);
