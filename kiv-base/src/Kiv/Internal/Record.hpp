// Helpers of kiv-base for class records: selecting fields and writing static records.
#pragma once

#include "rts/rts.hpp"

namespace Kiv::Internal {

/// The tag of a class record: the one constructor of its class.
inline constexpr unsigned kRecordTag = rts::con_tag_of_index(0);

/// Field `i` (from 0) of a class record: evaluates the record, then the field, and returns the
/// field's value.  `rts::apply(select(functor, 0), f, xs)` applies the record's fmap.
inline rts::Ref select(rts::Ref record, unsigned i) {
  return rts::eval(rts::field(rts::eval(record).obj(), i));
}

/// A record's field `i` applied to arguments:  `call(monad, 1, m, k)` is m >>= k.
template <class... As>
rts::Ref call(rts::Ref record, unsigned i, As... args) {
  return rts::apply(select(record, i), args...);
}

}  // namespace Kiv::Internal

/*
 * Static records are relocations only (no start-up code): the record's info and its fields as
 * tagged words.  KIV_F(f) is the static function value of f, KIV_R(r) the static record r (whose
 * object is r_closure), as payload words.
 */
#define KIV_F(f) RTS_FUN(f).bits
#define KIV_R(r) RTS_TAGGED(r##_closure, ::Kiv::Internal::kRecordTag).bits

// A static record `name` (object `name_closure`) of constructor `con` with `n` fields.
#define KIV_STATIC_RECORD(name, con, n, ...)                                         \
  constinit const rts::StaticObj<n> name##_closure{&con##_info.info, {__VA_ARGS__}}; \
  constinit const rts::Ref name = RTS_TAGGED(name##_closure, con##_tag)

// The selector function `name` of field `i` and its function value.
#define KIV_SELECTOR(name, i)                                                   \
  rts::Ref name(rts::Ref record) { return ::Kiv::Internal::select(record, i); } \
  constinit const rts::Ref name##_closure = RTS_FUN(name)
