// Module Kiv.Internal.List: the lazy list operations the other modules call.
#pragma once

#include "Kiv/Types.hpp"
#include "rts/rts.hpp"

namespace Kiv::Internal::List {

/*
 * Each result is built one cell at a time as it is demanded, with the rest suspended, so a prefix
 * of an infinite or failing list works; walks that must see the whole list are loops.
 */

/// xs ++ ys: the cells of xs followed by ys itself (never copied).  ys is evaluated only when the
/// end of xs is reached.
rts::Ref op_plus_plus(rts::Ref xs, rts::Ref ys);
/// map f xs: f applied (suspended) to each element.
rts::Ref map(rts::Ref f, rts::Ref xs);
/// concatMap f xs: the lists f x of each element, one after the other.
rts::Ref concatMap(rts::Ref f, rts::Ref xs);
/// lines s: s cut at each line feed, the feeds dropped; a final line feed ends the last line
/// without starting another.  Evaluates s as far as its first cell; each line's characters come
/// as they are read, and the lines after it only when they are reached.  A consumer that walks
/// the lines to their end lets s go as it goes when s is made last, in the call (Note [Calling a
/// consumer] in rts/gc.hpp).
///   lines("a\n\nb\n")  ==>  ["a", "", "b"];   lines("")  ==>  []
rts::Ref lines(rts::Ref s);

extern const rts::Ref op_plus_plus_closure, map_closure, concatMap_closure, lines_closure;

}  // namespace Kiv::Internal::List
