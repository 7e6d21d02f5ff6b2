// Comparing two equal strings held as character lists, beside std::u32string comparison.
#include <benchmark/benchmark.h>

#include <string>

#include "Kiv/Classes.hpp"

namespace {

using rts::Ref;

// Two equal strings of n characters, cells and boxes apart, and the same text as two u32strings.
struct Strings {
  rts::Root x, y;
  std::u32string a, b;

  explicit Strings(size_t n) {
    for (size_t i = 0; i < n; i++) a.push_back(char32_t(0x20 + i % 0x7000));
    b = a;
    x.set(build());
    y.set(build());
  }
  Ref build() const {
    Ref list = Kiv::Types::Nil;
    for (size_t i = a.size(); i-- > 0;) list = Kiv::Types::op_colon(Kiv::Types::C_h(a[i]), list);
    return list;
  }
};

constexpr size_t kShort = 16, kLong = 1 << 20;

const Strings& strings(size_t n) {
  static const Strings long_strings(kLong), short_strings(kShort);
  return n == kShort ? short_strings : long_strings;
}

void set_items(benchmark::State& state, size_t n) {
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}

// Eq [Char] ==, called directly.
template <size_t N>
void StringEqualKiv(benchmark::State& state) {
  const Strings& s = strings(N);
  for (auto _ : state)
    benchmark::DoNotOptimize(Kiv::Classes::Eq_List_Char_op_eq_eq(s.x.get(), s.y.get()));
  set_items(state, N);
}
// The same through the record, as generic code calls it.
template <size_t N>
void StringEqualRecordKiv(benchmark::State& state) {
  const Strings& s = strings(N);
  Ref eq = Kiv::Classes::op_eq_eq(Kiv::Classes::Eq_List_Char);
  for (auto _ : state) benchmark::DoNotOptimize(rts::apply(eq, s.x.get(), s.y.get()));
  set_items(state, N);
}
// Eq [a] built from Eq Char: one element-record call per character.
template <size_t N>
void StringEqualGenericKiv(benchmark::State& state) {
  const Strings& s = strings(N);
  rts::Root record(Kiv::Classes::Eq_List(Kiv::Classes::Eq_Char));
  for (auto _ : state)
    benchmark::DoNotOptimize(
        rts::apply(Kiv::Classes::op_eq_eq(record.get()), s.x.get(), s.y.get()));
  set_items(state, N);
}
template <size_t N>
void StringEqualReference(benchmark::State& state) {
  const Strings& s = strings(N);
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.a.data());
    benchmark::DoNotOptimize(s.a == s.b);
  }
  set_items(state, N);
}

// Ord [Char] compare on two equal strings: the whole length, as for ==.
template <size_t N>
void StringCompareKiv(benchmark::State& state) {
  const Strings& s = strings(N);
  for (auto _ : state)
    benchmark::DoNotOptimize(Kiv::Classes::Ord_List_Char_compare(s.x.get(), s.y.get()));
  set_items(state, N);
}
template <size_t N>
void StringCompareReference(benchmark::State& state) {
  const Strings& s = strings(N);
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.a.data());
    benchmark::DoNotOptimize(s.a.compare(s.b));
  }
  set_items(state, N);
}

// Every case has its own reference, so that tools/bench_report.py pairs them by name.
template <size_t N>
void StringEqualRecordReference(benchmark::State& state) {
  StringEqualReference<N>(state);
}
template <size_t N>
void StringEqualGenericReference(benchmark::State& state) {
  StringEqualReference<N>(state);
}

#define KIV_PAIR(Case, n)                                            \
  BENCHMARK_TEMPLATE(Case##Kiv, n)->Name("BM_" #Case "_" #n "/kiv"); \
  BENCHMARK_TEMPLATE(Case##Reference, n)->Name("BM_" #Case "_" #n "/reference")

KIV_PAIR(StringEqual, 16);
KIV_PAIR(StringEqual, 1048576);
KIV_PAIR(StringEqualRecord, 1048576);
KIV_PAIR(StringEqualGeneric, 1048576);
KIV_PAIR(StringCompare, 1048576);

}  // namespace

BENCHMARK_MAIN();
