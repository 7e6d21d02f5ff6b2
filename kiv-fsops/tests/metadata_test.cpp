// The type metadata of kiv-fsops: its own module records, and kinds that refer to kiv-core's
// records (the Booleans of Permissions) rather than copies of them.
#include <gtest/gtest.h>

#include <string>

#include "Kiv/Types.hpp"
#include "System/Directory/Internal/C_utimensat.hpp"
#include "System/Directory/Internal/Common.hpp"
#include "System/Directory/Internal/Posix.hpp"

namespace {

using rts::Ref;
namespace C = System::Directory::Internal::Common;

// Constructor tags of the kind representation: a type-constructor application and a function
// arrow.
enum : unsigned { kTyConApp = Kiv::Types::KindRepTyConApp_con, kFun = Kiv::Types::KindRepFun_con };

// Evaluates r, then evaluates its i-th field, so chained calls walk lazily built records.
Ref field(Ref r, unsigned i) { return rts::eval(rts::field(rts::eval(r).obj(), i)); }
std::string name_text(Ref trname) {
  // Field 0 of a name record is raw and is read as a NUL-terminated C string.
  return reinterpret_cast<const char*>(rts::raw_field(rts::eval(trname).obj(), 0));
}

TEST(Metadata, ModuleRecordsAreKivFsopsOwn) {
  struct Case {
    Ref tycon;
    const char* module;
    const char* name;
  } cases[] = {
      {C::S_tcPermissions, "System.Directory.Internal.Common", "Permissions"},
      {C::S_tc_p_DirectoryLink, "System.Directory.Internal.Common", "'DirectoryLink"},
      {C::S_tcListT, "System.Directory.Internal.Common", "ListT"},
      {System::Directory::Internal::Posix::S_tcMetadata, "System.Directory.Internal.Posix",
       "Metadata"},
      {System::Directory::Internal::C_utimensat::S_tcCTimeSpec,
       "System.Directory.Internal.C_utimensat", "CTimeSpec"},
  };
  // A type constructor's field 0 is its module record, whose fields 0 and 1 are the package and
  // module names. The constructor's field 1 is its own name.
  for (const Case& c : cases) {
    Ref mod = field(c.tycon, 0);
    EXPECT_EQ(name_text(field(mod, 0)), "kiv-fsops");
    EXPECT_EQ(name_text(field(mod, 1)), c.module);
    EXPECT_EQ(name_text(field(c.tycon, 1)), c.name);
  }
}

// 'Permissions :: Bool -> Bool -> Bool -> Bool -> Permissions, each Bool kiv-core's own record.
TEST(Metadata, PermissionsTakesFourOfKivCoresBooleans) {
  // Field 2 of the promoted constructor is its kind. Each of the four steps peels one arrow, whose
  // argument must be kiv-core's Bool record itself, compared by address.
  Ref k = field(C::S_tc_p_Permissions, 2);
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(k.tag(), kFun);
    ASSERT_EQ(field(k, 0).tag(), kTyConApp);
    EXPECT_EQ(field(field(k, 0), 0).obj(), rts::eval(Kiv::Types::S_tcBool).obj());
    k = field(k, 1);
  }
  // After four arrows, what remains must be an application of Permissions.
  ASSERT_EQ(k.tag(), kTyConApp);
  EXPECT_EQ(field(k, 0).obj(), rts::eval(C::S_tcPermissions).obj());
}

}  // namespace
