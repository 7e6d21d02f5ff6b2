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
namespace Foldable = Kiv::Internal::Foldable;
namespace KB = Kiv::Internal::Base;
namespace Ex = Kiv::Internal::Exception;
namespace KT = Kiv::Types;

// Each Foldable operation takes this list record and gives the function for lists.
const Ref list = Foldable::Foldable_List;

Ref I(int64_t v) { return KT::I_h(v); }
Ref ints(std::initializer_list<int64_t> v) { return kiv::make_list(v, kiv::make_int); }
Ref raise_int(int64_t n) { rts::raise(I(n)); }
// fails builds a thunk that raises the Int n only when forced, so the raised number shows which
// element was evaluated first.
Ref fails(int64_t n) { return rts::thunk<raise_int>(n); }

// 1, 2, 3, ... without end, built as it is demanded.
Ref from(int64_t n) { return KT::op_colon(I(n), rts::thunk<from>(n + 1)); }

Ref first_of(Ref x, Ref) { return x; }
Ref second_of(Ref, Ref y) { return y; }

// These results end only because foldr with a function that ignores its second argument, foldr1,
// null, elem (which finds 40 after 40 cells) and toList never walk the whole infinite list.
TEST(Foldable, LazyFoldsEndOnAnInfiniteList) {
  Ref inf = from(1);
  EXPECT_EQ(kiv::to_int(rts::apply(Foldable::foldr(list), RTS_FUN(first_of), I(0), inf)), 1);
  EXPECT_EQ(kiv::to_int(rts::apply(Foldable::foldr1(list), RTS_FUN(first_of), inf)), 1);
  EXPECT_FALSE(kiv::to_bool(rts::apply(Foldable::null(list), inf)));
  EXPECT_TRUE(kiv::to_bool(rts::apply(Foldable::elem(list), Kiv::Classes::Eq_Int, I(40), inf)));
  // Field 0 of the first cons cell of toList's result is 1.
  Ref xs = rts::eval(rts::apply(Foldable::toList(list), inf));
  EXPECT_EQ(kiv::to_int(rts::field(xs.obj(), 0)), 1);
}

TEST(Foldable, StrictLeftFoldForcesEveryStepTheLazyOneDoesNot) {
  // f acc x = x: the step that makes fails(9) the running value is dropped by the next step.
  Ref xs = KT::op_colon(fails(9), ints({1, 2}));
  // foldl leaves each step unforced, so second_of drops the failing 9 and gives 2. foldl' forces
  // each step and raises on 9.
  EXPECT_EQ(kiv::to_int(rts::apply(Foldable::foldl(list), RTS_FUN(second_of), I(0), xs)), 2);
  EXPECT_THROW(rts::demand(rts::apply(Foldable::foldl_p(list), RTS_FUN(second_of), I(0), xs)),
               rts::LangException);
  // foldl' forces the initial value too, even for a one-element list.
  EXPECT_THROW(
      rts::demand(rts::apply(Foldable::foldl_p(list), RTS_FUN(second_of), fails(1), ints({1}))),
      rts::LangException);  // the initial value too
  // foldr' with first_of gives the first element, 4.
  EXPECT_EQ(kiv::to_int(rts::apply(Foldable::foldr_p(list), RTS_FUN(first_of), I(0), ints({4, 5}))),
            4);
}

TEST(Foldable, SumAndProductFoldFromTheNumberTypesZeroAndOne) {
  namespace InternalNum = Kiv::Internal::Num;
  struct Case {
    Ref num;
    std::initializer_list<int64_t> xs;
    int64_t sum, product;
  } cases[] = {
      {InternalNum::Num_Int, {}, 0, 1},
      {InternalNum::Num_Int, {7}, 7, 7},
      {InternalNum::Num_Int, {1, 2, 3, 4, 5}, 15, 120},
  };
  for (const Case& c : cases) {
    // On the empty list, sum and product give the Num's zero and one, 0 and 1. For 1..5 they give
    // 15 and 120.
    EXPECT_EQ(kiv::to_int(rts::apply(Foldable::sum(list), c.num, ints(c.xs))), c.sum);
    EXPECT_EQ(kiv::to_int(rts::apply(Foldable::product(list), c.num, ints(c.xs))), c.product);
  }
  // Elements are added in position order: the first failing one is the one raised.
  Ref xs = KT::op_colon(I(1), KT::op_colon(fails(2), KT::op_colon(fails(3), KT::Nil)));
  try {
    rts::demand(rts::apply(Foldable::sum(list), InternalNum::Num_Int, xs));
    ADD_FAILURE() << "sum of failing elements returned";
  } catch (const rts::LangException& e) {
    // The sum raises 2, not 3, so element 2 is forced before element 3.
    EXPECT_EQ(kiv::to_int(e.value()), 2);
  }
}

