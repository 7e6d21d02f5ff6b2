// Class records of standard types that kiv-base does not offer yet (StandardRecords.hpp).
#include "Kiv/Exts/Heap/StandardRecords.hpp"

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Derived.hpp"
#include "Kiv/Internal/Record.hpp"

namespace Kiv::Exts::Heap::StandardRecords {

using rts::Ref;
namespace KC = Kiv::Classes;
namespace KB = Kiv::Internal::Base;
namespace Derived = Kiv::Internal::Derived;

namespace {

// The operations of a box of one unsigned machine number of type T.
template <class T>
struct Unsigned {
  // Reads the number as T from field 0 of the evaluated box, so every comparison below is
  // unsigned.
  static T get(Ref x) { return rts::narrow_field<T>(rts::eval(x).obj(), 0); }
  static Ref eq(Ref a, Ref b) { return Derived::of_bool(get(a) == get(b)); }
  static Ref ne(Ref a, Ref b) { return Derived::of_bool(get(a) != get(b)); }
  static Ref compare(Ref a, Ref b) {
    return Derived::of_order(Derived::compare_raw(get(a), get(b)));
  }
  static Ref lt(Ref a, Ref b) { return Derived::of_bool(get(a) < get(b)); }
  static Ref le(Ref a, Ref b) { return Derived::of_bool(get(a) <= get(b)); }
  static Ref gt(Ref a, Ref b) { return Derived::of_bool(get(a) > get(b)); }
  static Ref ge(Ref a, Ref b) { return Derived::of_bool(get(a) >= get(b)); }
  // max gives y when x <= y, min gives x then: one of the two arguments itself.
  static Ref max(Ref a, Ref b) { return get(a) <= get(b) ? rts::eval(b) : rts::eval(a); }
  // On equal values min gives a and max gives b.
  static Ref min(Ref a, Ref b) { return get(a) <= get(b) ? rts::eval(a) : rts::eval(b); }
};

// The Eq record has two slots: == and then /=.
#define KIV_UNSIGNED_EQ(name, T) \
  KIV_STATIC_RECORD(name, KC::C_Eq, 2, KIV_F(&Unsigned<T>::eq), KIV_F(&Unsigned<T>::ne))
// The Ord record has eight slots: the Eq record first, then compare, <, <=, >, >=, max and min.
#define KIV_UNSIGNED_ORD(name, eq, T)                                                          \
  KIV_STATIC_RECORD(name, KC::C_Ord, 8, KIV_R(eq), KIV_F(&Unsigned<T>::compare),               \
                    KIV_F(&Unsigned<T>::lt), KIV_F(&Unsigned<T>::le), KIV_F(&Unsigned<T>::gt), \
                    KIV_F(&Unsigned<T>::ge), KIV_F(&Unsigned<T>::max), KIV_F(&Unsigned<T>::min))

// Both constants are the tag of the first constructor, Nothing in Maybe and Left in Either; the
// other constructor's tag differs from it.
enum : unsigned { kNothing = 1, kLeft = 1 };

// Different tags give False and two Nothings give True; two Justs are left to the element's ==
// applied to their payloads.
Ref maybe_eq(Ref eq_a, Ref a, Ref b) {
  a = rts::eval(a);
  b = rts::eval(b);
  if (a.tag() != b.tag()) return Types::False;
  if (a.tag() == kNothing) return Types::True;
  return rts::apply(KC::op_eq_eq(eq_a), rts::field(a.obj(), 0), rts::field(b.obj(), 0));
}
Ref maybe_ne(Ref eq_a, Ref a, Ref b) {
  return Derived::of_bool(!Derived::truth(maybe_eq(eq_a, a, b)));
}

// A Nothing sorts before any Just (-1 when only a is Nothing, 1 when only b is); two Justs take
// the element's compare as -1, 0 or 1.
int maybe_order(Ref ord_a, Ref a, Ref b) {
  a = rts::eval(a);
  b = rts::eval(b);
  if (a.tag() != b.tag()) return a.tag() == kNothing ? -1 : 1;
  if (a.tag() == kNothing) return 0;
  return Derived::order(
      rts::apply(KC::compare(ord_a), rts::field(a.obj(), 0), rts::field(b.obj(), 0)));
}
Ref maybe_compare(Ref o, Ref a, Ref b) { return Derived::of_order(maybe_order(o, a, b)); }
Ref maybe_lt(Ref o, Ref a, Ref b) { return Derived::of_bool(maybe_order(o, a, b) < 0); }
Ref maybe_le(Ref o, Ref a, Ref b) { return Derived::of_bool(maybe_order(o, a, b) <= 0); }
Ref maybe_gt(Ref o, Ref a, Ref b) { return Derived::of_bool(maybe_order(o, a, b) > 0); }
// The arguments are swapped here, so a >= b is computed as b <= a.
Ref maybe_ge(Ref o, Ref a, Ref b) { return Derived::of_bool(maybe_order(o, b, a) <= 0); }
// On a tie max returns b and min returns a, each as the evaluated argument itself.
Ref maybe_max(Ref o, Ref a, Ref b) {
  return maybe_order(o, a, b) <= 0 ? rts::eval(b) : rts::eval(a);
}
Ref maybe_min(Ref o, Ref a, Ref b) {
  return maybe_order(o, a, b) <= 0 ? rts::eval(a) : rts::eval(b);
}
// The Eq superclass of Ord (Maybe a) is built from the Eq record inside Ord a; Ord_Maybe wraps
// this in a thunk, so it is built only when demanded.
Ref maybe_eq_of_ord(Ref ord_a) { return Eq_Maybe(KC::S_p1Ord(ord_a)); }

// Only two Lefts or two Rights can be equal; their payloads are then compared with eq_a or eq_b
// respectively.
Ref either_eq(Ref eq_a, Ref eq_b, Ref a, Ref b) {
  a = rts::eval(a);
  b = rts::eval(b);
  if (a.tag() != b.tag()) return Types::False;
  return rts::apply(KC::op_eq_eq(a.tag() == kLeft ? eq_a : eq_b), rts::field(a.obj(), 0),
                    rts::field(b.obj(), 0));
}
Ref either_ne(Ref eq_a, Ref eq_b, Ref a, Ref b) {
  return Derived::of_bool(!Derived::truth(either_eq(eq_a, eq_b, a, b)));
}

// Builds the text from its end backwards: ")" above precedence 10, then the payload at precedence
// 11, then "Left " or "Right ", and "(" last; at precedence 11 this gives "(Right …)".
Ref either_shows_prec(Ref show_a, Ref show_b, Ref p, Ref x, Ref s) {
  bool paren = Derived::precedence(p) > 10;
  x = rts::eval(x);
  bool left = x.tag() == kLeft;
  Ref t = paren ? Types::op_colon(Types::C_h(')'), s) : s;
  t = Derived::shows_field(left ? show_a : show_b, 11, rts::field(x.obj(), 0), t);
  t = Derived::text(left ? "Left " : "Right ", t);
  return paren ? Types::op_colon(Types::C_h('('), t) : t;
}
Ref either_show(Ref show_a, Ref show_b, Ref x) {
  return either_shows_prec(show_a, show_b, Types::I_h(0), x, Types::Nil);
}
Ref either_shows(Ref show_a, Ref show_b, Ref x, Ref s) {
  return either_shows_prec(show_a, show_b, Types::I_h(0), x, s);
}
Ref either_show_list(Ref show_a, Ref show_b, Ref xs, Ref s) {
  // Each element is shown through a closure that holds the two records, at precedence 0.
  return Internal::Show::showList__(rts::closure<either_shows>(show_a, show_b), xs, s);
}

// Two FunPtrs are equal when the raw address in field 0 of their boxes is the same.
Ref funptr_eq(Ref a, Ref b) {
  return Derived::of_bool(rts::raw_field(rts::eval(a).obj(), 0) ==
                          rts::raw_field(rts::eval(b).obj(), 0));
}
Ref funptr_ne(Ref a, Ref b) { return Derived::of_bool(!Derived::truth(funptr_eq(a, b))); }

}  // namespace

KIV_UNSIGNED_EQ(Eq_Word8, uint8_t);
KIV_UNSIGNED_EQ(Eq_Word16, uint16_t);
KIV_UNSIGNED_EQ(Eq_Word32, uint32_t);
KIV_UNSIGNED_EQ(Eq_Word64, uint64_t);
KIV_UNSIGNED_ORD(Ord_Word16, Eq_Word16, uint16_t);
KIV_UNSIGNED_ORD(Ord_Word32, Eq_Word32, uint32_t);
KIV_UNSIGNED_ORD(Ord_Word64, Eq_Word64, uint64_t);
KIV_STATIC_RECORD(Eq_FunPtr, KC::C_Eq, 2, KIV_F(funptr_eq), KIV_F(funptr_ne));

// Each call builds a new Eq record whose two closures capture eq_a.
Ref Eq_Maybe(Ref eq_a) {
  return rts::construct(&KC::C_Eq_info.info, 1, rts::closure<maybe_eq>(eq_a),
                        rts::closure<maybe_ne>(eq_a));
}
// The other seven slots capture the same Ord record o.
Ref Ord_Maybe(Ref o) {
  return rts::construct(
      &KC::C_Ord_info.info, 1, rts::thunk<maybe_eq_of_ord>(o), rts::closure<maybe_compare>(o),
      rts::closure<maybe_lt>(o), rts::closure<maybe_le>(o), rts::closure<maybe_gt>(o),
      rts::closure<maybe_ge>(o), rts::closure<maybe_max>(o), rts::closure<maybe_min>(o));
}
Ref Eq_Either(Ref eq_a, Ref eq_b) {
  return rts::construct(&KC::C_Eq_info.info, 1, rts::closure<either_eq>(eq_a, eq_b),
                        rts::closure<either_ne>(eq_a, eq_b));
}
// The three slots hold closures over both records: shows_prec, show and show_list.
Ref Show_Either(Ref show_a, Ref show_b) {
  return rts::construct(
      &Internal::Show::C_Show_info.info, 1, rts::closure<either_shows_prec>(show_a, show_b),
      rts::closure<either_show>(show_a, show_b), rts::closure<either_show_list>(show_a, show_b));
}

// These closures make the record builders available as callable function values.
constinit const Ref Eq_Maybe_closure = RTS_FUN(Eq_Maybe);
constinit const Ref Ord_Maybe_closure = RTS_FUN(Ord_Maybe);
constinit const Ref Eq_Either_closure = RTS_FUN(Eq_Either);
constinit const Ref Show_Either_closure = RTS_FUN(Show_Either);

}  // namespace Kiv::Exts::Heap::StandardRecords
