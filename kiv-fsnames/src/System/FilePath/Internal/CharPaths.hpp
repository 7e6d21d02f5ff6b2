// Paths held as character lists.
#pragma once

#include "Kiv/Internal/Show.hpp"
#include "Kiv/Types.hpp"
#include "System/FilePath/Internal/Core.hpp"

namespace System::FilePath::Internal {

/*
 * The family of paths as character lists (Note [Rules and families] in Core.hpp).  A path is
 * finite, so an operation reads the whole list when its result is demanded; what is made
 * later is made later: the halves of a pair come from one shared suspended split, and the
 * elements of splitPath, splitDirectories and splitSearchPath are each made when the list is
 * examined that far (splitSearchPath reads its argument only as far as the pieces asked for).
 * Results are new lists, or an argument itself.
 */
struct CharPaths {
  using Unit = char32_t;
  static constexpr bool kExaminesBeforePair = false;
  static constexpr bool kLazyLists = true;

  /// The code point of a character, evaluating it.
  static char32_t unbox(rts::Ref c) { return ::Kiv::Types::unbox_char(c); }
  static rts::Ref box(char32_t c) { return ::Kiv::Internal::Show::char_box(c); }

  class Held {
   public:
    /// Reads the whole list, each character evaluated in order.
    explicit Held(rts::Ref x) : x_(x) {
      for (rts::Ref cell = rts::eval(x); cell.tag() == ::Kiv::Types::op_colon_con;
           cell = rts::eval(::Kiv::Types::op_colon_field<1>(cell)))
        units_.push(unbox(::Kiv::Types::op_colon_field<0>(cell)));
    }
    Span<char32_t> units() const { return units_.view(); }
    Path<char32_t> path() const { return Path<char32_t>{units_.view(), x_}; }

   private:
    rts::Ref x_;
    Buffer<char32_t> units_;
  };

  static rts::Ref empty() { return ::Kiv::Types::Nil; }
  static rts::Ref copy(Span<char32_t> units) { return concat({units}); }
  static rts::Ref concat(std::initializer_list<Span<char32_t>> parts);
  static rts::Ref dot_slash() { return copy(Span<char32_t>(kDotSlash<char32_t>, 2)); }

  /// The units of x in a byte array of code points, kept for elements made later.
  static rts::Ref units_array(rts::Ref x);
  static Span<char32_t> units_of_array(rts::Ref a) {
    return Span<char32_t>(reinterpret_cast<const char32_t*>(rts::byte_array_contents(a)),
                          rts::byte_array_size(a) / sizeof(char32_t));
  }

  /// The elements of splitPath (Directories false) or splitDirectories from position pos of the
  /// units in array a on, each made when the list is examined that far.
  template <class P, bool Directories>
  static rts::Ref components_from(rts::Ref a, int64_t pos) {
    Span<char32_t> x = units_of_array(a);
    if (size_t(pos) == x.size()) return ::Kiv::Types::Nil;
    auto e = element_at<P, char32_t, Directories>(x, size_t(pos));
    return ::Kiv::Types::op_colon(copy(x.subspan(e.from, e.to - e.from)),
                                  rts::thunk<&components_from<P, Directories>>(a, int64_t(e.next)));
  }

  template <class P, bool Directories>
  static rts::Ref lazy_components(rts::Ref x) {
    return components_from<P, Directories>(units_array(x), 0);
  }

  /// splitSearchPath from the list rest on: reads one piece, and suspends the rest.
  template <class P>
  static rts::Ref search_path_from(rts::Ref rest) {
    for (;;) {
      Buffer<char32_t> piece;
      bool cut = false;
      for (rts::Ref cell = rts::eval(rest); cell.tag() == ::Kiv::Types::op_colon_con;
           cell = rts::eval(::Kiv::Types::op_colon_field<1>(cell))) {
        char32_t c = unbox(::Kiv::Types::op_colon_field<0>(cell));
        if (P::is_search_separator(uint32_t(c))) {
          rest = ::Kiv::Types::op_colon_field<1>(cell);
          cut = true;
          break;
        }
        piece.push(c);
      }
      rts::Ref value;
      if (search_piece_value<P, CharPaths>(piece.view(), 0, piece.size(), value))
        return ::Kiv::Types::op_colon(
            value, cut ? rts::thunk<&search_path_from<P>>(rest) : ::Kiv::Types::Nil);
      if (!cut) return ::Kiv::Types::Nil;
    }
  }
};

/// The value of the variable "PATH" (getEnv: an unset variable raises its IOException).
rts::Ref path_variable(rts::World w);

}  // namespace System::FilePath::Internal
