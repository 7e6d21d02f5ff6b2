// The hashes of every kind of value, the examples of the format among them, in one table.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Kiv/Internal/Read.hpp"
#include "Trace/Tally/Mix.hpp"
#include "tally_support.hpp"

namespace {

using rts::Ref;
using namespace tally_support;
namespace Mix = Trace::Tally::Mix;
namespace Read = Kiv::Internal::Read;

// Reads a decimal text through the Integer reader, so values far beyond 64 bits, such as
// -(2^70)+3, can enter the table.
Ref integer(const char* decimal) {
  return Read::read(Read::Read_Integer, kiv::make_string(decimal));
}
// Builds a list of strings in the given order; an empty initializer gives the empty list that
// TopLevelBox [] needs.
Ref strings(std::initializer_list<const char*> xs) {
  kiv::ListBuilder b;
  for (const char* x : xs) b.push(kiv::make_string(x));
  return b.finish();
}
// The record used for every value made by make_string: the list record applied to the Char record.
Ref string_record() {
  return rts::apply(TallyUtil::TallyHash_List_closure, TallyUtil::TallyHash_Char);
}

// Each case pairs a hash record with a value and the 32-bit hash it must give; what names the case
// when it fails.
TEST(TallyHash, ValuesOfEveryKind) {
  // record and value are functions, so each Ref is made only when the loop below calls them.
  struct Case {
    const char* what;
    std::function<Ref()> record, value;
    uint32_t hash;
  } cases[] = {
      {"abc", string_record, [] { return kiv::make_string("abc"); }, 193409669u},
      {"\"\"", string_record, [] { return kiv::make_string(""); }, 5381u},
      {"[1:1-1:1,2:3-4:5]",
       [] { return rts::apply(TallyUtil::TallyHash_List_closure, TallyUtil::TallyHash_TallyPos); },
       [] {
         // The single-span cases below expect the four numbers packed a byte apart: 1:2-3:4 gives
         // 1·2^24+2·2^16+3·2^8+4 = 16909060; column 300 spills into the next byte, giving 300·2^16
         // = 19660800; and a final -1 is added, not masked, giving 16909060-4-1 = 16909055.
         return kiv::make_list({span(1, 1, 1, 1), span(2, 3, 4, 5)});
       },
       595152161u},
      {"1:2-3:4", [] { return TallyUtil::TallyHash_TallyPos; }, [] { return span(1, 2, 3, 4); },
       16909060u},
      {"0:300-0:0", [] { return TallyUtil::TallyHash_TallyPos; }, [] { return span(0, 300, 0, 0); },
       19660800u},
      {"1:2-3:-1", [] { return TallyUtil::TallyHash_TallyPos; }, [] { return span(1, 2, 3, -1); },
       16909055u},
      {"(1,True)",
       [] {
         // A pair's record is the Tuple2 closure applied to one record per component, in component
         // order: Int first, then Bool.
         return rts::apply(TallyUtil::TallyHash_Tuple2_closure, TallyUtil::TallyHash_Int,
                           TallyUtil::TallyHash_Bool);
       },
       [] { return kiv::make_tuple(kiv::make_int(1), kiv::make_bool(true)); }, 32u},
      {"(-1:0-0:0,'x')",
       [] {
         // Components may use unrelated records: a span's record first, a character's second.
         return rts::apply(TallyUtil::TallyHash_Tuple2_closure, TallyUtil::TallyHash_TallyPos,
                           TallyUtil::TallyHash_Char);
       },
       [] { return kiv::make_tuple(span(-1, 0, 0, 0), kiv::make_char('x')); }, 3741319288u},
      {"((1,2),'a')",
       [] {
         // Records nest: the inner pair's record is built first and passed as the outer pair's
         // first component record.
         Ref inner = rts::apply(TallyUtil::TallyHash_Tuple2_closure, TallyUtil::TallyHash_Int,
                                TallyUtil::TallyHash_Int);
         return rts::apply(TallyUtil::TallyHash_Tuple2_closure, inner, TallyUtil::TallyHash_Char);
       },
       [] {
         // The value has the same shape as the record, an Int pair inside a pair with a Char.
         return kiv::make_tuple(kiv::make_tuple(kiv::make_int(1), kiv::make_int(2)),
                                kiv::make_char('a'));
       },
       1250u},
      {"Int -2", [] { return TallyUtil::TallyHash_Int; }, [] { return kiv::make_int(-2); },
       4294967294u},
      {"Char e-acute", [] { return TallyUtil::TallyHash_Char; },
       [] { return kiv::make_char(U'é'); }, 233u},
      {"False", [] { return TallyUtil::TallyHash_Bool; }, [] { return kiv::make_bool(false); }, 0u},
      {"Integer -1", [] { return TallyUtil::TallyHash_Integer; }, [] { return integer("-1"); },
       4294967295u},
      {"Integer -(2^32+1)", [] { return TallyUtil::TallyHash_Integer; },
       [] { return integer("-4294967297"); }, 4294967295u},
      {"Integer -(2^70)+3", [] { return TallyUtil::TallyHash_Integer; },
       [] { return integer("-1180591620717411303421"); }, 3u},
      {"Integer 2^40+7", [] { return TallyUtil::TallyHash_Integer; },
       [] { return integer("1099511627783"); }, 7u},
      {"GuardBinBox", [] { return Mix::TallyHash_CondBox; }, [] { return Mix::GuardBinBox; }, 16u},
      {"QualBinBox", [] { return Mix::TallyHash_CondBox; }, [] { return Mix::QualBinBox; }, 48u},
      {"ExpBox True", [] { return Mix::TallyHash_BoxLabel; },
       [] { return Mix::ExpBox(kiv::make_bool(true)); }, 257u},
      {"TopLevelBox []", [] { return Mix::TallyHash_BoxLabel; },
       [] { return Mix::TopLevelBox(strings({})); }, 5893u},
      {"TopLevelBox [f,g]", [] { return Mix::TallyHash_BoxLabel; },
       [] {
         return Mix::TopLevelBox(strings({"f", "g"}));
       },
       178916u},
      {"LocalBox [a]", [] { return Mix::TallyHash_BoxLabel; },
       [] { return Mix::LocalBox(strings({"a"})); }, 865u},
      {"BinBox GuardBinBox True", [] { return Mix::TallyHash_BoxLabel; },
       [] { return Mix::BinBox(Mix::GuardBinBox, kiv::make_bool(true)); }, 1553u},
      {"BinBox QualBinBox False", [] { return Mix::TallyHash_BoxLabel; },
       [] { return Mix::BinBox(Mix::QualBinBox, kiv::make_bool(false)); }, 2608u},
  };
  // The Int and Integer rows expect the value modulo 2^32: -2 gives 2^32-2 = 4294967294, -(2^32+1)
  // gives 2^32-1 = 4294967295, -(2^70)+3 gives 3 and 2^40+7 gives 7.
  for (const Case& c : cases) {
    // toHash turns a record into a function of one value; applying it gives the hash as a Ref.
    Ref h = rts::apply(TallyUtil::toHash(c.record()), c.value());
    // hash_value reads the Ref as a uint32_t; streaming what labels the failing row, since all
    // rows share one test.
    EXPECT_EQ(TallyUtil::hash_value(h), c.hash) << c.what;
  }
}

}  // namespace
