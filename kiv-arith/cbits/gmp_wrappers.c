// The C entry points of kiv-arith over GMP (see gmp_wrappers.h).
//
// Numbers arrive as limb pointers with limb counts; results go to memory the caller provides.
// GMP's integer functions are reached through read-only views of the caller's limbs (no copy);
// their results go to a temporary GMP integer whose limbs are copied out once.
//
// Every precondition below is a guard against a programming error of the caller, checked in every
// build: a violation stops the process with the C library's assertion report, which names this
// file, the wrapper and the condition.
#undef NDEBUG
#include "gmp_wrappers.h"

#include <assert.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define LIMB_BITS 64
/* Division scratch of up to this many limbs lives on the stack. */
#define SCRATCH_LIMBS 128

/* A number is zero when it has no limb, or one limb that is 0. */
static int is_zero(const mp_limb_t* p, mp_size_t n) {
  return n == 0 || ((n == 1 || n == -1) && p[0] == 0);
}

static mp_size_t abs_size(mp_size_t n) { return n < 0 ? -n : n; }

/* A read-only view of n limbs at p (n carries the sign); GMP never writes through it.  A view's
 * size field is an int, so the count must fit one; a violation is reported for the wrapper `who`.
 */
static mpz_srcptr view_for(const char* who, mpz_ptr z, const mp_limb_t* p, mp_size_t n) {
  if (!(n > INT_MIN && n <= INT_MAX))
    __assert_fail("limb count fits a GMP integer", __FILE__, __LINE__, who);
  return mpz_roinit_n(z, p, is_zero(p, n) ? 0 : n);
}
#define view(z, p, n) view_for(__func__, z, p, n)

/* Copies the limbs of z to out, clears z and gives its signed size. */
static mp_size_t take(mp_limb_t* out, mpz_ptr z) {
  mp_size_t n = z->_mp_size;
  if (n != 0) memcpy(out, z->_mp_d, (size_t)abs_size(n) * sizeof(mp_limb_t));
  mpz_clear(z);
  return n;
}

static void copy_limbs(mp_limb_t* dst, const mp_limb_t* src, mp_size_t n) {
  if (n > 0) memcpy(dst, src, (size_t)n * sizeof(mp_limb_t));
}

/* ---- Shifts ---------------------------------------------------------------------------------- */

mp_limb_t kiv_mpcompat_mpn_rshift(mp_limb_t rp[], const mp_limb_t sp[], mp_size_t sn,
                                  uint64_t count) {
  mp_size_t limb_shift = (mp_size_t)(count / LIMB_BITS);
  unsigned bit_shift = (unsigned)(count % LIMB_BITS);
  mp_size_t rn = sn - limb_shift;
  if (bit_shift != 0)
    mpn_rshift(rp, sp + limb_shift, rn, bit_shift);
  else
    copy_limbs(rp, sp + limb_shift, rn);
  return rp[rn - 1];
}

/* The magnitude of (-sp) shifted right arithmetically: ceiling(sp / 2^count). */
mp_limb_t kiv_mpcompat_mpn_rshift_2c(mp_limb_t rp[], const mp_limb_t sp[], mp_size_t sn,
                                     uint64_t count) {
  mp_size_t limb_shift = (mp_size_t)(count / LIMB_BITS);
  unsigned bit_shift = (unsigned)(count % LIMB_BITS);
  mp_size_t rn = sn - limb_shift;
  int lost = 0;
  if (bit_shift != 0) {
    lost = mpn_rshift(rp, sp + limb_shift, rn, bit_shift) != 0;
  } else {
    rp[rn] = 0; /* room for the carry of the rounding */
    copy_limbs(rp, sp + limb_shift, rn);
    rn++;
  }
  for (mp_size_t i = 0; !lost && i < limb_shift; i++) lost = sp[i] != 0;
  if (lost && mpn_add_1(rp, rp, rn, 1) != 0)
    abort(); /* impossible with the output sized as above */
  return rp[rn - 1];
}

