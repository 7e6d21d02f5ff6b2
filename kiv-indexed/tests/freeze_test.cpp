// Freezing and thawing: which conversions copy and which share storage, on boxed and unboxed
// arrays, the generic forms' checks, and running a state thread that builds an array.
#include <gtest/gtest.h>

#include <functional>

#include "Data/Array/Base/Unboxed.hpp"
#include "Data/Array/ST.hpp"
#include "Kiv/Internal/IOArray.hpp"
#include "Kiv/Internal/ST.hpp"
#include "array_fixtures.hpp"

namespace {

using namespace fixtures;
namespace Arr = Kiv::Internal::Arr;
namespace A = Data::Array::Base;  // the unboxed element records

// Mutable Int arrays over bounds (0, 2) holding 10, 11, 12: boxed (an STArray, also an IOArray)
// and unboxed (an STUArray of Int).
Ref boxed_mutable() {
  // newSTArray fills all three slots with 0 before the loop overwrites them. unsafeWriteSTArray
  // takes a zero-based offset, and with bounds starting at 0 offset k is also index k, so the
  // slots end up holding 10, 11 and 12.
  Ref marr = Arr::newSTArray(Ix::Ix_Int, int_bounds(0, 2), int_(0), World{});
  for (int k = 0; k < 3; k++) Arr::unsafeWriteSTArray(marr, int_(k), int_(10 + k), World{});
  return marr;
}
Ref unboxed_mutable() {
  // newArray_ on the unboxed Int record builds an ST action that allocates the array, and run
  // executes it. Each write goes through the same record's unsafeWrite, again with offsets 0..2.
  Ref marr = run(rts::apply(A::newArray_(A::MArray_STUArray_Int_ST), Ix::Ix_Int, int_bounds(0, 2)));
  for (int k = 0; k < 3; k++)
    run(rts::apply(A::unsafeWrite(A::MArray_STUArray_Int_ST), Ix::Ix_Int, marr, int_(k),
                   int_(10 + k)));
  return marr;
}

// Both readers take offsets rather than indices. The arrays built above start at index 0, so the
// two coincide.
int64_t boxed_at(Ref arr, int64_t k) { return kiv::to_int(Arr::unsafeAt(arr, int_(k))); }
int64_t unboxed_at(Ref arr, int64_t k) {
  return kiv::to_int(rts::apply(A::unsafeAt(A::IArray_UArray_Int), Ix::Ix_Int, arr, int_(k)));
}
void boxed_write(Ref marr, int64_t k, int64_t v) {
  Arr::unsafeWriteSTArray(marr, int_(k), int_(v), World{});
}
void unboxed_write(Ref marr, int64_t k, int64_t v) {
  run(rts::apply(A::unsafeWrite(A::MArray_STUArray_Int_ST), Ix::Ix_Int, marr, int_(k), int_(v)));
}

// Bundles how to build, read and write one representation, so that a single case table can drive
// both the boxed and the unboxed arrays.
struct Side {
  std::function<Ref()> make_mutable;
  std::function<int64_t(Ref, int64_t)> read_immutable;
  std::function<void(Ref, int64_t, int64_t)> write_mutable;
};
const Side kBoxed{boxed_mutable, boxed_at, boxed_write};
const Side kUnboxed{unboxed_mutable, unboxed_at, unboxed_write};

TEST(Freeze, CopyingFormsIgnoreLaterWritesAndSharingFormsSeeThem) {
  struct Case {
    const char* what;
    const Side* side;
    std::function<Ref(Ref)> freeze;  // mutable -> frozen (an action run here)
    // True when the frozen or thawed array shares storage with its source, so that a write to one
    // shows in the other.
    bool shares;
  } cases[] = {
      {"generic freeze, boxed", &kBoxed,
       [](Ref m) { return run(A::freeze(Ix::Ix_Int, A::MArray_STArray_ST, A::IArray_Array, m)); },
       false},
      {"generic unsafeFreeze, boxed", &kBoxed,
       [](Ref m) {
         // The generic unsafeFreeze is expected to copy here like freeze does, so the case lists
         // shares as false. Only the specialised unsafeFreezeIOArray and unsafeFreezeSTUArray
         // cases expect sharing.
         return run(A::unsafeFreeze(Ix::Ix_Int, A::MArray_STArray_ST, A::IArray_Array, m));
       },
       false},
      {"generic freeze, boxed IO", &kBoxed,
       [](Ref m) { return run(A::freeze(Ix::Ix_Int, A::MArray_IOArray_IO, A::IArray_Array, m)); },
       false},
      {"freezeIOArray", &kBoxed, [](Ref m) { return A::freezeIOArray(m, World{}); }, false},
      {"unsafeFreezeIOArray", &kBoxed, [](Ref m) { return A::unsafeFreezeIOArray(m, World{}); },
       true},
      {"generic freeze, unboxed", &kUnboxed,
       [](Ref m) {
         return run(A::freeze(Ix::Ix_Int, A::MArray_STUArray_Int_ST, A::IArray_UArray_Int, m));
       },
       false},
      {"generic unsafeFreeze, unboxed", &kUnboxed,
       [](Ref m) {
         return run(
             A::unsafeFreeze(Ix::Ix_Int, A::MArray_STUArray_Int_ST, A::IArray_UArray_Int, m));
       },
       false},
      {"freezeSTUArray", &kUnboxed, [](Ref m) { return A::freezeSTUArray(m, World{}); }, false},
      {"unsafeFreezeSTUArray", &kUnboxed, [](Ref m) { return A::unsafeFreezeSTUArray(m, World{}); },
       true},
  };
  // Each case freezes a fresh array and then writes 99 at offset 1. Offsets 0 and 2 must still
  // read 10 and 12. Offset 1 reads 99 only when the freeze shared storage, and otherwise reads the
  // 11 stored before the freeze.
  for (const Case& c : cases) {
    rts::Root marr(c.side->make_mutable());
    rts::Root frozen(c.freeze(marr.get()));
    c.side->write_mutable(marr.get(), 1, 99);
    EXPECT_EQ(c.side->read_immutable(frozen.get(), 0), 10) << c.what;
    EXPECT_EQ(c.side->read_immutable(frozen.get(), 1), c.shares ? 99 : 11) << c.what;
    EXPECT_EQ(c.side->read_immutable(frozen.get(), 2), 12) << c.what;
  }
}

TEST(Thaw, CopyingFormsLeaveTheSourceAloneAndSharingFormsWriteThroughIt) {
  struct Case {
    const char* what;
    const Side* side;
    std::function<Ref(Ref)> thaw;  // immutable -> mutable
    bool shares;
  } cases[] = {
      {"generic thaw, boxed", &kBoxed,
       [](Ref a) { return run(A::thaw(Ix::Ix_Int, A::IArray_Array, A::MArray_STArray_ST, a)); },
       false},
      {"generic unsafeThaw, boxed IO", &kBoxed,
       [](Ref a) {
         return run(A::unsafeThaw(Ix::Ix_Int, A::IArray_Array, A::MArray_IOArray_IO, a));
       },
       false},
      {"thawIOArray", &kBoxed, [](Ref a) { return A::thawIOArray(a, World{}); }, false},
      {"unsafeThawIOArray", &kBoxed, [](Ref a) { return A::unsafeThawIOArray(a, World{}); }, true},
      {"generic thaw, unboxed", &kUnboxed,
       [](Ref a) {
         return run(A::thaw(Ix::Ix_Int, A::IArray_UArray_Int, A::MArray_STUArray_Int_ST, a));
       },
       false},
      {"generic unsafeThaw, unboxed", &kUnboxed,
       [](Ref a) {
         return run(A::unsafeThaw(Ix::Ix_Int, A::IArray_UArray_Int, A::MArray_STUArray_Int_ST, a));
       },
       false},
      {"thawSTUArray", &kUnboxed, [](Ref a) { return A::thawSTUArray(a, World{}); }, false},
      {"unsafeThawSTUArray", &kUnboxed, [](Ref a) { return A::unsafeThawSTUArray(a, World{}); },
       true},
  };
  // The source comes from a copying freeze, so it shares nothing with m. Writing 77 at offset 2 of
  // the thawed array reaches the source only for the sharing forms; the copying forms must leave
  // the source's 12 in place.
  for (const Case& c : cases) {
    // The immutable source: a copying freeze of a fresh mutable array.
    Ref m = c.side->make_mutable();
    rts::Root source(c.side == &kBoxed ? A::freezeIOArray(m, World{})
                                       : A::freezeSTUArray(m, World{}));
    rts::Root thawed(c.thaw(source.get()));
    c.side->write_mutable(thawed.get(), 2, 77);
    EXPECT_EQ(c.side->read_immutable(source.get(), 2), c.shares ? 77 : 12) << c.what;
    // The thawed array holds the source's elements.
    rts::Root refrozen(c.side == &kBoxed ? A::freezeIOArray(thawed.get(), World{})
                                         : A::freezeSTUArray(thawed.get(), World{}));
    // Reading offsets 0 and 1 after a copying refreeze shows that thawing carried the source's
    // elements over.
    EXPECT_EQ(c.side->read_immutable(refrozen.get(), 0), 10) << c.what;
    EXPECT_EQ(c.side->read_immutable(refrozen.get(), 1), 11) << c.what;
  }
}

// newArray fills bounds (5,7) with True, giving a count of 3 and one 8-byte word.
// unsafeFreezeSTUArray shares that word; thawSTUArray must give a new byte array of the same size
// with the same bounds and count.
TEST(Freeze, SpecialisedFormsKeepBoundsCountAndWholeByteArray) {
  // Three Booleans take one 64-bit word; all of it is copied and the count stays 3.
  Ref marr = run(rts::apply(A::newArray(A::MArray_STUArray_Bool_ST), Ix::Ix_Int, int_bounds(5, 7),
                            Kiv::Types::True));
  rts::Root frozen(A::unsafeFreezeSTUArray(marr, World{}));
  rts::Root thawed(A::thawSTUArray(frozen.get(), World{}));
  A::UFields src = A::ufields(frozen.get()), dst = A::ufields(thawed.get());
  // Three bits need (3 + 63) / 64 = 1 word of 8 bytes.
  EXPECT_EQ(rts::byte_array_size(dst.bytes), 8u);
  EXPECT_EQ(dst.count, 3);
  EXPECT_EQ(kiv::to_int(dst.lower), 5);
  EXPECT_EQ(kiv::to_int(dst.upper), 7);
  EXPECT_NE(dst.bytes.obj(), src.bytes.obj());
  // The whole word, the padding bits the fill set included.
  const uint64_t word = rts::load_bytes<uint64_t>(src.bytes, 0);
  // The low three bits hold the elements at offsets 0, 1 and 2, all True. The next check compares
  // the whole word, so any other bits must be copied as well.
  EXPECT_EQ(word & 7u, 7u);
  EXPECT_EQ(rts::load_bytes<uint64_t>(dst.bytes, 0), word);

  // castSTUArray yields the very record: same bounds, count and bytes.
  Ref cast = A::castSTUArray(thawed.get(), World{});
  // thawed is evaluated before comparing because the Ref held in the root may point to an
  // unevaluated value. Identity of the objects shows that castSTUArray does not copy.
  EXPECT_EQ(cast.obj(), rts::eval(thawed.get()).obj());

  // memcpy_freeze copies the given number of bytes and yields the destination's address.
  Ref dst_bytes = rts::new_byte_array(8);
  // Copies 8 bytes from the thawed array's bytes into the fresh array. The result is a boxed
  // pointer, and its raw field 0 must equal the destination's contents address.
  Ref ptr = A::memcpy_freeze(dst_bytes, dst.bytes, kiv::make_word(8), World{});
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(rts::raw_field(rts::eval(ptr).obj(), 0)),
            rts::byte_array_contents(dst_bytes));
  EXPECT_EQ(rts::load_bytes<uint64_t>(dst_bytes, 0), word);
}

