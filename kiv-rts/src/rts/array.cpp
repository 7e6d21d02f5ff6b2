// Arrays: allocation, copies, clones, freezing, thawing, compare-and-swap, shrinking, resizing.
#define GC_THREADS
#define GC_NO_THREAD_REDIRECTS
#include "rts/array.hpp"

#include <gc/gc.h>

#include <algorithm>
#include <string>

#include "rts/argerror.hpp"
#include "rts/gc.hpp"

namespace rts {

// Each table fills in only the closure type of its standard record; objects point at the `info`
// member, and the barrier, freezes and thaws switch an object between these tables.
constinit const KindInfoTable mut_arr_ptrs_clean_table = {{0, 0, MUT_ARR_PTRS_CLEAN, 0}, {nullptr}};
constinit const KindInfoTable mut_arr_ptrs_dirty_table = {{0, 0, MUT_ARR_PTRS_DIRTY, 0}, {nullptr}};
constinit const KindInfoTable mut_arr_ptrs_frozen_clean_table = {
    {0, 0, MUT_ARR_PTRS_FROZEN_CLEAN, 0}, {nullptr}};
constinit const KindInfoTable mut_arr_ptrs_frozen_dirty_table = {
    {0, 0, MUT_ARR_PTRS_FROZEN_DIRTY, 0}, {nullptr}};
constinit const KindInfoTable small_mut_arr_ptrs_clean_table = {{0, 0, SMALL_MUT_ARR_PTRS_CLEAN, 0},
                                                                {nullptr}};
constinit const KindInfoTable small_mut_arr_ptrs_dirty_table = {{0, 0, SMALL_MUT_ARR_PTRS_DIRTY, 0},
                                                                {nullptr}};
constinit const KindInfoTable small_mut_arr_ptrs_frozen_clean_table = {
    {0, 0, SMALL_MUT_ARR_PTRS_FROZEN_CLEAN, 0}, {nullptr}};
constinit const KindInfoTable small_mut_arr_ptrs_frozen_dirty_table = {
    {0, 0, SMALL_MUT_ARR_PTRS_FROZEN_DIRTY, 0}, {nullptr}};
constinit const KindInfoTable arr_words_table = {{0, 0, ARR_WORDS, 0}, {nullptr}};

namespace {

/*
 * ---- Checked sizes and allocation ---------------------------------------------------------------
 * No object may be larger than an address space holds; within that, a request the collector cannot
 * satisfy is a panic naming the operation.
 */
constexpr uint64_t kMaxObjectBytes = uint64_t(1) << 47;
// The element bound in words: with 8-byte words, 2^47 / 8 - 4 = 2^44 - 4.
constexpr uint64_t kMaxElements = kMaxObjectBytes / sizeof(Word) - 4;
// Requests of at most this many words go to alloc or alloc_atomic; larger ones go straight to the
// collector through alloc_big.
constexpr size_t kSmallWords = 2 * kCachedGranules;  // what the thread's free lists serve
constexpr int64_t kMaxAlignment = 4096;              // see new_aligned_pinned_byte_array

// The sign is tested before the cast to uint64_t, so -1 is reported as "negative element count -1"
// and not as a huge count.
void check_count(const char* op, const char* what, int64_t n, uint64_t limit) {
  if (n < 0) raise_invalid_argument(op, "negative " + std::string(what) + " " + std::to_string(n));
  if (uint64_t(n) > limit)
    raise_invalid_argument(op, std::string(what) + " " + std::to_string(n) + " is too large");
}

// Offset and count of a range inside an object of `size` units.
void check_range(const char* op, const char* which, int64_t off, int64_t n, uint64_t size) {
  // The test `n > size - off` runs only after `off <= size` holds, so the subtraction cannot wrap:
  // off 5, n 3, size 7 gives 3 > 2, which raises.
  if (off < 0 || n < 0 || uint64_t(off) > size || uint64_t(n) > size - uint64_t(off))
    raise_invalid_argument(op, std::string(which) + " range of " + std::to_string(n) + " from " +
                                   std::to_string(off) + " is outside an array of " +
                                   std::to_string(size));
}

// Valid indices are 0 .. size-1; the cast makes a single comparison do for both ends once i is
// known to be non-negative.
void check_index(const char* op, int64_t i, uint64_t size) {
  if (i < 0 || uint64_t(i) >= size)
    raise_invalid_argument(
        op, "index " + std::to_string(i) + " is outside an array of " + std::to_string(size));
}

// Scanned blocks come from GC_MALLOC and arrive zeroed, unscanned ones from GC_MALLOC_ATOMIC and
// do not; a null result panics rather than raises.
Obj* alloc_big(const char* op, size_t bytes, bool scanned) {
  void* p = scanned ? GC_MALLOC(bytes) : GC_MALLOC_ATOMIC(bytes);
  if (p == nullptr) panic_in(op, "out of memory (" + std::to_string(bytes) + " bytes)");
  // The thread's allocation counter goes down by the bytes taken, whichever allocator served them.
  ctx()->alloc_counter -= int64_t(bytes);
#ifdef KIV_DEBUG
  // Debug builds fill unscanned memory with a fixed byte, so reads of contents never set show a
  // recognizable pattern.
  if (!scanned) std::memset(p, 0xA5, bytes);
#endif
  return prof_stamp(static_cast<Obj*>(p), ctx(), bytes);
}

// Scanned memory arrives zeroed; unscanned memory does not.
Obj* alloc_words(const char* op, size_t words, bool scanned) {
  if (words <= kSmallWords) return scanned ? alloc(words) : alloc_atomic(words);
  return alloc_big(op, words * sizeof(Word), scanned);
}

/*
 * ---- Boxed arrays -------------------------------------------------------------------------------
 */
ArrPtrs* alloc_arr(const char* op, int64_t n, const KindInfoTable& kind) {
  check_count(op, "element count", n, kMaxElements);
  // For n = 300, card_bytes is (300 + 127) >> 7 = 3, which rounds up to one card word; size
  // becomes 301 and the block holds kHeaderWords + 2 + 300 + 1 words.
  size_t cw = card_words(size_t(n));
  auto* a = reinterpret_cast<ArrPtrs*>(alloc_words(op, kHeaderWords + 2 + size_t(n) + cw, true));
  a->ptrs = Word(n);
  a->size = Word(n) + cw;
  a->info.store(&kind.info, std::memory_order_relaxed);
  // Because the block comes from scanned memory, the elements start as zero words until the caller
  // fills them.
  return a;  // cards zero, as the memory came
}

// Marks every card touched by elements from .. from+n-1; for from 100 and n 200, cards 0 (100 >>
// 7) to 2 (299 >> 7) are set. The n == 0 return keeps from + n - 1 from wrapping when from is 0.
void mark_cards(ArrPtrs* a, uint64_t from, uint64_t n) {
  if (n == 0) return;
  uint64_t first = from >> kCardBits, last = (from + n - 1) >> kCardBits;
  std::memset(a->cards() + first, 1, last - first + 1);
}

// Both ranges are checked against the element counts before anything is written; memmove makes
// overlapping ranges within one array copy correctly.
void copy_arr(const char* op, Ref src, int64_t so, Ref dst, int64_t d, int64_t n) {
  ArrPtrs* s = arr_ptrs(src);
  ArrPtrs* t = arr_ptrs(dst);
  check_range(op, "source", so, n, s->ptrs);
  check_range(op, "destination", d, n, t->ptrs);
  std::memmove(t->elems() + d, s->elems() + so, size_t(n) * sizeof(Word));
  // The destination is then recorded as written: DIRTY, with the cards of d .. d+n-1 set.
  t->info.store(&mut_arr_ptrs_dirty_table.info, std::memory_order_relaxed);
  mark_cards(t, uint64_t(d), uint64_t(n));
}

// The range is checked before allocating, so a bad range allocates nothing; the new array's cards
// stay 0 and `kind` decides whether it is CLEAN or FROZEN_CLEAN.
Ref slice_arr(const char* op, Ref src, int64_t off, int64_t n, const KindInfoTable& kind) {
  check_range(op, "source", off, n, arr_ptrs(src)->ptrs);
  ArrPtrs* a = alloc_arr(op, n, kind);
  std::memcpy(a->elems(), arr_ptrs(src)->elems() + off, size_t(n) * sizeof(Word));
  return Ref::make(a, 0);
}

/*
 * ---- Small arrays -------------------------------------------------------------------------------
 */
SmallArrPtrs* alloc_small(const char* op, int64_t n, const KindInfoTable& kind) {
  check_count(op, "element count", n, kMaxElements);
  // The block is the header, the count word and n elements, with no card table.
  auto* a = reinterpret_cast<SmallArrPtrs*>(alloc_words(op, kHeaderWords + 1 + size_t(n), true));
  a->ptrs = Word(n);
  a->info.store(&kind.info, std::memory_order_relaxed);
  return a;
}

void copy_small(const char* op, Ref src, int64_t so, Ref dst, int64_t d, int64_t n) {
  SmallArrPtrs* s = small_arr_ptrs(src);
  SmallArrPtrs* t = small_arr_ptrs(dst);
  // Bounds come from small_array_size, the count as it stands after any shrink.
  check_range(op, "source", so, n, small_array_size(src));
  check_range(op, "destination", d, n, small_array_size(dst));
  std::memmove(t->elems() + d, s->elems() + so, size_t(n) * sizeof(Word));
  t->info.store(&small_mut_arr_ptrs_dirty_table.info, std::memory_order_relaxed);
}

Ref slice_small(const char* op, Ref src, int64_t off, int64_t n, const KindInfoTable& kind) {
  check_range(op, "source", off, n, small_array_size(src));
  SmallArrPtrs* a = alloc_small(op, n, kind);
  std::memcpy(a->elems(), small_arr_ptrs(src)->elems() + off, size_t(n) * sizeof(Word));
  return Ref::make(a, 0);
}

// A strong sequentially consistent compare-and-swap on the raw reference bits, so equality means
// the same reference. On failure `found` holds the word actually there; success is reported as 0
// and failure as 1.
std::tuple<int64_t, Ref> cas_word(Word* slot, Ref expected, Ref desired) {
  Word found = expected.bits;
  if (__atomic_compare_exchange_n(slot, &found, desired.bits, false, __ATOMIC_SEQ_CST,
                                  __ATOMIC_SEQ_CST))
    return {0, desired};
  return {1, Ref{found}};
}

/*
 * ---- Byte arrays --------------------------------------------------------------------------------
 */
Ref alloc_bytes(const char* op, int64_t n) {
  check_count(op, "size", n, kMaxObjectBytes);
  // The contents are rounded up to whole words after the size word: 13 bytes with 8-byte words
  // take 2 words. The memory is unscanned and its contents unset.
  Obj* o = alloc_words(op, kHeaderWords + 1 + (size_t(n) + sizeof(Word) - 1) / sizeof(Word), false);
  payload(o)[0] = Word(n);
  o->info.store(&arr_words_table.info, std::memory_order_relaxed);
  return Ref::make(o, 0);
}

/*
 * An aligned byte array lies inside a larger block, d bytes from its start, so that its contents
 * (at d + sizeof(ByteArray)) are aligned.  References to the array then point d bytes into the block, which the
 * collector honours only for displacements registered with it; the first array to need a
 * displacement registers it (and the displacement of its contents).  The collector accepts displacements
 * below its block size, 4096 bytes, which bounds the alignment we can offer.
 */
void register_displacement(size_t d) {
  // One bit per 16-byte step of displacement, giving 4096 / 16 = 256 bits in four words.
  // Displacements are multiples of 16 because blocks and the header size are.
  static std::atomic<uint64_t> registered[kMaxAlignment / 16 / 64];
  size_t i = d / 16;
  uint64_t bit = uint64_t(1) << (i % 64);
  if (registered[i / 64].load(std::memory_order_acquire) & bit) return;
  GC_register_displacement(d);
  // The contents' displacement is registered only while it stays under the collector's 4096-byte
  // limit.
  if (d + sizeof(ByteArray) < size_t(kMaxAlignment))
    GC_register_displacement(d + sizeof(ByteArray));
  registered[i / 64].fetch_or(bit, std::memory_order_release);
}

// The bytes an array may grow to in place: up to the end of its block.
size_t capacity(Ref a) {
  // GC_base returns null for memory the collector did not allocate; such an array can never grow
  // in place.
  void* base = GC_base(a.obj());
  if (base == nullptr) return byte_array_size(a);  // static data
  // The capacity is the bytes from the start of the contents to the end of the collector's block,
  // which can exceed the recorded size.
  return size_t(static_cast<uint8_t*>(base) + GC_size(base) - byte_array_contents(a));
}

}  // namespace

/*
 * ---- Boxed arrays -------------------------------------------------------------------------------
 */
Ref new_array(int64_t n, Ref init) {
  ArrPtrs* a = alloc_arr("newArray#", n, mut_arr_ptrs_clean_table);
  std::fill_n(a->elems(), size_t(n), init.bits);
  return Ref::make(a, 0);
}

Ref unsafe_thaw_array(Ref a) {
  // Only the header kind changes; the caller keeps the same object.
  arr_ptrs(a)->info.store(&mut_arr_ptrs_dirty_table.info, std::memory_order_relaxed);
  return a;
}

void copy_array(Ref src, int64_t so, Ref dst, int64_t d, int64_t n) {
  copy_arr("copyArray#", src, so, dst, d, n);
}
void copy_mutable_array(Ref src, int64_t so, Ref dst, int64_t d, int64_t n) {
  copy_arr("copyMutableArray#", src, so, dst, d, n);
}
Ref clone_array(Ref a, int64_t off, int64_t n) {
  return slice_arr("cloneArray#", a, off, n, mut_arr_ptrs_frozen_clean_table);
}
Ref clone_mutable_array(Ref a, int64_t off, int64_t n) {
  return slice_arr("cloneMutableArray#", a, off, n, mut_arr_ptrs_clean_table);
}
Ref freeze_array(Ref a, int64_t off, int64_t n) {
  return slice_arr("freezeArray#", a, off, n, mut_arr_ptrs_frozen_clean_table);
}
Ref thaw_array(Ref a, int64_t off, int64_t n) {
  return slice_arr("thawArray#", a, off, n, mut_arr_ptrs_clean_table);
}

std::tuple<int64_t, Ref> cas_array(Ref a, int64_t i, Ref expected, Ref desired) {
  ArrPtrs* p = arr_ptrs(a);
  check_index("casArray#", i, p->ptrs);
  auto result = cas_word(&p->elems()[i], expected, desired);
  if (std::get<0>(result) == 0) {
    p->info.store(&mut_arr_ptrs_dirty_table.info, std::memory_order_relaxed);
    // The card of element i is i >> 7, so i = 300 marks card 2.
    p->cards()[uint64_t(i) >> kCardBits] = 1;
  }
  return result;
}

/*
 * ---- Small arrays -------------------------------------------------------------------------------
 */
Ref new_small_array(int64_t n, Ref init) {
  SmallArrPtrs* a = alloc_small("newSmallArray#", n, small_mut_arr_ptrs_clean_table);
  std::fill_n(a->elems(), size_t(n), init.bits);
  return Ref::make(a, 0);
}

Ref unsafe_thaw_small_array(Ref a) {
  small_arr_ptrs(a)->info.store(&small_mut_arr_ptrs_dirty_table.info, std::memory_order_relaxed);
  return a;
}

void copy_small_array(Ref src, int64_t so, Ref dst, int64_t d, int64_t n) {
  copy_small("copySmallArray#", src, so, dst, d, n);
}
void copy_small_mutable_array(Ref src, int64_t so, Ref dst, int64_t d, int64_t n) {
  copy_small("copySmallMutableArray#", src, so, dst, d, n);
}
Ref clone_small_array(Ref a, int64_t off, int64_t n) {
  return slice_small("cloneSmallArray#", a, off, n, small_mut_arr_ptrs_frozen_clean_table);
}
Ref clone_small_mutable_array(Ref a, int64_t off, int64_t n) {
  return slice_small("cloneSmallMutableArray#", a, off, n, small_mut_arr_ptrs_clean_table);
}
Ref freeze_small_array(Ref a, int64_t off, int64_t n) {
  return slice_small("freezeSmallArray#", a, off, n, small_mut_arr_ptrs_frozen_clean_table);
}
Ref thaw_small_array(Ref a, int64_t off, int64_t n) {
  return slice_small("thawSmallArray#", a, off, n, small_mut_arr_ptrs_clean_table);
}

std::tuple<int64_t, Ref> cas_small_array(Ref a, int64_t i, Ref expected, Ref desired) {
  SmallArrPtrs* p = small_arr_ptrs(a);
  check_index("casSmallArray#", i, small_array_size(a));
  auto result = cas_word(&p->elems()[i], expected, desired);
  // On a failed exchange nothing is written, so the header stays as it was; small arrays have no
  // cards to mark.
  if (std::get<0>(result) == 0)
    p->info.store(&small_mut_arr_ptrs_dirty_table.info, std::memory_order_relaxed);
  return result;
}

void shrink_small_array(Ref a, int64_t n) {
  SmallArrPtrs* p = small_arr_ptrs(a);
  uint64_t old = uint64_t(small_array_size(a));
  if (n < 0 || uint64_t(n) > old)
    raise_invalid_argument(
        "shrinkSmallMutableArray#",
        "new element count " + std::to_string(n) + " is not within 0.." + std::to_string(old));
  // The new count is published before the tail is cleared, so readers that bound their indices by
  // small_array_size stop short of the slots being zeroed.
  __atomic_store_n(&p->ptrs, Word(n), __ATOMIC_RELEASE);
  // The elements cut off would otherwise stay reachable through the block.
  std::fill(p->elems() + n, p->elems() + old, Word(0));
}

/*
 * ---- Byte arrays --------------------------------------------------------------------------------
 */
Ref new_byte_array(size_t bytes) { return alloc_bytes("newByteArray#", int64_t(bytes)); }

Ref new_pinned_byte_array(int64_t bytes) { return alloc_bytes("newPinnedByteArray#", bytes); }

Ref new_aligned_pinned_byte_array(int64_t bytes, int64_t alignment) {
  const char* op = "newAlignedPinnedByteArray#";
  // A power of two has one bit set, so alignment & (alignment - 1) is 0; 48 & 47 is 32, which
  // raises.
  if (alignment <= 0 || (alignment & (alignment - 1)) != 0)
    raise_invalid_argument(op, "alignment " + std::to_string(alignment) + " is not a power of two");
  if (alignment > kMaxAlignment)
    raise_invalid_argument(op, "alignment " + std::to_string(alignment) + " is beyond " +
                                   std::to_string(kMaxAlignment));
  if (alignment <= 16) return alloc_bytes(op, bytes);  // every object is 16-byte aligned
  check_count(op, "size", bytes, kMaxObjectBytes);
  // Room for the header and any padding: the array starts at most alignment - 16 bytes in.
  size_t block = size_t(bytes) + size_t(alignment) + sizeof(ByteArray) - 16;
  // With 100 bytes, alignment 64 and a 16-byte header, the block is 100 + 64 + 16 - 16 = 164
  // bytes, rounded up to 168.
  block = (block + sizeof(Word) - 1) & ~(sizeof(Word) - 1);
  auto* base = reinterpret_cast<uint8_t*>(alloc_words(op, block / sizeof(Word), false));
  // d is the distance forward to the next aligned content address: if base + 16 ends in 0x20
  // modulo 64, d is 32; if it is already aligned, d is 64 % 64 = 0.
  size_t d =
      (size_t(alignment) - (reinterpret_cast<Word>(base) + sizeof(ByteArray)) % size_t(alignment)) %
      size_t(alignment);
  // With d zero, references point at the block's start and need no registration.
  if (d != 0) register_displacement(d);
  auto* a = reinterpret_cast<ByteArray*>(base + d);
  // The array records the bytes requested, not the block's size, so capacity can later find the
  // padding past it.
  a->bytes = Word(bytes);
  a->info.store(&arr_words_table.info, std::memory_order_relaxed);
  return Ref::make(a, 0);
}

void shrink_byte_array(Ref a, int64_t n) {
  size_t old = byte_array_size(a);
  if (n < 0 || uint64_t(n) > old)
    raise_invalid_argument(
        "shrinkMutableByteArray#",
        "new size " + std::to_string(n) + " is not within 0.." + std::to_string(old));
  // Only the size changes; the bytes past n stay in the block, and resize_byte_array can grow back
  // over them in place.
  __atomic_store_n(&byte_array(a)->bytes, Word(n), __ATOMIC_RELEASE);
}

Ref resize_byte_array(Ref a, int64_t n) {
  const char* op = "resizeMutableByteArray#";
  check_count(op, "size", n, kMaxObjectBytes);
  // If the block already has room, growing only rewrites the size and returns the same array;
  // bytes between the old and new size are not set.
  if (uint64_t(n) <= capacity(a)) {
    __atomic_store_n(&byte_array(a)->bytes, Word(n), __ATOMIC_RELEASE);
    return a;
  }
  // Otherwise a new array gets the old contents, and the bytes past them are not set; the old
  // array is left unchanged.
  Ref b = alloc_bytes(op, n);
  std::memcpy(byte_array_contents(b), byte_array_contents(a), byte_array_size(a));
  return b;
}

}  // namespace rts
