// Module Data.Array.Base, the operations written once over the class records: building immutable
// arrays, reading and updating them, and the operations on mutable arrays.
#pragma once

#include "Data/Array/Base.hpp"
#include "rts/rts.hpp"

namespace Data::Array::Base {

/*
 * Note [Generic array operations]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~
 * Every operation here takes the array type's class record (IArray or MArray), then the index
 * type's Ix record, then its own arguments; it reaches the array only through the record.
 *
 * Immutable arrays are built from lists of (offset, element) pairs that the record's unsafeArray,
 * unsafeReplace, unsafeAccum or unsafeAccumArray consume.  Those lists are made cell by cell as
 * they are walked, and each offset is a suspended safeIndex, so an index outside the bounds raises
 * only when the record reaches its pair -- when the array is first demanded, never when the
 * operation is applied.  Elements are passed on unevaluated; whether they are evaluated is the
 * record's business (the unboxed records evaluate what they store).
 *
 * The operations on mutable arrays are actions of the record's computation type.  For strict ST
 * and IO they run as C++ loops over the world token; for any other monad they are chains of binds
 * of the record's Monad.
 */

// ---- Building immutable arrays ------------------------------------------------------------------

// The builders here that take a list (all but genArray), and `//` and accum further down, walk it
// in constant space when the caller holds nothing of it: every other argument computed first, the
// list made last in time, in the call (Note [Calling a consumer] in rts/gc.hpp).

/// array (IArray, Ix, bounds, (index, element) pairs); the later of two pairs of one index wins
/// for the unboxed arrays.
rts::Ref array(rts::Ref iarray, rts::Ref ix, rts::Ref bounds, rts::Ref ies);
/// listArray (IArray, Ix, bounds, elements): the elements from offset 0 on; the list is not looked
/// at beyond the array's count, and not at all for an empty range.
rts::Ref listArray(rts::Ref iarray, rts::Ref ix, rts::Ref bounds, rts::Ref es);
/// genArray (IArray, Ix, bounds, g): element k is the suspended g of the k-th index of the range.
rts::Ref genArray(rts::Ref iarray, rts::Ref ix, rts::Ref bounds, rts::Ref g);
/// accumArray (IArray, Ix, f, initial, bounds, (index, x) pairs): every element starts as the
/// initial one; each pair, in list order, turns the element v at its index into f v x.
rts::Ref accumArray(rts::Ref iarray, rts::Ref ix, rts::Ref f, rts::Ref initial, rts::Ref bounds,
                    rts::Ref ies);
extern const rts::Ref array_closure, listArray_closure, genArray_closure, accumArray_closure;

/// The builders in strict ST.  listArrayST (Ix, bounds, elements) gives an STArray; it looks at
/// the list cell after the last one it stores.  listUArrayST (MArray of STUArray, Ix, bounds,
/// elements) is newListArray.  unsafeAccumArrayST (Ix, f, initial, bounds, (offset, x) pairs)
/// gives an STArray whose elements are the suspended accumulations.  unsafeArrayUArray (MArray of
/// STUArray, Ix, bounds, (offset, element) pairs, default) and unsafeAccumArrayUArray (MArray of
/// STUArray, Ix, f, initial, bounds, (offset, x) pairs) give a UArray on the bytes they wrote.
/// None of them tests an offset.
rts::Ref listArrayST(rts::Ref ix, rts::Ref bounds, rts::Ref es, rts::World);
rts::Ref listUArrayST(rts::Ref marray, rts::Ref ix, rts::Ref bounds, rts::Ref es);
rts::Ref unsafeAccumArrayST(rts::Ref ix, rts::Ref f, rts::Ref initial, rts::Ref bounds,
                            rts::Ref ies, rts::World);
rts::Ref unsafeArrayUArray(rts::Ref marray, rts::Ref ix, rts::Ref bounds, rts::Ref ies,
                           rts::Ref initial, rts::World);
rts::Ref unsafeAccumArrayUArray(rts::Ref marray, rts::Ref ix, rts::Ref f, rts::Ref initial,
                                rts::Ref bounds, rts::Ref ies, rts::World);
extern const rts::Ref listArrayST_closure, listUArrayST_closure, unsafeAccumArrayST_closure,
    unsafeArrayUArray_closure, unsafeAccumArrayUArray_closure;

// ---- Reading and updating immutable arrays ------------------------------------------------------

/// `!` (IArray, Ix, array, index): the element; the index check runs when it is demanded.
rts::Ref op_bang(rts::Ref iarray, rts::Ref ix, rts::Ref arr, rts::Ref i);
/// `!?` (IArray, Ix, array, index): Nothing outside the bounds, else Just the suspended element.
rts::Ref op_bang_question(rts::Ref iarray, rts::Ref ix, rts::Ref arr, rts::Ref i);
/// indices, elems, assocs (IArray, Ix, array): lazy lists in offset order; every element of
/// assocs goes through the index check of `!`.
rts::Ref indices(rts::Ref iarray, rts::Ref ix, rts::Ref arr);
rts::Ref elems(rts::Ref iarray, rts::Ref ix, rts::Ref arr);
rts::Ref assocs(rts::Ref iarray, rts::Ref ix, rts::Ref arr);
/// `//` (IArray, Ix, array, (index, value) pairs) and accum (IArray, Ix, f, array, (index, x)
/// pairs): a new array; the pairs apply in list order and each index is checked when the record
/// reaches its pair.  The pairs are made last in the call (Note [Calling a consumer] in
/// rts/gc.hpp).
rts::Ref op_slash_slash(rts::Ref iarray, rts::Ref ix, rts::Ref arr, rts::Ref ies);
rts::Ref accum(rts::Ref iarray, rts::Ref ix, rts::Ref f, rts::Ref arr, rts::Ref ies);
/// amap (IArray of the source, IArray of the result, Ix, f, array).
rts::Ref amap(rts::Ref from, rts::Ref to, rts::Ref ix, rts::Ref f, rts::Ref arr);
/// ixmap (IArray, Ix of the new index, Ix of the source's, new bounds, g, array): the element at
/// i is the source's at g i, looked up as by `!` when demanded.
rts::Ref ixmap(rts::Ref iarray, rts::Ref ix, rts::Ref ix_from, rts::Ref bounds, rts::Ref g,
               rts::Ref arr);
extern const rts::Ref op_bang_closure, op_bang_question_closure, indices_closure, elems_closure,
    assocs_closure, op_slash_slash_closure, accum_closure, amap_closure, ixmap_closure;

/// The folds (IArray, Ix, f, z, array); the elements go to f suspended.  foldrArray and
/// foldlArray are lazy; the primed folds evaluate z and every accumulator.  The monadic folds take
/// the Monad record and traverseArray_/forArray_ the Applicative record after the Ix record.
rts::Ref foldrArray(rts::Ref iarray, rts::Ref ix, rts::Ref f, rts::Ref z, rts::Ref arr);
rts::Ref foldlArray(rts::Ref iarray, rts::Ref ix, rts::Ref f, rts::Ref z, rts::Ref arr);
rts::Ref foldrArray_p(rts::Ref iarray, rts::Ref ix, rts::Ref f, rts::Ref z, rts::Ref arr);
rts::Ref foldlArray_p(rts::Ref iarray, rts::Ref ix, rts::Ref f, rts::Ref z, rts::Ref arr);
rts::Ref foldrArrayM_p(rts::Ref iarray, rts::Ref ix, rts::Ref monad, rts::Ref f, rts::Ref z,
                       rts::Ref arr);
rts::Ref foldlArrayM_p(rts::Ref iarray, rts::Ref ix, rts::Ref monad, rts::Ref f, rts::Ref z,
                       rts::Ref arr);
rts::Ref traverseArray_(rts::Ref iarray, rts::Ref ix, rts::Ref applicative, rts::Ref f,
                        rts::Ref arr);
rts::Ref forArray_(rts::Ref iarray, rts::Ref ix, rts::Ref applicative, rts::Ref arr, rts::Ref f);
extern const rts::Ref foldrArray_closure, foldlArray_closure, foldrArray_p_closure,
    foldlArray_p_closure, foldrArrayM_p_closure, foldlArrayM_p_closure, traverseArray__closure,
    forArray__closure;

/// unsafeReplaceST (IArray, Ix, array, (offset, value) pairs) and unsafeAccumST (IArray, Ix, f,
/// array, (offset, x) pairs): strict ST actions giving an updated STArray copy of the array.
rts::Ref unsafeReplaceST(rts::Ref iarray, rts::Ref ix, rts::Ref arr, rts::Ref ies, rts::World);
rts::Ref unsafeAccumST(rts::Ref iarray, rts::Ref ix, rts::Ref f, rts::Ref arr, rts::Ref ies,
                       rts::World);
extern const rts::Ref unsafeReplaceST_closure, unsafeAccumST_closure;

}  // namespace Data::Array::Base
