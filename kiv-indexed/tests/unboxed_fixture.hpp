// What the tests of unboxed storage share: index records, bounds, running ST actions, calling the
// records' operations, failing values, and the 17 element types as a table.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Data/Array/Base/Unboxed.hpp"
#include "Data/Array/Base/UnboxedFrame.hpp"
#include "Data/Array/IO/Internals.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Ix.hpp"
#include "Kiv/Internal/Record.hpp"
#include "Kiv/Internal/Types.hpp"
#include "Kiv/Tuple.hpp"
#include "Kiv/Types.hpp"
#include "kiv/kiv.hpp"

namespace unboxed_test {

using rts::Ref;
namespace A = Data::Array::Base;

// Slots of the class records.
enum IArraySlot : unsigned {
  kBounds,
  kNumElements,
  kUnsafeArray,
  kUnsafeAt,
  kUnsafeReplace,
  kUnsafeAccum,
  kUnsafeAccumArray
};
enum MArraySlot : unsigned {
  kMonad,
  kGetBounds,
  kGetNumElements,
  kNewArray,
  kNewArray_,
  kUnsafeNewArray_,
  kUnsafeRead,
  kUnsafeWrite
};

/// The Ix record of Int, and one whose rangeSize gives `n` for any bounds (or raises when `n` is
/// a failing value): below.
inline Ref int_ix();
inline Ref ix_counting(Ref n);
inline Ref ix_counting(int64_t n);

inline Ref bounds(int64_t l, int64_t u) {
  return Kiv::Tuple::Tuple2(kiv::make_int(l), kiv::make_int(u));
}
inline Ref pair(Ref a, Ref b) { return Kiv::Tuple::Tuple2(a, b); }
inline Ref assoc(int64_t k, Ref v) { return pair(kiv::make_int(k), v); }

inline Ref run(Ref action) { return Kiv::Internal::Base::run_action(action); }

/// A record's operation applied (pure operations), or applied and run (ST actions).
template <class... As>
Ref call(Ref record, unsigned slot, As... args) {
  return Kiv::Internal::call(record, slot, args...);
}
template <class... As>
Ref st(Ref record, unsigned slot, As... args) {
  return run(Kiv::Internal::call(record, slot, args...));
}

/// A value that raises the Int `tag` when demanded, and the tag that body raised (0: none; -1:
/// something else was raised).
inline Ref failing(int64_t tag) { return kiv::raising(kiv::make_int(tag)); }
template <class Body>
int64_t raised_tag(Body&& body) {
  try {
    body();
  } catch (const rts::LangException& e) {
    Ref v = rts::eval(e.value());
    if (v.obj()->info_relaxed() != &Kiv::Types::I_h_info.info) return -1;
    return kiv::to_int(v);
  }
  return 0;
}
/// The first line of the text of the exception body raised ("" when nothing was raised).
template <class Body>
std::string raised_message(Body&& body) {
  auto text = kiv::raised_text(body);
  if (!text) return "";
  return text->substr(0, text->find('\n'));
}

/// An array's byte array and its bytes.
inline Ref bytes_of(Ref arr) { return A::unboxed::frame::bytes(rts::eval(arr).obj()); }
inline std::string contents(Ref arr) {
  Ref ba = bytes_of(arr);
  return std::string(reinterpret_cast<const char*>(rts::byte_array_contents(ba)),
                     rts::byte_array_size(ba));
}
inline int64_t count_of(Ref arr) { return A::unboxed::frame::count(rts::eval(arr).obj()); }

/// One element type: its records, width in bytes (0 for Bool's bit), the overflow limit and the
/// scale the overflow message shows (0: no check), and how a value of given bits is boxed and read.
struct Element {
  const char* name;
  const Ref* iarray;
  const Ref* marray;
  const Ref* ioarray;
  int width;
  int64_t limit;
  int scale;
  Ref (*box)(uint64_t bits);
  uint64_t (*bits)(Ref value);  // the raw bits of an evaluated value, masked to the width
};

namespace detail {
template <class T>
inline T narrow(uint64_t bits) {
  T v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}
template <class T>
inline uint64_t bits_of(Ref v) {
  T x = rts::narrow_field<T>(rts::eval(v).obj(), 0);
  uint64_t b = 0;
  std::memcpy(&b, &x, sizeof x);
  return b;
}
inline Ref box_bool(uint64_t b) { return b ? Kiv::Types::True : Kiv::Types::False; }
inline uint64_t bits_bool(Ref v) { return rts::con_number(rts::eval(v)) == Kiv::Types::True_con; }
namespace KT = Kiv::Types;
namespace KI = Kiv::Internal::Types;
}  // namespace detail

#define UNBOXED_ELEMENT(name, width, limit, scale, make, raw)                                   \
  {                                                                                             \
#name, &A::IArray_UArray_##name, &A::MArray_STUArray_##name##_ST,                             \
   &Data::Array::IO::Internals::MArray_IOUArray_##name##_IO, width, limit, scale,                \
   [](uint64_t b) { return make(detail::narrow<raw>(b)); }, [](Ref v) { return detail::bits_of<raw>(v); } \
  }

inline const Element kElements[17] = {
    {"Bool", &A::IArray_UArray_Bool, &A::MArray_STUArray_Bool_ST,
     &Data::Array::IO::Internals::MArray_IOUArray_Bool_IO, 0, 0, 0, detail::box_bool,
     detail::bits_bool},
    UNBOXED_ELEMENT(Char, 4, 0x1fffffffffffffff, 4, detail::KT::C_h, uint32_t),
    UNBOXED_ELEMENT(Int, 8, 0x0fffffffffffffff, 8, detail::KT::I_h, int64_t),
    UNBOXED_ELEMENT(Word, 8, 0x0fffffffffffffff, 8, detail::KT::W_h, uint64_t),
    UNBOXED_ELEMENT(Ptr, 8, 0x0fffffffffffffff, 8, detail::KI::Ptr, rts::Addr),
    UNBOXED_ELEMENT(FunPtr, 8, 0x0fffffffffffffff, 8, detail::KI::FunPtr, rts::Addr),
    UNBOXED_ELEMENT(Float, 4, 0x1fffffffffffffff, 4, detail::KT::F_h, float),
    UNBOXED_ELEMENT(Double, 8, 0x0fffffffffffffff, 8, detail::KT::D_h, double),
    UNBOXED_ELEMENT(StablePtr, 8, 0x0fffffffffffffff, 8, detail::KI::StablePtr, uint64_t),
    UNBOXED_ELEMENT(Int8, 1, 0, 0, detail::KI::I8_h, int8_t),
    UNBOXED_ELEMENT(Int16, 2, 0x3fffffffffffffff, 2, detail::KI::I16_h, int16_t),
    UNBOXED_ELEMENT(Int32, 4, 0x1fffffffffffffff, 4, detail::KI::I32_h, int32_t),
    UNBOXED_ELEMENT(Int64, 8, 0x0fffffffffffffff, 8, detail::KI::I64_h, int64_t),
    UNBOXED_ELEMENT(Word8, 1, 0, 0, detail::KI::W8_h, uint8_t),
    UNBOXED_ELEMENT(Word16, 2, 0x3fffffffffffffff, 2, detail::KI::W16_h, uint16_t),
    UNBOXED_ELEMENT(Word32, 4, 0x1fffffffffffffff, 4, detail::KI::W32_h, uint32_t),
    UNBOXED_ELEMENT(Word64, 8, 0x0fffffffffffffff, 8, detail::KI::W64_h, uint64_t),
};
#undef UNBOXED_ELEMENT

// The Ix record of Int, and a copy of it whose rangeSize gives n whatever the bounds.
inline Ref const_count(Ref n, Ref /*bounds*/) { return n; }
inline Ref int_ix() { return Kiv::Internal::Ix::Ix_Int; }
inline Ref ix_counting(Ref n) {
  Ref r = rts::eval(int_ix());
  auto f = [&](unsigned i) { return rts::field(r.obj(), i); };
  return Kiv::Internal::Ix::C_Ix(f(0), f(1), f(2), f(3), f(4), rts::apply(RTS_FUN(const_count), n));
}
inline Ref ix_counting(int64_t n) { return ix_counting(kiv::make_int(n)); }

inline std::string element_name(const testing::TestParamInfo<int>& info) {
  return kElements[info.param].name;
}

}  // namespace unboxed_test
