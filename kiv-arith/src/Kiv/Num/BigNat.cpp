// Module Kiv.Num.BigNat, the representation: validity, constants, construction, conversion and
// comparison of limb arrays holding natural numbers.
#include "Kiv/Num/BigNat.hpp"

#include <bit>

#include "Kiv/ClassesInternal.hpp"
#include "Kiv/Num/Backend.hpp"
#include "Kiv/Num/Internal.hpp"

namespace Kiv::Num::BigNat {

using namespace WordArray;

namespace {

// The shared zero and one live in static data: byte arrays of our own, made as the run-time
// layer makes them ([info][byte count][limbs]), so they cost nothing to make and are never freed.
struct ArrWordsInfo {
  rts::StdInfo std;
  rts::Info info;
};
// Marks the objects below as byte arrays (ARR_WORDS); after the info pointer, the first word is
// the byte count and the limbs follow.
constinit const ArrWordsInfo arr_words_info{{0, 0, rts::ARR_WORDS, 0}, {nullptr}};
// Zero: byte count 0 and no limbs, so bigNatSize_h gives 0 and bigNatCheck_h accepts it under its
// fewer-than-8-bytes rule.
constinit const rts::StaticObj<1> zero_array{&arr_words_info.info, {0}};
// One: byte count 8 and the single limb 1, the array [1].
constinit const rts::StaticObj<2> one_array{&arr_words_info.info, {8, 1}};

// Turns a sign into the table index: −5 gives 0, 0 gives 1, 7 gives 2, so a positive comparison
// yields the third entry (GT in the header's example).
Ref ordering(int c) { return Types::Ordering_closure_tbl[c < 0 ? 0 : c == 0 ? 1 : 2]; }

// The limb array inside an evaluated BN# box.
Ref unbox(Ref bn) { return BN_h_field<0>(rts::eval(bn)); }

}  // namespace

// The BN# boxes hold the untagged references of the static arrays, so the constant boxes and the
// constant arrays are the same objects everywhere.
constinit const rts::StaticObj<1> bigNatZero_closure{&BN_h_info.info,
                                                     {RTS_UNTAGGED(zero_array).bits}};
constinit const rts::StaticObj<1> bigNatOne_closure{&BN_h_info.info,
                                                    {RTS_UNTAGGED(one_array).bits}};
constinit const Ref bigNatZero = RTS_TAGGED(bigNatZero_closure, BN_h_tag);
constinit const Ref bigNatOne = RTS_TAGGED(bigNatOne_closure, BN_h_tag);

Ref bigNatZero_h() { return RTS_UNTAGGED(zero_array); }
Ref bigNatOne_h() { return RTS_UNTAGGED(one_array); }

// ---- Validity, size and predicates -------------------------------------------------------------

int64_t bigNatCheck_h(Ref a) {
  // An array under 8 bytes is zero whatever its exact size; otherwise a 16-byte array whose top
  // limb is 0 fails, because a value must have one limb count.
  size_t bytes = rts::byte_array_size(a);
  if (bytes < 8) return 1;
  return bytes % 8 == 0 && wordArrayLast_h(a) != 0;
}
Ref bigNatCheck(Ref a) { return Types::isTrue_h(bigNatCheck_h(a)); }
Ref bigNatSize(Ref a) { return Types::W_h(uint64_t(bigNatSize_h(a))); }

// Only a single set bit in the top limb with every lower limb zero qualifies: [0, 8] gives n = 2,
// top 8, p[0] = 0, so e = 64 + 3 = 67.
Sum2<uint64_t> bigNatIsPowerOf2_h(Ref a) {
  int64_t n = bigNatSize_h(a);
  if (n == 0) return no_answer<uint64_t>();
  const uint64_t* p = limbs(a);
  uint64_t top = p[n - 1];
  if (popcnt64(top) != 1) return no_answer<uint64_t>();
  for (int64_t i = n - 2; i >= 0; i--)
    if (p[i] != 0) return no_answer<uint64_t>();
  return answer(uint64_t(n - 1) * 64 + uint64_t(std::countr_zero(top)));
}
Ref bigNatIsZero(Ref a) { return Types::isTrue_h(bigNatIsZero_h(a)); }
Ref bigNatIsOne(Ref a) { return Types::isTrue_h(bigNatIsOne_h(a)); }
Ref bigNatIsTwo(Ref a) { return Types::isTrue_h(bigNatIsTwo_h(a)); }

// ---- Construction -------------------------------------------------------------------------------

Ref bigNatFromWord_h(uint64_t w) {
  // Zero and one come back as the shared constants, keeping the rule that every zero and one of
  // the library is these.
  if (w == 0) return bigNatZero_h();
  if (w == 1) return bigNatOne_h();
  return wordArrayFromWord_h(w);
}
Ref bigNatFromAbsInt_h(int64_t i) { return bigNatFromWord_h(Primitives::wordFromAbsInt_h(i)); }
Ref bigNatFromWord2_h(uint64_t h, uint64_t l) {
  // With h = 0 the single-word path is taken, so (0, 1) gives the shared one rather than a
  // two-limb array.
  return h != 0 ? wordArrayFromWord2_h(h, l) : bigNatFromWord_h(l);
}

Ref bigNatFromWordList(Ref words) {
  Ref cell = rts::eval(words);
  // Each cell is evaluated before its head is tested, and the walk stops at the first nonzero word
  // or the end of the list.
  while (cell.tag() == Types::op_colon_con && unbox_word(Types::op_colon_field<0>(cell)) == 0)
    cell = rts::eval(Types::op_colon_field<1>(cell));
  return bigNatFromWordListUnsafe(cell);
}

// Two passes over the list, counting and then filling; the first word lands in the top limb, so
// [1, 2] gives p[1] = 1 and p[0] = 2.
Ref bigNatFromWordListUnsafe(Ref words) {
  int64_t n = 0;
  for (Ref cell = rts::eval(words); cell.tag() == Types::op_colon_con;
       cell = rts::eval(Types::op_colon_field<1>(cell)))
    n++;
  if (n == 0) return bigNatZero_h();
  Ref a = newWordArray_h(n);
  uint64_t* p = limbs(a);
  Ref cell = rts::eval(words);
  for (int64_t i = n - 1; i >= 0; i--) {
    p[i] = unbox_word(Types::op_colon_field<0>(cell));
    cell = rts::eval(Types::op_colon_field<1>(cell));
  }
  return a;
}

// Trims zero limbs off the top first: wa = [5, 0, 0] with n = 3 becomes n = 1 and is copied into a
// new [5]; wa is returned unchanged only when it already holds exactly n whole limbs.
Ref bigNatFromWordArray_h(Ref wa, uint64_t n) {
  const uint64_t* p = limbs(wa);
  while (n > 0 && p[n - 1] == 0) n--;
  if (n == 0) return bigNatZero_h();
  if (rts::byte_array_size(wa) % 8 == 0 && int64_t(n) == wordArraySize_h(wa)) return wa;
  Ref r = newWordArray_h(int64_t(n));
  mwaArrayCopy_h(r, 0, wa, 0, int64_t(n));
  return r;
}

// For i = 70: n = 2, limb 0 is zeroed and limb 1 becomes 1 << 6.
Ref bigNatBit_h(uint64_t i) {
  if (i == 0) return bigNatOne_h();
  int64_t n = int64_t(i / 64) + 1;
  Ref a = newWordArray_h(n);
  mwaFill_h(a, 0, 0, uint64_t(n - 1));
  limbs(a)[n - 1] = uint64_t(1) << (i % 64);
  return a;
}

Ref bigNatFromWord(Ref w) { return bigNatFromWord_h(unbox_word(w)); }
Ref bigNatBit(Ref i) { return bigNatBit_h(unbox_word(i)); }
Ref bigNatFromWordArray(Ref wa, uint64_t n) { return BN_h(bigNatFromWordArray_h(wa, n)); }

// ---- Conversion ---------------------------------------------------------------------------------

Ref bigNatToWord(Ref a) { return Types::W_h(bigNatToWord_h(a)); }
Ref bigNatToInt(Ref a) { return Types::box_int(bigNatToInt_h(a)); }
Ref bigNatIndex(Ref a, int64_t i) { return Types::W_h(bigNatIndex_h(a, i)); }

namespace {
Ref limb_box(Ref a, int64_t i) { return Types::W_h(limbs(a)[i]); }
// The list of limbs n − 1 down to 0, its head and tail suspended.
Ref limbs_from(Ref a, int64_t n) {
  if (n == 0) return Types::Nil;
  return Types::op_colon(rts::thunk<limb_box>(a, n - 1), rts::thunk<limbs_from>(a, n - 1));
}
}  // namespace

Ref bigNatToWordList(Ref a) { return limbs_from(a, bigNatSize_h(a)); }

double bigNatEncodeDouble_h(Ref a, int64_t e) {
  // Zero never reaches the back end, which is only given nonzero magnitudes here.
  if (bigNatIsZero_h(a)) return word2float64(0);
  return Backend::bignat_encode_double(a, e);
}

// ---- Comparison ---------------------------------------------------------------------------------

int64_t bigNatEq_h(Ref a, Ref b) {
  int64_t n = bigNatSize_h(a);
  // Unequal limb counts settle it, and equal counts of zero mean both are zero; the back end
  // compares only equal nonzero sizes.
  return n == bigNatSize_h(b) && (n == 0 || Backend::bignat_compare(a, b) == 0);
}

int bigNatCmp(Ref a, Ref b) {
  int64_t na = bigNatSize_h(a), nb = bigNatSize_h(b);
  // Trimmed arrays make the limb count decisive: more limbs means a larger value.
  if (na != nb) return na > nb ? 1 : -1;
  if (na == 0) return 0;
  int64_t c = Backend::bignat_compare(a, b);
  return (c > 0) - (c < 0);
}

Ref bigNatCompare(Ref a, Ref b) { return ordering(bigNatCmp(a, b)); }
Ref bigNatEq(Ref a, Ref b) { return Types::isTrue_h(bigNatEq_h(a, b)); }
Ref bigNatNe(Ref a, Ref b) { return Types::isTrue_h(bigNatNe_h(a, b)); }
Ref bigNatLt(Ref a, Ref b) { return Types::isTrue_h(bigNatLt_h(a, b)); }
Ref bigNatLe(Ref a, Ref b) { return Types::isTrue_h(bigNatLe_h(a, b)); }
Ref bigNatGt(Ref a, Ref b) { return Types::isTrue_h(bigNatGt_h(a, b)); }
Ref bigNatGe(Ref a, Ref b) { return Types::isTrue_h(bigNatGe_h(a, b)); }

Ref bigNatCompareWord_h(Ref a, uint64_t w) {
  int64_t n = bigNatSize_h(a);
  // An empty a equals only w = 0; with two or more limbs a exceeds every word.
  if (n == 0) return ordering(w == 0 ? 0 : -1);
  if (n > 1) return ordering(1);
  uint64_t x = limbs(a)[0];
  return ordering(x < w ? -1 : x > w);
}
Ref bigNatCompareWord(Ref a, Ref w) { return bigNatCompareWord_h(a, unbox_word(w)); }
int64_t bigNatEqWord_h(Ref a, uint64_t w) {
  // Zero matches only the empty array, since a valid one-limb array never holds 0.
  if (w == 0) return bigNatIsZero_h(a);
  return bigNatSize_h(a) == 1 && limbs(a)[0] == w;
}
int64_t bigNatGtWord_h(Ref a, uint64_t w) {
  int64_t n = bigNatSize_h(a);
  return !(n == 0 || (n == 1 && limbs(a)[0] <= w));
}
Ref bigNatGtWord(Ref a, Ref w) { return Types::isTrue_h(bigNatGtWord_h(a, unbox_word(w))); }
Ref bigNatLeWord(Ref a, Ref w) { return Types::isTrue_h(bigNatLeWord_h(a, unbox_word(w))); }

// ---- Class records ------------------------------------------------------------------------------

Ref Eq_BigNat_op_eq_eq(Ref x, Ref y) {
  // Binding x first fixes its evaluation before y's, which the unspecified order of call arguments
  // would not.
  Ref a = unbox(x);
  return bigNatEq(a, unbox(y));
}
Ref Eq_BigNat_op_slash_eq(Ref x, Ref y) {
  Ref a = unbox(x);
  return bigNatNe(a, unbox(y));
}
Ref Ord_BigNat_compare(Ref x, Ref y) {
  Ref a = unbox(x);
  return bigNatCompare(a, unbox(y));
}
Ref Ord_BigNat_op_lt(Ref x, Ref y) {
  Ref a = unbox(x);
  return bigNatLt(a, unbox(y));
}
Ref Ord_BigNat_op_lt_eq(Ref x, Ref y) {
  Ref a = unbox(x);
  return bigNatLe(a, unbox(y));
}
Ref Ord_BigNat_op_gt(Ref x, Ref y) {
  Ref a = unbox(x);
  return bigNatGt(a, unbox(y));
}
Ref Ord_BigNat_op_gt_eq(Ref x, Ref y) {
  Ref a = unbox(x);
  return bigNatGe(a, unbox(y));
}
Ref Ord_BigNat_max(Ref x, Ref y) {
  x = rts::eval(x);
  y = rts::eval(y);
  // Both boxes are evaluated so the evaluated box itself is returned; on a tie max gives y and min
  // gives x.
  return bigNatGt_h(unbox(x), unbox(y)) ? x : y;
}
Ref Ord_BigNat_min(Ref x, Ref y) {
  x = rts::eval(x);
  y = rts::eval(y);
  return bigNatGt_h(unbox(x), unbox(y)) ? y : x;
}

using namespace Classes;
KIV_EQ_RECORD(Eq_BigNat, Eq_BigNat_op_eq_eq, Eq_BigNat_op_slash_eq);
KIV_ORD_RECORD(Ord_BigNat, Eq_BigNat, Ord_BigNat_compare, Ord_BigNat_op_lt, Ord_BigNat_op_lt_eq,
               Ord_BigNat_op_gt, Ord_BigNat_op_gt_eq, Ord_BigNat_max, Ord_BigNat_min);

// Defines a function value for each operation in the header's list.
KIV_BIGNAT_FUNCTIONS(KIV_ARITH_DEFINE_FUN_VALUE)

}  // namespace Kiv::Num::BigNat
