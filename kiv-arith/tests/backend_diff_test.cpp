// The two back ends against each other: every operation of the contract on many random operands,
// under the guarantees its callers give, must give the same outputs and results.  The seed is
// fixed; KIV_DIFF_CASES sets the number of cases per operation (`make test-backend-diff` runs a
// long one) and KIV_DIFF_SEED another seed.  The first disagreement is reported in full: the
// operation, its operands and both back ends' outputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Kiv/Num/Integer.hpp"
#include "Kiv/Num/Natural.hpp"
#include "backends.hpp"

namespace {

using Limbs = std::vector<uint64_t>;
namespace WordArray = Kiv::Num::WordArray;
namespace Integer = Kiv::Num::Integer;
namespace Natural = Kiv::Num::Natural;

// Parses the variable as decimal with strtoull, so a value that is not a number reads as 0 and an
// unset variable gives dflt.
uint64_t env_or(const char* name, uint64_t dflt) {
  const char* v = std::getenv(name);
  return v ? std::strtoull(v, nullptr, 10) : dflt;
}

// A fresh, untrimmed array of exactly these limbs; an empty vector gives an empty array.
Ref array_of(const Limbs& l) {
  Ref a = WordArray::newWordArray_h(int64_t(l.size()));
  std::copy(l.begin(), l.end(), WordArray::limbs(a));
  return a;
}
// Keeps every limb, zero top limbs included, so callers that compare untrimmed outputs also
// compare the limbs a back end may leave unwritten.
Limbs limbs_of(Ref a) {
  return Limbs(WordArray::limbs(a), WordArray::limbs(a) + WordArray::wordArraySize_h(a));
}
Limbs trimmed(Limbs l) {
  while (!l.empty() && l.back() == 0) l.pop_back();
  return l;
}
// The output array is filled with a fixed pattern rather than left undefined. Limbs that neither
// back end writes then compare equal, and a limb that only one back end writes shows up as a
// difference.
Ref output(int64_t n) {
  Ref a = WordArray::newWordArray_h(n);
  std::fill(WordArray::limbs(a), WordArray::limbs(a) + n, 0x5a5a5a5a5a5a5a5a);
  return a;
}
// Both operands must be trimmed: a longer operand then counts as greater, and operands of equal
// length are compared from the top limb down.
bool less(const Limbs& x, const Limbs& y) {  // trimmed operands
  if (x.size() != y.size()) return x.size() < y.size();
  for (size_t i = x.size(); i-- > 0;)
    if (x[i] != y[i]) return x[i] < y[i];
  return false;
}

// Operands whose limbs are random, all ones or zero, mostly short, now and then long.
class Gen {
 public:
  explicit Gen(uint64_t seed) : rng_(seed) {}
  uint64_t raw() { return rng_(); }
  // A quarter of the draws are all ones and a quarter are zero, so carry and borrow chains come up
  // far more often than with uniform words.
  uint64_t word() {
    switch (rng_() % 4) {
      case 0:
        return ~uint64_t(0);
      case 1:
        return 0;
      default:
        return rng_();
    }
  }
  uint64_t nonzero_word() {
    uint64_t w;
    do w = word();
    while (w == 0);
    return w;
  }
  // The result lies in [0, n), so n must be nonzero.
  uint64_t below(uint64_t n) { return rng_() % n; }
  // Mostly lo + [0, 8), but one draw in eight gives lo + [0, 48). With lo = 2 this is 2 to 9
  // limbs, now and then up to 49.
  size_t size(size_t lo = 1) { return lo + below(rng_() % 8 == 0 ? 48 : 8); }
  // The top limb is forced nonzero so the operand is already trimmed; n must be at least 1.
  Limbs nat(size_t n) {
    Limbs l(n);
    for (auto& x : l) x = word();
    l.back() = nonzero_word();
    return l;
  }

