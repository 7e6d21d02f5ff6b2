// Module Data.Array.Storable.Internals: storable arrays and their MArray record.
#include "Data/Array/Storable/Internals.hpp"

#include <string>

#include "Data/Array/Base.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/Foreign.hpp"
#include "Kiv/Internal/Ix.hpp"
#include "Kiv/Tuple.hpp"
#include "Kiv/Types.hpp"
#include "kiv/kiv.hpp"

namespace Data::Array::Storable::Internals {

using rts::Ref;
using rts::World;
namespace KT = ::Kiv::Types;
namespace Foreign = ::Kiv::Internal::Foreign;
namespace Ix = ::Kiv::Internal::Ix;
namespace A = ::Data::Array::Base;

namespace {

using ::Kiv::Types::unbox_int;

// Holds the four slots of a StorableArray in slot order: lower bound, upper bound, element count,
// foreign pointer.
struct Fields {
  Ref lower, upper, count, fp;
};
Fields fields_of(Ref arr) {
  const rts::Obj* o = rts::eval(arr).obj();
  return {rts::field(o, StorableArray_slot[0]), rts::field(o, StorableArray_slot[1]),
          rts::field(o, StorableArray_slot[2]), rts::field(o, StorableArray_slot[3])};
}

// The record: lower, upper and the foreign pointer evaluated, the count as given.
Ref make(Ref lower, Ref upper, Ref count, Ref fp) {
  // The bounds and the pointer are forced. The count is stored as given because build_over passes
  // a suspended rangeSize.
  lower = rts::eval(lower);
  upper = rts::eval(upper);
  fp = rts::eval(fp);
  return StorableArray(lower, upper, count, fp);
}

// A fresh block for the bounds: the count, and the array.  The byte size is checked first.
std::pair<int64_t, Ref> allocate(Ref storable, Ref ix, Ref b) {
  b = rts::eval(b);
  int64_t n = Ix::range_size(ix, b);
  // sizeOf is applied to arrEleBottom, so it must not look at its argument.
  int64_t size = unbox_int(rts::apply(Foreign::sizeOf(storable), A::arrEleBottom));
  int64_t bytes;
  // The product is checked before allocating. For example, n = 2^62 elements of size 8 overflows
  // Int64, so this raises and nothing is allocated.
  if (__builtin_mul_overflow(n, size, &bytes)) {
    (void)Kiv::Internal::Exception::errorWithoutStackTrace(
        kiv::make_string("mallocForeignPtrBytes: size overflow"));
    __builtin_unreachable();
  }
  Ref fp = Foreign::mallocForeignPtrBytes(KT::I_h(bytes), World{});  // raises for a negative size
  // b is already evaluated, so this yields the bounds pair whose two components become the
  // record's bounds.
  const rts::Obj* p = rts::eval(b).obj();
  return {n, make(Kiv::Tuple::Tuple2_field<0>(p), Kiv::Tuple::Tuple2_field<1>(p), KT::I_h(n), fp)};
}

Ref get_bounds(Ref, Ref, Ref arr, World) {
  Fields f = fields_of(arr);
  return Kiv::Tuple::Tuple2(f.lower, f.upper);
}
Ref get_count(Ref, Ref, Ref arr, World) { return fields_of(arr).count; }

// This is used for both allocation slots after newArray, so memory from either is not cleared.
Ref new_array_(Ref storable, Ref ix, Ref b, World) { return allocate(storable, ix, b).second; }

Ref new_array(Ref storable, Ref ix, Ref b, Ref x, World) {
  auto [n, arr] = allocate(storable, ix, b);
  Ref fp = fields_of(arr).fp;
  Ref ptr = Foreign::unsafeForeignPtrToPtr(fp);
  Ref poke = Foreign::pokeElemOff(storable);
  // Each offset k from 0 to n-1 is poked with the same x, so n = 0 writes nothing.
  for (int64_t k = 0; k < n; k++) (void)rts::apply(poke, ptr, KT::I_h(k), x, World{});
  // Placed after the loop, this keeps the memory alive while the raw pointer from
  // unsafeForeignPtrToPtr is in use.
  Foreign::keep_alive(fp);
  return arr;
}

// k is an offset into the memory, not an index of the bounds; nothing here checks it against the
// count.
Ref unsafe_read(Ref storable, Ref, Ref arr, Ref k, World) {
  Ref fp = fields_of(arr).fp;
  Ref r =
      rts::apply(Foreign::peekElemOff(storable), Foreign::unsafeForeignPtrToPtr(fp), k, World{});
  Foreign::keep_alive(fp);
  return r;
}

// Same as unsafe_read, but pokeElemOff writes v at offset k and its result is returned.
Ref unsafe_write(Ref storable, Ref, Ref arr, Ref k, Ref v, World) {
  Ref fp = fields_of(arr).fp;
  Ref r =
      rts::apply(Foreign::pokeElemOff(storable), Foreign::unsafeForeignPtrToPtr(fp), k, v, World{});
  Foreign::keep_alive(fp);
  return r;
}

// The count is left as a suspension of rangeSize applied to the bounds; only the bounds' two
// components are read now.
Ref build_over(Ref ix, Ref fp, Ref b) {
  const rts::Obj* p = rts::eval(b).obj();
  Ref count = rts::suspend_apply(Ix::rangeSize(ix), b);
  return make(Kiv::Tuple::Tuple2_field<0>(p), Kiv::Tuple::Tuple2_field<1>(p), count, fp);
}

}  // namespace

// The Storable record is captured by every closure. The single new_array_ closure fills both
// allocation slots after newArray.
Ref MArray_StorableArray_IO(Ref storable) {
  Ref unsafe_new = rts::closure<new_array_>(storable);
  return A::C_MArray(Kiv::Internal::Base::Monad_IO, rts::closure<get_bounds>(storable),
                     rts::closure<get_count>(storable), rts::closure<new_array>(storable),
                     unsafe_new, unsafe_new, rts::closure<unsafe_read>(storable),
                     rts::closure<unsafe_write>(storable));
}

Ref withStorableArray(Ref arr, Ref f, World w) {
  return Foreign::withForeignPtr(fields_of(arr).fp, f, w);
}

Ref touchStorableArray(Ref arr, World) {
  // Forcing arr here keeps it referenced up to this point.
  rts::demand(arr);
  return Kiv::Tuple::Unit;
}

Ref unsafeForeignPtrToStorableArray(Ref ix, Ref fp, Ref b, World) {
  // The bounds are forced when the action runs, but the array record itself is built lazily by
  // build_over.
  b = rts::eval(b);
  return rts::thunk<build_over>(ix, fp, b);
}

constinit const Ref MArray_StorableArray_IO_closure = RTS_FUN(MArray_StorableArray_IO);
constinit const Ref withStorableArray_closure = RTS_FUN(withStorableArray);
constinit const Ref touchStorableArray_closure = RTS_FUN(touchStorableArray);
constinit const Ref unsafeForeignPtrToStorableArray_closure =
    RTS_FUN(unsafeForeignPtrToStorableArray);

}  // namespace Data::Array::Storable::Internals
