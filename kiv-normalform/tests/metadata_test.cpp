// The type metadata and the constructor descriptions of Control.Settle.
#include <gtest/gtest.h>

#include <string>

#include "Control/Settle.hpp"

namespace {

using rts::Ref;
namespace N = Control::Settle;

Ref field(Ref r, unsigned i) { return rts::eval(rts::field(rts::eval(r).obj(), i)); }
std::string name_text(Ref trname) {
  return reinterpret_cast<const char*>(rts::raw_field(rts::eval(trname).obj(), 0));
}

TEST(Metadata, ClassesTypesAndConstructorsArePublishedUnderTheModule) {
  struct Case {
    Ref tycon;
    const char* name;
  } cases[] = {
      {N::S_tcNFData, "NFData"},
      {N::S_tc_p_C_NFData, "'C:NFData"},
      {N::S_tcNFData1, "NFData1"},
      {N::S_tcNFData2, "NFData2"},
      {N::S_tcGNFData, "GNFData"},
      {N::S_tcRnfArgs, "RnfArgs"},
      {N::S_tc_p_RnfArgs0, "'RnfArgs0"},
      {N::S_tcZero, "Zero"},
      {N::S_tcOne, "One"},
  };
  for (const Case& c : cases) {
    Ref mod = field(c.tycon, 0);
    EXPECT_EQ(name_text(field(mod, 0)), "kiv-normalform") << c.name;
    EXPECT_EQ(name_text(field(mod, 1)), "Control.Settle") << c.name;
    EXPECT_EQ(name_text(field(c.tycon, 1)), c.name);
  }
}

TEST(Metadata, RecordConstructorsDescribeThemselves) {
  EXPECT_STREQ(rts::con_desc(rts::eval(N::NFData1_List).obj()->info_relaxed()),
               "kiv-normalform:Control.Settle.C:NFData1");
  EXPECT_STREQ(rts::con_desc(rts::eval(N::NFData2_Either).obj()->info_relaxed()),
               "kiv-normalform:Control.Settle.C:NFData2");
  EXPECT_STREQ(rts::con_desc(rts::eval(N::RnfArgs0).obj()->info_relaxed()),
               "kiv-normalform:Control.Settle.RnfArgs0");
}

}  // namespace
