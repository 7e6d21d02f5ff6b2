// Module Data.Array.Base: equality, ordering and the textual form of UArray.
#pragma once

#include "Data/Array/Base.hpp"
#include "rts/rts.hpp"

namespace Data::Array::Base {

/// eqUArray (IArray UArray e, Ix, element Eq, a, b): two empty arrays are equal whatever their
/// bounds; otherwise the bounds (index ==, a's first) and then the elements by offset, stopping at
/// the first difference.
rts::Ref eqUArray(rts::Ref iarray, rts::Ref ix, rts::Ref eq, rts::Ref a, rts::Ref b);
/// cmpUArray (IArray UArray e, Ix, element Ord, a, b): the lists of (index, element) pairs
/// compared lexicographically, consumed only as far as the comparison needs.
rts::Ref cmpUArray(rts::Ref iarray, rts::Ref ix, rts::Ref ord, rts::Ref a, rts::Ref b);
/// cmpIntUArray (IArray UArray e, element Ord, a, b) for Int indices: the same answer as
/// cmpUArray, by offset: emptiness, lower bounds, the common elements, then upper bounds.
rts::Ref cmpIntUArray(rts::Ref iarray, rts::Ref ord, rts::Ref a, rts::Ref b);
/// showsIArray (IArray, Ix, index Show, element Show, precedence, array, text after it):
/// "array (l,u) [(i,e),...]", in parentheses above precedence 10; built as it is read.
rts::Ref showsIArray(rts::Ref iarray, rts::Ref ix, rts::Ref show_i, rts::Ref show_e, rts::Ref p,
                     rts::Ref arr, rts::Ref s);
/// readIArray (IArray, Ix, index Read, element Read): the reader (precedence, text) of that form,
/// in any parentheses; the array of each reading is built by `array` when first demanded.
rts::Ref readIArray(rts::Ref iarray, rts::Ref ix, rts::Ref read_i, rts::Ref read_e);
extern const rts::Ref eqUArray_closure, cmpUArray_closure, cmpIntUArray_closure,
    showsIArray_closure, readIArray_closure;

/// The instance records: Eq_UArray (Ix, element Eq, IArray UArray e), Ord_UArray (Ix, element Ord,
/// IArray UArray e), Show_UArray (Ix, index Show, element Show, IArray UArray e) and Read_UArray
/// (Ix, index Read, element Read, IArray UArray e).
rts::Ref Eq_UArray(rts::Ref ix, rts::Ref eq, rts::Ref iarray);
rts::Ref Ord_UArray(rts::Ref ix, rts::Ref ord, rts::Ref iarray);
rts::Ref Show_UArray(rts::Ref ix, rts::Ref show_i, rts::Ref show_e, rts::Ref iarray);
rts::Ref Read_UArray(rts::Ref ix, rts::Ref read_i, rts::Ref read_e, rts::Ref iarray);
extern const rts::Ref Eq_UArray_closure, Ord_UArray_closure, Show_UArray_closure,
    Read_UArray_closure;

}  // namespace Data::Array::Base
