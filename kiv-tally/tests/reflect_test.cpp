// The live tick counters of modules this program registers: examined, cleared and updated; an
// update of the wrong shape or with a failing tick changes no counter; the module list is made
// once, on first use.
#include "Trace/Tally/Reflect.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Kiv/Internal/Read.hpp"
#include "Kiv/Num/Integer.hpp"
#include "rts/tally.hpp"
#include "tally_support.hpp"

namespace {

using rts::Ref;
using namespace tally_support;
namespace Reflect = Trace::Tally::Reflect;
namespace Tix = Trace::Tally::Tix;
namespace Read = Kiv::Internal::Read;

uint64_t main_ticks[3], empty_ticks[1], names_ticks[2];
rts::TallyModule modules[] = {
    {"Main", 3, 0x1234, main_ticks, nullptr, nullptr},
    {"Empty", 0, 7, empty_ticks, nullptr, nullptr},
    {"Caf\xc3\xa9.\xff", 2, 0xffffffffu, names_ticks, nullptr, nullptr},
};
// Registered before anything is examined: the list keeps the order of this table.
const bool registered = [] {
  for (size_t i = std::size(modules); i-- > 0;) rts::register_tally_module(&modules[i]);
  return true;
}();

std::vector<uint64_t> counters() {
  return {main_ticks[0], main_ticks[1], main_ticks[2], names_ticks[0], names_ticks[1]};
}
void set_counters(std::vector<uint64_t> v) {
  main_ticks[0] = v[0], main_ticks[1] = v[1], main_ticks[2] = v[2];
  names_ticks[0] = v[3], names_ticks[1] = v[4];
}
Ref examined() { return rts::eval(Reflect::examineTix(rts::World{})); }
void update(Ref tix) { (void)Reflect::updateTix(tix, rts::World{}); }
Ref integer(const char* decimal) {
  return Read::read(Read::Read_Integer, kiv::make_string(decimal));
}

TEST(LiveCounters, ExaminedClearedAndUpdated) {
  ASSERT_TRUE(registered);
  set_counters({1, 2, UINT64_MAX, 0, 9});
  EXPECT_EQ(shown(Tix::Show_Tix, examined()),
            "Tix [TixModule \"Main\" 4660 3 [1,2,18446744073709551615],TixModule \"Empty\" 7 0 [],"
            "TixModule \"Caf\\233.\\56575\" 4294967295 2 [0,9]]");
  // The program moves its counters; the next examination sees them.
  main_ticks[1] = 41;
  EXPECT_EQ(kiv::to_vector(Tix::tixModuleTixs(kiv::to_vector(rts::field(examined().obj(), 0))[0]),
                           [](Ref n) { return Kiv::Num::Integer::integerToWord_h(rts::eval(n)); }),
            (std::vector<uint64_t>{1, 41, UINT64_MAX}));
  // Writing back what was examined changes nothing.
  update(examined());
  EXPECT_EQ(counters(), (std::vector<uint64_t>{1, 41, UINT64_MAX, 0, 9}));
  (void)Reflect::clearTix(rts::World{});
  EXPECT_EQ(counters(), (std::vector<uint64_t>(5, 0)));
  // Ticks are taken modulo 2^64.
  auto mod = [](const char* name, uint32_t hash, int64_t boxes, std::initializer_list<Ref> ticks) {
    return Tix::TixModule(kiv::make_string(name), TallyUtil::make_hash(hash), kiv::make_int(boxes),
                          kiv::make_list(ticks));
  };
  update(Tix::Tix(kiv::make_list(
      {mod("Main", 0x1234, 3, {integer("18446744073709551621"), integer("-1"), integer("3")}),
       mod("Empty", 7, 0, {}),
       Tix::TixModule(kiv::make_string(std::u32string(U"Caf\u00e9.\xdcff")),
                      TallyUtil::make_hash(0xffffffffu), kiv::make_int(2),
                      kiv::make_list({integer("4"), integer("-18446744073709551617")}))})));
  EXPECT_EQ(counters(), (std::vector<uint64_t>{5, UINT64_MAX, 3, 4, UINT64_MAX}));
}

TEST(LiveCounters, AnUpdateThatFailsChangesNoCounter) {
  const std::vector<uint64_t> before{10, 20, 30, 40, 50};
  set_counters(before);
  Ref good = examined();
  kiv::RefVector ms = kiv::to_vector(rts::field(good.obj(), 0));
  // The good record's modules with one changed by `change` (field number, new value).
  auto with = [&](size_t k, int field, Ref value) {
    kiv::RefVector copy = ms;
    const rts::Obj* o = rts::eval(ms[k]).obj();
    Ref f[4] = {rts::field(o, Tix::TixModule_slot[0]), rts::field(o, Tix::TixModule_slot[1]),
                rts::field(o, Tix::TixModule_slot[2]), rts::field(o, Tix::TixModule_slot[3])};
    f[field] = value;
    copy[k] = Tix::TixModule(f[0], f[1], f[2], f[3]);
    return Tix::Tix(kiv::make_list(copy));
  };
  Ref boom = kiv::raising(kiv::StdException::divide_by_zero);
  struct Case {
    const char* what;
    std::function<Ref()> tix;
    const char* message;
  } cases[] = {
      {"one module too many",
       [&] {
         kiv::RefVector c = ms;
         c.push_back(ms[0]);
         return Tix::Tix(kiv::make_list(c));
       },
       "updateTix failed"},
      {"one module too few",
       [&] {
         kiv::RefVector c = ms;
         c.pop_back();
         return Tix::Tix(kiv::make_list(c));
       },
       "updateTix failed"},
      {"another order",
       [&] {
         kiv::RefVector c = ms;
         std::swap(c[0], c[1]);
         return Tix::Tix(kiv::make_list(c));
       },
       "updateTix failed"},
      {"another name", [&] { return with(2, 0, kiv::make_string("Cafe.")); }, "updateTix failed"},
      {"another box count", [&] { return with(0, 2, kiv::make_int(4)); }, "updateTix failed"},
      {"another hash", [&] { return with(2, 1, TallyUtil::make_hash(1)); }, "updateTix failed"},
      {"one tick too few", [&] { return with(2, 3, kiv::make_list({integer("1")})); },
       "updateTix failed"},
      {"one tick too many",
       [&] {
         return with(0, 3,
                     kiv::make_list({integer("1"), integer("2"), integer("3"), integer("4")}));
       },
       "updateTix failed"},
      // The last module's second tick raises: the first module is not written either.
      {"a failing tick",
       [&] {
         return with(2, 3, kiv::make_list({integer("1"), boom}));
       },
       "divide by zero"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(message_of([&] { update(c.tix()); }), c.message) << c.what;
    EXPECT_EQ(counters(), before) << c.what;
  }
}

// The list is made on first use and kept: in a fresh process, threads that demand the list
// together get the same one, and a module registered after the first examination is not seen.
[[noreturn]] void first_use() {
  std::vector<std::thread> threads;
  uintptr_t seen[8];
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&seen, i] { seen[i] = rts::eval(Reflect::modInfo).bits; });
  for (auto& t : threads) t.join();
  bool one_list = std::all_of(seen, seen + 8, [&](uintptr_t b) { return b == seen[0]; });
  size_t before = kiv::to_vector(rts::field(examined().obj(), 0)).size();
  static uint64_t late_ticks[1];
  static rts::TallyModule late{"Late", 1, 1, late_ticks, nullptr, nullptr};
  rts::register_tally_module(&late);
  size_t after = kiv::to_vector(rts::field(examined().obj(), 0)).size();
  std::exit(one_list && before == 3 && after == 3 && hs_tally_rootModule() == &late ? 0 : 1);
}

TEST(LiveCountersDeathTest, TheModuleListIsMadeOnceOnFirstUse) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(first_use(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
