// Complete evaluation of long lists beside a plain C++ walk over an equal linked structure.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "Control/Settle.hpp"
#include "Kiv/Tuple.hpp"
#include "Kiv/Types.hpp"
#include "kiv/kiv.hpp"

namespace {

using rts::Ref;
namespace Settle = Control::Settle;
namespace KT = Kiv::Types;

constexpr int64_t kCells = 1'000'000;

// ---- (a) rnf of an evaluated [Int] of 10^6 cells ------------------------------------------------
// What is timed is the traversal: the list is built once, and every cell and box is already
// evaluated, so each round does the same work (a second traversal evaluates nothing new).

// Built front to back, as a lazy producer consumed in order would leave it in the heap.
Ref int_list(int64_t n) {
  kiv::ListBuilder b;
  for (int64_t i = 0; i < n; i++) b.push(KT::I_h(i));
  return b.finish();
}

void BM_RnfIntList_kiv(benchmark::State& state) {
  kiv::Root list(int_list(kCells));
  Ref rnf = rts::apply(Settle::NFData_List_closure, Settle::NFData_Int);
  kiv::Root op(rnf);
  for (auto _ : state) benchmark::DoNotOptimize(rts::apply(op.get(), list.get()));
  state.SetItemsProcessed(state.iterations() * kCells);
}

// The reference: cells that point at boxes of their values, every box read once.
struct Cell {
  const int64_t* value;
  Cell* next;
};

template <class V>
Cell* reference_list(int64_t n, V make) {
  Cell* list = nullptr;
  for (int64_t i = n; i-- > 0;) {
    auto* c = static_cast<Cell*>(std::malloc(sizeof(Cell)));
    *c = Cell{make(i), list};
    list = c;
  }
  return list;
}

template <class F>
void free_list(Cell* list, F free_value) {
  while (list != nullptr) {
    Cell* next = list->next;
    free_value(list->value);
    std::free(list);
    list = next;
  }
}

int64_t* box(int64_t v) {
  auto* p = static_cast<int64_t*>(std::malloc(sizeof(int64_t)));
  *p = v;
  return p;
}

void BM_RnfIntList_reference(benchmark::State& state) {
  // One fresh list for the whole process, as the kiv side has: a list built again in memory that
  // an earlier run freed lies wherever the allocator put the pieces back, and the walk's figure
  // followed that layout from one run to the next.
  static Cell* const list = reference_list(kCells, box);
  for (auto _ : state) {
    for (Cell* c = list; c != nullptr; c = c->next) benchmark::DoNotOptimize(*c->value);
  }
  state.SetItemsProcessed(state.iterations() * kCells);
}

// ---- (b) force of a list of 10^6 pairs of Int ---------------------------------------------------

Ref pair_list(int64_t n) {
  Ref list = KT::Nil;
  for (int64_t i = n; i-- > 0;)
    list = KT::op_colon(Kiv::Tuple::Tuple2(KT::I_h(i), KT::I_h(-i)), list);
  return list;
}

void BM_ForcePairList_kiv(benchmark::State& state) {
  kiv::Root list(pair_list(kCells));
  kiv::Root d(
      rts::apply(Settle::NFData_List_closure,
                 rts::apply(Settle::NFData_Tuple2, Settle::NFData_Int, Settle::NFData_Int)));
  for (auto _ : state) benchmark::DoNotOptimize(Settle::force(d.get(), list.get()));
  state.SetItemsProcessed(state.iterations() * kCells);
}

// The reference: each cell points at a pair of pointers to boxes.
void BM_ForcePairList_reference(benchmark::State& state) {
  Cell* list = reference_list(kCells, [](int64_t i) {
    auto* pair = static_cast<const int64_t**>(std::malloc(2 * sizeof(int64_t*)));
    pair[0] = box(i);
    pair[1] = box(-i);
    return reinterpret_cast<const int64_t*>(pair);
  });
  for (auto _ : state) {
    for (Cell* c = list; c != nullptr; c = c->next) {
      auto* pair = reinterpret_cast<const int64_t* const*>(c->value);
      benchmark::DoNotOptimize(*pair[0]);
      benchmark::DoNotOptimize(*pair[1]);
    }
    benchmark::DoNotOptimize(list);
  }
  free_list(list, [](const int64_t* v) {
    auto* pair = reinterpret_cast<int64_t* const*>(v);
    std::free(pair[0]);
    std::free(pair[1]);
    std::free(const_cast<int64_t*>(v));
  });
  state.SetItemsProcessed(state.iterations() * kCells);
}

}  // namespace

BENCHMARK(BM_RnfIntList_kiv)->Name("BM_RnfIntList/kiv")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RnfIntList_reference)->Name("BM_RnfIntList/reference")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ForcePairList_kiv)->Name("BM_ForcePairList/kiv")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ForcePairList_reference)
    ->Name("BM_ForcePairList/reference")
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
