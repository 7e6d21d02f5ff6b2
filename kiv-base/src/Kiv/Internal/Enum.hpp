// Module Kiv.Internal.Enum: the records of Enum and Bounded.
#pragma once

#include "Kiv/Internal/Enum.data.hpp"
#include "Kiv/Internal/Record.hpp"

namespace Kiv::Internal::Enum {

/*
 *   C:Enum     [succ][pred][toEnum][fromEnum][enumFrom][enumFromThen][enumFromTo][enumFromThenTo]
 *   C:Bounded  [minBound][maxBound]
 */
rts::Ref succ(rts::Ref e);
rts::Ref pred(rts::Ref e);
rts::Ref toEnum(rts::Ref e);
rts::Ref fromEnum(rts::Ref e);
rts::Ref enumFrom(rts::Ref e);
rts::Ref enumFromThen(rts::Ref e);
rts::Ref enumFromTo(rts::Ref e);
rts::Ref enumFromThenTo(rts::Ref e);
rts::Ref minBound(rts::Ref b);
rts::Ref maxBound(rts::Ref b);

}  // namespace Kiv::Internal::Enum

namespace Kiv::Internal::Enum {

/*
 * Enum of Int, Word and Integer.  succ and pred raise an error call at the bounds of Int and Word
 * (and pred of Word 0); toEnum of Word raises for a negative Int, fromEnum of Word and Integer
 * takes the value modulo 2^64.  Ranges are made as they are read: enumFrom x goes to maxBound
 * (for Integer without end), enumFromThen x y to maxBound when y >= x and minBound otherwise, and
 * enumFromThenTo x y z steps by y - x while within z, giving x alone when z lies between x and y
 * and nothing when z lies beyond x; a step of 0 repeats x without end.
 */
extern const rts::Ref Enum_Int, Enum_Word, Enum_Integer;
/// Bounded Int and Bounded Word.
extern const rts::Ref Bounded_Int, Bounded_Word;

}  // namespace Kiv::Internal::Enum
