// Module Kiv.Internal.Ix: the class of array index types and its instances.
#pragma once

#include <iterator>

#include "Kiv/Internal/Ix.data.hpp"
#include "Kiv/Internal/Record.hpp"
#include "Kiv/Types.hpp"
#include "rts/rts.hpp"

namespace Kiv::Internal::Ix {

/*
 * C:Ix [Ord record][range][index][inRange][unsafeIndex][rangeSize]
 *
 * Every operation takes the bounds pair (lower, upper) first:
 *
 *   range b          the indices from lower to upper in ascending order, built as consumed
 *   index b i        the offset of i from lower (0 for lower itself); an index outside the
 *                    bounds raises the instance's out-of-range error (indexError)
 *   inRange b i      whether i lies within the bounds
 *   unsafeIndex b i  the offset of i, with no test
 *   rangeSize b      the number of indices in range b: 0 when upper is below lower
 *
 * Offsets and sizes are boxed Ints.  The pair and tuple instances are row-major: the last
 * component varies fastest.
 */
rts::Ref S_p1Ix(rts::Ref ix);
rts::Ref range(rts::Ref ix);
rts::Ref index(rts::Ref ix);
rts::Ref inRange(rts::Ref ix);
rts::Ref unsafeIndex(rts::Ref ix);
rts::Ref rangeSize(rts::Ref ix);
extern const rts::Ref S_p1Ix_closure, range_closure, index_closure, inRange_closure,
    unsafeIndex_closure, rangeSize_closure;

/// The class default of rangeSize: unsafeIndex of upper, plus one, when upper is in range, else 0.
rts::Ref Ix_default_rangeSize(rts::Ref ix, rts::Ref bounds);

/// indexError (Show record of the index type, bounds pair, index, type name): raises, without a
/// call stack, "Ix{Int}.index: Index (7) out of range ((0,5))".  The text is built when examined.
rts::Ref indexError(rts::Ref show, rts::Ref bounds, rts::Ref i, rts::Ref type_name);
extern const rts::Ref indexError_closure;

/// Static records of the index types.
extern const rts::Ref Ix_Int, Ix_Word, Ix_Char, Ix_Integer, Ix_Bool, Ix_Unit;

/// Ix of pairs and triples from the components' records; nothing is evaluated.  Indices are
/// checked component by component, so an index outside the bounds raises the error of the first
/// component that is out of its range.
rts::Ref Ix_Tuple2(rts::Ref a, rts::Ref b);
rts::Ref Ix_Tuple3(rts::Ref a, rts::Ref b, rts::Ref c);
extern const rts::Ref Ix_Tuple2_closure, Ix_Tuple3_closure;

// ---- Raw entries
// ---------------------------------------------------------------------------------

/*
 * Note [Raw entries of Ix records]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~
 * The records of the index types with an order of machine values (Int, Word, Char, Bool, ()) carry,
 * beside their six boxed fields, one raw word: the address of an IxEntries, the same operations on
 * the bounds' two components with raw offsets and sizes.  Such a record has the info table
 * C_Ix_entries_info, a twin of C:Ix's with the same constructor and description and one raw field
 * more; what reads the six fields cannot tell the two apart.  C++ code that has the bounds' lower
 * and upper values apart (an array's fields) reaches the offset of an index with no pair and no box
 * on the way; any other record (pairs, Integer, a record built when applied) has no entries and
 * goes the general way, through rts::apply of its fields.  Each entry evaluates what the boxed
 * operation evaluates, in the same order (lower, upper, then the index), and raises the same error.
 */
struct IxEntries {
  int64_t (*index)(rts::Ref lower, rts::Ref upper, rts::Ref i);  ///< raises indexError outside
  bool (*in_range)(rts::Ref lower, rts::Ref upper, rts::Ref i);
  int64_t (*unsafe_index)(rts::Ref lower, rts::Ref i);
  int64_t (*range_size)(rts::Ref lower, rts::Ref upper);
};

extern const rts::ConInfoTable<sizeof "kiv-base:Kiv.Internal.Ix.C:Ix"> C_Ix_entries_info;
/// The slot of C_Ix_entries_info's raw word: after C:Ix's fields.
inline constexpr unsigned kEntriesSlot = unsigned(std::size(C_Ix_slot));
/// The entries of Ix_Int's record, whose index check a caller may make inline (int_index below).
extern const IxEntries int_entries;

/// The raw entries of an Ix record, or null when it has none.  Evaluates the record.
inline const IxEntries* entries(rts::Ref ix) {
  const rts::Obj* o = rts::eval(ix).obj();
  if (o->info_relaxed() != &C_Ix_entries_info.info) return nullptr;
  return reinterpret_cast<const IxEntries*>(rts::raw_field(o, kEntriesSlot));
}

/// The offset of i within (lower, upper) through raw entries, Int's checked inline: lower, upper,
/// then i evaluated; outside the bounds the entry itself raises the error.
inline int64_t raw_index(const IxEntries* e, rts::Ref lower, rts::Ref upper, rts::Ref i) {
  if (e == &int_entries) {
    int64_t l = ::Kiv::Types::unbox_int(lower);
    int64_t u = ::Kiv::Types::unbox_int(upper);
    int64_t v = ::Kiv::Types::unbox_int(i);
    if (l <= v && v <= u) return int64_t(uint64_t(v) - uint64_t(l));
  }
  return e->index(lower, upper, i);
}

// ---- From C++ -----------------------------------------------------------------------------------
// The operations of a record applied, results evaluated: through the raw entries when the record
// has them, else rts::apply on the selected field.

/// rangeSize of the bounds, unboxed.
int64_t range_size(rts::Ref ix, rts::Ref bounds);
/// index of i within the bounds, unboxed.
int64_t index_of(rts::Ref ix, rts::Ref bounds, rts::Ref i);
/// inRange of i within the bounds.
bool in_range(rts::Ref ix, rts::Ref bounds, rts::Ref i);
/// The same on the bounds' components, which the general way pairs up again.
int64_t range_size(rts::Ref ix, rts::Ref lower, rts::Ref upper);
int64_t index_of(rts::Ref ix, rts::Ref lower, rts::Ref upper, rts::Ref i);
bool in_range(rts::Ref ix, rts::Ref lower, rts::Ref upper, rts::Ref i);
int64_t unsafe_index_of(rts::Ref ix, rts::Ref lower, rts::Ref upper, rts::Ref i);

}  // namespace Kiv::Internal::Ix
