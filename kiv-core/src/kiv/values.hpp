// The C++ toolkit, part 1: building values of the base types from C++ and reading them back.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Kiv/Types.hpp"
#include "rts/rts.hpp"

namespace kiv {

using rts::Ref;
using rts::RefVector;
using rts::Root;

/*
 * Everything here follows Note [Where a Ref may live] (rts/gc.hpp): keep the references these
 * functions return in local variables, in a kiv::Root (one cell the collector sees), or in a
 * kiv::RefVector; never in a std::vector or another malloc'd place.
 *
 * Readers evaluate what they are given (so they may raise a language exception, see kiv/eval.hpp)
 * and throw std::invalid_argument when the value is of another type than the one asked for.
 */

// ---- Boxes --------------------------------------------------------------------------------------

/// An `Int` (one of the static boxes from -256 to 1023, else a fresh one):
/// `Ref n = kiv::make_int(-7);`
Ref make_int(int64_t v);
/// A fresh `Word`:  `Ref w = kiv::make_word(UINT64_MAX);`
Ref make_word(uint64_t v);
/// A fresh `Char`; throws std::invalid_argument above U+10FFFF:  `Ref c = kiv::make_char(U'é');`
Ref make_char(char32_t c);
/// A fresh `Double`:  `Ref d = kiv::make_double(0.5);`
Ref make_double(double v);
/// The shared `False` or `True`:  `kiv::make_bool(1 < 2) == Kiv::Types::True`
Ref make_bool(bool b);

/// The number in an `Int`:  `kiv::to_int(kiv::make_int(5)) == 5`
int64_t to_int(Ref r);
/// The number in a `Word`:  `kiv::to_word(kiv::make_word(5)) == 5u`
uint64_t to_word(Ref r);
/// The code point in a `Char`:  `kiv::to_char(kiv::make_char(U'x')) == U'x'`
char32_t to_char(Ref r);
/// The number in a `Double`:  `kiv::to_double(kiv::make_double(0.5)) == 0.5`
double to_double(Ref r);
/// A `Bool` as C++ bool:  `kiv::to_bool(Kiv::Types::True) == true`
bool to_bool(Ref r);

// ---- Lists --------------------------------------------------------------------------------------

/*
 * Builds a list front to back in constant native stack; keep the builder in a local variable.
 *
 *   kiv::ListBuilder b;
 *   for (int i = 0; i < 3; i++) b.push(kiv::make_int(i));
 *   Ref xs = b.finish();   // [0, 1, 2]
 */
class ListBuilder {
 public:
  ListBuilder() = default;
  ListBuilder(const ListBuilder&) = delete;
  ListBuilder& operator=(const ListBuilder&) = delete;

  /// Appends one element, unevaluated:  `b.push(x);`
  void push(Ref element);
  /// The list built so far; the builder starts a new, empty list:  `Ref xs = b.finish();`
  Ref finish();

