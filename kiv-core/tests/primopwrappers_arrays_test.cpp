// The wrappers of boxed arrays, small arrays, byte arrays as objects and mutable variables, called
// directly and through their function values.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Kiv/PrimopWrappers.hpp"
#include "kiv/kiv.hpp"

namespace {

using namespace Kiv::PrimopWrappers;
using rts::Ref;
using rts::World;

// Kind of an object as its info table records it, read with a relaxed load.
uint32_t kind(Ref a) { return a.obj()->info_relaxed()->type(); }

std::vector<uint8_t> cards(Ref a) {
  rts::ArrPtrs* p = rts::arr_ptrs(a);
  // Card bytes stored after the array's elements, as many as card_bytes gives for its element
  // count.
  return {p->cards(), p->cards() + rts::card_bytes(p->ptrs)};
}

// Raises an arithmetic overflow; a thunk of it is an element that throws only if something demands
// it.
Ref raising() { rts::raise_overflow(); }

TEST(ArrayWrappers, WritesThroughTheFunctionValueKeepTheBarrier) {
  struct Case {
    int64_t size, index;
    std::vector<uint8_t> cards;
  };
  // The expected tables fit one card byte per 128 elements. 300 elements give three bytes, and
  // index 255 marks the second. 129 elements give two, and indices 127 and 128 fall on either side
  // of the boundary.
  const Case cases[] = {{300, 255, {0, 1, 0}}, {129, 127, {1, 0}}, {129, 128, {0, 1}}};
  for (const Case& c : cases) {
    Ref a = rts::apply<Ref>(newArray_h_closure, c.size, kiv::make_int(0), World{});
    EXPECT_EQ(kind(a), rts::MUT_ARR_PTRS_CLEAN);
    // The write through the function value must dirty the array and mark only the element's card.
    rts::apply<void>(writeArray_h_closure, a, c.index, kiv::make_int(5), World{});
    EXPECT_EQ(kind(a), rts::MUT_ARR_PTRS_DIRTY);
    EXPECT_EQ(cards(a), c.cards) << c.size << " at " << c.index;
    EXPECT_EQ(kiv::to_int(rts::apply<Ref>(readArray_h_closure, a, c.index, World{})), 5);
  }
  Ref s = newSmallArray_h(3, kiv::make_int(0), World{});
  writeSmallArray_h(s, 2, kiv::make_int(1), World{});
  EXPECT_EQ(kind(s), rts::SMALL_MUT_ARR_PTRS_DIRTY);
  EXPECT_EQ(rts::payload(s.obj())[0], 3u) << "a small array has no card table behind the count";
}

TEST(ArrayWrappers, ElementsStayUnevaluatedAndAFrozenArrayIsTheSameObject) {
  Ref lazy = rts::thunk<raising>();
  Ref a = newArray_h(4, kiv::make_int(1), World{});
  writeArray_h(a, 3, lazy, World{});
  // Reading the thunk back returns the same reference without demanding it; demanding it would
  // raise.
  EXPECT_EQ(readArray_h(a, 3, World{}), lazy);
  // Freezing returns the object itself and changes only its kind. Because the array was written,
  // it becomes frozen dirty, not frozen clean.
  Ref frozen = rts::apply<Ref>(unsafeFreezeArray_h_closure, a, World{});
  EXPECT_EQ(frozen, a);
  EXPECT_EQ(kind(a), rts::MUT_ARR_PTRS_FROZEN_DIRTY);
  EXPECT_EQ(rts::apply<Ref>(indexArray_h_closure, frozen, int64_t(3)), lazy);
  EXPECT_EQ(kiv::to_int(indexArray_h(frozen, 0)), 1);
  // Thawing likewise gives back the same object.
  EXPECT_EQ(unsafeThawArray_h(frozen, World{}), a);

  Ref s = newSmallArray_h(2, lazy, World{});
  EXPECT_EQ(indexSmallArray_h(unsafeFreezeSmallArray_h(s, World{}), 1), lazy);
  EXPECT_EQ(kind(s), rts::SMALL_MUT_ARR_PTRS_FROZEN_DIRTY);
}

TEST(ArrayWrappers, SizesCountElementsOrBytesAndFollowAShrink) {
  Ref a = newArray_h(7, kiv::make_int(0), World{});
  EXPECT_EQ(sizeofArray_h(a), 7);
  EXPECT_EQ(sizeofMutableArray_h(a), 7);
  Ref s = newSmallArray_h(5, kiv::make_int(0), World{});
  // After a shrink from 5 to 2, all three size readers report the new count.
  shrinkSmallMutableArray_h(s, 2, World{});
  EXPECT_EQ(getSizeofSmallMutableArray_h(s, World{}), 2);
  EXPECT_EQ(sizeofSmallArray_h(s), 2);
  EXPECT_EQ(sizeofSmallMutableArray_h(s), 2);

  Ref b = newByteArray_h(13, World{});
  EXPECT_EQ(sizeofByteArray_h(b), 13);
  // The contents address is taken before the shrink so it can be compared after it.
  rts::Addr at = mutableByteArrayContents_h(b);
  shrinkMutableByteArray_h(b, 8, World{});
  EXPECT_EQ(getSizeofMutableByteArray_h(b, World{}), 8);
  EXPECT_EQ(sizeofMutableByteArray_h(b), 8);
  EXPECT_EQ(mutableByteArrayContents_h(b), at) << "shrinking keeps the address";
  // Freezing and thawing a byte array return the same object, so both contents readers see one
  // address.
  Ref frozen = unsafeFreezeByteArray_h(b, World{});
  EXPECT_EQ(frozen, b);
  Ref thawed = unsafeThawByteArray_h(frozen, World{});
  EXPECT_EQ(thawed, b);
  EXPECT_EQ(byteArrayContents_h(frozen), mutableByteArrayContents_h(thawed));
}

TEST(ArrayWrappers, ResizingGivesTheArrayToUseWithItsContents) {
  Ref b = newPinnedByteArray_h(32, World{});
  for (int i = 0; i < 32; i++) writeWord8Array_h(b, i, uint8_t(i + 1), World{});
  // Growing from 32 to 100000 bytes may give another object, so b is not read again. The first 32
  // bytes carry over.
  Ref bigger = rts::apply<Ref>(resizeMutableByteArray_h_closure, b, int64_t(100000), World{});
  EXPECT_EQ(getSizeofMutableByteArray_h(bigger, World{}), 100000);
  for (int i = 0; i < 32; i++) ASSERT_EQ(indexWord8Array_h(bigger, i), i + 1);
  // Shrinking returns the same object with the smaller size.
  Ref smaller = resizeMutableByteArray_h(bigger, 4, World{});
  EXPECT_EQ(smaller, bigger);
  EXPECT_EQ(sizeofMutableByteArray_h(smaller), 4);
}

TEST(ArrayWrappers, ByteArraysArePinnedAndAlignedAsAsked) {
  for (int64_t align : {1, 8, 16, 64, 256, 4096}) {
    // The requested alignment applies to the contents, and the size stays 40 rather than rounding
    // up.
    Ref b = rts::apply<Ref>(newAlignedPinnedByteArray_h_closure, int64_t(40), align, World{});
    EXPECT_EQ(reinterpret_cast<uintptr_t>(byteArrayContents_h(b)) % uintptr_t(align), 0u) << align;
    EXPECT_EQ(sizeofByteArray_h(b), 40);
  }
  Ref b = newByteArray_h(8, World{});
  // Even a byte array from newByteArray# reports pinned and weakly pinned.
  EXPECT_EQ(isByteArrayPinned_h(b), 1);
  EXPECT_EQ(isMutableByteArrayPinned_h(b), 1);
  EXPECT_EQ(isByteArrayWeaklyPinned_h(b), 1);
  EXPECT_EQ(isMutableByteArrayWeaklyPinned_h(b), 1);
}

TEST(ArrayWrappers, CopiesClonesAndCompareAndSwapThroughTheFunctionValues) {
  Ref a = newArray_h(6, kiv::make_int(0), World{});
  for (int64_t i = 0; i < 6; i++) writeArray_h(a, i, kiv::make_int(i), World{});
  // Source slots 0 to 4 and destination slots 1 to 5 overlap in one array. The result 0,0,1,2,3,4
  // means each element was read before being overwritten; an ascending one-by-one copy would
  // spread 0 into every slot.
  rts::apply<void>(copyMutableArray_h_closure, a, int64_t(0), a, int64_t(1), int64_t(5), World{});
  std::vector<int64_t> got;
  for (int64_t i = 0; i < 6; i++) got.push_back(kiv::to_int(readArray_h(a, i, World{})));
  EXPECT_EQ(got, (std::vector<int64_t>{0, 0, 1, 2, 3, 4}));

  // Clones 3 elements from offset 2, the values 1, 2 and 3; the clone is a new frozen clean array.
  Ref c = rts::apply<Ref>(cloneArray_h_closure, a, int64_t(2), int64_t(3));
  EXPECT_EQ(sizeofArray_h(c), 3);
  EXPECT_EQ(kiv::to_int(indexArray_h(c, 0)), 1);
  EXPECT_EQ(kind(c), rts::MUT_ARR_PTRS_FROZEN_CLEAN);
  // thawSmallArray# of 2 elements from offset 1 gives a new mutable array that starts clean.
  Ref t = thawSmallArray_h(newSmallArray_h(3, kiv::make_int(9), World{}), 1, 2, World{});
  EXPECT_EQ(kind(t), rts::SMALL_MUT_ARR_PTRS_CLEAN);
  EXPECT_EQ(sizeofSmallMutableArray_h(t), 2);

  Ref old = readArray_h(a, 4, World{});
  Ref fresh = kiv::make_int(40);
  // The expected reference fresh is not the current element, so the swap fails, giving flag 1 and
  // the element found.
  auto [failed, found] = rts::apply<std::tuple<int64_t, Ref>>(casArray_h_closure, a, int64_t(4),
                                                              fresh, fresh, World{});
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(found, old);
  // With the current reference as expected it succeeds, giving flag 0 and the stored value.
  auto [stored, now] = casArray_h(a, 4, old, fresh, World{});
  EXPECT_EQ(stored, 0);
  EXPECT_EQ(now, fresh);
}

TEST(ArrayWrappers, BadSizesRaiseThroughTheFunctionValues) {
  Ref a = newArray_h(3, kiv::make_int(0), World{});
  // Each call must throw LangException with exactly this message.
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[] { rts::apply<Ref>(newArray_h_closure, int64_t(-1), kiv::make_int(0), World{}); },
       "newArray#: negative element count -1"},
      {[] { rts::apply<Ref>(newByteArray_h_closure, int64_t(-7), World{}); },
       "newByteArray#: negative size -7"},
      {[] {
         rts::apply<Ref>(newAlignedPinnedByteArray_h_closure, int64_t(8), int64_t(3), World{});
       },
       "newAlignedPinnedByteArray#: alignment 3 is not a power of two"},
      {[&] {
         // Copying 3 elements to offset 1 needs slots 1 to 3 of a 3-element array, so it raises.
         rts::apply<void>(copyArray_h_closure, a, int64_t(0), a, int64_t(1), int64_t(3), World{});
       },
       "copyArray#: destination range of 3 from 1 is outside an array of 3"},
  };
  for (const auto& [call, message] : cases) {
    try {
      call();
      ADD_FAILURE() << "no exception: " << message;
    } catch (const rts::LangException& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
  // The copy is refused before anything is written, so the array is never dirtied.
  EXPECT_EQ(kind(a), rts::MUT_ARR_PTRS_CLEAN) << "a failed copy wrote nothing";
}

/*
 * ---- Mutable variables --------------------------------------------------------------------------
 */
TEST(MutVarWrappers, AStoreReportsACleanVariableOnceAndADirtyOneNever) {
  struct Case {
    const char* name;
    std::function<void(Ref, Ref)> store;
  };
  const Case cases[] = {
      {"writeMutVar#",
       [](Ref v, Ref x) { rts::apply<void>(writeMutVar_h_closure, v, x, World{}); }},
      {"atomicSwapMutVar#", [](Ref v, Ref x) { atomicSwapMutVar_h(v, x, World{}); }},
      {"casMutVar#", [](Ref v, Ref x) { casMutVar_h(v, readMutVar_h(v, World{}), x, World{}); }},
      {"atomicModifyMutVar_#",
       [](Ref v, Ref) { atomicModifyMutVar_h(v, kiv::make_int(0), World{}); }},
  };
  for (const Case& c : cases) {
    // Each case starts from a new clean variable.
    Ref v = rts::apply<Ref>(newMutVar_h_closure, kiv::make_int(1), World{});
    EXPECT_EQ(kind(v), rts::MUT_VAR_CLEAN);
    // Reports are counted as a difference, so earlier reports do not matter.
    uint64_t before = rts::dirty_mut_var_reports();
    // The first store turns the variable dirty and must report once.
    c.store(v, kiv::make_int(2));
    EXPECT_EQ(rts::dirty_mut_var_reports() - before, 1u) << c.name;
    EXPECT_EQ(kind(v), rts::MUT_VAR_DIRTY) << c.name;
    // A second store to the now-dirty variable must add no report.
    c.store(v, kiv::make_int(3));
    EXPECT_EQ(rts::dirty_mut_var_reports() - before, 1u) << c.name << ": a dirty variable";
  }
}

Ref add_ten(Ref x) { return kiv::make_int(kiv::to_int(x) + 10); }
// Gives a pair whose first component is x + 10 and whose second is x.
Ref pair_up(Ref x) { return kiv::make_tuple(add_ten(x), x); }

TEST(MutVarWrappers, ReadSwapModifyAndCompareAndSwapGiveWhatTheyReplaced) {
  Ref one = kiv::make_int(1), two = kiv::make_int(2);
  Ref v = newMutVar_h(one, World{});
  EXPECT_EQ(rts::apply<Ref>(atomicSwapMutVar_h_closure, v, two, World{}), one);
  EXPECT_EQ(rts::apply<Ref>(readMutVar_h_closure, v, World{}), two);

  // atomicModifyMutVar2# gives the old value and the function's whole result. The variable then
  // reads as the pair's first component, 12, while the pair's second is the old 2.
  auto [old, pair] = rts::apply<std::tuple<Ref, Ref>>(atomicModifyMutVar2_h_closure, v,
                                                      rts::fun<pair_up>(), World{});
  EXPECT_EQ(old, two);
  EXPECT_EQ(kiv::to_int(readMutVar_h(v, World{})), 12);
  EXPECT_EQ(kiv::to_int(kiv::components<2>(pair)[1]), 2);

  // atomicModifyMutVar_# gives the old 12 and the new value 22, which is also what the variable
  // now holds.
  auto [old2, now] = atomicModifyMutVar_h(v, rts::fun<add_ten>(), World{});
  EXPECT_EQ(kiv::to_int(old2), 12);
  EXPECT_EQ(readMutVar_h(v, World{}), now);
  EXPECT_EQ(kiv::to_int(now), 22);

  Ref current = readMutVar_h(v, World{});
  auto [failed, found] =
      rts::apply<std::tuple<int64_t, Ref>>(casMutVar_h_closure, v, kiv::make_int(22), one, World{});
  EXPECT_EQ(failed, 1) << "equal but not the same reference";
  EXPECT_EQ(found, current);
  // The reference read back matches, so one is stored and returned with flag 0.
  EXPECT_EQ(casMutVar_h(v, current, one, World{}), (std::tuple<int64_t, Ref>{0, one}));
}

TEST(MutVarWrappers, StableNameToIntReadsTheNumberField) {
  // A hand-built info table with its fields given literally; it is static, so it outlives the
  // object that points at it.
  static constinit const rts::KindInfoTable name_info = {{0, 1, rts::PRIM, 0}, {nullptr}};
  // One payload word follows the header, holding the number 4242 that stableNameToInt# reads.
  rts::Obj* o = rts::alloc_atomic(rts::kHeaderWords + 1);
  rts::payload(o)[0] = 4242;
  // The info pointer is set only after the payload is filled.
  o->info.store(&name_info.info);
  EXPECT_EQ(rts::apply<int64_t>(stableNameToInt_h_closure, Ref::make(o, 0)), 4242);
}

}  // namespace
