// Module Kiv.Internal.Arr: boxed arrays and their operations.
#include "Kiv/Internal/Arr.hpp"

#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Tuple.hpp"

namespace Kiv::Internal::Arr {

using rts::Ref;
using rts::World;
namespace KT = ::Kiv::Types;
namespace Tuple = ::Kiv::Tuple;

namespace {

Ref raise_undefined_element() {
  Exception::raise_error_without_stack("(Array.!): undefined array element");
}
Ref raise_negative_range() { Exception::raise_error_without_stack("Negative range size"); }

using ::Kiv::Types::unbox_int;

// The fields of an evaluated Array or STArray (both have the same layout).
static_assert(Array_slot[0] == STArray_slot[0] && Array_slot[3] == STArray_slot[3]);
// The static_assert checks that Array and STArray agree on slots 0 and 3; fields_of reads both
// kinds through Array_slot.
struct Fields {
  Ref lower, upper;
  int64_t n;
  Ref slots;
};
// Evaluates the array once, then reads lower, upper, slots and the raw count n.
Fields fields_of(Ref a) {
  const rts::Obj* o = rts::eval(a).obj();
  return {rts::field(o, Array_slot[0]), rts::field(o, Array_slot[1]),
          int64_t(rts::raw_field(o, Array_slot[2])), rts::field(o, Array_slot[3])};
}

// Stores each listed element, pair by pair: the pair, then its offset, are evaluated.
void store_all(Ref slots, Ref ies) {
  // Walks the spine as it goes; a later pair overwrites an earlier one: [(0,a),(2,b),(0,c)] leaves
  // c at 0, b at 2 and slot 1 untouched. Offsets go unchecked and elements unevaluated.
  for (Ref cell = rts::eval(ies); cell.tag() == KT::op_colon_con;
       cell = rts::eval(KT::op_colon_field<1>(cell))) {
    Ref pair = rts::eval(KT::op_colon_field<0>(cell));
    int64_t k = unbox_int(Tuple::Tuple2_field<0>(pair));
    rts::write_array(slots, k, Tuple::Tuple2_field<1>(pair));
  }
}

// Accumulates each listed x into the element at its offset, suspended: f old x.
void accumulate_all(Ref slots, Ref f, Ref ies) {
  // Only pairs and offsets are forced: with f = (+), initial 0 and pairs (1,5),(1,7), slot 1 ends
  // as the suspended f (f 0 5) 7.
  for (Ref cell = rts::eval(ies); cell.tag() == KT::op_colon_con;
       cell = rts::eval(KT::op_colon_field<1>(cell))) {
    Ref pair = rts::eval(KT::op_colon_field<0>(cell));
    int64_t k = unbox_int(Tuple::Tuple2_field<0>(pair));
    Ref old = rts::read_array(slots, k);
    rts::write_array(slots, k, rts::suspend_apply(f, old, Tuple::Tuple2_field<1>(pair)));
  }
}

// Keeps the bounds and count and freezes the given slots in place, without copying.
Ref frozen(const Fields& f, Ref slots) {
  return Array(f.lower, f.upper, f.n, rts::unsafe_freeze_array(slots));
}

}  // namespace

// Static thunks shared by every use; arrEleBottom fills each slot no pair sets.
constinit rts::StaticThunk arrEleBottom_closure = rts::static_thunk<raise_undefined_element>();
constinit const Ref arrEleBottom = RTS_UNTAGGED(arrEleBottom_closure);
constinit rts::StaticThunk negRange_closure = rts::static_thunk<raise_negative_range>();
constinit const Ref negRange = RTS_UNTAGGED(negRange_closure);

int64_t safeRangeSize(Ref ix, Ref b) {
  int64_t n = Ix::range_size(ix, b);
  // Demanding negRange raises, so only n >= 0 returns and callers allocate nothing for bad bounds.
  if (n < 0) rts::demand(negRange);
  return n;
}

// ---- Immutable arrays ---------------------------------------------------------------------------

Ref bounds(Ref arr) {
  Fields f = fields_of(arr);
  return Tuple::Tuple2(f.lower, f.upper);
}

Ref numElements(Ref arr) { return KT::box_int(fields_of(arr).n); }

Ref unsafeAt(Ref arr, Ref offset) {
  Ref slots = fields_of(arr).slots;
  return rts::read_array(slots, unbox_int(offset));
}

Ref unsafeArray(Ref ix, Ref b, Ref ies) {
  // Evaluated first so the pair's fields can be stored as the bounds.
  b = rts::eval(b);
  int64_t n = safeRangeSize(ix, b);
  // An offset no pair names raises only when its element is evaluated.
  Ref slots = rts::new_array(n, arrEleBottom);
  store_all(slots, ies);
  return Array(Tuple::Tuple2_field<0>(b), Tuple::Tuple2_field<1>(b), n,
               rts::unsafe_freeze_array(slots));
}

Ref unsafeReplace(Ref arr, Ref ies) {
  Fields f = fields_of(arr);
  // thaw_array copies all n references, leaving the input array unchanged.
  Ref slots = rts::thaw_array(f.slots, 0, f.n);
  store_all(slots, ies);
  return frozen(f, slots);
}

Ref unsafeAccum(Ref fn, Ref arr, Ref ies) {
  Fields f = fields_of(arr);
  Ref slots = rts::thaw_array(f.slots, 0, f.n);
  accumulate_all(slots, fn, ies);
  return frozen(f, slots);
}

Ref unsafeAccumArray(Ref ix, Ref fn, Ref initial, Ref b, Ref ies) {
  b = rts::eval(b);
  int64_t n = safeRangeSize(ix, b);
  // All n slots share the one initial reference.
  Ref slots = rts::new_array(n, initial);
  accumulate_all(slots, fn, ies);
  return Array(Tuple::Tuple2_field<0>(b), Tuple::Tuple2_field<1>(b), n,
               rts::unsafe_freeze_array(slots));
}

constinit const Ref bounds_closure = RTS_FUN(bounds);
constinit const Ref numElements_closure = RTS_FUN(numElements);
constinit const Ref unsafeAt_closure = RTS_FUN(unsafeAt);
constinit const Ref unsafeArray_closure = RTS_FUN(unsafeArray);
constinit const Ref unsafeReplace_closure = RTS_FUN(unsafeReplace);
constinit const Ref unsafeAccum_closure = RTS_FUN(unsafeAccum);
constinit const Ref unsafeAccumArray_closure = RTS_FUN(unsafeAccumArray);

// ---- Mutable arrays -----------------------------------------------------------------------------

Ref newSTArray(Ref ix, Ref b, Ref initial, World) {
  b = rts::eval(b);
  int64_t n = safeRangeSize(ix, b);
  return STArray(Tuple::Tuple2_field<0>(b), Tuple::Tuple2_field<1>(b), n,
                 rts::new_array(n, initial));
}

// Both records share one layout, so the immutable versions serve.
Ref boundsSTArray(Ref marr) { return bounds(marr); }
Ref numElementsSTArray(Ref marr) { return numElements(marr); }

Ref unsafeReadSTArray(Ref marr, Ref offset, World) {
  Ref slots = fields_of(marr).slots;
  return rts::read_array(slots, unbox_int(offset));
}

Ref unsafeWriteSTArray(Ref marr, Ref offset, Ref e, World) {
  Ref slots = fields_of(marr).slots;
  rts::write_array(slots, unbox_int(offset), e);
  return Tuple::Unit;
}

Ref freezeSTArray(Ref marr, World) {
  Fields f = fields_of(marr);
  // freeze_array copies the n references, so later writes through marr do not show in the result.
  return Array(f.lower, f.upper, f.n, rts::freeze_array(f.slots, 0, f.n));
}

Ref unsafeFreezeSTArray(Ref marr, World) {
  Fields f = fields_of(marr);
  // No copy: the result shares slots with marr.
  return frozen(f, f.slots);
}

Ref thawSTArray(Ref arr, World) {
  Fields f = fields_of(arr);
  return STArray(f.lower, f.upper, f.n, rts::thaw_array(f.slots, 0, f.n));
}

Ref unsafeThawSTArray(Ref arr, World) {
  Fields f = fields_of(arr);
  // Shares arr's slots, unlike thawSTArray's copy.
  return STArray(f.lower, f.upper, f.n, rts::unsafe_thaw_array(f.slots));
}

constinit const Ref newSTArray_closure = RTS_FUN(newSTArray);
constinit const Ref boundsSTArray_closure = RTS_FUN(boundsSTArray);
constinit const Ref numElementsSTArray_closure = RTS_FUN(numElementsSTArray);
constinit const Ref unsafeReadSTArray_closure = RTS_FUN(unsafeReadSTArray);
constinit const Ref unsafeWriteSTArray_closure = RTS_FUN(unsafeWriteSTArray);
constinit const Ref freezeSTArray_closure = RTS_FUN(freezeSTArray);
constinit const Ref unsafeFreezeSTArray_closure = RTS_FUN(unsafeFreezeSTArray);
constinit const Ref thawSTArray_closure = RTS_FUN(thawSTArray);
constinit const Ref unsafeThawSTArray_closure = RTS_FUN(unsafeThawSTArray);

}  // namespace Kiv::Internal::Arr
