// The wrappers the run-time layer serves, applied as function values: arguments arrive in order
// and unchanged (zero-width ones included), results and exceptions come back as they left.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <tuple>

#include "Kiv/PrimopWrappers.hpp"
#include "Kiv/Types.hpp"

namespace {

using namespace Kiv::PrimopWrappers;
using rts::Ref;
using rts::World;
namespace KT = Kiv::Types;

// int_box wraps a raw int64 in the I# box through KT::I_h, and unbox_int reads it back, so each
// wrapper result can be checked as a plain number.
Ref int_box(int64_t v) { return KT::I_h(v); }
using Kiv::Types::unbox_int;

// The action that catch# runs applies the raiseDivZero# wrapper with a world token, so the raise
// leaves through the wrapper as a LangException carrying rts::arith_divide_by_zero.
Ref divide_by_zero(World) { return rts::apply<Ref>(raiseDivZero_h_closure, World{}); }
// The handler returns the caught exception unchanged, so catch#'s result can be compared with the
// run-time's exception value by identity.
Ref give_exception(Ref e, World) { return e; }
// Runs inside each mask wrapper and reads the masking state as a raw int64, boxing it because the
// mask wrappers are applied as returning a Ref.
Ref masking_state(World) {
  return int_box(rts::apply<int64_t>(getMaskingState_h_closure, World{}));
}

TEST(RunTimeWrappers, ExceptionsAndMasking) {
  // catch# takes the action, the handler and the world; the handler's result becomes catch#'s
  // result, so caught is the exception value itself.
  Ref caught = rts::apply<Ref>(catch_h_closure, rts::fun<divide_by_zero>(),
                               rts::fun<give_exception>(), World{});
  EXPECT_EQ(caught, rts::arith_divide_by_zero);
  // Each row pairs a mask wrapper with the state getMaskingState# must report while that wrapper's
  // action runs: 2, 1 and 0.
  struct {
    Ref wrapper;
    int64_t state;
  } cases[] = {{maskAsyncExceptions_h_closure, 2},
               {maskUninterruptible_h_closure, 1},
               {unmaskAsyncExceptions_h_closure, 0}};
  // The action is a function value of the world alone; the mask wrapper supplies the world when it
  // calls it.
  for (auto& c : cases)
    EXPECT_EQ(unbox_int(rts::apply<Ref>(c.wrapper, rts::fun<masking_state>(), World{})), c.state);
  // raise# takes only the exception value, with no world token; reaching the next line means it
  // returned, and the boxed 5 must come back unchanged in the C++ exception.
  try {
    rts::apply<Ref>(raise_h_closure, int_box(5));
    ADD_FAILURE() << "raise# returned";
  } catch (const rts::LangException& e) {
    EXPECT_EQ(unbox_int(e.value()), 5);
  }
}

// The forked thread's body blocks on in until the main thread puts, puts the taken number plus one
// into out, and returns the taken value.
Ref take_and_add(Ref in, Ref out, World) {
  Ref v = rts::apply<Ref>(takeMVar_h_closure, in, World{});
  rts::apply<void>(putMVar_h_closure, out, int_box(unbox_int(v) + 1), World{});
  return v;
}

TEST(RunTimeWrappers, AThreadAndTwoVariables) {
  // newMVar# takes only the world, so both variables start empty.
  Ref in = rts::apply<Ref>(newMVar_h_closure, World{});
  Ref out = rts::apply<Ref>(newMVar_h_closure, World{});
  // rts::closure captures in and out, so the function value needs only the world token that fork#
  // passes; fork# returns the thread reference that the status loop polls.
  Ref t = rts::apply<Ref>(fork_h_closure, rts::closure<take_and_add>(in, out), World{});
  // The thread blocks in takeMVar# until this put; it then puts 41 + 1 = 42 into out, and the main
  // thread's take on out waits for that.
  rts::apply<void>(putMVar_h_closure, in, int_box(41), World{});
  EXPECT_EQ(unbox_int(rts::apply<Ref>(takeMVar_h_closure, out, World{})), 42);
  // in is empty again because the thread took the 41.
  EXPECT_EQ(rts::apply<int64_t>(isEmptyMVar_h_closure, in, World{}), 1);
  // tryTakeMVar# gives two results, a flag and a value; with the flag 0 for an empty variable the
  // value carries nothing, hence the void cast.
  auto [got, v] = rts::apply<std::tuple<int64_t, Ref>>(tryTakeMVar_h_closure, in, World{});
  EXPECT_EQ(got, 0);
  (void)v;
  // threadStatus# gives three words, and only the first, the status, is compared.
  auto status = [&] {
    return std::get<0>(
        rts::apply<std::tuple<int64_t, int64_t, int64_t>>(threadStatus_h_closure, t, World{}));
  };
  // The thread may still be finishing after its put to out, so the status is polled up to 10000
  // times with a delay# between polls; this bounds the wait.
  for (int i = 0; i < 10000 && status() != rts::kThreadFinished; i++) rts::prim::delay_h(100, {});
  EXPECT_EQ(status(), rts::kThreadFinished);
}

// The transaction body reads n, writes n + 1 and returns the n it read.
Ref increment(Ref tv, World) {
  Ref n = rts::apply<Ref>(readTVar_h_closure, tv, World{});
  rts::apply<void>(writeTVar_h_closure, tv, int_box(unbox_int(n) + 1), World{});
  return n;
}

TEST(RunTimeWrappers, ATransaction) {
  Ref tv = rts::apply<Ref>(newTVar_h_closure, int_box(1), World{});
  // atomically# returns the transaction's result, which is the value read before the write, 1;
  // after the commit readTVarIO# sees 2.
  EXPECT_EQ(unbox_int(rts::apply<Ref>(atomically_h_closure, rts::closure<increment>(tv), World{})),
            1);
  EXPECT_EQ(unbox_int(rts::apply<Ref>(readTVarIO_h_closure, tv, World{})), 2);
}

// Counts runs of note_finalized; it is checked to be exactly 1 once the finalizer handed back by
// finalizeWeak# has been run.
std::atomic<int> finalized{0};
// The finalizer is an IO action of the world alone; its Nil result is not inspected.
Ref note_finalized(World) {
  finalized++;
  return KT::Nil;
}
// The action passed to keepAlive#; its 7 comes back as keepAlive#'s own result.
Ref seven(World) { return int_box(7); }

// keepAlive# takes the world token second; weak pointers give two results.
TEST(RunTimeWrappers, KeepAliveWeakPointersAndCompactRegions) {
  // The arguments go in the order value to keep, world, then action.
  EXPECT_EQ(unbox_int(rts::apply<Ref>(keepAlive_h_closure, int_box(1), World{}, rts::fun<seven>())),
            7);
  Ref key = int_box(1);
  // mkWeak# takes the key, the value, the finalizer and the world, in that order.
  Ref weak =
      rts::apply<Ref>(mkWeak_h_closure, key, int_box(2), rts::fun<note_finalized>(), World{});
  // deRefWeak# gives an alive flag and the value, here 1 and the boxed 2.
  auto [alive, value] = rts::apply<std::tuple<int64_t, Ref>>(deRefWeak_h_closure, weak, World{});
  EXPECT_EQ(alive, 1);
  EXPECT_EQ(unbox_int(value), 2);
  // finalizeWeak# hands back the finalizer and a flag instead of running it, so the counter moves
  // only when run_io runs it.
  auto [has, finalizer] =
      rts::apply<std::tuple<int64_t, Ref>>(finalizeWeak_h_closure, weak, World{});
  ASSERT_EQ(has, 1);
  rts::run_io(finalizer);
  EXPECT_EQ(finalized.load(), 1);
  // The compact regions' wrappers reach the run-time layer's engine.
  Ref region = rts::apply<Ref>(compactNew_h_closure, uint64_t{4096}, World{});
  EXPECT_EQ(rts::apply<uint64_t>(compactSize_h_closure, region, World{}), 8192u - 32);
  // compactAdd# returns a copy inside the region that holds the same 5, and compactContains#
  // confirms the region holds it with 1.
  Ref copy = rts::apply<Ref>(compactAdd_h_closure, region, int_box(5), World{});
  EXPECT_EQ(unbox_int(copy), 5);
  EXPECT_EQ(rts::apply<int64_t>(compactContains_h_closure, region, copy, World{}), 1);
}

}  // namespace
