// The evaluation shims, the class-operation selectors and runRW#.
#include "Kiv/Magic.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "Kiv/Magic/Dict.hpp"
#include "Kiv/Types.hpp"

namespace {

using namespace Kiv::Magic;
using Kiv::Magic::Dict::withDict;
using Kiv::Magic::Dict::withDict_closure;
using rts::Ref;

// Counts evaluations of answer; each check resets it, so a shim that forced its argument twice, or
// not at all, shows up.
std::atomic<int> runs{0};

Ref answer() {
  runs++;
  return Kiv::Types::I_h(42);
}
Ref raise_it(Ref exception) { rts::raise(exception); }
using Kiv::Types::unbox_int;

// The shims that evaluate their argument and give it back, called directly and as function values.
struct Shim {
  // Used only in SCOPED_TRACE, so a failure names the shim.
  const char* name;
  Ref (*direct)(Ref);
  Ref closure;
};
// for_each_call runs a check through both the direct entry and the function value of each of these
// six shims, twelve calls in all.
const Shim kShims[] = {
    {"inline", inline_, inline_closure},
    {"noinline", noinline, noinline_closure},
    {"lazy", lazy, lazy_closure},
    {"oneShot", oneShot, oneShot_closure},
    {"dataToTag#", dataToTag_h, dataToTag_h_closure},
    {"withDict", withDict, withDict_closure},
};

template <class Check>
void for_each_call(Check check) {
  for (const Shim& s : kShims) {
    SCOPED_TRACE(s.name);
    check([&](Ref x) { return s.direct(x); });
    check([&](Ref x) { return rts::apply<Ref>(s.closure, x); });
  }
}

TEST(Shims, ReturnAnUnevaluatedArgumentEvaluated) {
  for_each_call([](auto shim) {
    runs = 0;
    Ref t = rts::thunk<answer>();
    Ref r = shim(t);
    EXPECT_EQ(r.tag(), 1u);
    EXPECT_EQ(unbox_int(r), 42);
    // Evaluating the thunk again gives back the very object returned, and runs stays 1, so the
    // shim updated the thunk with its value rather than leaving it to be computed a second time.
    EXPECT_EQ(rts::eval(t), r);  // the thunk now holds the very object returned
    EXPECT_EQ(runs, 1);
  });
}

TEST(Shims, ReturnAnEvaluatedArgumentItself) {
  for_each_call([](auto shim) {
    Ref v = Kiv::Types::I_h(7);
    // An argument already evaluated comes back as the same reference, not as a copy.
    EXPECT_EQ(shim(v), v);
  });
}

TEST(Shims, PassOnTheExceptionOfTheirArgument) {
  for_each_call([](auto shim) {
    Ref exception = Kiv::Types::I_h(13);
    Ref t = rts::thunk<raise_it>(exception);
    try {
      shim(t);
      ADD_FAILURE() << "no exception";
    } catch (const rts::LangException& e) {
      // The raised value itself passes through each shim unchanged, checked by reference equality.
      EXPECT_EQ(e.value(), exception);
    }
  });
}

std::atomic<int> calls{0};
Ref count_call(Ref r) {
  calls++;
  return r;
}

// oneShot gives back its function argument without applying it, so calls stays 0 through both the
// direct call and the function value.
TEST(Shims, OneShotDoesNotCallItsFunction) {
  calls = 0;
  Ref f = rts::fun<count_call>();
  EXPECT_EQ(oneShot(f), f);
  EXPECT_EQ(rts::apply<Ref>(oneShot_closure, f), f);
  EXPECT_EQ(calls, 0);
}

// An action of the world token that counts its calls and gives back what it holds, untouched.
std::tuple<Ref, int64_t> two_results(Ref held, int64_t n, rts::World) {
  calls++;
  return {held, n};
}
Ref one_result(Ref held, rts::World) {
  calls++;
  return held;
}

TEST(RunRW, CallsOnceAndReturnsSeveralResultsUnchanged) {
  calls = 0;
  Ref held = rts::thunk<answer>();
  // The closure holds an unevaluated thunk and -5, and ignores its World argument. runRW_h runs it
  // once and returns both results as they are, so the thunk is still unevaluated on the way out.
  auto [r, n] = runRW_h<std::tuple<Ref, int64_t>>(rts::closure<two_results>(held, int64_t{-5}));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(r, held);  // not evaluated on the way out
  EXPECT_FALSE(r.evaluated());
  EXPECT_EQ(n, -5);
}

TEST(RunRW, AsAFunctionValueCallsOnceAndReturnsTheResultUnchanged) {
  calls = 0;
  Ref held = rts::thunk<answer>();
  // Through the function value, the single result is the same reference that the action held.
  Ref r = rts::apply<Ref>(runRW_h_closure, rts::closure<one_result>(held));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(r, held);
}

Ref raising_action(Ref exception, rts::World) { rts::raise(exception); }

TEST(RunRW, PassesOnTheExceptionOfItsAction) {
  Ref exception = Kiv::Types::I_h(99);
  try {
    // The value raised inside the action reaches the caller as a LangException carrying that same
    // value.
    runRW_h(rts::closure<raising_action>(exception));
    ADD_FAILURE() << "no exception";
  } catch (const rts::LangException& e) {
    EXPECT_EQ(e.value(), exception);
  }
}

}  // namespace
