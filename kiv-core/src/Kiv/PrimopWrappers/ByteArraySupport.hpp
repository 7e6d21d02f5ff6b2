// What the wrappers of byte-array contents share: element access at an index or a byte offset, byte
// ranges, and the atomic operations on elements.
#pragma once

#include <cstdint>
#include <cstring>

#include "rts/array.hpp"
#include "rts/layout.hpp"

namespace Kiv::PrimopWrappers::detail::bytes {

/*
 * An element is stored as `Stored` (its width in the array) and exchanged as the raw type of the
 * operation, which the wrapper's result or argument converts to or from: a Char element is one
 * byte, read as a code point 0..255 and written as the low 8 bits of one.  Every access is one load
 * or store of the element's width at any alignment, in the processor's byte order; nothing is
 * checked.
 */
template <class Stored>
inline Stored index(rts::Ref a, int64_t i) {
  return rts::load_bytes<Stored>(a, i * int64_t(sizeof(Stored)));
}
template <class Stored, class Raw>
inline void write(rts::Ref a, int64_t i, Raw v) {
  rts::store_bytes<Stored>(a, i * int64_t(sizeof(Stored)), Stored(v));
}
template <class Stored>
inline Stored at(rts::Ref a, int64_t offset) {
  return rts::load_bytes<Stored>(a, offset);
}
template <class Stored, class Raw>
inline void write_at(rts::Ref a, int64_t offset, Raw v) {
  rts::store_bytes<Stored>(a, offset, Stored(v));
}

inline uint8_t* address(rts::Ref a, int64_t offset) { return rts::byte_array_contents(a) + offset; }
inline uint8_t* writable(rts::Addr p) { return const_cast<uint8_t*>(p); }

// memcmp's sign, widened; equal start addresses compare equal without reading.
inline int64_t compare(rts::Ref a, int64_t ao, rts::Ref b, int64_t bo, int64_t n) {
  const uint8_t* p = address(a, ao);
  const uint8_t* q = address(b, bo);
  if (p == q) return 0;
  return std::memcmp(p, q, size_t(n));
}

// Within one array the ranges may overlap.
inline void copy_mutable(rts::Ref src, int64_t so, rts::Ref dst, int64_t d, int64_t n) {
  if (src.obj() == dst.obj()) {
    std::memmove(address(dst, d), address(src, so), size_t(n));
  } else {
    std::memcpy(address(dst, d), address(src, so), size_t(n));
  }
}

/*
 * Atomic operations, each sequentially consistent, on the element at `index` in units of T.
 */
template <class T>
inline T cas(rts::Ref a, int64_t index, T expected, T desired) {
  __atomic_compare_exchange_n(rts::byte_array_slot<T>(a, index), &expected, desired, false,
                              __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return expected;  // the value found: equal to what was expected exactly when it stored
}

inline int64_t* int_slot(rts::Ref a, int64_t index) {
  return rts::byte_array_slot<int64_t>(a, index);
}

// An aligned 8-byte store, then a full fence.
inline void atomic_write(rts::Ref a, int64_t index, int64_t v) {
  __atomic_store_n(int_slot(a, index), v, __ATOMIC_RELAXED);
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
}

}  // namespace Kiv::PrimopWrappers::detail::bytes
