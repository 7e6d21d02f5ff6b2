// Freezing and thawing a 64 MiB unboxed array (a new byte array and one block copy) beside a plain
// memcpy of the same size into a block allocated once: the copy alone, the least either can cost.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "Data/Array/Base.hpp"
#include "Kiv/Tuple.hpp"
#include "Kiv/Types.hpp"
#include "rts/rts.hpp"

namespace {

using rts::Ref;
namespace A = Data::Array::Base;
namespace KT = Kiv::Types;

constexpr size_t kBytes = size_t(64) << 20;
constexpr int64_t kWords = int64_t(kBytes / 8);

// An STUArray of 2^23 eight-byte elements over the bounds (0, 2^23 - 1), every byte set.
Ref big_stuarray() {
  Ref bytes = rts::new_byte_array(kBytes);
  std::memset(rts::byte_array_contents(bytes), 0x5a, kBytes);
  return A::STUArray(KT::I_h(0), KT::I_h(kWords - 1), kWords, bytes);
}

// The reference: memcpy of the source into a destination block kept from round to round.
struct Destination {
  uint8_t* p = static_cast<uint8_t*>(std::malloc(kBytes));
  ~Destination() { std::free(p); }
};
void copy_reference(uint8_t* dst, const uint8_t* src) {
  std::memcpy(dst, src, kBytes);
  benchmark::DoNotOptimize(dst);
  benchmark::ClobberMemory();
}

// One untimed round first on both sides, so the first touch of fresh memory is not timed.
void BM_FreezeSTUArray_kiv(benchmark::State& state) {
  rts::Root marr(big_stuarray());
  benchmark::DoNotOptimize(A::freezeSTUArray(marr.get(), rts::World{}));
  for (auto _ : state) benchmark::DoNotOptimize(A::freezeSTUArray(marr.get(), rts::World{}));
  state.SetBytesProcessed(int64_t(state.iterations() * kBytes));
}

void BM_FreezeSTUArray_reference(benchmark::State& state) {
  rts::Root marr(big_stuarray());
  const uint8_t* src = rts::byte_array_contents(A::ufields(marr.get()).bytes);
  Destination dst;
  copy_reference(dst.p, src);
  for (auto _ : state) copy_reference(dst.p, src);
  state.SetBytesProcessed(int64_t(state.iterations() * kBytes));
}

void BM_ThawSTUArray_kiv(benchmark::State& state) {
  rts::Root arr(A::unsafeFreezeSTUArray(big_stuarray(), rts::World{}));
  benchmark::DoNotOptimize(A::thawSTUArray(arr.get(), rts::World{}));
  for (auto _ : state) benchmark::DoNotOptimize(A::thawSTUArray(arr.get(), rts::World{}));
  state.SetBytesProcessed(int64_t(state.iterations() * kBytes));
}

void BM_ThawSTUArray_reference(benchmark::State& state) {
  rts::Root arr(A::unsafeFreezeSTUArray(big_stuarray(), rts::World{}));
  const uint8_t* src = rts::byte_array_contents(A::ufields(arr.get()).bytes);
  Destination dst;
  copy_reference(dst.p, src);
  for (auto _ : state) copy_reference(dst.p, src);
  state.SetBytesProcessed(int64_t(state.iterations() * kBytes));
}

BENCHMARK(BM_FreezeSTUArray_kiv)->Name("BM_FreezeSTUArray/kiv")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreezeSTUArray_reference)
    ->Name("BM_FreezeSTUArray/reference")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThawSTUArray_kiv)->Name("BM_ThawSTUArray/kiv")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThawSTUArray_reference)
    ->Name("BM_ThawSTUArray/reference")
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
