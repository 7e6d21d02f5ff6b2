// Limb arrays and the BigNat representation: validity, shared constants and identity by address,
// construction, conversion, comparison and the class records.
#include <gtest/gtest.h>

#include <vector>

#include "Kiv/Classes.hpp"
#include "Kiv/Num/BigNat.hpp"
#include "kiv/kiv.hpp"

namespace {

using namespace Kiv::Num::BigNat;
using namespace Kiv::Num::WordArray;
using Kiv::Num::kAnswer;
using Kiv::Num::kNoAnswer;
using Limbs = std::vector<uint64_t>;
// kMax is 2^64 − 1, the largest limb value; adding one to it or borrowing below zero forces a
// carry or borrow into the next limb.
constexpr uint64_t kMax = ~uint64_t(0);

// Copies l limb for limb into a fresh word array of exactly l.size() limbs, least significant
// first, and does no trimming. Tests can therefore pass arrays with zero top limbs, such as {5,
// 0}, which bigNatCheck_h rejects.
Ref nat(const Limbs& l) {
  Ref a = newWordArray_h(int64_t(l.size()));
  std::copy(l.begin(), l.end(), limbs(a));
  return a;
}
// Reads wordArraySize_h(a) limbs from limbs(a) in memory order, so the result compares directly
// against the least-significant-first vectors given to nat.
Limbs limbs_of(Ref a) { return Limbs(limbs(a), limbs(a) + wordArraySize_h(a)); }
// Builds a raw byte array of n bytes, each set to fill. It makes arrays whose length need not be a
// whole number of limbs.
Ref bytes(size_t n, uint8_t fill) {
  Ref a = rts::new_byte_array(n);
  std::memset(rts::byte_array_contents(a), fill, n);
  return a;
}
// Builds a list in the order given. The cases below show bigNatFromWordList reading it most
// significant word first: {3, 2, 1} becomes limbs {1, 2, 3}.
Ref word_list(const Limbs& ws) { return kiv::make_list(ws, kiv::make_word); }

TEST(BigNatRepr, ValidityAndZeroOfAnyShortSize) {
  EXPECT_EQ(bigNatCheck_h(bigNatZero_h()), 1);
  EXPECT_EQ(bigNatCheck_h(bigNatOne_h()), 1);
  // Arrays of 0 to 7 bytes hold no whole limb. Filling them with 0xff shows that their bytes are
  // ignored and each one is a valid zero in every query.
  for (size_t n = 0; n < 8; n++) {
    Ref z = bytes(n, 0xff);  // 1 to 7 bytes are zero whatever they hold
    EXPECT_EQ(bigNatCheck_h(z), 1) << n;
    EXPECT_EQ(bigNatIsZero_h(z), 1) << n;
    EXPECT_EQ(bigNatSize_h(z), 0) << n;
    EXPECT_EQ(bigNatToWord_h(z), 0u) << n;
    EXPECT_EQ(bigNatCompare(z, bigNatZero_h()), Kiv::Types::EQ) << n;
    EXPECT_EQ(bigNatEq_h(z, bigNatZero_h()), 1) << n;
    EXPECT_EQ(rts::eval(bigNatToWordList(z)), Kiv::Types::Nil) << n;
  }
  EXPECT_EQ(bigNatCheck_h(bytes(12, 1)), 0);
  // {5, 0} has a zero most significant limb and fails the check. {0, 5} has its zero only at the
  // bottom and passes. bigNatCheck is the boxed form and reports False where bigNatCheck_h gives
  // 0.
  EXPECT_EQ(bigNatCheck_h(nat({5, 0})), 0);
  EXPECT_EQ(bigNatCheck_h(nat({0, 5})), 1);
  EXPECT_EQ(bigNatCheck(nat({5, 0})), Kiv::Types::False);
}

TEST(BigNatRepr, SharedConstantsAreOneObjectEach) {
  // Zero is the empty array and one is the single limb 1.
  EXPECT_EQ(limbs_of(bigNatZero_h()), Limbs{});
  EXPECT_EQ(limbs_of(bigNatOne_h()), Limbs{1});
  // Evaluating the boxed constants gives objects whose field 0 is the very array the unboxed
  // constant returns. EXPECT_EQ on Ref compares identity here.
  EXPECT_EQ(rts::field(rts::eval(bigNatZero).obj(), 0), bigNatZero_h());
  EXPECT_EQ(rts::field(rts::eval(bigNatOne).obj(), 0), bigNatOne_h());
  // Every zero and one made from words is the shared array.
  EXPECT_EQ(bigNatFromWord_h(0), bigNatZero_h());
  EXPECT_EQ(bigNatFromWord_h(1), bigNatOne_h());
  EXPECT_EQ(bigNatFromAbsInt_h(0), bigNatZero_h());
  // bigNatFromAbsInt_h takes the magnitude, so −1 gives the shared one.
  EXPECT_EQ(bigNatFromAbsInt_h(-1), bigNatOne_h());
  EXPECT_EQ(bigNatFromWord2_h(0, 0), bigNatZero_h());
  // Bit 0 is 2^0 = 1, so the shared one comes back.
  EXPECT_EQ(bigNatBit_h(0), bigNatOne_h());
  // Zero words in the list are dropped, and an empty list yields the shared zero.
  EXPECT_EQ(bigNatFromWordList(word_list({0, 0})), bigNatZero_h());
  EXPECT_EQ(bigNatFromWordList(word_list({})), bigNatZero_h());
  // Both of the two limbs read are zero, so the trimmed result is empty and the shared zero is
  // returned.
  EXPECT_EQ(bigNatFromWordArray_h(nat({0, 0}), 2), bigNatZero_h());
}

TEST(BigNatRepr, Construction) {
  // Each case pairs a constructed value with its expected limbs, least significant first. Every
  // result must also pass bigNatCheck_h, so none may keep a zero top limb.
  struct Case {
    const char* what;
    Ref got;
    Limbs want;
  };
  // Worked values: fromWord2(1, 0) is 2^64 = {0, 1}. fromAbsInt(INT64_MIN) is 2^63, which fits a
  // limb but not an int64. fromWordArray with count 2 reads {5, 0} and trims it to {5}. bit 130 =
  // 2·64 + 2 sets bit 2 of limb 2, giving 4.
  const Case cases[] = {
      {"fromWord2 0 5", bigNatFromWord2_h(0, 5), {5}},
      {"fromWord2 1 0", bigNatFromWord2_h(1, 0), {0, 1}},
      {"fromAbsInt min", bigNatFromAbsInt_h(INT64_MIN), {uint64_t(1) << 63}},
      {"fromAbsInt -7", bigNatFromAbsInt_h(-7), {7}},
      {"fromWordList", bigNatFromWordList(word_list({0, 0, 7, 0})), {0, 7}},
      {"fromWordListUnsafe", bigNatFromWordListUnsafe(word_list({3, 2, 1})), {1, 2, 3}},
      {"fromWordArray 2", bigNatFromWordArray_h(nat({5, 0, 9}), 2), {5}},
      {"fromWordArray 1 of 12 bytes", bigNatFromWordArray_h(bytes(12, 1), 1), {0x0101010101010101}},
      {"bit 64", bigNatBit_h(64), {0, 1}},
      {"bit 63", bigNatBit_h(63), {uint64_t(1) << 63}},
      {"bit 130", bigNatBit_h(130), {0, 0, 4}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(limbs_of(c.got), c.want) << c.what;
    EXPECT_EQ(bigNatCheck_h(c.got), 1) << c.what;
  }
  // The whole trimmed array is returned itself, never copied.
  Ref a = nat({5, 0, 9});
  // The top limb 9 is nonzero, so nothing is trimmed. The unboxed form returns a itself, and the
  // boxed form stores that same array in field 0.
  EXPECT_EQ(bigNatFromWordArray_h(a, 3), a);
  Ref boxed = bigNatFromWordArray(a, 3);
  EXPECT_EQ(rts::field(rts::eval(boxed).obj(), 0), a);
}

TEST(BigNatRepr, ConversionAndPredicates) {
  // {0, 4} is 4·2^64 = 2^66, giving exponent 66. {1, 4} has an extra low bit and {0, 6} a top limb
  // that is not a power of two, so neither answers. Zero has no exponent, and one is 2^0.
  EXPECT_EQ(bigNatIsPowerOf2_h(nat({0, 4})), std::make_tuple(kAnswer, uint64_t(66)));
  EXPECT_EQ(std::get<0>(bigNatIsPowerOf2_h(nat({1, 4}))), kNoAnswer);
  EXPECT_EQ(std::get<0>(bigNatIsPowerOf2_h(nat({0, 6}))), kNoAnswer);
  EXPECT_EQ(std::get<0>(bigNatIsPowerOf2_h(bigNatZero_h())), kNoAnswer);
  EXPECT_EQ(bigNatIsPowerOf2_h(bigNatOne_h()), std::make_tuple(kAnswer, uint64_t(0)));
  // bigNatToWordMaybe_h answers only for values below 2^64. {0, 1} is 2^64 and gets no answer.
  EXPECT_EQ(bigNatToWordMaybe_h(bigNatZero_h()), std::make_tuple(kAnswer, uint64_t(0)));
  EXPECT_EQ(bigNatToWordMaybe_h(nat({kMax})), std::make_tuple(kAnswer, kMax));
  EXPECT_EQ(std::get<0>(bigNatToWordMaybe_h(nat({0, 1}))), kNoAnswer);
  // bigNatToWord_h keeps only the least significant limb. bigNatToInt_h reads that limb as signed,
  // so kMax becomes −1.
  EXPECT_EQ(bigNatToWord_h(nat({5, 9})), 5u);
  EXPECT_EQ(bigNatToInt_h(nat({kMax, 9})), -1);
  EXPECT_EQ(bigNatIsTwo_h(nat({2})), 1);
  // {1, 1} is 2^64 + 1. Its low limb alone would look like one.
  EXPECT_EQ(bigNatIsOne_h(nat({1, 1})), 0);
  EXPECT_EQ(kiv::to_word(bigNatIndex(nat({5, 9}), 1)), 9u);
  EXPECT_EQ(kiv::to_vector(bigNatToWordList(nat({1, 2, 3})), kiv::to_word), (Limbs{3, 2, 1}));
  // bigNatEncodeDouble_h(x, e) gives x·2^e. Zero stays 0 even with exponent 5000, 2^64·2^−64 = 1,
  // and 3·2^−1 = 1.5.
  EXPECT_EQ(bigNatEncodeDouble_h(bigNatZero_h(), 5000), 0.0);
  EXPECT_EQ(bigNatEncodeDouble_h(nat({0, 1}), -64), 1.0);
  EXPECT_EQ(bigNatEncodeDouble_h(nat({3}), -1), 1.5);
}

TEST(BigNatRepr, TheWordListIsLazy) {
  // The evaluated list is a cons cell. Its head and tail fields stay unevaluated until read, and
  // forcing the head yields 3, the most significant limb.
  Ref list = rts::eval(bigNatToWordList(nat({1, 2, 3})));
  // Head and tail are suspended until demanded.
  EXPECT_FALSE(rts::field(list.obj(), 0).evaluated());
  EXPECT_FALSE(rts::field(list.obj(), 1).evaluated());
  EXPECT_EQ(kiv::to_word(rts::field(list.obj(), 0)), 3u);
}

TEST(BigNatRepr, Comparison) {
  struct Case {
    Limbs a, b;
    // cmp is −1, 0 or 1, and ord[cmp + 1] maps it to LT, EQ or GT.
    int cmp;
  };
  // Longer trimmed arrays are larger whatever their low limbs: {0, 1} = 2^64 exceeds {kMax}.
  // Arrays of equal length are decided at the highest differing limb, so {1, 2, 3} < {1, 2, 4}.
  const Case cases[] = {
      {{}, {}, 0},          {{}, {1}, -1},       {{0, 1}, {kMax}, 1}, {{5, 1}, {4, 1}, 1},
      {{4, 1}, {5, 1}, -1}, {{7, 7}, {7, 7}, 0}, {{kMax}, {1}, 1},    {{1, 2, 3}, {1, 2, 4}, -1},
  };
  const Ref ord[] = {Kiv::Types::LT, Kiv::Types::EQ, Kiv::Types::GT};
  for (const Case& c : cases) {
    Ref a = nat(c.a), b = nat(c.b);
    EXPECT_EQ(bigNatCompare(a, b), ord[c.cmp + 1]);
    EXPECT_EQ(bigNatEq_h(a, b), c.cmp == 0);
    EXPECT_EQ(bigNatNe_h(a, b), c.cmp != 0);
    EXPECT_EQ(bigNatLt_h(a, b), c.cmp < 0);
    EXPECT_EQ(bigNatLe_h(a, b), c.cmp <= 0);
    EXPECT_EQ(bigNatGt_h(a, b), c.cmp > 0);
    EXPECT_EQ(bigNatGe_h(a, b), c.cmp >= 0);
  }
  struct WordCase {
    Limbs a;
    uint64_t w;
    int cmp;
  };
  // {0, 1} = 2^64 exceeds every word, including kMax.
  const WordCase word_cases[] = {{{}, 0, 0},  {{}, 1, -1},  {{0, 1}, kMax, 1},
                                 {{5}, 5, 0}, {{5}, 6, -1}, {{5}, 4, 1}};
  for (const WordCase& c : word_cases) {
    Ref a = nat(c.a);
    EXPECT_EQ(bigNatCompareWord_h(a, c.w), ord[c.cmp + 1]);
    EXPECT_EQ(bigNatEqWord_h(a, c.w), c.cmp == 0);
    EXPECT_EQ(bigNatGtWord_h(a, c.w), c.cmp > 0);
    EXPECT_EQ(bigNatLeWord_h(a, c.w), c.cmp <= 0);
  }
}

TEST(BigNatRepr, ClassRecordsReturnTheirArguments) {
  // x and y are distinct arrays with equal limbs, so Eq_BigNat compares values and not addresses.
  // z = 8 is less than x = 2^64 + 7.
  Ref x = BN_h(nat({7, 1})), y = BN_h(nat({7, 1})), z = BN_h(nat({8}));
  using namespace Kiv::Classes;
  EXPECT_EQ(rts::apply(op_eq_eq(Eq_BigNat), x, y), Kiv::Types::True);
  EXPECT_EQ(rts::apply(op_slash_eq(Eq_BigNat), x, z), Kiv::Types::True);
  EXPECT_EQ(rts::apply(compare(Ord_BigNat), z, x), Kiv::Types::LT);
  EXPECT_EQ(rts::apply(op_gt_eq(Ord_BigNat), x, y), Kiv::Types::True);
  // The Ord record's superclass selector yields the Eq record itself.
  EXPECT_EQ(S_p1Ord(Ord_BigNat), Eq_BigNat);
  // On a tie max gives its second argument and min its first.
  EXPECT_EQ(rts::apply(max(Ord_BigNat), x, y), y);
  EXPECT_EQ(rts::apply(min(Ord_BigNat), x, y), x);
  EXPECT_EQ(rts::apply(max(Ord_BigNat), z, x), x);
  EXPECT_EQ(rts::apply(min(Ord_BigNat), z, x), z);
}

TEST(WordArray, InPlaceArithmeticAndTrimming) {
  // [2^64 − 1, 2^64 − 1] + 1 = [0, 0, 1]; [5, 7] + 1 = [6, 7] in an array shrunk to two limbs.
  Ref a = newWordArray_h(3);
  mwaInitArrayPlusWord(a, nat({kMax, kMax}), 1);
  EXPECT_EQ(limbs_of(a), (Limbs{0, 0, 1}));
  a = newWordArray_h(3);
  mwaInitArrayPlusWord(a, nat({5, 7}), 1);
  EXPECT_EQ(limbs_of(a), (Limbs{6, 7}));
  a = newWordArray_h(3);
  // The carry stops at limb 1: kMax + 1 wraps to 0 and 7 becomes 8.
  mwaInitArrayPlusWord(a, nat({kMax, 7}), 1);
  EXPECT_EQ(limbs_of(a), (Limbs{0, 8}));

  Ref s = nat({0});
  EXPECT_EQ(mwaSubInplaceWord_h(s, 0, 1), 0);  // the borrow runs off the array
  EXPECT_EQ(limbs_of(s), Limbs{kMax});
  s = nat({0, 0, 1});
  // The borrow passes through two limbs and is absorbed by the 1. The result [kMax, kMax, 0] is
  // left untrimmed and the call returns 1.
  EXPECT_EQ(mwaSubInplaceWord_h(s, 0, 1), 1);
  EXPECT_EQ(limbs_of(s), (Limbs{kMax, kMax, 0}));
  s = nat({5, 5, 5});
  // Starting at offset 1, the limbs [5, 5] mean 5·2^64 + 5, which is less than [1, 6] = 6·2^64 +
  // 1, so the subtraction underflows and returns 0.
  EXPECT_EQ(mwaSubInplaceArray(s, 1, nat({1, 6})), 0);
  s = nat({5, 5, 5});
  // [5, 5] − [5, 5] at offset 1 leaves zeros, which the trim removes, leaving only limb 0.
  mwaSubInplaceArrayTrim(s, 1, nat({5, 5}));
  EXPECT_EQ(limbs_of(s), Limbs{5});
  s = nat({kMax, kMax, 0});
  // The carry from two kMax limbs lands in the spare third limb.
  mwaAddInplaceArray(s, 0, nat({1}));
  EXPECT_EQ(limbs_of(s), (Limbs{0, 0, 1}));

  // t has two zero limbs on top. mwaClz counts them, and trimming removes only those, keeping the
  // inner zeros.
  Ref t = nat({1, 0, 0, 2, 0, 0});
  EXPECT_EQ(mwaClz(t), 2);
  EXPECT_EQ(mwaClzAt(t, 2), 2);
  mwaTrimZeroes_h(t);
  EXPECT_EQ(limbs_of(t), (Limbs{1, 0, 0, 2}));
  Ref w = nat({1, 2, 3});
  // Writing 0 as the most significant limb drops that limb. Writing 9 replaces the current top
  // limb 2.
  mwaWriteMostSignificant(w, 0);
  EXPECT_EQ(limbs_of(w), (Limbs{1, 2}));
  mwaWriteMostSignificant(w, 9);
  EXPECT_EQ(limbs_of(w), (Limbs{1, 9}));
  // Indexes past the end and negative indexes both read as 0.
  EXPECT_EQ(mwaReadOrZero(w, 2), 0u);
  EXPECT_EQ(mwaReadOrZero(w, -1), 0u);
  // The action returns 0, and the result carries no answer.
  auto none = withNewWordArrayTrimmedMaybe_h(2, [](Ref) { return int64_t(0); });
  EXPECT_EQ(std::get<0>(none), kNoAnswer);
}

TEST(WordArray, Comparisons) {
  const Ref ord[] = {Kiv::Types::LT, Kiv::Types::EQ, Kiv::Types::GT};
  // wordArrayCompareMSWords compares the top words only. [1, 2] and [2] both end in 2 and compare
  // equal despite their lengths, while the empty array is below [1].
  EXPECT_EQ(wordArrayCompareMSWords(nat({1, 2}), nat({2})), ord[1]);
  EXPECT_EQ(wordArrayCompareMSWords(nat({9}), nat({1, 2})), ord[2]);
  EXPECT_EQ(wordArrayCompareMSWords(nat({}), nat({1})), ord[0]);
  EXPECT_EQ(wordArrayCompareMSWords(nat({}), nat({})), ord[1]);
  // The cases fit comparing a's limbs above the first k, trimmed, against b. With k = 1, [5, 0]
  // trims to [5], which equals [5], and [5, 1] is greater. With k = 2, [1] is less than [5, 1].
  // With k = 0, [9, 5] is less than [9, 6].
  EXPECT_EQ(mwaTrimCompare(1, nat({9, 5, 0}), nat({5})), ord[1]);
  EXPECT_EQ(mwaTrimCompare(1, nat({9, 5, 1}), nat({5})), ord[2]);
  EXPECT_EQ(mwaTrimCompare(2, nat({9, 5, 1}), nat({5, 1})), ord[0]);
  EXPECT_EQ(mwaTrimCompare(0, nat({9, 5}), nat({9, 6})), ord[0]);
}

}  // namespace
