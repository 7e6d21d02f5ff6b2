// The Foldable defaults over lists, the empty-structure errors, and stimes by doubling.
#include "Kiv/Internal/Foldable.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Kiv/Classes.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Enum.hpp"
#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/Num.hpp"
#include "Kiv/Tuple.hpp"
#include "kiv/kiv.hpp"

namespace {

using rts::Ref;
namespace F = Kiv::Internal::Foldable;
namespace B = Kiv::Internal::Base;
namespace E = Kiv::Internal::Exception;
namespace T = Kiv::Types;

const Ref list = F::Foldable_List;

Ref I(int64_t v) { return T::I_h(v); }
Ref ints(std::initializer_list<int64_t> v) { return kiv::make_list(v, kiv::make_int); }
Ref raise_int(int64_t n) { rts::raise(I(n)); }
Ref fails(int64_t n) { return rts::thunk<raise_int>(n); }

// 1, 2, 3, ... without end, built as it is demanded.
Ref from(int64_t n) { return T::op_colon(I(n), rts::thunk<from>(n + 1)); }

Ref first_of(Ref x, Ref) { return x; }
Ref second_of(Ref, Ref y) { return y; }

TEST(Foldable, LazyFoldsEndOnAnInfiniteList) {
  Ref inf = from(1);
  EXPECT_EQ(kiv::to_int(rts::apply(F::foldr(list), RTS_FUN(first_of), I(0), inf)), 1);
  EXPECT_EQ(kiv::to_int(rts::apply(F::foldr1(list), RTS_FUN(first_of), inf)), 1);
  EXPECT_FALSE(kiv::to_bool(rts::apply(F::null(list), inf)));
  EXPECT_TRUE(kiv::to_bool(rts::apply(F::elem(list), Kiv::Classes::Eq_Int, I(40), inf)));
  Ref xs = rts::eval(rts::apply(F::toList(list), inf));
  EXPECT_EQ(kiv::to_int(rts::field(xs.obj(), 0)), 1);
}

TEST(Foldable, StrictLeftFoldForcesEveryStepTheLazyOneDoesNot) {
  // f acc x = x: the step that makes fails(9) the running value is dropped by the next step.
  Ref xs = T::op_colon(fails(9), ints({1, 2}));
  EXPECT_EQ(kiv::to_int(rts::apply(F::foldl(list), RTS_FUN(second_of), I(0), xs)), 2);
  EXPECT_THROW(rts::eval(rts::apply(F::foldl_p(list), RTS_FUN(second_of), I(0), xs)),
               rts::LangException);
  EXPECT_THROW(rts::eval(rts::apply(F::foldl_p(list), RTS_FUN(second_of), fails(1), ints({1}))),
               rts::LangException);  // the initial value too
  EXPECT_EQ(kiv::to_int(rts::apply(F::foldr_p(list), RTS_FUN(first_of), I(0), ints({4, 5}))), 4);
}

TEST(Foldable, SumAndProductFoldFromTheNumberTypesZeroAndOne) {
  namespace N = Kiv::Internal::Num;
  struct Case {
    Ref num;
    std::initializer_list<int64_t> xs;
    int64_t sum, product;
  } cases[] = {
      {N::Num_Int, {}, 0, 1},
      {N::Num_Int, {7}, 7, 7},
      {N::Num_Int, {1, 2, 3, 4, 5}, 15, 120},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kiv::to_int(rts::apply(F::sum(list), c.num, ints(c.xs))), c.sum);
    EXPECT_EQ(kiv::to_int(rts::apply(F::product(list), c.num, ints(c.xs))), c.product);
  }
  // Elements are added in position order: the first failing one is the one raised.
  Ref xs = T::op_colon(I(1), T::op_colon(fails(2), T::op_colon(fails(3), T::Nil)));
  try {
    rts::eval(rts::apply(F::sum(list), N::Num_Int, xs));
    ADD_FAILURE() << "sum of failing elements returned";
  } catch (const rts::LangException& e) {
    EXPECT_EQ(kiv::to_int(e.value()), 2);
  }
}

TEST(Foldable, LengthCountsWithoutEvaluatingElements) {
  Ref xs = T::op_colon(fails(1), T::op_colon(fails(2), T::Nil));
  EXPECT_EQ(kiv::to_int(rts::apply(F::length(list), xs)), 2);
  EXPECT_TRUE(kiv::to_bool(rts::apply(F::null(list), T::Nil)));
}

// An Ord record of pairs that compares the first components only.
Ref key(Ref p) { return kiv::component(p, 0); }
Ref ge(Ref a, Ref b) { return kiv::make_bool(kiv::to_int(key(a)) >= kiv::to_int(key(b))); }
Ref le(Ref a, Ref b) { return kiv::make_bool(kiv::to_int(key(a)) <= kiv::to_int(key(b))); }
Ref by_key() {
  Ref no = T::Nil;  // operations these tests never call
  return Kiv::Classes::C_Ord(no, no, no, RTS_FUN(le), no, RTS_FUN(ge), no, no);
}

TEST(Foldable, MaximumAndMinimumKeepTheFirstOfEqualElements) {
  Ref a = kiv::make_tuple(I(1), kiv::make_string("a"));
  Ref b = kiv::make_tuple(I(1), kiv::make_string("b"));
  Ref c = kiv::make_tuple(I(0), kiv::make_string("c"));
  Ref xs = kiv::make_list({c, a, b});
  EXPECT_EQ(kiv::to_string(kiv::component(rts::apply(F::maximum(list), by_key(), xs), 1)), "a");
  Ref ys = kiv::make_list({a, b, c, kiv::make_tuple(I(0), kiv::make_string("d"))});
  EXPECT_EQ(kiv::to_string(kiv::component(rts::apply(F::minimum(list), by_key(), ys), 1)), "c");
}

