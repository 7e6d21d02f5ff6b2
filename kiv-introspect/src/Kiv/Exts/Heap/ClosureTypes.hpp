// Module Kiv.Exts.Heap.ClosureTypes: the kinds of heap objects (ClosureType, numbered from 0 as the
// run-time layer numbers them) and the size of each kind's header.
#pragma once

#include <cstdint>

#include "Kiv/Exts/Heap/ClosureTypes.data.hpp"
#include "rts/rts.hpp"

namespace Kiv::Exts::Heap::ClosureTypes {

/*
 * ClosureType has 66 constructors, INVALID_OBJECT (0) to N_CLOSURE_TYPES (65), the count no object
 * has.  Its records are derived (Eq, Ord, Show, Enum, Bounded, Generic); the conversion from a
 * number is the Enum record's toEnum, which refuses a number above 65.
 */

/// closureTypeHeaderSize: the words before the payload, as an Int: 2 for THUNK .. THUNK_0_2,
/// THUNK_SELECTOR, AP and AP_STACK, 1 for every other type (THUNK_STATIC included).
rts::Ref closureTypeHeaderSize(rts::Ref type);
extern const rts::Ref closureTypeHeaderSize_closure;

/// The ClosureType of number n.  For 0 .. 65 the enumeration's constant; for a larger number a
/// suspended conversion, which raises the enumeration's error ("toEnum{ClosureType}: tag (66) is
/// outside of enumeration's range (0,65)") only when it is demanded.
rts::Ref closure_type_of(uint64_t n);

}  // namespace Kiv::Exts::Heap::ClosureTypes
