// Test double of the unboxed element records, for Int, Bool and Word8 elements only: enough of
// IArray UArray T and MArray (STUArray s) T (ST s) to drive the generic operations over unboxed
// arrays.  Int takes 8 bytes, Word8 one byte, Bool one bit of whole 64-bit words; new bytes are 0.
// unsafeReplace, unsafeAccum, unsafeAccumArray and newArray are the class defaults, called with
// the double's own records.
#pragma once

#include <cstring>

#include "Data/Array/Base.hpp"
#include "Kiv/Internal/ST.hpp"
#include "Kiv/Internal/Types.hpp"
#include "Kiv/Tuple.hpp"

namespace element_double {

using rts::Ref;
using rts::World;
namespace A = Data::Array::Base;

struct IntElem {
  static size_t bytes_for(int64_t n) { return size_t(n) * 8; }
  static Ref get(Ref bytes, int64_t k) {
    return Kiv::Types::I_h(rts::load_bytes<int64_t>(bytes, k * 8));
  }
  static void put(Ref bytes, int64_t k, Ref e) {
    rts::store_bytes<int64_t>(bytes, k * 8, int64_t(rts::raw_field(rts::eval(e).obj(), 0)));
  }
};

struct Word8Elem {
  static size_t bytes_for(int64_t n) { return size_t(n); }
  static Ref get(Ref bytes, int64_t k) {
    return Kiv::Internal::Types::W8_h(rts::load_bytes<uint8_t>(bytes, k));
  }
  static void put(Ref bytes, int64_t k, Ref e) {
    rts::store_bytes<uint8_t>(bytes, k, uint8_t(rts::raw_field(rts::eval(e).obj(), 0)));
  }
};

struct BoolElem {
  static size_t bytes_for(int64_t n) { return size_t((n + 63) / 64) * 8; }
  static Ref get(Ref bytes, int64_t k) {
    uint64_t w = rts::load_bytes<uint64_t>(bytes, (k / 64) * 8);
    return (w >> (k % 64)) & 1 ? Kiv::Types::True : Kiv::Types::False;
  }
  static void put(Ref bytes, int64_t k, Ref e) {
    uint64_t w = rts::load_bytes<uint64_t>(bytes, (k / 64) * 8);
    uint64_t bit = uint64_t(1) << (k % 64);
    w = rts::eval(e).tag() == 2 ? w | bit : w & ~bit;
    rts::store_bytes<uint64_t>(bytes, (k / 64) * 8, w);
  }
};

inline int64_t unbox_int(Ref x) { return int64_t(rts::raw_field(rts::eval(x).obj(), 0)); }

// A zeroed STUArray for the bounds; a negative count raises before anything is allocated.
template <class E>
Ref allocate(Ref ix, Ref b) {
  b = rts::eval(b);
  int64_t n = A::safe_range_size(ix, b);
  Ref bytes = rts::new_byte_array(E::bytes_for(n));
  std::memset(rts::byte_array_contents(bytes), 0, rts::byte_array_size(bytes));
  return A::STUArray(rts::field(b.obj(), 0), rts::field(b.obj(), 1), n, bytes);
}

template <class E>
struct Records {
  // IArray UArray T
  static Ref bounds(Ref, Ref arr) {
    A::UFields f = A::ufields(arr);
    return Kiv::Tuple::Tuple2(f.lower, f.upper);
  }
  static Ref num_elements(Ref, Ref arr) { return Kiv::Types::I_h(A::ufields(arr).count); }
  static Ref unsafe_array(Ref ix, Ref b, Ref ies) {
    A::UFields f = A::ufields(allocate<E>(ix, b));
    for (Ref c = rts::eval(ies); c.tag() == 2; c = rts::eval(rts::field(c.obj(), 1))) {
      Ref p = rts::eval(rts::field(c.obj(), 0));
      E::put(f.bytes, unbox_int(rts::field(p.obj(), 0)), rts::field(p.obj(), 1));
    }
    return A::UArray(f.lower, f.upper, f.count, f.bytes);
  }
  static Ref unsafe_at(Ref, Ref arr, Ref k) { return E::get(A::ufields(arr).bytes, unbox_int(k)); }
  static Ref unsafe_replace(Ref ix, Ref arr, Ref ies) {
    return A::IArray_default_unsafeReplace(iarray, ix, arr, ies);
  }
  static Ref unsafe_accum(Ref ix, Ref f, Ref arr, Ref ies) {
    return A::IArray_default_unsafeAccum(iarray, ix, f, arr, ies);
  }
  static Ref unsafe_accum_array(Ref ix, Ref f, Ref init, Ref b, Ref ies) {
    return A::IArray_default_unsafeAccumArray(iarray, ix, f, init, b, ies);
  }

  // MArray (STUArray s) T (ST s)
  static Ref get_bounds(Ref ix, Ref marr, World) { return bounds(ix, marr); }
  static Ref get_num_elements(Ref ix, Ref marr, World) { return num_elements(ix, marr); }
  static Ref new_array(Ref ix, Ref b, Ref e) {
    return A::MArray_default_newArray(marray, ix, b, e);
  }
  static Ref new_array_(Ref ix, Ref b, World) { return allocate<E>(ix, b); }
  static Ref unsafe_read(Ref, Ref marr, Ref k, World) {
    A::UFields f = A::ufields(marr);
    return E::get(f.bytes, unbox_int(k));
  }
  static Ref unsafe_write(Ref, Ref marr, Ref k, Ref e, World) {
    A::UFields f = A::ufields(marr);
    E::put(f.bytes, unbox_int(k), e);
    return Kiv::Tuple::Unit;
  }

  static inline constinit const rts::StaticObj<7> iarray_closure{
      &A::C_IArray_info.info,
      {KIV_F(bounds), KIV_F(num_elements), KIV_F(unsafe_array), KIV_F(unsafe_at),
       KIV_F(unsafe_replace), KIV_F(unsafe_accum), KIV_F(unsafe_accum_array)}};
  static inline constinit const rts::StaticObj<8> marray_closure{
      &A::C_MArray_info.info,
      {KIV_R(Kiv::Internal::ST::Monad_ST), KIV_F(get_bounds), KIV_F(get_num_elements),
       KIV_F(new_array), KIV_F(new_array_), KIV_F(new_array_), KIV_F(unsafe_read),
       KIV_F(unsafe_write)}};
  static inline constinit const Ref iarray = RTS_TAGGED(iarray_closure, 1);
  static inline constinit const Ref marray = RTS_TAGGED(marray_closure, 1);
};

// IArray UArray Int, MArray (STUArray s) Int (ST s), and the same for Bool and Word8.
inline const Ref& IArray_UArray_Int = Records<IntElem>::iarray;
inline const Ref& MArray_STUArray_Int_ST = Records<IntElem>::marray;
inline const Ref& IArray_UArray_Bool = Records<BoolElem>::iarray;
inline const Ref& MArray_STUArray_Bool_ST = Records<BoolElem>::marray;
inline const Ref& IArray_UArray_Word8 = Records<Word8Elem>::iarray;
inline const Ref& MArray_STUArray_Word8_ST = Records<Word8Elem>::marray;

}  // namespace element_double
