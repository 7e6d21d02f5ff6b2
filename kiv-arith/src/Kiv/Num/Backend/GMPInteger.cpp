// Module Kiv.Num.Backend.GMP, the operations over Integer and Natural values: extended gcd, modular
// inverse and modular power through the GMP wrappers.
#include "Kiv/Num/Backend/GMP.hpp"
#include "Kiv/Num/Integer.hpp"
#include "Kiv/Num/Natural.hpp"

namespace Kiv::Num::Backend::GMP {

namespace {
using WordArray::mwaSetSize_h;
using WordArray::newWordArray_h;

// A shorthand for the limb count, used when sizing buffers and passing lengths.
int64_t size_of(Ref a) { return wordArraySize_h(a); }
// GMP-style signed length: the count is negated for a negative value, and this is how the wrappers
// learn an operand's sign.
int64_t signed_size(int64_t sign, Ref a) { return sign != 0 ? -size_of(a) : size_of(a); }
// Widens to 64 bits before negating, so the most negative int32 cannot overflow.
int64_t abs32(int32_t n) { return n < 0 ? -int64_t(n) : n; }
}  // namespace

std::tuple<Ref, Ref, Ref> integer_gcde(Ref a, Ref b) {
  auto [sb, mb] = Integer::integerToBigNatSign_h(b);
  auto [sa, ma] = Integer::integerToBigNatSign_h(a);
  int64_t na = size_of(ma), nb = size_of(mb);
  // The gcd never exceeds the smaller magnitude, so the limb count of the smaller operand is
  // enough room for it.
  Ref g = newWordArray_h(std::min(na, nb));
  // The cofactor of a gets b's limb count and the cofactor of b gets a's, since each cofactor is
  // bounded by the other operand.
  Ref x = newWordArray_h(nb);
  Ref y = newWordArray_h(na);
  // The wrapper reports the signed limb counts of the coefficients and the gcd's limb count.
  int32_t cells[3];
  ::kiv_mpcompat_gcdext(limbs(x), &cells[0], limbs(y), &cells[1], limbs(g), &cells[2], limbs(ma),
                        signed_size(sa, ma), limbs(mb), signed_size(sb, mb));
  // The sign of each reported count gives the coefficient's sign, and its absolute value gives the
  // trimmed length.
  mwaSetSize_h(x, abs32(cells[0]));
  mwaSetSize_h(y, abs32(cells[1]));
  mwaSetSize_h(g, cells[2]);
  return {Integer::integerFromBigNat_h(g), Integer::integerFromBigNatSign_h(cells[0] < 0, x),
          Integer::integerFromBigNatSign_h(cells[1] < 0, y)};
}

// r is sized to m's limb count because an inverse lies in [0, m). A reported count of 0 leaves r
// empty, that is, the number zero.
Ref sbignat_recip_mod(int64_t sign, Ref x, Ref m) {
  Ref r = newWordArray_h(size_of(m));
  int64_t k = ::kiv_mpcompat_invert(limbs(r), limbs(x), signed_size(sign, x), limbs(m), size_of(m));
  mwaSetSize_h(r, k);
  return r;
}

Sum2<Ref> integer_recip_mod(Ref x, Ref m) {
  Ref mm = Natural::naturalToBigNat_h(m);
  auto [sign, mx] = Integer::integerToBigNatSign_h(x);
  Ref r = sbignat_recip_mod(sign, mx, mm);
  // An inverse modulo m >= 2 is never 0, so an empty result can only mean that gcd(x, m) ≠ 1.
  if (size_of(r) == 0) return {Integer::kNoResult, Ref{0}};
  return {Integer::kResult, Natural::naturalFromBigNat_h(r)};
}

// sb carries b's sign in the GMP signed-length form, so the wrapper itself handles a negative
// base.
void sbignat_powmod(Ref out, int64_t sb, Ref b, Ref e, Ref m) {
  int64_t k =
      ::kiv_mpcompat_powm(limbs(out), limbs(b), sb, limbs(e), size_of(e), limbs(m), size_of(m));
  mwaSetSize_h(out, k);
}

Ref integer_powmod(Ref b, Ref e, Ref m) {
  auto [sign, mb] = Integer::integerToBigNatSign_h(b);
  Ref mm = Natural::naturalToBigNat_h(m);
  Ref me = Natural::naturalToBigNat_h(e);
  // out needs no more than m's limb count, because the result is reduced below m.
  Ref r = newWordArray_h(size_of(mm));
  sbignat_powmod(r, signed_size(sign, mb), mb, me, mm);
  return Natural::naturalFromBigNat_h(r);
}

}  // namespace Kiv::Num::Backend::GMP
