// The generic array operations beside std::vector: `!` with its index check against at(),
// readArray/writeArray on an unboxed Int array of ST, listArray from a lazy list, and an
// accumArray histogram beside a loop over the same lazy list of pairs (and, as a second figure,
// beside a plain loop that makes no list).  Each builder gets its list as a program hands a list
// produced as it goes to a consumer: every other argument first, the list made last, in the call
// (README, "Handing a long list to a consumer"), so that the times are the builder's and not the
// collector's marking a list the benchmark kept.
#include <benchmark/benchmark.h>

#include <forward_list>
#include <vector>

#include "Data/Array/Base/Generic.hpp"
#include "Data/Array/Base/Mutable.hpp"
#include "Data/Array/Base/Unboxed.hpp"
#include "Kiv/Internal/Ix.hpp"
#include "Kiv/Tuple.hpp"
#include "Kiv/Types.hpp"
#include "rts/rts.hpp"

namespace {

using rts::Ref;
namespace A = Data::Array::Base;
namespace KT = Kiv::Types;

Ref ix() { return Kiv::Internal::Ix::Ix_Int; }
Ref bounds(int64_t n) { return Kiv::Tuple::Tuple2(KT::I_h(0), KT::I_h(n - 1)); }

// The lazy list k, k+1, .., n-1.
Ref upto(int64_t k, int64_t n) {
  if (k >= n) return KT::Nil;
  return KT::op_colon(KT::I_h(k), rts::thunk<upto>(k + 1, n));
}
// The lazy list of (bucket, 1) for update k .. n-1.
int64_t bucket(int64_t k) { return int64_t((uint64_t(k) * 2654435761u) >> 7) & 255; }
Ref updates(int64_t k, int64_t n) {
  if (k >= n) return KT::Nil;
  return KT::op_colon(Kiv::Tuple::Tuple2(KT::I_h(bucket(k)), KT::I_h(1)),
                      rts::thunk<updates>(k + 1, n));
}
Ref plus(Ref a, Ref b) { return KT::I_h(KT::unbox_int(a) + KT::unbox_int(b)); }

constexpr int64_t kIndexN = 1000;

void BM_Index_kiv(benchmark::State& state) {
  Ref rec = A::IArray_UArray_Int, index = ix(), b = bounds(kIndexN);
  rts::Root arr(A::listArray(rec, index, b, upto(0, kIndexN)));
  for (auto _ : state) {
    int64_t sum = 0;
    for (int64_t k = 0; k < kIndexN; k++)
      sum += KT::unbox_int(A::op_bang(A::IArray_UArray_Int, ix(), arr.get(), KT::box_int(k)));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kIndexN);
}
void BM_Index_reference(benchmark::State& state) {
  std::vector<int64_t> v(kIndexN);
  for (int64_t k = 0; k < kIndexN; k++) v[size_t(k)] = k;
  for (auto _ : state) {
    int64_t sum = 0;
    for (int64_t k = 0; k < kIndexN; k++) {
      benchmark::DoNotOptimize(k);
      sum += v.at(size_t(k));
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kIndexN);
}

// a[k] := a[k] + 1 over every element, through readArray and writeArray (index checked).
void BM_ReadWrite_kiv(benchmark::State& state) {
  Ref rec = A::MArray_STUArray_Int_ST, index = ix(), b = bounds(kIndexN);
  rts::Root arr(rts::run_io(A::newListArray(rec, index, b, upto(0, kIndexN))));
  for (auto _ : state) {
    for (int64_t k = 0; k < kIndexN; k++) {
      Ref i = KT::box_int(k);
      int64_t v = KT::unbox_int(rts::run_io(A::readArray(rec, ix(), arr.get(), i)));
      rts::run_io(A::writeArray(rec, ix(), arr.get(), i, KT::box_int(v + 1)));
    }
  }
  state.SetItemsProcessed(state.iterations() * kIndexN);
}
void BM_ReadWrite_reference(benchmark::State& state) {
  std::vector<int64_t> v(kIndexN);
  for (auto _ : state) {
    for (int64_t k = 0; k < kIndexN; k++) {
      benchmark::DoNotOptimize(k);
      v.at(size_t(k)) = v.at(size_t(k)) + 1;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kIndexN);
}

constexpr int64_t kListN = 1000000;

void BM_ListArray_1e6_kiv(benchmark::State& state) {
  for (auto _ : state) {
    Ref rec = A::IArray_UArray_Int, index = ix(), b = bounds(kListN);
    Ref arr = A::listArray(rec, index, b, rts::thunk<upto>(int64_t{0}, kListN));
    benchmark::DoNotOptimize(rts::eval(arr).bits);
  }
  state.SetItemsProcessed(state.iterations() * kListN);
}
void BM_ListArray_1e6_reference(benchmark::State& state) {
  for (auto _ : state) {
    std::forward_list<int64_t> list;
    for (int64_t k = kListN; k-- > 0;) list.push_front(k);
    std::vector<int64_t> v;
    v.reserve(size_t(kListN));
    for (int64_t x : list) v.push_back(x);
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * kListN);
}

constexpr int64_t kUpdates = 10000000;

void BM_AccumHistogram_1e7_kiv(benchmark::State& state) {
  for (auto _ : state) {
    Ref rec = A::IArray_UArray_Int, index = ix(), f = rts::fun<plus>();
    Ref zero = KT::I_h(0), b = bounds(256);
    Ref h = A::accumArray(rec, index, f, zero, b, rts::thunk<updates>(int64_t{0}, kUpdates));
    benchmark::DoNotOptimize(rts::eval(h).bits);
  }
  state.SetItemsProcessed(state.iterations() * kUpdates);
}
// The fair reference walks the same lazily produced list of pairs in a plain C++ loop: each cell
// and pair evaluated, the bucket and the value read from their boxes, the count incremented.
void BM_AccumHistogram_1e7_reference(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<int64_t> h(256);
    for (Ref cell = rts::eval(rts::thunk<updates>(int64_t{0}, kUpdates));
         cell.tag() == KT::op_colon_con; cell = rts::eval(KT::op_colon_field<1>(cell))) {
      Ref p = rts::eval(KT::op_colon_field<0>(cell));
      h[size_t(KT::unbox_int(Kiv::Tuple::Tuple2_field<0>(p)))] +=
          KT::unbox_int(Kiv::Tuple::Tuple2_field<1>(p));
    }
    benchmark::DoNotOptimize(h.data());
  }
  state.SetItemsProcessed(state.iterations() * kUpdates);
}
// The second figure: the same histogram as a plain loop over a vector, with no list at all.
void BM_AccumHistogramPlainLoop_1e7_reference(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<int64_t> h(256);
    for (int64_t k = 0; k < kUpdates; k++) h[size_t(bucket(k))] += 1;
    benchmark::DoNotOptimize(h.data());
  }
  state.SetItemsProcessed(state.iterations() * kUpdates);
}

}  // namespace

BENCHMARK(BM_Index_kiv)->Name("BM_Index_1e3/kiv");
BENCHMARK(BM_Index_reference)->Name("BM_Index_1e3/reference");
BENCHMARK(BM_ReadWrite_kiv)->Name("BM_ReadWriteSTUArrayInt_1e3/kiv");
BENCHMARK(BM_ReadWrite_reference)->Name("BM_ReadWriteSTUArrayInt_1e3/reference");
BENCHMARK(BM_ListArray_1e6_kiv)->Name("BM_ListArray_1e6/kiv")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListArray_1e6_reference)
    ->Name("BM_ListArray_1e6/reference")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AccumHistogram_1e7_kiv)
    ->Name("BM_AccumHistogram_1e7/kiv")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_AccumHistogram_1e7_reference)
    ->Name("BM_AccumHistogram_1e7/reference")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_AccumHistogram_1e7_kiv)
    ->Name("BM_AccumHistogramPlainLoop_1e7/kiv")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_AccumHistogramPlainLoop_1e7_reference)
    ->Name("BM_AccumHistogramPlainLoop_1e7/reference")
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
