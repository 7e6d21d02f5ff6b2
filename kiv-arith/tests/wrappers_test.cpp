// The C wrappers over GMP: exported names, the edges of each wrapper, and the precondition guard.
#include <gmp.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cbits/gmp_wrappers.h"

namespace {

using Limbs = std::vector<mp_limb_t>;
// A limb of all ones; the shift counts, powers and byte lengths below take limbs as 64-bit words.
constexpr mp_limb_t kMax = ~mp_limb_t(0);

// Lists the library's exported symbols with nm and requires the kiv_mpcompat_ names to match this
// set exactly, so an added, dropped or C++-mangled name fails.
TEST(Wrappers, EveryEntryPointIsExportedUnmangled) {
  const std::set<std::string> expected = {
      "kiv_mpcompat_mpn_rshift",  "kiv_mpcompat_mpn_rshift_2c",  "kiv_mpcompat_mpn_lshift",
      "kiv_mpcompat_mpn_get_d",   "kiv_mpcompat_gcd_word",       "kiv_mpcompat_mpn_gcd_1",
      "kiv_mpcompat_mpn_gcd",     "kiv_mpcompat_gcdext",         "kiv_mpcompat_mpn_tdiv_q",
      "kiv_mpcompat_mpn_tdiv_r",  "kiv_mpcompat_mpn_sizeinbase", "kiv_mpcompat_mpn_sizeinbase1",
      "kiv_mpcompat_mpn_export",  "kiv_mpcompat_mpn_export1",    "kiv_mpcompat_mpn_import1",
      "kiv_mpcompat_mpn_import",  "kiv_mpcompat_scan_nzbyte",    "kiv_mpcompat_rscan_nzbyte",
      "kiv_mpcompat_test_prime",  "kiv_mpcompat_test_prime1",    "kiv_mpcompat_next_prime",
      "kiv_mpcompat_next_prime1", "kiv_mpcompat_powm",           "kiv_mpcompat_powm1",
      "kiv_mpcompat_powm_word",   "kiv_mpcompat_powm_sec",       "kiv_mpcompat_invert",
      "kiv_mpcompat_invert_word", "kiv_mpcompat_mpn_and_n",      "kiv_mpcompat_mpn_andn_n",
      "kiv_mpcompat_mpn_ior_n",   "kiv_mpcompat_mpn_xor_n"};
  // KIV_ARITH_LIB must be a string literal, since it is joined to the command text at compile
  // time; it names the shared library to inspect.
  FILE* nm = popen("nm -D --defined-only " KIV_ARITH_LIB, "r");
  ASSERT_NE(nm, nullptr);
  std::set<std::string> found;
  char line[512];
  while (std::fgets(line, sizeof line, nm)) {
    char type;
    char name[400];
    // nm prints address, type letter and name; %*s skips the address, and only type 'T', a defined
    // global text symbol, is counted.
    if (std::sscanf(line, "%*s %c %399s", &type, name) == 2 && type == 'T' &&
        std::string(name).starts_with("kiv_mpcompat_"))
      found.insert(name);
  }
  // pclose returns nm's exit status, so a failed nm run fails the test here.
  ASSERT_EQ(pclose(nm), 0);
  EXPECT_EQ(found, expected);
}

// ---- Shifts -------------------------------------------------------------------------------------

TEST(Wrappers, ShiftsByWholeWordsAndBits) {
  // R is mpn_rshift, L is mpn_lshift, and R2C shifts a negative number given by its magnitude.
  enum Op { R, R2C, L };
  struct Case {
    Op op;
    Limbs in;
    uint64_t count;
    Limbs out;
    mp_limb_t ret;
  };
  // In every row ret equals the top limb written. For example, R2C of {0, 2, 5} by 65 is (5·2^128
  // + 2·2^64) / 2^65 = 2·2^64 + 2^63 + 1, which is exact, so nothing rounds up.
  const Case cases[] = {
      {R, {0, 1}, 64, {1}, 1},
      {R, {0x10, 0x1}, 4, {0x1000000000000001, 0}, 0},
      {R, {5, 6, 7}, 128, {7}, 7},
      {L, {1}, 64, {0, 1}, 1},
      {L, {1}, 65, {0, 2, 0}, 0},
      {L, {kMax}, 1, {kMax - 1, 1}, 1},
      {L, {3, 4}, 0, {3, 4}, 4},
      // The magnitude of −x shifted right arithmetically: ceiling(x / 2^count).
      {R2C, {1}, 1, {1}, 1},
      {R2C, {4}, 1, {2}, 2},
      {R2C, {5}, 1, {3}, 3},
      {R2C, {0, 1}, 64, {1, 0}, 0},        // whole-word shift: one extra limb for the carry
      {R2C, {1, 1}, 64, {2, 0}, 0},        // the lost low limb rounds up
      {R2C, {kMax, kMax}, 64, {0, 1}, 1},  // ... and the rounding carries into the extra limb
      {R2C, {0, 2, 5}, 65, {0x8000000000000001, 2}, 2},
      {R2C, {1, 0, 4}, 130, {2}, 2},  // bits lost below the limb shift round up too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "op " << c.op << " count " << c.count);
    // One spare limb preset to 0xdeadbeef catches any write past the expected length.
    Limbs out(c.out.size() + 1, 0xdeadbeef);
    mp_size_t n = mp_size_t(c.in.size());
    mp_limb_t ret = c.op == R   ? kiv_mpcompat_mpn_rshift(out.data(), c.in.data(), n, c.count)
                    : c.op == L ? kiv_mpcompat_mpn_lshift(out.data(), c.in.data(), n, c.count)
                                : kiv_mpcompat_mpn_rshift_2c(out.data(), c.in.data(), n, c.count);
    EXPECT_EQ(ret, c.ret);
    EXPECT_EQ(Limbs(out.begin(), out.end() - 1), c.out);
    EXPECT_EQ(out.back(), 0xdeadbeefu) << "wrote past its output";
  }
}

// ---- Floating point -----------------------------------------------------------------------------

TEST(Wrappers, GetDScalesAndSaturatesTheExponent) {
  // big is 2^64 as the limbs {0, 1}, so with e = −64 it gives 1.0.
  const mp_limb_t zero[] = {0}, one[] = {1}, three[] = {3}, big[] = {0, 1};
  const double inf = HUGE_VAL;
  struct Case {
    const mp_limb_t* s;
    mp_size_t n;
    int64_t e;
    double want;
  };
  // mpn_get_d(s, n, e) is ±s·2^e, with the sign taken from n; zero gives 0.0 for any sign or
  // exponent, and 2^−1075 lies below the smallest subnormal 2^−1074 and comes back as 0.
  const Case cases[] = {
      {zero, 1, 7, 0.0},
      {zero, -1, -7, 0.0},
      {three, 1, 0, 3.0},
      {three, -1, -1, -1.5},
      {big, 2, -64, 1.0},
      {one, 1, 1024, inf},
      {one, 1, -1075, 0.0},
      // Exponent sums beyond 32 bits saturate: 1 × 2^(2^32) is infinity, not 1 × 2^0.
      {one, 1, int64_t(1) << 32, inf},
      {three, -1, int64_t(1) << 32, -inf},
      {one, 1, -(int64_t(1) << 32), 0.0},
      {one, 1, INT64_MAX, inf},
      {one, 1, INT64_MIN, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "exponent " << c.e);
    EXPECT_EQ(kiv_mpcompat_mpn_get_d(c.s, c.n, c.e), c.want);
  }
}

// ---- Gcd, division, powers, inverses against GMP's integers -------------------------------------

class Mpz {
 public:
  // Mpz owns one GMP integer, set up in its constructors and freed in its destructor; the tests
  // use each one in place.
  Mpz() { mpz_init(z_); }
  explicit Mpz(const Limbs& l) {
    mpz_init(z_);
    // Word order −1 puts the least significant word first, endianness 0 is native and there are no
    // nail bits, so l[0] becomes the low limb, as in the mpn layout.
    mpz_import(z_, l.size(), -1, sizeof(mp_limb_t), 0, 0, l.data());
  }
  ~Mpz() { mpz_clear(z_); }
  mpz_ptr get() { return z_; }
  // Reads the limbs back low first; zero gives an empty vector because mpz_size is 0, which
  // matches a result length of 0.
  Limbs limbs() const {
    Limbs l(mpz_size(z_));
    for (size_t i = 0; i < l.size(); i++) l[i] = mpz_getlimbn(z_, mp_size_t(i));
    return l;
  }