 private:
  std::mt19937_64 rng_;
};

// One case: operands, words and a shift; what each operation reads of it is its own.
struct Case {
  // Each drawer fills only the fields its operation reads; the others keep their empty or zero
  // defaults and describe prints them anyway.
  Limbs a{}, b{}, e{}, m{};
  uint64_t w = 0, v = 0, s = 0;
};
std::string hex(const Limbs& l) {
  std::ostringstream o;
  o << "[" << std::hex;
  for (size_t i = 0; i < l.size(); i++) o << (i ? ", 0x" : "0x") << l[i];
  o << "]";
  return o.str();
}
std::string describe(const Case& c) {
  std::ostringstream o;
  o << "a = " << hex(c.a) << "\nb = " << hex(c.b) << "\ne = " << hex(c.e) << "\nm = " << hex(c.m)
    << std::hex << "\nw = 0x" << c.w << ", v = 0x" << c.v << std::dec << ", s = " << c.s;
  return o.str();
}

bool is_one(const Limbs& l) { return l == Limbs{1}; }

// An operation: how to draw a valid case, and what it gives on a back end (every output's limbs,
// trimmed, then the returned value).
struct Op {
  const char* name;
  Case (*draw)(Gen&);
  Limbs (*run_gmp)(const Case&);
  Limbs (*run_native)(const Case&);
};

template <class B>
struct Run {
  // The sign is normalised to -1, 0 or 1 before the cast (so -1 becomes kMax), which makes back
  // ends that return other magnitudes agree.
  static Limbs compare(const Case& c) {
    int64_t r = B::bignat_compare(array_of(c.a), array_of(c.b));
    return {uint64_t((r > 0) - (r < 0))};
  }
  // The output is compared untrimmed, so the top limb, carry or zero, must match too.
  static Limbs add_word(const Case& c) {
    Ref out = output(int64_t(c.a.size()) + 1);
    B::bignat_add_word(out, array_of(c.a), c.w);
    return limbs_of(out);
  }
  // When the subtraction fails, only the flag is compared, not whatever the output then holds.
  static Limbs sub_word(const Case& c) {
    Ref out = output(int64_t(c.a.size()));
    int64_t ok = B::bignat_sub_word(out, array_of(c.a), c.w);
    Limbs r = ok ? trimmed(limbs_of(out)) : Limbs{};
    r.push_back(uint64_t(ok));
    return r;
  }
  static Limbs mul_word(const Case& c) {
    Ref out = output(int64_t(c.a.size()) + 1);
    B::bignat_mul_word(out, array_of(c.a), c.w);
    return limbs_of(out);
  }
  static Limbs add(const Case& c) {
    Ref out = output(int64_t(std::max(c.a.size(), c.b.size())) + 1);
    B::bignat_add(out, array_of(c.a), array_of(c.b));
    return limbs_of(out);
  }
  static Limbs sub(const Case& c) {
    Ref out = output(int64_t(c.a.size()));
    int64_t ok = B::bignat_sub(out, array_of(c.a), array_of(c.b));
    Limbs r = ok ? trimmed(limbs_of(out)) : Limbs{};
    r.push_back(uint64_t(ok));
    return r;
  }
  // The output's size after the call is appended, so a back end that shrinks the array differently
  // from the other shows up.
  static Limbs mul(const Case& c) {
    Ref out = output(int64_t(c.a.size() + c.b.size()));
    B::bignat_mul(out, array_of(c.a), array_of(c.b));
    Limbs r = trimmed(limbs_of(out));
    r.push_back(uint64_t(WordArray::wordArraySize_h(out)));
    return r;
  }
  static Limbs popcount(const Case& c) { return {B::bignat_popcount(array_of(c.a))}; }
  static Limbs shiftl(const Case& c) {
    // Room for a's limbs plus ceil(s / 64) more: a of 2 limbs and s = 65 give 2 + 1 + 1 = 4.
    Ref out = output(int64_t(c.a.size() + c.s / 64 + (c.s % 64 != 0)));
    B::bignat_shiftl(out, array_of(c.a), c.s);
    return trimmed(limbs_of(out));
  }
  static Limbs shiftr(const Case& c) {
    // shift_right keeps s below 64 times the length, so at least one limb remains: 3 limbs and s =
    // 128 give 1.
    Ref out = output(int64_t(c.a.size() - c.s / 64));
    B::bignat_shiftr(out, array_of(c.a), c.s);
    return trimmed(limbs_of(out));
  }
  static Limbs shiftr_neg(const Case& c) {
    // The length is a.size() - floor((s - 1) / 64): s = 64 keeps the full length, and s = 65 drops
    // one limb.
    Ref out = output(int64_t(c.a.size() - (c.s - 1) / 64));
    B::bignat_shiftr_neg(out, array_of(c.a), c.s);
    return trimmed(limbs_of(out));
  }
  // The caller picks the output length: the longer operand for or and xor, the shorter for and,
  // a's length for and_not.
  static Limbs bitwise(const Case& c, size_t n, void (*F)(Ref, Ref, Ref)) {
    Ref out = output(int64_t(n));
    F(out, array_of(c.a), array_of(c.b));
    return trimmed(limbs_of(out));
  }
  static Limbs or_(const Case& c) {
    return bitwise(c, std::max(c.a.size(), c.b.size()), B::bignat_or);
  }
  static Limbs xor_(const Case& c) {
    return bitwise(c, std::max(c.a.size(), c.b.size()), B::bignat_xor);
  }
  static Limbs and_(const Case& c) {
    return bitwise(c, std::min(c.a.size(), c.b.size()), B::bignat_and);
  }
  static Limbs and_not(const Case& c) { return bitwise(c, c.a.size(), B::bignat_and_not); }
  static Limbs quotrem(const Case& c) {
    Ref q = output(int64_t(c.a.size() - c.b.size() + 1)), r = output(int64_t(c.b.size()));
    B::bignat_quotrem(q, r, array_of(c.a), array_of(c.b));
    Limbs out = trimmed(limbs_of(q)), rr = trimmed(limbs_of(r));
    out.push_back(~uint64_t(0));  // a separator, so that a limb cannot pass from q to r
    out.insert(out.end(), rr.begin(), rr.end());
    return out;
  }
  static Limbs quot(const Case& c) {
    Ref q = output(int64_t(c.a.size() - c.b.size() + 1));
    B::bignat_quot(q, array_of(c.a), array_of(c.b));
    return trimmed(limbs_of(q));
  }
  static Limbs rem(const Case& c) {
    Ref r = output(int64_t(c.b.size()));
    B::bignat_rem(r, array_of(c.a), array_of(c.b));
    return trimmed(limbs_of(r));
  }
  // The one-word remainder follows the trimmed quotient.
  static Limbs quotrem_word(const Case& c) {
    Ref q = output(int64_t(c.a.size()));
    uint64_t r = B::bignat_quotrem_word(q, array_of(c.a), c.w);
    Limbs out = trimmed(limbs_of(q));
    out.push_back(r);
    return out;
  }
  static Limbs quot_word(const Case& c) {
    Ref q = output(int64_t(c.a.size()));
    B::bignat_quot_word(q, array_of(c.a), c.w);
    return trimmed(limbs_of(q));
  }
  static Limbs rem_word(const Case& c) { return {B::bignat_rem_word(array_of(c.a), c.w)}; }
  // The output has b's length and is compared untrimmed.
  static Limbs gcd(const Case& c) {
    Ref out = output(int64_t(c.b.size()));
    B::bignat_gcd(out, array_of(c.a), array_of(c.b));
    return limbs_of(out);
  }
  static Limbs gcd_word(const Case& c) { return {B::bignat_gcd_word(array_of(c.a), c.w)}; }
  static Limbs gcd_word_word(const Case& c) { return {B::bignat_gcd_word_word(c.w, c.v)}; }
  static Limbs powmod_word(const Case& c) {
    return {B::bignat_powmod_word(array_of(c.a), array_of(c.e), c.w)};
  }
  static Limbs powmod_words(const Case& c) { return {B::bignat_powmod_words(c.v, c.s, c.w)}; }
  static Limbs powmod(const Case& c) {
    Ref out = output(int64_t(c.m.size()));
    B::bignat_powmod(out, array_of(c.a), array_of(c.e), array_of(c.m));
    return limbs_of(out);
  }

