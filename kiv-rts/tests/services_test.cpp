// The smaller run-time services: sparks, prompts, keeping alive, cost centres, tracing, the
// allocation counter, and the operations this build does not offer.
#include <functional>
#include <string>

#include "thread_fixtures.hpp"

namespace {

using fixtures::box;
using fixtures::unbox;
using rts::Ref;
using rts::World;
using namespace tfix;

constexpr World w{};

// The argument is ignored; the distinct arguments below make three distinct thunks.
Ref five(int64_t) { return box(5); }

TEST(Sparks, ThePoolGivesUnevaluatedSparksOldestFirst) {
  // Sparks left by earlier tests are drained until the flag is 0, so the counts below start from
  // an empty pool.
  while (std::get<0>(prim::getSpark_h(w)) == 1) {
  }
  Ref a = rts::thunk<five>(int64_t{0});
  Ref b = rts::thunk<five>(int64_t{1});
  Ref c = rts::thunk<five>(int64_t{2});
  EXPECT_EQ(rts::new_spark(rts::ctx(), a), 1);
  EXPECT_EQ(rts::new_spark(rts::ctx(), box(1)), 0);  // a value needs no spark
  EXPECT_EQ(rts::new_spark(rts::ctx(), b), 1);
  EXPECT_EQ(rts::new_spark(rts::ctx(), c), 1);
  // Three sparks are in the pool: a, b and c, with the box refused.
  EXPECT_EQ(prim::numSparks_h(w), 3);
  EXPECT_EQ(prim::getSpark_h(w), std::make_tuple(int64_t{1}, a));
  rts::demand(b);  // evaluated meanwhile: dropped on the way
  // The evaluated b is skipped, so the next spark given is c.
  EXPECT_EQ(prim::getSpark_h(w), std::make_tuple(int64_t{1}, c));
  EXPECT_EQ(std::get<0>(prim::getSpark_h(w)), 0);
  EXPECT_EQ(prim::numSparks_h(w), 0);
}

TEST(Services, ActionsRunThroughPromptsKeepAliveAndClearCCS) {
  Action give = [&] { return box(11); };
  Ref tag = prim::newPromptTag_h(w);
  // Each call gives a new tag, different from the one before.
  EXPECT_NE(tag, prim::newPromptTag_h(w));
  // Prompt, keepAlive and clearCCS each run give and return its result unchanged.
  EXPECT_EQ(unbox(prim::prompt_h(tag, io(give), w)), 11);
  EXPECT_EQ(unbox(prim::keepAlive_h(box(1), io(give), w)), 11);
  EXPECT_EQ(unbox(prim::clearCCS_h(io(give), w)), 11);
  EXPECT_EQ(prim::whereFrom_h(box(1), nullptr, w), 0);
  prim::traceEvent_h(reinterpret_cast<rts::Addr>("event"), w);
  prim::traceMarker_h(reinterpret_cast<rts::Addr>("marker"), w);
  prim::traceBinaryEvent_h(reinterpret_cast<rts::Addr>("bin"), 3, w);
  // After the counter is set, box(1) and the following calls allocate. The counter is then below
  // 1000000, and by less than 4096.
  prim::setThreadAllocationCounter_h(1'000'000, w);
  box(1);
  int64_t now = rts::allocation_counter();
  EXPECT_LT(now, 1'000'000);
  EXPECT_GT(now, 1'000'000 - 4096);
}

// Each case must throw LangException with a message naming what is missing.
TEST(Services, OperationsNotOfferedRaiseAnExceptionThatSaysSo) {
  Ref v = box(1);
  struct Case {
    std::function<void()> call;
    const char* text;
  } cases[] = {
      {[&] { prim::mkApUpd0_h(v); }, "interpreter's heap objects are not available"},
      {[&] { prim::newBCO_h(v, v, v, 1, v, w); }, "interpreter's heap objects are not available"},
      {[&] { prim::control0_h(v, v, w); }, "delimited continuations (control0#) are not available"},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      // A call that returns at all is a failure, since each one must raise.
      ADD_FAILURE() << "no exception for " << c.text;
    } catch (const rts::LangException& e) {
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
    }
  }
}

}  // namespace
