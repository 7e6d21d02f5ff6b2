// Paths held as OS-native strings: a short byte string of 8-bit or 16-bit little-endian units.
#pragma once

#include <cstring>

#include "Kiv/Internal/ShortByteString.hpp"
#include "Kiv/Internal/Types.hpp"
#include "System/FilePath/Internal/Core.hpp"
#include "System/OsPath/Strings.hpp"

namespace System::FilePath::Internal {

/*
 * The family of paths in byte arrays (Note [Rules and families] in Core.hpp).  A path's units
 * are read in place; every result that is not an argument itself is a new array holding a copy
 * of its units.  A 16-bit path of odd byte length is refused by the even-length assertion the
 * first time an operation reads its units.
 */
template <class U>
struct ArrayPaths {
  static_assert(sizeof(U) == 1 || sizeof(U) == 2);
  using Unit = U;
  /// splitFileName finds its split point before it returns the pair.
  static constexpr bool kExaminesBeforePair = true;
  /// splitPath and splitDirectories give their whole list at once.
  static constexpr bool kLazyLists = false;

  /// The array of a short byte string.
  static rts::Ref array_of(rts::Ref s) {
    return ::Kiv::Internal::ShortByteString::SBS_field<0>(rts::eval(s));
  }

  class Held {
   public:
    explicit Held(rts::Ref x) : x_(x) {
      rts::Ref a = array_of(x);
      size_t bytes = rts::byte_array_size(a);
      if constexpr (sizeof(U) == 2) {
        if (bytes % 2 != 0) ::System::OsPath::Strings::assert_even(x);
      }
      units_ = Span<U>(reinterpret_cast<const U*>(rts::byte_array_contents(a)), bytes / sizeof(U));
    }
    Span<U> units() const { return units_; }
    Path<U> path() const { return Path<U>{units_, x_}; }

   private:
    rts::Ref x_;
    Span<U> units_;
  };

  static rts::Ref empty() { return ::Kiv::Internal::ShortByteString::empty; }

  /*
   * Note [Path arrays]
   * ~~~~~~~~~~~~~~~~~~
   * The arrays of results are scanned byte arrays (Note [Scanned byte arrays] in rts/array.hpp),
   * a pop from the thread's free lists rather than the collector's locked unscanned allocation:
   * most results are a few dozen bytes, and allocation is most of their cost.  A run of path
   * units looks like an address only when it holds two NUL units in a row at the top of a word,
   * so nothing is kept alive by them in practice.
   */
  /// A new array of n units, to be filled.
  static rts::Ref fresh(size_t n, U*& out) {
    rts::Ref a = rts::new_scanned_byte_array(n * sizeof(U));
    out = reinterpret_cast<U*>(rts::byte_array_contents(a));
    return ::Kiv::Internal::ShortByteString::SBS(a);
  }

  static rts::Ref copy(Span<U> units) {
    if (units.empty()) return empty();
    U* out;
    rts::Ref s = fresh(units.size(), out);
    std::memcpy(out, units.data(), units.size() * sizeof(U));
    return s;
  }

  static rts::Ref concat(std::initializer_list<Span<U>> parts) {
    size_t n = 0;
    for (Span<U> p : parts) n += p.size();
    if (n == 0) return empty();
    U* out;
    rts::Ref s = fresh(n, out);
    for (Span<U> p : parts) {
      if (p.empty()) continue;
      std::memcpy(out, p.data(), p.size() * sizeof(U));
      out += p.size();
    }
    return s;
  }

  static rts::Ref dot_slash() { return copy(Span<U>(kDotSlash<U>, 2)); }

  static rts::Ref box(U u) {
    if constexpr (sizeof(U) == 1) {
      return ::Kiv::Internal::Types::W8_h(u);
    } else {
      return ::Kiv::Internal::Types::W16_h(u);
    }
  }
  static U unbox(rts::Ref r) {
    if constexpr (sizeof(U) == 1) {
      return ::Kiv::Internal::Types::W8_h_field<0>(rts::eval(r));
    } else {
      return ::Kiv::Internal::Types::W16_h_field<0>(rts::eval(r));
    }
  }
};

}  // namespace System::FilePath::Internal
