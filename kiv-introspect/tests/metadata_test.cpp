// The type metadata of the heap inspector's modules.
#include <gtest/gtest.h>

#include <string>

#include "../../kiv-core/tests/meta_support.hpp"
#include "Kiv/Exts/Heap.hpp"
#include "Kiv/Exts/Heap/ProfInfo/Types.hpp"

namespace {

using rts::Ref;
namespace Closures = Kiv::Exts::Heap::Closures;
namespace InfoTableTypes = Kiv::Exts::Heap::InfoTable::Types;
namespace ClosureTypes = Kiv::Exts::Heap::ClosureTypes;
namespace ProfInfoTypes = Kiv::Exts::Heap::ProfInfo::Types;

// Each record is checked for package kiv-introspect, its module and its name. Primed names are
// promoted constructors, whose kinds show the constructor's type. HasHeapRep's kind is left
// unchecked.
TEST(Metadata, TypesAndConstructorsArePublishedUnderTheirModules) {
  struct Case {
    Ref record;
    const char* module;
    const char* name;
    const char* kind;
  } cases[] = {
      {Closures::S_tcGenClosure, "Kiv.Exts.Heap.Closures", "GenClosure", "* -> *"},
      {Closures::S_tc_p_SelectorClosure, "Kiv.Exts.Heap.Closures", "'SelectorClosure",
       "StgInfoTable -> v0 -> GenClosure v0"},
      {Closures::S_tcBox, "Kiv.Exts.Heap.Closures", "Box", "*"},
      {Closures::S_tc_p_WhatNextUnknownValue, "Kiv.Exts.Heap.Closures", "'WhatNextUnknownValue",
       "Word16 -> WhatNext"},
      {Closures::S_tcGenStackFrame, "Kiv.Exts.Heap.Closures", "GenStackFrame", "* -> *"},
      {InfoTableTypes::S_tcStgInfoTable, "Kiv.Exts.Heap.InfoTable.Types", "StgInfoTable", "*"},
      {ClosureTypes::S_tc_p_N_CLOSURE_TYPES, "Kiv.Exts.Heap.ClosureTypes", "'N_CLOSURE_TYPES",
       "ClosureType"},
      {ProfInfoTypes::S_tcStgTSOProfInfo, "Kiv.Exts.Heap.ProfInfo.Types", "StgTSOProfInfo", "*"},
      {Kiv::Exts::Heap::S_tcHasHeapRep, "Kiv.Exts.Heap", "HasHeapRep", nullptr},
  };
  for (const Case& c : cases) {
    meta::TyCon t = meta::tycon(c.record);
    // Splits the module record into its package and module names.
    auto [package, module] = meta::module(t.module);
    EXPECT_STREQ(package, "kiv-introspect") << c.name;
    EXPECT_STREQ(module, c.module) << c.name;
    EXPECT_STREQ(meta::text(t.name), c.name);
    // A null kind means that case's kind is not compared.
    if (c.kind != nullptr) {
      EXPECT_EQ(meta::show(t.kind), c.kind) << c.name;
    }
  }
}

TEST(Metadata, ConstructorsDescribeThemselves) {
  // Evaluating asBox applied to PInt yields a Box constructor. Its info table's description reads
  // package:module.constructor.
  EXPECT_STREQ(rts::con_desc(rts::eval(Closures::asBox(Closures::PInt)).obj()->info_relaxed()),
               "kiv-introspect:Kiv.Exts.Heap.Closures.Box");
  EXPECT_STREQ(rts::con_desc(rts::eval(ClosureTypes::TSO).obj()->info_relaxed()),
               "kiv-introspect:Kiv.Exts.Heap.ClosureTypes.TSO");
}

}  // namespace
