// Module Trace.Tally.Mix: the span forest (Note [The span forest]).
#include <algorithm>
#include <deque>
#include <memory_resource>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Kiv/Internal/Derived.hpp"
#include "Kiv/Internal/Stack.hpp"
#include "Kiv/Internal/Tree.hpp"
#include "Kiv/Tuple.hpp"
#include "Trace/Tally/Mix.hpp"
#include "Trace/Tally/Support.hpp"
#include "kiv/kiv.hpp"

namespace Trace::Tally::Mix {

using rts::Ref;
namespace KT = Kiv::Types;
namespace Tree = Kiv::Internal::Tree;
using Util::Span;

KIV_CALL_SITE(bad_forest, "error", "kiv-tally", "Trace.Tally.Mix",
              "libraries/kiv-tally/Trace/Tally/Mix", 203, 17, 203, 22);

namespace {

using Pos = std::pair<int64_t, int64_t>;  // line, column
Pos start(const Span& s) { return {s.l1, s.c1}; }
Pos end(const Span& s) { return {s.l2, s.c2}; }
bool same(const Span& a, const Span& b) {
  return a.l1 == b.l1 && a.c1 == b.c1 && a.l2 == b.l2 && a.c2 == b.c2;
}

// ---- Building -----------------------------------------------------------------------------------

constexpr uint32_t kNone = UINT32_MAX;

struct Node {
  Span span;
  uint32_t made;      // siblings come out newest first
  uint32_t values;    // the first cell of its values, newest first, in Forest::values_
  uint32_t children;  // its list of children in Forest::lists_, or kNone before the first
  uint32_t holders;   // the lists that hold it
};

// Siblings never contain one another, so sorted by start their ends rise as well: the set is
// ordered by start and can be searched by end too.  Each element carries its span's ends, so a
// search reads only the set's own cells.
struct Sibling {
  Pos start, end;
  uint32_t node;
};
struct StartKey {
  Pos p;
};
struct EndKey {
  Pos p;
};
struct ByStart {
  using is_transparent = void;
  bool operator()(const Sibling& a, const Sibling& b) const { return a.start < b.start; }
  bool operator()(const Sibling& a, StartKey k) const { return a.start < k.p; }
  bool operator()(StartKey k, const Sibling& a) const { return k.p < a.start; }
  bool operator()(const Sibling& a, EndKey k) const { return a.end < k.p; }
  bool operator()(EndKey k, const Sibling& a) const { return k.p < a.end; }
};
using Siblings = std::pmr::set<Sibling, ByStart>;

/*
 * Note [Sharing in the span forest]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~
 * A span inside several partly overlapping siblings is inserted under each of them, and what is
 * inserted under them afterwards follows it there: two spans at each depth, each pair inside both
 * spans of the pair around it, make 2^(d+1) trees at depth d.  Those trees are equal where the
 * same entries went into the same lists, so such a list is made once and held by every tree that
 * gets it; the result is the same value, with memory and time following the lists that differ.
 *
 * Each list counts the trees holding it, and each tree the lists holding it.  An insertion first
 * finds what it reaches, from the roots down through the trees that contain s, each list once
 * however many trees lead to it.  Then:
 *
 *   - a tree of span s gets the value; a tree without children gets the list [s], one list for
 *     all of them;
 *   - a list none of whose trees contains s gets s, with the trees inside s below it.  When some
 *     trees holding the list were not reached (they do not contain s), the list is copied first
 *     and the trees reached take the copy, so the others keep the list as it was.
 *
 * No tree is ever copied: every tree of a list lies inside every tree holding the list, so a list
 * with a tree that contains s has only holders that contain s, all of them reached.  The result is
 * made with each list, and each tree held by several lists, made once (Forest::result), and the
 * check of the forest looks at each list once.
 */
class Forest {
 public:
  // The small working arrays are made before the large ones, so that they do not lie above them
  // in the heap: the large ones' memory then goes to the next forest instead of back to the
  // system, which would have to give it again page by page.
  explicit Forest(size_t entries) {
    list_marks_.resize(1);
    reached_lists_.reserve(64);
    reached_trees_.reserve(64);
    found_.reserve(64);
    links_.reserve(64);
    nodes_.reserve(entries);
    values_.reserve(entries);
    new_list();  // the roots, held by the forest itself
  }

