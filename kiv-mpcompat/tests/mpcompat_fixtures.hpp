// Test fixtures of kiv-mpcompat: random magnitudes and integers, their decimal text, the outcome
// of a call as text, and the entries of a raised exception's call stack.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Kiv/Integer/GMP/Internals.hpp"
#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/Stack.hpp"
#include "Kiv/Num/Integer.hpp"
#include "Kiv/Num/WordArray.hpp"
#include "kiv/kiv.hpp"

namespace mpcompat_test {

using rts::Ref;
using Limbs = std::vector<uint64_t>;
namespace GMPInternals = Kiv::Integer::GMP::Internals;
namespace BigNat = Kiv::Num::BigNat;
namespace Integer = Kiv::Num::Integer;
namespace WordArray = Kiv::Num::WordArray;
namespace Ex = Kiv::Internal::Exception;
namespace Stack = Kiv::Internal::Stack;

/// A BigNat# of the limbs, least significant first, trimmed (zero and one are the shared ones).
inline Ref magnitude(const Limbs& limbs) {
  Ref a = WordArray::newWordArray_h(int64_t(limbs.size()));
  std::copy(limbs.begin(), limbs.end(), WordArray::limbs(a));
  return BigNat::bigNatFromWordArray_h(a, limbs.size());
}
/// A boxed BigNat of the limbs.
inline Ref boxed(const Limbs& limbs) { return BigNat::BN_h(magnitude(limbs)); }

/// Random values of 0 to 16 limbs, limbs of every kind: 0, all ones, small and any.
class Values {
 public:
  explicit Values(uint64_t seed) : rng_(seed) {}
  Limbs limbs(size_t max = 16) {
    Limbs l(rng_() % (max + 1));
    for (uint64_t& w : l) w = limb();
    return l;
  }
  uint64_t limb() {
    switch (rng_() % 6) {
      case 0:
        return 0;
      case 1:
        return ~uint64_t(0);
      case 2:
        return rng_() % 16;
      case 3:
        return uint64_t(1) << 63;
      default:
        return rng_();
    }
  }
  Ref bignat() { return magnitude(limbs()); }
  /// An Integer of either sign, normalised.
  Ref integer() { return Integer::integerFromBigNatSign_h(int64_t(rng_() & 1), bignat()); }
  uint64_t below(uint64_t n) { return rng_() % n; }

 private:
  std::mt19937_64 rng_;
};

inline std::string text_of_bignat(Ref m) { return BigNat::bigNatToDecimal(m); }
/// The decimal text of a boxed BigNat; a result that is no BN# box reads "not a box".
inline std::string text_of_box(Ref b) {
  b = rts::eval(b);
  if (b.obj()->info_relaxed() != &BigNat::BN_h_info.info) return "not a box";
  return text_of_bignat(rts::field(b.obj(), 0));
}
inline std::string text_of_integer(Ref x) { return Integer::integerToDecimal(x); }
/// The constructor name of a Bool or Ordering.
inline std::string text_of_con(Ref x) { return rts::con_desc(rts::eval(x).obj()->info_relaxed()); }

/// What a computation gives as text, or "raised: " and the first line of its exception's text.
template <class F>
std::string outcome(F f) {
  try {
    return f();
  } catch (const rts::LangException& e) {
    std::string what = e.what();
    return "raised: " + what.substr(0, what.find('\n'));
  }
}

/// The SomeException a computation raised (null when it returned).
template <class F>
Ref raised(F f) {
  try {
    (void)f();
  } catch (const rts::LangException& e) {
    return Ex::some_exception(e.value());
  }
  return Ref{0};
}

/// The entries of the call stack of a raised exception's context, innermost first:
/// "name file:line:col-line:col package:module".
inline std::vector<std::string> stack_entries(Ref se) {
  Ref ctx = rts::eval(rts::field(rts::eval(se).obj(), 2));
  std::vector<std::string> out;
  if (ctx.tag() != Ex::CallStackContext_con) return out;
  Ref stack = rts::field(ctx.obj(), 0);
  for (stack = rts::eval(stack); stack.tag() == Stack::PushCallStack_con;
       stack = rts::eval(rts::field(stack.obj(), 2))) {
    const rts::Obj* e = stack.obj();
    const rts::Obj* l = rts::eval(rts::field(e, 1)).obj();
    auto num = [&](unsigned i) { return std::to_string(kiv::to_int(rts::field(l, i))); };
    out.push_back(kiv::to_string(rts::field(e, 0)) + " " + kiv::to_string(rts::field(l, 2)) + ":" +
                  num(3) + ":" + num(4) + "-" + num(5) + ":" + num(6) + " " +
                  kiv::to_string(rts::field(l, 0)) + ":" + kiv::to_string(rts::field(l, 1)));
  }
  return out;
}

}  // namespace mpcompat_test
