// The native back end's multiplication, division and gcd against Boost's cpp_int, whose
// arithmetic is its own and not GMP's, on operands allocated once (2, 8 and 64 limbs).
#include <benchmark/benchmark.h>

#include <boost/multiprecision/cpp_int.hpp>
#include <random>
#include <string>

#include "Kiv/Num/Backend/Native.hpp"

namespace {

using boost::multiprecision::cpp_int;
using rts::Ref;
namespace WordArray = Kiv::Num::WordArray;
namespace Native = Kiv::Num::Backend::Native;

// Fills n limbs from rng and sets bit 63 of the top limb, so the number has exactly n significant
// limbs; n must be at least 1.
Ref random_array(std::mt19937_64& rng, int64_t n) {
  Ref a = WordArray::newWordArray_h(n);
  for (int64_t i = 0; i < n; i++) WordArray::limbs(a)[i] = rng();
  WordArray::limbs(a)[n - 1] |= uint64_t(1) << 63;
  return a;
}
// Limbs are folded from the highest index down, each shifted in as 64 bits, so index 0 is the
// least significant limb.
cpp_int big(Ref a) {
  cpp_int x;
  for (int64_t i = WordArray::wordArraySize_h(a) - 1; i >= 0; i--)
    x = (x << 64) | WordArray::limbs(a)[i];
  return x;
}

// a and b of n limbs (a's top limb below b's, so a < b), wide of 2n limbs.
struct Operands {
  Ref a, b, wide, out, q, r;
  int64_t n;
  explicit Operands(int64_t limbs) : n(limbs) {
    // Seeding with the limb count gives each size the same operands on every run.
    std::mt19937_64 rng{uint64_t(limbs)};
    a = random_array(rng, n);
    b = random_array(rng, n);
    // Clearing a's top bit while b keeps it makes a < b with both still n limbs wide.
    WordArray::limbs(a)[n - 1] >>= 1;
    wide = random_array(rng, 2 * n);
    // out holds 2n + 1 limbs, room for an n-by-n product, and is also reused for the gcd result.
    out = WordArray::newWordArray_h(2 * n + 1);
    // A 2n-limb number divided by an n-limb one needs at most n + 1 quotient limbs.
    q = WordArray::newWordArray_h(n + 1);
    r = WordArray::newWordArray_h(n);
  }
};

void mul_kiv(benchmark::State& state) {
  Operands o(state.range(0));
  for (auto _ : state) {
    Native::bignat_mul(o.out, o.a, o.b);
    benchmark::DoNotOptimize(WordArray::limbs(o.out)[0]);
  }
}
void mul_reference(benchmark::State& state) {
  Operands o(state.range(0));
  cpp_int x = big(o.a), y = big(o.b), z;
  for (auto _ : state) {
    z = x * y;
    benchmark::DoNotOptimize(z);
  }
}

// 2n limbs by n limbs, quotient and remainder.
void quotrem_kiv(benchmark::State& state) {
  Operands o(state.range(0));
  for (auto _ : state) {
    // r's size is set back to n before each call so every round starts from the same state.
    WordArray::mwaSetSize_h(o.r, o.n);
    Native::bignat_quotrem(o.q, o.r, o.wide, o.b);
    benchmark::DoNotOptimize(WordArray::limbs(o.q)[0]);
  }
}
void quotrem_reference(benchmark::State& state) {
  Operands o(state.range(0));
  cpp_int x = big(o.wide), y = big(o.b), q, r;
  for (auto _ : state) {
    boost::multiprecision::divide_qr(x, y, q, r);
    benchmark::DoNotOptimize(q);
    benchmark::DoNotOptimize(r);
  }
}

void gcd_kiv(benchmark::State& state) {
  Operands o(state.range(0));
  for (auto _ : state) {
    WordArray::mwaSetSize_h(o.out, o.n);
    // The larger operand b goes first, matching gcd(x, y) on the reference side.
    Native::bignat_gcd(o.out, o.b, o.a);
    benchmark::DoNotOptimize(WordArray::limbs(o.out)[0]);
  }
}
void gcd_reference(benchmark::State& state) {
  Operands o(state.range(0));
  cpp_int x = big(o.b), y = big(o.a), g;
  for (auto _ : state) {
    g = gcd(x, y);
    benchmark::DoNotOptimize(g);
  }
}

// Runs at static initialisation, before BENCHMARK_MAIN's main, registering 18 benchmarks: three
// operations, three sizes, kiv and reference each.
[[maybe_unused]] const bool registered = [] {
  struct Pair {
    const char* name;
    void (*kiv)(benchmark::State&);
    void (*reference)(benchmark::State&);
  };
  const Pair pairs[] = {{"NativeMul", mul_kiv, mul_reference},
                        {"NativeQuotRem", quotrem_kiv, quotrem_reference},
                        {"NativeGcd", gcd_kiv, gcd_reference}};
  for (const Pair& p : pairs)
    for (int64_t n : {2, 8, 64}) {
      std::string base = std::string("BM_") + p.name + "Limbs" + std::to_string(n);
      // The limb count is passed as Arg and read back through state.range(0).
      benchmark::RegisterBenchmark((base + "/kiv").c_str(), p.kiv)->Arg(n);
      benchmark::RegisterBenchmark((base + "/reference").c_str(), p.reference)->Arg(n);
    }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
