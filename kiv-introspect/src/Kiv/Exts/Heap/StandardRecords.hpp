// Class records of standard types that the derived instances of this library need and kiv-base
// does not offer yet: equality and order of the sized words, equality of code addresses.
#pragma once

#include "Kiv/Classes.hpp"
#include "rts/rts.hpp"

namespace Kiv::Exts::Heap::StandardRecords {

/// Eq and Ord of Word8 .. Word64 (boxes of Kiv.Internal.Types), by the unsigned value.
extern const rts::Ref Eq_Word8, Eq_Word16, Eq_Word32, Eq_Word64;
extern const rts::Ref Ord_Word16, Ord_Word32, Ord_Word64;
/// Eq of FunPtr: the same address.
extern const rts::Ref Eq_FunPtr;

}  // namespace Kiv::Exts::Heap::StandardRecords
