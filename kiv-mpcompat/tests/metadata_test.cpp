// The module record of kiv-mpcompat.
#include <gtest/gtest.h>

#include <string>

#include "Kiv/Integer/GMP/Internals.hpp"

namespace {

using rts::Ref;

// Evaluates the record and then its i-th field, so a component stored unevaluated still reads as a
// value.
Ref field(Ref r, unsigned i) { return rts::eval(rts::field(rts::eval(r).obj(), i)); }
// Field 0 of the evaluated name object is taken as raw bytes and copied up to its terminating NUL.
std::string name_text(Ref trname) {
  return reinterpret_cast<const char*>(rts::raw_field(rts::eval(trname).obj(), 0));
}

TEST(Metadata, TheModuleHasItsRecord) {
  Ref mod = Kiv::Integer::GMP::Internals::S_trModule;
  // Field 0 of the module record holds the package name and field 1 the module name.
  EXPECT_EQ(name_text(field(mod, 0)), "kiv-mpcompat");
  EXPECT_EQ(name_text(field(mod, 1)), "Kiv.Integer.GMP.Internals");
}

}  // namespace
