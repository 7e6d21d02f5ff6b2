// The run-time services computed in place: constructor numbers (from the tag and from the info
// table), sparks, identity, addresses of references, the running thread and prefetch hints.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "Kiv/PrimopWrappers.hpp"
#include "Kiv/Types.hpp"
#include "kiv/kiv.hpp"
#include "rts/prof.hpp"
#include "rts/spark.hpp"
#include "wrapper_cases.hpp"

namespace {

using namespace Kiv::PrimopWrappers;
using namespace wrapper_cases;
using rts::Ref;

// Counts evaluations of counted_true thunks; each test resets it before relying on it.
std::atomic<int> runs{0};
Ref counted_true() {
  runs++;
  return Kiv::Types::True;
}
// A thunk body that raises divide by zero, showing that both constructor-number wrappers pass the
// exception on.
Ref failing() { rts::raise_divide_by_zero(); }

// Applies a dataToTag wrapper to a single argument, with no world token, and returns the
// constructor number as a raw int64.
int64_t tag_of(Ref f, Ref x) { return rts::apply<int64_t>(f, x); }

TEST(ServiceWrappers, ConstructorNumbers) {
  using namespace Kiv::Types;
  // small reads the number from the pointer tag alone, while large also reads the info table; up
  // to the sixth constructor they agree, but DoubleRep, the seventeenth, gives 6 from the tag form
  // and 16 from the table.
  struct {
    const char* what;
    Ref value;
    int64_t small, large;
  } cases[] = {
      {"False", False, 0, 0},
      {"True", True, 1, 1},
      {"GT", GT, 2, 2},
      {"IntRep, fifth: tag 5", IntRep, 4, 4},
      {"Int8Rep, sixth: tag 6", Int8Rep, 5, 5},
      // From the seventh constructor on the tag is 7: the small form stops there, the large one
      // reads the info table.
      {"Int16Rep, seventh", Int16Rep, 6, 6},
      {"DoubleRep, seventeenth", DoubleRep, 6, 16},
      {"an untagged reference to DoubleRep", Ref::make(DoubleRep.obj(), 0), 6, 16},
  };
  // Each case goes through both forms, and the failure message names the case.
  for (const auto& c : cases) {
    EXPECT_EQ(tag_of(dataToTagSmall_h_closure, c.value), c.small) << c.what;
    EXPECT_EQ(tag_of(dataToTagLarge_h_closure, c.value), c.large) << c.what;
  }
}

TEST(ServiceWrappers, ConstructorNumbersEvaluateTheirArgument) {
  // One thunk is shared by both wrapper calls.
  runs = 0;
  Ref t = rts::thunk<counted_true>();
  EXPECT_EQ(tag_of(dataToTagSmall_h_closure, t), 1);
  EXPECT_EQ(tag_of(dataToTagLarge_h_closure, t), 1);
  // The first wrapper evaluates the thunk and the second sees its value, so the body runs once.
  EXPECT_EQ(runs, 1) << "evaluated once, then shared";
  Ref bad = rts::thunk<failing>();
  // The raise escapes both wrappers as a LangException, whichever form is tried first.
  EXPECT_THROW(tag_of(dataToTagLarge_h_closure, bad), rts::LangException);
  EXPECT_THROW(tag_of(dataToTagSmall_h_closure, bad), rts::LangException);
}

TEST(ServiceWrappers, SparksLeaveTheirValueUnevaluated) {
  runs = 0;
  // Sizes are measured from this starting count, since the pool may already hold sparks; it is
  // drained to zero at the end.
  const size_t before = rts::spark_pool_size();
  Ref t = rts::thunk<counted_true>();
  // spark# returns its argument's reference unchanged and adds one spark to the pool.
  Ref back = rts::apply<Ref>(spark_h_closure, t, rts::World{});
  EXPECT_EQ(back, t) << "the reference itself";
  EXPECT_EQ(rts::spark_pool_size(), before + 1);
  // par# on a thunk answers 1 and adds the second spark; neither spark# nor par# runs
  // counted_true.
  EXPECT_EQ(rts::apply<int64_t>(par_h_closure, rts::thunk<counted_true>()), 1);
  EXPECT_EQ(runs, 0) << "neither evaluates";
  // An evaluated value is not worth a spark.
  EXPECT_EQ(rts::apply<int64_t>(par_h_closure, Kiv::Types::True), 0);
  // The par# of True answered 0 and added nothing, so the count is still the starting count plus
  // 2.
  EXPECT_EQ(rts::spark_pool_size(), before + 2);
  // Drains the pool until take_spark returns a null reference, which leaves it empty for the check
  // that follows.
  while (!rts::take_spark().null()) {
  }
  EXPECT_EQ(rts::spark_pool_size(), 0u);
}

TEST(ServiceWrappers, IdentityAndAddressesOfReferences) {
  Ref a = kiv::make_int(5000), b = kiv::make_int(5000);  // above the static boxes: two objects
  // reallyUnsafePtrEquality# compares whole words: the same reference gives 1, two objects give 0,
  // and the same object untagged gives 0 because the tag bits differ.
  EXPECT_EQ(rts::apply<int64_t>(reallyUnsafePtrEquality_h_closure, a, a), 1);
  EXPECT_EQ(rts::apply<int64_t>(reallyUnsafePtrEquality_h_closure, a, b), 0);
  EXPECT_EQ(rts::apply<int64_t>(reallyUnsafePtrEquality_h_closure, a, Ref::make(a.obj(), 0)), 0)
      << "tags count";
  // t must stay unevaluated through anyToAddr# and touch#, so runs is reset after t is built and
  // must still be 0 afterwards.
  Ref t = rts::thunk<counted_true>();
  runs = 0;
  // anyToAddr# returns the reference's whole word, tag included, and addrToAny#, with no world,
  // rebuilds an identical Ref from it.
  rts::Addr addr = rts::apply<rts::Addr>(anyToAddr_h_closure, a, rts::World{});
  EXPECT_EQ(reinterpret_cast<Word>(addr), a.bits) << "tag included";
  EXPECT_EQ(rts::apply<Ref>(addrToAny_h_closure, addr), a);
  rts::apply<rts::Addr>(anyToAddr_h_closure, t, rts::World{});
  rts::apply<void>(touch_h_closure, t, rts::World{});
  EXPECT_EQ(runs, 0);
  // Each row gives a name, a wrapper, its raw argument words and the expected result words;
  // eqStablePtr# answers 1 for equal words and 0 for different ones.
  check_all({
      {"getCCSOf#", getCCSOf_h_closure, {a.bits, 0}, {Word(rts::ccs_of(a.obj()))}},
      {"eqStablePtr# equal", eqStablePtr_h_closure, {0x1234, 0x1234}, {1}},
      {"eqStablePtr# different", eqStablePtr_h_closure, {0x1234, 0x1235}, {0}},
  });
}

// The current stack as the wrapper sees it: the caller's, and in the profiling build the caller's
// with kiv-core's cost centre pushed for the call of kiv-core's function value.
TEST(ServiceWrappers, TheCurrentCostCentreStackIsTheCallers) {
  // The caller's stack is saved before the call, so it can be compared with the pushed stack's
  // prevStack and with the context after the call returns.
  rts::CostCentreStack* mine = rts::ctx()->ccs;
  auto* seen = reinterpret_cast<const rts::CostCentreStack*>(
      rts::apply<rts::Addr>(getCurrentCCS_h_closure, kiv::make_int(1), rts::World{}));
  // Without profiling no stack is pushed, so the wrapper sees a null address.
  if constexpr (!rts::kProfiling) {
    EXPECT_EQ(seen, nullptr);
  } else {
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->prevStack, mine);
    EXPECT_STREQ(seen->cc->label, "kiv-core");
    EXPECT_EQ(rts::ctx()->ccs, mine) << "popped after the call";
  }
}

