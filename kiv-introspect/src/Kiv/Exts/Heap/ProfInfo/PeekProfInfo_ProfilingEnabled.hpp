// Module Kiv.Exts.Heap.ProfInfo.PeekProfInfo_ProfilingEnabled: a thread's current cost-centre stack,
// and the whole cost-centre graph reachable from a stack, read into the records of
// Kiv.Exts.Heap.ProfInfo.Types.
#pragma once

#include "Kiv/Exts/Heap/ProfInfo/Types.hpp"
#include "rts/rts.hpp"

namespace Kiv::Exts::Heap::ProfInfo::PeekProfInfo_ProfilingEnabled {

/*
 * Note [Reading the cost-centre graph]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~
 * The records lie in memory in the layouts of rts/prof.hpp (cost centre 64 bytes, stack 96, index
 * entry 28 read) and form a graph whose links may lead back.  One reading (one run of peekTopCCS)
 * turns what is reachable from a stack into finite values, all of it while the action runs:
 *
 *   - a stack is read once per route that reaches it, its fields in order: number, cost centre,
 *     previous stack, index table, root, and only then its seven counters.  The stacks on the path
 *     from the starting stack down to the one being read are the loop breakers: a link to one of
 *     them (the stack's own previous or root word, an index entry leading back) gives Nothing;
 *   - an index table is read entry after entry with the loop breakers of the stack that owns it;
 *   - a cost centre is read once per reading: the reading's cache maps its address to the value,
 *     and every later reference to it, through a stack, an entry or a link, gives that same value.
 *     Its link chain is read before the record is finished.
 *
 * Two guards go beyond the format, which takes chains to end in 0: a cost centre whose link chain
 * returns to a cost centre still being read gets Nothing for the link that closes the loop (the
 * cache marks an entry in progress until it is complete), and an index entry whose chain of next
 * entries returns to an entry still being read gets Nothing there.  A zero where the format
 * requires an address (a stack's or an entry's cost centre, a cost centre's label or module)
 * raises the user error of the input/output system naming the field.  Nothing else is checked: the
 * caller passes addresses of genuine records.  Depth follows the data (long previous-stack and
 * link chains), so each step down runs with room on the native stack (Note [Native stack budget]
 * in rts/context.hpp).
 */

/// peekStgTSOProfInfo decode tso: Just the StgTSOProfInfo whose stack is what decode gives for the
/// address at byte 152 of the thread object (0 included).
rts::Ref peekStgTSOProfInfo(rts::Ref decode, rts::Ref tso, rts::World);
/// peekTopCCS ptr: Nothing for the null address, else Just the stack read from ptr with everything
/// reachable from it (Note [Reading the cost-centre graph]).
rts::Ref peekTopCCS(rts::Ref ptr, rts::World);
extern const rts::Ref peekStgTSOProfInfo_closure, peekTopCCS_closure;

}  // namespace Kiv::Exts::Heap::ProfInfo::PeekProfInfo_ProfilingEnabled
