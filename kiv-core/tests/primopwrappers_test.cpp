// Module Kiv.PrimopWrappers as a whole: every wrapper of the tables is an exported static function
// value whose arity and argument kinds are those of the operation's type.
#include "Kiv/PrimopWrappers.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using rts::Ref;

// One line of the generator's listing: name|C++ name|arity|argument kinds|result kinds|symbol.
struct Entry {
  std::string name, cxx;
  unsigned arity;
  std::string args, results, symbol;
};

std::vector<Entry> listing() {
  std::ifstream in(KIV_GEN_DIR "/Kiv/PrimopWrappers.txt");
  std::vector<Entry> out;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string part;
    while (std::getline(ss, part, '|')) f.push_back(part);
    if (f.size() == 5) f.insert(f.begin() + 4, "");  // no results
    if (f.size() != 6)
      ADD_FAILURE() << "cannot read: " << line;
    else
      out.push_back({f[0], f[1], unsigned(std::stoul(f[2])), f[3], f[4], f[5]});
  }
  return out;
}

char kind_letter(rts::Kind k) { return "PNFDV"[unsigned(k)]; }

TEST(PrimopWrappers, EveryNameIsAnExportedFunctionValueOfItsArity) {
  // The symbol found by name is the object the header declares.
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "_ZN3Kiv14PrimopWrappers20op_plus_hash_closureE"),
            &Kiv::PrimopWrappers::op_plus_hash_closure);
  std::vector<Entry> entries = listing();
  ASSERT_FALSE(entries.empty());
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.name);
    auto* closure = static_cast<const Ref*>(dlsym(RTLD_DEFAULT, e.symbol.c_str()));
    ASSERT_NE(closure, nullptr) << e.symbol << " is not exported";
    Ref f = *closure;
    ASSERT_EQ(f.tag(), std::min(e.arity, 7u)) << "a static function value is tagged with its arity";
    const rts::Info* info = f.obj()->info_relaxed();
    EXPECT_EQ(info->type(), rts::FUN_STATIC);
    EXPECT_EQ(rts::arity_of(f), e.arity);
    const rts::FunInfoTable& t = rts::fun_table(info);
    std::string kinds;
    for (unsigned i = 0; i < t.arity; i++) kinds += kind_letter(t.kinds[i]);
    EXPECT_EQ(kinds, e.args);
    // A world token among the results takes no place.
    EXPECT_EQ(t.result_words, e.results.size());
  }
}

// Arities as the operations' types give them, world tokens counted: a check on the tables that
// does not go through them.
TEST(PrimopWrappers, AritiesCountTheWorldToken) {
  const std::map<std::string, unsigned> known = {
      {"+#", 2},
      {"ord#", 1},
      {"quotRemWord2#", 3},
      {"timesInt2#", 2},
      {"narrow8Int#", 1},
      {"uncheckedShiftRLInt16#", 2},
      {"fmaddDouble#", 3},
      {"decodeDouble_Int64#", 1},
      {"readWord8OffAddr#", 3},
      {"writeWord8OffAddrAsInt32#", 4},
      {"atomicCasWord8Addr#", 4},
      {"atomicWriteWordAddr#", 3},
      {"myThreadId#", 1},
      {"touch#", 2},
      {"par#", 1},
      {"spark#", 2},
      {"prefetchByteArray0#", 3},
      {"prefetchValue1#", 2},
  };
  std::map<std::string, unsigned> arity;
  for (const Entry& e : listing()) arity[e.name] = e.arity;
  for (const auto& [name, n] : known) {
    ASSERT_TRUE(arity.count(name)) << name;
    EXPECT_EQ(arity[name], n) << name;
  }
}

}  // namespace
