// The back ends as types, their contract's operations as static members, so that a test is
// written once over any back end.
#pragma once

#include "Kiv/Num/Backend/GMP.hpp"
#include "Kiv/Num/Backend/Native.hpp"

namespace {
using rts::Ref;

// clang-format off
#define KIV_BACKEND_CONTRACT(X)                                                              \
  X(bignat_compare) X(bignat_add_word) X(bignat_sub_word) X(bignat_mul_word) X(bignat_add)   \
  X(bignat_sub) X(bignat_mul) X(bignat_popcount) X(bignat_shiftl) X(bignat_shiftr)           \
  X(bignat_shiftr_neg) X(bignat_or) X(bignat_xor) X(bignat_and) X(bignat_and_not)            \
  X(bignat_quotrem) X(bignat_quot) X(bignat_rem) X(bignat_quotrem_word) X(bignat_quot_word)  \
  X(bignat_rem_word) X(bignat_gcd) X(bignat_gcd_word) X(bignat_gcd_word_word)                \
  X(bignat_encode_double) X(bignat_powmod_word) X(bignat_powmod_words) X(bignat_powmod)
// clang-format on
#define KIV_INTEGER_CONTRACT(X) X(integer_gcde) X(integer_recip_mod) X(integer_powmod)
#define KIV_FORWARD(op) static constexpr auto& op = NS::op;

struct GmpBackend {
  static constexpr const char* name = "gmp";
  // The double encoding truncates to the nearest double toward zero, exactly as GMP's own.
  static constexpr bool exact_double = true;
  static Ref backendName() { return Kiv::Num::Backend::GMP::backendName; }
#define NS Kiv::Num::Backend::GMP
  KIV_BACKEND_CONTRACT(KIV_FORWARD)
  KIV_INTEGER_CONTRACT(KIV_FORWARD)
#undef NS
};
struct NativeBackend {
  static constexpr const char* name = "native";
  // The double encoding rounds after every limb it adds: close to the value, not bit-exact.
  static constexpr bool exact_double = false;
  static Ref backendName() { return Kiv::Num::Backend::Native::backendName; }
#define NS Kiv::Num::Backend::Native
  KIV_BACKEND_CONTRACT(KIV_FORWARD)
  KIV_INTEGER_CONTRACT(KIV_FORWARD)
#undef NS
};

}  // namespace