  // The insertion of entry e, whose span is s, into the whole forest.
  void insert(uint32_t e, const Span& s) {
    ++pass_;
    find(s);
    change(e, s);
  }

  // The forest as rose trees labelled (span, values); pairs[e] is entry e, evaluated.  The trees
  // are made children first, with a stack of their own; a tree or list held more than once is
  // made once.
  Ref result(const rts::RefVector& pairs) {
    rts::RefVector made;    // trees made and not yet in a list of siblings
    rts::RefVector shared;  // trees and lists held more than once, once made
    std::unordered_map<uint32_t, uint32_t> node_at, list_at;  // their places in `shared`
    std::vector<uint32_t> ids;  // the trees of the lists being made, each list oldest first
    struct Open {
      uint32_t node;  // whose children the list holds; kNone for the roots
      uint32_t list;
      size_t ids_from, next, made_from;
    };
    std::vector<Open> open;
    auto open_list = [&](uint32_t node, uint32_t list) {
      size_t from = ids.size();
      for (const Sibling& t : lists_[list]) ids.push_back(t.node);
      std::sort(ids.begin() + ptrdiff_t(from), ids.end(),
                [&](uint32_t a, uint32_t b) { return nodes_[a].made < nodes_[b].made; });
      open.push_back({node, list, from, from, made.size()});
    };
    auto finish_tree = [&](uint32_t n, Ref children) {
      Ref tree = Tree::Node(label(n, pairs), children);
      made.push_back(tree);
      if (nodes_[n].holders > 1)
        node_at.emplace(n, uint32_t(shared.size())), shared.push_back(tree);
    };
    open_list(kNone, 0);
    for (;;) {
      Open& f = open.back();
      if (f.next < ids.size()) {
        uint32_t n = ids[f.next++];
        uint32_t c = nodes_[n].children;
        auto tree = nodes_[n].holders > 1 ? node_at.find(n) : node_at.end();
        auto children = c != kNone && list_holders(c) > 1 ? list_at.find(c) : list_at.end();
        if (tree != node_at.end())
          made.push_back(shared[tree->second]);
        else if (c == kNone)
          finish_tree(n, KT::Nil);
        else if (children != list_at.end())
          finish_tree(n, shared[children->second]);
        else
          open_list(n, c);
        continue;
      }
      Ref list = KT::Nil;  // newest first
      for (size_t i = f.made_from; i < made.size(); ++i) list = KT::op_colon(made[i], list);
      made.resize(f.made_from);
      ids.resize(f.ids_from);
      uint32_t node = f.node;
      if (list_holders(f.list) > 1)
        list_at.emplace(f.list, uint32_t(shared.size())), shared.push_back(list);
      open.pop_back();
      if (node == kNone) return list;
      finish_tree(node, list);
    }
  }

  // Whether the forest is good (Note [The span forest]), each list of siblings looked at once.
  bool good() const {
    std::vector<bool> seen(lists_.size());
    std::vector<uint32_t> todo{0};
    seen[0] = true;
    while (!todo.empty()) {
      const Siblings& trees = lists_[todo.back()];
      todo.pop_back();
      const Sibling* before = nullptr;
      for (const Sibling& t : trees) {
        if (before != nullptr && t.end <= before->end) return false;  // t inside before
        before = &t;
        const Node& n = nodes_[t.node];
        if (n.children == kNone) continue;
        for (const Sibling& c : lists_[n.children])
          if (!Util::inside(nodes_[c.node].span, n.span) || same(nodes_[c.node].span, n.span))
            return false;
        if (!seen[n.children]) seen[n.children] = true, todo.push_back(n.children);
      }
    }
    return true;
  }

