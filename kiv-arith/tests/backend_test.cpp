// The back-end contract: every operation on random operands of 1 to 300 limbs, under exactly the
// guarantees its callers give, against GMP's integers computed here.  A back end is added to the
// list of types at the bottom and the whole suite runs on it.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "Kiv/CString.hpp"
#include "Kiv/Num/Integer.hpp"
#include "backends.hpp"
#include "kiv/kiv.hpp"

namespace {

using rts::Ref;
using Limbs = std::vector<uint64_t>;
namespace WordArray = Kiv::Num::WordArray;

// ---- Limb arrays and GMP integers ---------------------------------------------------------------

Ref array_of(const Limbs& l) {
  // Copies the limbs exactly as given, low limb first, so a high zero limb such as the one in {M,
  // 0} stays inside the array's size. Operations therefore see untrimmed operands only where a
  // test builds them on purpose.
  Ref a = WordArray::newWordArray_h(int64_t(l.size()));
  std::copy(l.begin(), l.end(), WordArray::limbs(a));
  return a;
}
// Reads only the array's current size, not the space allocated for it. For an output this is the
// size an operation left behind, and the guard limb is never included.
Limbs limbs_of(Ref a) {
  return Limbs(WordArray::limbs(a), WordArray::limbs(a) + WordArray::wordArraySize_h(a));
}
// GMP exports no leading zero limbs, so an output compared after this call may carry high zeros.
// Zero trims to an empty vector, which is also what GMP exports for zero.
Limbs trimmed(Limbs l) {
  while (!l.empty() && l.back() == 0) l.pop_back();
  return l;
}
// A fresh output of n limbs full of garbage, so that a limb left unwritten shows in the value,
// with a guard limb beyond its end that no operation may touch (checked after each test).
constexpr uint64_t kGuard = 0x0123456789abcdef;
// One record for each output made since the last check: the array, and the size it was created
// with. The guard's position is taken from that creation size, because an operation may shrink the
// visible size afterwards.
struct Outputs {
  rts::RefVector arrays;
  std::vector<int64_t> sizes;
};
// Held across tests in a function-local static. It is emptied only by
// expect_no_write_past_outputs.
Outputs& outputs() {
  static Outputs o;
  return o;
}
// Allocates n + 1 limbs and fills the first n with a filler pattern, so any limb an operation
// fails to write shows up in the compared value. The guard goes in limb n, and the size is then
// set back to n so the operation sees exactly n limbs. When n is 0 the guard is still allocated.
Ref output(int64_t n) {
  Ref a = WordArray::newWordArray_h(n + 1);
  std::fill(WordArray::limbs(a), WordArray::limbs(a) + n, 0x5a5a5a5a5a5a5a5a);
  WordArray::limbs(a)[n] = kGuard;
  WordArray::mwaSetSize_h(a, n);
  outputs().arrays.push_back(a);
  outputs().sizes.push_back(n);
  return a;
}
// Runs from each typed test's TearDown. It checks every guard at the size recorded when the output
// was made, then clears the list so the next test starts with none.
void expect_no_write_past_outputs() {
  Outputs& o = outputs();
  for (size_t i = 0; i < o.arrays.size(); i++)
    EXPECT_EQ(WordArray::limbs(o.arrays[i])[o.sizes[i]], kGuard)
        << "an operation wrote past its output";
  o.arrays.clear();
  o.sizes.clear();
}

// Owns one GMP integer for the life of the object. Copying is deleted, so each Z clears its mpz_t
// exactly once.
class Z {
 public:
  Z() { mpz_init(z_); }
  // The import uses order −1 (least significant word first), 8-byte words, native byte order and
  // no nails. This is the same layout as Limbs, and an empty vector imports as zero.
  explicit Z(const Limbs& l) : Z() { mpz_import(z_, l.size(), -1, 8, 0, 0, l.data()); }
  Z(const Z&) = delete;
  ~Z() { mpz_clear(z_); }
  mpz_ptr operator*() { return z_; }
  // mpz_size counts the limbs of the absolute value with no leading zeros, so the export fills the
  // vector exactly. Zero gives an empty vector.
  Limbs limbs() const {
    Limbs l(mpz_size(z_));
    mpz_export(l.data(), nullptr, -1, 8, 0, 0, z_);
    return l;
  }

