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
 *     data the region refers to (kMaxRegionLibraries at most: identity and load address) and of
 *     the copies of their data that the program holds (kMaxRegionCopies at most; Note [Tables
 *     copied into the program]), which an import needs to rebase info pointers and references to
 *     static objects, and the root and checksum of the last hand-out (Note [Region checksum]);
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
 * ~~~~~~~~~~~~~~~~~~~~~~~~~
 * compactAllocateBlock# gives blocks that belong to no region, chained in the order they are
 * allocated.  It does not clear them: the filler writes them, and a block of tens of gigabytes
 * that the system grants is not touched page by page.  A block that cannot be had at all raises
 * the size error (InvalidArgument "compactAllocateBlock#: size too large: ..."), as a size beyond
 * 2^40 does, and the program goes on.
 *
 * compactFixupPointers# trusts nothing in the blocks.  Every block must start with its header's
 * magic word (so blocks that are no region's are refused before their bytes are read), and the
 * blocks must carry the checksum and root of their hand-out (Note [Region checksum]).  Then it
 * walks every block as objects, checking that each object lies whole inside its block and that
 * each info pointer, rebased through the first block's tables to this process, is a constructor's
 * info table of one of the listed libraries (same identity, so the same build) or one of the
 * run-time layer's byte and frozen array tables; then every reference field, and the root, must
 * land on the start of an object of the imported blocks (with a tag that object allows) or on a
 * static constructor without fields of a listed library.  Tables and static objects are taken
 * where this program uses them (Note [Tables copied into the program]).  Anything else gives the
 * null root, and the blocks are left to the collector.  Nothing can check that the region holds a
 * value of the type the caller expects.
 *
 * Note [Region checksum]
 * ~~~~~~~~~~~~~~~~~~~~~~
 * compactGetFirstBlock#, which starts every hand-out of a region's blocks, stamps the first
 * block's header with the root noted for this hand-out (note_handed_out_root, which the serialiser
 * calls under the region's lock just before; 0 when none was noted) and with a checksum (XXH3, 64
 * bits) of every block in chain order: its size, then its bytes, the checksum word itself read as
 * 0.  compactFixupPointers# computes the same before anything else and refuses the blocks unless it
 * matches, and unless the root it is given is the stamped one (when one was stamped).  So damage
 * to the blocks, their sizes, their order or the root (a damaged file, a truncated or reordered
 * transfer) gives the null root, but for a 2^-64 chance; the block addresses of a description are
 * no part of it, as an import never uses them.
 *
 * The checksum travels in the first block's header because the description (root and block list)
 * is the caller's to store or send as it likes and stays as it was, while the blocks' bytes are
 * the run-time layer's: a caller that keeps a region keeps its checksum without knowing.
 *
 * A checksum is no signature: bytes changed on purpose and stamped again pass it, and only the
 * walk stands between them and the program.  The walk keeps them from making the import read or
 * write outside the blocks and from leaving a reference to anything but an object of the blocks
 * or a static constructor; it cannot keep them from describing another value of the same shape
 * (another number, a list cut short), nor a value of another type.
 *
 * Note [Tables copied into the program]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~
 * A program that names a library's info table or static object in its own code (directly, or
 * through an inline function of a header) may be linked with a copy of it: the linker reserves
 * room in the program, the loader copies the library's bytes there at start-up, and every library
 * is bound to the copy.  The library's own bytes stay where they were, unused.  So which address a
 * table has in a process depends on the program, and a region cannot name a table by its place in
 * the program that wrote it.
 *
 * A region therefore names every table and static object by its library and its place in that
 * library, and an import binds each to the address this program uses, asking the dynamic linker
 * as the program's own references were resolved:
 *   - adding: an address inside the program that lies in a data symbol of the program's dynamic
 *     table which a loaded library also defines with the same bytes is that library's (a copy);
 *     the region's header records the copy's range and the original's library and place;
 *   - importing: data of a library that lies in a data symbol of its dynamic table is taken at the
 *     address the dynamic linker gives for the symbol's name in the program's scope (a copy in the
 *     program, or an interposed definition), if its bytes are the library's; other bytes under the
 *     name refuse the region.  The imported region's header then records this program's copies.
 * Keeping programs from holding copies (references through the global offset table, by a compiler
 * option every program would need, or symbols the linker refuses to copy) would depend on how
 * every program is compiled; the dynamic linker's answer depends only on what is loaded.
 */

/// The most libraries one region may refer to, and the most copies of their data held by the
/// program (Note [Tables copied into the program]).
constexpr unsigned kMaxRegionLibraries = 16;
constexpr unsigned kMaxRegionCopies = 32;

/// The root that the next hand-out of the region's blocks (compactGetFirstBlock#) describes; the
/// serialiser notes it under the region's lock (Note [Region checksum]).
void note_handed_out_root(Ref region, Ref root);

/// Stamps blocks of a serialised region (their bytes and sizes, in chain order) with `root` and
/// the checksum a hand-out gives, as if handed out so: for tests and fuzzing, which change blocks
/// on purpose and let the import's walk judge them.  False when the first block is too small to
/// hold a first header.
bool seal_blocks(uint8_t* const* blocks, const Word* sizes, size_t count, Word root);

/// Whether an exception value is the run-time layer's CompactionFailed, and its text.
bool is_compaction_failed(Ref exception);
const char* compaction_failed_text(Ref exception);

}  // namespace rts
