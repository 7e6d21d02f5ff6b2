// Class records of standard types that kiv-base does not offer yet (StandardRecords.hpp).
#include "Kiv/Exts/Heap/StandardRecords.hpp"

#include <type_traits>

#include "Kiv/Internal/Derived.hpp"
#include "Kiv/Internal/Record.hpp"
#include "Kiv/Internal/Types.hpp"

namespace Kiv::Exts::Heap::StandardRecords {

using rts::Ref;
namespace KC = Kiv::Classes;
namespace KI = Kiv::Internal::Types;
namespace Derived = Kiv::Internal::Derived;

namespace {

// The operations of a box of one unsigned machine number of type T.
template <class T>
struct Unsigned {
  // The box is evaluated before its field is read. The branch for T is chosen at compile time, and
  // the static_assert rejects any T other than the four word widths.
  static T get(Ref x) {
    x = rts::eval(x);
    if constexpr (std::is_same_v<T, uint8_t>) {
      return KI::W8_h_field<0>(x);
    } else if constexpr (std::is_same_v<T, uint16_t>) {
      return KI::W16_h_field<0>(x);
    } else if constexpr (std::is_same_v<T, uint32_t>) {
      return KI::W32_h_field<0>(x);
    } else {
      static_assert(std::is_same_v<T, uint64_t>);
      return KI::W64_h_field<0>(x);
    }
  }
  // Equality and every comparison below work on the unsigned values, so for Word16 0xFFFF is
  // greater than 1.
  static Ref eq(Ref a, Ref b) { return Kiv::Types::box_bool(get(a) == get(b)); }
  static Ref ne(Ref a, Ref b) { return Kiv::Types::box_bool(get(a) != get(b)); }
  // compare_raw orders the raw values, and of_order turns the result into an Ordering value.
  static Ref compare(Ref a, Ref b) {
    return Derived::of_order(Derived::compare_raw(get(a), get(b)));
  }
  static Ref lt(Ref a, Ref b) { return Kiv::Types::box_bool(get(a) < get(b)); }
  static Ref le(Ref a, Ref b) { return Kiv::Types::box_bool(get(a) <= get(b)); }
  static Ref gt(Ref a, Ref b) { return Kiv::Types::box_bool(get(a) > get(b)); }
  static Ref ge(Ref a, Ref b) { return Kiv::Types::box_bool(get(a) >= get(b)); }
  // max gives y when x <= y, min gives x then: one of the two arguments itself.
  static Ref max(Ref a, Ref b) { return get(a) <= get(b) ? rts::eval(b) : rts::eval(a); }
  static Ref min(Ref a, Ref b) { return get(a) <= get(b) ? rts::eval(a) : rts::eval(b); }
};

// An Eq record with two entries: eq first, then ne.
#define KIV_UNSIGNED_EQ(name, T) \
  KIV_STATIC_RECORD(name, KC::C_Eq, 2, KIV_F(&Unsigned<T>::eq), KIV_F(&Unsigned<T>::ne))
// An Ord record with eight entries. Its first entry is the Eq record passed as eq, which must be
// the one for the same T; then come compare, lt, le, gt, ge, max and min.
#define KIV_UNSIGNED_ORD(name, eq, T)                                                          \
  KIV_STATIC_RECORD(name, KC::C_Ord, 8, KIV_R(eq), KIV_F(&Unsigned<T>::compare),               \
                    KIV_F(&Unsigned<T>::lt), KIV_F(&Unsigned<T>::le), KIV_F(&Unsigned<T>::gt), \
                    KIV_F(&Unsigned<T>::ge), KIV_F(&Unsigned<T>::max), KIV_F(&Unsigned<T>::min))

// Both boxes are evaluated and their address fields compared.
Ref funptr_eq(Ref a, Ref b) {
  return Kiv::Types::box_bool(KI::FunPtr_field<0>(rts::eval(a)) ==
                              KI::FunPtr_field<0>(rts::eval(b)));
}
// ne goes through funptr_eq and negates its result, so both arguments are evaluated the same way.
Ref funptr_ne(Ref a, Ref b) {
  return Kiv::Types::box_bool(!Kiv::Types::unbox_bool(funptr_eq(a, b)));
}

}  // namespace

// Word8 gets only an Eq record here; there is no Ord_Word8.
KIV_UNSIGNED_EQ(Eq_Word8, uint8_t);
KIV_UNSIGNED_EQ(Eq_Word16, uint16_t);
KIV_UNSIGNED_EQ(Eq_Word32, uint32_t);
KIV_UNSIGNED_EQ(Eq_Word64, uint64_t);
KIV_UNSIGNED_ORD(Ord_Word16, Eq_Word16, uint16_t);
KIV_UNSIGNED_ORD(Ord_Word32, Eq_Word32, uint32_t);
KIV_UNSIGNED_ORD(Ord_Word64, Eq_Word64, uint64_t);
KIV_STATIC_RECORD(Eq_FunPtr, KC::C_Eq, 2, KIV_F(funptr_eq), KIV_F(funptr_ne));

}  // namespace Kiv::Exts::Heap::StandardRecords
