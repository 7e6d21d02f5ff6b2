// Function values: exact, partial and over-saturated application; closures; raw arguments; IO.
#include <gtest/gtest.h>

#include <tuple>
#include <type_traits>
#include <utility>

#include "fixtures.hpp"

namespace {

using fixtures::box;
using fixtures::unbox;
using rts::Ref;

Ref sub(Ref a, Ref b) { return box(unbox(a) - unbox(b)); }
Ref sub3(Ref a, Ref b, Ref c) { return box(unbox(a) - unbox(b) - unbox(c)); }
// Takes one argument and gives back a function of two more.
Ref curried(Ref a) { return rts::closure<sub3>(a); }
Ref eight(Ref a, Ref b, Ref c, Ref d, Ref e, Ref f, Ref g, Ref h) {
  return box(unbox(a) + 10 * unbox(b) + 100 * unbox(c) + 1000 * unbox(d) + 10000 * unbox(e) +
             100000 * unbox(f) + 1000000 * unbox(g) + 10000000 * unbox(h));
}
// Raw arguments of every kind, several results.
std::tuple<int64_t, double> mixed(int64_t i, double d, float f, uint8_t w, rts::World) {
  return {i + w, d * f};
}
// A closure over a raw value and a reference, captured in the other order.
Ref scaled_sub(int64_t factor, Ref base, Ref x) { return box(factor * (unbox(base) - unbox(x))); }

TEST(Apply, ExactPartialAndOverSaturatedCallsAgree) {
  Ref f = rts::fun<sub3>();
  Ref a = box(100), b = box(10), c = box(1);
  struct Case {
    const char* how;
    Ref result;
  } cases[] = {
      {"exact", rts::apply(f, a, b, c)},
      {"one then two", rts::apply(rts::apply(f, a), b, c)},
      {"two then one", rts::apply(rts::apply(f, a, b), c)},
      {"one at a time", rts::apply(rts::apply(rts::apply(f, a), b), c)},
      {"over-saturated", rts::apply(rts::fun<curried>(), a, b, c)},
      {"over-saturated partial", rts::apply(rts::apply(rts::fun<curried>(), a, b), c)},
  };
  for (const Case& k : cases) EXPECT_EQ(unbox(k.result), 89) << k.how;
}

TEST(Apply, PartialApplicationsAreFunctionValuesOfTheRemainingArity) {
  Ref f = rts::fun<sub3>();
  Ref p = rts::apply(f, box(5));
  EXPECT_EQ(p.tag(), 2u);
  EXPECT_EQ(p.obj()->info.load()->type(), rts::PAP);
  EXPECT_EQ(rts::arity_of(p), 2u);
  // Applying one PAP twice gives independent results.
  EXPECT_EQ(unbox(rts::apply(p, box(1), box(1))), 3);
  EXPECT_EQ(unbox(rts::apply(p, box(2), box(2))), 1);
}

TEST(Apply, ArityAboveSixGoesThroughTheGenericCallAndTagsSeven) {
  Ref f = rts::fun<eight>();
  EXPECT_EQ(f.tag(), 7u);
  Ref p = rts::apply(f, box(1), box(2), box(3));
  EXPECT_EQ(p.tag(), 5u);
  EXPECT_EQ(unbox(rts::apply(p, box(4), box(5), box(6), box(7), box(8))), 87654321);
}

TEST(Apply, RawArgumentsAndSeveralResults) {
  Ref f = rts::fun<mixed>();
  auto [i, d] =
      rts::apply<std::tuple<int64_t, double>>(f, int64_t{-5}, 2.5, 4.0f, uint8_t{7}, rts::World{});
  EXPECT_EQ(i, 2);
  EXPECT_EQ(d, 10.0);
  // A partial application holds raw arguments too.
  Ref p = rts::apply(f, int64_t{1}, 0.5);
  auto [j, e] = rts::apply<std::tuple<int64_t, double>>(p, 8.0f, uint8_t{1}, rts::World{});
  EXPECT_EQ(j, 2);
  EXPECT_EQ(e, 4.0);
}

TEST(Apply, ClosuresLayReferencesBeforeRawCaptures) {
  Ref g = rts::closure<scaled_sub>(int64_t{3}, box(10));
  rts::Obj* o = g.obj();
  EXPECT_EQ(o->info.load()->type(), rts::FUN_1_1);
  EXPECT_EQ(unbox(rts::field(o, 0)), 10);       // the reference first
  EXPECT_EQ(int64_t(rts::raw_field(o, 1)), 3);  // then the raw value
  EXPECT_EQ(unbox(rts::apply(g, box(4))), 18);
}

// The widest function value: 64 arguments, references and raw words alternating.  Its result
// weighs every argument by its position, so a lost or shifted argument shows.
template <class Seq>
struct Wide;
template <size_t... I>
struct Wide<std::index_sequence<I...>> {
  template <size_t K>
  using Arg = std::conditional_t<K % 2 == 0, Ref, int64_t>;
  template <size_t K>
  static Arg<K> arg() {
    if constexpr (K % 2 == 0) {
      return box(int64_t(K));
    } else {
      return int64_t(K);
    }
  }
  static int64_t value(Ref r) { return unbox(r); }
  static int64_t value(int64_t v) { return v; }
  static Ref call(Arg<I>... args) {
    int64_t sum = 0;
    ((sum += int64_t(I + 1) * value(args)), ...);
    return box(sum);
  }
};
using Wide64 = Wide<std::make_index_sequence<64>>;

// Applies f to the arguments From .. To-1 of Wide64.
template <size_t From, size_t... I>
Ref apply_wide(Ref f, std::index_sequence<I...>) {
  return rts::apply(f, Wide64::arg<From + I>()...);
}

TEST(Apply, SixtyFourArgumentsOfMixedKindsAtOnceOrInParts) {
  Ref f = rts::fun<&Wide64::call>();
  constexpr int64_t kExpected = 87360;  // the sum of k * (k + 1) for k below 64
  EXPECT_EQ(unbox(apply_wide<0>(f, std::make_index_sequence<64>{})), kExpected);
  Ref part = apply_wide<0>(f, std::make_index_sequence<30>{});
  EXPECT_EQ(rts::arity_of(part), 34u);
  EXPECT_EQ(unbox(apply_wide<30>(part, std::make_index_sequence<34>{})), kExpected);
  Ref more = apply_wide<30>(part, std::make_index_sequence<33>{});
  EXPECT_EQ(unbox(apply_wide<63>(more, std::make_index_sequence<1>{})), kExpected);
}

Ref hello_action(rts::World) { return box(1); }

TEST(Apply, IoActionsAreFunctionsOfTheWorldToken) {
  EXPECT_EQ(unbox(rts::run_io(rts::fun<hello_action>())), 1);
}

int sub_calls = 0;
Ref counted_sub(Ref a, Ref b) {
  sub_calls++;
  return sub(a, b);
}

TEST(Apply, SuspendedApplicationRunsOnceWhenDemanded) {
  sub_calls = 0;
  Ref t = rts::suspend_apply(rts::fun<counted_sub>(), box(9), box(4));
  EXPECT_EQ(sub_calls, 0);
  EXPECT_EQ(unbox(t), 5);
  EXPECT_EQ(unbox(t), 5);
  EXPECT_EQ(sub_calls, 1);
}

Ref make_sub() { return rts::fun<sub>(); }

TEST(Apply, TheFunctionItselfMayBeUnevaluated) {
  Ref lazy_fun = rts::thunk<make_sub>();
  EXPECT_EQ(unbox(rts::apply(lazy_fun, box(3), box(1))), 2);
}

// Six references, the last of which the direct entry takes on the stack, weighed by position.
Ref weighed6(Ref base, Ref a, Ref b, Ref c, Ref d, Ref e, Ref f) {
  return box(unbox(base) + unbox(a) + 10 * unbox(b) + 100 * unbox(c) + 1000 * unbox(d) +
             10000 * unbox(e) + 100000 * unbox(f));
}
// Raw arguments in integer and vector registers, with a World: the generic entry only.
std::tuple<int64_t, double> mixed_from(Ref base, int64_t i, double d, float f, uint8_t w,
                                       rts::World) {
  return {unbox(base) + i + w, d * f};
}

// A closure whose entries clear the dead stack first receives every argument as a plain one does:
// the clearing writes no register or stack word an argument may be in.
TEST(Apply, AFreshFramesClosureTakesItsArgumentsAsAPlainOneDoes) {
  for (bool fresh : {false, true}) {
    const char* which = fresh ? "fresh frames" : "plain";
    Ref f = fresh ? rts::fresh_frames_closure<weighed6>(box(7)) : rts::closure<weighed6>(box(7));
    EXPECT_EQ(unbox(rts::apply(f, box(1), box(2), box(3), box(4), box(5), box(6))), 654328)
        << which;
    EXPECT_EQ(unbox(rts::apply(rts::apply(f, box(1), box(2)), box(3), box(4), box(5), box(6))),
              654328)
        << which;
    Ref g =
        fresh ? rts::fresh_frames_closure<mixed_from>(box(10)) : rts::closure<mixed_from>(box(10));
    auto [i, d] = rts::apply<std::tuple<int64_t, double>>(g, int64_t{-5}, 2.5, 4.0f, uint8_t{7},
                                                          rts::World{});
    EXPECT_EQ(i, 12) << which;
    EXPECT_EQ(d, 10.0) << which;
  }
}

}  // namespace
