// Module Kiv.Internal.Foldable: the Foldable and Bifoldable classes, the defaults of Foldable, and
// its instances for lists and Maybe.
#pragma once

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Foldable.data.hpp"
#include "Kiv/Internal/Record.hpp"
#include "rts/rts.hpp"

namespace Kiv::Internal::Foldable {

/*
 * C:Foldable holds 17 operations in this order:
 *
 *   0 fold      1 foldMap   2 foldMap'  3 foldr     4 foldr'    5 foldl     6 foldl'
 *   7 foldr1    8 foldl1    9 toList   10 null     11 length   12 elem     13 maximum
 *  14 minimum  15 sum      16 product
 *
 * fold, foldMap and foldMap' take a Monoid record first, elem an Eq record, maximum and minimum an
 * Ord record, sum and product a Num record.  An instance writes foldr (at least) and takes the
 * rest from the defaults below, each of which takes the instance's own record first and reaches
 * the structure only through its foldr.  Every default visits the positions x1 .. xn in foldr's
 * order:
 *
 *   foldr, toList, foldl, foldr1, foldl1   lazy: the rest of the walk is a suspended computation
 *   foldl', foldr', foldMap', length, maximum, minimum
 *                                          the running value is evaluated before every step
 *   null, elem                             stop at the first position that decides them
 *   maximum / minimum                      keep the running value while it is >= / <= the next,
 *                                          so of equal values the first wins
 *
 * foldr1, foldl1, maximum and minimum of an empty structure raise "foldr1: empty structure" (and
 * so on) without a call stack; each text is one shared constant error value.
 *
 * The strict defaults walk a list produced as they go in constant space when the caller holds
 * nothing of it: the operation and every other argument computed first, the list made last in
 * time, in the call (Note [Calling a consumer] in rts/gc.hpp).
 *
 * C:Bifoldable: [bifold][bifoldMap][bifoldr][bifoldl].
 */

rts::Ref Foldable_default_fold(rts::Ref self, rts::Ref monoid, rts::Ref t);
rts::Ref Foldable_default_foldMap(rts::Ref self, rts::Ref monoid, rts::Ref f, rts::Ref t);
rts::Ref Foldable_default_foldMap_p(rts::Ref self, rts::Ref monoid, rts::Ref f, rts::Ref t);
rts::Ref Foldable_default_foldr_p(rts::Ref self, rts::Ref f, rts::Ref z, rts::Ref t);
rts::Ref Foldable_default_foldl(rts::Ref self, rts::Ref f, rts::Ref z, rts::Ref t);
rts::Ref Foldable_default_foldl_p(rts::Ref self, rts::Ref f, rts::Ref z, rts::Ref t);
rts::Ref Foldable_default_foldr1(rts::Ref self, rts::Ref f, rts::Ref t);
rts::Ref Foldable_default_foldl1(rts::Ref self, rts::Ref f, rts::Ref t);
rts::Ref Foldable_default_toList(rts::Ref self, rts::Ref t);
rts::Ref Foldable_default_null(rts::Ref self, rts::Ref t);
rts::Ref Foldable_default_length(rts::Ref self, rts::Ref t);
rts::Ref Foldable_default_elem(rts::Ref self, rts::Ref eq, rts::Ref y, rts::Ref t);
rts::Ref Foldable_default_maximum(rts::Ref self, rts::Ref ord, rts::Ref t);
rts::Ref Foldable_default_minimum(rts::Ref self, rts::Ref ord, rts::Ref t);
rts::Ref Foldable_default_sum(rts::Ref self, rts::Ref num, rts::Ref t);
rts::Ref Foldable_default_product(rts::Ref self, rts::Ref num, rts::Ref t);

/// The Bifoldable defaults over the instance's own bifoldr (self first): bifoldMap puts f u or g x
/// in front of the rest with the monoid's mappend, from its mempty; bifold is bifoldMap of two
/// identities; bifoldl folds the same sequence from the left, lazily.
rts::Ref Bifoldable_default_bifoldMap(rts::Ref self, rts::Ref monoid, rts::Ref f, rts::Ref g,
                                      rts::Ref p);
rts::Ref Bifoldable_default_bifold(rts::Ref self, rts::Ref monoid, rts::Ref p);
rts::Ref Bifoldable_default_bifoldl(rts::Ref self, rts::Ref f, rts::Ref g, rts::Ref z, rts::Ref p);

/// The shared error values of the empty structure (evaluating one raises its text).
extern const rts::Ref foldr1_empty, foldl1_empty, maximum_empty, minimum_empty;

/// Instances.
extern const rts::Ref Foldable_List, Foldable_Maybe;
extern const rts::StaticObj<17> Foldable_List_closure, Foldable_Maybe_closure;
/// Foldable [] foldr: lazy, the rest of the fold suspended.
rts::Ref Foldable_List_foldr(rts::Ref f, rts::Ref z, rts::Ref xs);

// Selectors of the 17 operations and of Bifoldable's four.
rts::Ref fold(rts::Ref r);
rts::Ref foldMap(rts::Ref r);
rts::Ref foldMap_p(rts::Ref r);
rts::Ref foldr(rts::Ref r);
rts::Ref foldr_p(rts::Ref r);
rts::Ref foldl(rts::Ref r);
rts::Ref foldl_p(rts::Ref r);
rts::Ref foldr1(rts::Ref r);
rts::Ref foldl1(rts::Ref r);
rts::Ref toList(rts::Ref r);
rts::Ref null(rts::Ref r);
rts::Ref length(rts::Ref r);
rts::Ref elem(rts::Ref r);
rts::Ref maximum(rts::Ref r);
rts::Ref minimum(rts::Ref r);
rts::Ref sum(rts::Ref r);
rts::Ref product(rts::Ref r);
rts::Ref bifold(rts::Ref r);
rts::Ref bifoldMap(rts::Ref r);
rts::Ref bifoldr(rts::Ref r);
rts::Ref bifoldl(rts::Ref r);

namespace detail {
// The defaults as operations of one static record R, for KIV_FOLDABLE_RECORD.
template <const rts::StaticObj<17>* R>
struct Defaults {
  static rts::Ref self() { return RTS_TAGGED(*R, C_Foldable_tag); }
  static rts::Ref fold(rts::Ref m, rts::Ref t) { return Foldable_default_fold(self(), m, t); }
  static rts::Ref foldMap(rts::Ref m, rts::Ref f, rts::Ref t) {
    return Foldable_default_foldMap(self(), m, f, t);
  }
  static rts::Ref foldMap_p(rts::Ref m, rts::Ref f, rts::Ref t) {
    return Foldable_default_foldMap_p(self(), m, f, t);
  }
  static rts::Ref foldr_p(rts::Ref f, rts::Ref z, rts::Ref t) {
    return Foldable_default_foldr_p(self(), f, z, t);
  }
  static rts::Ref foldl(rts::Ref f, rts::Ref z, rts::Ref t) {
    return Foldable_default_foldl(self(), f, z, t);
  }
  static rts::Ref foldl_p(rts::Ref f, rts::Ref z, rts::Ref t) {
    return Foldable_default_foldl_p(self(), f, z, t);
  }
  static rts::Ref foldr1(rts::Ref f, rts::Ref t) { return Foldable_default_foldr1(self(), f, t); }
  static rts::Ref foldl1(rts::Ref f, rts::Ref t) { return Foldable_default_foldl1(self(), f, t); }
  static rts::Ref toList(rts::Ref t) { return Foldable_default_toList(self(), t); }
  static rts::Ref null(rts::Ref t) { return Foldable_default_null(self(), t); }
  static rts::Ref length(rts::Ref t) { return Foldable_default_length(self(), t); }
  static rts::Ref elem(rts::Ref e, rts::Ref y, rts::Ref t) {
    return Foldable_default_elem(self(), e, y, t);
  }
  static rts::Ref maximum(rts::Ref o, rts::Ref t) { return Foldable_default_maximum(self(), o, t); }
  static rts::Ref minimum(rts::Ref o, rts::Ref t) { return Foldable_default_minimum(self(), o, t); }
  static rts::Ref sum(rts::Ref n, rts::Ref t) { return Foldable_default_sum(self(), n, t); }
  static rts::Ref product(rts::Ref n, rts::Ref t) { return Foldable_default_product(self(), n, t); }
};
}  // namespace detail

}  // namespace Kiv::Internal::Foldable

