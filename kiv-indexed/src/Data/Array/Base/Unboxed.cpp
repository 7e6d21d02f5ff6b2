// Module Data.Array.Base: byte counts, raw allocation, identity and the copy-and-update actions of
// unboxed arrays (Note [Unboxed element storage] in Unboxed.hpp).
#include "Data/Array/Base/Unboxed.hpp"

#include <string>

#include "Data/Array/Base/UnboxedOps.hpp"
#include "Kiv/Classes.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/Stack.hpp"
#include "kiv/kiv.hpp"
#include "rts/fresh_frames.hpp"

namespace Data::Array::Base {

using rts::Ref;
using rts::World;

// ---- Byte counts --------------------------------------------------------------------------------

void detail::scale_overflow(int64_t scale, int64_t n) {
  // The message has the form given in Note [Unboxed element storage], with both numbers in
  // decimal, for example "scale: 8, n: 1152921504606846976".
  std::string text = "Data.Array.Base.safe_scale: Overflow; scale: " + std::to_string(scale) +
                     ", n: " + std::to_string(n);
  (void)Kiv::Internal::Exception::error(safe_scale_stack, kiv::make_string(text));
  // error raises and does not return, and the function is declared [[noreturn]], so control must
  // not fall off its end.
  __builtin_unreachable();
}

// Example: for scale 8, limit is INT64_MAX / 8 = 1152921504606846975, so n = 2^60 raises. A
// negative n is never above a positive limit, so it passes and gives a negative product.
int64_t safe_scale(int64_t scale, int64_t n) {
  if (scale == 0) return 0;  // no count overflows, and the limit would divide by zero
  int64_t limit = detail::kMaxInt / scale;
  if (limit < n) detail::scale_overflow(scale, n);
  // The multiplication is done in unsigned arithmetic so that a negative n wraps instead of
  // overflowing a signed value; scale 4 and n -1 give -4.
  return int64_t(uint64_t(scale) * uint64_t(n));
}

// Function closures of the byte-count helpers; the fixed-scale ones are the inline functions in
// Unboxed.hpp.
constinit const Ref safe_scale_closure = RTS_FUN(safe_scale);
constinit const Ref fLOAT_SCALE_closure = RTS_FUN(fLOAT_SCALE);
constinit const Ref dOUBLE_SCALE_closure = RTS_FUN(dOUBLE_SCALE);
constinit const Ref wORD_SCALE_closure = RTS_FUN(wORD_SCALE);
constinit const Ref bOOL_SCALE_closure = RTS_FUN(bOOL_SCALE);
constinit const Ref bOOL_INDEX_closure = RTS_FUN(bOOL_INDEX);
constinit const Ref bOOL_BIT_closure = RTS_FUN(bOOL_BIT);
constinit const Ref bOOL_NOT_BIT_closure = RTS_FUN(bOOL_NOT_BIT);

// ---- Raw allocation with a size function --------------------------------------------------------

Ref unsafeNewArraySTUArray_(Ref ix, Ref bounds, Ref size, World) {
  Ref pair = rts::eval(bounds);
  int64_t n = unboxed::frame::range_size(ix, pair);
  // The raw count goes to the caller's size function unchecked, so that function alone decides the
  // byte count and any limit on it.
  int64_t bytes = rts::apply<int64_t>(size, n);
  Ref ba = rts::new_byte_array(size_t(bytes));
  // The record is suspended: the bounds' components are evaluated when it is first demanded, lower
  // first.
  return unboxed::suspended_stuarray(unboxed::lower_of(pair), unboxed::upper_of(pair), n, ba);
}
constinit const Ref unsafeNewArraySTUArray__closure = RTS_FUN(unsafeNewArraySTUArray_);

// ---- Copy-and-update through a mutable-array record ---------------------------------------------

namespace {
// Runs an ST action to its result.
Ref run(Ref action) { return Kiv::Internal::Base::run_action(action); }
}  // namespace

// The record's operations evaluate the offset and the element; the actions hand them over as they
// are, the combined element as a suspended application of f.  A record with direct entries
// stores, and accumulates, the raw elements in place with the same steps.
static Ref unsafeReplaceUArray_(Ref marray, Ref ix, Ref arr, Ref ies, World) {
  rts::Handover list(ies);
  rts::Obj* a = rts::eval(arr).obj();
  // The source's bytes are copied before any pair is handled, so every write lands in the copy and
  // the source array never changes.
  Ref copy = unboxed::copy_bytes(unboxed::frame::bytes(a));
  Ref lower = unboxed::frame::lower(a), upper = unboxed::frame::upper(a);
  int64_t n = unboxed::frame::count(a);
  // work and the returned UArray share copy, so writes made through the mutable record show up in
  // the result.
  Ref work = unboxed::frame::make_stuarray(lower, upper, n, copy);
  // A null entries pointer sends each pair through the record's own unsafeWrite action instead of
  // the in-place steps.
  const MArrayEntries* e = marray_entries(marray);
  direct::walk(list, [&](Ref head) {
    direct::Pair p = direct::pair_of(head);
    if (e) {
      // The pair's first component is taken as a ready Int offset and is unboxed without any
      // bounds mapping.
      int64_t k = unboxed::offset_of(p.first);
      e->write(work, k, p.second);
    } else {
      // run executes each action at once, so the writes happen in list order and a later pair
      // overwrites an earlier one.
      run(rts::apply(unboxed::frame::unsafeWrite(marray), ix, work, p.first, p.second));
    }
  });
  return unboxed::frame::make_uarray(lower, upper, n, copy);
}
RTS_FRESH_FRAMES_ENTRY(Ref, unsafeReplaceUArray, (Ref, Ref, Ref, Ref, World), unsafeReplaceUArray_)

static Ref unsafeAccumUArray_(Ref marray, Ref ix, Ref f, Ref arr, Ref ies, World) {
  rts::Handover list(ies);
  rts::Obj* a = rts::eval(arr).obj();
  Ref copy = unboxed::copy_bytes(unboxed::frame::bytes(a));
  Ref lower = unboxed::frame::lower(a), upper = unboxed::frame::upper(a);
  int64_t n = unboxed::frame::count(a);
  Ref work = unboxed::frame::make_stuarray(lower, upper, n, copy);
  const MArrayEntries* e = marray_entries(marray);
  direct::walk(list, [&](Ref head) {
    direct::Pair p = direct::pair_of(head);
    if (e) {
      int64_t k = unboxed::offset_of(p.first);
      e->accumulate(work, k, f, p.second);
    } else {
      Ref old = run(rts::apply(unboxed::frame::unsafeRead(marray), ix, work, p.first));
      // The combined element stays a suspended application of f; it is evaluated only when the
      // record's write evaluates it.
      Ref combined = rts::suspend_apply(f, old, p.second);
      run(rts::apply(unboxed::frame::unsafeWrite(marray), ix, work, p.first, combined));
    }
  });
  return unboxed::frame::make_uarray(lower, upper, n, copy);
}
RTS_FRESH_FRAMES_ENTRY(Ref, unsafeAccumUArray, (Ref, Ref, Ref, Ref, Ref, World), unsafeAccumUArray_)

constinit const Ref unsafeReplaceUArray_closure = RTS_FUN(unsafeReplaceUArray);
constinit const Ref unsafeAccumUArray_closure = RTS_FUN(unsafeAccumUArray);

// ---- Identity -----------------------------------------------------------------------------------

namespace {
// Identity, not content: arrays with equal bounds and bytes but separate byte arrays compare
// unequal. a is evaluated before b.
bool same_array(Ref a, Ref b) {
  Ref x = unboxed::frame::bytes(rts::eval(a).obj());
  Ref y = unboxed::frame::bytes(rts::eval(b).obj());
  return x.obj() == y.obj();
}
}  // namespace

Ref Eq_STUArray_op_eq_eq(Ref a, Ref b) { return Kiv::Types::box_bool(same_array(a, b)); }
Ref Eq_STUArray_op_slash_eq(Ref a, Ref b) { return Kiv::Types::box_bool(!same_array(a, b)); }
constinit const Ref Eq_STUArray_op_eq_eq_closure = RTS_FUN(Eq_STUArray_op_eq_eq);
constinit const Ref Eq_STUArray_op_slash_eq_closure = RTS_FUN(Eq_STUArray_op_slash_eq);
// The Eq record holds its two methods, == then /=.
KIV_STATIC_RECORD(Eq_STUArray, Kiv::Classes::C_Eq, 2, KIV_F(Eq_STUArray_op_eq_eq),
                  KIV_F(Eq_STUArray_op_slash_eq));

}  // namespace Data::Array::Base
