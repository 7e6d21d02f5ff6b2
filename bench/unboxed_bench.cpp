// Unboxed arrays of 1-, 2-, 4- and 8-byte elements and of Bool, at 10^3 and 10^7 elements, beside
// std::vector: the typed element loop, reads and writes through the records (a box per read),
// filled allocation, Bool bit set and test, and copy-and-update of 10 elements.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Data/Array/Base/Unboxed.hpp"
#include "Data/Array/Base/UnboxedFrame.hpp"
#include "Data/Array/Base/UnboxedOps.hpp"
#include "Kiv/Internal/Ix.hpp"
#include "Kiv/Internal/Record.hpp"
#include "Kiv/Internal/Types.hpp"
#include "Kiv/Tuple.hpp"
#include "Kiv/Types.hpp"
#include "rts/rts.hpp"

namespace {

using rts::Ref;
using rts::World;
namespace A = Data::Array::Base;
namespace row = Data::Array::Base::unboxed::row;

// The index record of Int: only allocation uses it.
Ref ix() { return Kiv::Internal::Ix::Ix_Int; }
// Bounds (0, n - 1) give exactly n elements, so n = 1000 gives (0, 999); n must be at least 1.
Ref bounds(int64_t n) { return Kiv::Tuple::Tuple2(Kiv::Types::I_h(0), Kiv::Types::I_h(n - 1)); }

// The element types: row, records, a box of value v, the raw type beside std::vector.
template <class Row, class T>
struct Type {
  using R = Row;
  using Raw = T;
};
// box truncates v to the element's width: W8::box(300) holds 300 mod 256 = 44.
struct W8 : Type<row::Word8, uint8_t> {
  static Ref marray() { return A::MArray_STUArray_Word8_ST; }
  static Ref iarray() { return A::IArray_UArray_Word8; }
  static Ref box(uint64_t v) { return Kiv::Internal::Types::W8_h(uint8_t(v)); }
};
struct W16 : Type<row::Word16, uint16_t> {
  static Ref marray() { return A::MArray_STUArray_Word16_ST; }
  static Ref iarray() { return A::IArray_UArray_Word16; }
  static Ref box(uint64_t v) { return Kiv::Internal::Types::W16_h(uint16_t(v)); }
};
struct W32 : Type<row::Word32, uint32_t> {
  static Ref marray() { return A::MArray_STUArray_Word32_ST; }
  static Ref iarray() { return A::IArray_UArray_Word32; }
  static Ref box(uint64_t v) { return Kiv::Internal::Types::W32_h(uint32_t(v)); }
};
struct W64 : Type<row::Word64, uint64_t> {
  static Ref marray() { return A::MArray_STUArray_Word64_ST; }
  static Ref iarray() { return A::IArray_UArray_Word64; }
  static Ref box(uint64_t v) { return Kiv::Internal::Types::W64_h(v); }
};
// Bits has no R or Raw, so it fits only the templates that never name E::R or E::Raw
// (BM_NewArray_kiv and BM_Replace10_kiv); box keeps the low bit, so box(3) is True and box(0) is
// False.
struct Bits {
  static Ref marray() { return A::MArray_STUArray_Bool_ST; }
  static Ref iarray() { return A::IArray_UArray_Bool; }
  static Ref box(uint64_t v) { return Kiv::Types::box_bool(v & 1); }
};

template <class E>
Ref new_array(int64_t n, uint64_t v) {
  // The MArray record is called with three arguments (index record, bounds, boxed initial value),
  // and run executes the result.
  return Kiv::Internal::call(E::marray(), 3, ix(), bounds(n), E::box(v));
}
Ref run(Ref action) { return rts::run_io(action); }

// ---- The typed loop: a[k] += 1 over every element -----------------------------------------------

template <class E, int64_t n>
void BM_TypedLoop_kiv(benchmark::State& state) {
  // The array stays in a Root for the whole run, because ba points at its bytes and the loop
  // writes them directly.
  rts::Root arr(run(new_array<E>(n, 1)));
  Ref ba = A::unboxed::frame::bytes(rts::eval(arr.get()).obj());
  for (auto _ : state) {
    // The cast back to Raw wraps at the element's width: a Word8 starting at 1 reads 0 again after
    // 255 iterations.
    for (int64_t k = 0; k < n; ++k) E::R::write(ba, k, typename E::R::Raw(E::R::read(ba, k) + 1));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
template <class E, int64_t n>
void BM_TypedLoop_reference(benchmark::State& state) {
  std::vector<typename E::Raw> a(static_cast<size_t>(n), 1);
  // The data pointer is read once: a store of a byte may alias the vector's own pointer, so
  // a[k] in the loop would reload it on every element.
  typename E::Raw* p = a.data();
  for (auto _ : state) {
    // The same wrap as the kiv loop, so both sides do identical arithmetic.
    for (int64_t k = 0; k < n; ++k) p[k] = typename E::Raw(p[k] + 1);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// ---- Through the records: unsafeRead (a box per read) and unsafeWrite of the same box -----------

template <class E, int64_t n>
void BM_RecordLoop_kiv(benchmark::State& state) {
  rts::Root arr(run(new_array<E>(n, 1)));
  Ref a = rts::eval(arr.get());
  // Fields 6 and 7 of the MArray record are looked up once, outside the timed loop, then applied
  // as read (index, array, offset, world) and write (the same plus the value).
  Ref read = Kiv::Internal::select(E::marray(), 6), write = Kiv::Internal::select(E::marray(), 7);
  Ref i = ix();
  for (auto _ : state) {
    for (int64_t k = 0; k < n; ++k) {
      // Each offset is boxed afresh and each read returns a box, so those allocations are part of
      // what is timed.
      Ref off = Kiv::Types::I_h(k);
      Ref v = rts::apply(read, i, a, off, World{});
      (void)rts::apply(write, i, a, off, v, World{});
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
template <class E, int64_t n>
void BM_RecordLoop_reference(benchmark::State& state) {
  std::vector<typename E::Raw> a(static_cast<size_t>(n), 1);
  for (auto _ : state) {
    for (int64_t k = 0; k < n; ++k) {
      typename E::Raw v = a[size_t(k)];
      // Without this, the compiler could fold reading an element and storing it back into no work
      // at all.
      benchmark::DoNotOptimize(v);
      a[size_t(k)] = v;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// ---- newArray -----------------------------------------------------------------------------------

template <class E, int64_t n>
void BM_NewArray_kiv(benchmark::State& state) {
  // The action is built once and rooted; each iteration runs it again and so allocates a new array
  // filled with 3.
  Ref act = new_array<E>(n, 3);
  rts::Root keep(act);
  for (auto _ : state) benchmark::DoNotOptimize(rts::eval(run(act)).bits);
  state.SetItemsProcessed(state.iterations() * n);
}
template <class E, int64_t n>
void BM_NewArray_reference(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<typename E::Raw> v(static_cast<size_t>(n), typename E::Raw(3));
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
template <int64_t n>
void BM_NewBoolArray_reference(benchmark::State& state) {
  for (auto _ : state) {
    // std::vector<bool> packs one bit per element, the layout the Bool array is compared against.
    std::vector<bool> v(static_cast<size_t>(n), true);
    benchmark::DoNotOptimize(&v);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// ---- Bool: set every third bit, then count the set bits -----------------------------------------

template <int64_t n>
void BM_BoolBits_kiv(benchmark::State& state) {
  rts::Root arr(run(new_array<Bits>(n, 0)));
  Ref ba = A::unboxed::frame::bytes(rts::eval(arr.get()).obj());
  namespace U = A::unboxed;
  for (auto _ : state) {
    // Stepping by 3 sets indices 0, 3, ..., 999 for n = 1000, which is 334 bits; bits stay set
    // between iterations, so each later pass stores onto bits that are already set and counts the
    // same 334.
    for (int64_t k = 0; k < n; k += 3) U::store<row::Bool>(ba, k, Kiv::Types::True);
    int64_t set = 0;
    for (int64_t k = 0; k < n; ++k) set += U::bit_at(ba, k);
    benchmark::DoNotOptimize(set);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
template <int64_t n>
void BM_BoolBits_reference(benchmark::State& state) {
  std::vector<bool> v(static_cast<size_t>(n), false);
  for (auto _ : state) {
    for (int64_t k = 0; k < n; k += 3) v[size_t(k)] = true;
    int64_t set = 0;
    for (int64_t k = 0; k < n; ++k) set += v[size_t(k)];
    benchmark::DoNotOptimize(set);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// ---- Copy-and-update with 10 updates ------------------------------------------------------------

template <class E, int64_t n>
void BM_Replace10_kiv(benchmark::State& state) {
  // An immutable array over (0, n - 1) is wrapped around the bytes of a freshly run mutable array
  // whose elements are all 1.
  rts::Root src(A::unboxed::frame::make_uarray(
      Kiv::Types::I_h(0), Kiv::Types::I_h(n - 1), n,
      A::unboxed::frame::bytes(rts::eval(run(new_array<E>(n, 1))).obj())));
  Ref ies = Kiv::Types::Nil;
  // The ten updates sit at offsets k * (n / 10): 0, 100, ..., 900 for n = 1000; consing puts them
  // in the list from 900 down to 0.
  for (int64_t k = 0; k < 10; ++k)
    ies = Kiv::Types::op_colon(Kiv::Tuple::Tuple2(Kiv::Types::I_h(k * (n / 10)), E::box(0)), ies);
  rts::Root list(ies);
  // Field 4 of the IArray record is applied to the index record, the source and the update list;
  // items count all n elements, because the copy dominates the ten writes.
  Ref replace = Kiv::Internal::select(E::iarray(), 4);
  Ref i = ix();
  for (auto _ : state) benchmark::DoNotOptimize(rts::apply(replace, i, src.get(), list.get()).bits);
  state.SetItemsProcessed(state.iterations() * n);
}
template <class E, int64_t n>
void BM_Replace10_reference(benchmark::State& state) {
  std::vector<typename E::Raw> src(static_cast<size_t>(n), 1);
  for (auto _ : state) {
    // The whole vector is copied before the ten writes, matching the kiv side's copy-and-update.
    std::vector<typename E::Raw> copy(src);
    for (int64_t k = 0; k < 10; ++k) copy[size_t(k * (n / 10))] = 0;
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
template <int64_t n>
void BM_ReplaceBool10_reference(benchmark::State& state) {
  std::vector<bool> src(static_cast<size_t>(n), true);
  for (auto _ : state) {
    std::vector<bool> copy(src);
    for (int64_t k = 0; k < 10; ++k) copy[size_t(k * (n / 10))] = false;
    benchmark::DoNotOptimize(&copy);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// 10^3 elements fit in cache, while 10^7 elements of even one byte are 10 MB.
constexpr int64_t kSmall = 1000, kLarge = 10000000;

// Registers the pair as BM_<label>/kiv and BM_<label>/reference.
#define UNBOXED_PAIR(kiv, ref, label)       \
  BENCHMARK(kiv)->Name("BM_" label "/kiv"); \
  BENCHMARK(ref)->Name("BM_" label "/reference")

// UNBOXED_SIZES(TypedLoop, W8, "Word8") registers BM_TypedLoop_Word8_1e3 and
// BM_TypedLoop_Word8_1e7, each as a kiv and reference pair; the template ids are parenthesised so
// the macro does not split them at their comma.
#define UNBOXED_SIZES(name, E, type)                                             \
  UNBOXED_PAIR((BM_##name##_kiv<E, kSmall>), (BM_##name##_reference<E, kSmall>), \
               #name "_" type "_1e3");                                           \
  UNBOXED_PAIR((BM_##name##_kiv<E, kLarge>), (BM_##name##_reference<E, kLarge>), \
               #name "_" type "_1e7")

// Only the four word widths go through here, since Bits lacks the R and Raw that these templates
// use.
#define UNBOXED_TYPES(name)           \
  UNBOXED_SIZES(name, W8, "Word8");   \
  UNBOXED_SIZES(name, W16, "Word16"); \
  UNBOXED_SIZES(name, W32, "Word32"); \
  UNBOXED_SIZES(name, W64, "Word64")

UNBOXED_TYPES(TypedLoop);
UNBOXED_TYPES(RecordLoop);
UNBOXED_TYPES(NewArray);
UNBOXED_TYPES(Replace10);
// Bool arrays are paired with reference functions built on std::vector<bool>, which take only the
// size as a template argument.
UNBOXED_PAIR((BM_NewArray_kiv<Bits, kSmall>), BM_NewBoolArray_reference<kSmall>,
             "NewArray_Bool_1e3");
UNBOXED_PAIR((BM_NewArray_kiv<Bits, kLarge>), BM_NewBoolArray_reference<kLarge>,
             "NewArray_Bool_1e7");
// A single template argument has no comma, so these ids need no parentheses.
UNBOXED_PAIR(BM_BoolBits_kiv<kSmall>, BM_BoolBits_reference<kSmall>, "BoolBits_1e3");
UNBOXED_PAIR(BM_BoolBits_kiv<kLarge>, BM_BoolBits_reference<kLarge>, "BoolBits_1e7");
UNBOXED_PAIR((BM_Replace10_kiv<Bits, kSmall>), BM_ReplaceBool10_reference<kSmall>,
             "Replace10_Bool_1e3");
UNBOXED_PAIR((BM_Replace10_kiv<Bits, kLarge>), BM_ReplaceBool10_reference<kLarge>,
             "Replace10_Bool_1e7");

}  // namespace

// A single main runs every benchmark registered above.
BENCHMARK_MAIN();
