// The type metadata of kiv-catch: its own module records, and kinds that refer to kiv-base's and
// kiv-core's records rather than copies of them.
#include <gtest/gtest.h>

#include <string>

#include "Control/Monad/Catch.hpp"

namespace {

using rts::Ref;
namespace Catch = Control::Monad::Catch;

// The constructor numbers of KindRep's TyConApp and Fun, compared with the tags of evaluated
// kinds.
enum : unsigned { kTyConApp = Kiv::Types::KindRepTyConApp_con, kFun = Kiv::Types::KindRepFun_con };

// Evaluates r, then evaluates its field i, so calls can be chained without separate evaluation.
Ref field(Ref r, unsigned i) { return rts::eval(rts::field(rts::eval(r).obj(), i)); }
// Field 2 of a TyCon is its kind.
Ref kind_of(Ref tycon) { return field(tycon, 2); }
// Field 0 of a TrName is read as a pointer to a NUL-terminated C string.
std::string name_text(Ref trname) {
  return reinterpret_cast<const char*>(rts::raw_field(rts::eval(trname).obj(), 0));
}

TEST(Metadata, ModuleRecordsAreKivCatchsOwn) {
  struct Case {
    Ref tycon;
    const char* module;
    const char* name;
  } cases[] = {
      {Catch::S_tcMonadMask, "Control.Monad.Catch", "MonadMask"},
      {Catch::S_tc_p_ExitCaseAbort, "Control.Monad.Catch", "'ExitCaseAbort"},
      {Catch::S_tc_p_Handler, "Control.Monad.Catch", "'Handler"},
      {Catch::Quote::S_tcQ, "Control.Monad.Catch.Quote", "Q"},
  };
  // Field 0 of a TyCon is its module, whose field 0 is the package and field 1 the module name;
  // field 1 of the TyCon is its own name.
  for (const Case& c : cases) {
    Ref mod = field(c.tycon, 0);
    EXPECT_EQ(name_text(field(mod, 0)), "kiv-catch") << c.name;
    EXPECT_EQ(name_text(field(mod, 1)), c.module) << c.name;
    EXPECT_EQ(name_text(field(c.tycon, 1)), c.name);
  }
}

TEST(Metadata, ExitCaseExceptionHoldsKivBasesSomeException) {
  // 'ExitCaseException :: SomeException -> ExitCase b
  Ref k = kind_of(Catch::S_tc_p_ExitCaseException);
  // The kind is a Fun whose argument is a TyConApp of kiv-base's SomeException TyCon, compared by
  // identity so that a copy would fail.
  ASSERT_EQ(k.tag(), kFun);
  Ref arg = field(k, 0);
  ASSERT_EQ(arg.tag(), kTyConApp);
  EXPECT_EQ(field(arg, 0).obj(), rts::eval(Kiv::Internal::Exception::S_tcSomeException).obj());
  Ref result = field(k, 1);
  ASSERT_EQ(result.tag(), kTyConApp);
  EXPECT_EQ(field(result, 0).obj(), rts::eval(Catch::S_tcExitCase).obj());
}

}  // namespace
