// The heap inspector: describing live objects beside a plain C++ copy of their info records and
// words.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Kiv/Exts/Heap.hpp"
#include "Kiv/Types.hpp"
#include "kiv/kiv.hpp"

namespace {

using rts::Ref;
namespace H = Kiv::Exts::Heap;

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
      Ref c = rts::eval(H::getClosureDataFromHeapObject(x, rts::World{}));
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

}  // namespace

BENCHMARK_MAIN();
