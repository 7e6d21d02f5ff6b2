// Module Data.Array.Base: the array classes IArray and MArray with their defaults, the unboxed
// array records, the instances of the boxed arrays, bounds and index checking, freezing and
// thawing.
#pragma once

#include <cstdint>
#include <iterator>

#include "Data/Array/Base.data.hpp"
#include "Kiv/Internal/Arr.hpp"
#include "Kiv/Internal/Ix.hpp"
#include "Kiv/Internal/Record.hpp"
#include "rts/rts.hpp"

namespace Data::Array::Base {

/*
 * Note [Array records]
 * ~~~~~~~~~~~~~~~~~~~~
 * Every array type is reached through one of two class records (Base.data), which travel beside
 * the arrays; generic code calls their operations through the selectors below and never looks at
 * the array itself:
 *
 *   C:IArray  [bounds][numElements][unsafeArray][unsafeAt][unsafeReplace][unsafeAccum]
 *             [unsafeAccumArray]
 *   C:MArray  [Monad record][getBounds][getNumElements][newArray][newArray_][unsafeNewArray_]
 *             [unsafeRead][unsafeWrite]
 *
 * Every operation takes the index type's Ix record first, used or not.  Offsets are 0-based boxed
 * Ints, and no operation of a record tests them: the generic operations turn indices into offsets
 * with safeIndex and bounds into counts with safeRangeSize first.  MArray operations are actions of
 * the record's computation type (strict ST and IO: functions of the world token; lazy ST: functions
 * of the thread's state, Note [Lazy state threads]).
 *
 * The unboxed records hold their bounds evaluated, the count as a raw integer and a byte array:
 *
 *   UArray   l u n (ByteArray#)          STUArray  l u n (MutableByteArray# s)
 *
 * (An IOUArray is the STUArray of the real world's state.)  Building either evaluates the lower
 * bound, then the upper bound; nothing checks the count against the bounds or the bytes.  The
 * element layout in the bytes is the element type's own; a record of one element type fills the
 * slots of both classes for UArray and STUArray.
 */

/*
 * Note [Direct entries]
 * ~~~~~~~~~~~~~~~~~~~~~
 * The records of the library's own array types (the boxed Array, STArray and IOArray, and the 51
 * unboxed records) carry one raw word beside their boxed fields: the address of an IArrayEntries
 * or MArrayEntries, the same operations with raw offsets in, the element out, no boxed offset or
 * bounds pair on the way.  Such a record has the info table C_IArray_entries_info or
 * C_MArray_entries_info, a twin of its class constructor's with the same description and one raw
 * field more, so the selectors and everything else that reads the boxed fields cannot tell the
 * two apart.  A record built any other way (by a user, by the storable arrays) has no entries and
 * the generic operations take the general way through its boxed fields.  Both ways evaluate the
 * same things in the same order and raise the same errors.
 *
 * An array whose record has entries keeps its lower bound, upper bound and raw count in the slots
 * the entries name, so the bounds are read without allocating a pair.  The builders among the
 * entries (listArray, array, accumArray, // and accum) walk the caller's own list in the one
 * function that writes the array, checking each index when they reach its pair: there is no
 * intermediate list of (offset, element) pairs and no suspended offset, and the list reaches the
 * loop through a Handover (Note [Streaming a list] in rts/gc.hpp), so a list produced as it is
 * consumed is never held whole.
 */
struct IArrayEntries {
  unsigned lower_slot, upper_slot, count_slot;  ///< fields of an evaluated array
  /// unsafeAt: the element at offset k of an evaluated array, with no test.
  rts::Ref (*at)(rts::Ref arr, int64_t k);
  /// listArray, array, accumArray, // and accum from the bounds' evaluation on: each takes the
  /// list (elements, or (index, value) pairs) from the Handover and checks what it takes.
  rts::Ref (*list_array)(rts::Ref ix, rts::Ref bounds, rts::Handover& es);
  rts::Ref (*array)(rts::Ref ix, rts::Ref bounds, rts::Handover& ies);
  rts::Ref (*accum_array)(rts::Ref ix, rts::Ref f, rts::Ref initial, rts::Ref bounds,
                          rts::Handover& ies);
  rts::Ref (*replace)(rts::Ref ix, rts::Ref arr, rts::Handover& ies);
  rts::Ref (*accum)(rts::Ref ix, rts::Ref f, rts::Ref arr, rts::Handover& ies);
};

struct MArrayEntries {
  unsigned lower_slot, upper_slot, count_slot;  ///< fields of an evaluated array
  /// unsafeRead and unsafeWrite of strict ST or IO at offset k of an evaluated array: the element
  /// as unsafeRead yields it; the element stored as unsafeWrite stores it (the unboxed rows
  /// evaluate it first).
  rts::Ref (*read)(rts::Ref marr, int64_t k);
  void (*write)(rts::Ref marr, int64_t k, rts::Ref e);
  /// unsafeRead of offset k, then unsafeWrite there of the suspended f v x: an unboxed row
  /// computes f v x at once and updates its raw element in place.
  void (*accumulate)(rts::Ref marr, int64_t k, rts::Ref f, rts::Ref x);
};

extern const rts::ConInfoTable<sizeof "kiv-indexed:Data.Array.Base.C:IArray"> C_IArray_entries_info;
extern const rts::ConInfoTable<sizeof "kiv-indexed:Data.Array.Base.C:MArray"> C_MArray_entries_info;
/// The slots of the twins' raw words: after C:IArray's and C:MArray's fields.
inline constexpr unsigned kIArrayEntriesSlot = unsigned(std::size(C_IArray_slot));
inline constexpr unsigned kMArrayEntriesSlot = unsigned(std::size(C_MArray_slot));

/// The direct entries of a class record, or null when it has none.  Evaluate the record.
inline const IArrayEntries* iarray_entries(rts::Ref iarray) {
  const rts::Obj* o = rts::eval(iarray).obj();
  if (o->info_relaxed() != &C_IArray_entries_info.info) return nullptr;
  return reinterpret_cast<const IArrayEntries*>(rts::raw_field(o, kIArrayEntriesSlot));
}
inline const MArrayEntries* marray_entries(rts::Ref marray) {
  const rts::Obj* o = rts::eval(marray).obj();
  if (o->info_relaxed() != &C_MArray_entries_info.info) return nullptr;
  return reinterpret_cast<const MArrayEntries*>(rts::raw_field(o, kMArrayEntriesSlot));
}

// A static class record `name` of `n` boxed fields with the direct entries `entries`: a static
// IArray (con C_IArray, n 7) or MArray (C_MArray, 8) record as KIV_STATIC_RECORD makes it, on the
// twin info table and with the entries' address in its raw word.
#define KIV_ARRAY_RECORD(name, con, n, entries, ...)           \
  constinit const rts::StaticObj<(n) + 1> name##_closure{      \
      &::Data::Array::Base::con##_entries_info.info,           \
      {__VA_ARGS__, reinterpret_cast<rts::Word>(&(entries))}}; \
  constinit const rts::Ref name = RTS_TAGGED(name##_closure, ::Data::Array::Base::con##_tag)

// ---- Selectors: evaluate the record and return the field, evaluated -----------------------------
rts::Ref bounds(rts::Ref iarray);
rts::Ref numElements(rts::Ref iarray);
rts::Ref unsafeArray(rts::Ref iarray);
rts::Ref unsafeAt(rts::Ref iarray);
rts::Ref unsafeReplace(rts::Ref iarray);
rts::Ref unsafeAccum(rts::Ref iarray);
rts::Ref unsafeAccumArray(rts::Ref iarray);
rts::Ref S_p1MArray(rts::Ref marray);
rts::Ref getBounds(rts::Ref marray);
rts::Ref getNumElements(rts::Ref marray);
rts::Ref newArray(rts::Ref marray);
rts::Ref newArray_(rts::Ref marray);
rts::Ref unsafeNewArray_(rts::Ref marray);
rts::Ref unsafeRead(rts::Ref marray);
rts::Ref unsafeWrite(rts::Ref marray);
extern const rts::Ref bounds_closure, numElements_closure, unsafeArray_closure, unsafeAt_closure,
    unsafeReplace_closure, unsafeAccum_closure, unsafeAccumArray_closure, S_p1MArray_closure,
    getBounds_closure, getNumElements_closure, newArray_closure, newArray__closure,
    unsafeNewArray__closure, unsafeRead_closure, unsafeWrite_closure;

// ---- The unboxed records ------------------------------------------------------------------------
// UArray(l, u, n, bytes) and STUArray(l, u, n, bytes) are the constructor functions (generated);
// these take the count boxed and evaluate lower, upper, then the count.
rts::Ref S_WUArray(rts::Ref lower, rts::Ref upper, rts::Ref count, rts::Ref bytes);
rts::Ref S_WSTUArray(rts::Ref lower, rts::Ref upper, rts::Ref count, rts::Ref bytes);
extern const rts::Ref S_WUArray_closure, S_WSTUArray_closure;

/// The four fields of an unboxed record (UArray or STUArray: the same layout); evaluates it.
struct UFields {
  rts::Ref lower, upper;
  int64_t count;
  rts::Ref bytes;
};
UFields ufields(rts::Ref array);

// ---- Errors -------------------------------------------------------------------------------------
// Every error of the library is an error call with a call stack of one entry (the function "error"
// or "ioException" at a fixed place of the library's sources).  The stacks are shared constants.

/// Negative range size: "Negative range size".
extern const rts::Ref negative_range_size_stack;
/// Index out of range: "Error in array index; <offset> not in range [0..<count>)".
extern const rts::Ref index_error_stack;
/// A slot without an element: "MArray: undefined array element".
extern const rts::Ref undefined_element_stack;
/// An element count whose byte size overflows: "Data.Array.Base.safe_scale: Overflow; ...".
extern const rts::Ref safe_scale_stack;
/// An illegal buffer size of handle input and output (module Data.Array.IO).
extern const rts::Ref illegal_buffer_size_stack;

/// The shared message "Negative range size".
extern const rts::Ref negative_range_size_message;

/// Raises "Negative range size" with its call stack.
[[noreturn]] void raise_negative_range_size();
/// Raises the index error of offset k and count n with its call stack; the message is built when
/// the error is examined.
[[noreturn]] void raise_index_error(int64_t k, int64_t n);

/// arrEleBottom: the placeholder of a slot that has no element yet.  Evaluating it raises
/// "MArray: undefined array element" with its call stack, on every evaluation.
extern const rts::Ref arrEleBottom;

// ---- Bounds and index checking ------------------------------------------------------------------

/// safeRangeSize (Ix record, bounds): evaluates the bounds, then rangeSize; a negative size raises
/// "Negative range size".  The size, boxed.
rts::Ref safeRangeSize(rts::Ref ix, rts::Ref bounds);
/// safeIndex (Ix record, bounds, count n, index i): evaluates the bounds, k = index of i (its own
/// errors pass through), then n; k when 0 <= k < n, else the index error of k and n.
rts::Ref safeIndex(rts::Ref ix, rts::Ref bounds, rts::Ref n, rts::Ref i);
extern const rts::Ref safeRangeSize_closure, safeIndex_closure;

/// The same from C++, unboxed.
int64_t safe_range_size(rts::Ref ix, rts::Ref bounds);
int64_t safe_index(rts::Ref ix, rts::Ref bounds, rts::Ref n, rts::Ref i);

// ---- Defaults -----------------------------------------------------------------------------------
// The record comes first.  An instance that does not write an operation itself puts in its slot a
// function that calls the default with the instance's own record.

/// newArray: unsafeNewArray_, then safeRangeSize (which may raise now), then unsafeWrite of the
/// initial element, unevaluated, at offsets 0 .. n-1 in order; yields the new array.  The bounds
/// are evaluated when the default is applied.
rts::Ref MArray_default_newArray(rts::Ref marray, rts::Ref ix, rts::Ref bounds, rts::Ref initial);
/// newArray_ and unsafeNewArray_: newArray of the same record with arrEleBottom.
rts::Ref MArray_default_newArray_(rts::Ref marray, rts::Ref ix, rts::Ref bounds);
rts::Ref MArray_default_unsafeNewArray_(rts::Ref marray, rts::Ref ix, rts::Ref bounds);
/// unsafeReplace: thaw into a boxed array of strict ST, store each element unevaluated, freeze.
rts::Ref IArray_default_unsafeReplace(rts::Ref iarray, rts::Ref ix, rts::Ref arr, rts::Ref ies);
/// unsafeAccum: the same copies; each pair (k, x) stores the suspended f v x over the element v.
rts::Ref IArray_default_unsafeAccum(rts::Ref iarray, rts::Ref ix, rts::Ref f, rts::Ref arr,
                                    rts::Ref ies);
/// unsafeAccumArray: a boxed array of n shared initial elements (negative n: the boxed arrays'
/// negative-range error), accumulated as by unsafeAccum, then frozen into this record's type.
rts::Ref IArray_default_unsafeAccumArray(rts::Ref iarray, rts::Ref ix, rts::Ref f, rts::Ref initial,
                                         rts::Ref bounds, rts::Ref ies);
extern const rts::Ref MArray_default_newArray_closure, MArray_default_newArray__closure,
    MArray_default_unsafeNewArray__closure, IArray_default_unsafeReplace_closure,
    IArray_default_unsafeAccum_closure, IArray_default_unsafeAccumArray_closure;

// ---- Instances of the boxed arrays --------------------------------------------------------------

/// IArray Array e: forwards to the boxed arrays' own operations.
extern const rts::Ref IArray_Array;
/// MArray (STArray s) e (ST s), MArray IOArray e IO and MArray (STArray s) e (Lazy.ST s).
extern const rts::Ref MArray_STArray_ST, MArray_IOArray_IO, MArray_STArray_LazyST;

rts::Ref MArray_STArray_ST_getBounds(rts::Ref ix, rts::Ref marr, rts::World);
rts::Ref MArray_STArray_ST_getNumElements(rts::Ref ix, rts::Ref marr, rts::World);
rts::Ref MArray_STArray_ST_newArray(rts::Ref ix, rts::Ref bounds, rts::Ref e, rts::World);
rts::Ref MArray_STArray_ST_newArray_(rts::Ref ix, rts::Ref bounds, rts::World);
rts::Ref MArray_STArray_ST_unsafeRead(rts::Ref ix, rts::Ref marr, rts::Ref k, rts::World);
rts::Ref MArray_STArray_ST_unsafeWrite(rts::Ref ix, rts::Ref marr, rts::Ref k, rts::Ref e,
                                       rts::World);

// ---- Freezing and thawing -----------------------------------------------------------------------

/// freeze (Ix record, MArray record of the source, IArray record of the result, mutable array):
/// an action that reads every element now and yields the immutable array, assembled by the IArray
/// record's unsafeArray when first demanded.  unsafeFreeze is the same copying operation.
rts::Ref freeze(rts::Ref ix, rts::Ref marray, rts::Ref iarray, rts::Ref marr);
rts::Ref unsafeFreeze(rts::Ref ix, rts::Ref marray, rts::Ref iarray, rts::Ref marr);
/// thaw (Ix record, IArray record of the source, MArray record of the result, array): evaluates
/// the array's bounds now; the action runs newArray_ and writes the suspended unsafeAt of every
/// offset.  unsafeThaw is the same copying operation.
rts::Ref thaw(rts::Ref ix, rts::Ref iarray, rts::Ref marray, rts::Ref arr);
rts::Ref unsafeThaw(rts::Ref ix, rts::Ref iarray, rts::Ref marray, rts::Ref arr);
extern const rts::Ref freeze_closure, unsafeFreeze_closure, thaw_closure, unsafeThaw_closure;

/// The unboxed forms (ST actions): the copying ones copy the whole byte array with one memcpy;
/// the unsafe ones and castSTUArray share it.  Bounds and count are kept as they are.
rts::Ref freezeSTUArray(rts::Ref marr, rts::World);
rts::Ref thawSTUArray(rts::Ref arr, rts::World);
rts::Ref unsafeFreezeSTUArray(rts::Ref marr, rts::World);
rts::Ref unsafeThawSTUArray(rts::Ref arr, rts::World);
rts::Ref castSTUArray(rts::Ref marr, rts::World);
/// The boxed forms of IO: copying (references, no element evaluated) and sharing.
rts::Ref freezeIOArray(rts::Ref marr, rts::World);
rts::Ref thawIOArray(rts::Ref arr, rts::World);
rts::Ref unsafeFreezeIOArray(rts::Ref marr, rts::World);
rts::Ref unsafeThawIOArray(rts::Ref arr, rts::World);
/// memcpy_freeze / memcpy_thaw (destination, source, byte count as a boxed word): memcpy of the
/// payloads; yields the destination address as a Ptr.  Nothing is tested.
rts::Ref memcpy_freeze(rts::Ref dst, rts::Ref src, rts::Ref count, rts::World);
rts::Ref memcpy_thaw(rts::Ref dst, rts::Ref src, rts::Ref count, rts::World);
extern const rts::Ref freezeSTUArray_closure, thawSTUArray_closure, unsafeFreezeSTUArray_closure,
    unsafeThawSTUArray_closure, castSTUArray_closure, freezeIOArray_closure, thawIOArray_closure,
    unsafeFreezeIOArray_closure, unsafeThawIOArray_closure, memcpy_freeze_closure,
    memcpy_thaw_closure;

}  // namespace Data::Array::Base
