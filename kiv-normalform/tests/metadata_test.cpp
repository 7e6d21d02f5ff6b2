// The type metadata and the constructor descriptions of Control.Settle.
#include <gtest/gtest.h>

#include <string>

#include "../../kiv-core/tests/meta_support.hpp"
#include "Control/Settle.hpp"
#include "Kiv/Tuple.hpp"

namespace {

using rts::Ref;
namespace Settle = Control::Settle;

// Evaluates r, takes its field i and evaluates that too, so the result is always in head form and
// its own fields can be read at once.
Ref field(Ref r, unsigned i) { return rts::eval(rts::field(rts::eval(r).obj(), i)); }
// Field 0 of an evaluated name object is read raw and taken as a NUL-terminated C string; the test
// compares it as text.
std::string name_text(Ref trname) {
  return reinterpret_cast<const char*>(rts::raw_field(rts::eval(trname).obj(), 0));
}

// Each record's field 0 is its module and field 1 its name. The module's field 0 carries the
// package text and field 1 the module text, so every entry must report "kiv-normalform" and
// "Control.Settle".
TEST(Metadata, ClassesTypesAndConstructorsArePublishedUnderTheModule) {
  struct Case {
    Ref tycon;
    const char* name;
  } cases[] = {
      {Settle::S_tcNFData, "NFData"},
      {Settle::S_tc_p_C_NFData, "'C:NFData"},
      {Settle::S_tcNFData1, "NFData1"},
      {Settle::S_tcNFData2, "NFData2"},
      {Settle::S_tcGNFData, "GNFData"},
      {Settle::S_tcRnfArgs, "RnfArgs"},
      {Settle::S_tc_p_RnfArgs0, "'RnfArgs0"},
      {Settle::S_tcZero, "Zero"},
      {Settle::S_tcOne, "One"},
      {Settle::S_tc_p_RnfArgs1, "'RnfArgs1"},
      {Settle::S_tcUnit, "Unit"},
      {Settle::S_tc_p_Unit, "'Unit"},
  };
  for (const Case& c : cases) {
    Ref mod = field(c.tycon, 0);
    EXPECT_EQ(name_text(field(mod, 0)), "kiv-normalform") << c.name;
    EXPECT_EQ(name_text(field(mod, 1)), "Control.Settle") << c.name;
    EXPECT_EQ(name_text(field(c.tycon, 1)), c.name);
  }
}

// Each kind is printed by meta::show with type variables written v0, v1, ..., and the count of
// such variables must match. For example, 'RnfArgs0 has one variable and kind "RnfArgs Zero v0".
TEST(Metadata, WitnessesAndUnitHaveTheirOwnKinds) {
  struct Case {
    Ref record;
    const char* kind;
    int64_t variables;
  } cases[] = {
      {Settle::S_tc_p_C_NFData, "(v0 -> Unit) -> NFData v0", 1},
      {Settle::S_tc_p_RnfArgs0, "RnfArgs Zero v0", 1},
      {Settle::S_tc_p_RnfArgs1, "(v0 -> Unit) -> RnfArgs One v0", 1},
      {Settle::S_tcRnfArgs, "* -> * -> *", 0},
      {Settle::S_tcUnit, "*", 0},
      {Settle::S_tc_p_Unit, "Unit -> Unit", 0},
  };
  for (const Case& c : cases) {
    meta::TyCon t = meta::tycon(c.record);
    EXPECT_EQ(meta::show(t.kind), c.kind) << meta::text(t.name);
    EXPECT_EQ(t.count, c.variables) << meta::text(t.name);
  }
  // The two Units of 'Unit :: () -> Unit: the argument is the unit type, the result this module's.
  auto tycon_of = [](Ref kind) { return rts::field(kind.obj(), 0).obj(); };
  // The kind of 'Unit is an arrow: field 0 is its argument and field 1 its result. tycon_of reads
  // field 0 of each side, which is the type constructor applied there.
  Ref unit_kind = meta::tycon(Settle::S_tc_p_Unit).kind;
  EXPECT_EQ(tycon_of(rts::field(unit_kind.obj(), 0)), Kiv::Tuple::S_tcUnit.obj());
  EXPECT_EQ(tycon_of(rts::field(unit_kind.obj(), 1)), Settle::S_tcUnit.obj());
  // So is the result of the operation inside 'C:NFData.
  Ref op = rts::field(meta::tycon(Settle::S_tc_p_C_NFData).kind.obj(), 0);
  // Field 0 of the kind of 'C:NFData is the operation's arrow; its result, field 1, must be the
  // unit type of Kiv.Tuple and not this module's Unit.
  EXPECT_EQ(tycon_of(rts::field(op.obj(), 1)), Kiv::Tuple::S_tcUnit.obj());
}

// con_desc gives "package:Module.Constructor" for the constructor behind an evaluated record, read
// from its info table.
TEST(Metadata, RecordConstructorsDescribeThemselves) {
  EXPECT_STREQ(rts::con_desc(rts::eval(Settle::NFData1_List).obj()->info_relaxed()),
               "kiv-normalform:Control.Settle.C:NFData1");
  EXPECT_STREQ(rts::con_desc(rts::eval(Settle::NFData2_Either).obj()->info_relaxed()),
               "kiv-normalform:Control.Settle.C:NFData2");
  EXPECT_STREQ(rts::con_desc(rts::eval(Settle::RnfArgs0).obj()->info_relaxed()),
               "kiv-normalform:Control.Settle.RnfArgs0");
}

}  // namespace
