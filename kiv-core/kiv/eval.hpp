// The C++ toolkit, part 2: forcing values to normal form, applying function values, and language
// exceptions seen from C++.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "rts/rts.hpp"

namespace kiv {

using rts::Ref;

/// Evaluates a value to normal form: the value, and every reference field of every constructor
/// reached, the first field first.  Functions, partial applications and unlifted objects (arrays,
/// variables) are left as they are.  Works in constant native stack however long or deep the
/// structure; a cyclic structure never finishes, as in the language.  Returns the value, tagged:
/// `Ref xs = kiv::force(kiv::make_list({a, b}));`
Ref force(Ref r);

/// Evaluates a value to weak head normal form (its outermost constructor):  `Ref v = kiv::eval(t);`
inline Ref eval(Ref r) { return rts::eval(r); }

/// Applies a function value to arguments (references or raw values), giving a reference by default:
/// `Ref sum = kiv::apply(plus, kiv::make_int(1), kiv::make_int(2));`
/// `int64_t raw = kiv::apply<int64_t>(f, int64_t{3});`
template <class R = Ref, class... As>
R apply(Ref f, As... args) {
  return rts::apply<R>(f, args...);
}

/// The static function value of a C++ function F:  `Ref f = kiv::fun<my_function>();`
template <auto F>
Ref fun() {
  return rts::fun<F>();
}

/*
 * Language exceptions.  A raised language exception reaches C++ as rts::LangException (a
 * std::exception): what() is the exception's text, value() the exception value.
 *
 *   try { kiv::force(v); } catch (const kiv::LangException& e) { std::puts(e.what()); }
 */
using rts::LangException;

/// What forcing a value gave: its normal form, or the text of the exception it raised.
struct Outcome {
  Ref value{0};       // the value in normal form; null when it raised
  std::string error;  // the exception's text when it raised

  bool ok() const { return !value.null(); }
  explicit operator bool() const { return ok(); }
};

/// Forces a value, catching a language exception:
/// `if (auto o = kiv::try_force(v)) use(o.value); else std::puts(o.error.c_str());`
Outcome try_force(Ref r);

/// Runs body(); gives the text of the language exception it raised, or nothing:
/// `EXPECT_EQ(kiv::raised_text([&] { kiv::to_int(t); }), "divide by zero");`
template <class Body>
std::optional<std::string> raised_text(Body&& body) {
  try {
    std::forward<Body>(body)();
  } catch (const LangException& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

}  // namespace kiv
