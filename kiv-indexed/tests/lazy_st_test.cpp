// Lazy state threads and the boxed arrays in them: steps run only when demanded, in order, and an
// endless thread yields the prefix of its result that is consumed.
#include <gtest/gtest.h>

#include "Kiv/Internal/ST/Lazy.hpp"
#include "array_fixtures.hpp"

namespace {

using namespace fixtures;
namespace Lazy = Kiv::Internal::ST::Lazy;
namespace KB = Kiv::Internal::Base;
namespace Arr = Kiv::Internal::Arr;

const Ref& R = A::MArray_STArray_LazyST;

Ref bind(Ref m, Ref k) { return rts::apply(KB::op_gt_gt_eq(Lazy::Monad_ST), m, k); }
Ref then(Ref m, Ref n) { return rts::apply(KB::op_gt_gt(Lazy::Monad_ST), m, n); }
Ref ret(Ref x) { return rts::apply(KB::return_(Lazy::Monad_ST), x); }

Ref new_array(Ref ix, Ref b, Ref e) { return rts::apply(A::newArray(R), ix, b, e); }
Ref write(Ref marr, int64_t k, Ref e) {
  return rts::apply(A::unsafeWrite(R), Ix::Ix_Int, marr, int_(k), e);
}
Ref read(Ref marr, int64_t k) { return rts::apply(A::unsafeRead(R), Ix::Ix_Int, marr, int_(k)); }

// loop marr n = do write (n mod 4) n; x <- read (n mod 4); rest <- loop marr (n + 1);
//                  return (x : rest)
Ref loop(Ref marr, int64_t n);
Ref cons_return(Ref x, Ref rest) { return ret(Kiv::Types::op_colon(x, rest)); }
Ref after_read(Ref marr, Ref n, Ref x) {
  return bind(loop(marr, kiv::to_int(n) + 1), rts::closure<cons_return>(x));
}
Ref loop(Ref marr, int64_t n) {
  return then(write(marr, n % 4, int_(n)),
              bind(read(marr, n % 4), rts::closure<after_read>(marr, int_(n))));
}
Ref start_loop(Ref marr) { return loop(marr, 0); }

TEST(LazyST, AnEndlessThreadYieldsTheConsumedPrefix) {
  Ref thread = bind(new_array(Ix::Ix_Int, int_bounds(0, 3), int_(-1)), rts::fun<start_loop>());
  Ref xs = Lazy::runST(thread);
  std::vector<int64_t> prefix;
  for (Ref c = rts::eval(xs); prefix.size() < 6; c = rts::eval(rts::field(c.obj(), 1))) {
    ASSERT_EQ(c.tag(), 2u);
    prefix.push_back(kiv::to_int(rts::field(c.obj(), 0)));
  }
  EXPECT_EQ(prefix, (std::vector<int64_t>{0, 1, 2, 3, 4, 5}));
}

// An index class whose rangeSize is always -1, so allocating with it raises.
Ref negative_size(Ref b) {
  rts::demand(b);
  return int_(-1);
}
Ref negative_ix() {
  Ref ix = Ix::Ix_Int;
  return Ix::C_Ix(Ix::S_p1Ix(ix), Ix::range(ix), Ix::index(ix), Ix::inRange(ix),
                  Ix::unsafeIndex(ix), rts::fun<negative_size>());
}

Ref raising_step(World) { return Ex::errorWithoutStackTrace(kiv::make_string("earlier step")); }
Ref read_first(Ref marr) { return read(marr, 0); }
Ref write_then_read(Ref marr) { return then(write(marr, 0, int_(7)), read(marr, 0)); }
Ref subtract_ints(Ref a, Ref b) { return int_(kiv::to_int(a) - kiv::to_int(b)); }
Ref count_of(Ref marr) { return rts::apply(A::getNumElements(R), Ix::Ix_Int, marr); }

TEST(LazyST, StepsRunOnlyWhenDemandedAndEarlierStepsFirst) {
  // An allocation whose result and later states nobody demands never runs.
  rts::Root ix(negative_ix());
  Ref unused = then(new_array(ix.get(), int_bounds(0, 0), int_(0)), ret(int_(5)));
  EXPECT_EQ(kiv::to_int(Lazy::runST(unused)), 5);
  // Demanding it raises the boxed arrays' own negative-range error.
  Raised r = raised_by_eval(Lazy::runST(new_array(ix.get(), int_bounds(0, 0), int_(0))));
  EXPECT_EQ(r.message, "Negative range size");
  EXPECT_TRUE(r.stack.empty());

  // A read runs the write before it.
  Ref wr = bind(new_array(Ix::Ix_Int, int_bounds(0, 1), int_(0)), rts::fun<write_then_read>());
  EXPECT_EQ(kiv::to_int(Lazy::runST(wr)), 7);

  // Demanding a later step runs a failing earlier one, and fails.
  Ref before = rts::apply(Lazy::strictToLazyST_closure, rts::fun<raising_step>());
  Ref thread =
      then(before, bind(new_array(Ix::Ix_Int, int_bounds(0, 1), int_(0)), rts::fun<count_of>()));
  EXPECT_EQ(raised_by_eval(Lazy::runST(thread)).message, "earlier step");
}

TEST(LazyST, NeverWrittenSlotsHoldThePlaceholder) {
  Ref alloc = rts::apply(A::newArray_(R), Ix::Ix_Int, int_bounds(0, 1));
  Ref e = Lazy::runST(bind(alloc, rts::fun<read_first>()));
  Raised r = raised_by_eval(e);
  EXPECT_EQ(r.message, "MArray: undefined array element");
  EXPECT_EQ(r.stack, std::vector<std::string>{kUndefinedEntry});
}

Ref write_and_freeze(Ref marr) {
  return then(write(marr, 1, int_(9)), A::freeze(Ix::Ix_Int, R, A::IArray_Array, marr));
}
Ref thaw_and_read(Ref arr) {
  return bind(A::thaw(Ix::Ix_Int, A::IArray_Array, R, arr), rts::fun<read_first>());
}

TEST(LazyST, GenericFreezeAndThawRunInLazyThreads) {
  Ref frozen = rts::eval(Lazy::runST(
      bind(new_array(Ix::Ix_Int, int_bounds(0, 2), int_(1)), rts::fun<write_and_freeze>())));
  EXPECT_EQ(kiv::to_int(Arr::numElements(frozen)), 3);
  EXPECT_EQ(kiv::to_int(Arr::unsafeAt(frozen, int_(0))), 1);
  EXPECT_EQ(kiv::to_int(Arr::unsafeAt(frozen, int_(1))), 9);
  EXPECT_EQ(kiv::to_int(Arr::unsafeAt(frozen, int_(2))), 1);

  rts::Root arr(frozen);
  EXPECT_EQ(kiv::to_int(Lazy::runST(rts::apply(rts::fun<thaw_and_read>(), arr.get()))), 1);
}

// ---- Functor and Applicative --------------------------------------------------------------------

Ref plus_one(Ref x) { return int_(kiv::to_int(x) + 1); }
Ref raising(World) { return Ex::errorWithoutStackTrace(kiv::make_string("step ran")); }

// Each case runs on an array of two slots holding 7.
Ref fmap_case(Ref marr) {
  return rts::apply(KB::fmap(Lazy::Functor_ST), rts::fun<plus_one>(), read(marr, 0));
}
Ref ap_case(Ref marr) {
  Ref f = rts::apply(KB::pure(Lazy::Applicative_ST), rts::fun<plus_one>());
  return rts::apply(KB::op_lt_star_gt(Lazy::Applicative_ST), f,
                    then(write(marr, 0, int_(1)), read(marr, 0)));
}
Ref left_case(Ref marr) {  // read <* write: the read's value, taken before the write
  return rts::apply(KB::op_lt_star(Lazy::Applicative_ST), read(marr, 0), write(marr, 0, int_(9)));
}
Ref replace_case(Ref) {  // 5 <$ a step that raises: the step never runs
  Ref step = rts::apply(Lazy::strictToLazyST_closure, rts::fun<raising>());
  return rts::apply(KB::op_lt_dollar(Lazy::Functor_ST), int_(5), step);
}
Ref lift_case(Ref marr) {
  return rts::apply(KB::liftA2(Lazy::Applicative_ST), rts::fun<subtract_ints>(), read(marr, 0),
                    then(write(marr, 0, int_(2)), read(marr, 0)));
}

TEST(LazyST, FunctorAndApplicativeSequenceTheirSteps) {
  struct Case {
    const char* what;
    Ref build;  // a function of the array to the action
    int64_t expected;
  } cases[] = {
      {"fmap", rts::fun<fmap_case>(), 8},       {"<*>", rts::fun<ap_case>(), 2},
      {"<*", rts::fun<left_case>(), 7},         {"<$", rts::fun<replace_case>(), 5},
      {"liftA2", rts::fun<lift_case>(), 7 - 2},
  };
  for (const Case& c : cases) {
    Ref thread = bind(new_array(Ix::Ix_Int, int_bounds(0, 1), int_(7)), c.build);
    EXPECT_EQ(kiv::to_int(Lazy::runST(thread)), c.expected) << c.what;
  }
}

}  // namespace