mp_limb_t kiv_mpcompat_mpn_lshift(mp_limb_t rp[], const mp_limb_t sp[], mp_size_t sn,
                                  uint64_t count) {
  mp_size_t limb_shift = (mp_size_t)(count / LIMB_BITS);
  unsigned bit_shift = (unsigned)(count % LIMB_BITS);
  if (limb_shift > 0) memset(rp, 0, (size_t)limb_shift * sizeof(mp_limb_t));
  if (bit_shift != 0) {
    mp_limb_t out = mpn_lshift(rp + limb_shift, sp, sn, bit_shift);
    rp[limb_shift + sn] = out;
    return out;
  }
  copy_limbs(rp + limb_shift, sp, sn);
  return rp[limb_shift + sn - 1];
}

/* ---- Floating point -------------------------------------------------------------------------- */

/* The sum of two exponents for ldexp, saturated to the range of int: a sum that wrapped through
 * 32 bits would turn a huge number into a small one. */
static int exponent_sum(long e, int64_t exponent) {
  int64_t sum;
  if (__builtin_add_overflow((int64_t)e, exponent, &sum))
    sum = exponent < 0 ? INT64_MIN : INT64_MAX;
  if (sum > INT_MAX) return INT_MAX;
  if (sum < INT_MIN) return INT_MIN;
  return (int)sum;
}

double kiv_mpcompat_mpn_get_d(const mp_limb_t sp[], mp_size_t sn, int64_t exponent) {
  if (is_zero(sp, sn)) return 0.0;
  mpz_t z;
  mpz_srcptr v = view(z, sp, sn);
  if (exponent == 0) return mpz_get_d(v);
  long e;
  double d = mpz_get_d_2exp(&e, v);
  return ldexp(d, exponent_sum(e, exponent));
}

/* ---- Gcd ------------------------------------------------------------------------------------- */

mp_limb_t kiv_mpcompat_gcd_word(mp_limb_t x, mp_limb_t y) {
  if (x == 0) return y;
  if (y == 0) return x;
  return mpn_gcd_1(&x, 1, y);
}

mp_limb_t kiv_mpcompat_mpn_gcd_1(const mp_limb_t x[], mp_size_t xn, mp_limb_t y) {
  assert(xn > 0);
  if (xn == 1) return kiv_mpcompat_gcd_word(x[0], y);
  assert(y != 0);
  return mpn_gcd_1(x, xn, y);
}

mp_size_t kiv_mpcompat_mpn_gcd(mp_limb_t r[], const mp_limb_t x[], mp_size_t xn,
                               const mp_limb_t y[], mp_size_t yn) {
  assert(xn >= yn);
  assert(yn > 0);
  if (xn != yn && yn == 1) {
    assert(y[0] != 0);
    r[0] = kiv_mpcompat_mpn_gcd_1(x, xn, y[0]);
    return 1;
  }
  if (yn == 1) { /* and xn == 1 */
    r[0] = y[0] != 0 ? kiv_mpcompat_gcd_word(x[0], y[0]) : x[0];
    return 1;
  }
  mpz_t g, xz, yz;
  mpz_init(g);
  mpz_gcd(g, view(xz, x, xn), view(yz, y, yn));
  mp_size_t rn = g->_mp_size;
  assert(0 < rn && rn <= xn);
  return take(r, g);
}

void kiv_mpcompat_gcdext(mp_limb_t s0[], int32_t* ssn, mp_limb_t t0[], int32_t* stn, mp_limb_t g0[],
                         int32_t* gn, const mp_limb_t x0[], mp_size_t xn, const mp_limb_t y0[],
                         mp_size_t yn) {
  mpz_t g, s, t, xz, yz;
  mpz_init(g);
  mpz_init(s);
  mpz_init(t);
  mpz_gcdext(g, s, t, view(xz, x0, xn), view(yz, y0, yn));
  mp_size_t ax = abs_size(xn), ay = abs_size(yn);
  mp_size_t g_size = g->_mp_size, s_size = s->_mp_size, t_size = t->_mp_size;
  assert(0 <= g_size && g_size <= (ax < ay ? ax : ay));
  assert(abs_size(s_size) <= ay);
  assert(abs_size(t_size) <= ax);
  *gn = (int32_t)take(g0, g);
  *ssn = (int32_t)take(s0, s);
  *stn = (int32_t)take(t0, t);
}

