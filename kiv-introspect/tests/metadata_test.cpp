// The type metadata of the heap inspector's modules.
#include <gtest/gtest.h>

#include <string>

#include "../../kiv-core/tests/meta_support.hpp"
#include "Kiv/Exts/Heap.hpp"
#include "Kiv/Exts/Heap/ProfInfo/Types.hpp"

namespace {

using rts::Ref;
namespace C = Kiv::Exts::Heap::Closures;
namespace IT = Kiv::Exts::Heap::InfoTable::Types;
namespace CT = Kiv::Exts::Heap::ClosureTypes;
namespace P = Kiv::Exts::Heap::ProfInfo::Types;

TEST(Metadata, TypesAndConstructorsArePublishedUnderTheirModules) {
  struct Case {
    Ref record;
    const char* module;
    const char* name;
    const char* kind;
  } cases[] = {
      {C::S_tcGenClosure, "Kiv.Exts.Heap.Closures", "GenClosure", "* -> *"},
      {C::S_tc_p_SelectorClosure, "Kiv.Exts.Heap.Closures", "'SelectorClosure",
       "StgInfoTable -> v0 -> GenClosure v0"},
      {C::S_tcBox, "Kiv.Exts.Heap.Closures", "Box", "*"},
      {C::S_tc_p_WhatNextUnknownValue, "Kiv.Exts.Heap.Closures", "'WhatNextUnknownValue",
       "Word16 -> WhatNext"},
      {C::S_tcGenStackFrame, "Kiv.Exts.Heap.Closures", "GenStackFrame", "* -> *"},
      {IT::S_tcStgInfoTable, "Kiv.Exts.Heap.InfoTable.Types", "StgInfoTable", "*"},
      {CT::S_tc_p_N_CLOSURE_TYPES, "Kiv.Exts.Heap.ClosureTypes", "'N_CLOSURE_TYPES", "ClosureType"},
      {P::S_tcStgTSOProfInfo, "Kiv.Exts.Heap.ProfInfo.Types", "StgTSOProfInfo", "*"},
      {Kiv::Exts::Heap::S_tcHasHeapRep, "Kiv.Exts.Heap", "HasHeapRep", nullptr},
  };
  for (const Case& c : cases) {
    meta::TyCon t = meta::tycon(c.record);
    auto [package, module] = meta::module(t.module);
    EXPECT_STREQ(package, "kiv-introspect") << c.name;
    EXPECT_STREQ(module, c.module) << c.name;
    EXPECT_STREQ(meta::text(t.name), c.name);
    if (c.kind != nullptr) {
      EXPECT_EQ(meta::show(t.kind), c.kind) << c.name;
    }
  }
}

TEST(Metadata, ConstructorsDescribeThemselves) {
  EXPECT_STREQ(rts::con_desc(rts::eval(C::asBox(C::PInt)).obj()->info_relaxed()),
               "kiv-introspect:Kiv.Exts.Heap.Closures.Box");
  EXPECT_STREQ(rts::con_desc(rts::eval(CT::TSO).obj()->info_relaxed()),
               "kiv-introspect:Kiv.Exts.Heap.ClosureTypes.TSO");
}

}  // namespace
