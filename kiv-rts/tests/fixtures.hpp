// Small data types for the run-time layer's tests: a box of a raw integer and a list.
#pragma once

#include "rts/rts.hpp"

namespace fixtures {

using rts::Ref;

inline constinit const auto box_info = rts::con_info("kiv-rts-tests:Test.Box", 0, 0, 1);
inline constinit const auto nil_info = rts::con_info("kiv-rts-tests:Test.Nil", 0, 0, 0);
inline constinit const auto cons_info = rts::con_info("kiv-rts-tests:Test.Cons", 1, 2, 0);
inline constinit const rts::StaticObj<0> nil_closure{&nil_info.info};
inline const Ref nil = RTS_TAGGED(nil_closure, 1);

inline Ref box(int64_t v) { return rts::construct(&box_info.info, 1, v); }
inline int64_t unbox(Ref r) { return int64_t(rts::raw_field(rts::eval(r).obj(), 0)); }
inline Ref cons(Ref head, Ref tail) { return rts::construct(&cons_info.info, 2, head, tail); }

// The sum of the boxes of a list, walking the spine in a loop.
inline int64_t sum(Ref list) {
  int64_t total = 0;
  for (Ref l = rts::eval(list); l.tag() == 2; l = rts::eval(rts::field(l.obj(), 1)))
    total += unbox(rts::field(l.obj(), 0));
  return total;
}

}  // namespace fixtures
