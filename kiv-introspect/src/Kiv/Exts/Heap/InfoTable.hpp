// Module Kiv.Exts.Heap.InfoTable: reading and writing the standard record of an info table in the
// plain layout.
#pragma once

#include "Kiv/Exts/Heap/InfoTable/Types.hpp"
#include "rts/rts.hpp"

namespace Kiv::Exts::Heap::InfoTable {

/*
 * The record at the address a caller gives (the start of the record, 16 bytes below an info
 * pointer in the plain layout), little-endian:
 *
 *   offset  0  pointer count (32 bits)       8  closure type (32 bits)      16  code pokeItbl
 * writes 4  non-pointer count (32 bits)  12  SRT word (32 bits)
 *
 * Neither operation checks the address: the caller gives a valid record (and, to pokeItbl, room
 * for the code).
 */

/// peekItbl: the action reading the four fields (when it runs) into a StgInfoTable whose entry
/// and code are Nothing; tipe is converted from its number when it is demanded, so a number above
/// 65 fails only then.
rts::Ref peekItbl(rts::Ref ptr, rts::World);
/// pokeItbl: the action writing ptrs, nptrs, the number of tipe and srtlen, then the code behind
/// the record (bytes, or 32-bit words) when code is Just; entry is not written.
rts::Ref pokeItbl(rts::Ref ptr, rts::Ref itbl, rts::World);
extern const rts::Ref peekItbl_closure, pokeItbl_closure;

namespace detail {
// The reader and writer at a given offset of the fields (0 plain, 16 profiling).
rts::Ref peek_at(const uint8_t* record, size_t offset);
void poke_at(uint8_t* record, size_t offset, rts::Ref itbl);
}  // namespace detail

}  // namespace Kiv::Exts::Heap::InfoTable