/* ---- Division -------------------------------------------------------------------------------- */

/* Scratch for the unwanted half of a division: on the stack when small, else on the C heap. */
static mp_limb_t* scratch(mp_limb_t* local, mp_size_t n, const char* who) {
  if (n <= SCRATCH_LIMBS) return local;
  mp_limb_t* p = malloc((size_t)n * sizeof(mp_limb_t));
  if (p == NULL) {
    fprintf(stderr, "kiv-arith: %s: cannot allocate %ld limbs of division scratch\n", who, (long)n);
    abort();
  }
  return p;
}

void kiv_mpcompat_mpn_tdiv_q(mp_limb_t q[], const mp_limb_t n[], mp_size_t nn, const mp_limb_t d[],
                             mp_size_t dn) {
  assert(nn >= dn);
  mp_limb_t local[SCRATCH_LIMBS];
  mp_limb_t* r = scratch(local, dn, __func__);
  mpn_tdiv_qr(q, r, 0, n, nn, d, dn);
  if (r != local) free(r);
}

void kiv_mpcompat_mpn_tdiv_r(mp_limb_t r[], const mp_limb_t n[], mp_size_t nn, const mp_limb_t d[],
                             mp_size_t dn) {
  assert(nn >= dn);
  mp_limb_t local[SCRATCH_LIMBS];
  mp_limb_t* q = scratch(local, nn - dn + 1, __func__);
  mpn_tdiv_qr(q, r, 0, n, nn, d, dn);
  if (q != local) free(q);
}

/* ---- Digits, bytes and primes ---------------------------------------------------------------- */

uint64_t kiv_mpcompat_mpn_sizeinbase(const mp_limb_t s[], mp_size_t sn, int64_t base) {
  assert(2 <= base && base <= 256);
  if (is_zero(s, sn)) return 1;
  mpz_t z;
  return mpz_sizeinbase(view(z, s, sn), (int)base);
}

uint64_t kiv_mpcompat_mpn_sizeinbase1(mp_limb_t s, int64_t base) {
  if (s == 0) return 1;
  return kiv_mpcompat_mpn_sizeinbase(&s, 1, base);
}

uint64_t kiv_mpcompat_mpn_export(const mp_limb_t s[], mp_size_t sn, uint8_t* destptr,
                                 uint64_t destofs, int64_t msbf) {
  assert(msbf == 0 || msbf == 1);
  if (is_zero(s, sn)) return 0;
  mpz_t z;
  size_t written = 0;
  mpz_export(destptr + destofs, &written, msbf ? 1 : -1, 1, 0, 0, view(z, s, sn));
  return written;
}

uint64_t kiv_mpcompat_mpn_export1(mp_limb_t s, uint8_t* destptr, uint64_t destofs, int64_t msbf) {
  return kiv_mpcompat_mpn_export(&s, 1, destptr, destofs, msbf);
}

mp_limb_t kiv_mpcompat_mpn_import1(const uint8_t* srcptr, uint64_t srcofs, uint64_t srclen,
                                   int64_t msbf) {
  assert(msbf == 0 || msbf == 1);
  assert(srclen <= 8);
  const uint8_t* p = srcptr + srcofs;
  mp_limb_t w = 0;
  for (uint64_t i = 0; i < srclen; i++) w = msbf ? (w << 8) | p[i] : w | (mp_limb_t)p[i] << (8 * i);
  return w;
}

