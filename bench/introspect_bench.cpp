// kiv-introspect against plain C++: live objects described, and a stack snapshot decoded, beside a
// copy of their info records and words; a cost-centre graph read beside a walk of the same records.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Kiv/Exts/Heap.hpp"
#include "Kiv/Exts/Heap/ProfInfo/PeekProfInfo_ProfilingEnabled.hpp"
#include "Kiv/Exts/Stack.hpp"
#include "Kiv/Internal/StackSnapshot.hpp"
#include "Kiv/Internal/Types.hpp"
#include "Kiv/Types.hpp"
#include "kiv/kiv.hpp"

namespace {

using rts::Ref;
namespace Heap = Kiv::Exts::Heap;

constexpr int64_t kObjects = 100'000;

// 10^5 list cells, each holding an evaluated number and the next cell.
rts::RefVector& cells() {
  static auto* v = [] {
    auto* out = new rts::RefVector;
    Ref next = Kiv::Types::Nil;
    for (int64_t i = 0; i < kObjects; i++) {
      next = Kiv::Types::op_colon(Kiv::Types::I_h(i), next);
      out->push_back(next);
    }
    return out;
  }();
  return *v;
}

// ---- getClosureData of 10^5 constructors, each description forced ------------------------------

void BM_DescribeConstructors_kiv(benchmark::State& state) {
  rts::RefVector& objects = cells();
  for (auto _ : state) {
    for (Ref x : objects) {
      Ref c = rts::eval(Heap::getClosureDataFromHeapObject(x, rts::World{}));
      benchmark::DoNotOptimize(c);
    }
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}

// The reference: each object's info record read and its words copied into a vector.
struct Copy {
  uint32_t ptrs, nptrs, type, srt;
  std::vector<uint64_t> words;
};

void BM_DescribeConstructors_reference(benchmark::State& state) {
  rts::RefVector& objects = cells();
  for (auto _ : state) {
    for (Ref x : objects) {
      const rts::Obj* o = x.obj();
      const rts::StdInfo& s = o->info_relaxed()->std();
      Copy c{s.ptrs, s.nptrs, s.type, s.srt, {}};
      size_t n = 1 + s.ptrs + s.nptrs;
      c.words.resize(n);
      std::memcpy(c.words.data(), o->words(), n * sizeof(uint64_t));
      benchmark::DoNotOptimize(c.words.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}

BENCHMARK(BM_DescribeConstructors_kiv)->Name("BM_DescribeConstructors/kiv");
BENCHMARK(BM_DescribeConstructors_reference)->Name("BM_DescribeConstructors/reference");

// ---- decodeStack of a snapshot of 10^4 frames, every frame forced
// --------------------------------

constexpr int64_t kFrames = 10'000;

// A snapshot taken under 10^4 - 1 nested evaluations: as many update frames, over a few chunks.
Ref snapshot_at(int64_t depth) {
  if (depth > 1) return rts::eval(rts::thunk<snapshot_at>(depth - 1));
  return Kiv::Internal::StackSnapshot::cloneMyStack(rts::World{});
}
Ref deep_snapshot() {
  static rts::Root root(rts::eval(rts::thunk<snapshot_at>(kFrames - 1)));
  return root.get();
}

void BM_DecodeStack_kiv(benchmark::State& state) {
  Ref snapshot = deep_snapshot();
  int64_t frames = 0;
  for (auto _ : state) {
    Ref stack = rts::eval(Kiv::Exts::Stack::decodeStack(snapshot, rts::World{}));
    frames = 0;
    for (Ref l = rts::eval(Kiv::Exts::Heap::Closures::ssc_stack(stack));
         rts::con_number(l) == Kiv::Types::op_colon_con;
         l = rts::eval(Kiv::Types::op_colon_field<1>(l))) {
      benchmark::DoNotOptimize(rts::eval(Kiv::Types::op_colon_field<0>(l)));
      frames++;
    }
  }
  state.SetItemsProcessed(state.iterations() * frames);
}

// The reference: each frame's info record read and its words copied into a vector, chunk by chunk
// through the underflow frames.
void BM_DecodeStack_reference(benchmark::State& state) {
  auto* top = reinterpret_cast<const rts::Stack*>(
      Kiv::Internal::StackSnapshot::StackSnapshot_field<0>(rts::eval(deep_snapshot())).obj());
  int64_t frames = 0;
  for (auto _ : state) {
    frames = 0;
    for (const rts::Stack* s = top; s != nullptr;) {
      const rts::Stack* next = nullptr;
      const rts::Word* end = reinterpret_cast<const rts::Word*>(s + 1) + s->stack_size;
      for (const rts::Word* sp = s->sp; sp < end;) {
        auto* info = reinterpret_cast<const rts::Info*>(sp[0]);
        const rts::StdInfo& record = info->std();
        size_t n = 1 + (info->layout_word() & 0x3f);
        Copy c{record.ptrs, record.nptrs, record.type, record.srt, {}};
        c.words.assign(sp, sp + n);
        benchmark::DoNotOptimize(c.words.data());
        if (record.type == rts::UNDERFLOW_FRAME) next = reinterpret_cast<const rts::Stack*>(sp[1]);
        sp += n;
        frames++;
      }
      s = next;
    }
  }
  state.SetItemsProcessed(state.iterations() * frames);
}

BENCHMARK(BM_DecodeStack_kiv)->Name("BM_DecodeStack/kiv");
BENCHMARK(BM_DecodeStack_reference)->Name("BM_DecodeStack/reference");
// ---- peekTopCCS over 10^4 cost-centre stacks sharing 10^3 cost centres --------------------------

// A root with 100 children, each with 99 of its own, linked through index tables as the run-time
// layer links them; stack i has cost centre i mod 1000, and every stack's root is the root.
struct CostGraph {
  static constexpr size_t kCentres = 1000, kWide = 100, kStacks = 1 + kWide + kWide * (kWide - 1);
  std::vector<std::string> names;
  std::vector<rts::CostCentre> centres{kCentres};
  std::vector<rts::CostCentreStack> stacks{kStacks};
  std::vector<rts::IndexTable> entries{kStacks};

  CostGraph() {
    names.reserve(kCentres);
    for (size_t i = 0; i < kCentres; i++) names.push_back("centre" + std::to_string(i));
    for (size_t i = 0; i < kCentres; i++)
      centres[i] = {int64_t(i), names[i].c_str(), "Bench.Module", nullptr, i, i, 0, 0, nullptr};
    size_t next = 1;
    stacks[0] = {0, &centres[0], nullptr, nullptr, &stacks[0], 0, 0, 0, 0, 0, 0, 0};
    auto add_child = [&](size_t parent) {
      size_t c = next++;
      stacks[c] = {int64_t(c),
                   &centres[c % kCentres],
                   &stacks[parent],
                   nullptr,
                   &stacks[0],
                   stacks[parent].depth + 1,
                   c,
                   0,
                   0,
                   c,
                   0,
                   0};
      entries[c] = {&centres[c % kCentres], &stacks[c], stacks[parent].indexTable, 0, 0};
      stacks[parent].indexTable = &entries[c];
      return c;
    };
    for (size_t i = 0; i < kWide; i++) {
      size_t child = add_child(0);
      for (size_t j = 0; j + 1 < kWide; j++) add_child(child);
    }
  }
};
CostGraph& cost_graph() {
  static auto* g = new CostGraph;
  return *g;
}

void BM_PeekTopCCS_kiv(benchmark::State& state) {
  CostGraph& g = cost_graph();
  Ref root = Kiv::Internal::Types::Ptr(reinterpret_cast<rts::Addr>(&g.stacks[0]));
  for (auto _ : state) {
    Ref r =
        Kiv::Exts::Heap::ProfInfo::PeekProfInfo_ProfilingEnabled::peekTopCCS(root, rts::World{});
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(CostGraph::kStacks));
}

// The reference: the same records read into C++ copies, cost centres cached by address in an
// std::unordered_map, the stacks on the path in an std::unordered_set.
struct CcCopy {
  int64_t id;
  std::string label, module;
  uint64_t mem, ticks;
  bool caf;
};
struct StackCopy {
  int64_t id;
  const CcCopy* cc;
  std::unique_ptr<StackCopy> prev, root;
  std::vector<std::pair<const CcCopy*, std::unique_ptr<StackCopy>>> table;
  uint64_t counters[7];
};
struct PlainReading {
  std::unordered_map<const rts::CostCentre*, std::unique_ptr<CcCopy>> cache;
  std::unordered_set<const rts::CostCentreStack*> path;
  const CcCopy* centre(const rts::CostCentre* p) {
    auto& slot = cache[p];
    if (!slot)
      slot.reset(
          new CcCopy{p->ccID, p->label, p->module, p->mem_alloc, p->time_ticks, p->is_caf != 0});
    return slot.get();
  }
  std::unique_ptr<StackCopy> stack(const rts::CostCentreStack* s) {
    if (s == nullptr || path.count(s) != 0) return nullptr;
    auto out = std::make_unique<StackCopy>();
    out->id = s->ccsID;
    out->cc = centre(s->cc);
    path.insert(s);
    out->prev = stack(s->prevStack);
    for (const rts::IndexTable* e = s->indexTable; e != nullptr; e = e->next)
      out->table.emplace_back(centre(e->cc), stack(e->ccs));
    out->root = stack(s->root);
    path.erase(s);
    std::memcpy(out->counters, &s->depth, sizeof out->counters);
    return out;
  }
};

void BM_PeekTopCCS_reference(benchmark::State& state) {
  CostGraph& g = cost_graph();
  for (auto _ : state) {
    PlainReading reading;
    auto r = reading.stack(&g.stacks[0]);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(CostGraph::kStacks));
}

BENCHMARK(BM_PeekTopCCS_kiv)->Name("BM_PeekTopCCS/kiv");
BENCHMARK(BM_PeekTopCCS_reference)->Name("BM_PeekTopCCS/reference");

}  // namespace

BENCHMARK_MAIN();