 private:
  // A list's part in the current insertion: whether it is reached (pass), by how many of the
  // trees holding it (visits, the trees a chain in links_), and which of its trees contain the
  // span (a run of found_).
  struct Mark {
    uint32_t pass = 0, visits = 0, holders = kNone;
    uint32_t found_from = 0, found_to = 0;
  };

  // The lists and trees the insertion of s reaches: from the roots, the trees containing s and
  // their children, each once however many of its holders lead to it.
  void find(const Span& s) {
    found_.clear();
    links_.clear();
    reached_lists_.assign(1, 0);
    reached_trees_.clear();
    list_marks_[0] = Mark{pass_, 1, kNone, 0, 0};
    for (size_t next = 0; next < reached_lists_.size(); ++next) {
      uint32_t list = reached_lists_[next];
      const Siblings& trees = lists_[list];
      size_t from = found_.size();
      // Entries mostly come in the order of their spans, so the new span most often goes before
      // every tree of the list or after them all: no search then.
      bool outside =
          trees.empty() || start(s) < trees.begin()->start ||
          (std::prev(trees.end())->start < start(s) && std::prev(trees.end())->end < end(s));
      if (!outside)
        for (auto it = trees.lower_bound(EndKey{end(s)});
             it != trees.end() && it->start <= start(s); ++it)
          found_.push_back(it->node);
      list_marks_[list].found_from = uint32_t(from);
      list_marks_[list].found_to = uint32_t(found_.size());
      for (size_t i = from; i < found_.size(); ++i) {
        uint32_t n = found_[i];
        if (n >= tree_marks_.size()) tree_marks_.resize(n + 1);  // marked only once reached
        if (tree_marks_[n] == pass_) continue;
        tree_marks_[n] = pass_;
        reached_trees_.push_back(n);
        uint32_t c = nodes_[n].children;
        if (same(nodes_[n].span, s) || c == kNone) continue;
        if (c >= list_marks_.size()) list_marks_.resize(c + 1);
        Mark& m = list_marks_[c];
        if (m.pass != pass_) m = Mark{pass_, 0, kNone, 0, 0}, reached_lists_.push_back(c);
        ++m.visits;
        links_.push_back({n, m.holders});
        m.holders = uint32_t(links_.size() - 1);
      }
    }
  }

  // The insertion itself over what find() reached.  A list some of whose trees were not reached
  // (they do not contain s) is copied first, and the trees reached take the copy.  None of its
  // trees contains s then (it would lie inside every tree holding the list), so s is added to the
  // copy and no tree needs copying: every tree holding a tree that contains s contains s too.
  void change(uint32_t e, const Span& s) {
    for (uint32_t list : reached_lists_) {
      const Mark& m = list_marks_[list];
      if (m.found_from != m.found_to) continue;
      uint32_t now = list;
      if (m.visits != list_holders(list)) {
        now = copy_list(list);
        for (uint32_t l = list_marks_[list].holders; l != kNone; l = links_[l].second)
          point(links_[l].first, now);
      }
      Siblings& trees = lists_[now];
      auto at = trees.empty() || start(s) < trees.begin()->start ? trees.begin()
                : std::prev(trees.end())->start < start(s)       ? trees.end()
                                                           : trees.lower_bound(StartKey{start(s)});
      add(trees, e, s, at);
    }
    uint32_t fresh = kNone;  // the list [s] given to the trees without children, made once
    for (uint32_t n : reached_trees_) {
      if (same(nodes_[n].span, s)) {
        values_.push_back({e, nodes_[n].values});
        nodes_[n].values = uint32_t(values_.size() - 1);
      } else if (nodes_[n].children == kNone) {
        if (fresh == kNone) {
          fresh = new_list();
          counted_holders(fresh) = 0;
          uint32_t leaf = make(e, s);
          lists_[fresh].insert(Sibling{start(s), end(s), leaf});
        }
        nodes_[n].children = fresh;
        ++counted_holders(fresh);
      }
    }
  }

