// Module Kiv.Num.Backend.GMP: the back end's name and the bindings of the GMP routines.
#include "Kiv/Num/Backend/GMP.hpp"

#include "Kiv/CString.hpp"
#include "Kiv/Tuple.hpp"

namespace Kiv::Num::Backend::GMP {

namespace {
// Body of the static thunk behind backendName: it unpacks the literal into a character list when
// the thunk is first evaluated.
rts::Ref decode_name() { return CString::unpackCString_h(rts::Addr("gmp")); }

// The address of limb 0 of a word array, which is the form every GMP routine and wrapper below
// takes.
mp_limb_t* L(Ref a) { return limbs(a); }
// Reads a byte array's contents as a single 32-bit int, the out-parameter slot that the gcdext
// wrapper writes a limb count into.
int32_t* cell(Ref a) { return reinterpret_cast<int32_t*>(rts::byte_array_contents(a)); }
// Boxes a limb returned by a routine, such as a carry, a borrow or a remainder, as the action's
// result.
Ref limb_result(uint64_t w) { return Types::W_h(w); }
// Boxes a limb count returned by a wrapper, such as the length of a gcd, an inverse or a power, as
// the action's result.
Ref size_result(int64_t n) { return Types::box_int(n); }
}  // namespace

// Built at compile time, so the name needs no run-time initialisation; the decode runs only when
// the thunk is first evaluated.
constinit rts::StaticThunk backendName_closure = rts::static_thunk<decode_name>();
constinit const Ref backendName = RTS_UNTAGGED(backendName_closure);

// mpn_add_1 writes n limbs of a + w into out and returns the carry out of the top limb, 0 or 1.
Ref c_mpn_add_1(Ref out, Ref a, int64_t n, uint64_t w, rts::World) {
  return limb_result(mpn_add_1(L(out), L(a), n, w));
}
Ref c_mpn_sub_1(Ref out, Ref a, int64_t n, uint64_t w, rts::World) {
  return limb_result(mpn_sub_1(L(out), L(a), n, w));
}
Ref c_mpn_mul_1(Ref out, Ref a, int64_t n, uint64_t w, rts::World) {
  return limb_result(mpn_mul_1(L(out), L(a), n, w));
}
Ref c_mpn_add(Ref out, Ref a, int64_t na, Ref b, int64_t nb, rts::World) {
  return limb_result(mpn_add(L(out), L(a), na, L(b), nb));
}
Ref c_mpn_sub(Ref out, Ref a, int64_t na, Ref b, int64_t nb, rts::World) {
  return limb_result(mpn_sub(L(out), L(a), na, L(b), nb));
}
Ref c_mpn_mul(Ref out, Ref a, int64_t na, Ref b, int64_t nb, rts::World) {
  return limb_result(mpn_mul(L(out), L(a), na, L(b), nb));
}
// A pure call, so it takes no World: it compares n limbs of each operand from the top down and
// returns the sign of a − b.
int64_t c_mpn_cmp(Ref a, Ref b, int64_t n) { return mpn_cmp(L(a), L(b), n); }
// The quotient goes into q and the remainder into r. Only unit is returned, because the results
// live entirely in the two arrays.
Ref c_mpn_tdiv_qr(Ref q, Ref r, int64_t q_extra, Ref n, int64_t nn, Ref d, int64_t nd, rts::World) {
  mpn_tdiv_qr(L(q), L(r), q_extra, L(n), nn, L(d), nd);
  return Tuple::Unit;
}
Ref c_mpn_tdiv_q(Ref q, Ref n, int64_t nn, Ref d, int64_t nd, rts::World) {
  kiv_mpcompat_mpn_tdiv_q(L(q), L(n), nn, L(d), nd);
  return Tuple::Unit;
}
Ref c_mpn_tdiv_r(Ref r, Ref n, int64_t nn, Ref d, int64_t nd, rts::World) {
  kiv_mpcompat_mpn_tdiv_r(L(r), L(n), nn, L(d), nd);
  return Tuple::Unit;
}
// mpn_divrem_1 writes the quotient into q and returns the remainder, which is always below d.
Ref c_mpn_divrem_1(Ref q, int64_t q_extra, Ref n, int64_t nn, uint64_t d, rts::World) {
  return limb_result(mpn_divrem_1(L(q), q_extra, L(n), nn, d));
}
uint64_t c_mpn_mod_1(Ref n, int64_t nn, uint64_t d) { return mpn_mod_1(L(n), nn, d); }
// count may be 64 or more; the wrapper splits it into whole limbs and a bit shift below 64.
Ref c_mpn_rshift(Ref out, Ref a, int64_t n, uint64_t count, rts::World) {
  return limb_result(kiv_mpcompat_mpn_rshift(L(out), L(a), n, count));
}
Ref c_mpn_rshift_2c(Ref out, Ref a, int64_t n, uint64_t count, rts::World) {
  return limb_result(kiv_mpcompat_mpn_rshift_2c(L(out), L(a), n, count));
}
Ref c_mpn_lshift(Ref out, Ref a, int64_t n, uint64_t count, rts::World) {
  return limb_result(kiv_mpcompat_mpn_lshift(L(out), L(a), n, count));
}
Ref c_mpn_and_n(Ref out, Ref a, Ref b, int64_t n, rts::World) {
  kiv_mpcompat_mpn_and_n(L(out), L(a), L(b), n);
  return Tuple::Unit;
}
Ref c_mpn_andn_n(Ref out, Ref a, Ref b, int64_t n, rts::World) {
  kiv_mpcompat_mpn_andn_n(L(out), L(a), L(b), n);
  return Tuple::Unit;
}
Ref c_mpn_ior_n(Ref out, Ref a, Ref b, int64_t n, rts::World) {
  kiv_mpcompat_mpn_ior_n(L(out), L(a), L(b), n);
  return Tuple::Unit;
}
Ref c_mpn_xor_n(Ref out, Ref a, Ref b, int64_t n, rts::World) {
  kiv_mpcompat_mpn_xor_n(L(out), L(a), L(b), n);
  return Tuple::Unit;
}
uint64_t c_mpn_popcount(Ref a, int64_t n) { return mpn_popcount(L(a), n); }
double c_mpn_get_d(Ref a, int64_t n, int64_t exponent) {
  return kiv_mpcompat_mpn_get_d(L(a), n, exponent);
}
uint64_t c_mpn_gcd_1_h(Ref a, int64_t n, uint64_t w) { return kiv_mpcompat_mpn_gcd_1(L(a), n, w); }
// The :: qualifier is needed so that the call reaches the C function of the same name instead of
// recursing into this one.
uint64_t kiv_mpcompat_gcd_word(uint64_t x, uint64_t y) { return ::kiv_mpcompat_gcd_word(x, y); }
Ref c_mpn_gcd_h(Ref out, Ref a, int64_t na, Ref b, int64_t nb, rts::World) {
  return size_result(kiv_mpcompat_mpn_gcd(L(out), L(a), na, L(b), nb));
}
// sn, tn and gn are byte arrays viewed through cell. The wrapper stores the signed limb counts of
// both cofactors and the gcd's limb count in them.
Ref kiv_mpcompat_gcdext_h(Ref s, Ref sn, Ref t, Ref tn, Ref g, Ref gn, Ref x, int64_t nx, Ref y,
                          int64_t ny, rts::World) {
  ::kiv_mpcompat_gcdext(L(s), cell(sn), L(t), cell(tn), L(g), cell(gn), L(x), nx, L(y), ny);
  return Tuple::Unit;
}
// A result of 0 stands for no inverse, as the wrapper's header states.
Ref kiv_mpcompat_invert_h(Ref out, Ref x, int64_t nx, Ref m, int64_t nm, rts::World) {
  return size_result(::kiv_mpcompat_invert(L(out), L(x), nx, L(m), nm));
}
Ref kiv_mpcompat_powm_h(Ref out, Ref b, int64_t nb, Ref e, int64_t ne, Ref m, int64_t nm,
                        rts::World) {
  return size_result(::kiv_mpcompat_powm(L(out), L(b), nb, L(e), ne, L(m), nm));
}
// A pure call: it returns b^e mod m directly as one limb, with no boxing.
uint64_t kiv_mpcompat_powm1_h(Ref b, int64_t nb, Ref e, int64_t ne, uint64_t m) {
  return ::kiv_mpcompat_powm1(L(b), nb, L(e), ne, m);
}
uint64_t kiv_mpcompat_powm_word(uint64_t b, uint64_t e, uint64_t m) {
  return ::kiv_mpcompat_powm_word(b, e, m);
}

}  // namespace Kiv::Num::Backend::GMP
