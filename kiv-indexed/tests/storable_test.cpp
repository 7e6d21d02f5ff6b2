// Storable arrays: memory that C code sees through the array's address, a byte size checked before
// anything is allocated, and the generic operations over the MArray record.
#include <gtest/gtest.h>

#include <cstring>

#include "Data/Array/Storable/Internals.hpp"
#include "Kiv/Internal/Foreign.hpp"
#include "Kiv/Internal/Ix.hpp"
#include "generic_fixture.hpp"

namespace {

using namespace generic_test;
namespace StorableInternals = Data::Array::Storable::Internals;
namespace Foreign = Kiv::Internal::Foreign;

Ref int_rec() { return StorableInternals::MArray_StorableArray_IO(Foreign::Storable_Int); }
Ref new_array(Ref b, Ref x) { return run(rts::apply(A::newArray(int_rec()), IxInt, b, x)); }
std::vector<int64_t> elems_of(Ref arr) { return to_ints(run(A::getElems(int_rec(), IxInt, arr))); }

// A C routine given the array's address: doubles the first element and sets the last to n.
int64_t* seen_address;
Ref c_side(Ref n, Ref ptr, rts::World) {
  auto* p = reinterpret_cast<int64_t*>(rts::raw_field(rts::eval(ptr).obj(), 0));
  int64_t count = kiv::to_int(n);
  seen_address = p;
  p[0] *= 2;
  p[count - 1] = count;
  return Kiv::Tuple::Unit;
}

TEST(StorableArray, FilledWrittenAndSeenByCodeGivenItsAddress) {
  Ref arr = new_array(bounds(0, 9), int_(7));
  EXPECT_EQ(elems_of(arr), std::vector<int64_t>(10, 7));
  run(A::writeArray(int_rec(), IxInt, arr, int_(0), int_(21)));
  run(rts::apply(StorableInternals::withStorableArray_closure, arr,
                 rts::closure<c_side>(int_(10))));
  std::vector<int64_t> expected(10, 7);
  expected[0] = 42;
  expected[9] = 10;
  EXPECT_EQ(elems_of(arr), expected);
  // The generic operations still check their indices.
  EXPECT_NE(raised_message([&] { run(A::readArray(int_rec(), IxInt, arr, int_(10))); }), "");
  // The same memory viewed through its foreign pointer as an array of other bounds.
  Ref fp = rts::field(rts::eval(arr).obj(), StorableInternals::StorableArray_slot[3]);
  Ref view = run(rts::apply(StorableInternals::unsafeForeignPtrToStorableArray_closure, IxInt, fp,
                            bounds(1, 3)));
  EXPECT_EQ(kiv::to_int(run(rts::apply(A::getNumElements(int_rec()), IxInt, view))), 3);
  EXPECT_EQ(elems_of(view), (std::vector<int64_t>{42, 7, 7}));
}

TEST(StorableArray, AnEmptyRangeWritesNothing) {
  Ref arr = new_array(bounds(1, 0), kiv::raising(int_(9)));  // the value is never evaluated
  EXPECT_EQ(elems_of(arr), std::vector<int64_t>{});
}

TEST(StorableArray, AByteSizeThatDoesNotFitIsRefusedBeforeAllocating) {
  struct Case {
    int64_t upper;
    const char* message;
  } cases[] = {
      // 2^60 elements of 8 bytes: the product passes the largest Int.
      {int64_t(1) << 60, "mallocForeignPtrBytes: size overflow"},
      // 2^63 / 8 + 1 elements: the product wraps round to a negative number.
      {(int64_t(1) << 60) + 1, "mallocForeignPtrBytes: size overflow"},
  };
  for (auto& c : cases) {
    Ref rec = int_rec(), b = bounds(0, c.upper - 1);
    EXPECT_EQ(raised_message([&] { run(rts::apply(A::newArray(rec), IxInt, b, int_(1))); }),
              c.message)
        << c.upper;
    EXPECT_EQ(raised_message([&] { run(rts::apply(A::newArray_(rec), IxInt, b)); }), c.message)
        << c.upper;
  }
}

// An index class whose rangeSize is always -1.
Ref negative_size(Ref b) {
  rts::demand(b);
  return int_(-1);
}
Ref negative_ix() {
  namespace Ix = Kiv::Internal::Ix;
  Ref ix = IxInt;
  return Ix::C_Ix(Ix::S_p1Ix(ix), Ix::range(ix), Ix::index(ix), Ix::inRange(ix),
                  Ix::unsafeIndex(ix), kiv::fun<negative_size>());
}

TEST(StorableArray, ANegativeSizeIsTheAllocatorsErrorAndNothingIsWritten) {
  // The value raises 9 if a write ever evaluated it.
  EXPECT_EQ(
      raised_message([&] {
        run(rts::apply(A::newArray(int_rec()), negative_ix(), bounds(0, 0), kiv::raising(int_(9))));
      }),
      "mallocForeignPtrBytes: size must be >= 0");
}

}  // namespace
