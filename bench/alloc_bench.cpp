// The cost of a value: allocating small objects beside malloc and free, from one thread and from
// four, and a collection with almost nothing live.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "kiv/kiv.hpp"
#include "rts/rts.hpp"

namespace {

// ---- small objects ------------------------------------------------------------------------------
// One object per iteration, its first word written, as a constructor would.  The kiv objects are
// left to the collector (which is part of what is timed); the reference frees each at once.

template <size_t Words>
void BM_AllocScanned_kiv(benchmark::State& state) {
  for (auto _ : state) {
    rts::Obj* o = rts::alloc(Words);
    o->words()[0] = 1;
    benchmark::DoNotOptimize(o);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

template <size_t Words>
void BM_AllocUnscanned_kiv(benchmark::State& state) {
  for (auto _ : state) {
    rts::Obj* o = rts::alloc_atomic(Words);
    o->words()[0] = 1;
    benchmark::DoNotOptimize(o);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

template <size_t Words>
void BM_Alloc_reference(benchmark::State& state) {
  for (auto _ : state) {
    auto* p = static_cast<uint64_t*>(std::malloc(Words * 8));
    p[0] = 1;
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

// ---- a short list built and dropped ------------------------------------------------------------
// 1000 cells of boxed Ints above the static boxes, as a small program makes and drops them: the
// figure follows how often the heap is collected and how much of it stays in the caches.

constexpr int64_t kShortList = 1000;

void BM_BuildList1000_kiv(benchmark::State& state) {
  for (auto _ : state) {
    kiv::ListBuilder b;
    for (int64_t i = 0; i < kShortList; i++) b.push(kiv::make_int(i + 5000));
    benchmark::DoNotOptimize(b.finish());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kShortList);
}

struct RefCell {
  int64_t* head;
  RefCell* tail;
};

void BM_BuildList1000_reference(benchmark::State& state) {
  for (auto _ : state) {
    RefCell* list = nullptr;
    RefCell** end = &list;
    for (int64_t i = 0; i < kShortList; i++) {
      auto* box = static_cast<int64_t*>(std::malloc(sizeof(int64_t)));
      *box = i + 5000;
      auto* c = static_cast<RefCell*>(std::malloc(sizeof(RefCell)));
      *c = RefCell{box, nullptr};
      *end = c;
      end = &c->tail;
    }
    benchmark::DoNotOptimize(list);
    while (list != nullptr) {
      RefCell* next = list->tail;
      std::free(list->head);
      std::free(list);
      list = next;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kShortList);
}

// ---- a collection with a small live set ---------------------------------------------------------
// About 100 KiB live (a list of 4096 boxed Ints), the rest of the heap garbage.

void BM_CollectSmallLive_kiv(benchmark::State& state) {
  kiv::Root live(kiv::make_list(std::vector<int64_t>(4096, 7), kiv::make_int));
  for (auto _ : state) rts::collect();
}

// The same with a list of 10^6 boxed Ints live (about 48 MiB): one chain, which one marker follows.
void BM_CollectListLive_kiv(benchmark::State& state) {
  kiv::ListBuilder b;
  for (int64_t i = 0; i < 1'000'000; i++) b.push(kiv::make_int(i + 5000));
  kiv::Root live(b.finish());
  for (auto _ : state) rts::collect();
}

}  // namespace

BENCHMARK(BM_AllocScanned_kiv<2>)->Name("BM_Alloc16/kiv");
BENCHMARK(BM_AllocUnscanned_kiv<2>)->Name("BM_Alloc16Unscanned/kiv");
BENCHMARK(BM_Alloc_reference<2>)->Name("BM_Alloc16/reference");
BENCHMARK(BM_AllocScanned_kiv<4>)->Name("BM_Alloc32/kiv");
BENCHMARK(BM_AllocUnscanned_kiv<4>)->Name("BM_Alloc32Unscanned/kiv");
BENCHMARK(BM_Alloc_reference<4>)->Name("BM_Alloc32/reference");
BENCHMARK(BM_AllocScanned_kiv<2>)->Name("BM_Alloc16Threads4/kiv")->Threads(4)->UseRealTime();
BENCHMARK(BM_AllocUnscanned_kiv<2>)
    ->Name("BM_Alloc16UnscannedThreads4/kiv")
    ->Threads(4)
    ->UseRealTime();
BENCHMARK(BM_Alloc_reference<2>)->Name("BM_Alloc16Threads4/reference")->Threads(4)->UseRealTime();
BENCHMARK(BM_AllocScanned_kiv<4>)->Name("BM_Alloc32Threads4/kiv")->Threads(4)->UseRealTime();
BENCHMARK(BM_Alloc_reference<4>)->Name("BM_Alloc32Threads4/reference")->Threads(4)->UseRealTime();
BENCHMARK(BM_BuildList1000_kiv)->Name("BM_BuildList1000/kiv");
BENCHMARK(BM_BuildList1000_reference)->Name("BM_BuildList1000/reference");
BENCHMARK(BM_CollectSmallLive_kiv)->Name("BM_CollectSmallLive/kiv")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollectListLive_kiv)->Name("BM_CollectListLive/kiv")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