// A static Foldable record `name` of the function `foldr_fn` with every other operation from the
// defaults.
#define KIV_FOLDABLE_RECORD(name, foldr_fn)                                                   \
  extern const rts::StaticObj<17> name##_closure;                                             \
  using name##_defaults = ::Kiv::Internal::Foldable::detail::Defaults<&name##_closure>;       \
  constinit const rts::StaticObj<17> name##_closure{                                          \
      &::Kiv::Internal::Foldable::C_Foldable_info.info,                                       \
      {KIV_F(&name##_defaults::fold), KIV_F(&name##_defaults::foldMap),                       \
       KIV_F(&name##_defaults::foldMap_p), KIV_F(foldr_fn), KIV_F(&name##_defaults::foldr_p), \
       KIV_F(&name##_defaults::foldl), KIV_F(&name##_defaults::foldl_p),                      \
       KIV_F(&name##_defaults::foldr1), KIV_F(&name##_defaults::foldl1),                      \
       KIV_F(&name##_defaults::toList), KIV_F(&name##_defaults::null),                        \
       KIV_F(&name##_defaults::length), KIV_F(&name##_defaults::elem),                        \
       KIV_F(&name##_defaults::maximum), KIV_F(&name##_defaults::minimum),                    \
       KIV_F(&name##_defaults::sum), KIV_F(&name##_defaults::product)}};                      \
  constinit const rts::Ref name =                                                             \
      RTS_TAGGED(name##_closure, ::Kiv::Internal::Foldable::C_Foldable_tag)