 private:
  mpz_t z_;
};

// The top limb is forced nonzero so the value has exactly n significant limbs, as the mpn calls
// expect for an operand of size n.
Limbs random_limbs(std::mt19937_64& rng, size_t n) {
  Limbs l(n);
  for (auto& x : l) x = rng();
  if (l.back() == 0) l.back() = 1;
  return l;
}

TEST(Wrappers, GcdEdges) {
  // gcd(0, 0) is 0 and gcd(0, x) is x on either side.
  EXPECT_EQ(kiv_mpcompat_gcd_word(0, 0), 0u);
  EXPECT_EQ(kiv_mpcompat_gcd_word(0, 7), 7u);
  EXPECT_EQ(kiv_mpcompat_gcd_word(7, 0), 7u);
  EXPECT_EQ(kiv_mpcompat_gcd_word(12, 18), 6u);
  const mp_limb_t x[] = {42}, y0[] = {0};
  mp_limb_t r[1] = {99};
  EXPECT_EQ(kiv_mpcompat_mpn_gcd(r, x, 1, y0, 1), 1);
  EXPECT_EQ(r[0], 42u);

  std::mt19937_64 rng(7);
  for (size_t xn : {2, 3, 9, 40}) {
    // x gets one more limb than y, keeping xn >= yn, the precondition the death test violates; g
    // gets y's size because the gcd is no larger than y.
    Limbs a = random_limbs(rng, xn), b = random_limbs(rng, xn - 1);
    Limbs g(b.size());
    mp_size_t gn =
        kiv_mpcompat_mpn_gcd(g.data(), a.data(), mp_size_t(xn), b.data(), mp_size_t(b.size()));
    Mpz want, ma(a), mb(b);
    mpz_gcd(want.get(), ma.get(), mb.get());
    EXPECT_EQ(Limbs(g.begin(), g.begin() + gn), want.limbs());
    // With a null result, mpz_gcd_ui returns the gcd as an unsigned long, here the gcd of a and 6.
    EXPECT_EQ(kiv_mpcompat_mpn_gcd_1(a.data(), mp_size_t(xn), 6), mpz_gcd_ui(nullptr, ma.get(), 6));
  }
}

TEST(Wrappers, GcdextGivesBezoutCoefficients) {
  const mp_limb_t x[] = {240}, y[] = {46};
  mp_limb_t s[1], t[1], g[1];
  int32_t sn, tn, gn;
  // The sizes are signed: y's size of −1 makes it −46. The outputs report their sizes through sn,
  // tn and gn, and the sign of each size is the sign of the coefficient.
  kiv_mpcompat_gcdext(s, &sn, t, &tn, g, &gn, x, 1, y, -1);
  ASSERT_EQ(gn, 1);
  EXPECT_EQ(g[0], 2u);
  // 2 = s·240 + t·(−46)
  int64_t sv = sn < 0 ? -int64_t(s[0]) : sn ? int64_t(s[0]) : 0;
  int64_t tv = tn < 0 ? -int64_t(t[0]) : tn ? int64_t(t[0]) : 0;
  EXPECT_EQ(sv * 240 + tv * -46, 2);
}

TEST(Wrappers, DivisionHalvesAgreeWithGmpOnBothSidesOfTheScratchLimit) {
  std::mt19937_64 rng(11);
  // (nn, dn): scratch of dn limbs for the quotient, of nn − dn + 1 for the remainder; 128 is the
  // largest kept on the stack.
  const std::pair<size_t, size_t> sizes[] = {{2, 2},     {5, 2},     {200, 128}, {200, 129},
                                             {256, 129}, {300, 172}, {400, 150}};
  for (auto [nn, dn] : sizes) {
    SCOPED_TRACE(::testing::Message() << nn << " / " << dn);
    Limbs n = random_limbs(rng, nn), d = random_limbs(rng, dn);
    // q gets nn − dn + 1 limbs, the most a truncated quotient can need; both vectors are then cut
    // to GMP's limb count, so leading zero limbs drop out before the comparison.
    Limbs q(nn - dn + 1), r(dn);
    kiv_mpcompat_mpn_tdiv_q(q.data(), n.data(), mp_size_t(nn), d.data(), mp_size_t(dn));
    kiv_mpcompat_mpn_tdiv_r(r.data(), n.data(), mp_size_t(nn), d.data(), mp_size_t(dn));
    Mpz mq, mr, mn(n), md(d);
    mpz_tdiv_qr(mq.get(), mr.get(), mn.get(), md.get());
    q.resize(mpz_size(mq.get()));
    r.resize(mpz_size(mr.get()));
    EXPECT_EQ(q, mq.limbs());
    EXPECT_EQ(r, mr.limbs());
  }
}

TEST(Wrappers, PowersAndInverses) {
  // Modulo 1 every residue is 0, b^0 included.
  EXPECT_EQ(kiv_mpcompat_powm1(nullptr, 0, nullptr, 0, 1), 0u);  // m = 1 wins over e = 0
  // 0^0 is taken as 1 and 0^3 is 0.
  EXPECT_EQ(kiv_mpcompat_powm_word(0, 0, 5), 1u);
  EXPECT_EQ(kiv_mpcompat_powm_word(0, 3, 5), 0u);
  // 3^200 mod 1000 is 1: 3^20 ≡ 401 and 3^80 ≡ 601, so 3^100 ≡ 601·401 = 241001 ≡ 1.
  EXPECT_EQ(kiv_mpcompat_powm_word(3, 200, 1000), 1u);
  // kMax ≡ 1 mod kMax − 1, so any power is 1; the full-width operands need products wider than one
  // word.
  EXPECT_EQ(kiv_mpcompat_powm_word(kMax, kMax, kMax - 1), 1u);
  // An answer of 0 means no inverse, as for gcd(2, 4) = 2. Then 3·5 = 15 ≡ 1 mod 7, modulo 1 gives
  // 0, and kMax − 1 ≡ −1 mod kMax is its own inverse.
  EXPECT_EQ(kiv_mpcompat_invert_word(2, 4), 0u);
  EXPECT_EQ(kiv_mpcompat_invert_word(3, 7), 5u);
  EXPECT_EQ(kiv_mpcompat_invert_word(1, 1), 0u);
  EXPECT_EQ(kiv_mpcompat_invert_word(kMax - 1, kMax), kMax - 1);

  std::mt19937_64 rng(5);
  for (size_t n : {1, 2, 5, 17}) {
    // b has one limb more than m, so the base must be reduced; e has two limbs.
    Limbs b = random_limbs(rng, n + 1), e = random_limbs(rng, 2), m = random_limbs(rng, n);
    // An odd modulus, as GMP's side-channel-resistant powering requires, lets powm_sec run on the
    // same operands.
    m[0] |= 1;
    Mpz mb(b), me(e), mm(m), want;
    mpz_powm(want.get(), mb.get(), me.get(), mm.get());
    Limbs r(n);
    mp_size_t rn = kiv_mpcompat_powm(r.data(), b.data(), mp_size_t(b.size()), e.data(), 2, m.data(),
                                     mp_size_t(n));
    EXPECT_EQ(Limbs(r.begin(), r.begin() + rn), want.limbs());
    rn = kiv_mpcompat_powm_sec(r.data(), b.data(), mp_size_t(b.size()), e.data(), 2, m.data(),
                               mp_size_t(n));
    EXPECT_EQ(Limbs(r.begin(), r.begin() + rn), want.limbs());
    // A negative base (signed size) to an odd power.
    Mpz e1(Limbs{e[0] | 1});
    e[0] |= 1;
    rn = kiv_mpcompat_powm(r.data(), b.data(), -mp_size_t(b.size()), e.data(), 1, m.data(),
                           mp_size_t(n));
    mpz_neg(mb.get(), mb.get());
    mpz_powm(want.get(), mb.get(), e1.get(), mm.get());
    EXPECT_EQ(Limbs(r.begin(), r.begin() + rn), want.limbs());

    Limbs x = random_limbs(rng, n);
    Mpz mx(x), inv;
    // mpz_invert returns nonzero exactly when an inverse exists; the wrapper reports none with
    // size 0.
    int exists = mpz_invert(inv.get(), mx.get(), mm.get());
    rn = kiv_mpcompat_invert(r.data(), x.data(), mp_size_t(n), m.data(), mp_size_t(n));
    EXPECT_EQ(rn != 0, exists != 0);
    if (exists) {
      EXPECT_EQ(Limbs(r.begin(), r.begin() + rn), inv.limbs());
    }
  }
  const mp_limb_t zero[] = {0}, seven[] = {7};
  mp_limb_t r[1];
  // 7^0 mod 7 gives 1 with size 1, even though the base 7 is ≡ 0 mod 7.
  EXPECT_EQ(kiv_mpcompat_powm(r, seven, 1, zero, 1, seven, 1), 1);  // e = 0: one
  EXPECT_EQ(r[0], 1u);
  // Zero has no inverse, so the size is 0.
  EXPECT_EQ(kiv_mpcompat_invert(r, zero, 1, seven, 1), 0);
}

// ---- Digits, bytes, primes ----------------------------------------------------------------------

TEST(Wrappers, SizeInBaseIsExactOrOneTooBig) {
  EXPECT_EQ(kiv_mpcompat_mpn_sizeinbase1(0, 1), 1u);  // the base is not looked at for zero
  const mp_limb_t zero[] = {0};
  // Zero counts as one digit in any base.
  EXPECT_EQ(kiv_mpcompat_mpn_sizeinbase(zero, 1, 10), 1u);
  EXPECT_EQ(kiv_mpcompat_mpn_sizeinbase1(255, 16), 2u);
  EXPECT_EQ(kiv_mpcompat_mpn_sizeinbase1(256, 256), 2u);
  EXPECT_EQ(kiv_mpcompat_mpn_sizeinbase1(kMax, 2), 64u);
  // Each row accepts the exact count or one more, as with GMP's mpz_sizeinbase for bases that are
  // not powers of two; the power-of-two rows above are checked exactly (255 in base 16 gives 2,
  // kMax in base 2 gives 64).
  for (auto [w, base, digits] : std::vector<std::tuple<mp_limb_t, int, uint64_t>>{{9, 10, 1},
                                                                                  {10, 10, 2},
                                                                                  {999, 10, 3},
                                                                                  {1000, 10, 4},
                                                                                  {kMax, 10, 20},
                                                                                  {kMax, 3, 41},
                                                                                  {80, 3, 4},
                                                                                  {81, 3, 5},
                                                                                  {kMax, 255, 9}}) {
    uint64_t got = kiv_mpcompat_mpn_sizeinbase1(w, base);
    EXPECT_TRUE(got == digits || got == digits + 1) << w << " in base " << base << ": " << got;
  }
}

TEST(Wrappers, ExportAndImportBytes) {
  uint8_t out[4] = {0xee, 0xee, 0xee, 0xee};
  // The arguments are value, buffer, offset and order (1 for big-endian); 258 = 0x0102 puts 1 and
  // 2 at out[1] and out[2], and the 2 returned is the byte count.
  EXPECT_EQ(kiv_mpcompat_mpn_export1(258, out, 1, 1), 2u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0xee, 1, 2, 0xee}));
  EXPECT_EQ(kiv_mpcompat_mpn_export1(258, out, 0, 0), 2u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 2), (std::vector<uint8_t>{2, 1}));
  // Zero has no significant bytes, so nothing is written and 0 is returned.
  EXPECT_EQ(kiv_mpcompat_mpn_export1(0, out, 0, 1), 0u);

  const uint8_t nine[] = {1, 0, 0, 0, 0, 0, 0, 0, 2};
  mp_limb_t r[2];
  // The arguments are result, bytes, offset, count and order. Nine bytes fill one limb plus one
  // byte: big-endian, the first byte (1) lands in r[1] and the last (2) in r[0]; little-endian, it
  // is the reverse.
  kiv_mpcompat_mpn_import(r, nine, 0, 9, 1);
  EXPECT_EQ(r[1], 1u);
  EXPECT_EQ(r[0], 2u);
  kiv_mpcompat_mpn_import(r, nine, 0, 9, 0);
  EXPECT_EQ(r[0], 1u);
  EXPECT_EQ(r[1], 2u);
  // A count of 0 reads nothing and gives 0.
  EXPECT_EQ(kiv_mpcompat_mpn_import1(nine, 0, 0, 1), 0u);
  const uint8_t bytes[] = {1, 2, 3};
  EXPECT_EQ(kiv_mpcompat_mpn_import1(bytes, 0, 3, 1), 0x010203u);
  EXPECT_EQ(kiv_mpcompat_mpn_import1(bytes, 0, 3, 0), 0x030201u);

  // scan_nzbyte(p, off, n) gives the absolute index of the first nonzero byte in [off, off + n),
  // or off + n if there is none (3 + 2 = 5, 6 + 3 = 9); rscan_nzbyte gives the length up to the
  // last nonzero byte, or 0.
  const uint8_t scan[] = {9, 9, 9, 0, 0, 5, 0, 0, 0};
  EXPECT_EQ(kiv_mpcompat_scan_nzbyte(scan, 3, 3), 5u);
  EXPECT_EQ(kiv_mpcompat_scan_nzbyte(scan, 6, 3), 9u);
  EXPECT_EQ(kiv_mpcompat_rscan_nzbyte(scan + 5, 0, 3), 1u);
  EXPECT_EQ(kiv_mpcompat_rscan_nzbyte(scan, 6, 3), 0u);
}

