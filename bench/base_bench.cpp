// kiv-base's exception paths beside plain C++: a try that catches nothing, and a raise caught one
// frame up.
#include <benchmark/benchmark.h>

#include <stdexcept>

#include "Kiv/Internal/Exception.hpp"
#include "rts/rts.hpp"

namespace {

using rts::Ref;
using rts::World;
namespace Ex = Kiv::Internal::Exception;
namespace KT = Kiv::Types;

// Call-site record for the throwIO in raises below, which passes site_stack.
KIV_CALL_SITE(site, "throwIO", "kiv-bench", "Bench", "bench/base_bench", 1, 1, 1, 8);

// ---- (a) try around an action that returns ------------------------------------------------------

Ref returns(World) { return KT::True; }

// try_ with SomeException wraps an action that just returns True, so only entering and leaving the
// handler is timed.
void BM_TryNoRaise_kiv(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(Ex::try_(Ex::Exception_SomeException, RTS_FUN(returns), World{}));
}

// noinline together with DoNotOptimize keeps a real call inside the try, so the compiler cannot
// prove that nothing throws and remove the handler.
__attribute__((noinline)) int returns_reference(int x) {
  benchmark::DoNotOptimize(x);
  return x;
}

void BM_TryNoRaise_reference(benchmark::State& state) {
  for (auto _ : state) {
    int r;
    try {
      r = returns_reference(1);
    } catch (const std::exception&) {
      r = 0;
    }
    benchmark::DoNotOptimize(r);
  }
}

BENCHMARK(BM_TryNoRaise_kiv)->Name("BM_TryNoRaise/kiv");
BENCHMARK(BM_TryNoRaise_reference)->Name("BM_TryNoRaise/reference");

// ---- (b) throwIO caught one frame up ------------------------------------------------------------

Ref raises(World w) {
  // Raises an ErrorCall built from Nil. BM_ThrowCatch_kiv passes Exception_ErrorCall to try_, so
  // the exception is caught one frame up.
  return Ex::throwIO(site_stack, Ex::Exception_ErrorCall, Ex::ErrorCall(KT::Nil), w);
}

void BM_ThrowCatch_kiv(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(Ex::try_(Ex::Exception_ErrorCall, RTS_FUN(raises), World{}));
}

__attribute__((noinline)) int raises_reference(int x) {
  benchmark::DoNotOptimize(x);
  // Each round constructs a runtime_error with its message and unwinds one frame to the catch in
  // BM_ThrowCatch_reference.
  throw std::runtime_error("boom");
}

void BM_ThrowCatch_reference(benchmark::State& state) {
  for (auto _ : state) {
    int r;
    try {
      r = raises_reference(1);
    } catch (const std::runtime_error&) {
      r = 0;
    }
    benchmark::DoNotOptimize(r);
  }
}

BENCHMARK(BM_ThrowCatch_kiv)->Name("BM_ThrowCatch/kiv");
BENCHMARK(BM_ThrowCatch_reference)->Name("BM_ThrowCatch/reference");

}  // namespace

BENCHMARK_MAIN();
