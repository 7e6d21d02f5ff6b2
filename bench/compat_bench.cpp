// The older big-integer interface against the kiv-arith operations it wraps, called directly on
// the same 8-limb values: the wrappers' cost over the operation (opening the boxes, one box for
// the result, the conversions of the modular power).
#include <benchmark/benchmark.h>

#include <random>

#include "Kiv/Integer/GMP/Internals.hpp"
#include "Kiv/Num/Integer.hpp"
#include "Kiv/Num/Natural.hpp"

namespace {

using rts::Ref;
namespace GMPInternals = Kiv::Integer::GMP::Internals;
namespace BigNat = Kiv::Num::BigNat;
namespace Integer = Kiv::Num::Integer;
namespace WordArray = Kiv::Num::WordArray;

constexpr int64_t kLimbs = 8;

Ref random_magnitude(std::mt19937_64& rng) {
  Ref a = WordArray::newWordArray_h(kLimbs);
  for (int64_t i = 0; i < kLimbs; i++) WordArray::limbs(a)[i] = rng();
  WordArray::limbs(a)[kLimbs - 1] |= uint64_t(1) << 63;
  return a;
}

// Magnitudes a and b (boxed A and B), the integers x = -a and y = b, an exponent e and an odd
// modulus m (an Integer for the older interface, its Natural for kiv-arith).
struct Operands {
  Ref a, b, A, B, x, y, e, m, m_natural;
  Operands() {
    std::mt19937_64 rng(8);
    a = random_magnitude(rng);
    b = random_magnitude(rng);
    Ref me = random_magnitude(rng), mm = random_magnitude(rng);
    WordArray::limbs(mm)[0] |= 1;
    A = BigNat::BN_h(a);
    B = BigNat::BN_h(b);
    x = Integer::integerFromBigNatNeg_h(a);
    y = Integer::integerFromBigNat_h(b);
    e = Integer::integerFromBigNat_h(me);
    m = Integer::integerFromBigNat_h(mm);
    m_natural = Kiv::Num::Natural::naturalFromBigNat_h(mm);
  }
};

enum Op { kPlus, kTimes, kGcd, kPowMod };

template <Op O>
void wrapper(benchmark::State& state) {
  Operands o;
  for (auto _ : state) {
    Ref r;
    if constexpr (O == kPlus) r = GMPInternals::plusBigNat(o.A, o.B);
    if constexpr (O == kTimes) r = GMPInternals::timesBigNat(o.A, o.B);
    if constexpr (O == kGcd) r = GMPInternals::gcdInteger(o.x, o.y);
    if constexpr (O == kPowMod) r = GMPInternals::powModInteger(o.x, o.e, o.m);
    benchmark::DoNotOptimize(r);
  }
}

template <Op O>
void direct(benchmark::State& state) {
  Operands o;
  for (auto _ : state) {
    Ref r;
    if constexpr (O == kPlus) r = BigNat::bigNatAdd(o.a, o.b);
    if constexpr (O == kTimes) r = BigNat::bigNatMul(o.a, o.b);
    if constexpr (O == kGcd) r = Integer::integerGcd(o.x, o.y);
    if constexpr (O == kPowMod)
      r = rts::eval(std::get<1>(Integer::integerPowMod_h(o.x, o.e, o.m_natural)));
    benchmark::DoNotOptimize(r);
  }
}

BENCHMARK(wrapper<kPlus>)->Name("BM_PlusBigNat/kiv");
BENCHMARK(direct<kPlus>)->Name("BM_PlusBigNat/reference");
BENCHMARK(wrapper<kTimes>)->Name("BM_TimesBigNat/kiv");
BENCHMARK(direct<kTimes>)->Name("BM_TimesBigNat/reference");
BENCHMARK(wrapper<kGcd>)->Name("BM_GcdInteger/kiv");
BENCHMARK(direct<kGcd>)->Name("BM_GcdInteger/reference");
BENCHMARK(wrapper<kPowMod>)->Name("BM_PowModInteger/kiv")->Unit(benchmark::kMicrosecond);
BENCHMARK(direct<kPowMod>)->Name("BM_PowModInteger/reference")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
