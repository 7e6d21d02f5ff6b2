// Malformed representations: which failure comes, with which text, and when (while the decoding
// action runs, or when its result is demanded).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "Kiv/Internal/Types.hpp"
#include "rts/prof.hpp"
#include "support.hpp"

namespace {

using namespace support;
using rts::Word;
namespace KT = Kiv::Types;

// An info table of every closure type (and a few numbers beyond), with a description, so that
// words naming it decode as an object of that type.
struct FakeTable {
  int32_t desc_offset;
  uint32_t reserved;
  rts::StdInfo std;
  rts::Info info;
  char desc[24];
};
constexpr uint32_t kTables = 72;
constexpr std::array<FakeTable, kTables> make_tables() {
  std::array<FakeTable, kTables> t{};
  for (uint32_t i = 0; i < kTables; i++) {
    t[i] = FakeTable{8, 0, {0, 0, i, 0}, {nullptr}, "fake:Fake.Module.Thing"};
  }
  return t;
}
constinit const std::array<FakeTable, kTables> tables = make_tables();

// The outcome of decoding words of type `type`: `words` payload words after the header, `pts`
// references.
struct Outcome {
  std::string at_action;  // the text raised by the action, or ""
  std::string at_demand;  // the text raised when the result is demanded, or ""
  unsigned con = 0;       // the constructor of the result
};

Outcome attempt(uint32_t type, uint64_t words, int pts) {
  const FakeTable& t = tables[type];
  std::vector<Word> w(rts::header_words(type) + words, 0);
  w[0] = reinterpret_cast<Word>(&t.info);
  Ref bytes = rts::new_byte_array(w.size() * sizeof(Word));
  std::memcpy(rts::byte_array_contents(bytes), w.data(), w.size() * sizeof(Word));
  kiv::ListBuilder l;
  for (int i = 0; i < pts; i++) l.push(Closures::asBox(kiv::make_int(i)));
  Ref list = l.finish();
  Ref itbl = Kiv::Internal::Types::Ptr(reinterpret_cast<rts::Addr>(&t.std));
  Outcome o;
  Ref result{0};
  o.at_action =
      raised([&] { result = Heap::getClosureDataFromHeapRep(bytes, itbl, list, World{}); });
  if (o.at_action.empty()) {
    o.at_demand = raised([&] { o.con = con(result); });
  }
  return o;
}

// The texts as a raised exception shows them: a user error, an error call with its call stack.
std::string user_error(const std::string& text) { return "user error (" + text + ")"; }
std::string error_at(const std::string& text, int line, int column) {
  return text + "\ncall stack:\n  error, called at libraries/kiv-introspect/Kiv/Exts/Heap:" +
         std::to_string(line) + ":" + std::to_string(column) + " in kiv-introspect:Kiv.Exts.Heap";
}

TEST(Failures, EachMalformedRepresentationFailsWithItsTextAtItsMoment) {
  enum When { Action, Demand, None };
  struct Case {
    uint32_t type;
    uint64_t words;
    int pts;
    When when;
    std::string text;  // the failure's text
    unsigned con = 0;  // the constructor, when nothing fails
  } cases[] = {
      {rts::THUNK_SELECTOR, 1, 0, Action,
       user_error("Expected at least 1 ptr argument to THUNK_SELECTOR")},
      {rts::BCO, 4, 2, Action, user_error("Expected at least 3 ptr argument to BCO, found 2")},
      {rts::BCO, 3, 3, Action, user_error("Expected at least 4 words to BCO, found 3")},
      {rts::AP, 2, 0, Action, user_error("Expected at least 1 ptr argument to AP")},
      {rts::AP, 1, 1, Action, user_error("Expected at least 2 raw words to AP")},
      {rts::PAP, 2, 0, Action, user_error("Expected at least 1 ptr argument to PAP")},
      {rts::PAP, 1, 1, Action, user_error("Expected at least 2 raw words to PAP")},
      {rts::AP_STACK, 1, 0, Action, user_error("Expected at least 1 ptr argument to AP_STACK")},
      {rts::IND, 1, 0, Action, user_error("Expected at least 1 ptr argument to IND")},
      {rts::IND_STATIC, 1, 0, Action, user_error("Expected at least 1 ptr argument to IND_STATIC")},
      {rts::BLACKHOLE, 1, 0, Action, user_error("Expected at least 1 ptr argument to BLACKHOLE")},
      {rts::MVAR_DIRTY, 3, 2, Action, user_error("Expected at least 3 ptrs to MVAR, found 2")},
      {rts::ARR_WORDS, 0, 0, Action, user_error("Expected at least 1 words to ARR_WORDS, found 0")},
      {rts::MUT_ARR_PTRS_FROZEN_CLEAN, 1, 0, Action,
       user_error("Expected at least 2 words to MUT_ARR_PTRS_* found 1")},
      {rts::MUT_VAR_DIRTY, 1, 0, Action,
       user_error("Expected at least 1 words to MUT_VAR, found 0")},
      {rts::SMALL_MUT_ARR_PTRS_CLEAN, 0, 0, Action,
       user_error("Expected at least 1 word to SMALL_MUT_ARR_PTRS_* found 0")},
      {rts::WEAK, 4, 3, Action,
       error_at("Expected 4 or 5 words in WEAK, but found less: 3", 336, 18)},
      {rts::WEAK, 6, 6, Demand,
       error_at("Expected 4 or 5 words in WEAK, but found more: 6", 334, 35)},
      {rts::WEAK, 4, 4, None, "", Closures::WeakClosure_con},
      {rts::WEAK, 5, 5, None, "", Closures::WeakClosure_con},
      {rts::TSO, 16, 5, Action, user_error("Expected at least 6 ptr arguments to TSO, found 5")},
      {rts::TSO, 16, 8, Demand, error_at("thead_label:Expected 0 or 1 extra arguments", 351, 48)},
      {rts::TSO, 16, 7, None, "", Closures::TSOClosure_con},
      // The words given count the header: two words more in the profiling layout.
      {rts::TSO, 9, 6, Action,
       user_error(rts::kProfiling ? "Expected at least 19 words to TSO, found 12"
                                  : "Expected at least 17 words to TSO, found 10")},
      {rts::STACK, 2, 1, Action, user_error("Expected 0 ptr argument to STACK, found 1")},
      {rts::STACK, 0, 0, Action,
       user_error(rts::kProfiling ? "Expected at least 4 words to STACK, found 3"
                                  : "Expected at least 2 words to STACK, found 1")},
      {rts::BLOCKING_QUEUE, 4, 3, None, "", Closures::UnsupportedClosure_con},
      {rts::BLOCKING_QUEUE, 4, 5, None, "", Closures::UnsupportedClosure_con},
      {rts::BLOCKING_QUEUE, 4, 4, None, "", Closures::BlockingQueueClosure_con},
      // A constructor whose words end before its pointers: no non-pointer words, nothing read
      // beyond the words given.
      {rts::CONSTR, 0, 2, None, "", Closures::ConstrClosure_con},
      {rts::TVAR, 0, 0, None, "", Closures::UnsupportedClosure_con},
      {rts::N_CLOSURE_TYPES, 0, 0, None, "", Closures::UnsupportedClosure_con},
      {66, 0, 0, Action, "toEnum{ClosureType}: tag (66) is outside of enumeration's range (0,65)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "type " << c.type << ", " << c.words << " words, " << c.pts << " pointers");
    Outcome o = attempt(c.type, c.words, c.pts);
    EXPECT_EQ(o.at_action, c.when == Action ? c.text : "");
    EXPECT_EQ(o.at_demand, c.when == Demand ? c.text : "");
    if (c.when == None) {
      EXPECT_EQ(o.con, c.con);
    }
  }
}

// A heap object of an info table whose closure type is beyond the enumeration: the decoding of
// the object itself fails when its action runs.
constinit const rts::StaticObj<0> object_of_type_70{&tables[70].info};

TEST(Failures, AnObjectOfAClosureTypeBeyondTheEnumerationFailsWhenTheActionRuns) {
  std::string text = raised(
      [] { (void)Heap::getClosureDataFromHeapObject(RTS_TAGGED(object_of_type_70, 0), World{}); });
  EXPECT_EQ(text, "toEnum{ClosureType}: tag (70) is outside of enumeration's range (0,65)");
}

}  // namespace
