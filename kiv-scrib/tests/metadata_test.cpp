// The type metadata of kiv-scrib: the records of its own modules, the kinds of the constructors
// that hold a record by value, and the descriptions the heap inspector reads.
#include <gtest/gtest.h>

#include <string>

#include "../../kiv-core/tests/meta_support.hpp"
#include "Documentation/Scrib/Markup.hpp"
#include "Documentation/Scrib/Types.hpp"

namespace {

using rts::Ref;
namespace ScribTypes = Documentation::Scrib::Types;

TEST(Metadata, KindsSayWhatTheLanguageSees) {
  // A record held by value is a field of the node, but the constructor still takes the record.
  struct Case {
    Ref record;
    const char* kind;
    int64_t variables;
  } cases[] = {
      {ScribTypes::S_tcDocH, "* -> * -> *", 0},
      {ScribTypes::S_tc_p_DocAppend, "DocH v0 v1 -> DocH v0 v1 -> DocH v0 v1", 2},
      {ScribTypes::S_tc_p_DocModule, "ModLink (DocH v0 v1) -> DocH v0 v1", 2},
      {ScribTypes::S_tc_p_DocHyperlink, "Hyperlink (DocH v0 v1) -> DocH v0 v1", 2},
      {ScribTypes::S_tc_p_DocPic, "Picture -> DocH v0 v1", 2},
      {ScribTypes::S_tc_p_DocHeader, "Header (DocH v0 v1) -> DocH v0 v1", 2},
      {ScribTypes::S_tc_p_DocTable, "Table (DocH v0 v1) -> DocH v0 v1", 2},
      {ScribTypes::S_tc_p_MetaDoc, "Meta -> DocH v0 v1 -> MetaDoc v0 v1", 2},
      {ScribTypes::S_tc_p_Header, "Int -> v0 -> Header v0", 1},
      {ScribTypes::S_tc_p_TableCell, "Int -> Int -> v0 -> TableCell v0", 1},
      {ScribTypes::S_tc_p_TableRow, "List (TableCell v0) -> TableRow v0", 1},
      {ScribTypes::S_tcDocMarkupH, "* -> * -> * -> *", 0},
  };
  for (const Case& c : cases) {
    meta::TyCon t = meta::tycon(c.record);
    EXPECT_EQ(meta::show(t.kind), c.kind) << meta::text(t.name);
    EXPECT_EQ(t.count, c.variables) << meta::text(t.name);
    EXPECT_EQ(std::string(meta::module(t.module).first), "kiv-scrib");
    EXPECT_EQ(std::string(meta::module(t.module).second), "Documentation.Scrib.Types");
  }
}

TEST(Metadata, ConstructorsDescribeThemselves) {
  EXPECT_STREQ(rts::con_desc(
                   rts::eval(ScribTypes::DocHeader(1, ScribTypes::DocEmpty)).obj()->info_relaxed()),
               "kiv-scrib:Documentation.Scrib.Types.DocHeader");
  EXPECT_STREQ(
      rts::con_desc(rts::eval(Documentation::Scrib::Markup::idMarkup).obj()->info_relaxed()),
      "kiv-scrib:Documentation.Scrib.Types.Markup");
  EXPECT_STREQ(rts::con_desc(rts::eval(ScribTypes::None).obj()->info_relaxed()),
               "kiv-scrib:Documentation.Scrib.Types.None");
  // DocTable is the 24th constructor: its number is read from the info table.
  Ref table = rts::eval(ScribTypes::DocTable(Kiv::Types::Nil, Kiv::Types::Nil));
  EXPECT_EQ(table.tag(), 7u);
  EXPECT_EQ(rts::con_number(table), ScribTypes::DocTable_con);
}

}  // namespace
