// The module records of kiv-preview: its three modules with operations and the four without.
#include <gtest/gtest.h>

#include <string>

#include "Kiv/Profiling/Eras.hpp"
#include "Kiv/TypeLits/Experimental.hpp"
#include "Kiv/TypeNats/Experimental.hpp"

namespace {

using rts::Ref;

// Evaluates the record, takes field i of its object and evaluates that field as well, so the
// caller always gets a constructor value.
Ref field(Ref r, unsigned i) { return rts::eval(rts::field(rts::eval(r).obj(), i)); }
// Reads slot 0 of the evaluated name as a pointer to C-string text.
std::string name_text(Ref trname) {
  return reinterpret_cast<const char*>(rts::raw_field(rts::eval(trname).obj(), 0));
}

TEST(Metadata, EveryModuleHasItsRecord) {
  struct Case {
    Ref module;
    const char* name;
  } cases[] = {
      {Kiv::Profiling::Eras::S_trModule, "Kiv.Profiling.Eras"},
      {Kiv::TypeLits::Experimental::S_trModule, "Kiv.TypeLits.Experimental"},
      {Kiv::TypeNats::Experimental::S_trModule, "Kiv.TypeNats.Experimental"},
      {Data::Sum::Experimental::S_trModule, "Data.Sum.Experimental"},
      {Data::Tuple::Experimental::S_trModule, "Data.Tuple.Experimental"},
      {Kiv::PrimOps::S_trModule, "Kiv.PrimOps"},
      {Prelude::Experimental::S_trModule, "Prelude.Experimental"},
  };
  // In each module record, field 0 names the package, kiv-preview for all seven, and field 1 names
  // the module. The package check is tagged with the module name because its expected text is the
  // same in every case.
  for (const Case& c : cases) {
    EXPECT_EQ(name_text(field(c.module, 0)), "kiv-preview") << c.name;
    EXPECT_EQ(name_text(field(c.module, 1)), c.name);
  }
}

}  // namespace
