// Mutable references of state threads and IO: laziness of the stored values, and a long thread.
#include "Kiv/Internal/ST.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/IORef.hpp"
#include "Kiv/Internal/STRef.hpp"
#include "kiv/kiv.hpp"

namespace {

using rts::Ref;
using rts::World;
namespace KB = Kiv::Internal::Base;
namespace STRef = Kiv::Internal::STRef;
namespace KT = Kiv::Types;

Ref I(int64_t v) { return KT::I_h(v); }
Ref boom(Ref) { rts::raise(I(0)); }

TEST(STRef, ModifyStoresSuspendedModifyStrictEvaluates) {
  Ref r = STRef::newSTRef(I(1), World{});
  STRef::modifySTRef(r, RTS_FUN(boom), World{});  // stored, not run
  Ref v = STRef::readSTRef(r, World{});
  EXPECT_FALSE(v.evaluated());
  EXPECT_THROW(rts::demand(v), rts::LangException);
  STRef::writeSTRef(r, I(2), World{});
  EXPECT_EQ(kiv::to_int(STRef::readSTRef(r, World{})), 2);
  EXPECT_THROW(STRef::modifySTRef_p(r, RTS_FUN(boom), World{}), rts::LangException);
  EXPECT_EQ(kiv::to_int(STRef::readSTRef(r, World{})),
            2);  // a failed strict modification stores nothing

  Ref io = Kiv::Internal::IORef::newIORef(I(7), World{});
  Kiv::Internal::IORef::writeIORef(io, I(8), World{});
  EXPECT_EQ(kiv::to_int(rts::apply(Kiv::Internal::IORef::readIORef_closure, io, World{})), 8);
}

// r += 1, noting how deep the native stack is each time.
uintptr_t lowest, highest;
Ref plus_one(Ref n) {
  char here;
  auto at = reinterpret_cast<uintptr_t>(&here);
  lowest = std::min(lowest, at);
  highest = std::max(highest, at);
  return I(kiv::to_int(n) + 1);
}

// modifySTRef' r (+1) >> (the rest), n times, then readSTRef r.
Ref updates(Ref r, int64_t n) {
  if (n == 0) return rts::apply(STRef::readSTRef_closure, r);
  Ref step = rts::apply(STRef::modifySTRef_p_closure, r, RTS_FUN(plus_one));
  return rts::apply(KB::Applicative_IO_op_star_gt_closure, step, rts::thunk<updates>(r, n - 1));
}
Ref count_to(int64_t n, Ref r) { return updates(r, n); }

TEST(STRef, RunSTOfAMillionUpdatesInConstantNativeStack) {
  constexpr int64_t n = 1'000'000;
  lowest = UINTPTR_MAX;
  highest = 0;
  // newSTRef 0 >>= \r -> updates r n
  Ref thread = rts::apply(KB::Monad_IO_op_gt_gt_eq_closure,
                          rts::apply(STRef::newSTRef_closure, I(0)), rts::closure<count_to>(n));
  EXPECT_EQ(kiv::to_int(Kiv::Internal::ST::runST(thread)), n);
  EXPECT_LT(highest - lowest, 16u * 1024);
}

}  // namespace
