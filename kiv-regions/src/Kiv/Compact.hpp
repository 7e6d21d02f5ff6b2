// Module Kiv.Compact: values copied into compact regions, each region guarded by its lock.
#pragma once

#include <cstdint>

#include "Kiv/Compact.data.hpp"
#include "rts/rts.hpp"

namespace Kiv::Compact {

/*
 * Note [The region lock]
 * ~~~~~~~~~~~~~~~~~~~~~~
 * Every handle made from one region by adding carries the region's lock, a synchronising variable
 * that is full while the region is free.  Adding, measuring, resizing and serialising run one
 * inner step P on the region under it (`locked`):
 *
 *   state found      lock taken and put back        P runs
 *   unmasked         masked interruptibly           unmasked
 *   uninterruptible  as found                       masked uninterruptibly
 *   interruptible    as found                       masked interruptibly
 *
 * The lock is taken (waiting interruptibly while another thread holds it), P runs inside catch#,
 * whose handler puts the lock back and raises the very exception again (its context unchanged);
 * when P returns the lock is put back.  So an exception inside P, asynchronous ones included,
 * never leaves the lock empty, and an exception while waiting took nothing.  The lock is not
 * re-entrant: a thread that holds it (inside the action given to withSerializedCompact) and starts
 * another locked operation on the same region waits for ever.  Membership tests, getCompact and
 * imports take no lock.
 */

/// The default size of a new region, in bytes.
constexpr uint64_t kDefaultRegionSize = 31268;

/// compact v / compactWithSharing v: a new region of 31268 bytes holding a copy of v, without or
/// with the sharing inside v kept.  compactSized n share v: a region of n bytes.
rts::Ref compact(rts::Ref value, rts::World);
rts::Ref compactWithSharing(rts::Ref value, rts::World);
rts::Ref compactSized(rts::Ref size, rts::Ref share, rts::Ref value, rts::World);
/// getCompact c: the root of the handle, evaluated.
rts::Ref getCompact(rts::Ref c);
/// compactAdd c v / compactAddWithSharing c v: a new handle on c's region and lock whose root is
/// the copy of v.
rts::Ref compactAdd(rts::Ref c, rts::Ref value, rts::World);
rts::Ref compactAddWithSharing(rts::Ref c, rts::Ref value, rts::World);
/// compactSize c: the region's size in bytes as a Word; compactResize c n: the size asked for the
/// region's later blocks (Note [Compact regions] in rts/compact.hpp).
rts::Ref compactSize(rts::Ref c, rts::World);
rts::Ref compactResize(rts::Ref c, rts::Ref size, rts::World);
/// inCompact c v / isCompact v: whether v, evaluated, lives in c's region / in any region.
rts::Ref inCompact(rts::Ref c, rts::Ref value, rts::World);
rts::Ref isCompact(rts::Ref value, rts::World);
/// mkCompact region root: a handle with a new, free lock.
rts::Ref mkCompact(rts::Ref region, rts::Ref root, rts::World);
extern const rts::Ref compact_closure, compactWithSharing_closure, compactSized_closure,
    getCompact_closure, compactAdd_closure, compactAddWithSharing_closure, compactSize_closure,
    compactResize_closure, inCompact_closure, isCompact_closure, mkCompact_closure;

/// The records of the run-time layer's CompactionFailed: its text is the run-time layer's, and
/// fromException finds the value whether it was raised bare (as the run-time layer raises it) or
/// thrown with this record.
extern const rts::Ref Show_CompactionFailed, Exception_CompactionFailed;

/// The lock protocol: runs the IO action p (the inner step) on the handle's region under its lock
/// and gives p's result.
rts::Ref locked(rts::Ref lock, rts::Ref p);

}  // namespace Kiv::Compact
