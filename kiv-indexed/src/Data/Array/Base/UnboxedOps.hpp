// The operations of the unboxed instance records, written once over an element type's row
// (Note [Unboxed element storage] in Unboxed.hpp).  The generated records instantiate them per row.
#pragma once

#include <cstring>

#include "Data/Array/Base/Direct.hpp"
#include "Data/Array/Base/Unboxed.hpp"
#include "Data/Array/Base/UnboxedFrame.hpp"
#include "Kiv/Internal/Derived.hpp"
#include "Kiv/Tuple.hpp"
#include "Kiv/Types.hpp"
#include "rts/rts.hpp"

namespace Data::Array::Base::unboxed {

using rts::Ref;
using rts::World;

/*
 * An element row E (generated from Unboxed.elements) gives:
 *
 *   E::kBits          true for Bool (bit-addressed), false for the byte-addressed types
 *   E::Raw, E::Stored the raw value of one element (byte-addressed types), and its form in the bytes
 *   E::bytes(n)       the byte count of n elements, raising the overflow error past the limit
 *   E::index(ba, k), E::read(mba, k), E::write(mba, k, v)   element k of a byte array
 *   E::box(v), E::unbox(x)   an element's box, and the raw value of an evaluated box
 *
 * Evaluation order is part of each operation's contract: which of several failing arguments is
 * raised follows from it, so the steps below evaluate exactly where the comments say.
 */

inline int64_t offset_of(Ref k) { return ::Kiv::Types::unbox_int(k); }
using ::Kiv::Types::box_bool;
using ::Kiv::Types::unbox_bool;
inline uint64_t* words(Ref ba) { return reinterpret_cast<uint64_t*>(rts::byte_array_contents(ba)); }

// Bool element k: one load of its word; a store rewrites the whole word.
inline bool bit_at(Ref ba, int64_t k) {
  uint64_t w;
  std::memcpy(&w, rts::byte_array_contents(ba) + 8 * bOOL_INDEX(k), 8);
  return (w & bOOL_BIT(k)) != 0;
}

// The pair components of an evaluated bounds pair, not evaluated.
inline Ref lower_of(Ref pair) { return Kiv::Tuple::Tuple2_field<0>(pair); }
inline Ref upper_of(Ref pair) { return Kiv::Tuple::Tuple2_field<1>(pair); }

// The bounds of a new array: evaluated once, lower first, wherever the operation first needs them.
struct Bounds {
  Ref lower, upper;
  bool evaluated = false;
  void force() {
    if (evaluated) return;
    lower = rts::eval(lower);
    upper = rts::eval(upper);
    evaluated = true;
  }
};

// A new STUArray record built when first demanded (building it evaluates lower, then upper).
inline Ref build_stuarray(Ref lower, Ref upper, Ref bytes, int64_t n) {
  lower = rts::eval(lower);  // in this order, whatever order the constructor's arguments take
  upper = rts::eval(upper);
  return frame::make_stuarray(lower, upper, n, bytes);
}
inline Ref suspended_stuarray(Ref lower, Ref upper, int64_t n, Ref bytes) {
  return rts::thunk<build_stuarray>(lower, upper, bytes, n);
}

// ---- Raw allocation -----------------------------------------------------------------------------

template <class E>
Ref unsafeNewArray_(Ref ix, Ref bounds, World) {
  Ref pair = rts::eval(bounds);
  int64_t n = frame::range_size(ix, pair);
  Ref bytes = rts::new_byte_array(size_t(E::bytes(n)));
  return suspended_stuarray(lower_of(pair), upper_of(pair), n, bytes);
}

// ---- Filled allocation --------------------------------------------------------------------------

// Stores v at offsets 0 .. n-1 in ascending order, as E::write stores it.
template <class E>
inline void fill(Ref ba, int64_t n, typename E::Raw v) {
  using S = typename E::Stored;
  S s = S(v);
  uint8_t* p = rts::byte_array_contents(ba);  // loaded once: the stores cannot move the array
  for (int64_t k = 0; k < n; ++k) std::memcpy(p + k * int64_t(sizeof(S)), &s, sizeof s);
}

// newArray and newArray_ of the byte-addressed types; `init` is null for newArray_ (zero fill).
template <class E>
Ref new_filled(Ref ix, Ref bounds, Ref init) {
  Ref pair = rts::eval(bounds);
  int64_t n = frame::range_size(ix, pair);
  int64_t size = E::bytes(n);
  if (n < 0) frame::negative_range_size();
  Ref bytes = rts::new_byte_array(size_t(size));
  if (n == 0) return suspended_stuarray(lower_of(pair), upper_of(pair), 0, bytes);
  Ref lower = rts::eval(lower_of(pair));
  Ref upper = rts::eval(upper_of(pair));
  if (init.bits != 0) {
    fill<E>(bytes, n, E::unbox(rts::eval(init)));
  } else {
    std::memset(rts::byte_array_contents(bytes), 0, size_t(size));  // every zero is all-bits-0
  }
  return frame::make_stuarray(lower, upper, n, bytes);
}

// The same for Bool: the value is evaluated before the count, and the fill is one memset of whole
// words, padding bits included.
inline Ref new_filled_bits(Ref ix, Ref bounds, int fill_byte) {
  Ref pair = rts::eval(bounds);
  int64_t n = frame::range_size(ix, pair);
  if (n < 0) frame::negative_range_size();
  int64_t size = bOOL_SCALE(n);
  Ref bytes = rts::new_byte_array(size_t(size));
  std::memset(rts::byte_array_contents(bytes), fill_byte, size_t(size));
  return suspended_stuarray(lower_of(pair), upper_of(pair), n, bytes);
}

template <class E>
Ref newArray(Ref ix, Ref bounds, Ref init, World) {
  if constexpr (E::kBits) {
    Ref pair = rts::eval(bounds);
    return new_filled_bits(ix, pair, unbox_bool(init) ? 0xFF : 0x00);
  } else {
    return new_filled<E>(ix, bounds, init);
  }
}

template <class E>
Ref newArray_(Ref ix, Ref bounds, World) {
  if constexpr (E::kBits) {
    return new_filled_bits(ix, bounds, 0x00);
  } else {
    return new_filled<E>(ix, bounds, Ref{0});
  }
}

// ---- Queries and element access -----------------------------------------------------------------

// Common to immutable and mutable arrays (the two records have the same fields).
inline Ref bounds(Ref /*ix*/, Ref arr) {
  rts::Obj* a = rts::eval(arr).obj();
  return Kiv::Tuple::Tuple2(frame::lower(a), frame::upper(a));
}
inline Ref numElements(Ref /*ix*/, Ref arr) {
  return Kiv::Types::I_h(frame::count(rts::eval(arr).obj()));
}
inline Ref getBounds(Ref ix, Ref arr, World) { return bounds(ix, arr); }
inline Ref getNumElements(Ref ix, Ref arr, World) { return numElements(ix, arr); }

template <class E>
Ref unsafeAt(Ref /*ix*/, Ref arr, Ref off) {
  Ref ba = frame::bytes(rts::eval(arr).obj());
  int64_t k = offset_of(off);
  if constexpr (E::kBits) {
    return box_bool(bit_at(ba, k));
  } else {
    return E::box(E::index(ba, k));
  }
}

template <class E>
Ref unsafeRead(Ref /*ix*/, Ref arr, Ref off, World) {
  Ref ba = frame::bytes(rts::eval(arr).obj());
  int64_t k = offset_of(off);
  if constexpr (E::kBits) {
    return box_bool(bit_at(ba, k));
  } else {
    return E::box(E::read(ba, k));
  }
}

// Stores element k of a byte array from an unevaluated value: the value is evaluated before
// anything is written (for Bool after its word is loaded, before it is stored).
template <class E>
inline void store(Ref ba, int64_t k, Ref value) {
  if constexpr (E::kBits) {
    int64_t j = bOOL_INDEX(k);
    uint64_t old = words(ba)[j];
    bool set = unbox_bool(value);  // may collect: the word's address is taken again from ba below
    words(ba)[j] = set ? (old | bOOL_BIT(k)) : (old & bOOL_NOT_BIT(k));
  } else {
    E::write(ba, k, E::unbox(rts::eval(value)));
  }
}

template <class E>
Ref unsafeWrite(Ref /*ix*/, Ref arr, Ref off, Ref value, World) {
  Ref ba = frame::bytes(rts::eval(arr).obj());
  int64_t k = offset_of(off);
  store<E>(ba, k, value);
  return Kiv::Tuple::Unit;
}

// The element at k as a value: a new box, or Bool's shared constants.
template <class E>
inline Ref element(Ref ba, int64_t k) {
  if constexpr (E::kBits) {
    return box_bool(bit_at(ba, k));
  } else {
    return E::box(E::read(ba, k));
  }
}

// Element k becomes f old x: the old element handed over as a value (a new box, or Bool's shared
// constants), x unevaluated, the result evaluated before it is stored.  f cannot reach the array,
// so a Bool word loaded before the call is still its word after it.
template <class E>
inline void accumulate(Ref ba, int64_t k, Ref f, Ref x) {
  if constexpr (E::kBits) {
    uint64_t held = words(ba)[bOOL_INDEX(k)];
    bool r = unbox_bool(rts::apply(f, box_bool((held & bOOL_BIT(k)) != 0), x));
    words(ba)[bOOL_INDEX(k)] = r ? (held | bOOL_BIT(k)) : (held & bOOL_NOT_BIT(k));
  } else {
    Ref r = rts::eval(rts::apply(f, E::box(E::read(ba, k)), x));
    E::write(ba, k, E::unbox(r));
  }
}

// ---- Building immutable arrays ------------------------------------------------------------------

// The list of pairs, one cell at a time: `for_each_pair(list, [&](Ref pair) {...})`, the pair
// evaluated.  Nothing of a cell is looked at before the previous pair has been handled.
template <class F>
inline void for_each_pair(Ref list, F&& f) {
  for (Ref cell = rts::eval(list); cell.tag() == Kiv::Types::op_colon_con;) {
    Ref next = Kiv::Types::op_colon_field<1>(cell);
    f(rts::eval(Kiv::Types::op_colon_field<0>(cell)));
    cell = rts::eval(next);
  }
}

template <class E>
Ref unsafeArray(Ref ix, Ref bounds_pair, Ref ies) {
  Ref pair = rts::eval(bounds_pair);
  int64_t n = frame::range_size(ix, pair);
  int64_t size = E::bytes(n);
  if (n < 0) frame::negative_range_size();
  Ref ba = rts::new_byte_array(size_t(size));
  Bounds b{lower_of(pair), upper_of(pair)};
  if constexpr (E::kBits) {
    std::memset(rts::byte_array_contents(ba), 0, size_t(size));
  } else if (n >= 1) {
    b.force();
    std::memset(rts::byte_array_contents(ba), 0, size_t(size));  // +0.0, not -0.0: all bits 0
  }
  for_each_pair(ies, [&](Ref p) {
    b.force();
    int64_t k = offset_of(Kiv::Tuple::Tuple2_field<0>(p));
    store<E>(ba, k, Kiv::Tuple::Tuple2_field<1>(p));
  });
  b.force();
  return frame::make_uarray(b.lower, b.upper, n, ba);
}

template <class E>
Ref unsafeAccumArray(Ref ix, Ref f, Ref init, Ref bounds_pair, Ref ies) {
  Ref pair = rts::eval(bounds_pair);
  Bounds b{lower_of(pair), upper_of(pair)};
  int64_t n;
  Ref ba;
  if constexpr (E::kBits) {
    int fill_byte = unbox_bool(init) ? 0xFF : 0x00;
    n = frame::range_size(ix, pair);
    if (n < 0) frame::negative_range_size();
    int64_t size = bOOL_SCALE(n);
    ba = rts::new_byte_array(size_t(size));
    std::memset(rts::byte_array_contents(ba), fill_byte, size_t(size));
  } else {
    n = frame::range_size(ix, pair);
    int64_t size = E::bytes(n);
    if (n < 0) frame::negative_range_size();
    ba = rts::new_byte_array(size_t(size));
    if (n >= 1) {
      b.force();
      fill<E>(ba, n, E::unbox(rts::eval(init)));
    }
  }
  for_each_pair(ies, [&](Ref p) {
    b.force();
    int64_t k = offset_of(Kiv::Tuple::Tuple2_field<0>(p));
    accumulate<E>(ba, k, f, Kiv::Tuple::Tuple2_field<1>(p));
  });
  b.force();
  return frame::make_uarray(b.lower, b.upper, n, ba);
}

// ---- Copy-and-update ----------------------------------------------------------------------------

// A new byte array holding every byte of the source's, at the source's own size.
inline Ref copy_bytes(Ref src) {
  size_t size = rts::byte_array_size(src);
  Ref copy = rts::new_byte_array(size);
  std::memcpy(rts::byte_array_contents(copy), rts::byte_array_contents(src), size);
  return copy;
}

template <class E>
Ref unsafeReplace(Ref /*ix*/, Ref arr, Ref ies) {
  rts::Obj* a = rts::eval(arr).obj();
  Ref copy = copy_bytes(frame::bytes(a));
  for_each_pair(ies, [&](Ref p) {
    int64_t k = offset_of(Kiv::Tuple::Tuple2_field<0>(p));
    store<E>(copy, k, Kiv::Tuple::Tuple2_field<1>(p));
  });
  return frame::make_uarray(frame::lower(a), frame::upper(a), frame::count(a), copy);
}

template <class E>
Ref unsafeAccum(Ref /*ix*/, Ref f, Ref arr, Ref ies) {
  rts::Obj* a = rts::eval(arr).obj();
  Ref copy = copy_bytes(frame::bytes(a));
  for_each_pair(ies, [&](Ref p) {
    int64_t k = offset_of(Kiv::Tuple::Tuple2_field<0>(p));
    accumulate<E>(copy, k, f, Kiv::Tuple::Tuple2_field<1>(p));
  });
  return frame::make_uarray(frame::lower(a), frame::upper(a), frame::count(a), copy);
}

// ---- Direct entries (Note [Direct entries] in Base.hpp)
// ------------------------------------------------------------------
// The steps of the generic builders and of the operations above, fused: the caller's list is
// walked here, each index checked when its pair is reached, in the order the general way takes.

template <class E>
Ref direct_at(Ref arr, int64_t k) {
  Ref ba = frame::bytes(arr.obj());
  if constexpr (E::kBits) {
    return box_bool(bit_at(ba, k));
  } else {
    return E::box(E::index(ba, k));
  }
}
template <class E>
Ref direct_read(Ref marr, int64_t k) {
  return element<E>(frame::bytes(marr.obj()), k);
}
template <class E>
void direct_write(Ref marr, int64_t k, Ref e) {
  store<E>(frame::bytes(marr.obj()), k, e);
}
template <class E>
void direct_accumulate(Ref marr, int64_t k, Ref f, Ref x) {
  accumulate<E>(frame::bytes(marr.obj()), k, f, x);
}

// The allocation of unsafeArray: the count, its byte size and sign checked, the bytes zeroed, the
// bounds evaluated now when there are elements (Bool: at the first pair).
template <class E>
Ref zeroed_bytes(Ref ix, Ref pair, Bounds& b, int64_t& n) {
  n = frame::range_size(ix, pair);
  int64_t size = E::bytes(n);
  if (n < 0) frame::negative_range_size();
  Ref ba = rts::new_byte_array(size_t(size));
  if constexpr (E::kBits) {
    std::memset(rts::byte_array_contents(ba), 0, size_t(size));
  } else if (n >= 1) {
    b.force();
    std::memset(rts::byte_array_contents(ba), 0, size_t(size));  // +0.0, not -0.0: all bits 0
  }
  return ba;
}

template <class E>
Ref direct_list_array(Ref ix, Ref pair, rts::Handover& es) {
  Bounds b{lower_of(pair), upper_of(pair)};
  int64_t n;
  Ref ba = zeroed_bytes<E>(ix, pair, b, n);
  int64_t count = safe_range_size(ix, pair);
  direct::take_elements(es, count, [&](int64_t k, Ref e) {
    b.force();
    store<E>(ba, k, e);
  });
  b.force();
  return frame::make_uarray(b.lower, b.upper, n, ba);
}

template <class E>
Ref direct_array(Ref ix, Ref pair, rts::Handover& ies) {
  Bounds b{lower_of(pair), upper_of(pair)};
  int64_t n;
  Ref ba = zeroed_bytes<E>(ix, pair, b, n);
  direct::Offsets offsets(ix, lower_of(pair), upper_of(pair), pair);
  direct::walk(ies, [&](Ref head) {
    direct::Pair p = direct::pair_of(head);
    b.force();
    int64_t k = offsets.offset(p.first);
    store<E>(ba, k, p.second);
  });
  b.force();
  return frame::make_uarray(b.lower, b.upper, n, ba);
}

template <class E>
Ref direct_accum_array(Ref ix, Ref f, Ref init, Ref pair, rts::Handover& ies) {
  Bounds b{lower_of(pair), upper_of(pair)};
  int64_t n;
  Ref ba;
  if constexpr (E::kBits) {
    int fill_byte = unbox_bool(init) ? 0xFF : 0x00;
    n = frame::range_size(ix, pair);
    if (n < 0) frame::negative_range_size();
    int64_t size = bOOL_SCALE(n);
    ba = rts::new_byte_array(size_t(size));
    std::memset(rts::byte_array_contents(ba), fill_byte, size_t(size));
  } else {
    n = frame::range_size(ix, pair);
    int64_t size = E::bytes(n);
    if (n < 0) frame::negative_range_size();
    ba = rts::new_byte_array(size_t(size));
    if (n >= 1) {
      b.force();
      fill<E>(ba, n, E::unbox(rts::eval(init)));
    }
  }
  direct::Offsets offsets(ix, lower_of(pair), upper_of(pair), pair);
  direct::walk(ies, [&](Ref head) {
    direct::Pair p = direct::pair_of(head);
    b.force();
    int64_t k = offsets.offset(p.first);
    accumulate<E>(ba, k, f, p.second);
  });
  b.force();
  return frame::make_uarray(b.lower, b.upper, n, ba);
}

// // and accum on an evaluated array: its bytes copied whole first, then updated pair by pair.
template <class E, bool Accumulate>
Ref direct_update(Ref ix, Ref f, Ref arr, rts::Handover& ies) {
  rts::Obj* a = arr.obj();
  Ref lower = frame::lower(a), upper = frame::upper(a);
  int64_t n = frame::count(a);
  Ref copy = copy_bytes(frame::bytes(a));
  direct::Offsets offsets(ix, lower, upper);
  offsets.set_count(n);
  direct::walk(ies, [&](Ref head) {
    direct::Pair p = direct::pair_of(head);
    int64_t k = offsets.offset(p.first);
    if constexpr (Accumulate) {
      accumulate<E>(copy, k, f, p.second);
    } else {
      store<E>(copy, k, p.second);
    }
  });
  return frame::make_uarray(lower, upper, n, copy);
}
template <class E>
Ref direct_replace(Ref ix, Ref arr, rts::Handover& ies) {
  return direct_update<E, false>(ix, Ref{0}, arr, ies);
}
template <class E>
Ref direct_accum(Ref ix, Ref f, Ref arr, rts::Handover& ies) {
  return direct_update<E, true>(ix, f, arr, ies);
}

// The entries of a row's records (the IO records share the ST ones: an IOUArray is its STUArray).
template <class E>
inline constexpr IArrayEntries iarray_entries{
    UArray_slot[0],         UArray_slot[1],        UArray_slot[2],
    &direct_at<E>,          &direct_list_array<E>, &direct_array<E>,
    &direct_accum_array<E>, &direct_replace<E>,    &direct_accum<E>};
template <class E>
inline constexpr MArrayEntries marray_entries{STUArray_slot[0], STUArray_slot[1],
                                              STUArray_slot[2], &direct_read<E>,
                                              &direct_write<E>, &direct_accumulate<E>};

}  // namespace Data::Array::Base::unboxed