 private:
  mpz_t z_;
};

// Random trimmed nonzero operands whose limbs are random, all ones, or mostly zero, so that
// carries, borrows and zero limbs in the middle all occur.
class Gen {
 public:
  explicit Gen(uint64_t seed) : rng_(seed) {}
  // A quarter of the words are all ones, a quarter are zero and half are random, so long runs of
  // carries and borrows are common.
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
  // Draws again until the word is nonzero. Zero comes up only a quarter of the time, so few draws
  // are needed.
  uint64_t nonzero_word() {
    uint64_t w;
    do w = word();
    while (w == 0);
    return w;
  }
  // The result lies in [lo, hi], both ends included. With the defaults, 1 + r % 300 gives 1 to 300
  // limbs.
  size_t size(size_t lo = 1, size_t hi = 300) { return lo + rng_() % (hi - lo + 1); }
  // Only the top limb is forced nonzero, so the value is trimmed and positive. The limbs below it
  // may be zero. n must be at least 1, because back() is called on the vector.
  Limbs nat(size_t n) {
    Limbs l(n);
    for (auto& x : l) x = word();
    l.back() = nonzero_word();
    return l;
  }
  // The result lies in [0, n), so n must be nonzero.
  uint64_t below(uint64_t n) { return rng_() % n; }

