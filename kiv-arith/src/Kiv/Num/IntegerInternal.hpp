// Reading and making Integer values inside kiv-arith.
#pragma once

#include "Kiv/Num/Integer.hpp"

namespace Kiv::Num::Integer::detail {

inline constexpr int64_t kMinInt = INT64_MIN;
inline constexpr uint64_t kTopBit = uint64_t(1) << 63;

// On an evaluated Integer: its constructor, its machine integer or its magnitude.
inline bool is_small(Ref x) { return x.tag() == IS_con; }
inline bool is_pos(Ref x) { return x.tag() == IP_con; }
inline bool is_neg(Ref x) { return x.tag() == IN_con; }
inline int64_t small(Ref x) { return int64_t(rts::raw_field(x.obj(), IS_slot[0])); }
inline Ref mag(Ref x) { return rts::field(x.obj(), IP_slot[0]); }
inline bool is_int(Ref x, int64_t v) { return is_small(x) && small(x) == v; }

// The shared IS −1, 0, 1 (indexed by v + 1) and IS −2^63.
extern const Ref small_consts[3];
extern const Ref integerMinusOne, integerMinBound;

// IS v, shared for −1, 0 and 1; built inline (the hot path of small arithmetic).
inline Ref is(int64_t v) {
  if (uint64_t(v) + 1 <= 2) return small_consts[uint64_t(v) + 1];
  return rts::construct(&IS_info.info, IS_tag, v);
}

// The shared IP [2^63] and the magnitude [0, 1] (2^64), made on first use.
Ref ip_top_bit();
Ref two_pow_64();

// Magnitudes of a word.
inline Ref word_mag(uint64_t w) { return BigNat::bigNatFromWord_h(w); }
inline uint64_t abs_word(int64_t v) { return v < 0 ? 0 - uint64_t(v) : uint64_t(v); }

}  // namespace Kiv::Num::Integer::detail
