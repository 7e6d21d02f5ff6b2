// What the wrappers of Kiv.Integer.GMP.Internals share: opening and making BigNat boxes, and
// calling a kiv-arith operation on opened arguments in order.
#pragma once

#include <cstdint>
#include <tuple>
#include <type_traits>

#include "Kiv/Num/BigNat.hpp"
#include "Kiv/Num/Integer.hpp"
#include "Kiv/Types.hpp"
#include "rts/rts.hpp"

namespace Kiv::Integer::GMP::Internals::detail {

/// The BigNat# inside a boxed BigNat: evaluates the box.
inline rts::Ref open(rts::Ref a) {
  return rts::field(rts::eval(a).obj(), ::Kiv::Num::BigNat::BN_h_slot[0]);
}
/// A fresh box around a BigNat#, made here rather than by a call of kiv-arith's BN#: the box is
/// the wrappers' whole cost.
inline rts::Ref box(rts::Ref m) {
  return rts::construct(&::Kiv::Num::BigNat::BN_h_info.info, ::Kiv::Num::BigNat::BN_h_con, m);
}

// An argument as the kiv-arith operation takes it: a boxed BigNat opened, a raw value as it is.
inline rts::Ref opened(rts::Ref a) { return open(a); }
inline int64_t opened(int64_t k) { return k; }
inline uint64_t opened(uint64_t w) { return w; }

/// Op applied to the arguments with every boxed BigNat opened, first argument first.
///   on_opened<bigNatCompare>(a, b)  ==>  bigNatCompare(open(a), open(b))
template <auto Op, class... As>
inline auto on_opened(As... as) {
  std::tuple<decltype(opened(as))...> args{opened(as)...};  // a braced list runs left to right
  return std::apply(Op, args);
}

/// The same with the BigNat# result in a fresh box.
template <auto Op, class... As>
inline rts::Ref boxed(As... as) {
  return box(on_opened<Op>(as...));
}

/// The same for a pair of results: each BigNat# boxed, a raw word kept as it is.
template <auto Op, class... As>
inline auto boxed_pair(As... as) {
  auto [q, r] = on_opened<Op>(as...);
  if constexpr (std::is_same_v<decltype(r), rts::Ref>)
    return std::tuple<rts::Ref, rts::Ref>{box(q), box(r)};
  else
    return std::tuple<rts::Ref, decltype(r)>{box(q), r};
}

/// The first two of three results.
inline std::tuple<rts::Ref, rts::Ref> first_two(std::tuple<rts::Ref, rts::Ref, rts::Ref> t) {
  return {std::get<0>(t), std::get<1>(t)};
}

/// An address the operation writes to (the language has one address type for both ways).
inline uint8_t* writable(rts::Addr p) { return const_cast<uint8_t*>(p); }

/// A byte count as a boxed Word.
inline rts::Ref count(uint64_t n) { return ::Kiv::Types::W_h(n); }

}  // namespace Kiv::Integer::GMP::Internals::detail