 private:
  Ref head_ = Kiv::Types::Nil;
  rts::Obj* last_ = nullptr;  // the last cell, whose tail is still [] and is filled by push
};

/// A list of the elements of a range, each turned into a value by `make` (none: already refs):
/// `kiv::make_list(std::vector<int64_t>{1, 2}, kiv::make_int)`, `kiv::make_list(ref_vector)`
template <std::ranges::input_range R, class F = std::identity>
Ref make_list(R&& elements, F make = {}) {
  ListBuilder b;
  for (auto&& e : elements) b.push(std::invoke(make, e));
  return b.finish();
}
/// A list of the given references:  `Ref xs = kiv::make_list({a, b, c});`
inline Ref make_list(std::initializer_list<Ref> elements) {
  ListBuilder b;
  for (Ref e : elements) b.push(e);
  return b.finish();
}

/// Whether an evaluated list is a `:` cell (true) or `[]` (false); throws if it is not a list.
bool next_cell(Ref evaluated_list);

/// Throws std::invalid_argument naming `reader` when r is a null reference (a failed
/// Outcome's value, a Root never set): readers call it before they evaluate their argument.
void require_value(Ref r, const char* reader);

/// The elements of a list, unevaluated (the spine is evaluated):
/// `RefVector v = kiv::to_vector(xs);`
RefVector to_vector(Ref list);

/// The elements of a list, each read by `read`:
/// `std::vector<int64_t> v = kiv::to_vector(xs, kiv::to_int);`
template <class F>
auto to_vector(Ref list, F read) {
  using T = std::decay_t<std::invoke_result_t<F, Ref>>;
  static_assert(!std::is_same_v<T, Ref>,
                "references may not live in a std::vector; use to_vector(list)");
  require_value(list, "to_vector");
  std::vector<T> out;
  for (Ref cell = list;;) {
    cell = rts::eval(cell);
    if (!next_cell(cell)) break;
    out.push_back(std::invoke(read, Kiv::Types::op_colon_field<0>(cell)));
    cell = Kiv::Types::op_colon_field<1>(cell);
  }
  return out;
}

// ---- Strings ------------------------------------------------------------------------------------

/// A string (a list of `Char`) of code points; throws above U+10FFFF:  `kiv::make_string(U"añb")`
Ref make_string(std::u32string_view s);
/// A string of UTF-8 text; each byte of a malformed sequence becomes U+FFFD:
/// `kiv::make_string("hi")`
Ref make_string(std::string_view utf8);
inline Ref make_string(const char* utf8) { return make_string(std::string_view(utf8)); }

/// The code points of a string:  `kiv::to_u32string(kiv::make_string(U"ab")) == U"ab"`
std::u32string to_u32string(Ref s);
/// A string as UTF-8; surrogate code points, which UTF-8 cannot carry, become U+FFFD:
/// `kiv::to_string(kiv::make_string("ab")) == "ab"`
std::string to_string(Ref s);

// ---- Tuples -------------------------------------------------------------------------------------

// The info table of the tuple constructor of n components (2..64), else nullptr.
const rts::Info* tuple_info(size_t n);
constexpr size_t kMaxTuple = 64;

/// A fresh tuple of 2 to 64 components, unevaluated:  `Ref p = kiv::make_tuple(a, b);`
template <class... Rs>
requires(sizeof...(Rs) >= 2 && sizeof...(Rs) <= kMaxTuple && (std::is_same_v<Rs, Ref> && ...)) Ref
    make_tuple(Rs... components) {
  // A tuple type has one constructor: the tag of the first.
  return rts::construct(tuple_info(sizeof...(Rs)), rts::con_tag_of_index(0), components...);
}

/// Component i (from 0) of a tuple of any size:  `Ref second = kiv::component(p, 1);`
Ref component(Ref tuple, size_t i);

// Stores the n components of the tuple at `out`; throws if it is not a tuple of n components.
void read_components(Ref tuple, size_t n, Ref* out);

/// All components of a tuple of N components:  `auto [a, b] = kiv::components<2>(p);`
template <size_t N>
std::array<Ref, N> components(Ref tuple) {
  std::array<Ref, N> out;
  read_components(tuple, N, out.data());
  return out;
}

// ---- Constructors and comparisons ---------------------------------------------------------------

/// Evaluates a value and gives the place of its constructor in its type's declaration, from 0:
/// `kiv::con_index(Kiv::Types::True) == 1`, `kiv::con_index(kiv::make_list({})) == 0` ([] comes
/// before :).  Throws std::invalid_argument when the value is a function.
unsigned con_index(Ref r);

/// An `Ordering` as C++ sees one:  `kiv::to_ordering(Kiv::Types::LT) == std::strong_ordering::less`
std::strong_ordering to_ordering(Ref r);
/// The shared `LT`, `EQ` or `GT`:  `kiv::make_ordering(1 <=> 2) == Kiv::Types::LT`
Ref make_ordering(std::strong_ordering o);

/// Compares two values with the `compare` of an `Ord` record:
/// `kiv::compare(Kiv::Classes::Ord_Int, kiv::make_int(1), kiv::make_int(2)) < 0`
std::strong_ordering compare(Ref ord, Ref x, Ref y);
/// Whether two values are equal by the `==` of an `Eq` record:
/// `kiv::equal(Kiv::Classes::Eq_List_Char, kiv::make_string("a"), kiv::make_string("a"))`
bool equal(Ref eq, Ref x, Ref y);

// ---- Describing values --------------------------------------------------------------------------

/// What a value is, for messages: "kiv-core:Kiv.Types.I#", "a function", "a suspended computation".
std::string describe(Ref r);

}  // namespace kiv