 private:
  std::mt19937_64 rng_;
};

// Number of random cases in each randomized test, for each back end.
constexpr int kRounds = 60;

// Inputs must come back unchanged from every operation.
struct Unchanged {
  Ref a;
  Limbs before;
  explicit Unchanged(Ref r) : a(r), before(limbs_of(r)) {}
  ~Unchanged() { EXPECT_EQ(limbs_of(a), before) << "an input was modified"; }
};

template <class B>
class BackendContract : public ::testing::Test {
 protected:
  // Runs after every typed test on every back end. A write past any output made during the test is
  // reported against that test.
  void TearDown() override { expect_no_write_past_outputs(); }
};
using Backends = ::testing::Types<GmpBackend, NativeBackend>;
// Every TYPED_TEST below runs once for each type in Backends.
TYPED_TEST_SUITE(BackendContract, Backends);

TYPED_TEST(BackendContract, NameAndCompare) {
  using B = TypeParam;
  // Checks that the runtime name each back end reports matches the name its type declares.
  EXPECT_EQ(kiv::to_string(B::backendName()), B::name);
  Gen g(1);
  for (int i = 0; i < kRounds; i++) {
    size_t n = g.size();
    // y has the same limb count as x, with one random bit flipped. Flipping a bit of the top limb
    // can clear it, leaving y untrimmed, so GMP is given the trimmed y while the back end sees
    // both arrays at equal length.
    Limbs x = g.nat(n), y = x;
    y[g.below(n)] ^= uint64_t(1) << g.below(64);
    // Every fifth round compares x with itself, so the equal case is covered.
    if (i % 5 == 0) y = x;
    Ref a = array_of(x), b = array_of(y);
    Z za(x), zb(trimmed(y));
    int want = mpz_cmp(*za, *zb);
    int64_t got = B::bignat_compare(a, b);
    // Only the signs are compared, since compare may return any magnitude.
    EXPECT_EQ((got > 0) - (got < 0), (want > 0) - (want < 0));
  }
}

// Carries and borrows across a whole operand, and the top limb kept or dropped, on small fixed
// operands: what each output holds before the caller trims it.
TYPED_TEST(BackendContract, CarriesAndBorrowsAtTheEdges) {
  using B = TypeParam;
  constexpr uint64_t M = ~uint64_t(0);
  Ref out = output(2);
  // 2^64 − 1 = {M, 0}. The return value 1 means no borrow out. The two-limb output may keep a zero
  // top limb, so it is trimmed before comparing.
  EXPECT_EQ(B::bignat_sub_word(out, array_of({0, 1}), 1), 1);  // 2^64 − 1
  EXPECT_EQ(trimmed(limbs_of(out)), (Limbs{M}));
  out = output(1);
  // 5 − 7 borrows, so 0 is returned and the output's contents are not examined.
  EXPECT_EQ(B::bignat_sub(out, array_of({5}), array_of({7})), 0);
  out = output(3);
  // (2^128 − 1) + 1 = 2^128. The carry must be stored in the third limb, giving {0, 0, 1}.
  B::bignat_add(out, array_of({M, M}), array_of({1}));
  EXPECT_EQ(limbs_of(out), (Limbs{0, 0, 1}));
  out = output(3);
  B::bignat_add_word(out, array_of({M, M}), 1);
  EXPECT_EQ(limbs_of(out), (Limbs{0, 0, 1}));
  out = output(4);
  // 2^64 · 2^64 = 2^128 fills three of the four limbs. The zero top limb must be written rather
  // than left as filler, and it is compared untrimmed.
  B::bignat_mul(out, array_of({0, 1}), array_of({0, 1}));
  EXPECT_EQ(limbs_of(out), (Limbs{0, 0, 1, 0}));
  out = output(2);  // ⌈(2^64 + 1) / 2^64⌉ = 2
  B::bignat_shiftr_neg(out, array_of({1, 1}), 64);
  EXPECT_EQ(limbs_of(out), (Limbs{2, 0}));
  out = output(2);  // ⌈(2^128 − 1) / 2^64⌉ = 2^64: the added 1 carries into the top limb
  B::bignat_shiftr_neg(out, array_of({M, M}), 64);
  EXPECT_EQ(limbs_of(out), (Limbs{0, 1}));
  // Quotient digits whose first estimate is too large: the divisor's top limbs equal the
  // dividend's.
  Ref q = output(2), r = output(2);
  // Checked against GMP's truncating division, which for nonnegative operands gives the floor
  // quotient and the remainder.
  B::bignat_quotrem(q, r, array_of({0, M, M - 1}), array_of({M, M}));
  Z want_q, want_r;
  mpz_tdiv_qr(*want_q, *want_r, *Z(Limbs{0, M, M - 1}), *Z(Limbs{M, M}));
  EXPECT_EQ(trimmed(limbs_of(q)), want_q.limbs());
  EXPECT_EQ(trimmed(limbs_of(r)), want_r.limbs());
}

// Each round works on one random operand of 1 to 300 limbs and one nonzero word.
TYPED_TEST(BackendContract, WordOperations) {
  using B = TypeParam;
  Gen g(2);
  for (int i = 0; i < kRounds; i++) {
    Limbs x = g.nat(g.size());
    uint64_t w = g.nonzero_word();
    int64_t n = int64_t(x.size());
    Ref a = array_of(x);
    Unchanged keep(a);
    Z za(x), want;

    // Compared without trimming, so add_word must leave the size at the exact length of the
    // result: n + 1 limbs after a carry, n limbs otherwise.
    Ref out = output(n + 1);
    B::bignat_add_word(out, a, w);
    mpz_add_ui(*want, *za, w);
    EXPECT_EQ(limbs_of(out), want.limbs()) << "add_word: carry stored or the top limb dropped";

    // A multiplier of 1 is not tried here. The product of a nonzero word is then n or n + 1 limbs,
    // and it too is compared untrimmed.
    if (w != 1) {
      out = output(n + 1);
      B::bignat_mul_word(out, a, w);
      mpz_mul_ui(*want, *za, w);
      EXPECT_EQ(limbs_of(out), want.limbs()) << "mul_word";
    }

    out = output(n);
    // Returns 1 when a ≥ w, and 0 when the subtraction would go below zero. In that case the
    // output is not read.
    int64_t ok = B::bignat_sub_word(out, a, w);
    EXPECT_EQ(ok, mpz_cmp_ui(*za, w) >= 0 ? 1 : 0);
    if (ok) {
      mpz_sub_ui(*want, *za, w);
      EXPECT_EQ(trimmed(limbs_of(out)), want.limbs()) << "sub_word";
    }

    // The divisor is at least 2, so w = 1 is replaced by 2.
    uint64_t d = w < 2 ? 2 : w;
    // The word quotients are checked only on dividends of two or more limbs. Word remainder and
    // popcount below are checked at every size.
    if (n >= 2) {
      out = output(n);
      uint64_t r = B::bignat_quotrem_word(out, a, d);
      Z zr;
      mpz_tdiv_qr_ui(*want, *zr, *za, d);
      EXPECT_EQ(trimmed(limbs_of(out)), want.limbs()) << "quotrem_word";
      EXPECT_EQ(r, mpz_get_ui(*zr));
      out = output(n);
      B::bignat_quot_word(out, a, d);
      EXPECT_EQ(trimmed(limbs_of(out)), want.limbs()) << "quot_word";
    }
    EXPECT_EQ(B::bignat_rem_word(a, d), mpz_tdiv_ui(*za, d));
    // gcd_word is skipped when w is 1, or when a is a single limb equal to w or to 1.
    if (!(n == 1 && (x[0] == w || x[0] == 1)) && w != 1) {
      EXPECT_EQ(B::bignat_gcd_word(a, w), mpz_gcd_ui(nullptr, *za, w));
    }
    EXPECT_EQ(B::bignat_popcount(a), mpz_popcount(*za));
  }
  // A zero dividend is allowed in the word quotients: nothing written, remainder 0.
  Ref zero = array_of({});
  Ref out = output(0);
  EXPECT_EQ(B::bignat_quotrem_word(out, zero, 7), 0u);
  B::bignat_quot_word(out, zero, 7);
  // One zero operand gives the other operand, and both zero give 0.
  EXPECT_EQ(B::bignat_gcd_word_word(0, 9), 9u);
  EXPECT_EQ(B::bignat_gcd_word_word(9, 0), 9u);
  EXPECT_EQ(B::bignat_gcd_word_word(0, 0), 0u);
  // 2^64 − 1 is a multiple of 2^8 − 1 = 255, so its gcd with 3 · 5 · 17 = 255 is 255 itself.
  EXPECT_EQ(B::bignat_gcd_word_word(~uint64_t(0), 3 * 5 * 17), 3u * 5 * 17);
}

TYPED_TEST(BackendContract, AdditionSubtractionMultiplication) {
  using B = TypeParam;
  Gen g(3);
  // Each round takes two independent operands of 1 to 300 limbs.
  for (int i = 0; i < kRounds; i++) {
    Limbs x = g.nat(g.size()), y = g.nat(g.size());
    // Every seventh round uses equal operands, so the subtraction reaches exactly zero.
    if (i % 7 == 0) y = x;
    Ref a = array_of(x), b = array_of(y);
    Unchanged ka(a), kb(b);
    Z za(x), zb(y), want;
    int64_t na = int64_t(x.size()), nb = int64_t(y.size());

    // Both argument orders are tried, so add must accept the shorter operand in either position.
    for (bool swapped : {false, true}) {
      // max(na, nb) + 1 limbs leaves room for a final carry. The result is compared untrimmed, so
      // add must shrink the size when no carry occurs.
      Ref out = output(std::max(na, nb) + 1);
      swapped ? B::bignat_add(out, b, a) : B::bignat_add(out, a, b);
      mpz_add(*want, *za, *zb);
      EXPECT_EQ(limbs_of(out), want.limbs()) << "add, swapped " << swapped;
    }
    // The operand with more limbs goes first, and a on a tie. With equal lengths its value may
    // still be the smaller one; sub then returns 0.
    Ref big = na >= nb ? a : b, small = na >= nb ? b : a;
    mpz_ptr zbig = na >= nb ? *za : *zb, zsmall = na >= nb ? *zb : *za;
    Ref out = output(WordArray::wordArraySize_h(big));
    int64_t ok = B::bignat_sub(out, big, small);
    EXPECT_EQ(ok, mpz_cmp(zbig, zsmall) >= 0 ? 1 : 0);
    if (ok) {
      mpz_sub(*want, zbig, zsmall);
      EXPECT_EQ(trimmed(limbs_of(out)), want.limbs()) << "sub";
    }
    // Multiplication is skipped when either operand is exactly 1.
    if (!(x == Limbs{1}) && !(y == Limbs{1})) {
      out = output(na + nb);
      B::bignat_mul(out, big, small);
      mpz_mul(*want, *za, *zb);
      EXPECT_EQ(trimmed(limbs_of(out)), want.limbs()) << "mul";
      // Unlike add, mul leaves the size at na + nb even when the top limb is zero. The caller
      // trims it.
      EXPECT_EQ(WordArray::wordArraySize_h(out), na + nb);
    }
  }
}

TYPED_TEST(BackendContract, ShiftsAndBitwise) {
  using B = TypeParam;
  Gen g(4);
  for (int i = 0; i < kRounds; i++) {
    Limbs x = g.nat(g.size()), y = g.nat(g.size());
    Ref a = array_of(x), b = array_of(y);
    Unchanged ka(a), kb(b);
    Z za(x), zb(y), want;
    int64_t na = int64_t(x.size()), nb = int64_t(y.size());

    // s runs from 1 to 64·na + 130, so shifts past the whole operand are included.
    uint64_t s = 1 + g.below(64 * uint64_t(na) + 130);
    // Every fourth round uses a whole number of limbs, from 64 up to 64·na bits.
    if (i % 4 == 0) s = 64 * (1 + g.below(uint64_t(na)));  // whole limbs
    // na + ⌈s/64⌉ limbs. For example, na = 3 and s = 65 give 3 + 1 + 1 = 5.
    Ref out = output(na + int64_t(s / 64) + (s % 64 != 0));
    B::bignat_shiftl(out, a, s);
    mpz_mul_2exp(*want, *za, s);
    EXPECT_EQ(trimmed(limbs_of(out)), want.limbs()) << "shiftl " << s;
    // Right shifts are checked only while at least one limb of a survives the shift.
    if (s / 64 < uint64_t(na)) {
      out = output(na - int64_t(s / 64));
      B::bignat_shiftr(out, a, s);
      mpz_fdiv_q_2exp(*want, *za, s);
      EXPECT_EQ(trimmed(limbs_of(out)), want.limbs()) << "shiftr " << s;
      // na − ⌊(s−1)/64⌋ limbs. This is one more than shiftr when s is a multiple of 64, which
      // leaves room for the carry of rounding up. For example, s = 64 and na = 2 give 2 limbs, as
      // in {M, M} → {0, 1} above.
      out = output(na - int64_t((s - 1) / 64));
      B::bignat_shiftr_neg(out, a, s);
      // Ceiling division by 2^s, against which shiftr_neg is checked.
      mpz_cdiv_q_2exp(*want, *za, s);
      EXPECT_EQ(trimmed(limbs_of(out)), want.limbs()) << "shiftr_neg " << s;
    }

    // A back-end operation and its GMP counterpart, paired with the output size the caller
    // provides.
    struct Op {
      const char* name;
      void (*op)(Ref, Ref, Ref);
      void (*ref)(mpz_ptr, mpz_srcptr, mpz_srcptr);
      int64_t size;
    };
    // or and xor get the longer operand's length, and and gets the shorter one's, since no result
    // bit can lie above that.
    const Op ops[] = {{"or", B::bignat_or, mpz_ior, std::max(na, nb)},
                      {"xor", B::bignat_xor, mpz_xor, std::max(na, nb)},
                      {"and", B::bignat_and, mpz_and, std::min(na, nb)}};
    for (const Op& o : ops)
      for (bool swapped : {false, true}) {
        out = output(o.size);
        swapped ? o.op(out, b, a) : o.op(out, a, b);
        o.ref(*want, *za, *zb);
        EXPECT_EQ(trimmed(limbs_of(out)), want.limbs()) << o.name << " swapped " << swapped;
      }
    // a & ~b is at most na limbs. The one's complement of a nonnegative b has ones above all of
    // its limbs, so a's limbs beyond b are kept.
    out = output(na);
    B::bignat_and_not(out, a, b);
    Z notb;
    mpz_com(*notb, *zb);
    mpz_and(*want, *za, *notb);
    EXPECT_EQ(trimmed(limbs_of(out)), want.limbs()) << "and_not";
  }
}

TYPED_TEST(BackendContract, Division) {
  using B = TypeParam;
  Gen g(5);
  for (int i = 0; i < kRounds; i++) {
    // The divisor has 2 to 200 limbs, and the dividend has at least as many limbs, up to 300.
    Limbs y = g.nat(g.size(2, 200)), x = g.nat(g.size(y.size(), 300));
    Z za(x), zb(y), wq, wr;
    if (mpz_cmp(*za, *zb) <= 0) continue;  // callers answer a <= b themselves
    Ref a = array_of(x), b = array_of(y);
    Unchanged ka(a), kb(b);
    int64_t na = int64_t(x.size()), nb = int64_t(y.size());
    mpz_tdiv_qr(*wq, *wr, *za, *zb);
    // na − nb + 1 quotient limbs and nb remainder limbs are the sizes the caller provides.
    Ref q = output(na - nb + 1), r = output(nb);
    B::bignat_quotrem(q, r, a, b);
    EXPECT_EQ(trimmed(limbs_of(q)), wq.limbs());
    EXPECT_EQ(trimmed(limbs_of(r)), wr.limbs());
    q = output(na - nb + 1);
    B::bignat_quot(q, a, b);
    EXPECT_EQ(trimmed(limbs_of(q)), wq.limbs());
    r = output(nb);
    B::bignat_rem(r, a, b);
    EXPECT_EQ(trimmed(limbs_of(r)), wr.limbs());
  }
}

// Operands whose Euclid runs long or ends late: consecutive Fibonacci numbers (every quotient 1),
// a large common factor, one a multiple of the other, and two that agree in their leading limbs.
TYPED_TEST(BackendContract, GcdOfStructuredOperands) {
  using B = TypeParam;
  // Each step sets f1 to the old f2 and f2 to the sum. After 3000 steps they are consecutive
  // Fibonacci numbers of roughly 2,000 bits, with f2 > f1.
  Z f1(Limbs{1}), f2(Limbs{1});
  for (int i = 0; i < 3000; i++) {
    mpz_add(*f1, *f1, *f2);
    mpz_swap(*f1, *f2);
  }
  Gen g(11);
  // fp and fq share the 40-limb factor common. The gcd of near = q + 977 with q equals gcd(q,
  // 977).
  Z common(g.nat(40)), p(g.nat(25)), q(g.nat(31)), fp, fq, multiple, near;
  mpz_mul(*fp, *common, *p);
  mpz_mul(*fq, *common, *q);
  mpz_mul_ui(*multiple, *q, 123456789);
  mpz_set(*near, *q);
  mpz_add_ui(*near, *near, 977);
  // Two-limb operands sharing a power of two wider than a word, and sharing one that is not.
  Z w1(Limbs{0, uint64_t(3) << 36}), w2(Limbs{0, uint64_t(9) << 6}), w3(Limbs{~uint64_t(0) - 1, 5}),
      w4(Limbs{6, 4});
  // w1 = 3·2^100 and w2 = 9·2^70 share 3·2^70, a power of two wider than a word. w3 = 2(3·2^64 −
  // 1) and w4 = 2(2·2^64 + 3) share only the factor 2.
  const std::pair<Z*, Z*> cases[] = {{&f2, &f1},  {&fq, &fp}, {&multiple, &q},
                                     {&near, &q}, {&w1, &w2}, {&w3, &w4}};
  for (auto [x, y] : cases) {
    if (mpz_cmp(**x, **y) < 0) std::swap(x, y);  // the larger first, as the contract asks
    Z want;
    mpz_gcd(*want, **x, **y);
    Ref a = array_of(x->limbs()), b = array_of(y->limbs());
    // The gcd cannot exceed the smaller operand, so the shorter limb count is enough room.
    Ref out = output(int64_t(std::min(x->limbs().size(), y->limbs().size())));
    B::bignat_gcd(out, a, b);
    // Compared untrimmed, so gcd must shrink the output's size to the gcd's own length.
    EXPECT_EQ(limbs_of(out), want.limbs()) << mpz_sizeinbase(**x, 2) << " bits";
  }
}

TYPED_TEST(BackendContract, GcdPowerAndDouble) {
  using B = TypeParam;
  Gen g(6);
  for (int i = 0; i < kRounds; i++) {
    Limbs y = g.nat(g.size(2, 300)), x = g.nat(g.size(y.size(), 300));
    Z za(x), zb(y), want;
    // Rounds where a ≤ b are skipped, since the larger operand must come first.
    if (mpz_cmp(*za, *zb) <= 0) continue;
    // Multiplying both operands by the same factor keeps a > b. The limbs are taken again because
    // both lengths may grow.
    if (i % 3 == 0) {  // a common factor, so the gcd is not 1
      Limbs f = g.nat(g.size(1, 4));
      Z zf(f);
      mpz_mul(*za, *za, *zf);
      mpz_mul(*zb, *zb, *zf);
      x = za.limbs();
      y = zb.limbs();
    }
    Ref a = array_of(x), b = array_of(y);
    Unchanged ka(a), kb(b);
    // The output has b's limb count, the larger of the two lengths that gcd could need.
    Ref out = output(int64_t(y.size()));
    B::bignat_gcd(out, a, b);
    mpz_gcd(*want, *za, *zb);
    EXPECT_EQ(limbs_of(out), want.limbs()) << "gcd: shrunk to the gcd's length";

    // b^e mod m, e nonzero, b not 0 or 1, m of two or more limbs.
    Limbs e = g.nat(g.size(1, 3)), m = g.nat(g.size(2, 40));
    Ref ea = array_of(e), ma = array_of(m);
    Z ze(e), zm(m);
    out = output(int64_t(m.size()));
    B::bignat_powmod(out, a, ea, ma);
    mpz_powm(*want, *za, *ze, *zm);
    EXPECT_EQ(trimmed(limbs_of(out)), want.limbs()) << "powmod";
    // The result never needs more limbs than the modulus.
    EXPECT_LE(WordArray::wordArraySize_h(out), int64_t(m.size()));
    // mw lies in [2, 2^64 − 2].
    uint64_t mw = 2 + g.below(~uint64_t(0) - 2);
    mpz_powm(*want, *za, *ze, *Z(Limbs{mw}));
    EXPECT_EQ(B::bignat_powmod_word(a, ea, mw), mpz_get_ui(*want));
    // Both words come from word(), so a zero base or exponent and an all-ones word do occur here.
    uint64_t bw = g.word(), ew = g.word();
    mpz_powm(*want, *Z(Limbs{bw}), *Z(Limbs{ew}), *Z(Limbs{mw}));
    EXPECT_EQ(B::bignat_powmod_words(bw, ew, mw), mpz_get_ui(*want));

    long exp;
    // GMP truncates the value to a double d in [0.5, 1) and an exponent exp. Scaling by −64 per
    // limb puts the first expected value in [2^-64, 1). The whole value overflows to infinity once
    // it passes the double range, as it can with up to 300 limbs.
    double d = mpz_get_d_2exp(&exp, *za);
    int64_t scale = -64 * int64_t(x.size());
    double want_scaled = std::ldexp(d, int(exp + scale)), want_whole = mpz_get_d(*za);
    // Bit-identical to GMP's truncating conversion.
    if (B::exact_double) {
      EXPECT_EQ(B::bignat_encode_double(a, scale), want_scaled);
      EXPECT_EQ(B::bignat_encode_double(a, 0), want_whole);
    } else {
      // One rounding per limb, each within half an ulp of the running sum.
      double tol = double(x.size()) * 0x1p-52;
      EXPECT_NEAR(B::bignat_encode_double(a, scale), want_scaled, std::abs(want_scaled) * tol);
      if (std::isinf(want_whole))
        EXPECT_EQ(B::bignat_encode_double(a, 0), want_whole);
      else
        EXPECT_NEAR(B::bignat_encode_double(a, 0), want_whole, std::abs(want_whole) * tol);
    }
  }
}

}  // namespace