TEST(ServiceWrappers, MyThreadIdIsTheRunningThread) {
  // myThreadId# takes only the world and returns a reference to the running thread's TSO object.
  Ref mine = rts::apply<Ref>(myThreadId_h_closure, rts::World{});
  EXPECT_EQ(mine.obj(), reinterpret_cast<rts::Obj*>(rts::current_thread()));
  EXPECT_EQ(mine.obj()->info_relaxed()->type(), rts::TSO);
  Ref other{0};
  // The other thread writes other and is joined before other is read, so the comparison sees its
  // thread object, which must differ from this thread's.
  std::thread([&] { other = rts::apply<Ref>(myThreadId_h_closure, rts::World{}); }).join();
  EXPECT_NE(other.obj(), mine.obj());
}

TEST(ServiceWrappers, PrefetchesChangeNothing) {
  // The array holds 7 in every byte and the buffer holds 9, so a write by any prefetch would show
  // in the loop below.
  Ref arr = rts::new_byte_array(64);
  std::memset(rts::byte_array_contents(arr), 7, 64);
  alignas(8) uint8_t buf[64];
  std::memset(buf, 9, sizeof buf);
  Ref v = kiv::make_int(11);
  // Each kind comes in four hint levels, 3 down to 0.
  const Ref byte_array_forms[] = {
      prefetchByteArray3_h_closure,        prefetchByteArray2_h_closure,
      prefetchByteArray1_h_closure,        prefetchByteArray0_h_closure,
      prefetchMutableByteArray3_h_closure, prefetchMutableByteArray2_h_closure,
      prefetchMutableByteArray1_h_closure, prefetchMutableByteArray0_h_closure};
  const Ref addr_forms[] = {prefetchAddr3_h_closure, prefetchAddr2_h_closure,
                            prefetchAddr1_h_closure, prefetchAddr0_h_closure};
  const Ref value_forms[] = {prefetchValue3_h_closure, prefetchValue2_h_closure,
                             prefetchValue1_h_closure, prefetchValue0_h_closure};
  // The byte-array forms take an array, an offset (63 here) and the world; the address forms take
  // an address and an offset; the value forms take only a value and the world.
  for (Ref f : byte_array_forms) rts::apply<void>(f, arr, int64_t(63), rts::World{});
  for (Ref f : addr_forms) rts::apply<void>(f, rts::Addr(buf), int64_t(-1), rts::World{});
  for (Ref f : value_forms) rts::apply<void>(f, v, rts::World{});
  // All 16 prefetches have run, and every byte must still hold what was written.
  for (unsigned i = 0; i < 64; i++) {
    ASSERT_EQ(rts::byte_array_contents(arr)[i], 7);
    ASSERT_EQ(buf[i], 9);
  }
  EXPECT_EQ(kiv::to_int(v), 11);
}

}  // namespace
