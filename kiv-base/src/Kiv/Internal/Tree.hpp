// Module Kiv.Internal.Tree: rose trees, a label and the list of subtrees (a forest) in each node.
#pragma once

#include "Kiv/Internal/Tree.data.hpp"
#include "rts/rts.hpp"

namespace Kiv::Internal::Tree {

/*
 * Node label subtrees (fields rootLabel, subForest, both lazy).  Eq_Tree(eq_a) and
 * Show_Tree(show_a) are derived: equality label first, then the subtrees in order; the record
 * form "Node {rootLabel = 1, subForest = []}".
 */

/// The label of a node and its subtrees (each evaluates the node).
rts::Ref rootLabel(rts::Ref t);
rts::Ref subForest(rts::Ref t);
extern const rts::Ref rootLabel_closure, subForest_closure;

}  // namespace Kiv::Internal::Tree
