// How the unboxed storage reaches the array framework: the UArray and STUArray records, the class
// records it fills, the index class's rangeSize, the selectors of the mutable-array record and the
// negative-count error.
#pragma once

#include "Data/Array/Base.hpp"
#include "Kiv/Internal/Ix.hpp"
#include "rts/rts.hpp"

namespace Data::Array::Base::unboxed::frame {

using ::Data::Array::Base::C_IArray_info;
using ::Data::Array::Base::C_MArray_info;

// UArray and STUArray have the same fields; the constructors evaluate the bounds they are given.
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
  return ::Kiv::Internal::Ix::range_size(ix, pair);
}
[[noreturn]] inline void negative_range_size() { ::Data::Array::Base::raise_negative_range_size(); }

inline rts::Ref unsafeRead(rts::Ref marray) { return ::Data::Array::Base::unsafeRead(marray); }
inline rts::Ref unsafeWrite(rts::Ref marray) { return ::Data::Array::Base::unsafeWrite(marray); }

}  // namespace Data::Array::Base::unboxed::frame
