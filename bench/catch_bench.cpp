// Exception control on the success path beside plain C++: bracket against a RAII guard, catch
// against a try block that does not throw, mask against a guard that saves and sets a flag.  Each
// kiv case also reports the bytes it allocates per run (alloc_bytes), which should be 0.
#include <benchmark/benchmark.h>

#include "Control/Monad/Catch.hpp"
#include "Kiv/Tuple.hpp"
#include "rts/rts.hpp"

namespace {

using rts::Ref;
using rts::World;
namespace Catch = Control::Monad::Catch;
namespace Ex = Kiv::Internal::Exception;

constinit const rts::StaticObj<1> one_closure{&Kiv::Types::I_h_info.info, {1}};
const Ref kOne = RTS_TAGGED(one_closure, Kiv::Types::I_h_tag);

int64_t resources = 0;  // what the actions below change, so that they are not optimised away

Ref acquire(World) {
  ++resources;
  return kOne;
}
Ref release(Ref, World) {
  --resources;
  return Kiv::Tuple::Unit;
}
Ref use(Ref r, World) { return r; }
Ref action(World) {
  ++resources;
  return kOne;
}
Ref handler(Ref, World) { return kOne; }
Ref masked_body(Ref, World) { return action(World{}); }

// Runs an action `state.iterations()` times and reports the bytes allocated per run.
void run_kiv(benchmark::State& state, Ref act) {
  rts::run_io(act);  // the first run evaluates whatever the action was built from
  int64_t before = rts::allocation_counter();
  for (auto _ : state) benchmark::DoNotOptimize(rts::run_io(act));
  int64_t allocated = before - rts::allocation_counter();
  state.counters["alloc_bytes"] = double(allocated) / double(state.iterations());
}

// ---- bracket ------------------------------------------------------------------------------------

void BM_Bracket_kiv(benchmark::State& state) {
  rts::Root act(Catch::bracket(Kiv::Internal::Stack::emptyCallStack, Catch::MonadMask_IO,
                               RTS_FUN(acquire), RTS_FUN(release), RTS_FUN(use)));
  run_kiv(state, act.get());
}

[[gnu::noinline]] int64_t acquire_ref() { return ++resources; }
[[gnu::noinline]] void release_ref() { --resources; }
struct Guard {
  int64_t resource;
  Guard() : resource(acquire_ref()) {}
  ~Guard() { release_ref(); }
};
[[gnu::noinline]] int64_t use_ref(int64_t r) { return r; }

void BM_Bracket_reference(benchmark::State& state) {
  for (auto _ : state) {
    Guard g;
    benchmark::DoNotOptimize(use_ref(g.resource));
  }
}

// ---- catch --------------------------------------------------------------------------------------

void BM_Catch_kiv(benchmark::State& state) {
  rts::Root act(rts::apply(Catch::catch_(Catch::MonadCatch_IO),
                           Kiv::Internal::Stack::emptyCallStack, Ex::Exception_SomeException,
                           RTS_FUN(action), RTS_FUN(handler)));
  run_kiv(state, act.get());
}

[[gnu::noinline]] int64_t action_ref() { return ++resources; }

void BM_Catch_reference(benchmark::State& state) {
  for (auto _ : state) {
    try {
      benchmark::DoNotOptimize(action_ref());
    } catch (...) {
      benchmark::DoNotOptimize(resources);
    }
  }
}

// ---- mask ---------------------------------------------------------------------------------------

void BM_Mask_kiv(benchmark::State& state) {
  rts::Root act(rts::apply(Catch::mask(Catch::MonadMask_IO), Kiv::Internal::Stack::emptyCallStack,
                           RTS_FUN(masked_body)));
  run_kiv(state, act.get());
}

thread_local int mask_flag = 0;
struct MaskFlag {
  int saved;
  MaskFlag() : saved(mask_flag) { mask_flag = 2; }
  ~MaskFlag() { mask_flag = saved; }
};

void BM_Mask_reference(benchmark::State& state) {
  for (auto _ : state) {
    MaskFlag m;
    benchmark::DoNotOptimize(action_ref());
  }
}

}  // namespace

BENCHMARK(BM_Bracket_kiv)->Name("BM_Bracket/kiv");
BENCHMARK(BM_Bracket_reference)->Name("BM_Bracket/reference");
BENCHMARK(BM_Catch_kiv)->Name("BM_Catch/kiv");
BENCHMARK(BM_Catch_reference)->Name("BM_Catch/reference");
BENCHMARK(BM_Mask_kiv)->Name("BM_Mask/kiv");
BENCHMARK(BM_Mask_reference)->Name("BM_Mask/reference");

BENCHMARK_MAIN();
