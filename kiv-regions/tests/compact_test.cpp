// Kiv.Compact: handles and their roots, sizes, membership, the lock protocol in each masking
// state, failures that leave the lock full, and threads that share a region.
#include "Kiv/Compact.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Kiv/Compact/Serialized.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Types.hpp"
#include "kiv/kiv.hpp"

namespace {

using namespace Kiv::Compact;
using rts::Ref;
namespace Ex = Kiv::Internal::Exception;
// The World token passed to every action in these tests.
constexpr rts::World w{};

// Builds the list [0 .. n-1].
Ref ints(int64_t n) {
  std::vector<int64_t> v;
  for (int64_t i = 0; i < n; i++) v.push_back(i);
  return kiv::make_list(v, kiv::make_int);
}
std::vector<int64_t> read_ints(Ref list) { return kiv::to_vector(list, kiv::to_int); }
Ref root_of(Ref c) { return getCompact(c); }

TEST(Compact, AddsGiveNewHandlesOnOneRegionAndKeepTheOldRoots) {
  Ref c = compact(ints(3), w);
  Ref d = compactAdd(c, kiv::make_string("added"), w);
  Ref e = compactAddWithSharing(d, kiv::make_int(9), w);
  EXPECT_EQ(read_ints(root_of(c)), (std::vector<int64_t>{0, 1, 2}));
  EXPECT_EQ(kiv::to_string(root_of(d)), "added");
  EXPECT_EQ(kiv::to_int(root_of(e)), 9);
  // Slot 0 of a handle is its region and slot 2 is its lock. Every handle made by adding must
  // share both with c.
  Ref region = rts::field(rts::eval(c).obj(), Compact_slot[0]);
  for (Ref h : {d, e}) {
    EXPECT_EQ(rts::field(rts::eval(h).obj(), Compact_slot[0]), region);
    EXPECT_EQ(rts::field(rts::eval(h).obj(), Compact_slot[2]),
              rts::field(rts::eval(c).obj(), Compact_slot[2]));
  }
  // An add copies into the shared region, so d's root is a member of c's region.
  EXPECT_TRUE(kiv::to_bool(inCompact(c, root_of(d), w)));
}

TEST(Compact, SizesOfTheDefaultAndOfGivenRegions) {
  // 31268 bytes asked, rounded with the block's descriptor to whole pages.
  EXPECT_EQ(kiv::to_word(compactSize(compact(kiv::make_int(1), w), w)), 32768u - 32);
  EXPECT_EQ(kiv::to_word(compactSize(compactWithSharing(kiv::make_int(1), w), w)), 32768u - 32);
  Ref c = compactSized(kiv::make_int(0), Kiv::Types::False, ints(2), w);
  // Size 0 gives a single page: 4096 bytes minus the 32-byte descriptor.
  EXPECT_EQ(kiv::to_word(compactSize(c, w)), 4096u - 32);
  // The resize affects only blocks allocated later. 100000 bytes plus the 32-byte descriptor round
  // up to 102400 bytes, or 25 pages.
  compactResize(c, kiv::make_int(100000), w);
  compactAdd(c, ints(200), w);  // 8000 bytes: a second block, of the new size
  EXPECT_EQ(kiv::to_word(compactSize(c, w)), 4096u - 32 + 102400u - 32);
}

TEST(Compact, MembershipEvaluatesFirst) {
  Ref c = compact(ints(4), w), other = compact(ints(4), w);
  Ref fresh = ints(4);
  EXPECT_TRUE(kiv::to_bool(inCompact(c, root_of(c), w)));
  EXPECT_FALSE(kiv::to_bool(inCompact(c, root_of(other), w)));
  EXPECT_TRUE(kiv::to_bool(isCompact(root_of(other), w)));
  // A list built on the heap belongs to no region.
  EXPECT_FALSE(kiv::to_bool(isCompact(fresh, w)));
  // A suspended computation whose value lives in the region.
  Ref later = kiv::suspend<root_of>(c);
  EXPECT_TRUE(kiv::to_bool(inCompact(c, later, w)));
  EXPECT_TRUE(kiv::to_bool(isCompact(later, w)));
}

// The masking state each inner step runs in, read by a suspended computation that the add
// evaluates.
std::atomic<int64_t> seen_state{-1};
// Inside the add, the compaction forces the suspended element, so this records the masking state
// the inner step runs in: 0 unmasked, 1 uninterruptible, 2 interruptible.
Ref record_state() {
  seen_state = rts::prim::getMaskingState_h(w);
  return kiv::make_int(1);
}

Ref add_recording(Ref c, rts::World) {
  return compactAdd(c, kiv::make_list({kiv::suspend<record_state>()}), w);
}

TEST(Compact, TheInnerStepRunsInTheStateItsCallerFoundItIn) {
  struct Case {
    rts::MaskState caller;
    int64_t inside;
  } cases[] = {{rts::MaskState::Unmasked, 0},
               {rts::MaskState::MaskedInterruptible, 2},
               {rts::MaskState::MaskedUninterruptible, 1}};
  Ref c = compact(ints(1), w);
  for (const Case& k : cases) {
    // The guard sets the caller's masking state for this iteration only.
    rts::MaskGuard g(k.caller);
    seen_state = -1;
    Ref d = add_recording(c, w);
    EXPECT_EQ(seen_state.load(), k.inside);
    // After the add, the caller's state is back as it was.
    EXPECT_EQ(rts::mask_state(), k.caller);
    EXPECT_EQ(read_ints(root_of(d)), (std::vector<int64_t>{1}));
  }
}

Ref a_function(Ref x) { return x; }
Ref failure_text(Ref e, rts::World) {
  return kiv::make_string(rts::compaction_failed_text(rts::eval(e)));
}
Ref add_action(Ref c, Ref v, rts::World) { return compactAdd(c, v, w); }
Ref divide_by_zero(rts::World) { rts::raise_divide_by_zero(); }
Ref handled(Ref, rts::World) { return Kiv::Types::True; }

TEST(Compact, AFailingAddRefillsTheLockAndRaisesTheEnginesException) {
  for (auto caller : {rts::MaskState::Unmasked, rts::MaskState::MaskedInterruptible,
                      rts::MaskState::MaskedUninterruptible}) {
    rts::MaskGuard g(caller);
    Ref c = compact(ints(2), w);
    // The function element cannot be placed in a region, so compaction fails after the lock has
    // been taken.
    Ref bad = kiv::make_list({kiv::make_int(1), rts::fun<a_function>()});
    // Caught with the engine's record, through kiv-base's catch (which wraps the bare value).
    Ref handler = rts::fun<failure_text>();
    Ref act = rts::closure<add_action>(c, bad);
    // catch_ with CompactionFailed's record must match the bare value the run-time layer raises.
    Ref text = Ex::catch_(Exception_CompactionFailed, act, handler, w);
    EXPECT_EQ(kiv::to_string(text), "compaction failed: a function cannot be placed in a region");
    EXPECT_EQ(rts::mask_state(), caller);
    // The lock is full again: measuring and adding go on.
    EXPECT_GT(kiv::to_word(compactSize(c, w)), 0u);
    // A second add that finishes shows the lock was put back after the failure.
    EXPECT_EQ(read_ints(root_of(compactAdd(c, ints(3), w))), (std::vector<int64_t>{0, 1, 2}));
  }
}

TEST(Compact, TheExceptionRecordMatchesNoOtherException) {
  Ref act = rts::fun<divide_by_zero>();
  Ref handler = rts::fun<handled>();
  // A divide-by-zero does not match CompactionFailed's record, so it escapes catch_ as a
  // LangException.
  EXPECT_THROW(Ex::catch_(Exception_CompactionFailed, act, handler, w), rts::LangException);
}

// Signals 1 through the flag, then waits until it reads 2.
Ref hold_until_released(rts::Addr flag, Ref, rts::World) {
  auto* p = reinterpret_cast<std::atomic<int>*>(const_cast<uint8_t*>(flag));
  // Storing 1 tells the test that the lock is held. The action then waits for 2 before it returns
  // and the lock is released.
  p->store(1);
  while (p->load() != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return Kiv::Types::True;
}

// A thread inside a locked operation holds every handle of the region back; another region is
// free.
TEST(Compact, HandlesOfOneRegionShareItsLock) {
  Ref c = compact(ints(2), w);
  Ref d = compactAdd(c, ints(3), w);
  Ref other = compact(ints(1), w);
  // Roots keep the handles reachable while other threads use them.
  rts::Root rc(c), rd(d), ro(other);
  std::atomic<int> phase{0};
  std::atomic<bool> added{false};
  std::thread holder([&] {
    Ref f = rts::closure<hold_until_released>(reinterpret_cast<rts::Addr>(&phase));
    // This thread holds c's lock inside withSerializedCompact until the test stores 2.
    Kiv::Compact::Serialized::withSerializedCompact(rc.get(), f, w);
  });
  while (phase.load() != 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::thread adder([&] {
    // d shares c's lock, so this add waits for the holder.
    compactAdd(rd.get(), ints(4), w);
    added = true;
  });
  compactAdd(ro.get(), ints(4), w);  // another region's lock is free
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The adder is still waiting after 50 ms, which shows the shared lock holds it back.
  EXPECT_FALSE(added.load());
  phase = 2;
  holder.join();
  adder.join();
  EXPECT_TRUE(added.load());
}

TEST(Compact, TwoThreadsAddingThroughTheirOwnHandles) {
  Ref c = compact(ints(1), w);
  rts::Root root(c);
  rts::RefVector got(2 * 100);
  auto run = [&](int who) {
    Ref h = root.get();
    for (int i = 0; i < 100; i++) {
      // Each thread chains adds from its own newest handle, alternating sharing on odd i. All
      // handles are on one region, so each add waits for the single shared lock.
      h = (i % 2 ? compactAddWithSharing : compactAdd)(h, ints(10 + who), w);
      got[who * 100 + i] = h;
    }
  };
  std::thread a(run, 0), b(run, 1);
  a.join();
  b.join();
  for (int who = 0; who < 2; who++)
    for (int i = 0; i < 100; i++)
      ASSERT_EQ(read_ints(root_of(got[who * 100 + i])).size(), 10u + who);
  // got[199] is thread 1's last handle. Its root is ints(11), and the round trip through bytes
  // must bring back that root.
  std::string bytes = Kiv::Compact::Serialized::region_bytes(got[199]);
  Ref back = rts::eval(Kiv::Compact::Serialized::import_region_bytes(
      reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  ASSERT_EQ(back.tag(), Kiv::Internal::Base::Just_con);
  // Field 0 of the Just is the imported handle.
  EXPECT_EQ(read_ints(root_of(rts::field(back.obj(), 0))).size(), 11u);
}

}  // namespace