void kiv_mpcompat_mpn_import(mp_limb_t r[], const uint8_t* srcptr, uint64_t srcofs, uint64_t srclen,
                             int64_t msbf) {
  assert(msbf == 0 || msbf == 1);
  uint64_t q = srclen / 8, k = srclen % 8;
  if (msbf == 0) {
    for (uint64_t i = 0; i < q; i++) r[i] = kiv_mpcompat_mpn_import1(srcptr, srcofs + 8 * i, 8, 0);
    if (k > 0) r[q] = kiv_mpcompat_mpn_import1(srcptr, srcofs + 8 * q, k, 0);
  } else {
    if (k > 0) {
      r[q] = kiv_mpcompat_mpn_import1(srcptr, srcofs, k, 1);
      srcofs += k;
    }
    for (uint64_t i = 0; i < q; i++)
      r[q - 1 - i] = kiv_mpcompat_mpn_import1(srcptr, srcofs + 8 * i, 8, 1);
  }
}

uint64_t kiv_mpcompat_scan_nzbyte(const uint8_t* srcptr, uint64_t srcofs, uint64_t srclen) {
  for (uint64_t i = srcofs; i < srcofs + srclen; i++)
    if (srcptr[i] != 0) return i;
  return srcofs + srclen;
}

uint64_t kiv_mpcompat_rscan_nzbyte(const uint8_t* srcptr, uint64_t srcofs, uint64_t srclen) {
  for (uint64_t i = srclen; i > 0; i--)
    if (srcptr[srcofs + i - 1] != 0) return i;
  return 0;
}

int64_t kiv_mpcompat_test_prime(const mp_limb_t s[], mp_size_t sn, int64_t rep) {
  if (is_zero(s, sn)) return 0;
  mpz_t z;
  int reps = rep > INT_MAX ? INT_MAX : rep < 0 ? 0 : (int)rep;
  return mpz_probab_prime_p(view(z, s, sn), reps);
}

int64_t kiv_mpcompat_test_prime1(mp_limb_t limb, int64_t rep) {
  if (limb == 0) return 0;
  return kiv_mpcompat_test_prime(&limb, 1, rep);
}

mp_limb_t kiv_mpcompat_next_prime(mp_limb_t rp[], const mp_limb_t sp[], mp_size_t sn) {
  assert(sn >= 0);
  if (sn == 0) return 2;
  if (sn == 1 && sp[0] < 2) {
    rp[0] = 2;
    return 0;
  }
  mpz_t p, z;
  mpz_init(p);
  mpz_nextprime(p, view(z, sp, sn));
  mp_size_t pn = p->_mp_size;
  assert(pn == sn || pn == sn + 1);
  mp_limb_t top = pn == sn + 1 ? p->_mp_d[sn] : 0;
  copy_limbs(rp, p->_mp_d, sn);
  mpz_clear(p);
  return top;
}

mp_limb_t kiv_mpcompat_next_prime1(mp_limb_t limb) {
  if (limb < 2) return 2;
  mpz_t p, z;
  mpz_init(p);
  mpz_nextprime(p, view(z, &limb, 1));
  assert(p->_mp_size > 0);
  mp_limb_t low = p->_mp_d[0]; /* a prime past 2^64 - 1 comes back modulo 2^64 */
  mpz_clear(p);
  return low;
}

/* ---- Modular power and inverse --------------------------------------------------------------- */

mp_size_t kiv_mpcompat_powm(mp_limb_t rp[], const mp_limb_t bp[], mp_size_t bn,
                            const mp_limb_t ep[], mp_size_t en, const mp_limb_t mp[],
                            mp_size_t mn) {
  assert(!is_zero(mp, mn));
  if (abs_size(mn) == 1 && mp[0] == 1) return 0;
  if (is_zero(ep, en)) {
    rp[0] = 1;
    return 1;
  }
  mpz_t r, bz, ez, mz;
  mpz_init(r);
  mpz_powm(r, view(bz, bp, bn), view(ez, ep, en), view(mz, mp, mn));
  mp_size_t rn = r->_mp_size;
  assert(0 <= rn && rn <= abs_size(mn));
  return take(rp, r);
}

