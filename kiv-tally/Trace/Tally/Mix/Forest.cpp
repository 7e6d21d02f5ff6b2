// Module Trace.Tally.Mix: the span forest (Note [The span forest]).
#include <algorithm>
#include <deque>
#include <memory_resource>
#include <set>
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
  uint64_t made;      // siblings come out newest first
  uint32_t values;    // the first cell of its values, newest first, in Forest::values_
  uint32_t children;  // its list of children in Forest::lists_, or kNone before the first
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

class Forest {
 public:
  explicit Forest(size_t entries) {
    nodes_.reserve(entries);
    values_.reserve(entries);
    lists_.emplace_back(&arena_);
  }

  // The insertion of entry e, whose span is s, into the whole forest.
  void insert(uint32_t e, const Span& s) {
    work_.assign(1, 0);
    while (!work_.empty()) {
      uint32_t list = work_.back();
      work_.pop_back();
      Siblings& trees = lists_[list];
      // Entries mostly come in the order of their spans, so the new span most often goes before
      // every tree of the list or after them all: no search then.
      auto from = trees.begin();
      if (trees.empty() || start(s) < from->start) {
        add(trees, e, s, from);
        continue;
      }
      if (std::prev(trees.end())->start < start(s) && std::prev(trees.end())->end < end(s)) {
        add(trees, e, s, trees.end());
        continue;
      }
      // The trees containing s: end at or after its end, start at or before its start.
      bool contained = false;
      for (auto it = trees.lower_bound(EndKey{end(s)}); it != trees.end() && it->start <= start(s);
           ++it) {
        contained = true;
        Node& t = nodes_[it->node];
        if (same(t.span, s)) {
          values_.push_back({e, t.values});
          t.values = uint32_t(values_.size() - 1);
        } else {
          if (t.children == kNone) t.children = new_list();
          work_.push_back(t.children);
        }
      }
      if (!contained) add(trees, e, s, trees.lower_bound(StartKey{start(s)}));
    }
  }

  // The forest as rose trees labelled (span, values); pairs[e] is entry e, evaluated.  The trees
  // are made children first, with a stack of their own.
  Ref result(const rts::RefVector& pairs) {
    rts::RefVector made;        // trees made and not yet in a list of siblings
    std::vector<uint32_t> ids;  // the trees of the lists being made, each list oldest first
    struct Open {
      uint32_t node;  // whose children the list holds; kNone for the roots
      size_t ids_from, next, made_from;
    };
    std::vector<Open> open;
    auto open_list = [&](uint32_t node, uint32_t list) {
      size_t from = ids.size();
      if (list != kNone) {
        for (const Sibling& t : lists_[list]) ids.push_back(t.node);
        std::sort(ids.begin() + ptrdiff_t(from), ids.end(),
                  [&](uint32_t a, uint32_t b) { return nodes_[a].made < nodes_[b].made; });
      }
      open.push_back({node, from, from, made.size()});
    };
    open_list(kNone, 0);
    for (;;) {
      Open& f = open.back();
      if (f.next < ids.size()) {
        uint32_t n = ids[f.next++];
        open_list(n, nodes_[n].children);
        continue;
      }
      Ref list = KT::Nil;  // newest first
      for (size_t i = f.made_from; i < made.size(); ++i) list = KT::op_colon(made[i], list);
      made.resize(f.made_from);
      ids.resize(f.ids_from);
      uint32_t node = f.node;
      open.pop_back();
      if (node == kNone) return list;
      made.push_back(Tree::Node(label(node, pairs), list));
    }
  }

 private:
  // A new tree for entry e in a list none of whose trees contains s; `at` is the first tree
  // starting at or after s.  The trees inside s, which follow from there on, become its children.
  void add(Siblings& trees, uint32_t e, const Span& s, Siblings::iterator at) {
    uint32_t n = make(e, s);
    if (at != trees.end() && at->end <= end(s)) {
      Siblings& below = lists_[nodes_[n].children = new_list()];
      while (at != trees.end() && at->end <= end(s)) below.insert(below.end(), trees.extract(at++));
    }
    trees.insert(at, Sibling{start(s), end(s), n});
  }

  uint32_t new_list() {
    lists_.emplace_back(&arena_);
    return uint32_t(lists_.size() - 1);
  }
  uint32_t make(uint32_t e, const Span& s) {
    values_.push_back({e, kNone});
    nodes_.push_back(Node{s, made_++, uint32_t(values_.size() - 1), kNone});
    return uint32_t(nodes_.size() - 1);
  }

  // (span, values) of a tree: the span of the entry that made it, its values newest first.
  Ref label(uint32_t n, const rts::RefVector& pairs) {
    auto pair_of = [&](uint32_t v) { return rts::eval(pairs[values_[v].first]).obj(); };
    uint32_t v = nodes_[n].values;
    Ref values = KT::op_colon(rts::field(pair_of(v), 1), KT::Nil);
    if (values_[v].second != kNone) {  // a span given more than once
      kiv::ListBuilder more;
      for (; v != kNone; v = values_[v].second) more.push(rts::field(pair_of(v), 1));
      values = more.finish();
      v = nodes_[n].values;
      while (values_[v].second != kNone) v = values_[v].second;
    }
    return Kiv::Tuple::Tuple2(rts::field(pair_of(v), 0), values);
  }

  std::pmr::monotonic_buffer_resource arena_;  // the sets' cells, freed all at once
  std::vector<Node> nodes_;
  std::vector<std::pair<uint32_t, uint32_t>> values_;  // (entry, next cell)
  std::deque<Siblings> lists_;                         // lists_[0] holds the roots
  std::vector<uint32_t> work_;                         // lists still to insert into
  uint64_t made_ = 0;
};

// ---- Checking -----------------------------------------------------------------------------------

Span label_span(Ref tree) {
  Ref label = rts::field(rts::eval(tree).obj(), Tree::Node_slot[0]);
  return Util::span_of(rts::field(rts::eval(label).obj(), 0));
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
       forest = rts::eval(rts::field(forest.obj(), 1)))
    items.push_back(rts::field(forest.obj(), 0));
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
    auto [c_from, c_to] = push_trees(items, rts::field(tree.obj(), Tree::Node_slot[1]));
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
       e = rts::eval(rts::field(e.obj(), 1)))
    pairs.push_back(rts::field(e.obj(), 0));
  Forest forest(pairs.size());
  for (size_t i = pairs.size(); i-- > 0;) {
    pairs[i] = rts::eval(pairs[i]);
    forest.insert(uint32_t(i), Util::span_of(rts::field(pairs[i].obj(), 0)));
  }
  Ref result = forest.result(pairs);
  if (!good_forest(result))
    support::raise_error(bad_forest_stack, support::lit("createMixEntryDom: bad forest"));
  return result;
}

Ref isGoodForest(Ref forest) { return Kiv::Internal::Derived::of_bool(good_forest(forest)); }

constinit const Ref createMixEntryDom_closure = RTS_FUN(createMixEntryDom);
constinit const Ref isGoodForest_closure = RTS_FUN(isGoodForest);

}  // namespace Trace::Tally::Mix
