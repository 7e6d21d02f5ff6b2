// Module Kiv.Internal.Generics: generic representations of data types and their metadata.
#pragma once

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Generics.data.hpp"
#include "Kiv/Internal/Record.hpp"

namespace Kiv::Internal::Generics {

/*
 * Note [Generic representations]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~
 * The representation of a value of a type with constructors K1 .. Kn is
 *
 *     M1 (sum)            the type's level
 *     sum of n:  L1 (sum of the first n/2, rounded down) | R1 (sum of the rest); one: M1 (product)
 *     product of k fields: the first k/2 (rounded down) :*: the rest; one: M1 (K1 field); none: U1
 *
 * so every constructor is reached by a path of L1 and R1 of length log2 n, rounded up or down.
 * Fields stored unboxed are boxed again in K1.  The metadata (names of the type, its module and
 * package, of the constructors and fields, fixity and strictness) is a DatatypeMeta value beside
 * the Generic record, since the levels M1 carry none at run time.  The generator writes both for
 * each type that derives Generic (`deriving T Generic`).
 *
 *   C:Generic  [from][to]
 *
 * Generic1 represents a type constructor over its last parameter p: the same sums, products and
 * metadata, with a field of type p in Par1, a field of type f p in Rec1 and any other field in K1.
 * Its record is indexed by the type constructor alone (`deriving T Generic1`).
 *
 *   C:Generic1 [from1][to1]
 */
rts::Ref from(rts::Ref record);
rts::Ref to(rts::Ref record);
rts::Ref from1(rts::Ref record);
rts::Ref to1(rts::Ref record);
extern const rts::Ref from_closure, to_closure, from1_closure, to1_closure;

}  // namespace Kiv::Internal::Generics
