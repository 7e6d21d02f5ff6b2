// Raw values as words, and the field layout of objects built from C++ values.
#pragma once

#include <array>
#include <bit>
#include <concepts>
#include <cstdint>
#include <tuple>
#include <type_traits>

#include "rts/object.hpp"

namespace rts {

/*
 * Every value passed to or returned from a function value, or captured by a closure or thunk, is of
 * one of five kinds.  A raw value travels in one word: integers narrower than 64 bits in its low
 * bits (the rest unspecified), a float in the low 32 bits, a double as its bits.
 */
enum class Kind : uint8_t {
  P,  // a reference
  N,  // a raw word: integers, characters, addresses
  F,  // a float
  D,  // a double
  V,  // nothing at run time: the world token
};

// The world token of `IO` and `ST` actions.  It carries nothing.
struct World {};

// A raw address outside the heap (`Addr#`), such as a string literal's.
using Addr = const uint8_t*;

template <class T>
struct KindOf;
template <>
struct KindOf<Ref> : std::integral_constant<Kind, Kind::P> {};
template <std::integral T>
struct KindOf<T> : std::integral_constant<Kind, Kind::N> {};
template <class T>
struct KindOf<T*> : std::integral_constant<Kind, Kind::N> {};
template <>
struct KindOf<float> : std::integral_constant<Kind, Kind::F> {};
template <>
struct KindOf<double> : std::integral_constant<Kind, Kind::D> {};
template <>
struct KindOf<World> : std::integral_constant<Kind, Kind::V> {};

template <class T>
constexpr Kind kind_of = KindOf<std::remove_cv_t<T>>::value;

template <class T>
inline Word to_word(T v) {
  if constexpr (std::is_same_v<T, Ref>) {
    return v.bits;
  } else if constexpr (std::is_same_v<T, World>) {
    return 0;
  } else if constexpr (std::is_same_v<T, float>) {
    return std::bit_cast<uint32_t>(v);
  } else if constexpr (std::is_same_v<T, double>) {
    return std::bit_cast<Word>(v);
  } else if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<Word>(v);
  } else {
    static_assert(std::is_integral_v<T>);
    return Word(v);
  }
}

template <class T>
inline T from_word(Word w) {
  if constexpr (std::is_same_v<T, Ref>) {
    return Ref{w};
  } else if constexpr (std::is_same_v<T, World>) {
    return World{};
  } else if constexpr (std::is_same_v<T, float>) {
    return std::bit_cast<float>(uint32_t(w));
  } else if constexpr (std::is_same_v<T, double>) {
    return std::bit_cast<double>(w);
  } else if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<T>(w);
  } else {
    static_assert(std::is_integral_v<T>);
    return T(w);
  }
}

/*
 * Results.  A function gives back nothing (void: only the world token), one value, or several
 * values at once as a std::tuple returned by value; ResultShape counts the words they take.
 */
template <class R>
struct ResultShape {
  static constexpr unsigned words = 1;
  static void store(const R& r, Word* out) { out[0] = to_word(r); }
  static R load(const Word* in) { return from_word<R>(in[0]); }
};
template <>
struct ResultShape<void> {
  static constexpr unsigned words = 0;
};
template <class... Ts>
struct ResultShape<std::tuple<Ts...>> {
  static constexpr unsigned words = sizeof...(Ts);
  static void store(const std::tuple<Ts...>& r, Word* out) {
    [&]<size_t... I>(std::index_sequence<I...>) { ((out[I] = to_word(std::get<I>(r))), ...); }
    (std::index_sequence_for<Ts...>{});
  }
  static std::tuple<Ts...> load(const Word* in) {
    return [&]<size_t... I>(std::index_sequence<I...>) {
      return std::tuple<Ts...>{from_word<Ts>(in[I])...};
    }
    (std::index_sequence_for<Ts...>{});
  }
};

/*
 * The field layout of an object built from C++ values: references first, then raw values, each
 * group in the given order.  slot[i] is the payload word of value i.
 */
template <class... Ts>
struct RTS_INTERNAL FieldLayout {
  static constexpr size_t count = sizeof...(Ts);
  static constexpr std::array<Kind, count> kinds{kind_of<Ts>...};
  static constexpr uint32_t ptrs = uint32_t(((kind_of<Ts> == Kind::P) + ... + 0));
  static constexpr uint32_t nptrs = uint32_t(count - ptrs);
  static constexpr std::array<unsigned, count> slot = [] {
    std::array<unsigned, count> s{};
    unsigned p = 0, n = ptrs;
    for (size_t i = 0; i < count; i++) s[i] = kinds[i] == Kind::P ? p++ : n++;
    return s;
  }();

  static void store(Word* payload, const Ts&... vs) {
    [&]<size_t... I>(std::index_sequence<I...>) { ((payload[slot[I]] = to_word(vs)), ...); }
    (std::index_sequence_for<Ts...>{});
  }
};

// The parameter and result types of a plain function.
template <class F>
struct Signature;
template <class R, class... As>
struct Signature<R (*)(As...)> {
  using Result = R;
  using Params = std::tuple<As...>;
  static constexpr size_t arity = sizeof...(As);
};

}  // namespace rts
