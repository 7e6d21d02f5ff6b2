// Reading and making Natural values inside kiv-arith.
#pragma once

#include "Kiv/Num/Natural.hpp"

namespace Kiv::Num::Natural::detail {

// On an evaluated Natural: which form, and its word or its array.
inline bool is_small(Ref n) { return n.tag() == NS_con; }
inline uint64_t small(Ref n) { return rts::raw_field(n.obj(), NS_slot[0]); }
inline Ref big(Ref n) { return rts::field(n.obj(), NB_slot[0]); }

// NS w, the shared constant for 0 and 1.
inline Ref ns(uint64_t w) {
  if (w <= 1) return w == 0 ? naturalZero : naturalOne;
  return NS(w);
}

}  // namespace Kiv::Num::Natural::detail
