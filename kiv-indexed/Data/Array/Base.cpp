// Module Data.Array.Base: the class records, bounds checking, the defaults, the boxed instances,
// freezing and thawing.
#include "Data/Array/Base.hpp"

#include <cstring>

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
namespace KShow = ::Kiv::Internal::Show;

// ---- Selectors ----------------------------------------------------------------------------------

KIV_SELECTOR(bounds, 0);
// Slot readers over the class records. The IArray operations are at slots 0 to 6; the MArray
// record has S_p1MArray at 0 and seven array operations at 1 to 7.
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

// Turns a NUL-terminated C literal into a character list. lit_append does the same but ends in the
// given tail instead of the empty list.
Ref lit(const char* s) { return Kiv::CString::unpackCString_h(reinterpret_cast<rts::Addr>(s)); }
Ref lit_append(const char* s, Ref tail) {
  return Kiv::CString::unpackAppendCString_h(reinterpret_cast<rts::Addr>(s), tail);
}
// Reads the raw integer in field 0 of an evaluated boxed Int. box_int wraps a value back with I_h.
int64_t unbox_int(Ref x) { return int64_t(rts::raw_field(rts::eval(x).obj(), 0)); }
Ref box_int(int64_t v) { return KT::I_h(v); }
// Fields 0 and 1 of the evaluated pair.
Ref first(Ref pair) { return rts::field(rts::eval(pair).obj(), 0); }
Ref second(Ref pair) { return rts::field(rts::eval(pair).obj(), 1); }

}  // namespace

// ---- The unboxed records ------------------------------------------------------------------------

static_assert(UArray_slot[0] == STUArray_slot[0] && UArray_slot[1] == STUArray_slot[1] &&
              UArray_slot[2] == STUArray_slot[2] && UArray_slot[3] == STUArray_slot[3]);

// Reads lower, upper, the raw count and the bytes by slot number. The static_assert above lets the
// same reader serve STUArray objects.
UFields ufields(Ref array) {
  const rts::Obj* o = rts::eval(array).obj();
  return {rts::field(o, UArray_slot[0]), rts::field(o, UArray_slot[1]),
          int64_t(rts::raw_field(o, UArray_slot[2])), rts::field(o, UArray_slot[3])};
}

// Forces both bounds before storing them and unboxes the count; the bytes are stored as given.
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

// Function closures over the wrappers, for callers that apply them as values.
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
// Only the texts live here. The negative-size text is decoded into a list once, through the static
// thunk below.
inline constexpr char kNegativeRangeSize[] = "Negative range size";
inline constexpr char kUndefinedElement[] = "MArray: undefined array element";

// "Error in array index; 7 not in range [0..5)"
Ref index_error_text(int64_t k, int64_t n) {
  // Built from the end backwards: ")" first, then n, the range text, k, and finally the prefix.
  // With k = 7 and n = 5 this gives the message in the comment above.
  return lit_append(
      "Error in array index; ",
      KShow::show_int_append(k, lit_append(" not in range [0..", KShow::show_int_append(n, lit(")")))));
}

// error never returns, and the unreachable marker says so, so the Ref return type needs no value.
Ref raise_undefined_element() {
  // Guards against an empty message.
  static_assert(sizeof kUndefinedElement > 1);
  (void)Kiv::Internal::Exception::error(undefined_element_stack, lit(kUndefinedElement));
  __builtin_unreachable();
}
}  // namespace

// Decoded on first demand, then reused by every later raise of the negative-size error.
constinit rts::StaticThunk negative_range_size_message_closure =
    rts::static_thunk<Kiv::Internal::Stack::detail::literal<kNegativeRangeSize>>();
constinit const Ref negative_range_size_message =
    RTS_TAGGED(negative_range_size_message_closure, 0);

void raise_negative_range_size() {
  (void)Kiv::Internal::Exception::error(negative_range_size_stack, negative_range_size_message);
  __builtin_unreachable();
}

// The text is a thunk over k and n, so it is built only if the exception's message is demanded.
void raise_index_error(int64_t k, int64_t n) {
  (void)Kiv::Internal::Exception::error(index_error_stack,
                                        rts::thunk<index_error_text>(k, n));
  __builtin_unreachable();
}

// Placeholder for elements never written; forcing it raises the undefined-element error.
constinit rts::StaticThunk arrEleBottom_closure = rts::static_thunk<raise_undefined_element>();
constinit const Ref arrEleBottom = RTS_TAGGED(arrEleBottom_closure, 0);

// ---- Bounds and index checking ------------------------------------------------------------------

int64_t safe_range_size(Ref ix, Ref b) {
  // Forces the bounds, then asks the index instance for the range size. A negative result raises,
  // so every returned count is at least 0.
  b = rts::eval(b);
  int64_t r = Kiv::Internal::Ix::range_size(ix, b);
  if (r < 0) raise_negative_range_size();
  return r;
}

// The offset is checked against n, the array's stored count, not against the bounds' size. A valid
// offset k satisfies 0 <= k < n; otherwise the error reports k and n.
int64_t safe_index(Ref ix, Ref b, Ref n, Ref i) {
  b = rts::eval(b);
  int64_t k = Kiv::Internal::Ix::index_of(ix, b, i);
  int64_t count = unbox_int(n);
  if (k < 0 || k >= count) raise_index_error(k, count);
  return k;
}

// Boxed forms of the two checks, with closures over them.
Ref safeRangeSize(Ref ix, Ref b) { return box_int(safe_range_size(ix, b)); }
Ref safeIndex(Ref ix, Ref b, Ref n, Ref i) { return box_int(safe_index(ix, b, n, i)); }
constinit const Ref safeRangeSize_closure = RTS_FUN(safeRangeSize);
constinit const Ref safeIndex_closure = RTS_FUN(safeIndex);

}  // namespace Data::Array::Base
