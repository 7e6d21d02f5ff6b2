// Module Kiv.Num.Backend.Native: the back-end contract met in word arithmetic alone, with no
// outside library.  The build binds the GMP back end, so nothing calls this one there; it is
// compiled and exported so that a build can bind it instead and give the same results.
#pragma once

#include <cstdint>
#include <tuple>

#include "Kiv/Num/WordArray.hpp"
#include "rts/rts.hpp"

namespace Kiv::Num::Backend::Native {

/*
 * The operations follow the contract of Kiv/Num/Backend/GMP.hpp (Note [The back-end contract])
 * under the same names and parameters.  Only two results may differ from the GMP back end's:
 * bignat_encode_double rounds after every limb it adds, and the Bézout coefficients of an extended
 * gcd may be another valid pair.  Scratch space (the normalised operands of a division, the
 * values of an exponentiation) is plain memory holding limbs, never references, so no operation
 * allocates on the collected heap and its arguments cannot move under it.
 */

using rts::Ref;

/// The back end's name, "native", as a character list decoded on first use.
extern rts::StaticThunk backendName_closure;
extern const Ref backendName;

/// (n div 64, n mod 64): the whole limbs and remaining bits of a bit count.
struct WordsBits {
  uint64_t words;
  unsigned bits;
};
inline WordsBits count_words_bits(uint64_t n) { return {n / 64, unsigned(n % 64)}; }

int64_t bignat_compare(Ref a, Ref b);
void bignat_add_word(Ref out, Ref a, uint64_t w);
int64_t bignat_sub_word(Ref out, Ref a, uint64_t w);
void bignat_mul_word(Ref out, Ref a, uint64_t w);
void bignat_add(Ref out, Ref a, Ref b);
int64_t bignat_sub(Ref out, Ref a, Ref b);
void bignat_mul(Ref out, Ref a, Ref b);
uint64_t bignat_popcount(Ref a);
void bignat_shiftl(Ref out, Ref a, uint64_t s);
void bignat_shiftr(Ref out, Ref a, uint64_t s);
void bignat_shiftr_neg(Ref out, Ref a, uint64_t s);
void bignat_or(Ref out, Ref a, Ref b);
void bignat_xor(Ref out, Ref a, Ref b);
void bignat_and(Ref out, Ref a, Ref b);
void bignat_and_not(Ref out, Ref a, Ref b);
void bignat_quotrem(Ref q, Ref r, Ref a, Ref b);
void bignat_quot(Ref q, Ref a, Ref b);
void bignat_rem(Ref r, Ref a, Ref b);
uint64_t bignat_quotrem_word(Ref q, Ref a, uint64_t w);
void bignat_quot_word(Ref q, Ref a, uint64_t w);
uint64_t bignat_rem_word(Ref a, uint64_t w);
void bignat_gcd(Ref out, Ref a, Ref b);
uint64_t bignat_gcd_word(Ref a, uint64_t w);
uint64_t bignat_gcd_word_word(uint64_t x, uint64_t y);
double bignat_encode_double(Ref a, int64_t e);
uint64_t bignat_powmod_word(Ref b, Ref e, uint64_t m);
uint64_t bignat_powmod_words(uint64_t b, uint64_t e, uint64_t m);
void bignat_powmod(Ref out, Ref b, Ref e, Ref m);

// ---- Operations over Integer and Natural values, under the GMP back end's preconditions

/// (g, x, y) with a·x + b·y = g = gcd(a, b) >= 0, by extended Euclid on signed magnitudes.
std::tuple<Ref, Ref, Ref> integer_gcde(Ref a, Ref b);
/// The inverse of x modulo m >= 2 in [0, m) as the first alternative, the second when none.
Sum2<Ref> integer_recip_mod(Ref x, Ref m);
/// b^e mod m as a Natural, for the Integer b (negative allowed), e >= 1, m >= 2.
Ref integer_powmod(Ref b, Ref e, Ref m);

// ---- The word routines under the operations, over plain limb pointers

/// out[off …] += a · w (a of n limbs), the carry propagated through out up to its limb `top`.
void bignat_mul_mul(uint64_t* out, int64_t top, const uint64_t* a, int64_t n, uint64_t w,
                    int64_t off);
/// Long division of a (na limbs, na >= nb, mutable) by b (nb >= 2 limbs, top bit set): writes
/// the na − nb + 1 quotient limbs to q and leaves the remainder in a's low nb limbs, zero above.
void bignat_quotrem_normalized(uint64_t* q, uint64_t* a, int64_t na, const uint64_t* b, int64_t nb);

}  // namespace Kiv::Num::Backend::Native
