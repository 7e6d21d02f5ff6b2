// Module Trace.Tally.Reflect: reading, clearing and overwriting the running program's own tick
// counters.
#pragma once

#include "Trace/Tally/Reflect.data.hpp"
#include "Trace/Tally/Tix.hpp"
#include "rts/rts.hpp"

namespace Trace::Tally::Reflect {

/*
 * Note [Live tick counters]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~
 * The run-time layer lists the instrumented modules (Note [Coverage module list] in rts/tally.hpp).
 * modInfo is that list as ModuleInfo values, in its order, made on first use by one walk from
 * hs_tally_rootModule() and kept for the life of the process: it is a constant of the run-time
 * layer, so two threads that demand it at once wait for one computation, and modules registered
 * afterwards are not seen.  Names are decoded with the foreign encoding (UTF-8, a byte that does
 * not decode kept as U+DC80..U+DCFF).
 *
 * The counters are read and written one 64-bit word at a time, without a lock: the program's
 * threads may move them meanwhile, so examineTix is no snapshot.
 *
 * updateTix checks the whole record before it writes anything: as many modules as the list, and
 * for each in order the same name, the same box count, the same hash and as many ticks as boxes
 * ("updateTix failed" otherwise); every tick is evaluated and taken modulo 2^64 (integerToWord64#)
 * along the way.  Only then are the counters written, module by module, from index 0 up.  So a
 * record of the wrong shape, or a tick that raises, leaves every counter as it was.
 */
extern const rts::Ref modInfo;
extern rts::StaticThunk modInfo_closure;

/// examineTix: a TixModule per module of the list (its name, hash, box count and counters as
/// Integers), in the list's order.
rts::Ref examineTix(rts::World);
/// clearTix: every counter of every module set to 0.
rts::Ref clearTix(rts::World);
/// updateTix tix: the counters overwritten with the record's ticks (Note [Live tick counters]).
rts::Ref updateTix(rts::Ref tix, rts::World);
extern const rts::Ref examineTix_closure, clearTix_closure, updateTix_closure;

}  // namespace Trace::Tally::Reflect