// Bounds (1,0) have a lower bound above the upper one, so the array has no elements. Freezing and
// thawing must keep the bounds as (1,0) rather than rewriting them.
TEST(Freeze, EmptyArraysKeepTheirBounds) {
  rts::Root marr(Arr::newSTArray(Ix::Ix_Int, int_bounds(1, 0), int_(0), World{}));
  rts::Root frozen(run(A::freeze(Ix::Ix_Int, A::MArray_STArray_ST, A::IArray_Array, marr.get())));
  EXPECT_EQ(kiv::to_int(Arr::numElements(frozen.get())), 0);
  Ref b = Arr::bounds(frozen.get());
  EXPECT_EQ(kiv::to_int(kiv::component(b, 0)), 1);
  EXPECT_EQ(kiv::to_int(kiv::component(b, 1)), 0);

  rts::Root thawed(run(A::thaw(Ix::Ix_Int, A::IArray_Array, A::MArray_STArray_ST, frozen.get())));
  EXPECT_EQ(kiv::to_int(Arr::numElementsSTArray(thawed.get())), 0);
}

Ref raising_element() { return Ex::errorWithoutStackTrace(kiv::make_string("element evaluated")); }

TEST(Thaw, BoxedCopiesLeaveElementsUnevaluated) {
  // Every slot holds the same thunk, which raises as soon as it is evaluated.
  Ref slots = Arr::newSTArray(Ix::Ix_Int, int_bounds(0, 1), rts::thunk<raising_element>(), World{});
  rts::Root arr(Arr::unsafeFreezeSTArray(slots, World{}));
  // The unary + turns both captureless lambdas into plain function pointers, so they can share one
  // initializer list.
  for (auto thaw : {+[](Ref a) { return A::thawIOArray(a, World{}); },
                    +[](Ref a) {
                      return run(A::thaw(Ix::Ix_Int, A::IArray_Array, A::MArray_IOArray_IO, a));
                    }}) {
    // A thaw copies element references without forcing them, so the error surfaces only when the
    // element read back is evaluated.
    Ref marr = thaw(arr.get());  // nothing raises here
    Ref e = Arr::unsafeReadSTArray(marr, int_(1), World{});
    EXPECT_EQ(raised_by_eval(e).message, "element evaluated");
  }
}

