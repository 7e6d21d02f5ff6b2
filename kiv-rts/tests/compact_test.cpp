// The compact engine: copies with and without sharing, refused kinds, what an add that raises
// leaves, membership, reachability through an inner reference, adds from several threads, and the
// block lists of export and import.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.hpp"

namespace {

using fixtures::box;
using fixtures::cons;
using fixtures::nil;
using fixtures::unbox;
using rts::Ref;
using rts::Word;
namespace prim = rts::prim;
// One World token passed to every prim call below.
constexpr rts::World w{};

inline constinit const auto pair_info = rts::con_info("kiv-rts-tests:Test.Pair", 0, 2, 0);
// Builds a two-field constructor of pair_info with tag 1; first and second evaluate the pair
// before reading field 0 or 1, so they accept unevaluated pairs.
Ref pair(Ref a, Ref b) { return rts::construct(&pair_info.info, 1, a, b); }
Ref first(Ref p) { return rts::field(rts::eval(p).obj(), 0); }
Ref second(Ref p) { return rts::field(rts::eval(p).obj(), 1); }

// A list whose last tail points back at its n-th cell (counted from 0): 0 1 2 .. len-1 then again
// from n.
Ref cyclic_list(int64_t len, int64_t n) {
  // Every cell is built with nil as its tail and then patched by init_field: cell i's tail becomes
  // cell i + 1 and the last cell's tail becomes cell n, so len 5 and n 2 read 0 1 2 3 4 2 3 4 and
  // so on.
  std::vector<Ref, rts::TracedAllocator<Ref>> cells;
  for (int64_t i = 0; i < len; i++) cells.push_back(cons(box(i), nil));
  for (int64_t i = 0; i + 1 < len; i++) rts::init_field(cells[i].obj(), 1, cells[i + 1]);
  rts::init_field(cells[len - 1].obj(), 1, cells[n]);
  return cells[0];
}

std::vector<int64_t> take(Ref list, size_t n) {
  std::vector<int64_t> out;
  // Stops at the first value whose tag is not 2, such as nil, or after n elements, which bounds
  // the walk over a cyclic list; each tail is evaluated before it is followed.
  for (Ref l = rts::eval(list); l.tag() == 2 && out.size() < n;
       l = rts::eval(rts::field(l.obj(), 1)))
    out.push_back(unbox(rts::field(l.obj(), 0)));
  return out;
}

Ref list_of(int64_t n) {
  Ref l = nil;
  // Builds from the back, so the list reads 0 .. n-1 and sums to n(n-1)/2.
  for (int64_t i = n; i-- > 0;) l = cons(box(i), l);
  return l;
}

// The blocks of a region as bytes, and the root's address.
struct Exported {
  std::vector<std::string> blocks;
  Word root;
};

Exported export_region(Ref region, Ref root) {
  // The root is kept as raw bits, the address it had in the region; blocks are copied from the
  // first one until compactGetNextBlock_h gives a null address.
  Exported e{{}, root.bits};
  auto [addr, size] = prim::compactGetFirstBlock_h(region, w);
  while (addr != nullptr) {
    e.blocks.emplace_back(reinterpret_cast<const char*>(addr), size);
    std::tie(addr, size) = prim::compactGetNextBlock_h(region, addr, w);
  }
  return e;
}

// The root of the imported region, or the null reference.
Ref import_region(const Exported& e, Ref* region = nullptr) {
  rts::Addr first = nullptr, prev = nullptr;
  // Each block is allocated after the previous one, so the blocks chain in export order, then
  // filled with its saved bytes; fixup gets the first block and the old root address and returns
  // the region and the new root.
  for (const std::string& b : e.blocks) {
    auto* p = const_cast<uint8_t*>(prim::compactAllocateBlock_h(b.size(), prev, w));
    std::memcpy(p, b.data(), b.size());
    if (first == nullptr) first = p;
    prev = p;
  }
  auto [r, root] = prim::compactFixupPointers_h(first, reinterpret_cast<rts::Addr>(e.root), w);
  if (region != nullptr) *region = r;
  return root == nullptr ? Ref{0} : Ref{reinterpret_cast<Word>(root)};
}

std::string failure_text(const std::function<void()>& f) {
  try {
    f();
  } catch (const rts::LangException& e) {
    // A CompactionFailed exception gives its own text; any other is prefixed with "other: ", and a
    // call that returns gives "no exception".
    return rts::is_compaction_failed(e.value()) ? e.what() : std::string("other: ") + e.what();
  }
  return "no exception";
}

Ref plus(Ref a, Ref b) { return box(unbox(a) + unbox(b)); }
Ref failing() { rts::raise_divide_by_zero(); }
Ref two_cells() { return list_of(2); }

TEST(Compact, CopiesAListAndReadsItBack) {
  Ref region = prim::compactNew_h(4096, w);
  Ref copy = prim::compactAdd_h(region, list_of(1000), w);
  EXPECT_EQ(fixtures::sum(copy), 999 * 1000 / 2);
  EXPECT_EQ(prim::compactContains_h(region, copy, w), 1);
  // The size must exceed 1000 cells at five words of eight bytes each.
  EXPECT_GT(prim::compactSize_h(region, w), Word(1000) * 5 * 8);
}

TEST(Compact, SizesRoundToWholePagesLessTheDescriptor) {
  // 31268 bytes round up to eight 4096-byte pages, 32768, less 32 bytes of descriptor; a request
  // of zero still gets one page.
  EXPECT_EQ(prim::compactSize_h(prim::compactNew_h(31268, w), w), Word(32768 - 32));
  EXPECT_EQ(prim::compactSize_h(prim::compactNew_h(0, w), w), Word(4096 - 32));
  Ref region = prim::compactNew_h(4096, w);
  // Later blocks take the resized size: 100000 rounds up to 25 pages, 102400, less 32.
  prim::compactResize_h(region, 100000, w);
  Word before = prim::compactSize_h(region, w);
  prim::compactAdd_h(region, list_of(200), w);  // 8000 bytes: a second block of the new size
  EXPECT_EQ(prim::compactSize_h(region, w), before + Word(102400 - 32));
  // A request with every bit set raises rather than allocating.
  EXPECT_THROW(prim::compactNew_h(~Word(0), w), rts::LangException);
}

TEST(Compact, EvaluatesSuspendedComputationsOnTheWay) {
  Ref region = prim::compactNew_h(4096, w);
  Ref lazy = cons(rts::suspend_apply(rts::fun<plus>(), box(2), box(3)), rts::thunk<two_cells>());
  Ref copy = prim::compactAdd_h(region, lazy, w);
  // The suspended head 2 + 3 and the suspended tail are evaluated during the copy, so the copy
  // reads 5 0 1 and take stops after three elements.
  EXPECT_EQ(take(copy, 5), (std::vector<int64_t>{5, 0, 1}));
  EXPECT_TRUE(rts::field(copy.obj(), 0).evaluated());
  EXPECT_TRUE(rts::field(copy.obj(), 1).evaluated());
}

TEST(Compact, SharingIsKeptExactlyWhenAskedFor) {
  Ref shared = box(7);
  Ref value = pair(shared, pair(shared, shared));
  Ref region = prim::compactNew_h(4096, w);
  // The same value added both ways: with sharing the three uses of shared stay one object, without
  // it each use becomes a separate copy holding 7.
  Ref with = prim::compactAddWithSharing_h(region, value, w);
  Ref without = prim::compactAdd_h(region, value, w);
  EXPECT_EQ(first(with).obj(), first(second(with)).obj());
  EXPECT_EQ(first(with).obj(), second(second(with)).obj());
  EXPECT_NE(first(without).obj(), first(second(without)).obj());
  EXPECT_NE(first(second(without)).obj(), second(second(without)).obj());
  EXPECT_EQ(unbox(second(second(without))), 7);
}

TEST(Compact, CyclesEndWithAndWithoutSharing) {
  struct Case {
    int64_t len, back;
  } cases[] = {{1, 0}, {3, 0}, {5, 2}, {100, 37}, {1000, 999}};
  for (const Case& c : cases) {
    std::vector<int64_t> expect;
    // Walks the indices the cyclic list yields: after len - 1 it goes to back, so len 5 and back 2
    // give 0 1 2 3 4 2 3 4 and so on, until 3000 indices.
    for (int64_t i = 0; expect.size() < 3000; i = i + 1 < c.len ? i + 1 : c.back)
      expect.push_back(i);
    for (bool sharing : {false, true}) {
      Ref region = prim::compactNew_h(4096, w);
      Ref v = cyclic_list(c.len, c.back);
      Ref copy =
          sharing ? prim::compactAddWithSharing_h(region, v, w) : prim::compactAdd_h(region, v, w);
      EXPECT_EQ(take(copy, 3000), expect) << c.len << " " << c.back << " " << sharing;
      // Without sharing a cycle is unrolled a few times at most.
      EXPECT_LT(prim::compactSize_h(region, w), Word(c.len) * 40 * 8 + 65536);
      // With sharing the cycle itself survives: the tail of cell len - 1 of the copy is the very
      // cell at position back.
      if (sharing) {
        Ref last = copy;
        for (int64_t i = 0; i + 1 < c.len; i++) last = rts::field(last.obj(), 1);
        Ref back = copy;
        for (int64_t i = 0; i < c.back; i++) back = rts::field(back.obj(), 1);
        EXPECT_EQ(rts::field(last.obj(), 1).obj(), back.obj());
      }
    }
  }
}

// Every kind a region refuses, deep inside a value: the add raises CompactionFailed naming the
// kind, and the region stays whole: it takes further values, and its blocks import again.
TEST(Compact, RefusedKindsRaiseAndLeaveTheRegionWhole) {
  struct Case {
    const char* kind;
    std::function<Ref()> make;
  } cases[] = {
      {"a function", [] { return rts::fun<plus>(); }},
      {"a partial application", [] { return rts::apply(rts::fun<plus>(), box(1)); }},
      {"a mutable variable", [] { return rts::new_mut_var(box(1)); }},
      {"a synchronising variable", [] { return prim::newMVar_h(w); }},
      {"a transactional variable", [] { return prim::newTVar_h(box(1), w); }},
      {"a mutable array", [] { return rts::new_array(3, box(1)); }},
      {"a mutable array", [] { return rts::new_small_array(3, box(1)); }},
      {"a weak pointer",
       [] {
         // Its key stays alive: no finaliser runs while the test goes on.
         static rts::Root key(box(1));
         return prim::mkWeakNoFinalizer_h(key.get(), box(2), w);
       }},
      {"a thread", [] { return Ref::make(rts::current_thread(), 0); }},
      {"a stack", [] { return Ref::make(rts::ctx()->stack, 0); }},
      {"a compact region", [] { return prim::compactNew_h(0, w); }},
  };
  for (const Case& c : cases) {
    for (bool sharing : {false, true}) {
      Ref region = prim::compactNew_h(4096, w);
      Ref good = prim::compactAdd_h(region, list_of(50), w);
      // The refused value sits in the second field of a pair inside the second cell, with thirty
      // cells after it, so the add meets it deep inside the value rather than at its root.
      Ref bad = cons(box(1), cons(pair(box(2), c.make()), list_of(30)));
      std::string text = failure_text([&] {
        sharing ? prim::compactAddWithSharing_h(region, bad, w)
                : prim::compactAdd_h(region, bad, w);
      });
      EXPECT_NE(text.find(c.kind), std::string::npos) << text;
      EXPECT_NE(text.find("compaction failed"), std::string::npos) << text;
      // After the failure the region must still take values, here 0..19 summing to 190, and a
      // region exported with good as root must import and sum to 1225.
      Ref more = prim::compactAdd_h(region, list_of(20), w);
      EXPECT_EQ(fixtures::sum(more), 190);
      Ref imported = import_region(export_region(region, good));
      ASSERT_FALSE(imported.null()) << c.kind;
      EXPECT_EQ(fixtures::sum(imported), 49 * 50 / 2);
    }
  }
}

TEST(Compact, AThunkThatRaisesMidwayLeavesAnImportableRegion) {
  Ref region = prim::compactNew_h(4096, w);
  prim::compactResize_h(region, 0, w);  // small blocks: the failure lies several blocks in
  Ref bad = list_of(500);
  Ref cell = bad;
  // The head of cell 400 becomes a thunk that raises divide by zero, which is not CompactionFailed
  // and so comes back with the "other: " prefix.
  for (int i = 0; i < 400; i++) cell = rts::field(cell.obj(), 1);
  rts::init_field(cell.obj(), 0, rts::thunk<failing>());
  EXPECT_EQ(failure_text([&] { prim::compactAdd_h(region, bad, w); }), "other: divide by zero");
  // A fresh list added after the failure must export, import and read back as 0..9.
  Ref root = prim::compactAdd_h(region, list_of(10), w);
  Ref imported = import_region(export_region(region, root));
  ASSERT_FALSE(imported.null());
  EXPECT_EQ(take(imported, 20), take(list_of(10), 20));
}

TEST(Compact, MembershipOfRootsOtherRegionsStaticsAndFreshValues) {
  Ref a = prim::compactNew_h(4096, w), b = prim::compactNew_h(4096, w);
  Ref in_a = prim::compactAdd_h(a, list_of(3), w);
  Ref in_b = prim::compactAdd_h(b, list_of(3), w);
  Ref fresh = list_of(3);
  EXPECT_EQ(prim::compactContains_h(a, in_a, w), 1);
  EXPECT_EQ(prim::compactContains_h(a, in_b, w), 0);
  EXPECT_EQ(prim::compactContains_h(a, fresh, w), 0);
  // compactContainsAny_h asks whether a value lies in any region, where compactContains_h asks
  // about one region only.
  EXPECT_EQ(prim::compactContainsAny_h(in_b, w), 1);
  EXPECT_EQ(prim::compactContainsAny_h(fresh, w), 0);
  // A static constructor without fields is one a region refers to, not copies.
  EXPECT_EQ(prim::compactAdd_h(a, nil, w), nil);
  // nil is returned as it is and counts as contained even in b, to which it was never added.
  EXPECT_EQ(prim::compactContains_h(b, nil, w), 1);
}

// Builds a region, keeps one reference deep inside it and drops everything else.
[[gnu::noinline]] Ref inner_element(Word* first_cell_hidden) {
  // Resizing to 0 after creation keeps later blocks small, so 20000 cells span many of them.
  Ref region = prim::compactNew_h(0, w);
  prim::compactResize_h(region, 0, w);  // many blocks
  Ref copy = prim::compactAdd_h(region, list_of(20000), w);
  *first_cell_hidden = copy.bits ^ 0x5555555555555555ULL;  // not a reference the collector sees
  // After 15000 tails the returned reference points at the cell holding 15000, deep inside the
  // region.
  for (int i = 0; i < 15000; i++) copy = rts::field(copy.obj(), 1);
  return copy;
}

// Overwrites 64 KiB of stack below the caller so slots left by inner_element no longer hold
// references into the region.
[[gnu::noinline]] void wipe_stack() {
  volatile char dead[65536];
  std::memset(const_cast<char*>(dead), 0, sizeof dead);
}

TEST(Compact, AnInnerReferenceKeepsTheWholeRegionAlive) {
  Word hidden = 0;
  Ref kept = inner_element(&hidden);
  wipe_stack();
  for (int round = 0; round < 5; round++) {
    // Allocation and collection rounds during which only kept, an inner reference, refers to the
    // region.
    for (size_t i = 0; i < rts::gc_stress_size(200000, 2000); i++) (void)list_of(5);
    rts::collect();
  }
  std::vector<int64_t> expect;
  for (int64_t i = 15000; i < 20000; i++) expect.push_back(i);
  EXPECT_EQ(take(kept, 10000), expect);
  // The first cell, recovered from the hidden word, must still lie in a region and read 0 1 2, so
  // the blocks before kept's block survived too.
  Ref first_cell{hidden ^ 0x5555555555555555ULL};
  EXPECT_EQ(prim::compactContainsAny_h(first_cell, w), 1);
  EXPECT_EQ(take(first_cell, 3), (std::vector<int64_t>{0, 1, 2}));
}

TEST(Compact, TwoThreadsAddingToOneRegion) {
  Ref region = prim::compactNew_h(4096, w);
  // The Root holds the region while both threads add; results has a slot for each of the 400 adds.
  rts::Root r(region);
  rts::RefVector results(2 * 200);
  auto adder = [&](int who) {
    for (int i = 0; i < 200; i++)
      results[who * 200 + i] = prim::compactAdd_h(r.get(), list_of(20 + who), w);
  };
  std::thread t0(adder, 0), t1(adder, 1);
  t0.join();
  t1.join();
  for (int who = 0; who < 2; who++)
    for (int i = 0; i < 200; i++) {
      Ref v = results[who * 200 + i];
      // Thread 0 adds lists of 20 summing to 190 and thread 1 lists of 21 summing to 210, all of
      // them found in the one region.
      ASSERT_EQ(fixtures::sum(v), (19 + who) * (20 + who) / 2);
      ASSERT_EQ(prim::compactContains_h(region, v, w), 1);
    }
  // results[399] is the last add of thread 1, a list of 21 elements summing to 20 * 21 / 2 = 210.
  Ref imported = import_region(export_region(region, results[399]));
  ASSERT_FALSE(imported.null());
  EXPECT_EQ(fixtures::sum(imported), 20 * 21 / 2);
}

TEST(Compact, ExportAndImportOfSharingCyclesAndArrays) {
  Ref bytes = rts::new_byte_array(13);
  std::memcpy(rts::byte_array_contents(bytes), "thirteen byte", 13);
  Ref arr = rts::unsafe_freeze_array(rts::new_array(300, box(3)));
  Ref shared = box(9);
  Ref value = pair(pair(shared, shared), pair(cyclic_list(4, 1), pair(arr, bytes)));
  Ref region = prim::compactNew_h(4096, w);
  Ref root = prim::compactAddWithSharing_h(region, value, w);
  Ref imported_region{0};
  // Import builds a new region: got lies in imported_region and not in the source region.
  Ref got = import_region(export_region(region, root), &imported_region);
  ASSERT_FALSE(got.null());
  EXPECT_EQ(prim::compactContains_h(imported_region, got, w), 1);
  EXPECT_EQ(prim::compactContains_h(region, got, w), 0);
  EXPECT_EQ(first(first(got)).obj(), second(first(got)).obj());
  // cyclic_list(4, 1) reads 0 1 2 3 and then returns to 1, and the imported copy keeps that cycle.
  EXPECT_EQ(take(first(second(got)), 8), (std::vector<int64_t>{0, 1, 2, 3, 1, 2, 3, 1}));
  Ref a = first(second(second(got)));
  EXPECT_EQ(rts::closure_type(a), uint32_t(rts::MUT_ARR_PTRS_FROZEN_CLEAN));
  EXPECT_EQ(rts::array_size(a), 300);
  EXPECT_EQ(unbox(rts::read_array(a, 299)), 3);
  Ref b = second(second(second(got)));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rts::byte_array_contents(b)), 13),
            "thirteen byte");
  // The imported region takes further values.
  EXPECT_EQ(fixtures::sum(prim::compactAdd_h(imported_region, list_of(4), w)), 6);
}

// add_to_target takes no arguments, so the region it adds to is reached through this global.
rts::Root* add_target = nullptr;
Ref add_to_target() { return prim::compactAdd_h(add_target->get(), box(1), w); }

TEST(Compact, AnAddInsideAnAddToTheSameRegionRaises) {
  rts::Root target(prim::compactNew_h(4096, w));
  add_target = &target;
  // The thunk in the head is evaluated during the add and itself adds to the same region, which
  // raises; afterwards the region still takes a list summing to 3.
  std::string text = failure_text(
      [&] { prim::compactAdd_h(target.get(), cons(rts::thunk<add_to_target>(), nil), w); });
  EXPECT_NE(text.find("adds to that region itself"), std::string::npos) << text;
  EXPECT_EQ(fixtures::sum(prim::compactAdd_h(target.get(), list_of(3), w)), 3);
}

}  // namespace
