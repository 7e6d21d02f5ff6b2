// Byte-array copy, compare and fill wrappers beside memcpy, memcmp and memset at 4 KiB and 1 MiB;
// boxed array element reads and writes (with the write barrier) beside a std::vector.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Kiv/PrimopWrappers.hpp"
#include "Kiv/Types.hpp"
#include "rts/rts.hpp"

namespace {

using namespace Kiv::PrimopWrappers;
using rts::Ref;
using rts::World;

// ---- Bytes --------------------------------------------------------------------------------------

// A byte array of n bytes 7, kept alive by a root for the whole run.
Ref filled(int64_t n) {
  Ref a = newByteArray_h(n, World{});
  // Writes through the raw contents pointer, outside any timed loop.
  std::memset(rts::byte_array_contents(a), 7, size_t(n));
  return a;
}
// Two same-sized byte arrays, each held by a root for as long as this struct lives.
struct ByteArrays {
  rts::Root a, b;
  explicit ByteArrays(int64_t n) : a(filled(n)), b(filled(n)) {}
};

// The reference buffers are filled with 7, like the byte arrays, so both compare cases read two
// equal ranges all the way to the end.
struct Buffers {
  std::vector<uint8_t> a, b;
  explicit Buffers(int64_t n) : a(size_t(n), 7), b(size_t(n), 7) {}
};

template <int64_t n>
void BM_CopyBytes_kiv(benchmark::State& state) {
  ByteArrays arrays(n);
  Ref src = arrays.a.get(), dst = arrays.b.get();
  for (auto _ : state) {
    copyByteArray_h(src, 0, dst, 0, n, World{});
    // ClobberMemory makes the compiler treat all memory as read and written, so the copy is not
    // dropped or merged across rounds.
    benchmark::ClobberMemory();
  }
  // Counts n bytes per round; for example, 4096 bytes over 1,000,000 rounds is 4,096,000,000
  // bytes.
  state.SetBytesProcessed(state.iterations() * n);
}
template <int64_t n>
void BM_CopyBytes_reference(benchmark::State& state) {
  Buffers buffers(n);
  for (auto _ : state) {
    std::memcpy(buffers.b.data(), buffers.a.data(), size_t(n));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * n);
}

template <int64_t n>
void BM_CompareBytes_kiv(benchmark::State& state) {
  ByteArrays arrays(n);
  Ref a = arrays.a.get(), b = arrays.b.get();
  // The two arrays hold equal bytes, so the comparison reads all n bytes before returning.
  for (auto _ : state) benchmark::DoNotOptimize(compareByteArrays_h(a, 0, b, 0, n));
  state.SetBytesProcessed(state.iterations() * n);
}
template <int64_t n>
void BM_CompareBytes_reference(benchmark::State& state) {
  Buffers buffers(n);
  const uint8_t* a = buffers.a.data();
  const uint8_t* b = buffers.b.data();
  for (auto _ : state) {
    // Hiding the pointer from the optimiser keeps memcmp of two fixed buffers from being hoisted
    // out of the loop or folded to a constant.
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(std::memcmp(a, b, size_t(n)));
  }
  state.SetBytesProcessed(state.iterations() * n);
}

template <int64_t n>
void BM_FillBytes_kiv(benchmark::State& state) {
  ByteArrays arrays(n);
  Ref a = arrays.a.get();
  for (auto _ : state) {
    // After the first round the array already holds 0x5A, and each later round writes the same
    // bytes again.
    setByteArray_h(a, 0, n, 0x5A, World{});
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * n);
}
template <int64_t n>
void BM_FillBytes_reference(benchmark::State& state) {
  Buffers buffers(n);
  for (auto _ : state) {
    std::memset(buffers.a.data(), 0x5A, size_t(n));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * n);
}

// For each operation, registers kiv and reference benchmarks at 4096 bytes and at 1 << 20 =
// 1,048,576 bytes. For example, CopyBytes gives BM_CopyBytes4KiB/kiv through
// BM_CopyBytes1MiB/reference.
#define BYTES_PAIR(name)                                                      \
  BENCHMARK(BM_##name##_kiv<4096>)->Name("BM_" #name "4KiB/kiv");             \
  BENCHMARK(BM_##name##_reference<4096>)->Name("BM_" #name "4KiB/reference"); \
  BENCHMARK(BM_##name##_kiv<(1 << 20)>)->Name("BM_" #name "1MiB/kiv");        \
  BENCHMARK(BM_##name##_reference<(1 << 20)>)->Name("BM_" #name "1MiB/reference");
BYTES_PAIR(CopyBytes)
BYTES_PAIR(CompareBytes)
BYTES_PAIR(FillBytes)

// ---- Boxed array elements -----------------------------------------------------------------------

constexpr int64_t kElements = 4096;

// Writes every element (with the barrier: header and card), then reads them all back.
void BM_ArrayElements_kiv(benchmark::State& state) {
  // 4096 elements, all Nil at first, rooted for the whole run.
  rts::Root kept(newArray_h(kElements, Kiv::Types::Nil, World{}));
  Ref a = kept.get();
  Ref values[2] = {Kiv::Types::Nil, Kiv::Types::True};
  for (auto _ : state) {
    // i & 1 picks Nil for even indices and True for odd ones, so every round stores the same
    // pattern through the barrier.
    for (int64_t i = 0; i < kElements; i++) writeArray_h(a, i, values[i & 1], World{});
    rts::Word sum = 0;
    // Sums the raw bits of each element so the reads cannot be dropped; the sum itself has no
    // meaning.
    for (int64_t i = 0; i < kElements; i++) sum += readArray_h(a, i, World{}).bits;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kElements);
}
void BM_ArrayElements_reference(benchmark::State& state) {
  std::vector<rts::Word> v(kElements);
  rts::Word values[2] = {Kiv::Types::Nil.bits, Kiv::Types::True.bits};
  for (auto _ : state) {
    rts::Word* p = v.data();
    // Hiding the vector's pointer keeps the compiler from folding the stores straight into the
    // sum.
    benchmark::DoNotOptimize(p);
    for (int64_t i = 0; i < kElements; i++) p[i] = values[i & 1];
    // Forces the stores to memory before the reads, so the reference does the same stores and
    // loads as the kiv case, without a barrier.
    benchmark::ClobberMemory();
    rts::Word sum = 0;
    for (int64_t i = 0; i < kElements; i++) sum += p[i];
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_ArrayElements_kiv)->Name("BM_ArrayElements/kiv");
BENCHMARK(BM_ArrayElements_reference)->Name("BM_ArrayElements/reference");

}  // namespace

BENCHMARK_MAIN();
