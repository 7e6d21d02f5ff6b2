// The class defaults and the instances of the boxed arrays: what they write, what they leave
// unevaluated, the placeholder element and the errors of negative sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "Data/Array/Base/Unboxed.hpp"
#include "Kiv/Internal/IOArray.hpp"
#include "Kiv/Internal/ST.hpp"
#include "array_fixtures.hpp"

namespace {

using namespace fixtures;
namespace Arr = Kiv::Internal::Arr;
namespace KB = Kiv::Internal::Base;
namespace A = Data::Array::Base;  // the unboxed element records

// ---- A spy of MArray (STArray s) e (ST s) whose newArray is the class default -------------------
// It counts allocations and writes; its allocation takes no notice of a negative size.  One spy
// runs in strict ST; the other in a copy of strict ST's Monad record, which the defaults do not
// recognise, so they take their generic path of binds.

int allocations = 0, writes = 0;

// A distinct static record in the shape of a Monad: an Applicative record, a bind, a sequencing
// operation and pure, all four taken from IO. Because it is not strict ST's own record, the class
// defaults do not recognise it and take their generic path of binds.
KIV_STATIC_RECORD(Monad_ST_copy, KB::C_Monad, 4, KIV_R(KB::Applicative_IO),
                  KIV_F(KB::Monad_IO_op_gt_gt_eq), KIV_F(KB::Applicative_IO_op_star_gt),
                  KIV_F(KB::Applicative_IO_pure));

// Allocation for both spies. It counts each call, evaluates the bounds pair and builds an STArray
// from its two components, with every slot holding the arrEleBottom placeholder.
Ref spy_new_(Ref ix, Ref b, World) {
  ++allocations;
  b = rts::eval(b);
  // The size is clamped at zero, so negative_ix's -1 allocates an empty array here. Any "Negative
  // range size" a test sees must therefore come from the code that called this allocation, after
  // it returned.
  int64_t n = std::max<int64_t>(Ix::range_size(ix, b), 0);
  return Arr::STArray(kiv::component(b, 0), kiv::component(b, 1), n,
                      rts::new_array(n, A::arrEleBottom));
}
// Counts the write, then stores through strict ST's own unsafeWrite, so the slot holds exactly
// what the real instance would store.
Ref spy_write(Ref ix, Ref marr, Ref k, Ref e, World w) {
  ++writes;
  return A::MArray_STArray_ST_unsafeWrite(ix, marr, k, e, w);
}
// Declared ahead because each spy's newArray passes its own record, which SPY defines only further
// down.
extern const Ref spy_strict, spy_generic;
// Handing the default the spy's own record routes the default's allocation and writes back through
// spy_new_ and spy_write, where the counters see them.
Ref spy_strict_new(Ref ix, Ref b, Ref e) {
  return A::MArray_default_newArray(spy_strict, ix, b, e);
}
Ref spy_generic_new(Ref ix, Ref b, Ref e) {
  return A::MArray_default_newArray(spy_generic, ix, b, e);
}

// Eight fields: the monad record, then strict ST's getBounds and getNumElements, the given
// newArray, spy_new_ in both allocation slots that follow, strict ST's unsafeRead, and the
// counting write.
#define SPY(name, monad, new_array)                                                                \
  KIV_STATIC_RECORD(name, A::C_MArray, 8, monad, KIV_F(A::MArray_STArray_ST_getBounds),            \
                    KIV_F(A::MArray_STArray_ST_getNumElements), KIV_F(new_array), KIV_F(spy_new_), \
                    KIV_F(spy_new_), KIV_F(A::MArray_STArray_ST_unsafeRead), KIV_F(spy_write))
SPY(spy_strict, KIV_R(Kiv::Internal::ST::Monad_ST), spy_strict_new);
SPY(spy_generic, KIV_R(Monad_ST_copy), spy_generic_new);
#undef SPY

// An index class whose rangeSize is always -1.
Ref negative_size(Ref b) {
  // The bounds are forced before the -1 is returned, so an error in the bounds still comes out
  // ahead of the size.
  rts::demand(b);
  return int_(-1);
}
// Keeps Ix_Int's superclass, range, index, inRange and unsafeIndex, and replaces only the last
// field with negative_size.
Ref negative_ix() {
  Ref ix = Ix::Ix_Int;
  return Ix::C_Ix(Ix::S_p1Ix(ix), Ix::range(ix), Ix::index(ix), Ix::inRange(ix),
                  Ix::unsafeIndex(ix), rts::fun<negative_size>());
}

Ref subtract(Ref a, Ref b) { return int_(kiv::to_int(a) - kiv::to_int(b)); }
Ref raising_element() { return Ex::errorWithoutStackTrace(kiv::make_string("element evaluated")); }

// init raises if it is ever evaluated. Bounds (1,4) give four slots, so four writes must follow
// the single allocation. Each slot must hold that very thunk, compared by its bits, which shows
// the default never forces the element.
TEST(DefaultNewArray, AllocatesThenWritesTheUnevaluatedInitialElementAtEveryOffset) {
  for (Ref spy : {spy_strict, spy_generic}) {
    // The two spies are static records, so comparing their bits tells them apart for the failure
    // messages.
    const char* what = spy.bits == spy_strict.bits ? "strict" : "generic";
    allocations = writes = 0;
    rts::Root init(rts::thunk<raising_element>());
    Ref action = rts::apply(A::newArray(spy), Ix::Ix_Int, int_bounds(1, 4), init.get());
    // Applying newArray only builds the action; the spy is entered only when run executes it.
    EXPECT_EQ(allocations + writes, 0) << what << ": nothing runs before the action does";
    rts::Root marr(run(action));
    EXPECT_EQ(allocations, 1) << what;
    EXPECT_EQ(writes, 4) << what;
    // Offsets 0..3 are read, not the indices 1..4, because unsafeReadSTArray works by offset.
    for (int k = 0; k < 4; k++)
      EXPECT_EQ(Arr::unsafeReadSTArray(marr.get(), int_(k), World{}).bits, init.get().bits) << what;

    allocations = writes = 0;
    // The empty range (1,0) still allocates once, but it writes nothing.
    Ref empty = run(rts::apply(A::newArray(spy), Ix::Ix_Int, int_bounds(1, 0), init.get()));
    EXPECT_EQ(kiv::to_int(Arr::numElementsSTArray(empty)), 0) << what;
    EXPECT_EQ(allocations, 1) << what;
    EXPECT_EQ(writes, 0) << what;

    // A negative size is refused after the allocation has run.
    allocations = writes = 0;
    rts::Root ix(negative_ix());
    // spy_new_ clamps -1 to an empty allocation, which it counts. The default then refuses the
    // size, and its stack names kNegativeRangeEntry.
    Raised r = raised_by(
        [&] { run(rts::apply(A::newArray(spy), ix.get(), int_bounds(0, 0), init.get())); });
    EXPECT_EQ(r.message, "Negative range size") << what;
    EXPECT_EQ(r.stack, std::vector<std::string>{kNegativeRangeEntry}) << what;
    EXPECT_EQ(allocations, 1) << what;
    EXPECT_EQ(writes, 0) << what;
  }
}

// The source array is built from an empty list, so its slots are never read: writes must stay at 0
// once the size is refused after the one allocation.
TEST(GenericThaw, RefusesANegativeSizeAfterAllocating) {
  rts::Root ix(negative_ix());
  rts::Root arr(Arr::unsafeArray(Ix::Ix_Int, int_bounds(0, 1), Kiv::Types::Nil));
  for (Ref spy : {spy_strict, spy_generic}) {
    const char* what = spy.bits == spy_strict.bits ? "strict" : "generic";
    allocations = writes = 0;
    Raised r = raised_by([&] { run(A::thaw(ix.get(), A::IArray_Array, spy, arr.get())); });
    EXPECT_EQ(r.message, "Negative range size") << what;
    EXPECT_EQ(r.stack, std::vector<std::string>{kNegativeRangeEntry}) << what;
    EXPECT_EQ(allocations, 1) << what;
    EXPECT_EQ(writes, 0) << what;
  }
}

// Each case allocates two slots without an initial element. Reading slot 1 succeeds, and only
// evaluating the value raises. The IO array is read here with strict ST's unsafeRead record.
TEST(Placeholder, NeverWrittenSlotsReadButRaiseWhenEvaluated) {
  struct Case {
    const char* what;
    Ref action;
  } cases[] = {
      {"default newArray_", A::MArray_default_newArray_(spy_strict, Ix::Ix_Int, int_bounds(0, 1))},
      {"ST newArray_",
       rts::apply(A::newArray_(A::MArray_STArray_ST), Ix::Ix_Int, int_bounds(0, 1))},
      {"IO unsafeNewArray_",
       rts::apply(A::unsafeNewArray_(A::MArray_IOArray_IO), Ix::Ix_Int, int_bounds(0, 1))},
  };
  for (const Case& c : cases) {
    Ref marr = run(c.action);
    Ref e = run(rts::apply(A::unsafeRead(A::MArray_STArray_ST), Ix::Ix_Int, marr, int_(1)));
    // Evaluating twice checks that a second demand raises the same error and the same stack again.
    for (int again = 0; again < 2; again++) {
      Raised r = raised_by_eval(e);
      EXPECT_EQ(r.message, "MArray: undefined array element") << c.what;
      EXPECT_EQ(r.stack, std::vector<std::string>{kUndefinedEntry}) << c.what;
    }
  }
}

// Unlike the default newArray above, these raise with an empty stack.
TEST(BoxedInstances, NegativeSizesRaiseTheBoxedArraysOwnError) {
  rts::Root ix(negative_ix());
  struct Case {
    const char* what;
    std::function<void()> f;
  } cases[] = {
      {"ST newArray_",
       [&] { run(rts::apply(A::newArray_(A::MArray_STArray_ST), ix.get(), int_bounds(0, 0))); }},
      {"IO newArray",
       [&] {
         run(rts::apply(A::newArray(A::MArray_IOArray_IO), ix.get(), int_bounds(0, 0), int_(0)));
       }},
      {"default unsafeAccumArray",
       [&] {
         // Called directly rather than through run: the error is expected during the call itself.
         A::IArray_default_unsafeAccumArray(A::IArray_UArray_Int, ix.get(), rts::fun<subtract>(),
                                            int_(0), int_bounds(0, 0), Kiv::Types::Nil);
       }},
  };
  for (const Case& c : cases) {
    Raised r = raised_by(c.f);
    EXPECT_EQ(r.message, "Negative range size") << c.what;
    EXPECT_TRUE(r.stack.empty()) << c.what;
  }
}

// The thunk written at index 2 must come back with the same bits, so neither write nor read
// evaluates it. Bounds (0,2) report upper 2 and a count of 3.
TEST(BoxedInstances, ReadAndWriteKeepElementsUnevaluated) {
  rts::Root init(rts::thunk<raising_element>());
  for (Ref rec : {A::MArray_STArray_ST, A::MArray_IOArray_IO}) {
    Ref marr = run(rts::apply(A::newArray(rec), Ix::Ix_Int, int_bounds(0, 2), int_(0)));
    run(rts::apply(A::unsafeWrite(rec), Ix::Ix_Int, marr, int_(2), init.get()));
    EXPECT_EQ(run(rts::apply(A::unsafeRead(rec), Ix::Ix_Int, marr, int_(2))).bits, init.get().bits);
    Ref b = run(rts::apply(A::getBounds(rec), Ix::Ix_Int, marr));
    EXPECT_EQ(kiv::to_int(kiv::component(b, 1)), 2);
    EXPECT_EQ(kiv::to_int(run(rts::apply(A::getNumElements(rec), Ix::Ix_Int, marr))), 3);
  }
}

// ---- IArray defaults ----------------------------------------------------------------------------
// Three records: the boxed arrays' own instance, a boxed record whose last three operations are
// the defaults, and the unboxed record of Int.

Ref defaults_bounds(Ref ix, Ref a) { return rts::apply(A::bounds(A::IArray_Array), ix, a); }
// The first four operations forward to IArray_Array. The last three call the defaults with
// boxed_by_defaults itself, so whatever the defaults look up in the record lands back on
// IArray_Array's operations.
Ref defaults_count(Ref ix, Ref a) { return rts::apply(A::numElements(A::IArray_Array), ix, a); }
Ref defaults_at(Ref ix, Ref a, Ref k) { return rts::apply(A::unsafeAt(A::IArray_Array), ix, a, k); }
// Declared ahead because the default-calling wrappers need the record that KIV_STATIC_RECORD
// defines after them.
extern const Ref boxed_by_defaults;
Ref defaults_replace(Ref ix, Ref a, Ref ies) {
  return A::IArray_default_unsafeReplace(boxed_by_defaults, ix, a, ies);
}
Ref defaults_accum(Ref ix, Ref f, Ref a, Ref ies) {
  return A::IArray_default_unsafeAccum(boxed_by_defaults, ix, f, a, ies);
}
Ref defaults_accum_array(Ref ix, Ref f, Ref init, Ref b, Ref ies) {
  return A::IArray_default_unsafeAccumArray(boxed_by_defaults, ix, f, init, b, ies);
}
KIV_STATIC_RECORD(boxed_by_defaults, A::C_IArray, 7, KIV_F(defaults_bounds), KIV_F(defaults_count),
                  KIV_F(Arr::unsafeArray), KIV_F(defaults_at), KIV_F(defaults_replace),
                  KIV_F(defaults_accum), KIV_F(defaults_accum_array));

// boxed marks records whose elements can stay suspended; the laziness test skips the rest.
struct Record {
  const char* what;
  Ref iarray;
  bool boxed;
};
const Record kRecords[] = {{"IArray Array", A::IArray_Array, true},
                           {"boxed by defaults", boxed_by_defaults, true},
                           {"IArray UArray Int", A::IArray_UArray_Int, false}};

// Builds the associations (0,x0),(1,x1),… and conses them from the back so the list keeps their
// order. For {1,2,3} the list is [(0,1),(1,2),(2,3)] with bounds (0,2).
Ref make(Ref iarray, std::initializer_list<int64_t> xs) {
  rts::RefVector ies;
  int64_t k = 0;
  Ref list = Kiv::Types::Nil;
  for (int64_t x : xs) ies.push_back(pair(int_(k++), int_(x)));
  for (size_t i = ies.size(); i-- > 0;) list = Kiv::Types::op_colon(ies[i], list);
  return rts::apply(A::unsafeArray(iarray), Ix::Ix_Int, int_bounds(0, k - 1), list);
}
// Reads offsets 0..n-1 through the record's unsafeAt and forces each element to an Int.
std::vector<int64_t> elements(Ref iarray, Ref arr) {
  std::vector<int64_t> out;
  int64_t n = kiv::to_int(rts::apply(A::numElements(iarray), Ix::Ix_Int, arr));
  for (int64_t k = 0; k < n; k++)
    out.push_back(kiv::to_int(rts::apply(A::unsafeAt(iarray), Ix::Ix_Int, arr, int_(k))));
  return out;
}

// The keys given to these unsafe operations are offsets. Replace: offset 0 gets 7 and then 8, and
// the later one wins, giving {8,2,9}. Accum applies subtract(old, new): 10-1=9, then 9-2=7.
// AccumArray over (1,3): offset 2 becomes 5-1=4, while the bounds keep their lower 1.
TEST(IArrayDefaults, ReplaceAccumulateAndBuildByAccumulation) {
  using V = std::vector<int64_t>;
  for (const Record& r : kRecords) {
    rts::Root src(make(r.iarray, {1, 2, 3}));
    Ref replaced = rts::apply(A::unsafeReplace(r.iarray), Ix::Ix_Int, src.get(),
                              assocs({{0, int_(7)}, {2, int_(9)}, {0, int_(8)}}));
    EXPECT_EQ(elements(r.iarray, replaced), (V{8, 2, 9})) << r.what;
    EXPECT_EQ(elements(r.iarray, src.get()), (V{1, 2, 3})) << r.what << ": source unchanged";

    rts::Root tens(make(r.iarray, {10, 20}));
    Ref accumulated = rts::apply(A::unsafeAccum(r.iarray), Ix::Ix_Int, rts::fun<subtract>(),
                                 tens.get(), assocs({{0, int_(1)}, {0, int_(2)}}));
    EXPECT_EQ(elements(r.iarray, accumulated), (V{7, 20})) << r.what;

    Ref built = rts::apply(A::unsafeAccumArray(r.iarray), Ix::Ix_Int, rts::fun<subtract>(), int_(5),
                           int_bounds(1, 3), assocs({{2, int_(1)}}));
    EXPECT_EQ(elements(r.iarray, built), (V{5, 5, 4})) << r.what;
    Ref b = rts::apply(A::bounds(r.iarray), Ix::Ix_Int, built);
    EXPECT_EQ(kiv::to_int(kiv::component(b, 0)), 1) << r.what;
  }
}

Ref raising_function(Ref, Ref) {
  return Ex::errorWithoutStackTrace(kiv::make_string("function applied"));
}

// Each check pairs a thunk that raises on evaluation with a read that does not force it, so the
// raise shows up only when the element itself is evaluated.
TEST(IArrayDefaults, BoxedResultsLeaveElementsAndAccumulationsSuspended) {
  for (const Record& r : kRecords) {
    // Unboxed records store raw Ints, so their elements are necessarily evaluated.
    if (!r.boxed) continue;
    rts::Root init(rts::thunk<raising_element>());
    Ref built = rts::apply(A::unsafeAccumArray(r.iarray), Ix::Ix_Int, rts::fun<subtract>(),
                           init.get(), int_bounds(0, 1), Kiv::Types::Nil);
    Ref e = rts::apply(A::unsafeAt(r.iarray), Ix::Ix_Int, built, int_(1));
    EXPECT_EQ(raised_by_eval(e).message, "element evaluated") << r.what;

    rts::Root src(make(r.iarray, {1, 2}));
    // raising_function ignores its arguments. The message "function applied" rather than "element
    // evaluated" shows that the accumulation itself stays suspended until offset 1 is demanded,
    // while offset 0 is untouched and stays 1.
    Ref accumulated = rts::apply(A::unsafeAccum(r.iarray), Ix::Ix_Int, rts::fun<raising_function>(),
                                 src.get(), assocs({{1, rts::thunk<raising_element>()}}));
    EXPECT_EQ(kiv::to_int(rts::apply(A::unsafeAt(r.iarray), Ix::Ix_Int, accumulated, int_(0))), 1)
        << r.what;
    e = rts::apply(A::unsafeAt(r.iarray), Ix::Ix_Int, accumulated, int_(1));
    EXPECT_EQ(raised_by_eval(e).message, "function applied") << r.what;

    Ref replaced = rts::apply(A::unsafeReplace(r.iarray), Ix::Ix_Int, src.get(),
                              assocs({{0, rts::thunk<raising_element>()}}));
    e = rts::apply(A::unsafeAt(r.iarray), Ix::Ix_Int, replaced, int_(0));
    EXPECT_EQ(raised_by_eval(e).message, "element evaluated") << r.what;
  }
}

// ---- The unboxed records ------------------------------------------------------------------------

Ref failing(Ref what) { return Ex::errorWithoutStackTrace(what); }

// The first case shows that lower is forced first when all three fields raise. The second shows
// that the count is forced once the bounds are fine.
TEST(UnboxedRecords, BuildingEvaluatesLowerThenUpperThenTheCount) {
  // The forms that take the count boxed.
  auto bad = [](const char* what) { return rts::thunk<failing>(kiv::make_string(what)); };
  // Shared by every case; its bytes are never read.
  rts::Root bytes(rts::new_byte_array(8));
  struct Case {
    const char* what;
    std::function<Ref()> build;
    const char* raised;
  } cases[] = {
      {"boxed count",
       [&] { return A::S_WUArray(bad("lower"), bad("upper"), bad("count"), bytes.get()); },
       "lower"},
      {"boxed count, bounds fine",
       [&] { return A::S_WSTUArray(int_(0), int_(0), bad("count"), bytes.get()); }, "count"},
  };
  for (const Case& c : cases) EXPECT_EQ(raised_by([&] { c.build(); }).message, c.raised) << c.what;

  // A record that exists holds its bounds evaluated and its count as given, whichever way it was
  // built.
  A::UFields g = A::ufields(A::STUArray(rts::thunk<subtract>(int_(1), int_(2)),
                                        rts::thunk<subtract>(int_(4), int_(2)), 2, bytes.get()));
  // A nonzero tag shows that the bounds were stored evaluated even though they were given as
  // thunks: 1-2 gives -1 and 4-2 gives 2.
  EXPECT_NE(g.lower.tag(), 0u);
  EXPECT_NE(g.upper.tag(), 0u);
  EXPECT_EQ(kiv::to_int(g.lower), -1);
  EXPECT_EQ(kiv::to_int(g.upper), 2);
  A::UFields f = A::ufields(
      A::S_WUArray(rts::thunk<subtract>(int_(5), int_(2)), int_(9), int_(7), bytes.get()));
  EXPECT_NE(f.lower.tag(), 0u);
  EXPECT_EQ(kiv::to_int(f.lower), 3);
  // The count of 7 comes back as the raw number that was given.
  EXPECT_EQ(f.count, 7);
  EXPECT_EQ(f.bytes.obj(), bytes.get().obj());
}

}  // namespace