TEST(Foldable, EmptyStructureErrorsHaveTheirTextAndNoCallStack) {
  struct Case {
    Ref result;
    const char* text;
  } cases[] = {
      {rts::suspend_apply(F::foldr1(list), RTS_FUN(first_of), T::Nil), "foldr1: empty structure"},
      {rts::suspend_apply(F::foldl1(list), RTS_FUN(first_of), T::Nil), "foldl1: empty structure"},
      {rts::suspend_apply(F::maximum(list), Kiv::Classes::Ord_Int, T::Nil),
       "maximum: empty structure"},
      {rts::suspend_apply(F::minimum(list), Kiv::Classes::Ord_Int, B::Nothing),
       "minimum: empty structure"},
  };
  for (const Case& c : cases) {
    try {
      rts::eval(c.result);
      ADD_FAILURE() << c.text << ": nothing raised";
    } catch (const rts::LangException& e) {
      EXPECT_STREQ(e.what(), c.text);
      Ref se = rts::eval(e.value());
      EXPECT_EQ(rts::eval(rts::field(se.obj(), 2)).tag(), 1u) << c.text;  // empty context
    }
  }
  // Over Maybe, one position: never empty.
  EXPECT_EQ(
      kiv::to_int(rts::apply(F::maximum(F::Foldable_Maybe), Kiv::Classes::Ord_Int, B::Just(I(3)))),
      3);
}

// Pairs as a two-parameter structure: bifoldr f g z (u, x) = f u (g x z).
Ref pair_bifoldr(Ref f, Ref g, Ref z, Ref p) {
  return rts::apply(f, kiv::component(p, 0), rts::suspend_apply(g, kiv::component(p, 1), z));
}
Ref singleton(Ref x) { return kiv::make_list({x}); }
Ref shift_add(Ref acc, Ref x) { return I(kiv::to_int(acc) * 10 + kiv::to_int(x)); }

TEST(Bifoldable, DefaultsFollowTheSequenceOfBifoldr) {
  Ref pairs = F::C_Bifoldable(T::Nil, T::Nil, RTS_FUN(pair_bifoldr), T::Nil);
  Ref p = kiv::make_tuple(I(1), I(2));
  EXPECT_EQ(kiv::to_vector(F::Bifoldable_default_bifoldMap(
                               pairs, B::Monoid_List, RTS_FUN(singleton), RTS_FUN(singleton), p),
                           kiv::to_int),
            (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(kiv::to_int(F::Bifoldable_default_bifoldl(pairs, RTS_FUN(shift_add), RTS_FUN(shift_add),
                                                      I(3), p)),
            312);
  EXPECT_EQ(
      kiv::to_string(F::Bifoldable_default_bifold(
          pairs, B::Monoid_List, kiv::make_tuple(kiv::make_string("a"), kiv::make_string("b")))),
      "ab");
}

// ---- stimes -------------------------------------------------------------------------------------

// An Integral record of Int with only what stimes uses: Ord (through Real), toEnum, quot, rem.
Ref identity(Ref x) { return x; }
Ref quot_int(Ref a, Ref b) { return I(kiv::to_int(a) / kiv::to_int(b)); }
Ref rem_int(Ref a, Ref b) { return I(kiv::to_int(a) % kiv::to_int(b)); }
Ref integral_int() {
  Ref no = T::Nil;
  Ref real = Kiv::Internal::Num::C_Real(no, Kiv::Classes::Ord_Int, no);
  Ref en = Kiv::Internal::Enum::C_Enum(no, no, RTS_FUN(identity), no, no, no, no, no);
  return Kiv::Internal::Num::C_Integral(real, en, RTS_FUN(quot_int), RTS_FUN(rem_int), no, no, no,
                                        no, no);
}

// A semigroup of Int under addition that counts its appends.
int appends;
Ref counted_plus(Ref a, Ref b) {
  appends++;
  return I(kiv::to_int(a) + kiv::to_int(b));
}
Ref counting_semigroup() { return B::C_Semigroup(RTS_FUN(counted_plus), T::Nil, T::Nil); }

TEST(Stimes, ByDoublingInAFewAppends) {
  for (int64_t n : {1, 2, 3, 7, 1000, 1023}) {
    appends = 0;
    Ref r = B::Semigroup_default_stimes(counting_semigroup(), integral_int(), I(n), I(1));
    EXPECT_EQ(kiv::to_int(r), n);
    EXPECT_LE(appends, 20) << n;
  }
  EXPECT_EQ(kiv::to_string(rts::apply(B::stimes(B::Semigroup_List), integral_int(), I(3),
                                      kiv::make_string("ab"))),
            "ababab");
}

TEST(Stimes, MultiplierNotPositiveRaisesTheText) {
  for (int64_t n : {0, -1}) {
    try {
      B::Semigroup_default_stimes(counting_semigroup(), integral_int(), I(n), I(1));
      ADD_FAILURE() << n;
    } catch (const rts::LangException& e) {
      EXPECT_STREQ(e.what(), "stimes: positive multiplier expected");
    }
  }
}

}  // namespace
