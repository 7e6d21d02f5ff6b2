// The builders of immutable arrays through records with direct entries and the general way: the
// same failure wins, the same values are left unevaluated, the same arrays come out; and a list of
// 10^7 elements produced as it is consumed is never held whole.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Data/Array/IO/Internals.hpp"
#include "Kiv/Internal/ST.hpp"
#include "generic_fixture.hpp"
#include "rts/live_heap.hpp"

namespace {

using namespace generic_test;

Ref failing(int64_t tag) { return kiv::raising(int_(tag)); }
Ref list(std::initializer_list<Ref> xs) { return kiv::make_list(xs); }
// The elements, then a cell that raises `tag`.
Ref list_then_failing(std::initializer_list<Ref> xs, int64_t tag) {
  Ref l = failing(tag);
  for (auto x = xs.end(); x != xs.begin();) l = KT::op_colon(*--x, l);
  return l;
}
Ref assoc(int64_t i, Ref v) { return pair(int_(i), v); }
Ref keep_old_(Ref old, Ref) { return old; }

// The Ix record of Int whose rangeSize gives n whatever the bounds, with or without raw entries
// (its own rangeSize field means it has none either way).
Ref const_count(Ref n, Ref) { return n; }
Ref ix_counting(int64_t n) {
  const rts::Obj* r = rts::eval(IxInt).obj();
  auto f = [&](unsigned i) { return rts::field(r, i); };
  return Kiv::Internal::Ix::C_Ix(f(0), f(1), f(2), f(3), f(4),
                                 rts::apply(RTS_FUN(const_count), int_(n)));
}

struct Way {
  const char* name;
  const Ref* iarray;
  bool unboxed, general;
};
const Way kWays[] = {
    {"Array", &A::IArray_Array, false, false},
    {"ArrayGeneral", &A::IArray_Array, false, true},
    {"UArrayInt", &A::IArray_UArray_Int, true, false},
    {"UArrayIntGeneral", &A::IArray_UArray_Int, true, true},
};

// The elements of an array of Int through the record it was built with.
std::string elements(Ref rec, Ref arr) {
  std::string out = "elems";
  for (Ref cell = rts::eval(A::elems(rec, IxInt, arr)); cell.tag() == KT::op_colon_con;
       cell = rts::eval(rts::field(cell.obj(), 1))) {
    Ref e = rts::field(cell.obj(), 0);
    int64_t tag = raised_tag([&] { (void)rts::eval(e); });
    out += tag == 0 ? " " + std::to_string(kiv::to_int(e)) : " !" + std::to_string(tag);
  }
  return out;
}

std::string run_case(Ref rec, Ref ix, const std::function<Ref(Ref, Ref)>& build) {
  rts::Root r(rec), i(ix), arr;
  std::string text = raised_message([&] { arr = rts::Root(rts::eval(build(r.get(), i.get()))); });
  if (text.empty()) return elements(r.get(), arr.get());
  int64_t tag = raised_tag([&] { (void)rts::eval(build(r.get(), i.get())); });
  return tag > 0 ? "raised " + std::to_string(tag) : "error: " + text;
}

TEST(Builders, TheSameFailureWinsAndTheSameValuesStayUnevaluatedBothWays) {
  using Build = std::function<Ref(Ref, Ref)>;
  struct Case {
    const char* what;
    Build build;
    const char* boxed;  // the outcome for the boxed Array
    const char* unboxed;
  };
  Ref arr3 = A::listArray(A::IArray_Array, IxInt, bounds(0, 2), ints({1, 2, 3}));
  rts::Root src(arr3);
  auto source = [&](Ref rec) { return A::listArray(rec, IxInt, bounds(0, 2), ints({1, 2, 3})); };
  const char* kOutside = "error: Ix{Int}.index: Index (5) out of range ((0,2))";
  Case cases[] = {
      {"array: the list cell before anything of a pair",
       [](Ref r, Ref ix) { return A::array(r, ix, bounds(0, 2), failing(7)); }, "raised 7",
       "raised 7"},
      {"array: the pair before its index",
       [](Ref r, Ref ix) { return A::array(r, ix, bounds(0, 2), list({failing(8)})); }, "raised 8",
       "raised 8"},
      {"array: the index before the element",
       [](Ref r, Ref ix) {
         return A::array(r, ix, bounds(0, 2), list({pair(failing(5), failing(6))}));
       },
       "raised 5", "raised 5"},
      {"array: the element stored as it is",
       [](Ref r, Ref ix) { return A::array(r, ix, bounds(0, 1), list({assoc(1, failing(6))})); },
       "elems !-1 !6", "raised 6"},
      {"array: an index outside stops the walk at its pair",
       [](Ref r, Ref ix) {
         return A::array(r, ix, bounds(0, 2),
                         list_then_failing({assoc(0, int_(1)), assoc(5, int_(2))}, 9));
       },
       kOutside, kOutside},
      {"array: an offset past the count is the library's error",
       [](Ref r, Ref) {
         return A::array(r, ix_counting(2), bounds(0, 5), list({assoc(3, int_(1))}));
       },
       "error: Error in array index; 3 not in range [0..2)",
       "error: Error in array index; 3 not in range [0..2)"},
      {"array: a negative count before the list",
       [](Ref r, Ref) { return A::array(r, ix_counting(-1), bounds(0, 2), failing(7)); },
       "error: Negative range size", "error: Negative range size"},
      {"listArray: the elements as they are, the list not past the count",
       [](Ref r, Ref ix) {
         return A::listArray(r, ix, bounds(0, 1), list_then_failing({int_(4), failing(6)}, 9));
       },
       "elems 4 !6", "raised 6"},
      {"accumArray: the index before f, f before the next cell",
       [](Ref r, Ref ix) {
         return A::accumArray(r, ix, plus(), int_(0), bounds(0, 2),
                              list_then_failing({assoc(1, failing(6))}, 9));
       },
       "raised 9", "raised 6"},
      {"accumArray: the pair's value left to f",
       [](Ref r, Ref ix) {
         return A::accumArray(r, ix, kiv::fun<keep_old_>(), int_(0), bounds(0, 1),
                              list({assoc(1, failing(6)), assoc(1, int_(2))}));
       },
       "elems 0 0", "elems 0 0"},
      {"accumArray: an index outside after a good pair",
       [](Ref r, Ref ix) {
         return A::accumArray(r, ix, plus(), int_(0), bounds(0, 2),
                              list({assoc(0, int_(1)), assoc(5, int_(2))}));
       },
       kOutside, kOutside},
      {"//: the source before the list",
       [](Ref r, Ref ix) { return A::op_slash_slash(r, ix, failing(4), failing(7)); }, "raised 4",
       "raised 4"},
      {"//: the later pair wins, the earlier value still stored first",
       [&](Ref r, Ref ix) {
         return A::op_slash_slash(r, ix, source(r),
                                  list({assoc(1, failing(6)), assoc(1, int_(9))}));
       },
       "elems 1 9 3", "raised 6"},
      {"//: an index outside raises, the source left as it was",
       [&](Ref r, Ref ix) {
         return A::op_slash_slash(r, ix, source(r), list({assoc(5, int_(9))}));
       },
       kOutside, kOutside},
      {"accum: the index before f",
       [&](Ref r, Ref ix) {
         return A::accum(r, ix, plus(), source(r), list({pair(failing(5), failing(6))}));
       },
       "raised 5", "raised 5"},
      {"accum: f of the old element and the value, in list order",
       [&](Ref r, Ref ix) {
         return A::accum(r, ix, kiv::fun<minus_>(), source(r),
                         list({assoc(2, int_(1)), assoc(2, int_(5))}));
       },
       "elems 1 2 -3", "elems 1 2 -3"},
  };
  for (const Case& c : cases)
    for (const Way& w : kWays) {
      rts::Root rec(w.general ? fixtures::general_iarray(*w.iarray) : *w.iarray);
      rts::Root ix(w.general ? fixtures::general_ix(IxInt) : IxInt);
      EXPECT_EQ(run_case(rec.get(), ix.get(), c.build), w.unboxed ? c.unboxed : c.boxed)
          << c.what << " (" << w.name << ")";
    }
  EXPECT_EQ(elements(A::IArray_Array, src.get()), "elems 1 2 3");
}

// ---- Streaming ----------------------------------------------------------------------------------

constexpr int64_t kCount = int64_t(rts::gc_stress_size(10'000'000, 20'000));
constexpr int64_t kSampleEvery = int64_t(rts::gc_stress_size(1 << 20, 4096));
constexpr size_t kBound = size_t(64) << 20;
constexpr int64_t kBuckets = 256;

rts::LiveHeapPeak* peak = nullptr;  // sampled by the producers while a test runs

// The elements 0 .. n-1, and the pairs (k mod 256, 1), one cell per demand.
Ref elements_from(int64_t k, int64_t n) {
  if (k == n) return KT::Nil;
  if (k % kSampleEvery == 0) peak->sample();
  return KT::op_colon(KT::box_int(k), rts::thunk<elements_from>(k + 1, n));
}
Ref pairs_from(int64_t k, int64_t n) {
  if (k == n) return KT::Nil;
  if (k % kSampleEvery == 0) peak->sample();
  return KT::op_colon(pair(KT::box_int(k % kBuckets), KT::box_int(1)),
                      rts::thunk<pairs_from>(k + 1, n));
}

Ref histogram_bounds() { return bounds(0, kBuckets - 1); }
Ref zeros(Ref rec) {
  return A::listArray(rec, IxInt, histogram_bounds(),
                      ints(std::vector<int64_t>(size_t(kBuckets), 0)));
}

// Each builder is given the list straight from its maker, in a frame of its own: the test keeps
// no copy of it.
enum class Builder {
  kListArray,
  kArray,
  kAccumArray,
  kReplace,
  kAccum,
  kListArrayST,
  kAccumST,
  kNewListArrayIOU,
  kNewListArrayIO
};

// The list of elements, its first suspension noted complemented (so that the word holds nothing).
uintptr_t first_complemented = 0;
[[gnu::noinline]] Ref noted_elements() {
  Ref xs = rts::thunk<elements_from>(int64_t{0}, kCount);
  first_complemented = ~xs.bits;
  return xs;
}

// The dead stack below the calling frame (32 KiB of it) filled with the noted suspension, as the
// calls that made a list and the action that walks it may leave it there; no register keeps it.
[[gnu::always_inline]] inline void leave_noted_below() {
  asm volatile(
      "not %%rax\n"
      "lea -32768(%%rsp), %%rdi\n"
      "1: mov %%rax, (%%rdi)\n"
      "add $8, %%rdi\n"
      "cmp %%rsp, %%rdi\n"
      "jb 1b\n"
      "xor %%eax, %%eax"
      :
      : "a"(first_complemented)
      : "rdi", "memory", "cc");
}

// The list is made last, right into the call, so that no frame of the test holds it.
[[gnu::noinline]] Ref build(Builder b, Ref rec, Ref arr) {
  Ref whole = bounds(0, kCount - 1), buckets = histogram_bounds(), f = plus(), zero = int_(0);
  Ref ix = IxInt, w16 = A::MArray_STUArray_Int_ST;
  Ref iou = Data::Array::IO::Internals::MArray_IOUArray_Int_IO, io = A::MArray_IOArray_IO;
  switch (b) {
    case Builder::kListArray:
      return A::listArray(rec, ix, whole, rts::thunk<elements_from>(int64_t{0}, kCount));
    case Builder::kArray:
      return A::array(rec, ix, buckets, rts::thunk<pairs_from>(int64_t{0}, kCount));
    case Builder::kAccumArray:
      return A::accumArray(rec, ix, f, zero, buckets, rts::thunk<pairs_from>(int64_t{0}, kCount));
    case Builder::kReplace:
      return A::op_slash_slash(rec, ix, arr, rts::thunk<pairs_from>(int64_t{0}, kCount));
    case Builder::kAccum:
      return A::accum(rec, ix, f, arr, rts::thunk<pairs_from>(int64_t{0}, kCount));
    case Builder::kListArrayST:
      return A::listArrayST(ix, whole, rts::thunk<elements_from>(int64_t{0}, kCount), rts::World{});
    case Builder::kAccumST:
      return A::unsafeAccumArrayUArray(w16, ix, f, zero, buckets,
                                       rts::thunk<pairs_from>(int64_t{0}, kCount), rts::World{});
    // The action made with the list last, then run over a stack that holds the list's first
    // suspension: no frame of the run may keep a slot it does not write.
    case Builder::kNewListArrayIOU:
    case Builder::kNewListArrayIO: {
      Ref action =
          A::newListArray(b == Builder::kNewListArrayIOU ? iou : io, ix, whole, noted_elements());
      leave_noted_below();
      return rts::apply(action, rts::World{});
    }
  }
  return Ref{0};
}

class Streaming : public testing::Test {
 protected:
  void SetUp() override { peak = &peak_; }
  void TearDown() override { peak = nullptr; }
  rts::LiveHeapPeak peak_;
};

// The bound is stated beyond the result as the helper itself measures it, once the build is over
// and nothing but the result is alive: it counts a large object at more than its size.
TEST_F(Streaming, EachBuilderKeepsTheLiveHeapBoundedBeyondItsResult) {
  struct Case {
    const char* what;
    Builder builder;
    const Ref* rec;
    int64_t first, last;  // the result's first and last elements
  } cases[] = {
      {"listArray UArray Int", Builder::kListArray, &A::IArray_UArray_Int, 0, kCount - 1},
      {"listArray Array", Builder::kListArray, &A::IArray_Array, 0, kCount - 1},
      {"array UArray Int", Builder::kArray, &A::IArray_UArray_Int, 1, 1},
      {"array Array", Builder::kArray, &A::IArray_Array, 1, 1},
      {"accumArray UArray Int", Builder::kAccumArray, &A::IArray_UArray_Int,
       kCount / kBuckets + (kCount % kBuckets > 0), kCount / kBuckets},
      {"// UArray Int", Builder::kReplace, &A::IArray_UArray_Int, 1, 1},
      {"// Array", Builder::kReplace, &A::IArray_Array, 1, 1},
      {"accum UArray Int", Builder::kAccum, &A::IArray_UArray_Int,
       kCount / kBuckets + (kCount % kBuckets > 0), kCount / kBuckets},
      {"listArrayST", Builder::kListArrayST, &A::IArray_Array, 0, kCount - 1},
      {"unsafeAccumArrayUArray", Builder::kAccumST, &A::IArray_UArray_Int,
       kCount / kBuckets + (kCount % kBuckets > 0), kCount / kBuckets},
      {"newListArray IOUArray Int", Builder::kNewListArrayIOU, &A::IArray_UArray_Int, 0,
       kCount - 1},
      {"newListArray IOArray", Builder::kNewListArrayIO, &A::IArray_Array, 0, kCount - 1},
  };
  for (const Case& c : cases) {
    peak_ = rts::LiveHeapPeak();
    rts::Root source(zeros(*c.rec));
    rts::Root result(build(c.builder, *c.rec, source.get()));
    source = rts::Root();
    size_t result_bytes = rts::live_heap_bytes();
    Ref rec = *c.rec;
    if (c.builder == Builder::kListArrayST)
      result = rts::Root(Kiv::Internal::Arr::unsafeFreezeSTArray(result.get(), rts::World{}));
    if (c.builder == Builder::kNewListArrayIOU)
      result =
          rts::Root(Data::Array::IO::Internals::unsafeFreezeIOUArray(result.get(), rts::World{}));
    if (c.builder == Builder::kNewListArrayIO)
      result = rts::Root(A::unsafeFreezeIOArray(result.get(), rts::World{}));
    int64_t count = kiv::to_int(rts::apply(A::numElements(rec), IxInt, result.get()));
    EXPECT_EQ(kiv::to_int(A::op_bang(rec, IxInt, result.get(), int_(0))), c.first) << c.what;
    EXPECT_EQ(kiv::to_int(A::op_bang(rec, IxInt, result.get(), int_(count - 1))), c.last) << c.what;
    EXPECT_LT(peak_.peak(), result_bytes + kBound) << c.what;
  }
}

}  // namespace
