// The span forest: the insertion's examples, agreement with the fold as defined on random
// entries, isGoodForest against the pairwise test, 10^5 entries in bounded native stack, and
// partly overlapping spans nested deep in bounded memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Kiv/Internal/Show.hpp"
#include "Kiv/Internal/Tree.hpp"
#include "Trace/Tally/Mix.hpp"
#include "rts/live_heap.hpp"
#include "tally_support.hpp"

namespace {

using rts::Ref;
using namespace tally_support;
namespace Mix = Trace::Tally::Mix;
namespace Show = Kiv::Internal::Show;
namespace Tree = Kiv::Internal::Tree;
using TallyUtil::Span;

bool same(const Span& a, const Span& b) {
  return a.l1 == b.l1 && a.c1 == b.c1 && a.l2 == b.l2 && a.c2 == b.c2;
}

// The fold exactly as it is defined, on plain values: the oracle.
struct OTree {
  Span s;
  std::vector<int64_t> values;
  std::vector<OTree> kids;
};
using OForest = std::vector<OTree>;
OForest add_to_list(const Span& s, int64_t x, OForest f);
OTree add_to_tree(const Span& s, int64_t x, OTree t) {
  if (same(s, t.s))
    t.values.insert(t.values.begin(), x);
  else
    t.kids = add_to_list(s, x, t.kids);
  return t;
}
OForest add_to_list(const Span& s, int64_t x, OForest f) {
  bool any_in = false, any_out = false;
  for (const OTree& t : f)
    any_in |= TallyUtil::inside(s, t.s), any_out |= TallyUtil::inside(t.s, s);
  OForest out;
  if (any_in) {
    for (const OTree& t : f) out.push_back(TallyUtil::inside(s, t.s) ? add_to_tree(s, x, t) : t);
  } else if (any_out) {
    OTree n{s, {x}, {}};
    for (const OTree& t : f) (TallyUtil::inside(t.s, s) ? n.kids : out).push_back(t);
    out.insert(out.begin(), n);
  } else {
    out.push_back(OTree{s, {x}, {}});
    out.insert(out.end(), f.begin(), f.end());
  }
  return out;
}
OForest fold(const std::vector<std::pair<Span, int64_t>>& entries) {
  OForest f;
  for (size_t i = entries.size(); i-- > 0;) f = add_to_list(entries[i].first, entries[i].second, f);
  return f;
}

// The forest createMixEntryDom makes of the entries (values are Ints), as plain values.
OForest plain(Ref forest) {
  OForest out;
  for (Ref t : kiv::to_vector(forest)) {
    auto [pos, values] = kiv::components<2>(Tree::rootLabel(t));
    out.push_back(OTree{TallyUtil::span_of(pos), kiv::to_vector(values, kiv::to_int),
                        plain(Tree::subForest(t))});
  }
  return out;
}
OForest built(const std::vector<std::pair<Span, int64_t>>& entries) {
  kiv::ListBuilder b;
  for (auto& [s, x] : entries)
    b.push(kiv::make_tuple(span(s.l1, s.c1, s.l2, s.c2), kiv::make_int(x)));
  return plain(Mix::createMixEntryDom(Show::Show_Int, b.finish()));
}
std::string text(const OForest& f) {
  std::string out = "[";
  for (const OTree& t : f) {
    if (out.size() > 1) out += ",";
    out += std::to_string(t.s.l1) + ":" + std::to_string(t.s.c1) + "-" + std::to_string(t.s.l2) +
           ":" + std::to_string(t.s.c2) + "{";
    for (size_t i = 0; i < t.values.size(); ++i)
      out += (i ? "," : "") + std::to_string(t.values[i]);
    out += "}" + (t.kids.empty() ? "" : text(t.kids));
  }
  return out + "]";
}

TEST(SpanForest, TheInsertionsExamples) {
  struct Case {
    std::vector<std::pair<Span, int64_t>> entries;
    const char* forest;
  } cases[] = {
      {{{{1, 1, 10, 1}, 1}, {{2, 1, 3, 1}, 2}, {{5, 1, 6, 1}, 3}},
       "[1:1-10:1{1}[2:1-3:1{2},5:1-6:1{3}]]"},
      {{{{2, 2, 3, 3}, 1}, {{2, 2, 3, 3}, 2}}, "[2:2-3:3{1,2}]"},
      {{{{7, 1, 8, 1}, 1}, {{1, 1, 2, 1}, 2}, {{4, 1, 5, 1}, 3}},
       "[7:1-8:1{1},1:1-2:1{2},4:1-5:1{3}]"},
      {{{{1, 1, 5, 1}, 1}, {{3, 1, 8, 1}, 2}}, "[1:1-5:1{1},3:1-8:1{2}]"},
      // The order of the entries decides where a span inside two overlapping ones goes.
      {{{{4, 1, 4, 5}, 3}, {{1, 1, 5, 1}, 1}, {{3, 1, 8, 1}, 2}},
       "[1:1-5:1{1}[4:1-4:5{3}],3:1-8:1{2}[4:1-4:5{3}]]"},
      {{{{1, 1, 5, 1}, 1}, {{3, 1, 8, 1}, 2}, {{4, 1, 4, 5}, 3}},
       "[1:1-5:1{1},3:1-8:1{2}[4:1-4:5{3}]]"},
      {{}, "[]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(built(c.entries)), c.forest);
    EXPECT_EQ(text(fold(c.entries)), c.forest);
  }
}

TEST(SpanForest, AgreesWithTheFoldOnRandomEntries) {
  std::mt19937_64 rng(7);
  auto pick = [&](int n) { return int64_t(rng() % uint64_t(n)); };
  for (int round = 0; round < int(rts::gc_stress_size(3000, 100)); ++round) {
    std::vector<std::pair<Span, int64_t>> entries;
    int64_t n = pick(14);
    for (int64_t i = 0; i < n; ++i) {
      Span s{pick(4), pick(3), pick(4), pick(3)};
      if (pick(5)) {  // mostly ends after starts, some inverted spans
        if (std::make_pair(s.l2, s.c2) < std::make_pair(s.l1, s.c1))
          std::swap(s.l1, s.l2), std::swap(s.c1, s.c2);
      }
      entries.push_back({s, i});
    }
    EXPECT_EQ(text(built(entries)), text(fold(entries)));
  }
}

// Two partly overlapping spans at each depth, (k,0)-(L-k,0) and (k,1)-(L-k,1), innermost first:
// each pair lies inside both of the pair around it, so the fold puts it under both, and those
// under both of theirs, twice as many at each depth.
std::vector<std::pair<Span, int64_t>> ladder(int64_t depths) {
  std::vector<std::pair<Span, int64_t>> entries;
  for (int64_t k = depths; k >= 1; --k) {
    entries.push_back({{k, 0, 2 * depths + 2 - k, 0}, 2 * k});
    entries.push_back({{k, 1, 2 * depths + 2 - k, 1}, 2 * k + 1});
  }
  return entries;
}

TEST(SpanForest, SpansInsideSeveralSiblingsAgreeWithTheFold) {
  // Ladders, and ladders whose rungs are shuffled, cut short, doubled or given spans of their own,
  // so that what goes under one sibling and what goes under another part ways.
  std::mt19937_64 rng(5);
  auto pick = [&](int n) { return int64_t(rng() % uint64_t(n)); };
  for (int64_t depths = 0; depths <= 7; ++depths) {
    auto entries = ladder(depths);
    EXPECT_EQ(text(built(entries)), text(fold(entries))) << depths;
  }
  for (int round = 0; round < int(rts::gc_stress_size(2000, 100)); ++round) {
    auto entries = ladder(1 + pick(6));
    for (int64_t extra = pick(8); extra > 0; --extra) {
      int64_t l1 = 1 + pick(13), l2 = l1 + pick(6);
      entries.push_back({{l1, pick(3), l2, pick(3)}, 100 + extra});
    }
    if (pick(2)) entries.push_back(entries[size_t(pick(int(entries.size())))]);
    std::shuffle(entries.begin(), entries.end() - pick(int(entries.size())), rng);
    EXPECT_EQ(text(built(entries)), text(fold(entries))) << text(fold(entries));
  }
}

TEST(SpanForest, SpansInsideSeveralSiblingsTakeMemoryForWhatDiffersOnly) {
  // Forty entries: two million trees as the fold writes the forest out.
  kiv::ListBuilder b;
  for (auto& [s, x] : ladder(20))
    b.push(kiv::make_tuple(span(s.l1, s.c1, s.l2, s.c2), kiv::make_int(x)));
  Ref entries = b.finish();
  rts::Root forest(rts::eval(Mix::createMixEntryDom(Show::Show_Int, entries)));
  EXPECT_LT(rts::live_heap_bytes(), size_t(16) << 20);
  // Its outline: two trees at each depth, each holding the two of the next depth.
  Ref f = forest.get();
  for (int64_t k = 1; k <= 20; ++k) {
    auto trees = kiv::to_vector(f);
    ASSERT_EQ(trees.size(), 2u) << k;
    for (size_t i = 0; i < 2; ++i) {
      auto [pos, values] = kiv::components<2>(Tree::rootLabel(trees[i]));
      EXPECT_EQ(TallyUtil::span_of(pos).l1, k);
      EXPECT_EQ(TallyUtil::span_of(pos).c1, int64_t(i));
    }
    f = Tree::subForest(trees[k % 2]);
  }
  EXPECT_TRUE(kiv::to_vector(f).empty());
}

// The pairwise definition of a good forest: the oracle.
bool good_by_pairs(const OForest& f) {
  for (const OTree& t : f) {
    for (const OTree& k : t.kids)
      if (!TallyUtil::inside(k.s, t.s) || same(k.s, t.s)) return false;
    if (!good_by_pairs(t.kids)) return false;
  }
  for (size_t i = 0; i < f.size(); ++i)
    for (size_t j = 0; j < f.size(); ++j)
      if (i != j && TallyUtil::inside(f[i].s, f[j].s)) return false;
  return true;
}
Ref forest_of(const OForest& f) {
  kiv::ListBuilder b;
  for (const OTree& t : f)
    b.push(Tree::Node(kiv::make_tuple(span(t.s.l1, t.s.c1, t.s.l2, t.s.c2), Kiv::Types::Nil),
                      forest_of(t.kids)));
  return b.finish();
}

TEST(SpanForest, GoodForestAgreesWithThePairwiseTest) {
  std::mt19937_64 rng(11);
  auto pick = [&](int n) { return int64_t(rng() % uint64_t(n)); };
  std::function<OForest(int)> random_forest = [&](int depth) {
    OForest f;
    int64_t n = depth > 2 ? 0 : pick(5);
    for (int64_t i = 0; i < n; ++i)
      f.push_back(OTree{{pick(5), pick(2), 3 + pick(5), pick(2)}, {}, random_forest(depth + 1)});
    return f;
  };
  int good = 0;
  for (int round = 0; round < int(rts::gc_stress_size(4000, 100)); ++round) {
    OForest f = random_forest(0);
    bool expected = good_by_pairs(f);
    good += expected;
    EXPECT_EQ(kiv::to_bool(Mix::isGoodForest(forest_of(f))), expected) << text(f);
  }
  EXPECT_GT(good, 100 * int(rts::gc_stress_size(4000, 100)) / 4000);  // both answers are tried
  // The cases of the definition.
  auto one = [](Span s, OForest kids) { return OTree{s, {}, kids}; };
  EXPECT_TRUE(kiv::to_bool(Mix::isGoodForest(Kiv::Types::Nil)));
  EXPECT_FALSE(
      kiv::to_bool(Mix::isGoodForest(forest_of({one({1, 1, 2, 2}, {}), one({1, 1, 2, 2}, {})}))));
  EXPECT_FALSE(
      kiv::to_bool(Mix::isGoodForest(forest_of({one({1, 1, 2, 2}, {one({1, 1, 2, 2}, {})})}))));
  EXPECT_TRUE(
      kiv::to_bool(Mix::isGoodForest(forest_of({one({1, 1, 5, 1}, {}), one({3, 1, 8, 1}, {})}))));
}

double thread_ms() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Native stack used while the spans are evaluated.
uintptr_t lowest, highest;
Ref noted_span(Ref s) {
  char here;
  auto at = reinterpret_cast<uintptr_t>(&here);
  lowest = std::min(lowest, at);
  highest = std::max(highest, at);
  return s;
}

TEST(SpanForest, AHundredThousandEntriesQuicklyInBoundedStack) {
  const int64_t n = int64_t(rts::gc_stress_size(100000, 3000));
  // A module's shape: declarations one after another, each with nested expressions and, inside
  // those, runs of siblings; and a single chain as deep as there are entries.
  std::vector<Span> module, chain;
  for (int64_t d = 0; int64_t(module.size()) < n; ++d) {
    int64_t line = d * 40 + 1;
    module.push_back({line, 1, line + 39, 80});
    for (int64_t k = 1; k < 20 && int64_t(module.size()) < n; ++k) {
      module.push_back({line + k, k, line + 39 - k, 80 - k});
      if (int64_t(module.size()) < n) module.push_back({line + k, k + 1, line + k, k + 5});
    }
  }
  for (int64_t i = 0; i < n; ++i) chain.push_back({i + 1, 1, 2 * n - i, 1});
  for (auto* spans : {&module, &chain}) {
    // The best of five runs, each after a collection so that one is unlikely to fall into it, in
    // the processor time of this thread, as other programs share the machine.
    double best = 1e9;
    Ref forest;
    for (int run = 0; run < 5; ++run) {
      kiv::ListBuilder b;
      for (const Span& s : *spans)
        b.push(
            kiv::make_tuple(rts::thunk<noted_span>(span(s.l1, s.c1, s.l2, s.c2)), Kiv::Types::Nil));
      Ref entries = b.finish();
      rts::collect();
      lowest = UINTPTR_MAX, highest = 0;
      double t0 = thread_ms();
      forest = rts::eval(Mix::createMixEntryDom(Show::Show_Int, entries));
      EXPECT_TRUE(kiv::to_bool(Mix::isGoodForest(forest)));
      best = std::min(best, thread_ms() - t0);
      EXPECT_LT(highest - lowest, 16u * 1024);
    }
    // Far above what the insertions take on any machine we met (20 to 200 ms, most of it the
    // collector's and the kernel's), and far below what a quadratic insertion takes (seconds).
    if (!rts::kGcStress) {
      EXPECT_LT(best, 500.0);
    }
    // The forest of the chain is as deep as the chain; the module's has its declarations at the
    // top.
    size_t depth = 0, top = kiv::to_vector(forest).size();
    for (Ref f = forest; kiv::to_vector(f).size() == 1; f = Tree::subForest(kiv::to_vector(f)[0]))
      ++depth;
    if (spans == &chain)
      EXPECT_EQ(depth, size_t(n));
    else
      EXPECT_EQ(top, size_t((n + 38) / 39));
  }
  // isGoodForest of a chain whose labels are evaluated as it walks.
  Ref deep = Kiv::Types::Nil;
  for (int64_t i = n; i-- > 0;) {
    Ref label = kiv::make_tuple(rts::thunk<noted_span>(span(i, 1, 2 * n - i, 1)), Kiv::Types::Nil);
    deep = kiv::make_list({Tree::Node(label, deep)});
  }
  lowest = UINTPTR_MAX, highest = 0;
  EXPECT_TRUE(kiv::to_bool(Mix::isGoodForest(deep)));
  EXPECT_LT(highest - lowest, 16u * 1024);
}

}  // namespace