TEST(Foldable, LengthCountsWithoutEvaluatingElements) {
  Ref xs = KT::op_colon(fails(1), KT::op_colon(fails(2), KT::Nil));
  // length counts the cells without forcing either failing element.
  EXPECT_EQ(kiv::to_int(rts::apply(Foldable::length(list), xs)), 2);
  EXPECT_TRUE(kiv::to_bool(rts::apply(Foldable::null(list), KT::Nil)));
}

// An Ord record of pairs that compares the first components only.
Ref key(Ref p) { return kiv::component(p, 0); }
// ge and le compare first components only, so pairs with equal keys count as equal.
Ref ge(Ref a, Ref b) { return kiv::make_bool(kiv::to_int(key(a)) >= kiv::to_int(key(b))); }
Ref le(Ref a, Ref b) { return kiv::make_bool(kiv::to_int(key(a)) <= kiv::to_int(key(b))); }
Ref by_key() {
  Ref no = KT::Nil;  // operations these tests never call
  // Only le and ge are given. The other Ord slots hold Nil, so any test that used them would fail.
  return Kiv::Classes::C_Ord(no, no, no, RTS_FUN(le), no, RTS_FUN(ge), no, no);
}

TEST(Foldable, MaximumAndMinimumKeepTheFirstOfEqualElements) {
  Ref a = kiv::make_tuple(I(1), kiv::make_string("a"));
  Ref b = kiv::make_tuple(I(1), kiv::make_string("b"));
  Ref c = kiv::make_tuple(I(0), kiv::make_string("c"));
  Ref xs = kiv::make_list({c, a, b});
  // a and b share key 1, and maximum gives a, the first of them. Over ys, minimum gives c rather
  // than d, both of key 0.
  EXPECT_EQ(kiv::to_string(kiv::component(rts::apply(Foldable::maximum(list), by_key(), xs), 1)),
            "a");
  Ref ys = kiv::make_list({a, b, c, kiv::make_tuple(I(0), kiv::make_string("d"))});
  EXPECT_EQ(kiv::to_string(kiv::component(rts::apply(Foldable::minimum(list), by_key(), ys), 1)),
            "c");
}

TEST(Foldable, EmptyStructureErrorsHaveTheirTextAndNoCallStack) {
  // Each row is a suspended call on an empty structure. Demanding it must raise exactly the given
  // text.
  struct Case {
    Ref result;
    const char* text;
  } cases[] = {
      {rts::suspend_apply(Foldable::foldr1(list), RTS_FUN(first_of), KT::Nil),
       "foldr1: empty structure"},
      {rts::suspend_apply(Foldable::foldl1(list), RTS_FUN(first_of), KT::Nil),
       "foldl1: empty structure"},
      {rts::suspend_apply(Foldable::maximum(list), Kiv::Classes::Ord_Int, KT::Nil),
       "maximum: empty structure"},
      {rts::suspend_apply(Foldable::minimum(list), Kiv::Classes::Ord_Int, KB::Nothing),
       "minimum: empty structure"},
  };
  for (const Case& c : cases) {
    try {
      rts::demand(c.result);
      ADD_FAILURE() << c.text << ": nothing raised";
    } catch (const rts::LangException& e) {
      EXPECT_STREQ(e.what(), c.text);
      Ref se = rts::eval(e.value());
      // A context with tag 1 is the empty one, so these errors carry no call stack.
      EXPECT_EQ(rts::eval(rts::field(se.obj(), 2)).tag(), 1u) << c.text;  // empty context
    }
  }
  // Over Maybe, one position: never empty.
  EXPECT_EQ(kiv::to_int(rts::apply(Foldable::maximum(Foldable::Foldable_Maybe),
                                   Kiv::Classes::Ord_Int, KB::Just(I(3)))),
            3);
}