namespace {

// The bindings of the GMP routines: arrays in, the routine's result boxed (actions) or raw.
TEST(GmpBindings, PassLimbArraysAndBoxTheirResults) {
  namespace GMP = Kiv::Num::Backend::GMP;
  // a = 7·2^64 + 2^64 − 1. Adding 1 carries into the high limb, giving {0, 8} with carry 0. The
  // output's third limb still holds the filler, so only the two limbs passed are written.
  Ref a = array_of({~uint64_t(0), 7}), b = array_of({1, 2}), out = output(3);
  EXPECT_EQ(kiv::to_word(GMP::c_mpn_add_1(out, a, 2, 1, {})), 0u);
  EXPECT_EQ(limbs_of(out), (Limbs{0, 8, 0x5a5a5a5a5a5a5a5a}));
  // {1, 2} − {M, 7} goes below zero, so the borrow 1 is returned.
  EXPECT_EQ(kiv::to_word(GMP::c_mpn_sub(out, b, 2, a, 2, {})), 1u);  // b < a: a borrow
  EXPECT_LT(GMP::narrowCInt_h(GMP::c_mpn_cmp(b, a, 2)), 0);
  // The low 32 bits are read as a signed C int, so 0xffffffff becomes −1.
  EXPECT_EQ(GMP::narrowCInt_h(0xffffffff), -1);
  // The all-ones limb gives 64 set bits and 7 gives 3, for 67.
  EXPECT_EQ(GMP::c_mpn_popcount(a, 2), 67u);
  EXPECT_EQ(GMP::c_mpn_mod_1(a, 2, 10), mpz_tdiv_ui(*Z({~uint64_t(0), 7}), 10));
  EXPECT_EQ(kiv::to_word(GMP::c_mpn_lshift(out, b, 2, 64, {})), 2u);
  EXPECT_EQ(limbs_of(out), (Limbs{0, 1, 2}));
  // The returned 1 is the gcd's limb count, and the gcd of 12 and 18, which is 6, is in the
  // output's low limb.
  EXPECT_EQ(kiv::to_int(GMP::c_mpn_gcd_h(out, array_of({12}), 1, array_of({18}), 1, {})), 1);
  EXPECT_EQ(limbs_of(out)[0], 6u);
  EXPECT_EQ(GMP::kiv_mpcompat_gcd_word(12, 18), 6u);
  // 3^200 mod 1000 is 1, both from word operands and from limb arrays.
  EXPECT_EQ(GMP::kiv_mpcompat_powm_word(3, 200, 1000), 1u);
  EXPECT_EQ(GMP::kiv_mpcompat_powm1_h(array_of({3}), 1, array_of({200}), 1, 1000), 1u);
  // 3 · 5 = 15 ≡ 1 (mod 7), so the inverse of 3 is 5, one limb long.
  EXPECT_EQ(kiv::to_int(GMP::kiv_mpcompat_invert_h(out, array_of({3}), 1, array_of({7}), 1, {})),
            1);
  EXPECT_EQ(limbs_of(out)[0], 5u);
  // Each 4-byte array receives a 32-bit signed size. Its sign is the sign of the matching cofactor
  // or gcd.
  Ref sn = rts::new_byte_array(4), tn = rts::new_byte_array(4), gn = rts::new_byte_array(4);
  Ref s = output(1), t = output(1), g = output(1);
  GMP::kiv_mpcompat_gcdext_h(s, sn, t, tn, g, gn, array_of({240}), 1, array_of({46}), 1, {});
  auto cell = [](Ref c) { return *reinterpret_cast<int32_t*>(rts::byte_array_contents(c)); };
  EXPECT_EQ(cell(gn), 1);
  EXPECT_EQ(limbs_of(g)[0], 2u);
  // A negative size marks a negative cofactor. The magnitude is in the limb array.
  int64_t sv = cell(sn) < 0 ? -int64_t(limbs_of(s)[0]) : int64_t(limbs_of(s)[0]);
  int64_t tv = cell(tn) < 0 ? -int64_t(limbs_of(t)[0]) : int64_t(limbs_of(t)[0]);
  // The cofactors must satisfy s·240 + t·46 = gcd(240, 46) = 2.
  EXPECT_EQ(sv * 240 + tv * 46, 2);
}

// The operations over Integer and Natural values, signed operands included, against GMP.
TYPED_TEST(BackendContract, IntegerOperations) {
  using B = TypeParam;
  namespace Integer = Kiv::Num::Integer;
  namespace Natural = Kiv::Num::Natural;
  // Builds an Integer from the sign and magnitude of z. Zero's magnitude is an empty array.
  auto integer = [](Z& z) {
    Z a;
    mpz_abs(*a, *z);
    Limbs l = a.limbs();
    return Integer::integerFromBigNatSign_h(mpz_sgn(*z) < 0,
                                            l.empty() ? array_of({}) : array_of(l));
  };
  auto natural = [](Z& z) { return Natural::naturalFromBigNat_h(array_of(z.limbs())); };
  // The value of an Integer, in the scratch integer v.
  Z v;
  // Every call overwrites the one scratch v and returns its pointer, so each result must be used
  // before the next call.
  auto value = [&v](Ref x) {
    EXPECT_EQ(Integer::integerCheck_h(x), 1);
    mpz_set_str(*v, Integer::integerToDecimal(x).c_str(), 10);
    return *v;
  };
  Gen g(9);
  for (int i = 0; i < kRounds; i++) {
    // Operands have 1 to 6 limbs. i % 2 and i % 4 < 2 negate a and b, so each four rounds cover
    // all four sign pairs.
    Z za(g.nat(g.size(1, 6))), zb(g.nat(g.size(1, 6))), zm(g.nat(g.size(1, 6)));
    if (i % 2) mpz_neg(*za, *za);
    if (i % 4 < 2) mpz_neg(*zb, *zb);
    // Rounds with a zero operand or equal magnitudes are skipped.
    if (mpz_sgn(*za) == 0 || mpz_sgn(*zb) == 0 || mpz_cmpabs(*za, *zb) == 0) continue;
    auto [gg, x, y] = B::integer_gcde(integer(za), integer(zb));
    Z want, t;
    mpz_gcd(*want, *za, *zb);
    EXPECT_EQ(mpz_cmp(value(gg), *want), 0) << "gcde g";
    // Checks Bézout's identity a·x + b·y = gcd.
    mpz_mul(*t, *za, value(x));
    mpz_addmul(*t, *zb, value(y));
    EXPECT_EQ(mpz_cmp(*t, *want), 0) << "gcde: Bézout";
    // recip_mod and powmod are checked only for moduli of at least 2.
    if (mpz_cmp_ui(*zm, 2) < 0) continue;
    auto [alt, r] = B::integer_recip_mod(integer(za), natural(zm));
    // mpz_invert returns nonzero exactly when a has an inverse mod m. The back end must then
    // answer kResult, and kNoResult otherwise.
    if (mpz_invert(*want, *za, *zm)) {
      ASSERT_EQ(alt, Integer::kResult);
      EXPECT_EQ(mpz_cmp(value(Integer::integerFromNatural(r)), *want), 0) << "recip_mod";
    } else {
      EXPECT_EQ(alt, Integer::kNoResult) << "recip_mod";
    }
    // A base of 1 is skipped for powmod. The exponent used is |b|.
    if (mpz_cmp_ui(*za, 1) == 0) continue;
    mpz_abs(*t, *zb);
    mpz_powm(*want, *za, *t, *zm);
    Ref p = B::integer_powmod(integer(za), natural(t), natural(zm));
    EXPECT_EQ(mpz_cmp(value(Integer::integerFromNatural(p)), *want), 0) << "powmod";
  }
  // A small result is NS; −2^3 mod 5 = 2.
  Ref p = rts::eval(B::integer_powmod(Integer::integerFromInt_h(-2), Natural::naturalFromWord_h(3),
                                      Natural::naturalFromWord_h(5)));
  // The tag 1 marks the small form that the comment above calls NS.
  EXPECT_EQ(p.tag(), 1u);
  EXPECT_EQ(Natural::naturalToWord_h(p), 2u);
  // −3 ≡ 4 (mod 7), and 4 · 2 = 8 ≡ 1, so the inverse is 2.
  auto [alt, r] =
      B::integer_recip_mod(Integer::integerFromInt_h(-3), Natural::naturalFromWord_h(7));
  EXPECT_EQ(alt, Integer::kResult);
  EXPECT_EQ(Natural::naturalToWord_h(r), 2u);
}

}  // namespace
