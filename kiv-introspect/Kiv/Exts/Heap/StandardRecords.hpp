// Class records of standard types that the derived instances of this library need and kiv-base
// does not offer yet: equality and order of the sized words, of Maybe and Either, equality of code
// addresses, the textual form of Either.
#pragma once

#include "Kiv/Classes.hpp"
#include "Kiv/Internal/Show.hpp"
#include "rts/rts.hpp"

namespace Kiv::Exts::Heap::StandardRecords {

/// Eq and Ord of Word8 .. Word64 (boxes of Kiv.Internal.Types), by the unsigned value.
extern const rts::Ref Eq_Word8, Eq_Word16, Eq_Word32, Eq_Word64;
extern const rts::Ref Ord_Word16, Ord_Word32, Ord_Word64;
/// Eq of FunPtr: the same address.
extern const rts::Ref Eq_FunPtr;

/// Eq (Maybe a) from Eq a: Nothing equals Nothing, Just x equals Just y when x == y.
rts::Ref Eq_Maybe(rts::Ref eq_a);
/// Ord (Maybe a) from Ord a: Nothing before every Just, two Justs by their contents.
rts::Ref Ord_Maybe(rts::Ref ord_a);
/// Eq (Either a b) from Eq a and Eq b: Lefts and Rights apart, each compared by its record.
rts::Ref Eq_Either(rts::Ref eq_a, rts::Ref eq_b);
/// Show (Either a b): "Left x" / "Right x", x at precedence 11, in parentheses above 10.
rts::Ref Show_Either(rts::Ref show_a, rts::Ref show_b);
extern const rts::Ref Eq_Maybe_closure, Ord_Maybe_closure, Eq_Either_closure, Show_Either_closure;

}  // namespace Kiv::Exts::Heap::StandardRecords