// An index class whose rangeSize is always -1.
Ref negative_size(Ref b) {
  // Forces the bounds, as a real rangeSize would, before reporting -1.
  rts::demand(b);
  return int_(-1);
}
// Reuses Int's Ix entries and replaces only rangeSize.
Ref negative_ix() {
  Ref ix = Ix::Ix_Int;
  return Ix::C_Ix(Ix::S_p1Ix(ix), Ix::range(ix), Ix::index(ix), Ix::inRange(ix),
                  Ix::unsafeIndex(ix), rts::fun<negative_size>());
}

// Running the freeze action must succeed. The size check is deferred into the frozen value, so
// "Negative range size" appears only when that value is evaluated.
TEST(Freeze, NegativeRangeSizeRaisesWhenTheFrozenArrayIsDemanded) {
  rts::Root ix(negative_ix());
  // Built directly from the constructor, with bounds (0,0), count 0 and an empty element array, so
  // only the freeze's own call to rangeSize sees the -1.
  rts::Root marr(Arr::STArray(int_(0), int_(0), 0, rts::new_array(0, Kiv::Types::Nil)));
  // Gives frozen a value before the lambda assigns the result of run.
  Ref frozen = Kiv::Types::Nil;
  Raised running = raised_by([&] {
    frozen = run(A::freeze(ix.get(), A::MArray_STArray_ST, A::IArray_Array, marr.get()));
  });
  EXPECT_FALSE(running.raised);
  Raised demanded = raised_by_eval(frozen);
  EXPECT_EQ(demanded.message, "Negative range size");
  EXPECT_EQ(demanded.stack, std::vector<std::string>{kNegativeRangeEntry});
}

