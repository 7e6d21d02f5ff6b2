// Threads beside plain C++: MVar hand-off between two threads, an uncontended transaction, and the
// first evaluation of a thunk beside a memoised cell claimed with an atomic flag.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>

#include "Kiv/Types.hpp"
#include "rts/rts.hpp"

namespace {

using rts::Ref;
using rts::World;
namespace KT = Kiv::Types;
namespace prim = rts::prim;

// ---- (a) Hand-off between two threads: one round trip through two variables ---------------------

// The partner: takes from ping and gives back on pong until it takes the stop value.
Ref echo(Ref ping, Ref pong, Ref stop, World) {
  for (;;) {
    Ref v = prim::takeMVar_h(ping, World{});
    if (v == stop) return v;
    prim::putMVar_h(pong, v, World{});
  }
}

void BM_MVarHandOff_kiv(benchmark::State& state) {
  Ref ping = prim::newMVar_h(World{});
  Ref pong = prim::newMVar_h(World{});
  Ref stop = KT::I_h(-1);
  Ref partner = prim::fork_h(rts::closure<echo>(ping, pong, stop), World{});
  Ref v = KT::I_h(1);
  for (auto _ : state) {
    prim::putMVar_h(ping, v, World{});
    benchmark::DoNotOptimize(prim::takeMVar_h(pong, World{}));
  }
  prim::putMVar_h(ping, stop, World{});
  benchmark::DoNotOptimize(partner);
}

// The same protocol over a slot guarded by a mutex and a condition variable.
struct Slot {
  std::mutex mutex;
  std::condition_variable cv;
  bool full = false;
  int64_t value = 0;

  void put(int64_t v) {
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait(lock, [this] { return !full; });
    value = v;
    full = true;
    cv.notify_all();
  }
  int64_t take() {
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait(lock, [this] { return full; });
    full = false;
    cv.notify_all();
    return value;
  }
};

void BM_MVarHandOff_reference(benchmark::State& state) {
  Slot ping, pong;
  std::thread partner([&] {
    for (int64_t v; (v = ping.take()) != -1;) pong.put(v);
  });
  for (auto _ : state) {
    ping.put(1);
    benchmark::DoNotOptimize(pong.take());
  }
  ping.put(-1);
  partner.join();
}

BENCHMARK(BM_MVarHandOff_kiv)->Name("BM_MVarHandOff/kiv")->UseRealTime();
BENCHMARK(BM_MVarHandOff_reference)->Name("BM_MVarHandOff/reference")->UseRealTime();

// ---- (b) An uncontended read-modify-write -------------------------------------------------------

Ref increment(Ref tv, World) {
  Ref n = prim::readTVar_h(tv, World{});
  prim::writeTVar_h(tv, KT::I_h(KT::I_h_field<0>(n) + 1), World{});
  return n;
}

void BM_AtomicallyIncrement_kiv(benchmark::State& state) {
  Ref tv = prim::newTVar_h(KT::I_h(0), World{});
  Ref tx = rts::closure<increment>(tv);
  for (auto _ : state) benchmark::DoNotOptimize(prim::atomically_h(tx, World{}));
}

void BM_AtomicallyIncrement_reference(benchmark::State& state) {
  std::mutex mutex;
  int64_t counter = 0;
  for (auto _ : state) {
    std::lock_guard<std::mutex> lock(mutex);
    benchmark::DoNotOptimize(++counter);
  }
}

BENCHMARK(BM_AtomicallyIncrement_kiv)->Name("BM_AtomicallyIncrement/kiv");
BENCHMARK(BM_AtomicallyIncrement_reference)->Name("BM_AtomicallyIncrement/reference");

// ---- (c) First evaluation of a suspended computation --------------------------------------------

constexpr int kBatch = 4096;

Ref successor(Ref box) { return KT::I_h(KT::I_h_field<0>(box) + 1); }

// A memoised cell as careful C++ writes one for several threads: claimed by compare-and-swap, its
// value published with release order and read with acquire order.
struct MemoCell {
  std::atomic<int> state;  // 0 not computed, 1 being computed, 2 computed
  const int64_t* captured;
  int64_t* value;
};

__attribute__((noipa)) int64_t* boxed_successor(const int64_t* x) {
  auto* p = static_cast<int64_t*>(std::malloc(sizeof(int64_t)));
  *p = *x + 1;
  return p;
}

int64_t* force_cell(MemoCell& c) {
  if (c.state.load(std::memory_order_acquire) == 2) return c.value;
  int expected = 0;
  if (c.state.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
    c.value = boxed_successor(c.captured);
    c.state.store(2, std::memory_order_release);
    return c.value;
  }
  while (c.state.load(std::memory_order_acquire) != 2) std::this_thread::yield();
  return c.value;
}

void BM_ThunkFirstEval_kiv(benchmark::State& state) {
  Ref box = KT::I_h(41);
  rts::RefVector thunks(kBatch);
  for (auto _ : state) {
    state.PauseTiming();
    for (Ref& t : thunks) t = rts::thunk<successor>(box);
    state.ResumeTiming();
    for (Ref t : thunks) benchmark::DoNotOptimize(rts::eval(t));
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_ThunkFirstEval_reference(benchmark::State& state) {
  int64_t box = 41;
  auto* cells = static_cast<MemoCell*>(std::malloc(sizeof(MemoCell) * kBatch));
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < kBatch; i++) new (&cells[i]) MemoCell{{0}, &box, nullptr};
    state.ResumeTiming();
    for (int i = 0; i < kBatch; i++) benchmark::DoNotOptimize(force_cell(cells[i]));
    state.PauseTiming();
    for (int i = 0; i < kBatch; i++) std::free(cells[i].value);
    state.ResumeTiming();
  }
  std::free(cells);
  state.SetItemsProcessed(state.iterations() * kBatch);
}

BENCHMARK(BM_ThunkFirstEval_kiv)->Name("BM_ThunkFirstEval/kiv");
BENCHMARK(BM_ThunkFirstEval_reference)->Name("BM_ThunkFirstEval/reference");

}  // namespace

BENCHMARK_MAIN();
