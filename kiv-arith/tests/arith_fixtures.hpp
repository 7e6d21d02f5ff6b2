// Test fixtures of kiv-arith: limb vectors, GMP integers as the oracle, and a corpus of operands.
#pragma once

#include <gmp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "Kiv/Num/BigNat.hpp"
#include "kiv/kiv.hpp"

namespace arith_test {

using rts::Ref;
using Limbs = std::vector<uint64_t>;
constexpr uint64_t kMax = ~uint64_t(0);

// The double encoding of the back end the layers are built over: GMP's truncates exactly as
// mpz_get_d; the native one (the kiv-arith-native build of the suites) rounds once per limb it
// adds, within half an ulp of the running sum each time.
inline void expect_encoded(double got, double want, size_t limbs, const char* what = "") {
#ifdef KIV_ARITH_NATIVE
  if (!std::isinf(want)) {
    EXPECT_NEAR(got, want, std::abs(want) * double(limbs) * 0x1p-52) << what;
    return;
  }
#else
  static_cast<void>(limbs);
#endif
  EXPECT_EQ(got, want) << what;
}

inline Limbs trimmed(Limbs l) {
  while (!l.empty() && l.back() == 0) l.pop_back();
  return l;
}

// A BigNat# of the trimmed limbs (a fresh array; zero and one are the shared ones).
inline Ref bignat(const Limbs& l) {
  Limbs t = trimmed(l);
  if (t.empty()) return Kiv::Num::BigNat::bigNatZero_h();
  if (t == Limbs{1}) return Kiv::Num::BigNat::bigNatOne_h();
  Ref a = Kiv::Num::WordArray::newWordArray_h(int64_t(t.size()));
  std::copy(t.begin(), t.end(), Kiv::Num::WordArray::limbs(a));
  return a;
}
inline Limbs limbs_of(Ref a) {
  const uint64_t* p = Kiv::Num::WordArray::limbs(a);
  return Limbs(p, p + Kiv::Num::WordArray::wordArraySize_h(a));
}

// A GMP integer, the oracle.
class Z {
 public:
  Z() { mpz_init(z_); }
  explicit Z(const Limbs& l) : Z() { mpz_import(z_, l.size(), -1, 8, 0, 0, l.data()); }
  Z(const Z& o) : Z() { mpz_set(z_, o.z_); }
  Z& operator=(const Z& o) {
    mpz_set(z_, o.z_);
    return *this;
  }
  ~Z() { mpz_clear(z_); }
  mpz_ptr operator*() { return z_; }
  mpz_srcptr operator*() const { return z_; }
  Limbs limbs() const {
    Limbs l(mpz_size(z_));
    mpz_export(l.data(), nullptr, -1, 8, 0, 0, z_);
    return l;
  }
  bool fits_word() const { return mpz_size(z_) <= 1; }
  uint64_t word() const { return mpz_getlimbn(z_, 0); }

 private:
  mpz_t z_;
};

// Operands: the values at the representation's edges, then random ones of up to `max_limbs` limbs
// whose limbs are random, all ones or zero.
inline std::vector<Limbs> corpus(uint64_t seed, int randoms, size_t max_limbs) {
  std::vector<Limbs> v = {{},           {1},        {2},          {3},
                          {kMax},       {0, 1},     {1, 1},       {0, 0, 1},
                          {kMax, kMax}, {kMax - 1}, {0, 0, 0, 1}, {uint64_t(1) << 63},
                          {5, 0, 9},    {7, 3},     {12},         {18}};
  std::mt19937_64 rng(seed);
  for (int i = 0; i < randoms; i++) {
    Limbs l(1 + rng() % max_limbs);
    for (auto& x : l) {
      int k = int(rng() % 4);
      x = k == 0 ? kMax : k == 1 ? 0 : rng();
    }
    l.back() |= 1;
    v.push_back(l);
  }
  return v;
}

// The exception a computation raises, or null.
template <class F>
Ref raised_by(F&& body) {
  try {
    body();
  } catch (const rts::LangException& e) {
    return e.value();
  }
  return Ref{0};
}

}  // namespace arith_test
