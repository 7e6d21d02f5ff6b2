// Arrays: boxed arrays with card tables, small boxed arrays, and byte arrays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <tuple>

#include "rts/gc.hpp"
#include "rts/object.hpp"

namespace rts {

/*
 * The three array kinds, as the heap inspector reads them (payload words after the info pointer):
 *
 *   boxed array        [info][ptrs][size][element 0] ... [element ptrs-1][card table ...]
 *   small array        [info][ptrs][element 0] ... [element ptrs-1]
 *   byte array         [info][bytes][byte 0 byte 1 ...]  (rounded up to whole words)
 *
 *   ptrs    the element count
 *   size    the words after the three header words: the elements and the card table
 *   cards   one byte per group of 128 elements (card k covers indices 128k .. 128k+127, the last
 *           card may be partial), rounded up to whole words
 *
 * The immutable and mutable types of each pair are the same object; the info pointer says which:
 *
 *   boxed   MUT_ARR_PTRS_CLEAN, MUT_ARR_PTRS_DIRTY, MUT_ARR_PTRS_FROZEN_CLEAN,
 *           MUT_ARR_PTRS_FROZEN_DIRTY
 *   small   SMALL_MUT_ARR_PTRS_CLEAN ... (the same four; no cards)
 *   bytes   ARR_WORDS (freezing and thawing change nothing)
 *
 * Nothing moves objects in this heap: every byte array is pinned, and the address of its contents
 * stays valid, also for C code running while a collection runs, as long as the array is reachable.
 *
 * Note [Write barrier]
 * ~~~~~~~~~~~~~~~~~~~~
 * A store into a live mutable object is one of write_array, write_small_array or write_mut_var
 * (rts/mutvar.hpp); init_* stores only into an object under construction.  The barrier keeps the
 * header kind and the card bytes true: a written array is DIRTY, and the card of every written
 * element is 1; a frozen array written in place before the freeze is FROZEN_DIRTY.  New arrays are
 * CLEAN with every card 0; copies made by the run-time operations are CLEAN (or FROZEN_CLEAN).
 * Our collector scans every reachable object on every collection, so it reads neither and never
 * cleans an object again; the heap inspector reports them, and compiled code that performs the
 * barrier itself relies on this layout.  A barrier store costs the same few steps whatever the size
 * of the array: it marks one card byte and never scans.
 */

// The info tables of the array kinds: the standard record the inspector reads, then the info
// pointer.
struct KindInfoTable {
  StdInfo std;
  Info info;
};
static_assert(offsetof(KindInfoTable, info) == sizeof(StdInfo));

extern const KindInfoTable mut_arr_ptrs_clean_table, mut_arr_ptrs_dirty_table,
    mut_arr_ptrs_frozen_clean_table, mut_arr_ptrs_frozen_dirty_table;
extern const KindInfoTable small_mut_arr_ptrs_clean_table, small_mut_arr_ptrs_dirty_table,
    small_mut_arr_ptrs_frozen_clean_table, small_mut_arr_ptrs_frozen_dirty_table;
extern const KindInfoTable arr_words_table;

/*
 * ---- Boxed arrays -------------------------------------------------------------------------------
 */
constexpr unsigned kCardBits = 7;  // 128 elements per card

struct ArrPtrs {
  RTS_HEADER;
  Word ptrs;
  Word size;

