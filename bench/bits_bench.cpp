// kiv-core's bit helpers (population count, bit deposit and extract) beside the compiler's builtins
// on the same words: each helper is a call into the library that picks the processor's instruction
// at run time, each reference the instruction itself, inline.
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <cstdint>
#include <random>
#include <vector>

#include "cbits/hs_bits.h"

namespace {

// 4096 words per round: 32 KiB for each of src and mask.
constexpr size_t kWords = 4096;

// The words are made once with seed 1, so every run measures the same inputs.
struct Words {
  std::vector<uint64_t> src, mask;
  Words() : src(kWords), mask(kWords) {
    std::mt19937_64 rng(1);
    for (size_t i = 0; i < kWords; i++) {
      src[i] = rng();
      // A bit survives the AND of two independent random words with probability 1/2 × 1/2.
      mask[i] = rng() & rng();  // about a quarter of the bits set
    }
  }
};
const Words& words() {
  // A function-local static, built on first use and shared by all six benchmarks.
  static const Words w;
  return w;
}

// The references, compiled for the instructions (the build targets plain x86-64).
__attribute__((target("popcnt"))) uint64_t popcnt_builtin(const uint64_t* v, size_t n) {
  // The target attribute lets this one function use POPCNT while the rest stays plain x86-64, so
  // __builtin_popcountll becomes the instruction inline.
  uint64_t sum = 0;
  for (size_t i = 0; i < n; i++) sum += uint64_t(__builtin_popcountll(v[i]));
  return sum;
}
__attribute__((target("bmi2"))) uint64_t pdep_builtin(const uint64_t* s, const uint64_t* m,
                                                      size_t n) {
  uint64_t sum = 0;
  // Deposits the low bits of s at the positions set in m. For example, s = 0b11 and m = 0b1010
  // give 0b1010.
  for (size_t i = 0; i < n; i++) sum += _pdep_u64(s[i], m[i]);
  return sum;
}
__attribute__((target("bmi2"))) uint64_t pext_builtin(const uint64_t* s, const uint64_t* m,
                                                      size_t n) {
  uint64_t sum = 0;
  // Gathers the bits of s at the positions set in m into the low bits. For example, s = 0b1000 and
  // m = 0b1010 give 0b10.
  for (size_t i = 0; i < n; i++) sum += _pext_u64(s[i], m[i]);
  return sum;
}

// Only the first letter is checked: a name starting with 'p' asks for POPCNT, and anything else
// asks for BMI2. __builtin_cpu_init runs first so the CPU data is filled in before it is queried.
bool has(const char* feature) {
  __builtin_cpu_init();
  return feature[0] == 'p' ? __builtin_cpu_supports("popcnt") : __builtin_cpu_supports("bmi2");
}

void PopCntKiv(benchmark::State& state) {
  const Words& w = words();
  for (auto _ : state) {
    uint64_t sum = 0;
    // One helper call per word, summed so every result stays live.
    for (size_t i = 0; i < kWords; i++) sum += hs_popcnt64(w.src[i]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kWords));
}
void PopCntReference(benchmark::State& state) {
  // The check comes before any round runs; on a processor without the instruction, the benchmark
  // is marked skipped and returns before the loop.
  if (!has("popcnt")) return state.SkipWithError("no POPCNT");
  const Words& w = words();
  for (auto _ : state) benchmark::DoNotOptimize(popcnt_builtin(w.src.data(), kWords));
  state.SetItemsProcessed(int64_t(state.iterations() * kWords));
}
void PdepKiv(benchmark::State& state) {
  const Words& w = words();
  for (auto _ : state) {
    uint64_t sum = 0;
    for (size_t i = 0; i < kWords; i++) sum += hs_pdep64(w.src[i], w.mask[i]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kWords));
}
void PdepReference(benchmark::State& state) {
  if (!has("bmi2")) return state.SkipWithError("no BMI2");
  const Words& w = words();
  for (auto _ : state) benchmark::DoNotOptimize(pdep_builtin(w.src.data(), w.mask.data(), kWords));
  state.SetItemsProcessed(int64_t(state.iterations() * kWords));
}
void PextKiv(benchmark::State& state) {
  const Words& w = words();
  for (auto _ : state) {
    uint64_t sum = 0;
    for (size_t i = 0; i < kWords; i++) sum += hs_pext64(w.src[i], w.mask[i]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kWords));
}
void PextReference(benchmark::State& state) {
  if (!has("bmi2")) return state.SkipWithError("no BMI2");
  const Words& w = words();
  for (auto _ : state) benchmark::DoNotOptimize(pext_builtin(w.src.data(), w.mask.data(), kWords));
  state.SetItemsProcessed(int64_t(state.iterations() * kWords));
}

BENCHMARK(PopCntKiv)->Name("BM_PopCnt64/kiv");
BENCHMARK(PopCntReference)->Name("BM_PopCnt64/reference");
BENCHMARK(PdepKiv)->Name("BM_Pdep64/kiv");
BENCHMARK(PdepReference)->Name("BM_Pdep64/reference");
BENCHMARK(PextKiv)->Name("BM_Pext64/kiv");
BENCHMARK(PextReference)->Name("BM_Pext64/reference");

}  // namespace

BENCHMARK_MAIN();
