// The heap inspector: describing live objects, and decoding a stack snapshot, beside a plain C++
// copy of their info records and words.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Kiv/Exts/Heap.hpp"
#include "Kiv/Exts/Stack.hpp"
#include "Kiv/Internal/StackSnapshot.hpp"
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

// ---- decodeStack of a snapshot of 10^4 frames, every frame forced
// --------------------------------

constexpr int64_t kFrames = 10'000;

// A snapshot taken under 10^4 - 1 nested evaluations: as many update frames, over a few chunks.
Ref snapshot_at(int64_t depth) {
  if (depth > 1) return rts::eval(rts::thunk<snapshot_at>(depth - 1));
  return Kiv::Internal::StackSnapshot::cloneMyStack(rts::World{});
}
Ref deep_snapshot() {
  static rts::Root root(rts::eval(rts::thunk<snapshot_at>(kFrames - 1)));
  return root.get();
}

void BM_DecodeStack_kiv(benchmark::State& state) {
  Ref snapshot = deep_snapshot();
  int64_t frames = 0;
  for (auto _ : state) {
    Ref stack = rts::eval(Kiv::Exts::Stack::decodeStack(snapshot, rts::World{}));
    frames = 0;
    for (Ref l = rts::eval(Kiv::Exts::Heap::Closures::ssc_stack(stack));
         rts::con_number(l) == Kiv::Types::op_colon_con; l = rts::eval(rts::field(l.obj(), 1))) {
      benchmark::DoNotOptimize(rts::eval(rts::field(l.obj(), 0)));
      frames++;
    }
  }
  state.SetItemsProcessed(state.iterations() * frames);
}

// The reference: each frame's info record read and its words copied into a vector, chunk by chunk
// through the underflow frames.
void BM_DecodeStack_reference(benchmark::State& state) {
  auto* top =
      reinterpret_cast<const rts::Stack*>(rts::field(rts::eval(deep_snapshot()).obj(), 0).obj());
  int64_t frames = 0;
  for (auto _ : state) {
    frames = 0;
    for (const rts::Stack* s = top; s != nullptr;) {
      const rts::Stack* next = nullptr;
      const rts::Word* end = reinterpret_cast<const rts::Word*>(s + 1) + s->stack_size;
      for (const rts::Word* sp = s->sp; sp < end;) {
        auto* info = reinterpret_cast<const rts::Info*>(sp[0]);
        const rts::StdInfo& record = info->std();
        size_t n = 1 + (info->layout_word() & 0x3f);
        Copy c{record.ptrs, record.nptrs, record.type, record.srt, {}};
        c.words.assign(sp, sp + n);
        benchmark::DoNotOptimize(c.words.data());
        if (record.type == rts::UNDERFLOW_FRAME) next = reinterpret_cast<const rts::Stack*>(sp[1]);
        sp += n;
        frames++;
      }
      s = next;
    }
  }
  state.SetItemsProcessed(state.iterations() * frames);
}

BENCHMARK(BM_DecodeStack_kiv)->Name("BM_DecodeStack/kiv");
BENCHMARK(BM_DecodeStack_reference)->Name("BM_DecodeStack/reference");

}  // namespace

BENCHMARK_MAIN();
