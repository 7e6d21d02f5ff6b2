// Module Documentation.Scrib.Types, internal: the walk over the positions of a tree, in order.
#pragma once

#include "Documentation/Scrib/Internal/Text.hpp"
#include "Documentation/Scrib/Types.hpp"

namespace Documentation::Scrib::Types::Walk {

/// Which positions, in which order: the id values in the family's order (Foldable, Traversable);
/// mod and id values in that order (Bitraversable); mod and id values in bifoldr's order (a
/// DocAppend's second operand first, a definition before its term, labels left out).
enum class View { kOne, kTwo, kBifoldr };

struct Position {
  bool found;
  bool is_mod;  // a DocIdentifierUnchecked's value, else a DocIdentifier's
  rts::Ref value;
};

/// The frames of a walk over the whole of `doc`.
inline rts::Ref start(rts::Ref doc) { return Internal::push(Internal::Frames::Bottom, 0, 0, doc); }

/// The next position from `frames`, which then hold the rest of the walk.  The tree is evaluated
/// as the walk reaches it (a list cell, an item, a label's document), and no further: the frames
/// are immutable and live in the collected heap, so the rest of a walk can be suspended.
Position next(View view, rts::Ref& frames);

}  // namespace Documentation::Scrib::Types::Walk
