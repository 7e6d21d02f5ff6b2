// Module Kiv.Internal.Traversable: the records of Traversable, Bifunctor and Bitraversable.
#pragma once

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Foldable.hpp"
#include "Kiv/Internal/Record.hpp"
#include "Kiv/Internal/Traversable.data.hpp"

namespace Kiv::Internal::Traversable {

/*
 *   C:Traversable    [Functor][Foldable][traverse][sequenceA][mapM][sequence]
 *   C:Bifunctor      [Functor of the structure with its first parameter
 * fixed][bimap][first][second] C:Bitraversable  [Bifunctor][Bifoldable][bitraverse]
 *
 * traverse and sequenceA take an Applicative record first, mapM and sequence a Monad record.
 */
inline rts::Ref S_p1Traversable(rts::Ref r) { return select(r, 0); }
inline rts::Ref S_p2Traversable(rts::Ref r) { return select(r, 1); }
inline rts::Ref traverse(rts::Ref r) { return select(r, 2); }
inline rts::Ref sequenceA(rts::Ref r) { return select(r, 3); }
inline rts::Ref mapM(rts::Ref r) { return select(r, 4); }
inline rts::Ref sequence(rts::Ref r) { return select(r, 5); }
inline rts::Ref S_p1Bifunctor(rts::Ref r) { return select(r, 0); }
inline rts::Ref bimap(rts::Ref r) { return select(r, 1); }
inline rts::Ref first(rts::Ref r) { return select(r, 2); }
inline rts::Ref second(rts::Ref r) { return select(r, 3); }
inline rts::Ref S_p1Bitraversable(rts::Ref r) { return select(r, 0); }
inline rts::Ref S_p2Bitraversable(rts::Ref r) { return select(r, 1); }
inline rts::Ref bitraverse(rts::Ref r) { return select(r, 2); }

/// Defaults, the instance's own record first: sequenceA is traverse with the identity, mapM is
/// traverse through the Monad record's Applicative, sequence is mapM with the identity; first and
/// second are bimap with the identity for the other parameter.
rts::Ref Traversable_default_sequenceA(rts::Ref self, rts::Ref applicative, rts::Ref t);
rts::Ref Traversable_default_mapM(rts::Ref self, rts::Ref monad, rts::Ref f, rts::Ref t);
rts::Ref Traversable_default_sequence(rts::Ref self, rts::Ref monad, rts::Ref t);
rts::Ref Bifunctor_default_first(rts::Ref self, rts::Ref f, rts::Ref p);
rts::Ref Bifunctor_default_second(rts::Ref self, rts::Ref g, rts::Ref p);

/// Instances: lists (the effects of the elements in list order) and Maybe.
extern const rts::Ref Traversable_List, Traversable_Maybe;

}  // namespace Kiv::Internal::Traversable
