// The instances of Maybe, Either, lists and IO, Traversable, and the decimal text of Int.
#include "Kiv/Internal/Base.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <compare>
#include <string>
#include <vector>

#include "Kiv/Internal/ST.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Internal/Traversable.hpp"
#include "kiv/kiv.hpp"

namespace {

using rts::Ref;
using rts::World;
namespace KB = Kiv::Internal::Base;
namespace Traversable = Kiv::Internal::Traversable;
namespace KT = Kiv::Types;

Ref I(int64_t v) { return KT::I_h(v); }
Ref raise_int(int64_t n) { rts::raise(I(n)); }
Ref fails(int64_t n) { return rts::thunk<raise_int>(n); }
Ref boom(Ref) { rts::raise(I(0)); }
Ref dup(Ref x) { return kiv::make_list({x, x}); }

TEST(Show, DecimalTextOfInt) {
  struct Case {
    int64_t n, precedence;
    const char* text;
  } cases[] = {{0, 0, "0"},
               {-12, 0, "-12"},
               {-12, 7, "(-12)"},
               {12, 11, "12"},
               {INT64_MIN, 0, "-9223372036854775808"},
               {INT64_MAX, 0, "9223372036854775807"}};
  namespace Show = Kiv::Internal::Show;
  for (const Case& c : cases)
    EXPECT_EQ(
        kiv::to_string(Show::Show_Int_showsPrec(I(c.precedence), I(c.n), kiv::make_string(""))),
        c.text);
  EXPECT_EQ(
      kiv::to_string(Show::Show_Int_showList(kiv::make_list({I(1), I(-2)}), kiv::make_string("!"))),
      "[1,-2]!");
  EXPECT_EQ(kiv::to_string(Show::Show_Int_showList(KT::Nil, KT::Nil)), "[]");
}

// IO actions that log their number, in the order they run.
std::vector<int64_t> ran;
Ref log_action(Ref n, World) {
  ran.push_back(kiv::to_int(n));
  return n;
}
Ref logs(int64_t n) { return rts::closure<log_action>(I(n)); }
Ref then_log(Ref n, Ref, World w) { return log_action(n, w); }

TEST(Instances, IOActionsRunInOrderAndResultsStaySuspended) {
  ran.clear();
  Ref k = rts::closure<then_log>(I(2));
  Ref r = KB::Monad_IO_op_gt_gt_eq(logs(1), k, World{});
  EXPECT_EQ(kiv::to_int(r), 2);
  Ref fmapped = KB::Functor_IO_fmap(RTS_FUN(boom), logs(3), World{});  // boom not yet called
  EXPECT_THROW(rts::demand(fmapped), rts::LangException);
  EXPECT_EQ(ran, (std::vector<int64_t>{1, 2, 3}));
}

TEST(Instances, MaybeEitherAndListFollowTheirShortCuts) {
  // fmap leaves the function's result suspended; a Left or Nothing comes back as the very value.
  Ref left = KB::Left(I(1));
  EXPECT_EQ(rts::apply(KB::fmap(KB::Functor_Either), RTS_FUN(boom), left).bits,
            rts::eval(left).bits);
  Ref just = rts::eval(rts::apply(KB::fmap(KB::Functor_Maybe), RTS_FUN(boom), KB::Just(I(1))));
  EXPECT_FALSE(rts::field(just.obj(), 0).evaluated());
  EXPECT_EQ(
      rts::eval(rts::apply(KB::op_gt_gt_eq(KB::Monad_Maybe), KB::Nothing, RTS_FUN(boom))).tag(),
      1u);
  // [1, 2] >>= \x -> [x, x]
  Ref twice = kiv::fun<dup>();
  EXPECT_EQ(kiv::to_vector(
                rts::apply(KB::op_gt_gt_eq(KB::Monad_List), kiv::make_list({I(1), I(2)}), twice),
                kiv::to_int),
            (std::vector<int64_t>{1, 1, 2, 2}));
  // <|> of lists and of Maybe takes the first that has something.
  Ref first =
      rts::eval(rts::apply(KB::op_lt_bar_gt(KB::Alternative_Maybe), KB::Just(I(4)), fails(1)));
  EXPECT_EQ(kiv::to_int(rts::field(first.obj(), 0)), 4);
}

// The records of Maybe and Either, built from the records of their parameters.
TEST(Instances, EqAndOrdOfMaybeEqAndShowOfEither) {
  namespace KC = Kiv::Classes;
  namespace Show = Kiv::Internal::Show;
  auto just = [](int64_t v) { return KB::Just(I(v)); };
  Ref eq = KB::Eq_Maybe(KC::Eq_Int), ord = KB::Ord_Maybe(KC::Ord_Int);
  struct Case {
    Ref a, b;
    bool equal;
    std::strong_ordering order;
  } cases[] = {{KB::Nothing, KB::Nothing, true, std::strong_ordering::equal},
               {KB::Nothing, just(-5), false, std::strong_ordering::less},
               {just(1), KB::Nothing, false, std::strong_ordering::greater},
               {just(2), just(2), true, std::strong_ordering::equal},
               {just(2), just(3), false, std::strong_ordering::less}};
  for (const Case& c : cases) {
    EXPECT_EQ(kiv::to_bool(rts::apply(KC::op_eq_eq(eq), c.a, c.b)), c.equal);
    EXPECT_EQ(kiv::to_bool(rts::apply(KC::op_slash_eq(eq), c.a, c.b)), !c.equal);
    EXPECT_EQ(kiv::to_bool(rts::apply(KC::op_eq_eq(KC::S_p1Ord(ord)), c.a, c.b)), c.equal);
    EXPECT_EQ(kiv::to_ordering(rts::apply(KC::compare(ord), c.a, c.b)), c.order);
    EXPECT_EQ(kiv::to_bool(rts::apply(KC::op_lt(ord), c.a, c.b)), c.order < 0);
  }
  // On a tie max gives its second argument and min its first: one of the two values itself.
  Ref x = just(7), y = just(7);
  EXPECT_EQ(rts::apply(KC::max(ord), x, y), rts::eval(y));
  EXPECT_EQ(rts::apply(KC::min(ord), x, y), rts::eval(x));

  Ref eq_either = KB::Eq_Either(KC::Eq_Int, KC::Eq_Int);
  EXPECT_TRUE(kiv::to_bool(rts::apply(KC::op_eq_eq(eq_either), KB::Left(I(1)), KB::Left(I(1)))));
  EXPECT_FALSE(kiv::to_bool(rts::apply(KC::op_eq_eq(eq_either), KB::Left(I(1)), KB::Right(I(1)))));
  EXPECT_TRUE(
      kiv::to_bool(rts::apply(KC::op_slash_eq(eq_either), KB::Right(I(1)), KB::Right(I(2)))));
  Ref show = KB::Show_Either(Show::Show_Int, Show::Show_Int);
  EXPECT_EQ(kiv::to_string(rts::apply(Show::showsPrec(show), I(10), KB::Left(I(1)), KT::Nil)),
            "Left 1");
  EXPECT_EQ(kiv::to_string(rts::apply(Show::showsPrec(show), I(11), KB::Right(I(-1)), KT::Nil)),
            "(Right (-1))");
  EXPECT_EQ(kiv::to_string(rts::apply(Show::showList(show),
                                      kiv::make_list({KB::Left(I(1)), KB::Right(I(2))}), KT::Nil)),
            "[Left 1,Right 2]");
}

TEST(Traversable, SequenceOfMaybesAndEffectsInListOrder) {
  Ref all = rts::eval(rts::apply(Traversable::sequenceA(Traversable::Traversable_List),
                                 KB::Applicative_Maybe,
                                 kiv::make_list({KB::Just(I(1)), KB::Just(I(2))})));
  ASSERT_EQ(all.tag(), 2u);
  EXPECT_EQ(kiv::to_vector(rts::field(all.obj(), 0), kiv::to_int), (std::vector<int64_t>{1, 2}));
  Ref none =
      rts::apply(Traversable::sequenceA(Traversable::Traversable_List), KB::Applicative_Maybe,
                 kiv::make_list({KB::Just(I(1)), KB::Nothing, fails(3)}));
  EXPECT_EQ(rts::eval(none).tag(), 1u);  // stops at Nothing: fails(3) is never looked at

  ran.clear();
  Ref act = rts::apply(Traversable::mapM(Traversable::Traversable_List), KB::Monad_IO,
                       RTS_FUN(log_action), kiv::make_list({I(5), I(6), I(7)}));
  Ref results = rts::run_io(act);
  EXPECT_EQ(ran, (std::vector<int64_t>{5, 6, 7}));
  EXPECT_EQ(kiv::to_vector(results, kiv::to_int), (std::vector<int64_t>{5, 6, 7}));
}

TEST(ST, RunSTRunsTheThreadWhenItsResultIsDemanded) {
  ran.clear();
  Ref r = Kiv::Internal::ST::runST(logs(8));
  EXPECT_EQ(kiv::to_int(r), 8);
  EXPECT_EQ(ran, (std::vector<int64_t>{8}));
}

// A step that counts itself and notes how deep the native stack is when it runs.
int64_t steps;
uintptr_t lowest, highest;
Ref step(World) {
  char here;
  auto at = reinterpret_cast<uintptr_t>(&here);
  lowest = std::min(lowest, at);
  highest = std::max(highest, at);
  steps++;
  return KT::Nil;
}

// step >> (step >> ...): the rest is built when it is demanded, as a lazy right fold builds it.
Ref then_chain(int64_t n) {
  if (n == 0) return rts::apply(KB::Applicative_IO_pure_closure, KT::Nil);
  return rts::apply(KB::Applicative_IO_op_star_gt_closure, RTS_FUN(step),
                    rts::thunk<then_chain>(n - 1));
}
// step >>= \_ -> (the rest): a loop that calls itself last.
Ref bind_chain(int64_t n);
Ref rest_after(int64_t n, Ref) { return bind_chain(n - 1); }
Ref bind_chain(int64_t n) {
  if (n == 0) return rts::apply(KB::Applicative_IO_pure_closure, KT::Nil);
  return rts::apply(KB::Monad_IO_op_gt_gt_eq_closure, RTS_FUN(step), rts::closure<rest_after>(n));
}

TEST(ST, AMillionStepsRunInConstantNativeStack) {
  // Under the collector stress mode a collection every few steps makes a million take hours.
  constexpr int64_t n = int64_t(rts::gc_stress_size(1'000'000, 20'000));
  for (Ref (*chain)(int64_t) : {then_chain, bind_chain}) {
    steps = 0;
    lowest = UINTPTR_MAX;
    highest = 0;
    EXPECT_EQ(rts::eval(Kiv::Internal::ST::runST(chain(n))).tag(), 1u);
    EXPECT_EQ(steps, n);
    EXPECT_LT(highest - lowest, 16u * 1024);
  }
}

// (((step >> step) >> step) >> ...) and its >>= twin, built ahead, nested to the left.
Ref ignore_and_step(Ref) { return RTS_FUN(step); }
Ref left_chain(int64_t n, bool bind) {
  Ref chain = RTS_FUN(step);
  for (int64_t i = 1; i < n; i++) {
    chain = bind ? rts::apply(KB::Monad_IO_op_gt_gt_eq_closure, chain, RTS_FUN(ignore_and_step))
                 : rts::apply(KB::Applicative_IO_op_star_gt_closure, chain, RTS_FUN(step));
  }
  return chain;
}

TEST(ST, AMillionStepsNestedToTheLeftRunWithoutEndingTheProcess) {
  constexpr int64_t n = int64_t(rts::gc_stress_size(1'000'000, 20'000));
  for (bool bind : {false, true}) {
    steps = 0;
    lowest = UINTPTR_MAX;
    highest = 0;
    rts::run_io(left_chain(n, bind));
    EXPECT_EQ(steps, n) << (bind ? ">>=" : ">>");
  }
}

}  // namespace
