// Building constructor objects: the one way a fresh value of a data type comes into being.
#pragma once

#include "rts/gc.hpp"
#include "rts/layout.hpp"
#include "rts/object.hpp"

namespace rts {

/*
 * construct(info, tag, fields...) allocates one object of the constructor whose info table is `info`
 * and stores the fields, references first, then raw values, each group in the order given.  Objects
 * without references come from memory the collector does not scan.  The fields are stored as they
 * are, unevaluated.
 */
template <class... Fs>
inline Ref construct(const Info* info, unsigned tag, Fs... fields) {
  using L = FieldLayout<Fs...>;
  Obj* o = L::ptrs != 0 ? alloc(1 + sizeof...(Fs)) : alloc_atomic(1 + sizeof...(Fs));
  L::store(o->words() + 1, fields...);
  o->info.store(info, std::memory_order_relaxed);
  return Ref::make(o, tag);
}

}  // namespace rts