  // Tree n's children become `list`.
  void point(uint32_t n, uint32_t list) {
    uint32_t& children = nodes_[n].children;
    if (children == list) return;
    --counted_holders(children);
    ++counted_holders(list);
    children = list;
  }

  // A new tree for entry e in a list none of whose trees contains s; `at` is the first tree
  // starting at or after s.  The trees inside s, which follow from there on, become its children.
  void add(Siblings& trees, uint32_t e, const Span& s, Siblings::iterator at) {
    uint32_t n = make(e, s);
    if (at != trees.end() && at->end <= end(s)) {
      uint32_t below = new_list();
      nodes_[n].children = below;
      Siblings& kids = lists_[below];
      while (at != trees.end() && at->end <= end(s)) kids.insert(kids.end(), trees.extract(at++));
    }
    trees.insert(at, Sibling{start(s), end(s), n});
  }

  // The number of trees holding a list.  Most lists keep the one tree they were made for, so the
  // count is stored only from the first list whose count changes on.
  uint32_t list_holders(uint32_t list) const {
    return list < list_holders_.size() ? list_holders_[list] : 1;
  }
  uint32_t& counted_holders(uint32_t list) {
    if (list >= list_holders_.size()) list_holders_.resize(list + 1, 1);
    return list_holders_[list];
  }

  // A new list, to be held by one tree (or by the forest).
  uint32_t new_list() {
    lists_.emplace_back(&arena_);
    return uint32_t(lists_.size() - 1);
  }
  uint32_t copy_list(uint32_t list) {
    lists_.emplace_back(lists_[list], &arena_);
    counted_holders(uint32_t(lists_.size() - 1)) = 0;
    for (const Sibling& t : lists_.back()) ++nodes_[t.node].holders;
    return uint32_t(lists_.size() - 1);
  }
  uint32_t make(uint32_t e, const Span& s) {
    values_.push_back({e, kNone});
    nodes_.push_back(Node{s, made_++, uint32_t(values_.size() - 1), kNone, 1});
    return uint32_t(nodes_.size() - 1);
  }
  // (span, values) of a tree: the span of the entry that made it, its values newest first.
  Ref label(uint32_t n, const rts::RefVector& pairs) {
    auto pair_of = [&](uint32_t v) { return rts::eval(pairs[values_[v].first]).obj(); };
    uint32_t v = nodes_[n].values;
    Ref values = KT::op_colon(Kiv::Tuple::Tuple2_field<1>(pair_of(v)), KT::Nil);
    if (values_[v].second != kNone) {  // a span given more than once
      kiv::ListBuilder more;
      for (; v != kNone; v = values_[v].second) more.push(Kiv::Tuple::Tuple2_field<1>(pair_of(v)));
      values = more.finish();
      v = nodes_[n].values;
      while (values_[v].second != kNone) v = values_[v].second;
    }
    return Kiv::Tuple::Tuple2(Kiv::Tuple::Tuple2_field<0>(pair_of(v)), values);
  }