// Bounds 'a'..'c' give three slots, all 0. Offset 2 is index 'c' and receives 5.
Ref build_array(World) {
  Ref marr = Arr::newSTArray(Ix::Ix_Char, pair(kiv::make_char('a'), kiv::make_char('c')), int_(0),
                             World{});
  Arr::unsafeWriteSTArray(marr, int_(2), int_(5), World{});
  return marr;
}
Ref build_unboxed(World) {
  // The Word8 newArray fills all four slots with 1, then offset 3 is set to 200. With one byte per
  // element the contents start 1, 1, 1, 200.
  Ref marr = run(rts::apply(A::newArray(A::MArray_STUArray_Word8_ST), Ix::Ix_Int, int_bounds(0, 3),
                            Kiv::Internal::Types::W8_h(1)));
  run(rts::apply(A::unsafeWrite(A::MArray_STUArray_Word8_ST), Ix::Ix_Int, marr, int_(3),
                 Kiv::Internal::Types::W8_h(200)));
  return marr;
}

TEST(RunST, YieldsTheArrayTheThreadBuilt) {
  // runSTArray takes the thread as a function of the world token and yields the array it returns,
  // as an immutable array.
  Ref arr = Data::Array::ST::runSTArray(rts::fun<build_array>());
  EXPECT_EQ(kiv::to_int(Arr::numElements(arr)), 3);
  EXPECT_EQ(kiv::to_char(kiv::component(Arr::bounds(arr), 1)), U'c');
  EXPECT_EQ(boxed_at(arr, 0), 0);
  EXPECT_EQ(boxed_at(arr, 2), 5);

  Ref uarr = Data::Array::ST::runSTUArray(rts::fun<build_unboxed>());
  A::UFields f = A::ufields(uarr);
  EXPECT_EQ(f.count, 4);
  const uint8_t expected[] = {1, 1, 1, 200};
  EXPECT_EQ(std::memcmp(rts::byte_array_contents(f.bytes), expected, 4), 0);
}

}  // namespace
