// The C entry points of kiv-arith over GMP: limb shifts, integer operations reached through
// read-only views of limb arrays, division with scratch space, byte import and export.
#pragma once

#include <gmp.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Shifts: sp has sn limbs; limb shift = count / 64, bit shift = count % 64. */
mp_limb_t kiv_mpcompat_mpn_rshift(mp_limb_t rp[], const mp_limb_t sp[], mp_size_t sn,
                                  uint64_t count);
mp_limb_t kiv_mpcompat_mpn_rshift_2c(mp_limb_t rp[], const mp_limb_t sp[], mp_size_t sn,
                                     uint64_t count);
mp_limb_t kiv_mpcompat_mpn_lshift(mp_limb_t rp[], const mp_limb_t sp[], mp_size_t sn,
                                  uint64_t count);

/* sp × 2^exponent as a double (sn carries the sign). */
double kiv_mpcompat_mpn_get_d(const mp_limb_t sp[], mp_size_t sn, int64_t exponent);

/* Gcd. */
mp_limb_t kiv_mpcompat_gcd_word(mp_limb_t x, mp_limb_t y);
mp_limb_t kiv_mpcompat_mpn_gcd_1(const mp_limb_t x[], mp_size_t xn, mp_limb_t y);
mp_size_t kiv_mpcompat_mpn_gcd(mp_limb_t r[], const mp_limb_t x[], mp_size_t xn,
                               const mp_limb_t y[], mp_size_t yn);
void kiv_mpcompat_gcdext(mp_limb_t s0[], int32_t* ssn, mp_limb_t t0[], int32_t* stn, mp_limb_t g0[],
                         int32_t* gn, const mp_limb_t x0[], mp_size_t xn, const mp_limb_t y0[],
                         mp_size_t yn);

/* Truncating division, keeping only the quotient or only the remainder. */
void kiv_mpcompat_mpn_tdiv_q(mp_limb_t q[], const mp_limb_t n[], mp_size_t nn, const mp_limb_t d[],
                             mp_size_t dn);
void kiv_mpcompat_mpn_tdiv_r(mp_limb_t r[], const mp_limb_t n[], mp_size_t nn, const mp_limb_t d[],
                             mp_size_t dn);

/* Digits, bytes and primes. */
uint64_t kiv_mpcompat_mpn_sizeinbase(const mp_limb_t s[], mp_size_t sn, int64_t base);
uint64_t kiv_mpcompat_mpn_sizeinbase1(mp_limb_t s, int64_t base);
uint64_t kiv_mpcompat_mpn_export(const mp_limb_t s[], mp_size_t sn, uint8_t* destptr,
                                 uint64_t destofs, int64_t msbf);
uint64_t kiv_mpcompat_mpn_export1(mp_limb_t s, uint8_t* destptr, uint64_t destofs, int64_t msbf);
mp_limb_t kiv_mpcompat_mpn_import1(const uint8_t* srcptr, uint64_t srcofs, uint64_t srclen,
                                   int64_t msbf);
void kiv_mpcompat_mpn_import(mp_limb_t r[], const uint8_t* srcptr, uint64_t srcofs, uint64_t srclen,
                             int64_t msbf);
uint64_t kiv_mpcompat_scan_nzbyte(const uint8_t* srcptr, uint64_t srcofs, uint64_t srclen);
uint64_t kiv_mpcompat_rscan_nzbyte(const uint8_t* srcptr, uint64_t srcofs, uint64_t srclen);
int64_t kiv_mpcompat_test_prime(const mp_limb_t s[], mp_size_t sn, int64_t rep);
int64_t kiv_mpcompat_test_prime1(mp_limb_t limb, int64_t rep);
mp_limb_t kiv_mpcompat_next_prime(mp_limb_t rp[], const mp_limb_t sp[], mp_size_t sn);
mp_limb_t kiv_mpcompat_next_prime1(mp_limb_t limb);

/* Modular power and inverse; results are limb counts (0: the number 0, or no inverse). */
mp_size_t kiv_mpcompat_powm(mp_limb_t rp[], const mp_limb_t bp[], mp_size_t bn,
                            const mp_limb_t ep[], mp_size_t en, const mp_limb_t mp[], mp_size_t mn);
mp_limb_t kiv_mpcompat_powm1(const mp_limb_t bp[], mp_size_t bn, const mp_limb_t ep[], mp_size_t en,
                             mp_limb_t m0);
mp_limb_t kiv_mpcompat_powm_word(mp_limb_t b0, mp_limb_t e0, mp_limb_t m0);
mp_size_t kiv_mpcompat_powm_sec(mp_limb_t rp[], const mp_limb_t bp[], mp_size_t bn,
                                const mp_limb_t ep[], mp_size_t en, const mp_limb_t mp[],
                                mp_size_t mn);
mp_size_t kiv_mpcompat_invert(mp_limb_t rp[], const mp_limb_t xp[], mp_size_t xn,
                              const mp_limb_t mp[], mp_size_t mn);
mp_limb_t kiv_mpcompat_invert_word(mp_limb_t x, mp_limb_t m);

/* Limb-wise logic over n limbs. */
void kiv_mpcompat_mpn_and_n(mp_limb_t rp[], const mp_limb_t s1p[], const mp_limb_t s2p[],
                            mp_size_t n);
void kiv_mpcompat_mpn_andn_n(mp_limb_t rp[], const mp_limb_t s1p[], const mp_limb_t s2p[],
                             mp_size_t n);
void kiv_mpcompat_mpn_ior_n(mp_limb_t rp[], const mp_limb_t s1p[], const mp_limb_t s2p[],
                            mp_size_t n);
void kiv_mpcompat_mpn_xor_n(mp_limb_t rp[], const mp_limb_t s1p[], const mp_limb_t s2p[],
                            mp_size_t n);

#ifdef __cplusplus
}
#endif
