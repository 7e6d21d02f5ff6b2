// Byte arrays: raw bytes in the collected heap, never scanned.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rts/object.hpp"

namespace rts {

/*
 * A byte array is [info: ARR_WORDS][byte count][bytes...], rounded up to whole words.  The same object
 * serves as a mutable array while it is being filled and as an immutable one afterwards.  Nothing
 * moves objects in this heap, so the address of the contents stays valid as long as the array is
 * reachable.
 */
struct ByteArray {
  std::atomic<const Info*> info;
  Word bytes;

  uint8_t* contents() { return reinterpret_cast<uint8_t*>(this + 1); }
};
static_assert(sizeof(ByteArray) == 16);

/// A fresh byte array of `bytes` bytes, contents unspecified.
[[nodiscard]] Ref new_byte_array(size_t bytes);

/// The byte array r refers to, its contents and its size in bytes.
inline ByteArray* byte_array(Ref r) { return reinterpret_cast<ByteArray*>(r.obj()); }
inline uint8_t* byte_array_contents(Ref r) { return byte_array(r)->contents(); }
inline size_t byte_array_size(Ref r) { return byte_array(r)->bytes; }

}  // namespace rts
