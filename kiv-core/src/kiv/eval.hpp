// The C++ toolkit, part 2: forcing values to normal form, applying and suspending functions, and
// language exceptions seen from and raised by C++.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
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
 * Suspending a call.  kiv::suspend<F>(captured...) is a value whose evaluation runs F(captured...)
 * once, when it is first demanded; every later demand shares the result.  F is a C++ function
 * returning a reference (the value, or another value to evaluate in its place); the captured values
 * are references or raw values (int64_t, double, ...) matching F's parameters exactly.  When F
 * raises, the suspension raises again on every demand.
 *
 *   Ref slow_sum(Ref a, Ref b);
 *   Ref s = kiv::suspend<slow_sum>(x, y);      // nothing runs yet
 *   int64_t v = kiv::to_int(s);                // slow_sum runs here, once
 */
template <auto F, class... Cs>
Ref suspend(Cs... captures) {
  return rts::thunk<F>(captures...);
}
// An overloaded F (a program's own `link` beside the C library's) is taken as a function of
// references; other overloads are named with a cast: suspend<static_cast<Ref (*)(int64_t)>(f)>(n).
template <Ref (*F)()>
Ref suspend() {
  return rts::thunk<F>();
}
template <Ref (*F)(Ref)>
Ref suspend(Ref a) {
  return rts::thunk<F>(a);
}
template <Ref (*F)(Ref, Ref)>
Ref suspend(Ref a, Ref b) {
  return rts::thunk<F>(a, b);
}
template <Ref (*F)(Ref, Ref, Ref)>
Ref suspend(Ref a, Ref b, Ref c) {
  return rts::thunk<F>(a, b, c);
}
template <Ref (*F)(Ref, Ref, Ref, Ref)>
Ref suspend(Ref a, Ref b, Ref c, Ref d) {
  return rts::thunk<F>(a, b, c, d);
}

/// The application of a function value to references, suspended until demanded:
/// `Ref s = kiv::suspend_apply(plus, x, y);`
template <class... As>
requires(sizeof...(As) >= 1 && (std::is_same_v<As, Ref> && ...)) Ref
    suspend_apply(Ref f, As... args) {
  return rts::suspend_apply(f, args...);
}

/*
 * Language exceptions.  A raised language exception reaches C++ as rts::LangException (a
 * std::exception): what() is the exception's text, value() the exception value.
 *
 *   try { kiv::force(v); } catch (const kiv::LangException& e) { std::puts(e.what()); }
 */
using rts::LangException;

/// The exceptions the run-time layer raises itself, whose texts are "arithmetic overflow",
/// "arithmetic underflow", "loss of precision", "divide by zero", "denormal",
/// "Ratio has zero denominator" and "<<loop>>".
enum class StdException {
  overflow,
  underflow,
  loss_of_precision,
  divide_by_zero,
  denormal,
  ratio_zero_denominator,
  non_termination,
};

/// The exception value of a standard exception, for kiv::raise or a comparison with
/// LangException::value():  `Ref e = kiv::exception_value(kiv::StdException::overflow);`
Ref exception_value(StdException e);

/// Raises a language exception from C++ code that a language caller runs (a function value, a
/// suspended call); a C++ caller of force, eval or apply receives it as a LangException:
/// `kiv::raise(kiv::StdException::divide_by_zero);`
[[noreturn]] inline void raise(Ref exception) { rts::raise(exception); }
[[noreturn]] void raise(StdException e);

/// A value that raises the exception whenever it is demanded (it never has a value):
/// `Ref xs = kiv::make_list({one, kiv::raising(kiv::StdException::divide_by_zero)});`
Ref raising(Ref exception);
Ref raising(StdException e);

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
