// Rose trees: the derived equality and text, and the selectors.
#include "Kiv/Internal/Tree.hpp"

#include <gtest/gtest.h>

#include "Kiv/Classes.hpp"
#include "Kiv/Internal/Show.hpp"
#include "kiv/kiv.hpp"

namespace {

using rts::Ref;
namespace Tree = Kiv::Internal::Tree;
namespace Show = Kiv::Internal::Show;

// Builds a Node from an Int label and a list of child trees.
Ref node(int64_t label, std::initializer_list<Ref> children) {
  return Tree::Node(kiv::make_int(label), kiv::make_list(children));
}

TEST(Tree, DerivedEqualityAndRecordForm) {
  Ref t = node(1, {node(2, {}), node(3, {node(-4, {})})});
  // Equality of trees is built from the equality of their labels.
  Ref eq = Tree::Eq_Tree(Kiv::Classes::Eq_Int);
  EXPECT_TRUE(kiv::equal(eq, t, node(1, {node(2, {}), node(3, {node(-4, {})})})));
  // A difference deep down, a missing subtree, subtrees in another order.
  EXPECT_FALSE(kiv::equal(eq, t, node(1, {node(2, {}), node(3, {node(4, {})})})));
  EXPECT_FALSE(kiv::equal(eq, t, node(1, {node(2, {})})));
  // The same subtrees in another order are unequal, because the forest is compared as a list.
  EXPECT_FALSE(kiv::equal(eq, t, node(1, {node(3, {node(-4, {})}), node(2, {})})));
  // The derived text uses record syntax at every level, and the label -4 is shown without
  // parentheses inside a record field.
  EXPECT_EQ(kiv::to_string(rts::apply(Show::show(Tree::Show_Tree(Show::Show_Int)), t)),
            "Node {rootLabel = 1, subForest = [Node {rootLabel = 2, subForest = []},"
            "Node {rootLabel = 3, subForest = [Node {rootLabel = -4, subForest = []}]}]}");
  EXPECT_EQ(kiv::to_int(Tree::rootLabel(t)), 1);
  // The root has two subtrees, node 2 and node 3.
  EXPECT_EQ(kiv::to_vector(Tree::subForest(t)).size(), 2u);
}

}  // namespace
