// Module Kiv.Compact.Serialized: a region handed out as its blocks, and rebuilt from blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Kiv/Compact.hpp"
#include "Kiv/Compact/Serialized.data.hpp"
#include "rts/rts.hpp"

namespace Kiv::Compact::Serialized {

/// The fields of a SerializedCompact: the block list (pairs of a Ptr and a Word size, in chain
/// order) and the root's address.
rts::Ref serializedCompactBlockList(rts::Ref s);
rts::Ref serializedCompactRoot(rts::Ref s);

/// withSerializedCompact c f: f applied to c's description, run as an action while c's region is
/// locked (Note [The region lock]) and kept alive; the block list is made before f runs.
rts::Ref withSerializedCompact(rts::Ref c, rts::Ref f, rts::World);
/// importCompact s filler: a region of new blocks, one per pair of s's block list, each filled by
/// the action `filler ptr size`; Nothing for an empty list or when the blocks do not hold a region
/// (Note [Importing a region] in rts/compact.hpp).
rts::Ref importCompact(rts::Ref s, rts::Ref filler, rts::World);
/// importCompactByteStrings s strings: the same, one strict byte string per block; Nothing, before
/// anything is allocated, when the counts or any length and size differ.
rts::Ref importCompactByteStrings(rts::Ref s, rts::Ref strings, rts::World);
/// importCompactByteStrings_go blocks strings: whether the strings fit the block list one by one.
rts::Ref importCompactByteStrings_go(rts::Ref blocks, rts::Ref strings);
extern const rts::Ref serializedCompactBlockList_closure, serializedCompactRoot_closure,
    withSerializedCompact_closure, importCompact_closure, importCompactByteStrings_closure,
    importCompactByteStrings_go_closure;

/*
 * A serialised region as one string of bytes, for storing it and for the fuzzing target: the root
 * address, the block count, each block's address and size, then the blocks' bytes in order (every
 * number 64 bits, in the machine's byte order).
 */
/// The bytes of c's region (taken under its lock).
std::string region_bytes(rts::Ref c);
/// Just a handle on the region those bytes describe, or Nothing (for bytes of any shape).
rts::Ref import_region_bytes(const uint8_t* data, size_t size);
/// Stamps such bytes, changed on purpose, with the checksum and root a hand-out would give them
/// (Note [Region checksum] in rts/compact.hpp), so that an import judges them by its walk alone:
/// for tests and fuzzing.  False when the bytes are not of that layout or too short for a region.
bool seal_region_bytes(uint8_t* data, size_t size);
/// The import's entry point for fuzzing: imports the bytes and, when they give a region, walks
/// every object reachable from its root.  True when a region resulted.
bool fuzz_import(const uint8_t* data, size_t size);

}  // namespace Kiv::Compact::Serialized