// Byte offsets and lengths beyond 32 bits, over a sparse mapping whose untouched pages cost
// nothing.
TEST(Wrappers, ByteLoopsCountIn64Bits) {
  // big is 2^32 + 16, so each offset and length overflows 32 bits; cut to 32 bits it would be 16.
  const uint64_t big = (uint64_t(1) << 32) + 16;
  void* m = mmap(nullptr, big + 4096, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (m == MAP_FAILED) GTEST_SKIP() << "no 4 GiB of address space for the sparse mapping";
  auto* p = static_cast<uint8_t*>(m);
  p[5] = 0x77;        // what a count wrapped to 32 bits would find
  p[big - 1] = 0x11;  // the last byte of a run longer than 2^32
  p[big] = 0x22;
  // The last nonzero byte of [0, big) is at big − 1, so the length is big; the first nonzero byte
  // from offset big is at big itself.
  EXPECT_EQ(kiv_mpcompat_rscan_nzbyte(p, 0, big), big);
  EXPECT_EQ(kiv_mpcompat_scan_nzbyte(p, big, 8), big);
  EXPECT_EQ(kiv_mpcompat_mpn_import1(p, big, 1, 0), 0x22u);
  mp_limb_t r[1];
  // Two bytes from big − 1, read big-endian: 0x11 then 0x22 give 0x1122.
  kiv_mpcompat_mpn_import(r, p, big - 1, 2, 1);
  EXPECT_EQ(r[0], 0x1122u);
  EXPECT_EQ(kiv_mpcompat_mpn_export1(0xab, p, big + 1, 0), 1u);
  EXPECT_EQ(p[big + 1], 0xab);
  munmap(m, big + 4096);
}

TEST(Wrappers, Primes) {
  const mp_limb_t zero[] = {0};
  // The result follows mpz_probab_prime_p: 0 for not prime (0, and 91 = 7·13), 2 for surely prime
  // (97), 1 for probably prime; 2^61 − 1 is prime but may be reported as 1 or 2.
  EXPECT_EQ(kiv_mpcompat_test_prime(zero, 1, 25), 0);
  EXPECT_EQ(kiv_mpcompat_test_prime1(0, 25), 0);
  EXPECT_EQ(kiv_mpcompat_test_prime1(97, 25), 2);
  EXPECT_EQ(kiv_mpcompat_test_prime1(91, 25), 0);
  const mp_limb_t m61[] = {(mp_limb_t(1) << 61) - 1};
  EXPECT_GE(kiv_mpcompat_test_prime(m61, 1, 25), 1);

  mp_limb_t r[2] = {0, 0};
  EXPECT_EQ(kiv_mpcompat_next_prime(r, nullptr, 0), 2u);
  const mp_limb_t one[] = {1}, max[] = {kMax}, two_limbs[] = {kMax, 1};
  EXPECT_EQ(kiv_mpcompat_next_prime(r, one, 1), 0u);
  EXPECT_EQ(r[0], 2u);
  // The next prime past 2^64 − 1 is 2^64 + 13: its low limb is written, its high limb returned.
  EXPECT_EQ(kiv_mpcompat_next_prime(r, max, 1), 1u);
  EXPECT_EQ(r[0], 13u);
  // next_prime1 keeps only the low word: (2^64 + 13) mod 2^64 = 13.
  EXPECT_EQ(kiv_mpcompat_next_prime1(kMax), 13u);  // modulo 2^64
  EXPECT_EQ(kiv_mpcompat_next_prime1(0), 2u);
  EXPECT_EQ(kiv_mpcompat_next_prime1(13), 17u);
  // From 2^65 − 1 the next prime still fits in two limbs, so no high limb is returned, and r is
  // compared whole with GMP's mpz_nextprime.
  EXPECT_EQ(kiv_mpcompat_next_prime(r, two_limbs, 2), 0u);
  Mpz want, from(Limbs{kMax, 1});
  mpz_nextprime(want.get(), from.get());
  EXPECT_EQ(Limbs(r, r + 2), want.limbs());
}

TEST(Wrappers, LimbwiseLogic) {
  // With a = {12, kMax} and b = {10, 1}: AND gives {8, 1}, a AND NOT b gives {4, kMax − 1}, OR
  // gives {14, kMax}, XOR gives {6, kMax − 1}.
  const mp_limb_t a[] = {0b1100, kMax}, b[] = {0b1010, 1};
  mp_limb_t r[2];
  kiv_mpcompat_mpn_and_n(r, a, b, 2);
  EXPECT_EQ(Limbs(r, r + 2), (Limbs{0b1000, 1}));
  kiv_mpcompat_mpn_andn_n(r, a, b, 2);
  EXPECT_EQ(Limbs(r, r + 2), (Limbs{0b0100, kMax - 1}));
  kiv_mpcompat_mpn_ior_n(r, a, b, 2);
  EXPECT_EQ(Limbs(r, r + 2), (Limbs{0b1110, kMax}));
  kiv_mpcompat_mpn_xor_n(r, a, b, 2);
  EXPECT_EQ(Limbs(r, r + 2), (Limbs{0b0110, kMax - 1}));
}

// ---- The precondition guard ---------------------------------------------------------------------

TEST(WrappersDeathTest, AViolatedPreconditionAbortsNamingFileAndWrapper) {
  // The threadsafe style runs each dying statement in a freshly started copy of the test binary.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const mp_limb_t x[] = {5}, y[] = {1, 2};
  mp_limb_t r[2];
  uint8_t out[8];
  // Each broken precondition aborts through assert, whose message names the source file, the
  // function and the failed expression; the patterns check all three.
  EXPECT_DEATH(kiv_mpcompat_mpn_gcd(r, x, 1, y, 2),
               "gmp_wrappers\\.c.*kiv_mpcompat_mpn_gcd: Assertion `xn >= yn' failed");
  EXPECT_DEATH(kiv_mpcompat_mpn_tdiv_q(r, x, 1, y, 2),
               "gmp_wrappers\\.c.*kiv_mpcompat_mpn_tdiv_q: Assertion `nn >= dn' failed");
  EXPECT_DEATH(
      kiv_mpcompat_mpn_sizeinbase(x, 1, 257),
      "gmp_wrappers\\.c.*kiv_mpcompat_mpn_sizeinbase: Assertion `2 <= base && base <= 256'");
  EXPECT_DEATH(kiv_mpcompat_mpn_export(x, 1, out, 0, 2),
               "gmp_wrappers\\.c.*kiv_mpcompat_mpn_export: Assertion `msbf == 0 \\|\\| msbf == 1'");
  // A modulus of 0 given to powm_word fails the assertion in powm1, so the word form reaches that
  // check through powm1.
  EXPECT_DEATH(kiv_mpcompat_powm_word(2, 3, 0), "gmp_wrappers\\.c.*kiv_mpcompat_powm1: Assertion");
  // 2^40 limbs is more than a GMP integer's int size field can hold, so this guard stops the call.
  EXPECT_DEATH(
      kiv_mpcompat_test_prime(x, int64_t(1) << 40, 25),
      "gmp_wrappers\\.c.*kiv_mpcompat_test_prime: Assertion `limb count fits a GMP integer'");
  // Division scratch that cannot be had ends the process with a message, before any limb is read.
  EXPECT_DEATH(
      kiv_mpcompat_mpn_tdiv_q(r, x, int64_t(1) << 59, y, int64_t(1) << 59),
      "kiv_mpcompat_mpn_tdiv_q: cannot allocate 576460752303423488 limbs of division scratch");
  // For the remainder the scratch is nn − dn + 1 = 2^59 − 1 limbs, so the pattern accepts any
  // count.
  EXPECT_DEATH(kiv_mpcompat_mpn_tdiv_r(r, x, int64_t(1) << 59, y, 2),
               "kiv_mpcompat_mpn_tdiv_r: cannot allocate [0-9]+ limbs of division scratch");
}

}  // namespace
