// Module Data.Array.Base: the operations on mutable arrays, written once over the MArray record
// (Note [Generic array operations]).
#pragma once

#include "Data/Array/Base.hpp"
#include "rts/rts.hpp"

namespace Data::Array::Base {

// Each takes the MArray record, then the Ix record, and gives an action of the record's monad.
// Indices are checked with safeIndex when the read or write step runs; a failing step reads or
// writes nothing.  No operation evaluates an element except modifyArray'.

/// newListArray (bounds, elements): the elements from offset 0 on; the cell after the count-th
/// element is looked at, nothing after it; an empty list never computes the count.  In strict ST
/// or IO the action walks the list in constant space when the caller runs it as soon as it is
/// made, with the list made last (Note [Calling a consumer] in rts/gc.hpp).
rts::Ref newListArray(rts::Ref marray, rts::Ref ix, rts::Ref bounds, rts::Ref es);
/// newGenArray (bounds, g): g runs once per index of the range, in order, each result stored
/// before the next run.
rts::Ref newGenArray(rts::Ref marray, rts::Ref ix, rts::Ref bounds, rts::Ref g);
rts::Ref readArray(rts::Ref marray, rts::Ref ix, rts::Ref marr, rts::Ref i);
rts::Ref writeArray(rts::Ref marray, rts::Ref ix, rts::Ref marr, rts::Ref i, rts::Ref e);
/// modifyArray stores the suspended f v; modifyArray' evaluates it first and stores nothing when
/// that raises.
rts::Ref modifyArray(rts::Ref marray, rts::Ref ix, rts::Ref marr, rts::Ref i, rts::Ref f);
rts::Ref modifyArray_p(rts::Ref marray, rts::Ref ix, rts::Ref marr, rts::Ref i, rts::Ref f);
rts::Ref getElems(rts::Ref marray, rts::Ref ix, rts::Ref marr);
rts::Ref getAssocs(rts::Ref marray, rts::Ref ix, rts::Ref marr);
/// mapArray (record of the source, record of the result, Ix, f, array).
rts::Ref mapArray(rts::Ref from, rts::Ref to, rts::Ref ix, rts::Ref f, rts::Ref marr);
/// mapIndices (record, Ix of the new index, Ix of the source's, new bounds, g, array).
rts::Ref mapIndices(rts::Ref marray, rts::Ref ix, rts::Ref ix_from, rts::Ref bounds, rts::Ref g,
                    rts::Ref marr);
/// The folds (f, z, array): z and every accumulator evaluated; the M' forms take an f that gives
/// an action.  mapMArrayM_ (f, array) and forMArrayM_ (array, f) run f on every element.
rts::Ref foldlMArrayM_p(rts::Ref marray, rts::Ref ix, rts::Ref f, rts::Ref z, rts::Ref marr);
rts::Ref foldlMArray_p(rts::Ref marray, rts::Ref ix, rts::Ref f, rts::Ref z, rts::Ref marr);
rts::Ref foldrMArrayM_p(rts::Ref marray, rts::Ref ix, rts::Ref f, rts::Ref z, rts::Ref marr);
rts::Ref foldrMArray_p(rts::Ref marray, rts::Ref ix, rts::Ref f, rts::Ref z, rts::Ref marr);
rts::Ref mapMArrayM_(rts::Ref marray, rts::Ref ix, rts::Ref f, rts::Ref marr);
rts::Ref forMArrayM_(rts::Ref marray, rts::Ref ix, rts::Ref marr, rts::Ref f);

extern const rts::Ref newListArray_closure, newGenArray_closure, readArray_closure,
    writeArray_closure, modifyArray_closure, modifyArray_p_closure, getElems_closure,
    getAssocs_closure, mapArray_closure, mapIndices_closure, foldlMArrayM_p_closure,
    foldlMArray_p_closure, foldrMArrayM_p_closure, foldrMArray_p_closure, mapMArrayM__closure,
    forMArrayM__closure;

}  // namespace Data::Array::Base
