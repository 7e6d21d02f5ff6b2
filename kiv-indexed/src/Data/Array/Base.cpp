// Module Data.Array.Base: the class records, bounds checking, the defaults, the boxed instances,
// freezing and thawing.
#include "Data/Array/Base.hpp"

#include <cstring>

#include "Data/Array/Base/Direct.hpp"
#include "Kiv/CString.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/IOArray.hpp"
#include "Kiv/Internal/ST.hpp"
#include "Kiv/Internal/ST/Lazy.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Internal/Stack.hpp"
#include "Kiv/Internal/Types.hpp"
#include "Kiv/Tuple.hpp"

namespace Data::Array::Base {

using rts::Ref;
using rts::World;
namespace KT = ::Kiv::Types;
namespace KB = ::Kiv::Internal::Base;
namespace Arr = ::Kiv::Internal::Arr;
namespace Lazy = ::Kiv::Internal::ST::Lazy;
namespace Show = ::Kiv::Internal::Show;

// ---- Selectors ----------------------------------------------------------------------------------

KIV_SELECTOR(bounds, 0);
// Slot readers over the class records. IArray has its operations at slots 0 to 6. MArray has
// S_p1MArray at 0, which the code below uses as the monad record, and seven operations at 1 to 7.
KIV_SELECTOR(numElements, 1);
KIV_SELECTOR(unsafeArray, 2);
KIV_SELECTOR(unsafeAt, 3);
KIV_SELECTOR(unsafeReplace, 4);
KIV_SELECTOR(unsafeAccum, 5);
KIV_SELECTOR(unsafeAccumArray, 6);
KIV_SELECTOR(S_p1MArray, 0);
KIV_SELECTOR(getBounds, 1);
KIV_SELECTOR(getNumElements, 2);
KIV_SELECTOR(newArray, 3);
KIV_SELECTOR(newArray_, 4);
KIV_SELECTOR(unsafeNewArray_, 5);
KIV_SELECTOR(unsafeRead, 6);
KIV_SELECTOR(unsafeWrite, 7);

namespace {

using ::Kiv::CString::lit;
using ::Kiv::CString::lit_append;
using ::Kiv::Types::unbox_int;

}  // namespace

// ---- The unboxed records ------------------------------------------------------------------------

static_assert(UArray_slot[0] == STUArray_slot[0] && UArray_slot[1] == STUArray_slot[1] &&
              UArray_slot[2] == STUArray_slot[2] && UArray_slot[3] == STUArray_slot[3]);

// Evaluates the array and reads lower, upper, the raw count and the byte array by slot number. The
// static_assert above lets this read STUArray objects too.
UFields ufields(Ref array) {
  const rts::Obj* o = rts::eval(array).obj();
  return {rts::field(o, UArray_slot[0]), rts::field(o, UArray_slot[1]),
          int64_t(rts::raw_field(o, UArray_slot[2])), rts::field(o, UArray_slot[3])};
}

// Forces both bounds and unboxes the count; the bytes stay as given.
Ref S_WUArray(Ref lower, Ref upper, Ref count, Ref bytes) {
  lower = rts::eval(lower);
  upper = rts::eval(upper);
  return UArray(lower, upper, unbox_int(count), bytes);
}

Ref S_WSTUArray(Ref lower, Ref upper, Ref count, Ref bytes) {
  lower = rts::eval(lower);
  upper = rts::eval(upper);
  return STUArray(lower, upper, unbox_int(count), bytes);
}

// Closures so the wrappers can be applied as function values.
constinit const Ref S_WUArray_closure = RTS_FUN(S_WUArray);
constinit const Ref S_WSTUArray_closure = RTS_FUN(S_WSTUArray);

// ---- Errors -------------------------------------------------------------------------------------

KIV_CALL_SITE(negative_range_size, "error", "kiv-indexed", "Data.Array.Base",
              "libraries/kiv-indexed/Data/Array/Base", 98, 40, 98, 45);
KIV_CALL_SITE(index_error, "error", "kiv-indexed", "Data.Array.Base",
              "libraries/kiv-indexed/Data/Array/Base", 106, 31, 106, 36);
KIV_CALL_SITE(undefined_element, "error", "kiv-indexed", "Data.Array.Base",
              "libraries/kiv-indexed/Data/Array/Base", 914, 16, 914, 21);
KIV_CALL_SITE(safe_scale, "error", "kiv-indexed", "Data.Array.Base",
              "libraries/kiv-indexed/Data/Array/Base", 1584, 20, 1584, 25);
KIV_CALL_SITE(illegal_buffer_size, "ioException", "kiv-indexed", "Data.Array.IO",
              "libraries/kiv-indexed/Data/Array/IO", 101, 9, 101, 20);

namespace {
// Only the texts live here. Each one is decoded into a character list by a static thunk, so
// repeated raises reuse the same list.
inline constexpr char kNegativeRangeSize[] = "Negative range size";
inline constexpr char kUndefinedElement[] = "MArray: undefined array element";

// "Error in array index; 7 not in range [0..5)"
Ref index_error_text(int64_t k, int64_t n) {
  // Nested appends build "Error in array index; ", k, " not in range [0..", n and ")" from the
  // end. With k = 7 and n = 5 this gives the example above.
  return lit_append("Error in array index; ",
                    Show::show_int_append(
                        k, lit_append(" not in range [0..", Show::show_int_append(n, lit(")")))));
}

// The fixed messages, each decoded once, on first use.
constinit rts::StaticThunk undefined_element_message_closure =
    rts::static_thunk<Kiv::Internal::Stack::detail::literal<kUndefinedElement>>();

// error never returns; the unreachable marker lets a function declared to return Ref end without a
// value.
Ref raise_undefined_element() {
  (void)Kiv::Internal::Exception::error(undefined_element_stack,
                                        RTS_UNTAGGED(undefined_element_message_closure));
  __builtin_unreachable();
}
}  // namespace

// Decoded on first demand, then shared by every raise of the negative-size error.
constinit rts::StaticThunk negative_range_size_message_closure =
    rts::static_thunk<Kiv::Internal::Stack::detail::literal<kNegativeRangeSize>>();
constinit const Ref negative_range_size_message = RTS_UNTAGGED(negative_range_size_message_closure);

void raise_negative_range_size() {
  (void)Kiv::Internal::Exception::error(negative_range_size_stack, negative_range_size_message);
  __builtin_unreachable();
}

// The message is a thunk over k and n, built only if the exception's text is demanded.
void raise_index_error(int64_t k, int64_t n) {
  (void)Kiv::Internal::Exception::error(index_error_stack, rts::thunk<index_error_text>(k, n));
  __builtin_unreachable();
}

// The element placeholder is a static thunk whose evaluation raises the undefined-element error. A
// slot never written therefore fails only when its value is used, not when it is read.
constinit rts::StaticThunk arrEleBottom_closure = rts::static_thunk<raise_undefined_element>();
constinit const Ref arrEleBottom = RTS_UNTAGGED(arrEleBottom_closure);

// ---- Bounds and index checking ------------------------------------------------------------------

int64_t safe_range_size(Ref ix, Ref b) {
  // The bounds are forced before the index instance computes the size. A negative result raises,
  // so every count returned is at least 0.
  b = rts::eval(b);
  int64_t r = Kiv::Internal::Ix::range_size(ix, b);
  if (r < 0) raise_negative_range_size();
  return r;
}

// Computes the index's offset within the bounds, then checks it against n, the array's stored
// element count. Offset 5 with n = 5 raises "5 not in range [0..5)".
int64_t safe_index(Ref ix, Ref b, Ref n, Ref i) {
  b = rts::eval(b);
  int64_t k = Kiv::Internal::Ix::index_of(ix, b, i);
  int64_t count = unbox_int(n);
  if (k < 0 || k >= count) raise_index_error(k, count);
  return k;
}

// Boxed entries over the two checks, with closures for callers that need function values.
Ref safeRangeSize(Ref ix, Ref b) { return KT::I_h(safe_range_size(ix, b)); }
Ref safeIndex(Ref ix, Ref b, Ref n, Ref i) { return KT::I_h(safe_index(ix, b, n, i)); }
constinit const Ref safeRangeSize_closure = RTS_FUN(safeRangeSize);
constinit const Ref safeIndex_closure = RTS_FUN(safeIndex);

// ---- Sequencing through a Monad record ----------------------------------------------------------
// Generic code builds its actions with the record of the array's computation type.  When that is
// strict ST or IO (both functions of the world token), it runs the same steps in a C++ loop
// instead: nobody can tell the difference, and a chain of a million binds would cost native stack.

namespace {

// Compares the evaluated record's bits with the IO and strict ST monad records. Only these two
// exact records take the direct path; any other record goes through the generic binds.
bool is_strict_monad(Ref monad) {
  Ref m = rts::eval(monad);
  return m.bits == KB::Monad_IO.bits || m.bits == Kiv::Internal::ST::Monad_ST.bits;
}

// Generic sequencing: >>=, >> and return are fetched from the given Monad record and applied.
Ref bind(Ref monad, Ref m, Ref k) { return rts::apply(KB::op_gt_gt_eq(monad), m, k); }
Ref then(Ref monad, Ref m, Ref n) { return rts::apply(KB::op_gt_gt(monad), m, n); }
Ref ret(Ref monad, Ref x) { return rts::apply(KB::return_(monad), x); }

// Runs a strict action (ST or IO) of a record's operation: f applied to args, then to the world.
template <class... As>
Ref run_op(Ref f, As... args) {
  // The world token is passed as the last argument, so each call performs its step at once and
  // returns the step's result directly.
  return rts::apply(f, args..., World{});
}

// Writes element_of(k) at offsets k .. n-1 in order, then yields marr (generic monads).
// element_of is a function value of the boxed offset.
Ref write_loop(Ref mrec, Ref ix, Ref marr, Ref element_of, int64_t k, int64_t n) {
  // Builds write k >> write k+1 >> … >> return marr. Each tail is a thunk, so a further step is
  // built only when >> demands it. With n = 2 and k = 0 this is write 0 >> (write 1 >> return
  // marr); with n <= k it is just return marr.
  Ref monad = S_p1MArray(mrec);
  if (k >= n) return ret(monad, marr);
  Ref off = KT::I_h(k);
  Ref write = rts::apply(unsafeWrite(mrec), ix, marr, off, rts::apply(element_of, off));
  return then(monad, write, rts::thunk<write_loop>(mrec, ix, marr, element_of, k + 1, n));
}

// Element function that ignores the offset, so every slot gets the same value.
Ref constant_element(Ref e, Ref) { return e; }
// The element at off in the source array, left as a suspended unsafeAt, so copying does not
// evaluate any element.
Ref suspended_at(Ref irec, Ref ix, Ref arr, Ref off) {
  return rts::suspend_apply(unsafeAt(irec), ix, arr, off);
}

}  // namespace

// ---- Defaults -----------------------------------------------------------------------------------

namespace {

// Strict path: allocates with unsafeNewArray_, then computes the checked size and writes init at
// offsets 0 to n-1 in a plain loop.
Ref new_array_strict(Ref mrec, Ref ix, Ref b, Ref init, World) {
  Ref marr = run_op(unsafeNewArray_(mrec), ix, b);
  int64_t n = safe_range_size(ix, b);
  Ref write = unsafeWrite(mrec);
  for (int64_t k = 0; k < n; k++) run_op(write, ix, marr, KT::I_h(k), init);
  return marr;
}

// Generic path, run after the allocation: the same fill expressed as a write_loop chain in the
// array's monad.
Ref new_array_fill(Ref mrec, Ref ix, Ref b, Ref init, Ref marr) {
  int64_t n = safe_range_size(ix, b);
  return write_loop(mrec, ix, marr, rts::closure<constant_element>(init), 0, n);
}

}  // namespace

// Default newArray forces the bounds and returns an action. For IO or strict ST the action is a
// world function running the loop. For other monads it is unsafeNewArray_ bound to the fill chain.
Ref MArray_default_newArray(Ref mrec, Ref ix, Ref b, Ref init) {
  b = rts::eval(b);
  Ref monad = S_p1MArray(mrec);
  if (is_strict_monad(monad)) return rts::closure<new_array_strict>(mrec, ix, b, init);
  return bind(monad, rts::apply(unsafeNewArray_(mrec), ix, b),
              rts::closure<new_array_fill>(mrec, ix, b, init));
}

// Default newArray_ is newArray with the placeholder as every element, so an unwritten slot raises
// only when its value is used.
Ref MArray_default_newArray_(Ref mrec, Ref ix, Ref b) {
  b = rts::eval(b);
  return rts::apply(newArray(mrec), ix, b, arrEleBottom);
}

// The default unsafeNewArray_ is the default newArray_.
Ref MArray_default_unsafeNewArray_(Ref mrec, Ref ix, Ref b) {
  return MArray_default_newArray_(mrec, ix, b);
}

namespace {

// The pairs of a list, one at a time: the pair and its offset evaluated, in list order.
template <class F>
void each_pair(Ref ies, F f) {
  // Walks cons cells until a cell with another tag ends the list. Each pair and its offset are
  // forced, but not its value, and the callback gets them in list order.
  for (Ref cell = rts::eval(ies); cell.tag() == KT::op_colon_con;
       cell = rts::eval(KT::op_colon_field<1>(cell))) {
    Ref p = rts::eval(KT::op_colon_field<0>(cell));
    Ref off = rts::eval(Kiv::Tuple::Tuple2_field<0>(p));
    f(off, Kiv::Tuple::Tuple2_field<1>(p));
  }
}

// Each pair replaces its slot with a suspended f old x. A later pair for the same offset therefore
// builds on the earlier suspended result, and nothing is evaluated here.
void accumulate_into(Ref marr, Ref f, Ref ies) {
  each_pair(ies, [&](Ref off, Ref x) {
    Ref old = Arr::unsafeReadSTArray(marr, off, World{});
    Arr::unsafeWriteSTArray(marr, off, rts::suspend_apply(f, old, x), World{});
  });
}

}  // namespace

// Default unsafeReplace thaws into a strict ST boxed array and runs both conversions at once
// through run_op. It overwrites each listed offset in list order, so the last pair for an offset
// wins, then freezes the result.
Ref IArray_default_unsafeReplace(Ref irec, Ref ix, Ref arr, Ref ies) {
  Ref marr = run_op(thaw(ix, irec, MArray_STArray_ST, arr));
  each_pair(ies, [&](Ref off, Ref e) { Arr::unsafeWriteSTArray(marr, off, e, World{}); });
  return run_op(freeze(ix, MArray_STArray_ST, irec, marr));
}

// Same shape as above, except that each pair is combined with the old element through f.
Ref IArray_default_unsafeAccum(Ref irec, Ref ix, Ref f, Ref arr, Ref ies) {
  Ref marr = run_op(thaw(ix, irec, MArray_STArray_ST, arr));
  accumulate_into(marr, f, ies);
  return run_op(freeze(ix, MArray_STArray_ST, irec, marr));
}

// Starts from a new boxed array whose every slot is init, then accumulates the pairs into it.
Ref IArray_default_unsafeAccumArray(Ref irec, Ref ix, Ref f, Ref init, Ref b, Ref ies) {
  Ref marr = Arr::newSTArray(ix, b, init, World{});
  accumulate_into(marr, f, ies);
  return run_op(freeze(ix, MArray_STArray_ST, irec, marr));
}

// Closures over the defaults, so records can hold them as function values.
constinit const Ref MArray_default_newArray_closure = RTS_FUN(MArray_default_newArray);
constinit const Ref MArray_default_newArray__closure = RTS_FUN(MArray_default_newArray_);
constinit const Ref MArray_default_unsafeNewArray__closure =
    RTS_FUN(MArray_default_unsafeNewArray_);
constinit const Ref IArray_default_unsafeReplace_closure = RTS_FUN(IArray_default_unsafeReplace);
constinit const Ref IArray_default_unsafeAccum_closure = RTS_FUN(IArray_default_unsafeAccum);
constinit const Ref IArray_default_unsafeAccumArray_closure =
    RTS_FUN(IArray_default_unsafeAccumArray);

// ---- The records with direct entries ------------------------------------------------------------

constinit const rts::ConInfoTable<sizeof "kiv-indexed:Data.Array.Base.C:IArray">
    C_IArray_entries_info = rts::con_info("kiv-indexed:Data.Array.Base.C:IArray", 0, 7, 1);
// Constructor info for the MArray record with direct entries. Its 8 matches MArray's eight
// selector slots, as 7 matches IArray's slots above.
constinit const rts::ConInfoTable<sizeof "kiv-indexed:Data.Array.Base.C:MArray">
    C_MArray_entries_info = rts::con_info("kiv-indexed:Data.Array.Base.C:MArray", 0, 8, 1);

// ---- IArray Array e -----------------------------------------------------------------------------

namespace {
// The IArray operations for boxed arrays ignore their first argument and forward to the boxed
// array primitives.
Ref array_bounds(Ref, Ref arr) { return Arr::bounds(arr); }
Ref array_num_elements(Ref, Ref arr) { return Arr::numElements(arr); }
Ref array_at(Ref, Ref arr, Ref k) { return Arr::unsafeAt(arr, k); }
Ref array_replace(Ref, Ref arr, Ref ies) { return Arr::unsafeReplace(arr, ies); }
Ref array_accum(Ref, Ref f, Ref arr, Ref ies) { return Arr::unsafeAccum(f, arr, ies); }

// The direct entries of the boxed arrays: the steps of the generic operations and of the boxed
// arrays' own operations above, fused (Note [Direct entries]).
static_assert(Arr::Array_slot[0] == Arr::STArray_slot[0] &&
              Arr::Array_slot[1] == Arr::STArray_slot[1] &&
              Arr::Array_slot[2] == Arr::STArray_slot[2] &&
              Arr::Array_slot[3] == Arr::STArray_slot[3]);
// The storage slot, which is the same in Array and STArray as the static_assert checks, so one
// offset serves both.
constexpr unsigned kSlots = Arr::Array_slot[3];

// Expects an already evaluated array; nothing here forces it.
Ref slots_of(Ref evaluated) { return rts::field(evaluated.obj(), kSlots); }
Ref lower_of(Ref pair) { return Kiv::Tuple::Tuple2_field<0>(pair); }
Ref upper_of(Ref pair) { return Kiv::Tuple::Tuple2_field<1>(pair); }

// Unchecked reads and writes of the storage at raw offset k.
Ref boxed_at(Ref arr, int64_t k) { return rts::read_array(slots_of(arr), k); }
Ref boxed_read(Ref marr, int64_t k) { return rts::read_array(slots_of(marr), k); }
void boxed_write(Ref marr, int64_t k, Ref e) { rts::write_array(slots_of(marr), k, e); }
// Stores a suspended f old x without evaluating it.
void boxed_accumulate(Ref marr, int64_t k, Ref f, Ref x) {
  Ref slots = slots_of(marr);
  rts::write_array(slots, k, rts::suspend_apply(f, rts::read_array(slots, k), x));
}

// Wraps the storage, frozen by rts::unsafe_freeze_array, together with the bounds and count.
Ref frozen_array(Ref lower, Ref upper, int64_t n, Ref slots) {
  return Arr::Array(lower, upper, n, rts::unsafe_freeze_array(slots));
}

// listArray: the boxed arrays' allocation (their own negative-range error), then the count of
// the pair list, then the first n elements.
Ref boxed_list_array(Ref ix, Ref b, rts::Handover& es) {
  // listArray sizes the storage with the boxed arrays' own range check and fills it with the
  // placeholder. It then hands elements of es, with their offsets, to the writer, up to the
  // checked count. Any slot not written keeps the placeholder.
  int64_t n = Arr::safeRangeSize(ix, b);
  Ref slots = rts::new_array(n, Arr::arrEleBottom);
  int64_t count = safe_range_size(ix, b);
  direct::take_elements(es, count, [&](int64_t k, Ref e) { rts::write_array(slots, k, e); });
  return frozen_array(lower_of(b), upper_of(b), n, slots);
}

// Direct array: direct::Offsets turns each pair's index into an offset against the bounds, and the
// value is stored there. A later pair for the same offset overwrites an earlier one, and offsets
// not listed keep the placeholder.
Ref boxed_array(Ref ix, Ref b, rts::Handover& ies) {
  int64_t n = Arr::safeRangeSize(ix, b);
  Ref slots = rts::new_array(n, Arr::arrEleBottom);
  direct::Offsets offsets(ix, lower_of(b), upper_of(b), b);
  direct::walk(ies, [&](Ref head) {
    direct::Pair p = direct::pair_of(head);
    int64_t k = offsets.offset(p.first);
    rts::write_array(slots, k, p.second);
  });
  return frozen_array(lower_of(b), upper_of(b), n, slots);
}

// Direct accumArray: every slot starts as init, and each pair stores a suspended f old value at
// its offset, in list order.
Ref boxed_accum_array(Ref ix, Ref f, Ref init, Ref b, rts::Handover& ies) {
  int64_t n = Arr::safeRangeSize(ix, b);
  Ref slots = rts::new_array(n, init);
  direct::Offsets offsets(ix, lower_of(b), upper_of(b), b);
  direct::walk(ies, [&](Ref head) {
    direct::Pair p = direct::pair_of(head);
    int64_t k = offsets.offset(p.first);
    rts::write_array(slots, k, rts::suspend_apply(f, rts::read_array(slots, k), p.second));
  });
  return frozen_array(lower_of(b), upper_of(b), n, slots);
}

// // and accum on an evaluated array: a copy of its slots, updated pair by pair.
template <bool Accumulate>
Ref boxed_update(Ref ix, Ref f, Ref arr, rts::Handover& ies) {
  // Expects arr already evaluated. thaw_array copies n slots from offset 0, so the source array is
  // left unchanged. Offsets gets the stored count through set_count instead of a bounds pair.
  const rts::Obj* a = arr.obj();
  Ref lower = rts::field(a, Arr::Array_slot[0]), upper = rts::field(a, Arr::Array_slot[1]);
  int64_t n = int64_t(rts::raw_field(a, Arr::Array_slot[2]));
  Ref slots = rts::thaw_array(rts::field(a, kSlots), 0, n);
  direct::Offsets offsets(ix, lower, upper);
  offsets.set_count(n);
  direct::walk(ies, [&](Ref head) {
    direct::Pair p = direct::pair_of(head);
    int64_t k = offsets.offset(p.first);
    Ref e = p.second;
    // For accum, the new element is f applied lazily to the slot's current value and the pair's
    // value.
    if constexpr (Accumulate) e = rts::suspend_apply(f, rts::read_array(slots, k), e);
    rts::write_array(slots, k, e);
  });
  return frozen_array(lower, upper, n, slots);
}
// Replace never uses f, so a null reference is passed for it.
Ref boxed_replace(Ref ix, Ref arr, rts::Handover& ies) {
  return boxed_update<false>(ix, Ref{0}, arr, ies);
}
Ref boxed_accum(Ref ix, Ref f, Ref arr, rts::Handover& ies) {
  return boxed_update<true>(ix, f, arr, ies);
}

// Direct-entry table for boxed arrays: the three field slots, then the reader, the fused builders
// and the two updates.
constexpr IArrayEntries kArrayEntries{Arr::Array_slot[0], Arr::Array_slot[1], Arr::Array_slot[2],
                                      boxed_at,           boxed_list_array,   boxed_array,
                                      boxed_accum_array,  boxed_replace,      boxed_accum};
// Mutable table: the field slots, then read, write and accumulate.
constexpr MArrayEntries kSTArrayEntries{Arr::STArray_slot[0], Arr::STArray_slot[1],
                                        Arr::STArray_slot[2], boxed_read,
                                        boxed_write,          boxed_accumulate};
}  // namespace

// IArray record for boxed arrays: seven operation slots plus the direct entries.
KIV_ARRAY_RECORD(IArray_Array, C_IArray, 7, kArrayEntries, KIV_F(array_bounds),
                 KIV_F(array_num_elements), KIV_F(Arr::unsafeArray), KIV_F(array_at),
                 KIV_F(array_replace), KIV_F(array_accum), KIV_F(Arr::unsafeAccumArray));

// ---- MArray (STArray s) e (ST s) and MArray IOArray e IO ----------------------------------------

Ref MArray_STArray_ST_getBounds(Ref, Ref marr, World) { return Arr::boundsSTArray(marr); }
// ST operations on STArray. Bounds and count ignore their first argument and the world token and
// read the array's fields.
Ref MArray_STArray_ST_getNumElements(Ref, Ref marr, World) { return Arr::numElementsSTArray(marr); }
Ref MArray_STArray_ST_newArray(Ref ix, Ref b, Ref e, World w) {
  return Arr::newSTArray(ix, b, e, w);
}
// Allocation with the placeholder: a negative size is the boxed arrays' own error.
Ref MArray_STArray_ST_newArray_(Ref ix, Ref b, World w) {
  return Arr::newSTArray(ix, b, arrEleBottom, w);
}
Ref MArray_STArray_ST_unsafeRead(Ref, Ref marr, Ref k, World w) {
  return Arr::unsafeReadSTArray(marr, k, w);
}
Ref MArray_STArray_ST_unsafeWrite(Ref, Ref marr, Ref k, Ref e, World w) {
  return Arr::unsafeWriteSTArray(marr, k, e, w);
}

// Record for STArray in strict ST: the strict ST monad at slot 0, then the operations. The
// newArray_ entry fills both the newArray_ slot and the unsafeNewArray_ slot.
KIV_ARRAY_RECORD(MArray_STArray_ST, C_MArray, 8, kSTArrayEntries,
                 KIV_R(Kiv::Internal::ST::Monad_ST), KIV_F(MArray_STArray_ST_getBounds),
                 KIV_F(MArray_STArray_ST_getNumElements), KIV_F(MArray_STArray_ST_newArray),
                 KIV_F(MArray_STArray_ST_newArray_), KIV_F(MArray_STArray_ST_newArray_),
                 KIV_F(MArray_STArray_ST_unsafeRead), KIV_F(MArray_STArray_ST_unsafeWrite));

namespace {
namespace IOArray = ::Kiv::Internal::IOArray;
// The same operations on IOArray; newArray_ fills with the placeholder here too.
Ref io_get_bounds(Ref, Ref marr, World) { return IOArray::boundsIOArray(marr); }
Ref io_new_array(Ref ix, Ref b, Ref e, World w) { return IOArray::newIOArray(ix, b, e, w); }
Ref io_new_array_(Ref ix, Ref b, World w) { return IOArray::newIOArray(ix, b, arrEleBottom, w); }
Ref io_read(Ref, Ref marr, Ref k, World w) { return IOArray::unsafeReadIOArray(marr, k, w); }
Ref io_write(Ref, Ref marr, Ref k, Ref e, World w) {
  return IOArray::unsafeWriteIOArray(marr, k, e, w);
}
}  // namespace

// Record for IOArray in IO, with the IO monad at slot 0, using the same direct-entry table as the
// ST record.
KIV_ARRAY_RECORD(MArray_IOArray_IO, C_MArray, 8, kSTArrayEntries, KIV_R(KB::Monad_IO),
                 KIV_F(io_get_bounds), KIV_F(MArray_STArray_ST_getNumElements), KIV_F(io_new_array),
                 KIV_F(io_new_array_), KIV_F(io_new_array_), KIV_F(io_read), KIV_F(io_write));

// ---- MArray (STArray s) e (Lazy.ST s) -----------------------------------------------------------
// Each operation gives a suspended pair: when demanded it evaluates the state it was given (which
// runs every earlier step), then does what the strict operation does.

namespace {

// Forces the incoming state first, so every earlier lazy step has run, then pairs the bounds with
// that state.
Ref lazy_bounds_step(Ref marr, Ref s) {
  s = rts::eval(s);
  return Kiv::Tuple::Tuple2(Arr::boundsSTArray(marr), s);
}
Ref lazy_count_step(Ref marr, Ref s) {
  s = rts::eval(s);
  return Kiv::Tuple::Tuple2(Arr::numElementsSTArray(marr), s);
}
// Demands the state so that earlier steps run, performs the read, and pairs the result with
// Lazy::initialState as the next state.
Ref lazy_read_step(Ref marr, Ref k, Ref s) {
  rts::demand(s);
  return Kiv::Tuple::Tuple2(Arr::unsafeReadSTArray(marr, k, World{}), Lazy::initialState);
}
Ref lazy_write_step(Ref marr, Ref k, Ref e, Ref s) {
  rts::demand(s);
  return Kiv::Tuple::Tuple2(Arr::unsafeWriteSTArray(marr, k, e, World{}), Lazy::initialState);
}
// The bounds first, then the state.
Ref lazy_new_step(Ref ix, Ref b, Ref e, Ref s) {
  // Because the bounds are forced before the state, a bounds error is raised before any earlier
  // step runs.
  b = rts::eval(b);
  rts::demand(s);
  return Kiv::Tuple::Tuple2(Arr::newSTArray(ix, b, e, World{}), Lazy::initialState);
}

// Each lazy operation only builds a thunk. Nothing happens until the resulting pair, or a later
// state depending on it, is demanded.
Ref lazy_get_bounds(Ref, Ref marr, Ref s) { return rts::thunk<lazy_bounds_step>(marr, s); }
Ref lazy_get_count(Ref, Ref marr, Ref s) { return rts::thunk<lazy_count_step>(marr, s); }
Ref lazy_new_array(Ref ix, Ref b, Ref e, Ref s) { return rts::thunk<lazy_new_step>(ix, b, e, s); }
Ref lazy_new_array_(Ref ix, Ref b, Ref s) {
  return rts::thunk<lazy_new_step>(ix, b, arrEleBottom, s);
}
Ref lazy_read(Ref, Ref marr, Ref k, Ref s) { return rts::thunk<lazy_read_step>(marr, k, s); }
Ref lazy_write(Ref, Ref marr, Ref k, Ref e, Ref s) {
  return rts::thunk<lazy_write_step>(marr, k, e, s);
}

}  // namespace

// Lazy ST record, built statically with no direct entries; newArray_ fills two slots as in the
// strict records.
KIV_STATIC_RECORD(MArray_STArray_LazyST, C_MArray, 8, KIV_R(Lazy::Monad_ST), KIV_F(lazy_get_bounds),
                  KIV_F(lazy_get_count), KIV_F(lazy_new_array), KIV_F(lazy_new_array_),
                  KIV_F(lazy_new_array_), KIV_F(lazy_read), KIV_F(lazy_write));

// ---- Generic freezing and thawing ---------------------------------------------------------------

namespace {

// The pairs (k, k-th of es) for k = from .. n-1, stopping at the end of es; built as consumed.
Ref offset_pairs(int64_t from, int64_t n, Ref es) {
  // Stops at n or at the end of es, whichever comes first. With from = 0, n = 3 and a two-element
  // es, the result is [(0,e0),(1,e1)]. Each tail is a thunk, so es is evaluated only as far as the
  // pairs are consumed.
  if (from >= n) return KT::Nil;
  es = rts::eval(es);
  if (es.tag() != KT::op_colon_con) return KT::Nil;
  Ref head = Kiv::Tuple::Tuple2(KT::I_h(from), KT::op_colon_field<0>(es));
  return KT::op_colon(head, rts::thunk<offset_pairs>(from + 1, n, KT::op_colon_field<1>(es)));
}

// The frozen array, when first demanded: the size check of the bounds, then unsafeArray.
Ref assemble(Ref irec, Ref ix, Ref b, Ref es) {
  // The size check runs when the frozen array is first demanded, not when freeze runs; unsafeArray
  // then receives the offset pairs.
  int64_t n = safe_range_size(ix, b);
  return rts::apply(unsafeArray(irec), ix, b, offset_pairs(0, n, es));
}

// Reads the bounds and count, then reads every element now, in ascending order, into a temporary
// array. The elements are then consed from the last one back, so the list is in ascending order.
// Later writes to marr replace its slots but not the values already listed. Only the frozen array
// itself is a thunk.
Ref freeze_strict(Ref ix, Ref mrec, Ref irec, Ref marr, World) {
  Ref b = rts::eval(run_op(getBounds(mrec), ix, marr));
  int64_t n = unbox_int(run_op(getNumElements(mrec), ix, marr));
  // Every element is read now, in ascending order, then listed from the last one back.
  Ref read = unsafeRead(mrec);
  // A negative count allocates zero slots, and both loops then do nothing.
  Ref held = rts::new_array(n > 0 ? n : 0, KT::Nil);
  for (int64_t k = 0; k < n; k++) rts::write_array(held, k, run_op(read, ix, marr, KT::I_h(k)));
  Ref es = KT::Nil;
  for (int64_t k = n; k-- > 0;) es = KT::op_colon(rts::read_array(held, k), es);
  return rts::thunk<assemble>(irec, ix, b, es);
}

// The reads of offsets k .. n-1 collected into a list with liftA2 (:), ending in pure [].
Ref read_chain(Ref mrec, Ref ix, Ref marr, int64_t k, int64_t n) {
  // Combines the reads with liftA2 (:) from the Applicative record given by S_p1Monad, ending in
  // pure [] once k > n-1. For n = 2 the chain is liftA2 (:) read0 (liftA2 (:) read1 (pure [])).
  Ref applicative = KB::S_p1Monad(S_p1MArray(mrec));
  if (k > n - 1) return rts::apply(KB::pure(applicative), KT::Nil);
  return rts::apply(KB::liftA2(applicative), KT::op_colon_closure,
                    rts::apply(unsafeRead(mrec), ix, marr, KT::I_h(k)),
                    rts::thunk<read_chain>(mrec, ix, marr, k + 1, n));
}

// Returns the frozen array as a thunk over the list of values read.
Ref freeze_finish(Ref ix, Ref mrec, Ref irec, Ref b, Ref es) {
  return ret(S_p1MArray(mrec), rts::thunk<assemble>(irec, ix, b, es));
}
// Continuation after the count: builds the read chain and binds it to freeze_finish.
Ref freeze_after_count(Ref ix, Ref mrec, Ref irec, Ref marr, Ref b, Ref n) {
  return bind(S_p1MArray(mrec), read_chain(mrec, ix, marr, 0, unbox_int(n)),
              rts::closure<freeze_finish>(ix, mrec, irec, b));
}
// Continuation after getBounds: forces the bounds, then binds getNumElements.
Ref freeze_after_bounds(Ref ix, Ref mrec, Ref irec, Ref marr, Ref b) {
  b = rts::eval(b);
  return bind(S_p1MArray(mrec), rts::apply(getNumElements(mrec), ix, marr),
              rts::closure<freeze_after_count>(ix, mrec, irec, marr, b));
}

// Allocates with newArray_, so every slot starts as the placeholder. Each element is written as a
// suspended unsafeAt of the source, so no element is evaluated while copying.
Ref thaw_strict(Ref ix, Ref irec, Ref mrec, Ref arr, Ref b, World) {
  Ref marr = run_op(newArray_(mrec), ix, b);
  int64_t n = safe_range_size(ix, b);
  Ref write = unsafeWrite(mrec), at = unsafeAt(irec);
  for (int64_t k = 0; k < n; k++) {
    Ref off = KT::I_h(k);
    run_op(write, ix, marr, off, rts::suspend_apply(at, ix, arr, off));
  }
  return marr;
}

// Generic thaw, run after the allocation: the same writes expressed as a write_loop chain.
Ref thaw_fill(Ref ix, Ref irec, Ref mrec, Ref arr, Ref b, Ref marr) {
  int64_t n = safe_range_size(ix, b);
  return write_loop(mrec, ix, marr, rts::closure<suspended_at>(irec, ix, arr), 0, n);
}

}  // namespace

// For strict monads this is a world function over freeze_strict. Otherwise it is the chain
// getBounds >>= getNumElements >>= the reads >>= return of the assembled array.
Ref freeze(Ref ix, Ref mrec, Ref irec, Ref marr) {
  Ref monad = S_p1MArray(mrec);
  if (is_strict_monad(monad)) return rts::closure<freeze_strict>(ix, mrec, irec, marr);
  return bind(monad, rts::apply(getBounds(mrec), ix, marr),
              rts::closure<freeze_after_bounds>(ix, mrec, irec, marr));
}

// Builds a new array exactly as freeze does.
Ref unsafeFreeze(Ref ix, Ref mrec, Ref irec, Ref marr) { return freeze(ix, mrec, irec, marr); }

// The bounds are read and forced before a path is chosen, so they are evaluated when thaw is
// called, not when its action runs.
Ref thaw(Ref ix, Ref irec, Ref mrec, Ref arr) {
  Ref b = rts::eval(rts::apply(bounds(irec), ix, arr));
  Ref monad = S_p1MArray(mrec);
  if (is_strict_monad(monad)) return rts::closure<thaw_strict>(ix, irec, mrec, arr, b);
  return bind(monad, rts::apply(newArray_(mrec), ix, b),
              rts::closure<thaw_fill>(ix, irec, mrec, arr, b));
}

// Same as thaw.
Ref unsafeThaw(Ref ix, Ref irec, Ref mrec, Ref arr) { return thaw(ix, irec, mrec, arr); }

constinit const Ref freeze_closure = RTS_FUN(freeze);
constinit const Ref unsafeFreeze_closure = RTS_FUN(unsafeFreeze);
constinit const Ref thaw_closure = RTS_FUN(thaw);
constinit const Ref unsafeThaw_closure = RTS_FUN(unsafeThaw);

// ---- Unboxed arrays: one block copied, or the bytes shared --------------------------------------

namespace {
// Copies every byte into a new byte array of the same size.
Ref copy_bytes(Ref bytes) {
  size_t size = rts::byte_array_size(bytes);
  Ref copy = rts::new_byte_array(size);
  std::memcpy(rts::byte_array_contents(copy), rts::byte_array_contents(bytes), size);
  return copy;
}
}  // namespace

// The safe forms copy the byte block and keep the bounds and count, so the result and the source
// change independently.
Ref freezeSTUArray(Ref marr, World) {
  UFields f = ufields(marr);
  return UArray(f.lower, f.upper, f.count, copy_bytes(f.bytes));
}

Ref thawSTUArray(Ref arr, World) {
  UFields f = ufields(arr);
  return STUArray(f.lower, f.upper, f.count, copy_bytes(f.bytes));
}

// The unsafe forms share the byte array, so writes through the mutable array show in the frozen
// one.
Ref unsafeFreezeSTUArray(Ref marr, World) {
  UFields f = ufields(marr);
  return UArray(f.lower, f.upper, f.count, f.bytes);
}

Ref unsafeThawSTUArray(Ref arr, World) {
  UFields f = ufields(arr);
  return STUArray(f.lower, f.upper, f.count, f.bytes);
}

// Returns the evaluated array itself, with its bytes untouched.
Ref castSTUArray(Ref marr, World) { return rts::eval(marr); }

// ---- Boxed arrays of IO -------------------------------------------------------------------------

Ref freezeIOArray(Ref marr, World w) { return Arr::freezeSTArray(marr, w); }
// Boxed IO arrays freeze through the ST array functions.
Ref unsafeFreezeIOArray(Ref marr, World w) { return Arr::unsafeFreezeSTArray(marr, w); }

// Copies the n slots into a new array, first filled with the placeholder, and keeps the bounds.
// The mutable copy is therefore independent of the source.
Ref thawIOArray(Ref arr, World) {
  const rts::Obj* o = rts::eval(arr).obj();
  int64_t n = int64_t(rts::raw_field(o, Arr::Array_slot[2]));
  Ref slots = rts::new_array(n, Arr::arrEleBottom);
  rts::copy_array(rts::field(o, Arr::Array_slot[3]), 0, slots, 0, n);
  return Arr::STArray(rts::field(o, Arr::Array_slot[0]), rts::field(o, Arr::Array_slot[1]), n,
                      slots);
}

Ref unsafeThawIOArray(Ref arr, World w) { return Arr::unsafeThawSTArray(arr, w); }

// ---- The C library's memcpy ---------------------------------------------------------------------

namespace {
// Unboxes count as a Word and copies that many bytes from src's contents to dst's contents. It
// returns memcpy's result, the destination address, as a Ptr.
Ref memcpy_bytes(Ref dst, Ref src, Ref count) {
  uint64_t c = Kiv::Types::unbox_word(count);
  void* p = std::memcpy(rts::byte_array_contents(dst), rts::byte_array_contents(src), c);
  return Kiv::Internal::Types::Ptr(static_cast<rts::Addr>(p));
}
}  // namespace

// Both forms are the same byte copy; the world token is not used.
Ref memcpy_freeze(Ref dst, Ref src, Ref count, World) { return memcpy_bytes(dst, src, count); }
Ref memcpy_thaw(Ref dst, Ref src, Ref count, World) { return memcpy_bytes(dst, src, count); }

// Function closures over the entry points above, so they can be applied as values.
constinit const Ref freezeSTUArray_closure = RTS_FUN(freezeSTUArray);
constinit const Ref thawSTUArray_closure = RTS_FUN(thawSTUArray);
constinit const Ref unsafeFreezeSTUArray_closure = RTS_FUN(unsafeFreezeSTUArray);
constinit const Ref unsafeThawSTUArray_closure = RTS_FUN(unsafeThawSTUArray);
constinit const Ref castSTUArray_closure = RTS_FUN(castSTUArray);
constinit const Ref freezeIOArray_closure = RTS_FUN(freezeIOArray);
constinit const Ref thawIOArray_closure = RTS_FUN(thawIOArray);
constinit const Ref unsafeFreezeIOArray_closure = RTS_FUN(unsafeFreezeIOArray);
constinit const Ref unsafeThawIOArray_closure = RTS_FUN(unsafeThawIOArray);
constinit const Ref memcpy_freeze_closure = RTS_FUN(memcpy_freeze);
constinit const Ref memcpy_thaw_closure = RTS_FUN(memcpy_thaw);

}  // namespace Data::Array::Base
