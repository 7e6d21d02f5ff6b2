// The type metadata of kiv-fsnames: its own module record, and kinds that refer to kiv-base's
// records (the short byte string under every OS-native string) rather than copies of them.
#include <gtest/gtest.h>

#include <string>

#include "Kiv/Internal/ShortByteString.hpp"
#include "Kiv/Types.hpp"
#include "System/OsPath/Strings.hpp"

namespace {

using rts::Ref;
namespace Str = System::OsPath::Strings;

enum : unsigned { kTyConApp = Kiv::Types::KindRepTyConApp_con, kFun = Kiv::Types::KindRepFun_con };

Ref field(Ref r, unsigned i) { return rts::eval(rts::field(rts::eval(r).obj(), i)); }
std::string name_text(Ref trname) {
  return reinterpret_cast<const char*>(rts::raw_field(rts::eval(trname).obj(), 0));
}

TEST(Metadata, ModuleRecordIsKivFsnamessOwn) {
  for (Ref tycon : {Str::S_tcOsString, Str::S_tc_p_EncodingError, Str::S_tcWindowsChar}) {
    Ref mod = field(tycon, 0);
    EXPECT_EQ(name_text(field(mod, 0)), "kiv-fsnames");
    EXPECT_EQ(name_text(field(mod, 1)), "System.OsPath.Strings");
  }
  EXPECT_EQ(name_text(field(Str::S_tc_p_OsString, 1)), "'OsString");
}

// The constructor of each string type takes the type below it: OsString a PosixString, and
// PosixString kiv-base's ShortByteString.
TEST(Metadata, StringTypesWrapTheTypeBelowThem) {
  struct Case {
    Ref constructor, argument, result;
  } cases[] = {
      {Str::S_tc_p_OsString, Str::S_tcPosixString, Str::S_tcOsString},
      {Str::S_tc_p_PosixString, Kiv::Internal::ShortByteString::S_tcShortByteString,
       Str::S_tcPosixString},
      {Str::S_tc_p_WindowsString, Kiv::Internal::ShortByteString::S_tcShortByteString,
       Str::S_tcWindowsString},
  };
  for (const Case& c : cases) {
    Ref k = field(c.constructor, 2);
    ASSERT_EQ(k.tag(), kFun);
    ASSERT_EQ(field(k, 0).tag(), kTyConApp);
    EXPECT_EQ(field(field(k, 0), 0).obj(), rts::eval(c.argument).obj());
    ASSERT_EQ(field(k, 1).tag(), kTyConApp);
    EXPECT_EQ(field(field(k, 1), 0).obj(), rts::eval(c.result).obj());
  }
}

}  // namespace
