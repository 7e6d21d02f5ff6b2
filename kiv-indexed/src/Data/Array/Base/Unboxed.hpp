// Module Data.Array.Base, unboxed element storage: the byte counts of the element types with their
// overflow check, the bit addressing of Bool arrays, raw allocation, the identity of mutable
// unboxed arrays, the copy-and-update actions over any mutable-array record, and the instance
// records IArray UArray T and MArray (STUArray s) T (ST s) of the 17 element types.
#pragma once

#include <cstdint>

#include "rts/rts.hpp"

namespace Data::Array::Base {

/*
 * Note [Unboxed element storage]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~
 * A UArray or STUArray keeps its elements in one byte array, element 0 first, nothing else in it.
 * An element of width w sits at byte offset w * k in the processor's byte order; Bool elements are
 * bits of 64-bit words (element k is bit k & 63 of word k >> 6, least significant bit first), so a
 * Bool array of n elements takes 8 * ceil(n / 64) bytes and its last word may hold padding bits.
 * Every element type's row in Unboxed.elements gives its width, byte count, box and access
 * operations; tools/unboxedgen.py turns the rows into the instance records, whose operations are
 * the templates of UnboxedOps.hpp instantiated per row.
 *
 * Byte counts are checked before anything is allocated: a count whose bytes would pass the largest
 * Int raises the error "Data.Array.Base.safe_scale: Overflow; scale: <scale>, n: <count>".  A
 * negative count passes the check (it gives a negative product); the allocating operations that
 * fill their arrays reject it afterwards with "Negative range size".
 */

/// The checked product scale * n: raises the overflow error when n > maxInt / scale (a scale of 0
/// gives 0).
int64_t safe_scale(int64_t scale, int64_t n);
/// fLOAT_SCALE, dOUBLE_SCALE, wORD_SCALE (below): the byte counts of 4- and 8-byte elements,
/// safe_scale with the scale built in (one comparison and one shift); wORD_SCALE is the machine
/// word's.  bOOL_SCALE: the byte count of n Bool elements, whole 64-bit words, 8 * ceil(n / 64)
/// for every count from 0 to the largest Int; it never raises.  bOOL_INDEX, bOOL_BIT and
/// bOOL_NOT_BIT: the word that holds Bool element i (an arithmetic shift), its bit, and every bit
/// but its own.
extern const rts::Ref safe_scale_closure, fLOAT_SCALE_closure, dOUBLE_SCALE_closure,
    wORD_SCALE_closure, bOOL_SCALE_closure, bOOL_INDEX_closure, bOOL_BIT_closure,
    bOOL_NOT_BIT_closure;

namespace detail {
inline constexpr int64_t kMaxInt = INT64_MAX;
/// Raises the overflow error of a byte count (the message above, with a one-entry call stack).
[[noreturn]] void scale_overflow(int64_t scale, int64_t n);
/// The checked product with a scale of 2, 4 or 8 known at compile time.
template <int Shift>
inline int64_t fixed_scale(int64_t n) {
  if (n > (kMaxInt >> Shift)) scale_overflow(int64_t(1) << Shift, n);
  return int64_t(uint64_t(n) << Shift);
}
}  // namespace detail

inline int64_t fLOAT_SCALE(int64_t n) { return detail::fixed_scale<2>(n); }
inline int64_t dOUBLE_SCALE(int64_t n) { return detail::fixed_scale<3>(n); }
inline int64_t wORD_SCALE(int64_t n) { return detail::fixed_scale<3>(n); }
// n + 63 may pass the largest Int; the unsigned shift keeps the word count exact.
inline int64_t bOOL_SCALE(int64_t n) { return int64_t(((uint64_t(n) + 63) >> 6) << 3); }
inline int64_t bOOL_INDEX(int64_t i) { return i >> 6; }
inline uint64_t bOOL_BIT(int64_t i) { return uint64_t(1) << (i & 63); }
inline uint64_t bOOL_NOT_BIT(int64_t i) { return ~bOOL_BIT(i); }

/// unsafeNewArraySTUArray_ (Ix record, bounds, size function of a raw count): an ST action that
/// allocates an STUArray of any element type whose byte count the function gives, unwritten.  The
/// count's sign is not checked.
rts::Ref unsafeNewArraySTUArray_(rts::Ref ix, rts::Ref bounds, rts::Ref size, rts::World);
extern const rts::Ref unsafeNewArraySTUArray__closure;

/// unsafeReplaceUArray and unsafeAccumUArray (MArray (STUArray s) e (ST s) record, Ix record, ...):
/// copy-and-update of a UArray whose element reads and writes go through the record's unsafeRead
/// and unsafeWrite.  The source is copied whole first; it never changes.
rts::Ref unsafeReplaceUArray(rts::Ref marray, rts::Ref ix, rts::Ref arr, rts::Ref ies, rts::World);
rts::Ref unsafeAccumUArray(rts::Ref marray, rts::Ref ix, rts::Ref f, rts::Ref arr, rts::Ref ies,
                           rts::World);
extern const rts::Ref unsafeReplaceUArray_closure, unsafeAccumUArray_closure;

/// Eq (STUArray s i e): two arrays are equal when they are one byte array; bounds and contents
/// are not compared.  Both arguments are evaluated, the first first.
rts::Ref Eq_STUArray_op_eq_eq(rts::Ref a, rts::Ref b);
rts::Ref Eq_STUArray_op_slash_eq(rts::Ref a, rts::Ref b);
extern const rts::Ref Eq_STUArray_op_eq_eq_closure, Eq_STUArray_op_slash_eq_closure;
extern const rts::Ref Eq_STUArray;

}  // namespace Data::Array::Base

// The records of the 17 element types (IArray_UArray_Word8, MArray_STUArray_Word8_ST, ...).
#include "Data/Array/Base/Unboxed.elements.hpp"
