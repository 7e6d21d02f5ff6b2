// Module Kiv.Num.Backend.Native: the contract's operations in word arithmetic.
#include "Kiv/Num/Backend/Native.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "Kiv/CString.hpp"
#include "Kiv/Num/Integer.hpp"
#include "Kiv/Num/Natural.hpp"

namespace Kiv::Num::Backend::Native {

using WordArray::limbs;
using WordArray::wordArraySize_h;
using u128 = unsigned __int128;
using Limbs = std::vector<uint64_t>;

namespace {
// Body of the static thunk behind backendName, unpacked into a character list on first evaluation.
Ref decode_name() { return CString::unpackCString_h(rts::Addr("native")); }

int64_t size(Ref a) { return wordArraySize_h(a); }
void set_size(Ref a, int64_t n) { WordArray::mwaSetSize_h(a, n); }

// The carry is stored in out's top limb (index n), or out loses that limb.
void store_carry(Ref out, int64_t n, uint64_t carry) {
  // Example with n = 2: a carry of 1 is stored as out[2] and out keeps 3 limbs, while a carry of 0
  // shrinks out to 2 limbs.
  if (carry != 0)
    limbs(out)[n] = carry;
  else
    set_size(out, n);
}

// out[i …] += w with the carry propagated upward, below limb top.
void add_at(uint64_t* out, int64_t i, int64_t top, uint64_t w) {
  // After the first limb, w holds only the carry, 0 or 1. The loop stops as soon as the carry dies
  // or it reaches top.
  for (; w != 0 && i < top; i++) {
    uint64_t s = out[i] + w;
    // Unsigned wraparound: a sum smaller than the addend means it overflowed. For example, (2^64 −
    // 1) + 2 wraps to 1, which is below 2, so the carry is 1.
    w = s < w;
    out[i] = s;
  }
}

// out := a + w (a of n limbs); returns the carry out of the top limb.
uint64_t add_word_n(uint64_t* out, const uint64_t* a, int64_t n, uint64_t w) {
  // Adds w to limb 0 and then ripples the carry. Unlike add_at, it copies every limb of a into
  // out.
  for (int64_t i = 0; i < n; i++) {
    uint64_t s = a[i] + w;
    w = s < w;
    out[i] = s;
  }
  return w;
}

// a −= b in place (na >= nb limbs); returns the borrow out of a's top limb.
uint64_t sub_inplace(uint64_t* a, int64_t na, const uint64_t* b, int64_t nb) {
  uint64_t borrow = 0;
  for (int64_t i = 0; i < na; i++) {
    uint64_t y = i < nb ? b[i] : 0;
    // Once b has run out and no borrow remains, a's upper limbs are left unchanged, so the loop
    // ends early.
    if (i >= nb && borrow == 0) break;
    uint64_t d = a[i] - y;
    uint64_t b1 = a[i] < y;
    uint64_t d2 = d - borrow;
    // A borrow comes either from a[i] < y or from d < borrow, which happens only when d is 0 and
    // the incoming borrow is 1; the two cannot both occur.
    borrow = b1 | (d < borrow);
    a[i] = d2;
  }
  return borrow;
}

// Drops high zero limbs. An all-zero array gives 0, which is the representation of zero.
int64_t trimmed_size(const uint64_t* a, int64_t n) {
  while (n > 0 && a[n - 1] == 0) n--;
  return n;
}

// Scans from the top limb down, so the first differing limb decides the order.
int cmp_n(const uint64_t* a, const uint64_t* b, int64_t n) {
  for (int64_t i = n - 1; i >= 0; i--)
    if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
  return 0;
}

// Horner's rule from the top limb. r stays below w, so (r << 64) | a[i] fits in 128 bits. w must
// be nonzero.
uint64_t rem_word_n(const uint64_t* a, int64_t n, uint64_t w) {
  uint64_t r = 0;
  for (int64_t i = n - 1; i >= 0; i--) r = uint64_t(((u128(r) << 64) | a[i]) % w);
  return r;
}

// x := x mod m for trimmed limb vectors, m nonzero.
void reduce(Limbs& x, const Limbs& m) {
  int64_t nx = trimmed_size(x.data(), int64_t(x.size())), nm = int64_t(m.size());
  x.resize(size_t(nx));
  // x is already below m, so it is left as is, trimmed.
  if (nx < nm || (nx == nm && cmp_n(x.data(), m.data(), nm) < 0)) return;
  if (nm == 1) {
    // A one-limb modulus leaves a single remainder limb, possibly 0, which the final trim removes.
    x = {rem_word_n(x.data(), nx, m[0])};
  } else {
    // Shifts m left until its top bit is set, because bignat_quotrem_normalized needs a normalised
    // divisor for its quotient estimates.
    unsigned s = unsigned(std::countl_zero(m.back()));
    // a has one extra limb to catch the bits that the shift pushes out of x's top limb.
    Limbs a(size_t(nx) + 1, 0), b(static_cast<size_t>(nm));
    for (int64_t i = 0; i < nm; i++) b[i] = (m[i] << s) | (s && i > 0 ? m[i - 1] >> (64 - s) : 0);
    for (int64_t i = 0; i <= nx; i++)
      a[i] = (i < nx ? x[i] << s : 0) | (s && i > 0 ? x[i - 1] >> (64 - s) : 0);
    // The dividend now has nx + 1 limbs, which gives up to nx − nm + 2 quotient digits. The
    // quotient itself is discarded.
    Limbs q(size_t(nx - nm + 2));
    bignat_quotrem_normalized(q.data(), a.data(), nx + 1, b.data(), nm);
    // The remainder sits in a's low nm limbs, still shifted. Each limb is moved back right by s,
    // taking low bits from the limb above.
    for (int64_t i = 0; i < nm; i++)
      x[i] = (a[i] >> s) | (s && i + 1 < nm ? a[i + 1] << (64 - s) : 0);
    x.resize(size_t(nm));
  }
  x.resize(size_t(trimmed_size(x.data(), int64_t(x.size()))));
}

// Schoolbook multiplication: each nonzero limb b[i] adds a · b[i] into out at limb offset i. An
// empty operand, which is zero, gives an empty product.
Limbs mul_vec(const Limbs& a, const Limbs& b) {
  if (a.empty() || b.empty()) return {};
  int64_t na = int64_t(a.size()), nb = int64_t(b.size());
  Limbs out(size_t(na + nb), 0);
  for (int64_t i = 0; i < nb; i++)
    if (b[i] != 0) bignat_mul_mul(out.data(), na + nb, a.data(), na, b[i], i);
  out.resize(size_t(trimmed_size(out.data(), na + nb)));
  return out;
}

// The 128-bit product cannot overflow, so any m works. m must be nonzero.
uint64_t mulmod(uint64_t x, uint64_t y, uint64_t m) { return uint64_t(u128(x) * y % m); }

// Bits past e's last limb read as 0, so the caller may scan beyond e's length.
bool test_bit(const uint64_t* e, int64_t ne, uint64_t i) {
  return int64_t(i / 64) < ne && (e[i / 64] >> (i % 64) & 1);
}
}  // namespace

constinit rts::StaticThunk backendName_closure = rts::static_thunk<decode_name>();
constinit const Ref backendName = RTS_UNTAGGED(backendName_closure);

// out[off …] += a · w, with the carry rippled up to, but not past, limb top.
void bignat_mul_mul(uint64_t* out, int64_t top, const uint64_t* a, int64_t n, uint64_t w,
                    int64_t off) {
  uint64_t carry = 0;
  for (int64_t j = 0; j < n; j++) {
    // The sum is at most (2^64 − 1)^2 + 2^64 − 1 < 2^128, so the 128-bit sum cannot overflow.
    u128 p = u128(a[j]) * w + carry;
    uint64_t lo = uint64_t(p);
    carry = uint64_t(p >> 64);
    uint64_t s = out[off + j] + lo;
    carry += s < lo;  // cannot overflow: the high word of a product is at most 2^64 − 2
    out[off + j] = s;
  }
  // The final carry goes into the limbs above this row.
  add_at(out, off + n, top, carry);
}

// a (na limbs) is divided in place by b (nb >= 2 limbs, top bit set). q receives na − nb + 1
// digits, and the remainder is left in a's low nb limbs.
void bignat_quotrem_normalized(uint64_t* q, uint64_t* a, int64_t na, const uint64_t* b,
                               int64_t nb) {
  int64_t m = na - nb;
  // The top two divisor limbs drive each digit's estimate and its correction.
  uint64_t v1 = b[nb - 1], v2 = b[nb - 2];
  // The top quotient limb is 0 or 1 since b's top bit is set.
  if (cmp_n(a + m, b, nb) >= 0) {
    q[m] = 1;
    sub_inplace(a + m, nb, b, nb);
  } else {
    q[m] = 0;
  }
  for (int64_t j = m - 1; j >= 0; j--) {
    // t and u are the top two limbs of the current window a[j … j + nb].
    uint64_t t = a[nb + j], u = a[nb + j - 1];
    u128 qhat, rhat;
    // When t >= v1, the true digit cannot be estimated from one division by v1, so the estimate is
    // capped at 2^64 − 1, the largest one-limb digit.
    if (t >= v1) {
      qhat = ~uint64_t(0);
      rhat = ((u128(t) << 64) | u) - qhat * v1;
    } else {
      u128 top = (u128(t) << 64) | u;
      qhat = top / v1;
      rhat = top % v1;
    }
    // Two-limb correction: at most two steps with a normalised divisor.
    while (rhat >> 64 == 0 && qhat * v2 > ((rhat << 64) | a[nb + j - 2])) {
      qhat--;
      rhat += v1;
    }
    // a[j … j + nb] −= qhat · b; one add-back corrects the rare estimate one too large.
    uint64_t carry = 0, borrow = 0;
    // Multiplies b by qhat and subtracts it from the window limb by limb, carrying the product's
    // high word and the subtraction's borrow separately.
    for (int64_t i = 0; i < nb; i++) {
      u128 p = qhat * b[i] + carry;
      carry = uint64_t(p >> 64);
      uint64_t lo = uint64_t(p), x = a[j + i];
      uint64_t d = x - lo, d2 = d - borrow;
      borrow = (x < lo) | (d < borrow);
      a[j + i] = d2;
    }
    uint64_t x = a[j + nb], d = x - carry, d2 = d - borrow;
    uint64_t under = (x < carry) | (d < borrow);
    a[j + nb] = d2;
    // An underflow means qhat was one too large, so b is added back once. The carry out of that
    // addition cancels the earlier underflow and is dropped.
    if (under) {
      qhat--;
      uint64_t c = 0;
      for (int64_t i = 0; i < nb; i++) {
        u128 s = u128(a[j + i]) + b[i] + c;
        a[j + i] = uint64_t(s);
        c = uint64_t(s >> 64);
      }
      a[j + nb] += c;
    }
    q[j] = uint64_t(qhat);
  }
}

// Compares size(a) limbs of both operands. Unequal lengths are settled by the caller, as the
// contract in GMP.hpp states.
int64_t bignat_compare(Ref a, Ref b) { return cmp_n(limbs(a), limbs(b), size(a)); }

void bignat_add_word(Ref out, Ref a, uint64_t w) {
  int64_t n = size(a);
  store_carry(out, n, add_word_n(limbs(out), limbs(a), n, w));
}

// The borrow starts as w and ripples upward. The result is 1 when a >= w and 0 when a < w.
// Example: a = {0, 1} (that is, 2^64) and w = 1 give o = {2^64 − 1, 0} with no final borrow, so
// the result is 1.
int64_t bignat_sub_word(Ref out, Ref a, uint64_t w) {
  int64_t n = size(a);
  const uint64_t* x = limbs(a);
  uint64_t* o = limbs(out);
  uint64_t borrow = w;
  for (int64_t i = 0; i < n; i++) {
    o[i] = x[i] - borrow;
    // Only at i = 0 can the borrow exceed 1; after that it is 0 or 1.
    borrow = x[i] < borrow;
  }
  return borrow == 0 ? 1 : 0;
}

void bignat_mul_word(Ref out, Ref a, uint64_t w) {
  int64_t n = size(a);
  const uint64_t* x = limbs(a);
  uint64_t* o = limbs(out);
  uint64_t carry = 0;
  for (int64_t i = 0; i < n; i++) {
    // x[i] · w + carry < 2^128, so the high word becomes the next carry.
    u128 p = u128(x[i]) * w + carry;
    o[i] = uint64_t(p);
    carry = uint64_t(p >> 64);
  }
  store_carry(out, n, carry);
}

void bignat_add(Ref out, Ref a, Ref b) {
  // Makes a the longer operand so that the tail loop reads only a's limbs.
  if (size(a) < size(b)) std::swap(a, b);
  int64_t nl = size(a), ns = size(b);
  const uint64_t *x = limbs(a), *y = limbs(b);
  uint64_t* o = limbs(out);
  uint64_t carry = 0;
  for (int64_t i = 0; i < ns; i++) {
    uint64_t s = x[i] + y[i];
    uint64_t c1 = s < x[i];
    uint64_t s2 = s + carry;
    // At most one of the two additions can overflow, so OR-ing their carries gives a carry of 0 or
    // 1.
    carry = c1 | (s2 < s);
    o[i] = s2;
  }
  // Carries through the longer operand's tail, copying its limbs into out.
  carry = add_word_n(o + ns, x + ns, nl - ns, carry);
  store_carry(out, nl, carry);
}

// Copies a into out and subtracts in place. It returns 1 on success and 0 when a < b, which is
// signalled by the final borrow.
int64_t bignat_sub(Ref out, Ref a, Ref b) {
  int64_t na = size(a);
  std::copy(limbs(a), limbs(a) + na, limbs(out));
  return sub_inplace(limbs(out), na, limbs(b), size(b)) == 0 ? 1 : 0;
}

void bignat_mul(Ref out, Ref a, Ref b) {
  int64_t na = size(a), nb = size(b), top = na + nb;
  uint64_t* o = limbs(out);
  const uint64_t *x = limbs(a), *y = limbs(b);
  // The product rows are accumulated, so all na + nb limbs must start at zero.
  std::fill(o, o + top, 0);
  // Low zero limbs of a are skipped and their count is added to every row's offset, which makes
  // each row shorter. The scan ends because a is nonzero.
  int64_t za = 0;
  while (x[za] == 0) za++;
  for (int64_t i = 0; i < nb; i++)
    if (y[i] != 0) bignat_mul_mul(o, top, x + za, na - za, y[i], i + za);
}

uint64_t bignat_popcount(Ref a) {
  uint64_t c = 0;
  for (int64_t i = 0, n = size(a); i < n; i++) c += uint64_t(std::popcount(limbs(a)[i]));
  return c;
}

void bignat_shiftl(Ref out, Ref a, uint64_t s) {
  // w is then used as a whole-limb offset and t as a bit shift below 64.
  auto [w, t] = count_words_bits(s);
  int64_t n = size(a), wi = int64_t(w);
  const uint64_t* x = limbs(a);
  uint64_t* o = limbs(out);
  // The vacated low limbs are filled with zeros.
  std::fill(o, o + wi, 0);
  // A zero bit shift is handled apart because x[i] >> 64 is undefined in C++.
  if (t == 0) {
    std::copy(x, x + n, o + wi);
    return;
  }
  uint64_t carry = 0;
  for (int64_t i = 0; i < n; i++) {
    o[i + wi] = (x[i] << t) | carry;
    carry = x[i] >> (64 - t);
  }
  // The bits pushed out of a's top limb become limb n + wi, or out drops that limb.
  store_carry(out, n + wi, carry);
}

void bignat_shiftr(Ref out, Ref a, uint64_t s) {
  auto [w, t] = count_words_bits(s);
  // The low wi limbs of a are discarded, leaving m = n − wi limbs to shift.
  int64_t n = size(a), wi = int64_t(w), m = n - wi;
  const uint64_t* x = limbs(a) + wi;
  uint64_t* o = limbs(out);
  if (t == 0) {
    std::copy(x, x + m, o);
    return;
  }
  // Each output limb takes its own bits shifted right, plus the low bits of the next higher limb.
  // The top limb is filled with zeros.
  for (int64_t i = 0; i < m; i++) o[i] = (x[i] >> t) | (i + 1 < m ? x[i + 1] << (64 - t) : 0);
}

// Shifts a magnitude but rounds up whenever a 1 bit is lost, giving the floor shift of a negative
// value. Example: 5 >> 1 gives 2, a 1 bit is lost, so the result is 3, and −5 >> 1 = −3 =
// floor(−2.5).
void bignat_shiftr_neg(Ref out, Ref a, uint64_t s) {
  auto [w, t] = count_words_bits(s);
  int64_t top = size(out), wi = int64_t(w);
  // Zeroed first because bignat_shiftr may not write this limb, and the increment may carry into
  // it.
  limbs(out)[top - 1] = 0;
  bignat_shiftr(out, a, s);
  const uint64_t* x = limbs(a);
  // The low t bits of limb wi, which the partial shift discards.
  bool lost = t != 0 && (x[wi] & ((uint64_t(1) << t) - 1)) != 0;
  // Any nonzero whole limb below wi was also lost.
  for (int64_t i = 0; i < wi && !lost; i++) lost = x[i] != 0;
  if (lost) add_at(limbs(out), 0, top, 1);
}

namespace {
// Applies f to the overlapping limbs, then copies the longer operand's upper limbs unchanged, as x
// | 0 and x ^ 0 require.
template <class F>
void bitwise_copying_longer(Ref out, Ref a, Ref b, F f) {
  if (size(a) < size(b)) std::swap(a, b);
  int64_t nl = size(a), ns = size(b);
  const uint64_t *x = limbs(a), *y = limbs(b);
  uint64_t* o = limbs(out);
  for (int64_t i = 0; i < ns; i++) o[i] = f(x[i], y[i]);
  std::copy(x + ns, x + nl, o + ns);
}
}  // namespace

void bignat_or(Ref out, Ref a, Ref b) {
  bitwise_copying_longer(out, a, b, [](uint64_t x, uint64_t y) { return x | y; });
}
void bignat_xor(Ref out, Ref a, Ref b) {
  bitwise_copying_longer(out, a, b, [](uint64_t x, uint64_t y) { return x ^ y; });
}
// Only the shorter length is written, because the AND with the shorter operand's missing limbs is
// zero.
void bignat_and(Ref out, Ref a, Ref b) {
  int64_t n = std::min(size(a), size(b));
  for (int64_t i = 0; i < n; i++) limbs(out)[i] = limbs(a)[i] & limbs(b)[i];
}
void bignat_and_not(Ref out, Ref a, Ref b) {
  int64_t na = size(a), nb = size(b);
  // b's missing limbs act as all ones, so a's upper limbs pass through unchanged.
  for (int64_t i = 0; i < na; i++) limbs(out)[i] = limbs(a)[i] & (i < nb ? ~limbs(b)[i] : ~0ull);
}

namespace {
// The quotient (na − nb + 1 limbs) and remainder (nb limbs) of a by b, nb >= 2, either optional.
void divide(uint64_t* q, uint64_t* r, const uint64_t* x, int64_t na, const uint64_t* y,
            int64_t nb) {
  // Uses the same normalisation as reduce: both operands are shifted left by s so that y's top bit
  // is set.
  unsigned s = unsigned(std::countl_zero(y[nb - 1]));
  // qs has one more limb than the quotient can need. Shifting both operands by s leaves the
  // quotient unchanged, so only its low na − nb + 1 limbs are copied.
  Limbs a(size_t(na) + 1), b(static_cast<size_t>(nb)), qs(size_t(na - nb) + 2);
  for (int64_t i = 0; i < nb; i++) b[i] = (y[i] << s) | (s && i > 0 ? y[i - 1] >> (64 - s) : 0);
  for (int64_t i = 0; i <= na; i++)
    a[i] = (i < na ? x[i] << s : 0) | (s && i > 0 ? x[i - 1] >> (64 - s) : 0);
  bignat_quotrem_normalized(qs.data(), a.data(), na + 1, b.data(), nb);
  if (q) std::copy(qs.begin(), qs.begin() + (na - nb + 1), q);
  if (r)
    for (int64_t i = 0; i < nb; i++)
      r[i] = (a[i] >> s) | (s && i + 1 < nb ? a[i + 1] << (64 - s) : 0);
}
}  // namespace

void bignat_quotrem(Ref q, Ref r, Ref a, Ref b) {
  divide(limbs(q), limbs(r), limbs(a), size(a), limbs(b), size(b));
  // Only the remainder is trimmed here; the quotient is left for the caller to trim.
  set_size(r, trimmed_size(limbs(r), size(r)));
}
void bignat_quot(Ref q, Ref a, Ref b) {
  divide(limbs(q), nullptr, limbs(a), size(a), limbs(b), size(b));
}
void bignat_rem(Ref r, Ref a, Ref b) {
  divide(nullptr, limbs(r), limbs(a), size(a), limbs(b), size(b));
  set_size(r, trimmed_size(limbs(r), size(r)));
}

// Long division by one limb from the top down. r < w keeps each partial quotient within one limb.
// w must be nonzero.
uint64_t bignat_quotrem_word(Ref q, Ref a, uint64_t w) {
  uint64_t r = 0;
  const uint64_t* x = limbs(a);
  uint64_t* o = limbs(q);
  for (int64_t i = size(a) - 1; i >= 0; i--) {
    u128 n = (u128(r) << 64) | x[i];
    o[i] = uint64_t(n / w);
    r = uint64_t(n % w);
  }
  return r;
}
void bignat_quot_word(Ref q, Ref a, uint64_t w) { bignat_quotrem_word(q, a, w); }
uint64_t bignat_rem_word(Ref a, uint64_t w) { return rem_word_n(limbs(a), size(a), w); }

namespace {
using i128 = __int128;

// One step of Lehmer's gcd on x >= y (trimmed, y of at least three limbs, x at most one limb
// longer): Euclid run on the leading 62 bits of both, as long as the quotients it finds are those
// of the whole numbers, gives cofactors with which (x, y) becomes (A·x + B·y, C·x + D·y) in place,
// several remainders further on at the cost of two passes over the limbs.  False when not even one
// quotient is certain; the caller then divides.
bool lehmer_step(Limbs& x, Limbs& y) {
  size_t n = x.size();
  // s aligns the window to x's top bit, and y is read through the same window.
  unsigned s = unsigned(std::countl_zero(x[n - 1]));
  // Takes the top 64 bits of z at x's alignment and drops 2 of them, so the cofactor arithmetic
  // below stays inside int64. A shorter y reads as zeros.
  auto top = [&](const Limbs& z) {
    uint64_t hi = n - 1 < z.size() ? z[n - 1] : 0, mid = n - 2 < z.size() ? z[n - 2] : 0;
    return int64_t(((s ? (hi << s) | (mid >> (64 - s)) : hi)) >> 2);
  };
  int64_t xh = top(x), yh = top(y);
  int64_t A = 1, B = 0, C = 0, D = 1;
  for (;;) {
    // Prevents a division by zero in either bound of the quotient test.
    if (yh + C == 0 || yh + D == 0) break;
    int64_t q = (xh + A) / (yh + C);
    // The quotient is certain only when both ends of the interval that the truncated values allow
    // agree on it.
    if (q != (xh + B) / (yh + D)) break;
    int64_t t = A - q * C;
    A = C;
    C = t;
    t = B - q * D;
    B = D;
    D = t;
    t = xh - q * yh;
    xh = yh;
    yh = t;
  }
  // Any accepted quotient sets B to 1 on the first step, so B == 0 means no step was taken.
  if (B == 0) return false;
  // y is padded to x's length so that both linear combinations run over n limbs.
  y.resize(n, 0);
  // Signed 128-bit accumulators. The arithmetic right shift carries negative intermediates from
  // one limb to the next.
  i128 cx = 0, cy = 0;
  for (size_t i = 0; i < n; i++) {
    uint64_t xi = x[i], yi = y[i];
    cx += i128(A) * xi + i128(B) * yi;
    cy += i128(C) * xi + i128(D) * yi;
    x[i] = uint64_t(cx);
    y[i] = uint64_t(cy);
    cx >>= 64;
    cy >>= 64;
  }
  x.resize(size_t(trimmed_size(x.data(), int64_t(n))));
  y.resize(size_t(trimmed_size(y.data(), int64_t(n))));
  return true;
}

// x must be nonzero: the high word is examined only when the low word is zero.
unsigned ctz128(u128 x) {
  uint64_t lo = uint64_t(x);
  return lo != 0 ? unsigned(std::countr_zero(lo))
                 : 64 + unsigned(std::countr_zero(uint64_t(x >> 64)));
}

// The gcd of two values below 2^128, by the binary method: subtractions and shifts only, on two
// words until both values fit one.
u128 gcd128(u128 u, u128 v) {
  if (u == 0) return v;
  if (v == 0) return u;
  // The power of two common to u and v, which is put back at the end.
  unsigned shift = ctz128(u | v);
  u >>= ctz128(u);
  v >>= ctz128(v);
  while ((u >> 64) != 0 || (v >> 64) != 0) {  // both odd here
    // Keeps u <= v. Both values are odd, so v − u is even and the shift then removes at least one
    // bit.
    if (u > v) std::swap(u, v);
    v -= u;
    if (v == 0) return u << shift;
    v >>= ctz128(v);
  }
  uint64_t x = uint64_t(u), y = uint64_t(v);
  // Binary gcd on one word each. Example, gcd(12, 18): shift = 1, u = 3, v = 9; 9 − 3 = 6, which
  // shifts to 3; the values are now equal, so the result is 3 << 1 = 6.
  while (x != y) {
    if (x > y) std::swap(x, y);
    y -= x;
    y >>= std::countr_zero(y);
  }
  return u128(x) << shift;
}

// n must be at most 2; a missing high limb reads as 0.
u128 to128(const uint64_t* p, int64_t n) {
  return n == 0 ? 0 : n == 1 ? u128(p[0]) : (u128(p[1]) << 64) | p[0];
}

void store128(Ref out, u128 g) {
  limbs(out)[0] = uint64_t(g);
  if (g >> 64 != 0) limbs(out)[1] = uint64_t(g >> 64);
  // The size is 0, 1 or 2 limbs, depending on g.
  set_size(out, g == 0 ? 0 : g >> 64 != 0 ? 2 : 1);
}
}  // namespace

void bignat_gcd(Ref out, Ref a, Ref b) {
  // Operands below 2^128 skip the vector copies and go straight to the binary method.
  if (size(a) <= 2 && size(b) <= 2) {
    store128(out, gcd128(to128(limbs(a), size(a)), to128(limbs(b), size(b))));
    return;
  }
  Limbs x(limbs(a), limbs(a) + size(a)), y(limbs(b), limbs(b) + size(b));
  size_t most = std::max(x.size(), y.size());
  x.reserve(most);
  y.reserve(most);
  // Lehmer's steps while the smaller value is long, a division where the two differ in length or
  // no quotient is certain (the vectors only shrink, so they are never reallocated); once the
  // smaller value fits two words, one division and the binary method on two words.
  if (y.size() > 2) {
    // Orders the operands so that x >= y on entry to the loop.
    if (x.size() < y.size() ||
        (x.size() == y.size() && cmp_n(x.data(), y.data(), int64_t(x.size())) < 0))
      std::swap(x, y);
    while (y.size() > 2) {
      // lehmer_step requires x to be at most one limb longer than y. A remainder followed by a
      // swap is one Euclid step.
      if (y.size() + 1 < x.size() || !lehmer_step(x, y)) {
        reduce(x, y);
        std::swap(x, y);
      }
    }
  }
  // y now fits in two words, so x mod y is below 2^128 and the pair is finished by gcd128.
  if (y.size() == 2) {
    reduce(x, y);
    store128(out, gcd128(to128(y.data(), 2), to128(x.data(), int64_t(x.size()))));
    return;
  }
  // A one-limb y finishes with the word gcd of y and x mod y. An empty y is zero, in which case x
  // is already the gcd.
  if (y.size() == 1)
    x = {bignat_gcd_word_word(y[0], rem_word_n(x.data(), int64_t(x.size()), y[0]))};
  std::copy(x.begin(), x.end(), limbs(out));
  set_size(out, int64_t(x.size()));
}
uint64_t bignat_gcd_word(Ref a, uint64_t w) {
  // Uses gcd(a, w) = gcd(w, a mod w), so only a single remainder pass over a is needed.
  return bignat_gcd_word_word(w, bignat_rem_word(a, w));
}
uint64_t bignat_gcd_word_word(uint64_t x, uint64_t y) {
  // Euclid's algorithm on words, where gcd(x, 0) = x.
  while (y != 0) {
    uint64_t r = x % y;
    x = y;
    y = r;
  }
  return x;
}

double bignat_encode_double(Ref a, int64_t e) {
  // Computes the value as Σ limb_i · 2^(e + 64·i), summed from the low limb upward.
  double sum = 0.0;
  for (int64_t i = 0, n = size(a); i < n; i++) {
    // Scales past the double's range saturate the same way at any larger magnitude.
    int64_t k = std::clamp<int64_t>(e + 64 * i, -100000, 100000);
    sum += std::ldexp(double(limbs(a)[i]), int(k));
  }
  return sum;
}

uint64_t bignat_powmod_word(Ref b, Ref e, uint64_t m) {
  // 1 % m makes the result 0 when m is 1.
  uint64_t base = bignat_rem_word(b, m), r = 1 % m;
  const uint64_t* x = limbs(e);
  int64_t ne = size(e);
  // Scans all ne · 64 bits. Bits above e's top set bit are 0, and for those only the squaring is
  // done.
  for (uint64_t i = 0, bits = uint64_t(ne) * 64; i < bits; i++) {
    if (test_bit(x, ne, i)) r = mulmod(r, base, m);
    base = mulmod(base, base, m);
  }
  return r;
}
uint64_t bignat_powmod_words(uint64_t b, uint64_t e, uint64_t m) {
  uint64_t base = b % m, r = 1 % m;
  // Right-to-left binary powering. Example, 3^5 mod 7 with e = 101₂: r = 3 and base = 2; then base
  // = 4; then r = 12 mod 7 = 5, which matches 243 mod 7 = 5.
  for (; e != 0; e >>= 1) {
    if (e & 1) r = mulmod(r, base, m);
    base = mulmod(base, base, m);
  }
  return r;
}

namespace {
// base^e mod m over limb vectors, e of ne limbs with a nonzero top limb.
Limbs powmod_vec(Limbs base, const uint64_t* e, int64_t ne, const Limbs& mod) {
  Limbs r{1};
  // r is empty when mod is 1, because everything is 0 modulo 1.
  reduce(r, mod);
  reduce(base, mod);
  // The bit length of e, which is why e's top limb must be nonzero.
  uint64_t bits = uint64_t(ne) * 64 - uint64_t(std::countl_zero(e[ne - 1]));
  for (uint64_t i = 0; i < bits; i++) {
    if (test_bit(e, ne, i)) {
      r = mul_vec(r, base);
      reduce(r, mod);
    }
    // The last squaring is skipped because its result would never be used.
    if (i + 1 < bits) {
      base = mul_vec(base, base);
      reduce(base, mod);
    }
  }
  return r;
}
// Copies an array's limbs into a vector, or copies a vector back into a fresh array of exactly its
// length.
Limbs vec_of(Ref a) { return Limbs(limbs(a), limbs(a) + size(a)); }
Ref array_of(const Limbs& l) {
  Ref a = WordArray::newWordArray_h(int64_t(l.size()));
  std::copy(l.begin(), l.end(), limbs(a));
  return a;
}
}  // namespace

void bignat_powmod(Ref out, Ref b, Ref e, Ref m) {
  Limbs r = powmod_vec(vec_of(b), limbs(e), size(e), vec_of(m));
  std::copy(r.begin(), r.end(), limbs(out));
  set_size(out, int64_t(r.size()));
}

// ---- Signed magnitudes for the Integer operations

namespace {
// A sign and a magnitude. normal keeps zero non-negative, so every value has a single
// representation.
struct Signed {
  bool neg = false;
  Limbs mag;  // trimmed; zero is empty and never negative
};

int cmp_vec(const Limbs& x, const Limbs& y) {
  // This relies on trimmed magnitudes: a longer magnitude is always the larger one.
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  return cmp_n(x.data(), y.data(), int64_t(x.size()));
}
Limbs add_vec(const Limbs& x, const Limbs& y) {
  const Limbs& l = x.size() >= y.size() ? x : y;
  const Limbs& s = x.size() >= y.size() ? y : x;
  // One extra limb for the final carry, which is trimmed away if it is 0.
  Limbs out(l.size() + 1);
  uint64_t carry = 0;
  for (size_t i = 0; i < l.size(); i++) {
    u128 t = u128(l[i]) + (i < s.size() ? s[i] : 0) + carry;
    out[i] = uint64_t(t);
    carry = uint64_t(t >> 64);
  }
  out[l.size()] = carry;
  out.resize(size_t(trimmed_size(out.data(), int64_t(out.size()))));
  return out;
}
Limbs sub_vec(Limbs x, const Limbs& y) {  // x >= y
  sub_inplace(x.data(), int64_t(x.size()), y.data(), int64_t(y.size()));
  x.resize(size_t(trimmed_size(x.data(), int64_t(x.size()))));
  return x;
}
Signed normal(bool neg, Limbs mag) { return {neg && !mag.empty(), std::move(mag)}; }
// With equal signs the magnitudes add. Otherwise the smaller magnitude is subtracted from the
// larger, and the result takes the larger one's sign.
Signed add(const Signed& x, const Signed& y) {
  if (x.neg == y.neg) return normal(x.neg, add_vec(x.mag, y.mag));
  if (cmp_vec(x.mag, y.mag) >= 0) return normal(x.neg, sub_vec(x.mag, y.mag));
  return normal(y.neg, sub_vec(y.mag, x.mag));
}
Signed negate(Signed x) { return normal(!x.neg, std::move(x.mag)); }
Signed mul(const Signed& x, const Signed& y) {
  return normal(x.neg != y.neg, mul_vec(x.mag, y.mag));
}
// Truncating division of magnitudes, y nonzero.
std::pair<Limbs, Limbs> quotrem_vec(const Limbs& x, const Limbs& y) {
  // When x < y, the quotient is 0 and the remainder is x.
  if (cmp_vec(x, y) < 0) return {{}, x};
  int64_t nx = int64_t(x.size()), ny = int64_t(y.size());
  Limbs q(size_t(nx - ny + 1)), r(static_cast<size_t>(ny));
  // A one-limb divisor uses word division, because divide needs at least two divisor limbs.
  if (ny == 1) {
    uint64_t rem = 0;
    for (int64_t i = nx - 1; i >= 0; i--) {
      u128 n = (u128(rem) << 64) | x[i];
      q[i] = uint64_t(n / y[0]);
      rem = uint64_t(n % y[0]);
    }
    r[0] = rem;
  } else {
    divide(q.data(), r.data(), x.data(), nx, y.data(), ny);
  }
  q.resize(size_t(trimmed_size(q.data(), int64_t(q.size()))));
  r.resize(size_t(trimmed_size(r.data(), int64_t(r.size()))));
  return {q, r};
}

Signed signed_of(Ref x) {
  auto [sign, m] = Integer::integerToBigNatSign_h(x);
  return normal(sign != 0, vec_of(m));
}
Ref integer_of(const Signed& x) { return Integer::integerFromBigNatSign_h(x.neg, array_of(x.mag)); }

struct Triple {
  Signed g, s, t;
};
// Extended Euclid. The invariant is old.s·a + old.t·b = old.g, and likewise for cur. Example with
// a = 6 and b = 4: q = 1, r = 2 with s = 1 and t = −1; then q = 2, r = 0; so g = 2 = 6·1 + 4·(−1).
Triple gcde(Signed a, Signed b) {
  Triple old{std::move(a), {false, {1}}, {}}, cur{std::move(b), {}, {false, {1}}};
  while (!cur.g.mag.empty()) {
    auto [q, r] = quotrem_vec(old.g.mag, cur.g.mag);
    // The quotient of truncating division is negative when the signs differ.
    Signed qs = normal(old.g.neg != cur.g.neg, std::move(q));
    // The remainder takes the dividend's sign, and the cofactors are updated as old − q·cur.
    Triple next{normal(old.g.neg, std::move(r)), add(old.s, negate(mul(qs, cur.s))),
                add(old.t, negate(mul(qs, cur.t)))};
    old = std::move(cur);
    cur = std::move(next);
  }
  // Makes g non-negative by negating all three values, which keeps the identity true.
  if (old.g.neg) old = {negate(old.g), negate(old.s), negate(old.t)};
  return old;
}
}  // namespace

std::tuple<Ref, Ref, Ref> integer_gcde(Ref a, Ref b) {
  Triple r = gcde(signed_of(a), signed_of(b));
  Ref g = integer_of(r.g);
  Ref x = integer_of(r.s);
  Ref y = integer_of(r.t);
  return {g, x, y};
}

Sum2<Ref> integer_recip_mod(Ref x, Ref m) {
  Limbs mod = vec_of(Natural::naturalToBigNat_h(m));
  Triple r = gcde(signed_of(x), {false, mod});
  // x has an inverse modulo m only when gcd(x, m) = 1.
  if (r.g.mag != Limbs{1}) return {Integer::kNoResult, Ref{0}};
  // s mod m, floored: a negative s is brought into [0, m).
  Limbs s = r.s.mag;
  reduce(s, mod);
  // Example: a cofactor of −2 with m = 7 becomes 7 − 2 = 5. A zero remainder needs no adjustment.
  if (r.s.neg && !s.empty()) s = sub_vec(mod, s);
  return {Integer::kResult, Natural::naturalFromBigNat_h(array_of(s))};
}

Ref integer_powmod(Ref b, Ref e, Ref m) {
  Signed base = signed_of(b);
  Ref me = Natural::naturalToBigNat_h(e);
  Limbs mod = vec_of(Natural::naturalToBigNat_h(m));
  // The power is taken of the magnitude, and the sign is applied afterwards.
  Limbs r = powmod_vec(base.mag, limbs(me), size(me), mod);
  // (−b)^e = −(b^e) for odd e.
  if (base.neg && (limbs(me)[0] & 1) && !r.empty()) r = sub_vec(mod, r);
  return Natural::naturalFromBigNat_h(array_of(r));
}

}  // namespace Kiv::Num::Backend::Native