// Pairs as a two-parameter structure: bifoldr f g z (u, x) = f u (g x z).
Ref pair_bifoldr(Ref f, Ref g, Ref z, Ref p) {
  // g's application is suspended, so f decides whether the second component is ever folded.
  return rts::apply(f, kiv::component(p, 0), rts::suspend_apply(g, kiv::component(p, 1), z));
}
Ref singleton(Ref x) { return kiv::make_list({x}); }
Ref shift_add(Ref acc, Ref x) { return I(kiv::to_int(acc) * 10 + kiv::to_int(x)); }

TEST(Bifoldable, DefaultsFollowTheSequenceOfBifoldr) {
  // Only the bifoldr slot is filled; the default functions tested here derive bifoldMap, bifoldl
  // and bifold from it.
  Ref pairs = Foldable::C_Bifoldable(KT::Nil, KT::Nil, RTS_FUN(pair_bifoldr), KT::Nil);
  Ref p = kiv::make_tuple(I(1), I(2));
  EXPECT_EQ(kiv::to_vector(Foldable::Bifoldable_default_bifoldMap(
                               pairs, KB::Monoid_List, RTS_FUN(singleton), RTS_FUN(singleton), p),
                           kiv::to_int),
            (std::vector<int64_t>{1, 2}));
  // bifoldl starts from 3 and takes 1, then 2: shift_add(3, 1) = 31, and shift_add(31, 2) = 312.
  EXPECT_EQ(kiv::to_int(Foldable::Bifoldable_default_bifoldl(pairs, RTS_FUN(shift_add),
                                                             RTS_FUN(shift_add), I(3), p)),
            312);
  // bifold concatenates the two components in order, "a" then "b".
  EXPECT_EQ(
      kiv::to_string(Foldable::Bifoldable_default_bifold(
          pairs, KB::Monoid_List, kiv::make_tuple(kiv::make_string("a"), kiv::make_string("b")))),
      "ab");
}

// ---- stimes -------------------------------------------------------------------------------------

// An Integral record of Int with only what stimes uses: Ord (through Real), toEnum, quot, rem.
Ref identity(Ref x) { return x; }
Ref quot_int(Ref a, Ref b) { return I(kiv::to_int(a) / kiv::to_int(b)); }
Ref rem_int(Ref a, Ref b) { return I(kiv::to_int(a) % kiv::to_int(b)); }
// The record is filled only where stimes reads it: Ord through Real, identity in one Enum slot,
// and quot and rem. Nil fills the rest.
Ref integral_int() {
  Ref no = KT::Nil;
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
Ref counting_semigroup() { return KB::C_Semigroup(RTS_FUN(counted_plus), KT::Nil, KT::Nil); }

TEST(Stimes, ByDoublingInAFewAppends) {
  // With at most 20 appends allowed even for 1023, whose binary form has ten digits, the result
  // must come from doubling; adding one at a time would need 1022 appends.
  for (int64_t n : {1, 2, 3, 7, 1000, 1023}) {
    appends = 0;
    Ref r = KB::Semigroup_default_stimes(counting_semigroup(), integral_int(), I(n), I(1));
    EXPECT_EQ(kiv::to_int(r), n);
    EXPECT_LE(appends, 20) << n;
  }
  // stimes of the list semigroup repeats "ab" three times.
  EXPECT_EQ(kiv::to_string(rts::apply(KB::stimes(KB::Semigroup_List), integral_int(), I(3),
                                      kiv::make_string("ab"))),
            "ababab");
}

TEST(Stimes, MultiplierNotPositiveRaisesTheText) {
  // Zero and negative multipliers both raise the same text.
  for (int64_t n : {0, -1}) {
    try {
      KB::Semigroup_default_stimes(counting_semigroup(), integral_int(), I(n), I(1));
      ADD_FAILURE() << n;
    } catch (const rts::LangException& e) {
      EXPECT_STREQ(e.what(), "stimes: positive multiplier expected");
    }
  }
}

}  // namespace