mp_limb_t kiv_mpcompat_powm1(const mp_limb_t bp[], mp_size_t bn, const mp_limb_t ep[], mp_size_t en,
                             mp_limb_t m0) {
  assert(m0 != 0);
  if (m0 == 1) return 0;
  if (is_zero(ep, en)) return 1;
  mpz_t r, bz, ez, mz;
  mpz_init(r);
  mpz_powm(r, view(bz, bp, bn), view(ez, ep, en), view(mz, &m0, 1));
  assert(r->_mp_size == 0 || r->_mp_size == 1);
  mp_limb_t v = r->_mp_size != 0 ? r->_mp_d[0] : 0;
  mpz_clear(r);
  return v;
}

mp_limb_t kiv_mpcompat_powm_word(mp_limb_t b0, mp_limb_t e0, mp_limb_t m0) {
  return kiv_mpcompat_powm1(&b0, b0 != 0 ? 1 : 0, &e0, e0 != 0 ? 1 : 0, m0);
}

mp_size_t kiv_mpcompat_powm_sec(mp_limb_t rp[], const mp_limb_t bp[], mp_size_t bn,
                                const mp_limb_t ep[], mp_size_t en, const mp_limb_t mp[],
                                mp_size_t mn) {
  assert(!is_zero(mp, mn));
  assert(mp[0] % 2 == 1);
  if (abs_size(mn) == 1 && mp[0] == 1) return 0;
  if (is_zero(ep, en)) {
    rp[0] = 1;
    return 1;
  }
  assert(en > 0);
  mpz_t r, bz, ez, mz;
  mpz_init(r);
  mpz_powm_sec(r, view(bz, bp, bn), view(ez, ep, en), view(mz, mp, mn));
  mp_size_t rn = r->_mp_size;
  assert(0 <= rn && rn <= abs_size(mn));
  return take(rp, r);
}

mp_size_t kiv_mpcompat_invert(mp_limb_t rp[], const mp_limb_t xp[], mp_size_t xn,
                              const mp_limb_t mp[], mp_size_t mn) {
  if (is_zero(xp, xn)) return 0;
  if (is_zero(mp, mn)) return 0;
  if (abs_size(mn) == 1 && mp[0] <= 1) return 0;
  mpz_t r, xz, mz;
  mpz_init(r);
  if (!mpz_invert(r, view(xz, xp, xn), view(mz, mp, mn))) {
    mpz_clear(r);
    return 0;
  }
  mp_size_t rn = r->_mp_size;
  assert(0 < rn && rn <= abs_size(mn));
  return take(rp, r);
}

mp_limb_t kiv_mpcompat_invert_word(mp_limb_t x, mp_limb_t m) {
  if (m <= 1) return 0;
  if (x == 0) return 0;
  if (x == 1) return 1;
  mpz_t r, xz, mz;
  mpz_init(r);
  mp_limb_t v = 0;
  if (mpz_invert(r, view(xz, &x, 1), view(mz, &m, 1))) {
    assert(r->_mp_size == 0 || r->_mp_size == 1);
    v = r->_mp_size != 0 ? r->_mp_d[0] : 0;
  }
  mpz_clear(r);
  return v;
}

/* ---- Limb-wise logic ------------------------------------------------------------------------- */

void kiv_mpcompat_mpn_and_n(mp_limb_t rp[], const mp_limb_t s1p[], const mp_limb_t s2p[],
                            mp_size_t n) {
  mpn_and_n(rp, s1p, s2p, n);
}

void kiv_mpcompat_mpn_andn_n(mp_limb_t rp[], const mp_limb_t s1p[], const mp_limb_t s2p[],
                             mp_size_t n) {
  mpn_andn_n(rp, s1p, s2p, n);
}

void kiv_mpcompat_mpn_ior_n(mp_limb_t rp[], const mp_limb_t s1p[], const mp_limb_t s2p[],
                            mp_size_t n) {
  mpn_ior_n(rp, s1p, s2p, n);
}

void kiv_mpcompat_mpn_xor_n(mp_limb_t rp[], const mp_limb_t s1p[], const mp_limb_t s2p[],
                            mp_size_t n) {
  mpn_xor_n(rp, s1p, s2p, n);
}