  Word* elems() { return reinterpret_cast<Word*>(this + 1); }
  uint8_t* cards() { return reinterpret_cast<uint8_t*>(elems() + ptrs); }
};
#ifndef KIV_PROFILING
static_assert(offsetof(ArrPtrs, ptrs) == 8 && offsetof(ArrPtrs, size) == 16);
static_assert(sizeof(ArrPtrs) == 24);
#else
static_assert(offsetof(ArrPtrs, ptrs) == 24 && offsetof(ArrPtrs, size) == 32);
static_assert(sizeof(ArrPtrs) == 40);
#endif

// Card bytes and card-table words of an array of n elements.
constexpr size_t card_bytes(size_t n) { return (n + (size_t(1) << kCardBits) - 1) >> kCardBits; }
constexpr size_t card_words(size_t n) { return (card_bytes(n) + sizeof(Word) - 1) / sizeof(Word); }

inline ArrPtrs* arr_ptrs(Ref a) { return reinterpret_cast<ArrPtrs*>(a.obj()); }
inline int64_t array_size(Ref a) { return int64_t(arr_ptrs(a)->ptrs); }

// Element i, as stored: a lazily computed element stays unevaluated.
inline Ref read_array(Ref a, int64_t i) {
  return Ref{__atomic_load_n(&arr_ptrs(a)->elems()[i], __ATOMIC_RELAXED)};
}

// Stores v at i with the barrier (Note [Write barrier]).
inline void write_array(Ref a, int64_t i, Ref v) {
  ArrPtrs* p = arr_ptrs(a);
  uint8_t* card = p->cards() + (uint64_t(i) >> kCardBits);
  __atomic_store_n(&p->elems()[i], v.bits, __ATOMIC_RELEASE);
  p->info.store(&mut_arr_ptrs_dirty_table.info, std::memory_order_relaxed);
  *card = 1;
}

// The array itself, now immutable; nothing is copied.
inline Ref unsafe_freeze_array(Ref a) {
  arr_ptrs(a)->info.store(&mut_arr_ptrs_frozen_dirty_table.info, std::memory_order_relaxed);
  return a;
}

/// A fresh CLEAN array of n elements, each `init`: `new_array(300, nil)`.
Ref new_array(int64_t n, Ref init);
/// The frozen array itself, mutable again (DIRTY).
Ref unsafe_thaw_array(Ref a);
/// Copies n elements from src[so..] to dst[d..].  Within one array the ranges may overlap.
void copy_array(Ref src, int64_t so, Ref dst, int64_t d, int64_t n);
void copy_mutable_array(Ref src, int64_t so, Ref dst, int64_t d, int64_t n);
/// A new array of the elements off .. off+n-1: FROZEN_CLEAN (clone, freeze) or CLEAN (clone
/// mutable, thaw).
Ref clone_array(Ref a, int64_t off, int64_t n);
Ref clone_mutable_array(Ref a, int64_t off, int64_t n);
Ref freeze_array(Ref a, int64_t off, int64_t n);
Ref thaw_array(Ref a, int64_t off, int64_t n);
/// Stores desired at i when the element is expected (the same reference): then (0, desired), else
/// (1, the element found).
std::tuple<int64_t, Ref> cas_array(Ref a, int64_t i, Ref expected, Ref desired);

/*
 * ---- Small arrays -------------------------------------------------------------------------------
 */
struct SmallArrPtrs {
  RTS_HEADER;
  Word ptrs;

  Word* elems() { return reinterpret_cast<Word*>(this + 1); }
};
#ifndef KIV_PROFILING
static_assert(offsetof(SmallArrPtrs, ptrs) == 8 && sizeof(SmallArrPtrs) == 16);
#else
static_assert(offsetof(SmallArrPtrs, ptrs) == 24 && sizeof(SmallArrPtrs) == 32);
#endif

inline SmallArrPtrs* small_arr_ptrs(Ref a) { return reinterpret_cast<SmallArrPtrs*>(a.obj()); }
// The element count now: shrinking lowers it while others may read it.
inline int64_t small_array_size(Ref a) {
  return int64_t(__atomic_load_n(&small_arr_ptrs(a)->ptrs, __ATOMIC_RELAXED));
}
inline Ref read_small_array(Ref a, int64_t i) {
  return Ref{__atomic_load_n(&small_arr_ptrs(a)->elems()[i], __ATOMIC_RELAXED)};
}
inline void write_small_array(Ref a, int64_t i, Ref v) {
  SmallArrPtrs* p = small_arr_ptrs(a);
  __atomic_store_n(&p->elems()[i], v.bits, __ATOMIC_RELEASE);
  p->info.store(&small_mut_arr_ptrs_dirty_table.info, std::memory_order_relaxed);
}
inline Ref unsafe_freeze_small_array(Ref a) {
  small_arr_ptrs(a)->info.store(&small_mut_arr_ptrs_frozen_dirty_table.info,
                                std::memory_order_relaxed);
  return a;
}

Ref new_small_array(int64_t n, Ref init);
Ref unsafe_thaw_small_array(Ref a);
void copy_small_array(Ref src, int64_t so, Ref dst, int64_t d, int64_t n);
void copy_small_mutable_array(Ref src, int64_t so, Ref dst, int64_t d, int64_t n);
Ref clone_small_array(Ref a, int64_t off, int64_t n);
Ref clone_small_mutable_array(Ref a, int64_t off, int64_t n);
Ref freeze_small_array(Ref a, int64_t off, int64_t n);
Ref thaw_small_array(Ref a, int64_t off, int64_t n);
std::tuple<int64_t, Ref> cas_small_array(Ref a, int64_t i, Ref expected, Ref desired);
/// Lowers the element count to n (at most the current count) in place.
void shrink_small_array(Ref a, int64_t n);

/*
 * ---- Byte arrays --------------------------------------------------------------------------------
 */
struct ByteArray {
  RTS_HEADER;
  Word bytes;

