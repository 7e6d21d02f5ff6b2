// The back end's addition, multiplication and division against the same GMP limb routines called
// directly, on operands allocated once (2, 8, 64 and 1024 limbs).
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <random>
#include <string>
#include <vector>

#include "Kiv/Num/Backend.hpp"

namespace {

using rts::Ref;
namespace WordArray = Kiv::Num::WordArray;
namespace Backend = Kiv::Num::Backend;

// Fills n limbs from the generator, then sets the top bit of the highest limb so the value is
// exactly n limbs long with a nonzero top limb. n must be at least 1, since limb n - 1 is written.
Ref random_array(std::mt19937_64& rng, int64_t n) {
  Ref a = WordArray::newWordArray_h(n);
  for (int64_t i = 0; i < n; i++) WordArray::limbs(a)[i] = rng();
  WordArray::limbs(a)[n - 1] |= uint64_t(1) << 63;
  return a;
}

// Holds the inputs and outputs for one size, built before the timed loop. The generator is seeded
// with the limb count, so each run at a given size sees the same numbers. out has 2n + 1 limbs,
// room for a 2n-limb product; q has n + 1 limbs for a 2n-by-n quotient; r has n limbs.
struct Operands {
  Ref a, b, wide, out, q, r;
  int64_t n;
  explicit Operands(int64_t limbs) : n(limbs) {
    std::mt19937_64 rng{uint64_t(limbs)};
    a = random_array(rng, n);
    b = random_array(rng, n);
    wide = random_array(rng, 2 * n);
    out = WordArray::newWordArray_h(2 * n + 1);
    q = WordArray::newWordArray_h(n + 1);
    r = WordArray::newWordArray_h(n);
  }
};

// Both operands have their top bit set, so the sum always carries into the output's top limb and
// the output keeps its size from one round to the next.
void add_kiv(benchmark::State& state) {
  Operands o(state.range(0));
  // The size is set once, before the loop, to n + 1 limbs: the width of an n-limb sum with its
  // carry.
  WordArray::mwaSetSize_h(o.out, o.n + 1);
  for (auto _ : state) {
    Backend::bignat_add(o.out, o.a, o.b);
    benchmark::DoNotOptimize(WordArray::limbs(o.out)[0]);
  }
}
void add_reference(benchmark::State& state) {
  Operands o(state.range(0));
  mp_limb_t* out = WordArray::limbs(o.out);
  for (auto _ : state) {
    // mpn_add returns the carry out of the top limb. Storing it in limb n gives the same n +
    // 1-limb result the back end writes. With both top bits set, that carry is 1 every round.
    out[o.n] = mpn_add(out, WordArray::limbs(o.a), o.n, WordArray::limbs(o.b), o.n);
    benchmark::DoNotOptimize(out[0]);
  }
}

void mul_kiv(benchmark::State& state) {
  Operands o(state.range(0));
  for (auto _ : state) {
    Backend::bignat_mul(o.out, o.a, o.b);
    benchmark::DoNotOptimize(WordArray::limbs(o.out)[0]);
  }
}
void mul_reference(benchmark::State& state) {
  Operands o(state.range(0));
  for (auto _ : state) {
    // mpn_mul writes limbs 0 to 2n - 1 of out, and limb 2n is left as it was.
    mpn_mul(WordArray::limbs(o.out), WordArray::limbs(o.a), o.n, WordArray::limbs(o.b), o.n);
    benchmark::DoNotOptimize(WordArray::limbs(o.out)[0]);
  }
}

// 2n limbs by n limbs, quotient and remainder.
void quotrem_kiv(benchmark::State& state) {
  Operands o(state.range(0));
  for (auto _ : state) {
    Backend::bignat_quotrem(o.q, o.r, o.wide, o.a);
    benchmark::DoNotOptimize(WordArray::limbs(o.q)[0]);
  }
}
void quotrem_reference(benchmark::State& state) {
  Operands o(state.range(0));
  for (auto _ : state) {
    // The third argument is GMP's qxn, which must be 0. The dividend is wide, with 2n limbs, and
    // the divisor is a, with n limbs; a's top limb is nonzero, as mpn_tdiv_qr requires.
    mpn_tdiv_qr(WordArray::limbs(o.q), WordArray::limbs(o.r), 0, WordArray::limbs(o.wide), 2 * o.n,
                WordArray::limbs(o.a), o.n);
    benchmark::DoNotOptimize(WordArray::limbs(o.q)[0]);
  }
}

// The quotient alone: the back end finds scratch room for the remainder itself.
void quot_kiv(benchmark::State& state) {
  Operands o(state.range(0));
  for (auto _ : state) {
    Backend::bignat_quot(o.q, o.wide, o.a);
    benchmark::DoNotOptimize(WordArray::limbs(o.q)[0]);
  }
}
void quot_reference(benchmark::State& state) {
  Operands o(state.range(0));
  // The remainder goes to a vector allocated once, outside the loop, so the reference pays nothing
  // per round for it.
  std::vector<mp_limb_t> r(size_t(o.n));
  for (auto _ : state) {
    mpn_tdiv_qr(WordArray::limbs(o.q), r.data(), 0, WordArray::limbs(o.wide), 2 * o.n,
                WordArray::limbs(o.a), o.n);
    benchmark::DoNotOptimize(WordArray::limbs(o.q)[0]);
  }
}

// Registers the benchmarks during static initialisation, before BENCHMARK_MAIN's main runs. Four
// operations at four sizes, each with a kiv and a reference entry, give 32 benchmarks. For
// example, "Mul" with n = 64 yields BM_MulLimbs64/kiv and BM_MulLimbs64/reference, each passed 64
// as range(0).
[[maybe_unused]] const bool registered = [] {
  struct Pair {
    const char* name;
    void (*kiv)(benchmark::State&);
    void (*reference)(benchmark::State&);
  };
  const Pair pairs[] = {{"Add", add_kiv, add_reference},
                        {"Mul", mul_kiv, mul_reference},
                        {"QuotRem", quotrem_kiv, quotrem_reference},
                        {"Quot", quot_kiv, quot_reference}};
  for (const Pair& p : pairs)
    for (int64_t n : {2, 8, 64, 1024}) {
      std::string base = std::string("BM_") + p.name + "Limbs" + std::to_string(n);
      benchmark::RegisterBenchmark((base + "/kiv").c_str(), p.kiv)->Arg(n);
      benchmark::RegisterBenchmark((base + "/reference").c_str(), p.reference)->Arg(n);
    }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
