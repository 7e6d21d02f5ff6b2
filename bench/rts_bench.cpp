// The run-time layer's hot paths beside plain C++: list cells, thunks, generic application.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <mutex>

#include "Kiv/Types.hpp"
#include "rts/rts.hpp"

namespace {

using rts::Ref;
namespace KT = Kiv::Types;

constexpr int64_t kCells = 10'000'000;

// ---- (a) Allocating and walking 10^7 list cells -------------------------------------------------

// A list [0 .. n-1] of I# boxes in `:` cells, built back to front as compiled code would build it,
// with the allocation inline (the constructors KT::I_h and KT::op_colon), then summed by walking it.
int64_t list_cells_kiv() {
  Ref list = KT::Nil;
  for (int64_t i = kCells; i-- > 0;) {
    Ref box = KT::I_h(i);
    list = KT::op_colon(box, list);
  }
  int64_t sum = 0;
  for (Ref cell = rts::eval(list); cell.tag() == KT::op_colon_con;
       cell = rts::eval(KT::op_colon_field<1>(cell)))
    sum += KT::unbox_int(KT::op_colon_field<0>(cell));
  return sum;
}

struct Node {
  int64_t value;
  Node* next;
};

// The same with a malloc'd node per cell, freed afterwards.
int64_t list_cells_reference() {
  Node* list = nullptr;
  for (int64_t i = kCells; i-- > 0;) {
    auto* n = static_cast<Node*>(std::malloc(sizeof(Node)));
    benchmark::DoNotOptimize(n);
    *n = Node{i, list};
    list = n;
  }
  int64_t sum = 0;
  for (Node* n = list; n != nullptr; n = n->next) sum += n->value;
  while (list != nullptr) {
    Node* next = list->next;
    std::free(list);
    list = next;
  }
  return sum;
}

// One untimed round first on both sides: the first touch of fresh memory (page faults, the heap
// growing) is the machine's cost, not the allocator's, and would swamp a single timed round.
void BM_ListCells_kiv(benchmark::State& state) {
  benchmark::DoNotOptimize(list_cells_kiv());
  for (auto _ : state) benchmark::DoNotOptimize(list_cells_kiv());
  state.SetItemsProcessed(state.iterations() * kCells);
}

void BM_ListCells_reference(benchmark::State& state) {
  benchmark::DoNotOptimize(list_cells_reference());
  for (auto _ : state) benchmark::DoNotOptimize(list_cells_reference());
  state.SetItemsProcessed(state.iterations() * kCells);
}

BENCHMARK(BM_ListCells_kiv)->Name("BM_ListCells/kiv")->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ListCells_reference)
    ->Name("BM_ListCells/reference")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);

// ---- (b) Evaluating a thunk again ---------------------------------------------------------------
// (Its first evaluation is measured in threads_bench.cpp, beside a memo cell claimed the same way.)

// Both sides compute the same small thing once per cell: a value derived from what they captured.
constexpr int kBatch = 4096;

Ref successor(Ref box) { return KT::I_h(KT::I_h_field<0>(box) + 1); }

struct OnceCell {
  std::once_flag once;
  const int64_t* captured;
  int64_t* value;
};

__attribute__((noipa)) int64_t* boxed_successor(const int64_t* x) {
  auto* p = static_cast<int64_t*>(std::malloc(sizeof(int64_t)));
  *p = *x + 1;
  return p;
}

int64_t* force_cell(OnceCell& c) {
  std::call_once(c.once, [&c] { c.value = boxed_successor(c.captured); });
  return c.value;
}

// Evaluating again what was evaluated before: the reference the caller holds still has tag 0.
void BM_ThunkRepeated_kiv(benchmark::State& state) {
  Ref box = KT::I_h(41);
  rts::RefVector thunks(kBatch);
  for (Ref& t : thunks) {
    t = rts::thunk<successor>(box);
    rts::demand(t);
  }
  for (auto _ : state)
    for (Ref t : thunks) benchmark::DoNotOptimize(rts::eval(t));
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_ThunkRepeated_reference(benchmark::State& state) {
  int64_t box = 41;
  auto* cells = static_cast<OnceCell*>(std::malloc(sizeof(OnceCell) * kBatch));
  for (int i = 0; i < kBatch; i++) {
    new (&cells[i]) OnceCell{{}, &box, nullptr};
    force_cell(cells[i]);
  }
  for (auto _ : state)
    for (int i = 0; i < kBatch; i++) benchmark::DoNotOptimize(force_cell(cells[i]));
  for (int i = 0; i < kBatch; i++) std::free(cells[i].value);
  std::free(cells);
  state.SetItemsProcessed(state.iterations() * kBatch);
}

BENCHMARK(BM_ThunkRepeated_kiv)->Name("BM_ThunkRepeated/kiv");
BENCHMARK(BM_ThunkRepeated_reference)->Name("BM_ThunkRepeated/reference");

// ---- (c) Generic application of a function of two references ------------------------------------

Ref second(Ref, Ref b) { return b; }

__attribute__((noipa)) Ref second_direct(Ref, Ref b) { return b; }

void BM_Apply2_kiv(benchmark::State& state) {
  Ref f = rts::fun<second>();
  Ref a = KT::I_h(1), b = KT::I_h(2);
  for (auto _ : state) {
    benchmark::DoNotOptimize(f);
    benchmark::DoNotOptimize(rts::apply(f, a, b));
  }
}

void BM_Apply2_reference(benchmark::State& state) {
  Ref a = KT::I_h(1), b = KT::I_h(2);
  for (auto _ : state) benchmark::DoNotOptimize(second_direct(a, b));
}

BENCHMARK(BM_Apply2_kiv)->Name("BM_Apply2/kiv");
BENCHMARK(BM_Apply2_reference)->Name("BM_Apply2/reference");

}  // namespace

BENCHMARK_MAIN();