  // Integer operands: magnitude a (or b) with the sign in bit 0 (bit 1) of v.
  static Ref integer(const Limbs& l, bool neg) {
    return Integer::integerFromBigNatSign_h(neg, array_of(l));
  }
  static Ref natural(const Limbs& l) { return Natural::naturalFromBigNat_h(array_of(l)); }
  // The trimmed magnitude, then the sign as a final limb.
  static Limbs signed_limbs(Ref x) {
    auto [sign, m] = Integer::integerToBigNatSign_h(x);
    Limbs l = trimmed(limbs_of(m));
    l.push_back(uint64_t(sign));
    return l;
  }
  // The gcd, and whether the coefficients are a Bézout pair (the pair itself may differ).
  static Limbs gcde(const Case& c) {
    Ref a = integer(c.a, c.v & 1), b = integer(c.b, c.v & 2);
    auto [g, x, y] = B::integer_gcde(a, b);
    // a x + b y is computed with the shared Integer operations on each back end's own
    // coefficients. So only the gcd and this flag are compared, and back ends may return different
    // Bézout pairs.
    Ref sum = Integer::integerAdd(Integer::integerMul(a, x), Integer::integerMul(b, y));
    Limbs l = signed_limbs(g);
    l.push_back(uint64_t(Integer::integerEq_h(sum, g)));
    return l;
  }
  // The alternative's tag comes first; the residue's limbs follow only when there is a result.
  static Limbs recip_mod(const Case& c) {
    auto [alt, r] = B::integer_recip_mod(integer(c.a, c.v & 1), natural(c.m));
    Limbs l{uint64_t(alt)};
    if (alt == Integer::kResult) {
      Limbs m = trimmed(limbs_of(Natural::naturalToBigNat_h(r)));
      l.insert(l.end(), m.begin(), m.end());
    }
    return l;
  }
  static Limbs integer_powmod(const Case& c) {
    Ref p = B::integer_powmod(integer(c.a, c.v & 1), natural(c.e), natural(c.m));
    return trimmed(limbs_of(Natural::naturalToBigNat_h(p)));
  }
};

// The cases' shapes, under each operation's guarantees.
Case one_nat(Gen& g) { return {.a = g.nat(g.size())}; }
Case two_nats(Gen& g) { return {.a = g.nat(g.size()), .b = g.nat(g.size())}; }
// The swap goes by length only, so with equal lengths a may still be the smaller value, and sub
// then takes its failure path.
Case big_then_small(Gen& g) {
  Case c = two_nats(g);
  if (c.a.size() < c.b.size()) std::swap(c.a, c.b);
  return c;
}
// b is a copy of a with, three times in four, one bit flipped. A flip that clears b's top limb
// would make it shorter, so b is then reset to a. Both operands therefore always have the same
// length.
Case same_length(Gen& g) {
  Case c{.a = g.nat(g.size())};
  c.b = c.a;
  if (g.below(4) != 0) c.b[g.below(c.b.size())] ^= uint64_t(1) << g.below(64);
  c.b = trimmed(c.b);
  if (c.b.size() != c.a.size()) c.b = c.a;
  return c;
}
Case nat_and_word(Gen& g) { return {.a = g.nat(g.size()), .w = g.nonzero_word()}; }
// A multiplier of 1 is avoided: w is at least 2.
Case nat_and_multiplier(Gen& g) {
  Case c = nat_and_word(g);
  if (c.w == 1) c.w = 2;
  return c;
}
// A quarter of the time the divisor is small, in [2, 1001]; w is always at least 2.
Case nat_and_divisor(Gen& g) {
  Case c = nat_and_word(g);
  if (g.below(4) == 0) c.w = 2 + g.below(1000);
  if (c.w < 2) c.w = 2;
  return c;
}
// Neither factor is one (1 becomes 2 or 3), and a stays at least as long as b.
Case product(Gen& g) {
  Case c = big_then_small(g);
  if (is_one(c.a)) c.a = {2};
  if (is_one(c.b)) c.b = {3};
  if (c.a.size() < c.b.size()) std::swap(c.a, c.b);
  return c;
}
// s lies in [1, 64 * size + 130]; a quarter of the time it is a whole number of limbs, from 64 to
// 64 * size.
Case shift_left(Gen& g) {
  Case c = one_nat(g);
  c.s = 1 + g.below(64 * c.a.size() + 130);
  if (g.below(4) == 0) c.s = 64 * (1 + g.below(c.a.size()));
  return c;
}
// s lies in [1, 64 * size - 1]; for one limb that is [1, 63]. For longer a, a quarter of the time
// s is a multiple of 64 below the length.
Case shift_right(Gen& g) {
  Case c = one_nat(g);
  c.s = 1 + g.below(64 * c.a.size() - 1);
  if (g.below(4) == 0 && c.a.size() > 1) c.s = 64 * (1 + g.below(c.a.size() - 1));
  return c;
}
// a > b, b of two limbs or more; a sometimes a multiple of b plus little, sometimes just above b.
Case division(Gen& g) {
  Case c;
  // Draws are repeated until a > b as trimmed numbers, which division needs.
  do {
    c.b = g.nat(g.size(2));
    // a gets as many limbs as b plus up to 5 more, or a quarter of the time plus up to 39.
    c.a = g.nat(c.b.size() + g.below(g.below(4) == 0 ? 40 : 6));
    if (g.below(4) == 0) {  // the top limbs of a copied from b: hard quotient digits
      for (size_t i = 0; i < std::min<size_t>(2, c.b.size()); i++)
        c.a[c.a.size() - 1 - i] = c.b[c.b.size() - 1 - i];
    }
  } while (!less(c.b, c.a));
  return c;
}
// Euclid takes a step per few bits, so gcd operands stay short here; the contract test has long
// ones.
Case gcd(Gen& g) {
  Case c;
  do {
    // b has 2 to 7 limbs and a up to 2 more.
    c.b = g.nat(2 + g.below(6));
    c.a = g.nat(c.b.size() + g.below(3));
  } while (!less(c.b, c.a));
  if (g.below(3) == 0) {  // a common factor
    // Both operands are scaled by the same nonzero word through the GMP back end, which keeps a >
    // b. Each output has one spare limb for the carry and is trimmed afterwards.
    uint64_t f = g.nonzero_word();
    Ref out = output(int64_t(c.a.size()) + 1);
    GmpBackend::bignat_mul_word(out, array_of(c.a), f);
    c.a = trimmed(limbs_of(out));
    out = output(int64_t(c.b.size()) + 1);
    GmpBackend::bignat_mul_word(out, array_of(c.b), f);
    c.b = trimmed(limbs_of(out));
  }
  return c;
}
Case gcd_word(Gen& g) {
  Case c = nat_and_multiplier(g);
  // When a is the single limb w or the single limb 1, a top limb 1 is added, which makes a = a +
  // 2^64.
  if (c.a.size() == 1 && (c.a[0] == c.w || c.a[0] == 1)) c.a.push_back(1);
  return c;
}
Case two_words(Gen& g) { return {.w = g.word(), .v = g.word()}; }
Case powmod_word(Gen& g) {
  // The modulus w lies in [2, kMax - 1] (a quarter of the time [2, 101]), the exponent has one or
  // two limbs, and the base is not one.
  Case c{.a = g.nat(g.size()), .e = g.nat(1 + g.below(2)), .w = 2 + g.below(~uint64_t(0) - 2)};
  if (is_one(c.a)) c.a = {2};
  if (g.below(4) == 0) c.w = 2 + g.below(100);
  return c;
}
Case powmod_words(Gen& g) {
  // v is the base and s, reused here, the exponent; both may be zero or all ones.
  Case c{.w = 2 + g.below(~uint64_t(0) - 2), .v = g.word(), .s = g.word()};
  if (g.below(4) == 0) c.w = 2 + g.below(100);
  return c;
}
Case powmod(Gen& g) {
  // m has 2 to 4 limbs and a has 1 to 4. Half the time the exponent is one limb in [1, 64].
  Case c{.a = g.nat(1 + g.below(4)), .e = g.nat(1), .m = g.nat(2 + g.below(3))};
  if (is_one(c.a)) c.a = {2};
  if (g.below(2) == 0) c.e = {g.below(64) + 1};
  return c;
}

// Integer operands: nonzero, of unequal magnitudes, of random signs.
Case integers(Gen& g) {
  // The two low bits of v give the signs.
  Case c{.a = g.nat(1 + g.below(4)), .b = g.nat(1 + g.below(4)), .v = g.below(4)};
  // Equal magnitudes are avoided by adding a top limb 1 to b.
  if (c.a == c.b) c.b.push_back(1);
  return c;
}
Case recip_mod(Gen& g) {
  Case c{.a = g.nat(1 + g.below(3)), .m = g.nat(1 + g.below(3)), .v = g.below(2)};
  // A one-limb modulus below 2 is replaced by one in [2, 1001].
  if (c.m.size() == 1 && c.m[0] < 2) c.m = {2 + g.below(1000)};
  if (g.below(2) == 0) c.a = {1 + g.below(1000)};
  return c;
}
Case integer_powmod(Gen& g) {
  Case c = recip_mod(g);
  // A base of +1 becomes 3; -1 is kept.
  if (c.a == Limbs{1} && !(c.v & 1)) c.a = {3};
  c.e = g.below(2) ? g.nat(1) : Limbs{1 + g.below(64)};
  return c;
}

// Pairs the same Run method on both back ends, so each row runs identical code around the two
// contracts.
#define KIV_OP(n, draw, f) \
  { n, draw, Run<GmpBackend>::f, Run<NativeBackend>::f }
const Op kOps[] = {
    KIV_OP("compare", same_length, compare),
    KIV_OP("add_word", nat_and_word, add_word),
    KIV_OP("sub_word", nat_and_word, sub_word),
    KIV_OP("mul_word", nat_and_multiplier, mul_word),
    KIV_OP("add", two_nats, add),
    KIV_OP("sub", big_then_small, sub),
    KIV_OP("mul", product, mul),
    KIV_OP("popcount", one_nat, popcount),
    KIV_OP("shiftl", shift_left, shiftl),
    KIV_OP("shiftr", shift_right, shiftr),
    KIV_OP("shiftr_neg", shift_right, shiftr_neg),
    KIV_OP("or", two_nats, or_),
    KIV_OP("xor", two_nats, xor_),
    KIV_OP("and", two_nats, and_),
    KIV_OP("and_not", two_nats, and_not),
    KIV_OP("quotrem", division, quotrem),
    KIV_OP("quot", division, quot),
    KIV_OP("rem", division, rem),
    KIV_OP("quotrem_word", nat_and_divisor, quotrem_word),
    KIV_OP("quot_word", nat_and_divisor, quot_word),
    KIV_OP("rem_word", nat_and_divisor, rem_word),
    KIV_OP("gcd", gcd, gcd),
    KIV_OP("gcd_word", gcd_word, gcd_word),
    KIV_OP("gcd_word_word", two_words, gcd_word_word),
    KIV_OP("powmod_word", powmod_word, powmod_word),
    KIV_OP("powmod_words", powmod_words, powmod_words),
    KIV_OP("powmod", powmod, powmod),
    KIV_OP("integer_gcde", integers, gcde),
    KIV_OP("integer_recip_mod", recip_mod, recip_mod),
    KIV_OP("integer_powmod", integer_powmod, integer_powmod),
};
#undef KIV_OP

// GoogleTest prints the parameter by name through this overload.
void PrintTo(const Op& op, std::ostream* os) { *os << op.name; }

class BackendsAgree : public ::testing::TestWithParam<Op> {};

TEST_P(BackendsAgree, OnRandomCases) {
  const Op& op = GetParam();
  // Both values are read through env_or, so an unset variable gives the default and a non-number
  // gives 0.
  uint64_t cases = env_or("KIV_DIFF_CASES", 100000), seed = env_or("KIV_DIFF_SEED", 20261213);
  // Each operation gets its own stream: the seed is combined with the hash of its name. The
  // library's std::hash of the string also enters, so a failing case is reproduced with the same
  // seed on the same build.
  Gen g(seed ^ std::hash<std::string>{}(op.name));
  for (uint64_t i = 0; i < cases; i++) {
    Case c = op.draw(g);
    Limbs want = op.run_gmp(c), got = op.run_native(c);
    // FAIL returns from the test, so only the first disagreement of an operation is reported.
    if (want != got) {
      FAIL() << op.name << ", case " << i << " of seed " << seed << ":\n"
             << describe(c) << "\ngmp:    " << hex(want) << "\nnative: " << hex(got);
    }
  }
}

// The instances are named after each operation's name.
INSTANTIATE_TEST_SUITE_P(Contract, BackendsAgree, ::testing::ValuesIn(kOps),
                         [](const auto& info) { return std::string(info.param.name); });

// The double encodings differ only in rounding: each within a few ulps of the other.
TEST(BackendsAgree, EncodeDoubleUpToRounding) {
  // This test uses the seed as given, with no hash mixed in.
  Gen g(env_or("KIV_DIFF_SEED", 20261213));
  uint64_t cases = env_or("KIV_DIFF_CASES", 100000);
  for (uint64_t i = 0; i < cases; i++) {
    Case c = one_nat(g);
    // e lies in [-64 * size - 100, -64 * size + 99]: for 2 limbs, [-228, -29].
    int64_t e = -64 * int64_t(c.a.size()) + int64_t(g.below(200)) - 100;
    Ref a = array_of(c.a);
    double want = GmpBackend::bignat_encode_double(a, e);
    double got = NativeBackend::bignat_encode_double(a, e);
    // The tolerance is |want| times (limbs + 1) times 2^-52.
    double tol = std::abs(want) * double(c.a.size() + 1) * 0x1p-52;
    // The test is written as a negated <=, so a NaN difference also counts as a failure.
    if (!(std::abs(want - got) <= tol)) {
      FAIL() << "encode_double, case " << i << ":\n"
             << describe(c) << "\ne = " << e << "\ngmp:    " << want << "\nnative: " << got;
    }
  }
}

}  // namespace