  uint8_t* contents() { return reinterpret_cast<uint8_t*>(this + 1); }
};
#ifndef KIV_PROFILING
static_assert(offsetof(ByteArray, bytes) == 8 && sizeof(ByteArray) == 16);
#else
static_assert(offsetof(ByteArray, bytes) == 24 && sizeof(ByteArray) == 32);
#endif

/// A fresh byte array of `bytes` bytes, contents unspecified.  A size beyond what an address space
/// holds (a negative count converted, say) raises InvalidArgument.
[[nodiscard]] Ref new_byte_array(size_t bytes);
/// The same, as newPinnedByteArray# (every byte array is pinned).
Ref new_pinned_byte_array(int64_t bytes);
/// Contents aligned to `alignment`, a power of two up to 4096:
/// `new_aligned_pinned_byte_array(100, 64)`.
Ref new_aligned_pinned_byte_array(int64_t bytes, int64_t alignment);
/// Lowers the size to n (at most the current size) in place; the address stays.
void shrink_byte_array(Ref a, int64_t n);
/// The array to use from now on, of n bytes: the same one when its memory has room, else a copy.
Ref resize_byte_array(Ref a, int64_t n);

/*
 * Note [Scanned byte arrays]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~~
 * A byte array holds no references, so it normally comes from the collector's unscanned memory,
 * which takes the collector's lock.  A library that makes many short arrays (a path operation's
 * result is a few dozen bytes, and allocation is most of its cost) may take them from the
 * thread's free lists of scanned memory instead: a pop, no lock.  The collector then reads the
 * bytes as possible addresses, so this is for contents that practically never look like heap
 * addresses (text: a word of it is one only when it holds two NUL bytes at its top).  The array
 * is a byte array like any other (the ARR_WORDS header, then its size in bytes).
 */
/// A fresh byte array of `bytes` bytes from scanned memory, contents zeroed (Note [Scanned byte
/// arrays]); `bytes` is a size the caller has bounded: `rts::new_scanned_byte_array(n * 2)`.
[[nodiscard]] inline Ref new_scanned_byte_array(size_t bytes) {
#ifdef KIV_DEBUG
  if (bytes >= (size_t(1) << 47)) panic("scanned byte array of an impossible size");
#endif
  Obj* o = alloc(kHeaderWords + 1 + (bytes + sizeof(Word) - 1) / sizeof(Word));
  payload(o)[0] = Word(bytes);
  o->info.store(&arr_words_table.info, std::memory_order_relaxed);
  return Ref::make(o, 0);
}

/// The byte array r refers to, its contents and its size in bytes.
inline ByteArray* byte_array(Ref r) { return reinterpret_cast<ByteArray*>(r.obj()); }
inline uint8_t* byte_array_contents(Ref r) { return byte_array(r)->contents(); }
inline size_t byte_array_size(Ref r) {
  return __atomic_load_n(&byte_array(r)->bytes, __ATOMIC_RELAXED);
}

// Nothing moves, so every byte array is pinned.
inline int64_t is_byte_array_pinned(Ref) { return 1; }

// A value of T at any byte offset of a byte array, in the processor's byte order.
template <class T>
inline T load_bytes(Ref a, int64_t offset) {
  T v;
  std::memcpy(&v, byte_array_contents(a) + offset, sizeof v);
  return v;
}
template <class T>
inline void store_bytes(Ref a, int64_t offset, T v) {
  std::memcpy(byte_array_contents(a) + offset, &v, sizeof v);
}

// The aligned T element at `index` (counted in units of T) for atomic operations.
template <class T>
inline T* byte_array_slot(Ref a, int64_t index) {
  return reinterpret_cast<T*>(byte_array_contents(a)) + index;
}

}  // namespace rts
