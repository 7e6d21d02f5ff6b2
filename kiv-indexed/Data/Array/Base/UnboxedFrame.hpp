// How the unboxed storage reaches the array framework: the UArray and STUArray records, the class
// records it fills, the index class's rangeSize and the negative-count error.
#pragma once

#include "Data/Array/Scratch.data.hpp"
#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/Record.hpp"
#include "rts/rts.hpp"

namespace Data::Array::Base::unboxed::frame {

using ::Data::Array::Base::C_IArray_info;
using ::Data::Array::Base::C_MArray_info;

// UArray and STUArray have the same fields: lower, upper (references), bytes, count (raw).
inline rts::Ref make_uarray(rts::Ref l, rts::Ref u, int64_t n, rts::Ref ba) {
  return ::Data::Array::Base::UArray(l, u, n, ba);
}
inline rts::Ref make_stuarray(rts::Ref l, rts::Ref u, int64_t n, rts::Ref ba) {
  return ::Data::Array::Base::STUArray(l, u, n, ba);
}
inline rts::Ref lower(rts::Obj* a) { return rts::field(a, UArray_slot[0]); }
inline rts::Ref upper(rts::Obj* a) { return rts::field(a, UArray_slot[1]); }
inline int64_t count(rts::Obj* a) { return int64_t(rts::raw_field(a, UArray_slot[2])); }
inline rts::Ref bytes(rts::Obj* a) { return rts::field(a, UArray_slot[3]); }

inline int64_t range_size(rts::Ref ix, rts::Ref pair) {
  rts::Ref n = rts::eval(rts::apply(::Kiv::Internal::select(ix, 0), pair));
  return int64_t(rts::raw_field(n.obj(), 0));
}
[[noreturn]] inline void negative_range_size() {
  ::Kiv::Internal::Exception::raise_error_without_stack("Negative range size");
}
inline rts::Ref unsafe_freeze(rts::Ref arr, rts::World) {
  rts::Obj* a = rts::eval(arr).obj();
  return make_uarray(lower(a), upper(a), count(a), bytes(a));
}
inline rts::Ref unsafeRead(rts::Ref marray) { return ::Kiv::Internal::select(marray, 6); }
inline rts::Ref unsafeWrite(rts::Ref marray) { return ::Kiv::Internal::select(marray, 7); }

}  // namespace Data::Array::Base::unboxed::frame
