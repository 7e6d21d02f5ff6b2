// Arrays: card tables and header kinds, copies and clones, small arrays, byte arrays that stay put,
// aligned and resized byte arrays, and the errors of bad sizes and ranges.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.hpp"

namespace {

using fixtures::box;
using fixtures::unbox;
using rts::Ref;

// The closure type from the object's info table, read with relaxed ordering; tests compare it with
// the CLEAN, DIRTY and FROZEN kinds to see what a write, copy or freeze did to the header.
uint32_t kind(Ref a) { return a.obj()->info_relaxed()->type(); }

// Copies the card bytes out, card_bytes(p->ptrs) of them, so a test compares the whole table by
// value; an array of 300 elements gives three bytes.
std::vector<uint8_t> cards(Ref a) {
  rts::ArrPtrs* p = rts::arr_ptrs(a);
  return {p->cards(), p->cards() + rts::card_bytes(p->ptrs)};
}

// Reads every element in index order and unboxes it, so it suits only arrays whose elements are
// all boxed integers.
std::vector<int64_t> boxes(Ref a) {
  std::vector<int64_t> v;
  for (int64_t i = 0; i < rts::array_size(a); i++) v.push_back(unbox(rts::read_array(a, i)));
  return v;
}

// Element i holds box(i); the writes after new_array leave the header DIRTY, which the error test
// at the end relies on.
Ref numbered_array(int64_t n) {
  Ref a = rts::new_array(n, fixtures::nil);
  for (int64_t i = 0; i < n; i++) rts::write_array(a, i, box(i));
  return a;
}

TEST(Array, AWriteMakesTheHeaderDirtyAndMarksOnlyTheCardOfItsGroup) {
  struct Case {
    int64_t size, index;
    std::vector<uint8_t> cards;
  };
  // Each card covers a group of 128 elements: 300 elements need three cards and index 255 lies in
  // card 1 (255 / 128); with 129 elements index 127 is the last of card 0 and 128 the first of
  // card 1; 1024 elements need eight cards and index 1023 is in the last.
  const Case cases[] = {
      {300, 255, {0, 1, 0}}, {129, 127, {1, 0}}, {129, 128, {0, 1}},
      {128, 127, {1}},       {1, 0, {1}},        {1024, 1023, {0, 0, 0, 0, 0, 0, 0, 1}},
  };
  // A fresh array starts CLEAN with every card zero; one write must flip the header to DIRTY and
  // set exactly one card byte.
  for (const Case& c : cases) {
    Ref a = rts::new_array(c.size, fixtures::nil);
    EXPECT_EQ(kind(a), rts::MUT_ARR_PTRS_CLEAN);
    EXPECT_EQ(cards(a), std::vector<uint8_t>(c.cards.size(), 0)) << c.size;
    rts::write_array(a, c.index, box(7));
    EXPECT_EQ(kind(a), rts::MUT_ARR_PTRS_DIRTY);
    EXPECT_EQ(cards(a), c.cards) << c.size << " at " << c.index;
    EXPECT_EQ(unbox(rts::read_array(a, c.index)), 7);
  }
}

TEST(Array, TheLayoutIsCountSizeElementsThenWholeWordsOfCards) {
  Ref a = rts::new_array(300, fixtures::nil);
  // Word 0 of the payload is the element count, word 1 the words of elements and cards together,
  // and element i follows at word 2 + i.
  const rts::Word* w = rts::payload(a.obj());
  EXPECT_EQ(w[0], 300u);
  EXPECT_EQ(w[1], 300u + 1);  // three card bytes take one word
  EXPECT_EQ(Ref{w[2 + 299]}, fixtures::nil);
  // An empty array has no cards, so its size word is 0; 1025 elements need nine cards, which round
  // up to two words.
  EXPECT_EQ(rts::payload(rts::new_array(0, fixtures::nil).obj())[1], 0u);
  EXPECT_EQ(rts::card_words(1025), 2u);
}

// Raises if it is ever evaluated, so the test below fails with an exception if storing or reading
// an element forced it.
Ref overflowing() { rts::raise_overflow(); }

TEST(Array, ElementsAreStoredAndReadUnevaluated) {
  Ref lazy = rts::thunk<overflowing>();
  Ref a = rts::new_array(3, lazy);
  rts::write_array(a, 1, lazy);
  EXPECT_EQ(rts::read_array(a, 0), lazy);
  EXPECT_EQ(rts::read_array(a, 1), lazy);
}

TEST(Array, FreezingInPlaceKeepsTheObjectAndThawingMakesItDirty) {
  Ref a = numbered_array(5);
  // Freezing in place returns the same object, and the dirtiness left by numbered_array's writes
  // carries into FROZEN_DIRTY; thawing gives DIRTY again.
  Ref frozen = rts::unsafe_freeze_array(a);
  EXPECT_EQ(frozen, a);
  EXPECT_EQ(kind(a), rts::MUT_ARR_PTRS_FROZEN_DIRTY);
  EXPECT_EQ(boxes(frozen), (std::vector<int64_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(rts::unsafe_thaw_array(frozen), a);
  EXPECT_EQ(kind(a), rts::MUT_ARR_PTRS_DIRTY);

  Ref s = rts::new_small_array(2, fixtures::nil);
  EXPECT_EQ(rts::unsafe_freeze_small_array(s), s);
  EXPECT_EQ(kind(s), rts::SMALL_MUT_ARR_PTRS_FROZEN_DIRTY);
  rts::unsafe_thaw_small_array(s);
  EXPECT_EQ(kind(s), rts::SMALL_MUT_ARR_PTRS_DIRTY);
}

TEST(Array, CopiesWithinOneArrayBehaveAsMemmoveAndMarkTheDestinationCards) {
  // Forward and backward overlap, boxed and small.
  Ref a = numbered_array(300);
  // Source offset 0, destination offset 1, four elements: elements 0..3 land on 1..4, giving 0 0 1
  // 2 3 5, which a copy starting at the low end would not produce since the destination lies above
  // the source.
  rts::copy_mutable_array(a, 0, a, 1, 4);
  // Here the destination lies below the source: elements 201..299 move to 200..298, so got[200] is
  // 201 and got[298] is 299.
  rts::copy_mutable_array(a, 201, a, 200, 99);
  std::vector<int64_t> got = boxes(a);
  EXPECT_EQ(std::vector<int64_t>(got.begin(), got.begin() + 6),
            (std::vector<int64_t>{0, 0, 1, 2, 3, 5}));
  EXPECT_EQ(got[200], 201);
  EXPECT_EQ(got[298], 299);

  Ref fresh = rts::new_array(300, box(-1));
  // Ten elements land on 250..259, which straddle card 1 (128..255) and card 2 (256..299), hence
  // cards 0 1 1; elements 249 and 260 keep -1.
  rts::copy_array(a, 0, fresh, 250, 10);
  EXPECT_EQ(kind(fresh), rts::MUT_ARR_PTRS_DIRTY);
  EXPECT_EQ(cards(fresh), (std::vector<uint8_t>{0, 1, 1}));
  EXPECT_EQ(unbox(rts::read_array(fresh, 249)), -1);
  EXPECT_EQ(unbox(rts::read_array(fresh, 260)), -1);

  Ref s = rts::new_small_array(5, fixtures::nil);
  for (int64_t i = 0; i < 5; i++) rts::write_small_array(s, i, box(i + 1));
  // The small array holds 1..5; shifting elements 0..3 up by one gives 1 1 2 3 4, that is max(i,
  // 1) at index i.
  rts::copy_small_mutable_array(s, 0, s, 1, 4);
  for (int64_t i = 0; i < 5; i++)
    EXPECT_EQ(unbox(rts::read_small_array(s, i)), std::max<int64_t>(i, 1));
}

TEST(Array, ClonesFreezesAndThawsCopyTheRangeIntoAFreshArrayOfTheirKind) {
  Ref a = numbered_array(10);
  struct Case {
    const char* name;
    Ref (*make)(Ref, int64_t, int64_t);
    uint32_t kind;
  };
  const Case cases[] = {
      {"clone", rts::clone_array, rts::MUT_ARR_PTRS_FROZEN_CLEAN},
      {"clone mutable", rts::clone_mutable_array, rts::MUT_ARR_PTRS_CLEAN},
      {"freeze", rts::freeze_array, rts::MUT_ARR_PTRS_FROZEN_CLEAN},
      {"thaw", rts::thaw_array, rts::MUT_ARR_PTRS_CLEAN},
  };
  for (const Case& c : cases) {
    // Offset 3 and count 4 select elements 3..6 into a new object of the case's kind; four
    // elements fit in one card, which starts clear.
    Ref b = c.make(a, 3, 4);
    EXPECT_NE(b.obj(), a.obj()) << c.name;
    EXPECT_EQ(kind(b), c.kind) << c.name;
    EXPECT_EQ(boxes(b), (std::vector<int64_t>{3, 4, 5, 6})) << c.name;
    EXPECT_EQ(cards(b), std::vector<uint8_t>{0}) << c.name;
  }
  Ref s = rts::new_small_array(4, box(9));
  // Two elements from offset 1; an empty range from offset 0 still yields a fresh small array of
  // the CLEAN kind.
  Ref t = rts::clone_small_array(s, 1, 2);
  EXPECT_EQ(kind(t), rts::SMALL_MUT_ARR_PTRS_FROZEN_CLEAN);
  EXPECT_EQ(rts::small_array_size(t), 2);
  EXPECT_EQ(kind(rts::thaw_small_array(s, 0, 0)), rts::SMALL_MUT_ARR_PTRS_CLEAN);
}

TEST(Array, CompareAndSwapStoresOnlyOverTheExpectedReference) {
  Ref a = numbered_array(200);
  Ref old = rts::read_array(a, 150);
  Ref other = box(150);  // equal, but another object
  Ref fresh = box(-5);
  // The swap compares references, not values: box(150) holds the same number as element 150 but is
  // another object, so the swap fails with 1 and hands back the element that is there.
  auto [failed, found] = rts::cas_array(a, 150, other, fresh);
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(found, old);
  // With the element itself as the expected value the swap succeeds with 0 and returns the new
  // reference; index 150 falls in card 1, which the store marks.
  auto [failed2, stored] = rts::cas_array(a, 150, old, fresh);
  EXPECT_EQ(failed2, 0);
  EXPECT_EQ(stored, fresh);
  EXPECT_EQ(rts::read_array(a, 150), fresh);
  EXPECT_EQ(cards(a)[1], 1);

  Ref s = rts::new_small_array(3, old);
  EXPECT_EQ(std::get<0>(rts::cas_small_array(s, 2, old, fresh)), 0);
  EXPECT_EQ(rts::read_small_array(s, 2), fresh);
  EXPECT_EQ(kind(s), rts::SMALL_MUT_ARR_PTRS_DIRTY);
}

TEST(Array, SmallArraysShrinkInPlaceAndMarkNoCards) {
  Ref s = rts::new_small_array(6, fixtures::nil);
  EXPECT_EQ(kind(s), rts::SMALL_MUT_ARR_PTRS_CLEAN);
  const rts::Word* w = rts::payload(s.obj());
  rts::write_small_array(s, 5, box(1));
  EXPECT_EQ(kind(s), rts::SMALL_MUT_ARR_PTRS_DIRTY);
  EXPECT_EQ(w[0], 6u);
  // The object stays where it is, so w, taken before, still points at its payload; the size word
  // drops to 2 and the slot of the cut-off element 5 must read zero.
  rts::shrink_small_array(s, 2);
  EXPECT_EQ(rts::small_array_size(s), 2);
  EXPECT_EQ(w[1 + 5], 0u) << "a cut-off element stays reachable";
}

/*
 * ---- Byte arrays --------------------------------------------------------------------------------
 */
TEST(ByteArray, ShrinkingKeepsTheAddressAndResizingKeepsTheContents) {
  Ref a = rts::new_byte_array(100);
  uint8_t* at = rts::byte_array_contents(a);
  for (int i = 0; i < 100; i++) at[i] = uint8_t(i);
  // Shrinking to 8 bytes leaves the contents pointer unchanged.
  rts::shrink_byte_array(a, 8);
  EXPECT_EQ(rts::byte_array_size(a), 8u);
  EXPECT_EQ(rts::byte_array_contents(a), at);

  // Growing within the block's room keeps the array; beyond it, a copy holds the old contents.
  Ref same = rts::resize_byte_array(a, 9);
  EXPECT_EQ(same, a);
  Ref big = rts::resize_byte_array(a, 1 << 20);
  EXPECT_EQ(rts::byte_array_size(big), size_t(1) << 20);
  // All nine bytes read 0..8, byte 8 included, though the shrink to 8 had cut it off before the
  // two resizes.
  for (int i = 0; i < 9; i++) ASSERT_EQ(rts::byte_array_contents(big)[i], i);
  // Resizing to a smaller size returns the same object with the new size.
  Ref smaller = rts::resize_byte_array(big, 3);
  EXPECT_EQ(smaller, big);
  EXPECT_EQ(rts::byte_array_size(big), 3u);
}

// An array from scanned memory is a byte array like any other: its header, a zeroed tail, the
// operations on byte arrays, and contents that survive collections among many allocations.
TEST(ByteArray, ScannedArraysAreOrdinaryByteArrays) {
  // Sizes around the word boundary: for n = 9 the loop checks (n + 7) / 8 * 8 = 16 bytes, so the
  // unused tail of the last word must be zero too.
  for (size_t n : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(9), size_t(100)}) {
    rts::Root a(rts::new_scanned_byte_array(n));
    EXPECT_EQ(rts::closure_type(a.get()), rts::ARR_WORDS) << n;
    EXPECT_EQ(rts::byte_array_size(a.get()), n);
    uint8_t* at = rts::byte_array_contents(a.get());
    for (size_t i = 0; i < (n + 7) / 8 * 8; i++) ASSERT_EQ(at[i], 0) << n << " byte " << i;
    for (size_t i = 0; i < n; i++) at[i] = uint8_t('a' + i % 26);
    // Many allocations and a collection must neither move the array, since at is read again
    // afterwards, nor disturb its bytes; the array is held by a Root throughout.
    for (int k = 0; k < 2000; k++) (void)rts::new_scanned_byte_array(n);
    rts::collect();
    for (size_t i = 0; i < n; i++) ASSERT_EQ(at[i], uint8_t('a' + i % 26)) << n << " byte " << i;
    Ref bigger = rts::resize_byte_array(a.get(), int64_t(n) + 64);
    for (size_t i = 0; i < n; i++) ASSERT_EQ(rts::byte_array_contents(bigger)[i], at[i]);
  }
}

TEST(ByteArray, AlignedArraysAreAlignedAndLiveAsLongAsAHeapReferenceToThemDoes) {
  constexpr int kSizes = 13;  // alignments 1 .. 4096
  Ref holder = rts::new_array(kSizes * 4, fixtures::nil);
  // Made in a frame of its own, so only the holder refers to them afterwards.
  [&]() __attribute__((noinline)) {
    for (int k = 0; k < kSizes * 4; k++) {
      // Thirteen alignments in turn, four sizes each: k = 14 asks alignment 2 and 24 + 1000 bytes;
      // each array is filled with the byte value k so a mixed-up array shows.
      int64_t align = int64_t(1) << (k % kSizes), size = 24 + 1000 * (k / kSizes);
      Ref b = rts::new_aligned_pinned_byte_array(size, align);
      ASSERT_EQ(reinterpret_cast<uintptr_t>(rts::byte_array_contents(b)) % align, 0u) << align;
      ASSERT_EQ(rts::byte_array_size(b), size_t(size));
      std::memset(rts::byte_array_contents(b), k, size_t(size));
      rts::write_array(holder, k, b);
    }
  }
  ();
  // Three rounds of collection and unrelated allocation; afterwards every array, reached only
  // through holder, must still hold k in every byte.
  for (int round = 0; round < 3; round++) {
    rts::collect();
    for (int i = 0; i < 5000; i++) (void)rts::new_byte_array(size_t(i % 5000));
  }
  for (int k = 0; k < kSizes * 4; k++) {
    Ref b = rts::read_array(holder, k);
    std::string expect(rts::byte_array_size(b), char(k));
    ASSERT_EQ(std::memcmp(rts::byte_array_contents(b), expect.data(), expect.size()), 0) << k;
  }
}

TEST(ByteArray, CCodeUsesTheContentsWhileCollectionsRun) {
  // Pinned and held by a Root; its address, read once before the thread starts, must stay the same
  // across every collection below.
  rts::Root kept(rts::new_pinned_byte_array(1 << 16));
  uint8_t* bytes = rts::byte_array_contents(kept.get());
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  // A thread the run-time layer never hears of: plain C code holding the address.
  std::thread c_code([&] {
    for (uint8_t round = 0; !done.load(); round++) {
      std::memset(bytes, round, 1 << 16);
      // Checks every 4093rd byte, seventeen in all, against the round just written; a move or
      // reuse of the memory would count as bad.
      for (int i = 0; i < (1 << 16); i += 4093)
        if (bytes[i] != round) bad++;
    }
  });
  for (int i = 0; i < 20; i++) {
    for (int j = 0; j < 20000; j++) (void)rts::new_byte_array(64);
    rts::collect();
    ASSERT_EQ(rts::byte_array_contents(kept.get()), bytes);
  }
  done = true;
  c_code.join();
  EXPECT_EQ(bad, 0);
}

/*
 * ---- Bad sizes, counts and ranges ---------------------------------------------------------------
 * Each raises InvalidArgument naming the operation, before anything is allocated or written.
 */
TEST(ArrayErrors, BadSizesAndRangesRaiseAndWriteNothing) {
  Ref a = numbered_array(10);
  Ref s = rts::new_small_array(4, box(0));
  Ref b = rts::new_byte_array(16);
  std::memset(rts::byte_array_contents(b), 0x11, 16);
  struct Case {
    std::function<void()> call;
    std::string message;
  };
  // Each message names the primitive and the bad value; 2^61 elements and INT64_MAX bytes count as
  // too large, size_t(-1) is reported as the negative size -1, and an alignment must be a power of
  // two no larger than 4096.
  const Case cases[] = {
      {[] { rts::new_array(-1, fixtures::nil); }, "newArray#: negative element count -1"},
      {[] { rts::new_array(int64_t(1) << 61, fixtures::nil); },
       "newArray#: element count 2305843009213693952 is too large"},
      {[] { rts::new_small_array(-3, fixtures::nil); },
       "newSmallArray#: negative element count -3"},
      {[] { (void)rts::new_byte_array(size_t(-1)); }, "newByteArray#: negative size -1"},
      {[] { rts::new_pinned_byte_array(INT64_MAX); },
       "newPinnedByteArray#: size 9223372036854775807 is too large"},
      {[] { rts::new_aligned_pinned_byte_array(-8, 8); },
       "newAlignedPinnedByteArray#: negative size -8"},
      {[] { rts::new_aligned_pinned_byte_array(8, 24); },
       "newAlignedPinnedByteArray#: alignment 24 is not a power of two"},
      {[] { rts::new_aligned_pinned_byte_array(8, 0); },
       "newAlignedPinnedByteArray#: alignment 0 is not a power of two"},
      {[] { rts::new_aligned_pinned_byte_array(8, 8192); },
       "newAlignedPinnedByteArray#: alignment 8192 is beyond 4096"},
      {[&] { rts::copy_mutable_array(a, 0, a, 7, 4); },
       "copyMutableArray#: destination range of 4 from 7 is outside an array of 10"},
      {[&] { rts::copy_array(a, -1, a, 0, 1); },
       "copyArray#: source range of 1 from -1 is outside an array of 10"},
      {[&] { rts::copy_array(a, 2, a, 0, INT64_MAX); },
       "copyArray#: source range of 9223372036854775807 from 2 is outside an array of 10"},
      {[&] { rts::clone_array(a, 5, 6); },
       "cloneArray#: source range of 6 from 5 is outside an array of 10"},
      {[&] { rts::thaw_array(a, 0, -1); },
       "thawArray#: source range of -1 from 0 is outside an array of 10"},
      {[&] { rts::cas_array(a, 10, a, a); }, "casArray#: index 10 is outside an array of 10"},
      {[&] { rts::copy_small_array(s, 0, s, 1, 4); },
       "copySmallArray#: destination range of 4 from 1 is outside an array of 4"},
      {[&] { rts::freeze_small_array(s, 4, 1); },
       "freezeSmallArray#: source range of 1 from 4 is outside an array of 4"},
      {[&] { rts::shrink_small_array(s, 5); },
       "shrinkSmallMutableArray#: new element count 5 is not within 0..4"},
      {[&] { rts::shrink_byte_array(b, 17); },
       "shrinkMutableByteArray#: new size 17 is not within 0..16"},
      {[&] { rts::shrink_byte_array(b, -1); },
       "shrinkMutableByteArray#: new size -1 is not within 0..16"},
      {[&] { rts::resize_byte_array(b, -2); }, "resizeMutableByteArray#: negative size -2"},
  };
  // A call that returns is a failure; one that raises must give the listed text both as what() and
  // through invalid_argument_text of the raised value.
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << "no exception: " << c.message;
    } catch (const rts::LangException& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
      EXPECT_STREQ(rts::invalid_argument_text(e.value()), e.what());
    }
  }
  // Nothing a failing call did may show: contents, kind, sizes and the 0x11 bytes are as before.
  EXPECT_EQ(boxes(a), (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(kind(a), rts::MUT_ARR_PTRS_DIRTY);  // from numbered_array's writes only
  EXPECT_EQ(rts::small_array_size(s), 4);
  EXPECT_EQ(rts::byte_array_size(b), 16u);
  for (int i = 0; i < 16; i++) EXPECT_EQ(rts::byte_array_contents(b)[i], 0x11);
}

}  // namespace