  std::pmr::monotonic_buffer_resource arena_;  // the sets' cells, freed all at once
  std::vector<Node> nodes_;
  std::vector<std::pair<uint32_t, uint32_t>> values_;  // (entry, next cell)
  std::deque<Siblings> lists_;                         // lists_[0] holds the roots
  std::vector<uint32_t> list_holders_;  // the trees whose children each list is; 1 past the end
  // The current insertion's scratch.
  uint32_t pass_ = 0;
  std::vector<Mark> list_marks_;
  std::vector<uint32_t> tree_marks_;                  // the last insertion that reached each
  std::vector<std::pair<uint32_t, uint32_t>> links_;  // (holder, next)
  std::vector<uint32_t> found_;                       // trees containing s, by list
  std::vector<uint32_t> reached_lists_, reached_trees_;
  uint32_t made_ = 0;
};

// ---- Checking -----------------------------------------------------------------------------------

Span label_span(Ref tree) {
  Ref label = Tree::Node_field<0>(rts::eval(tree));
  return Util::span_of(Kiv::Tuple::Tuple2_field<0>(rts::eval(label)));
}

// Whether no tree of items[from, to) lies inside another.  The first tree is compared with each
// of the others in order, as comparing every pair would begin; then the spans are sorted by start
// (ends descending among equal starts) and a span ending no later than the furthest end before
// it lies inside that span.
bool unnested(const rts::RefVector& items, size_t from, size_t to, std::vector<Span>& spans) {
  if (to - from < 2) return true;
  spans.clear();
  spans.push_back(label_span(items[from]));
  for (size_t i = from + 1; i < to; ++i) {
    spans.push_back(label_span(items[i]));
    if (Util::inside(spans.back(), spans[0]) || Util::inside(spans[0], spans.back())) return false;
  }
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
    return start(a) != start(b) ? start(a) < start(b) : end(b) < end(a);
  });
  Pos furthest = end(spans[0]);
  for (size_t i = 1; i < spans.size(); ++i) {
    if (end(spans[i]) <= furthest) return false;
    furthest = end(spans[i]);
  }
  return true;
}

// Pushes the trees of a forest; gives the range they occupy.
std::pair<size_t, size_t> push_trees(rts::RefVector& items, Ref forest) {
  size_t from = items.size();
  for (forest = rts::eval(forest); forest.tag() == KT::op_colon_con;
       forest = rts::eval(KT::op_colon_field<1>(forest)))
    items.push_back(KT::op_colon_field<0>(forest));
  return {from, items.size()};
}

bool good_forest(Ref forest) {
  struct Open {
    size_t from, to, next;
  };
  rts::RefVector items;
  std::vector<Open> open;
  std::vector<Span> scratch;
  auto [from, to] = push_trees(items, forest);
  open.push_back({from, to, from});
  while (!open.empty()) {
    Open& f = open.back();
    if (f.next == f.to) {
      if (!unnested(items, f.from, f.to, scratch)) return false;
      items.resize(f.from);
      open.pop_back();
      continue;
    }
    Ref tree = rts::eval(items[f.next++]);
    auto [c_from, c_to] = push_trees(items, Tree::Node_field<1>(tree));
    if (c_from < c_to) {
      Span pos{};
      bool have_pos = false;
      for (size_t i = c_from; i < c_to; ++i) {
        Span child = label_span(items[i]);
        if (!have_pos) pos = label_span(tree), have_pos = true;
        if (!Util::inside(child, pos)) return false;
      }
      for (size_t i = c_from; i < c_to; ++i)
        if (same(label_span(items[i]), pos)) return false;
    }
    open.push_back({c_from, c_to, c_from});
  }
  return true;
}

}  // namespace

Ref createMixEntryDom(Ref, Ref entries) {
  rts::RefVector pairs;
  for (Ref e = rts::eval(entries); e.tag() == KT::op_colon_con;
       e = rts::eval(KT::op_colon_field<1>(e)))
    pairs.push_back(KT::op_colon_field<0>(e));
  Forest forest(pairs.size());
  for (size_t i = pairs.size(); i-- > 0;) {
    pairs[i] = rts::eval(pairs[i]);
    forest.insert(uint32_t(i), Util::span_of(Kiv::Tuple::Tuple2_field<0>(pairs[i])));
  }
  if (!forest.good())
    support::raise_error(bad_forest_stack, Kiv::CString::lit("createMixEntryDom: bad forest"));
  return forest.result(pairs);
}

Ref isGoodForest(Ref forest) { return KT::box_bool(good_forest(forest)); }

constinit const Ref createMixEntryDom_closure = RTS_FUN(createMixEntryDom);
constinit const Ref isGoodForest_closure = RTS_FUN(isGoodForest);

}  // namespace Trace::Tally::Mix
