// Compact regions: chains of blocks holding deep copies of values, handed out as their blocks and
// rebuilt from blocks written elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rts/object.hpp"

namespace rts {

/*
 * Note [Compact regions]
 * ~~~~~~~~~~~~~~~~~~~~~~
 * A region (Compact#, closure type COMPACT_NFDATA) is a chain of blocks.  Each block is one
 * collected object: a private descriptor of four words, then the bytes the block exports.
 *
 *   block     [owner region][next block][capacity][used] | exported bytes ...
 *                                                        ^ the block's address in block lists
 *   region    [info][first block][last block][guard][total][block size][adder]
 *
 * In the profiling layout (Note [Profiling layout] in rts/object.hpp) every object here, the region
 * and the block headers included, has the two profiling words after its info pointer, so every
 * word count and field position below counts from kHeaderWords: a copy keeps its original's stack
 * and era, an import stamps its objects with the importing thread's (what the writing process
 * recorded means nothing here), and a block header, which is no value, holds 0 in both.
 *
 * The collector scans the owner and next words alone (Note [References into regions] in gc.cpp):
 * a block's contents refer only to objects of the same region and to static data, so marking never
 * reads them, and any reference into any block keeps that block, its region and so every block of
 * the region alive.
 *
 * The exported bytes, up to the block's allocation point (`used`), are always a sequence of
 * complete objects, each followed directly by the next:
 *
 *   - every block starts with a header, a byte-array object holding a magic word and the block's
 *     own exported address; the first block's header also holds the table of the libraries whose
 *     data the region refers to (kMaxRegionLibraries at most: identity and load address), which
 *     an import needs to rebase info pointers and references to static objects;
 *   - an object is written whole (its info pointer, its raw words, and every reference field as a
 *     reference to a static placeholder) before the allocation point passes it; its reference
 *     fields are filled in afterwards, one at a time.  So an add that raises half-way (a thunk that
 *     fails, a function met deep inside) leaves objects nothing refers to, but every byte up to
 *     the allocation point can still be walked, serialised and imported.
 *
 * Adding copies through an explicit work stack, never native recursion; suspended computations are
 * evaluated on the way.  Constructors, byte arrays and frozen arrays are copied; constructors
 * without fields that are static stay where they are (the region refers to them); everything else
 * (functions, partial applications, variables, synchronising and transactional variables, unfrozen
 * arrays, weak pointers, threads, stacks, regions) is refused with the CompactionFailed exception,
 * whose text names the kind.  With sharing, a table from the original objects to their copies
 * keeps shared objects (and cycles) shared.  Without it, every reference is copied on its own, but
 * a path that comes back to an object on it ends: along the path of references from the root, the
 * objects at depths 2^j - 1 are kept, and an object equal to the last of them is not copied again
 * but referred to (a cycle is thus unrolled at most a few times, never endlessly).
 *
 * Sizes: a block's capacity is the size asked plus the 32-byte descriptor rounded up to whole
 * 4096-byte pages, less the descriptor (compactNew# 31268 gives a first block of 32736 bytes;
 * anything up to 4064 gives 4064).  compactSize# is the sum of the
 * capacities.  compactResize# sets the capacity asked for the blocks the region allocates from then
 * on (rounded the same way); it changes no existing block.  An object larger than that gets a
 * block of its own size.  The size a block reports in a block list is its allocation point: the
 * bytes worth copying.
 *
 * Membership (compactContains#, compactContainsAny#) asks the collector for the block an address
 * lies in and reads its owner, without any lock; blocks and owners are published with release
 * order.  A static constructor without fields lies in every region, since any region may refer
 * to it.
 *
 * Adds to one region are serialised by the region's guard (a synchronising variable, waited for
 * interruptibly); an add that would start inside another on the same thread (a suspended
 * computation that adds to the region it is being added to) raises CompactionFailed instead of
 * waiting for itself.
 *
 * Note [Importing a region]
 * compactAllocateBlock# gives zeroed blocks that belong to no region, chained in the order they
 * are allocated; compactFixupPointers# trusts nothing in them.  It walks every block as objects,
 * checking that each object lies whole inside its block and that each info pointer, rebased
 * through the first block's library table to this process, is a constructor's info table of one
 * of the listed libraries (same identity, so the same build) or one of the run-time layer's byte
 * and frozen array tables; then every reference field, and the root, must land on the start of an
 * object of the imported blocks (with a tag that object allows) or on a static constructor without
 * fields of a listed library.  Anything else gives the null root, and the blocks are left to the
 * collector.  Nothing can check that the region holds a value of the type the caller expects.
 */

/// The most libraries one region may refer to.
constexpr unsigned kMaxRegionLibraries = 16;

/// Whether an exception value is the run-time layer's CompactionFailed, and its text.
bool is_compaction_failed(Ref exception);
const char* compaction_failed_text(Ref exception);

}  // namespace rts
