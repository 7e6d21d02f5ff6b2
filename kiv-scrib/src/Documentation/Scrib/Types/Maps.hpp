// Module Documentation.Scrib.Types, internal: the map over a tree that fmap, <$ and bimap share.
#pragma once

#include "rts/rts.hpp"

namespace Documentation::Scrib::Types::Maps {

/// What goes into the positions: the id function's value (fmap), one value everywhere (<$), or
/// the id function's and the mod function's values (bimap); or, for kNode, the id function's
/// value (a document) takes the place of the whole DocIdentifier node (the parser's
/// overIdentifier).
enum class Mode { kId, kConst, kBoth, kNode };

/// The tree with the new values in its positions: `fid` for id positions (the function, or the
/// value for kConst), `fmod` for mod positions (kBoth only).  Returns the new root, evaluated.
template <Mode M>
rts::Ref map_tree(rts::Ref fid, rts::Ref fmod, rts::Ref doc);

}  // namespace Documentation::Scrib::Types::Maps
