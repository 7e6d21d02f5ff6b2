// Building constructor objects: the one way a fresh value of a data type comes into being.
#pragma once

#include "rts/gc.hpp"
#include "rts/layout.hpp"
#include "rts/object.hpp"

namespace rts {

/*
 * construct(info, tag, fields...) allocates one object of the constructor whose info table is
 * `info` and stores the fields, references first, then raw values, each group in the order given.
 * Objects without references come from memory the collector does not scan.  The fields are stored
 * as they are, unevaluated.
 */
/// A fresh constructor object:  `Ref cell = rts::construct(&cons_info.info, 2, head, tail);`
template <class... Fs>
[[nodiscard]] inline Ref construct(const Info* info, unsigned tag, Fs... fields) {
  using L = FieldLayout<Fs...>;
  RTS_CHECK(info->std().ptrs == L::ptrs && info->std().nptrs == L::nptrs,
            "constructor built with fields its info table does not describe");
  RTS_CHECK(tag == 0 || tag == con_tag_of_index(con_index(info)),
            "constructor built with a wrong tag");
  Obj* o = L::ptrs != 0 ? alloc(kHeaderWords + sizeof...(Fs))
                        : alloc_atomic(kHeaderWords + sizeof...(Fs));
  L::store(o->words() + kHeaderWords, fields...);
  o->info.store(info, std::memory_order_relaxed);
  return Ref::make(o, tag);
}

/*
 * con_field<I, Fs...>(o, number) reads declared field I of an evaluated constructor object whose
 * declared fields have the C++ types Fs, from the slot construct stored it in: a reference as a
 * Ref, a raw field as its C++ type.  The generated readers (`Just_field<0>(m)`, docs/NAMING.md)
 * are the one way library code reads a constructor's fields; they pass the constructor's number,
 * which the debug build checks against the object's info table, as field and raw_field check the
 * slot's kind.
 */
template <unsigned I, class... Fs>
[[nodiscard]] inline auto con_field(const Obj* o, unsigned number) {
  using F = std::tuple_element_t<I, std::tuple<Fs...>>;
  (void)number;
  RTS_CHECK(is_constr_type(o->info_relaxed()->type()) && con_index(o->info_relaxed()) + 1 == number,
            "a field read from an object of another constructor");
  constexpr unsigned slot = FieldLayout<Fs...>::slot[I];
  if constexpr (std::is_same_v<F, Ref>) {
    return field(o, slot);
  } else {
    return from_word<F>(raw_field(o, slot));
  }
}

}  // namespace rts
