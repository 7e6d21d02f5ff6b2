// The type metadata of kiv-pagegen: its own module records, and kinds that refer to kiv-core's
// records (the lists and characters of an element) and to the library's own Html.
#include <gtest/gtest.h>

#include <string>

#include "Kiv/Types.hpp"
#include "Text/XHtml/BlockTable.hpp"
#include "Text/XHtml/Debug.hpp"
#include "Text/XHtml/Extras.hpp"
#include "Text/XHtml/Internals.hpp"
#include "Text/XHtml/Table.hpp"

namespace {

using rts::Ref;
namespace XHtmlInternals = Text::XHtml::Internals;
namespace Extras = Text::XHtml::Extras;

// Constructor tags checked in the kind walk below: an application of a type-constructor record,
// and a function arrow whose field 0 is the argument and field 1 the result.
enum : unsigned { kTyConApp = 1, kFun = 4 };

// Evaluates both the record and the chosen field, so every step of a walk lands on a constructor
// rather than a thunk, and tag() and obj() can be read directly.
Ref field(Ref r, unsigned i) { return rts::eval(rts::field(rts::eval(r).obj(), i)); }
// Field 0 of an evaluated name record is read as raw bytes and taken as a NUL-terminated C string.
std::string name_text(Ref trname) {
  return reinterpret_cast<const char*>(rts::raw_field(rts::eval(trname).obj(), 0));
}

// Each type-constructor record holds its module at field 0 and its own name at field 1; the module
// holds the package name at field 0 and the module name at field 1.
TEST(Metadata, ModuleRecordsAreKivPagegensOwn) {
  struct Case {
    Ref tycon;
    const char* module;
    const char* name;
  } cases[] = {
      {XHtmlInternals::S_tcHtml, "Text.XHtml.Internals", "Html"},
      {XHtmlInternals::S_tcHtmlElement, "Text.XHtml.Internals", "HtmlElement"},
      {XHtmlInternals::S_tc_p_HtmlString, "Text.XHtml.Internals", "'HtmlString"},
      {XHtmlInternals::S_tcHtmlAttr, "Text.XHtml.Internals", "HtmlAttr"},
      {XHtmlInternals::S_tcHTML, "Text.XHtml.Internals", "HTML"},
      {XHtmlInternals::S_tcADDATTRS, "Text.XHtml.Internals", "ADDATTRS"},
      {XHtmlInternals::S_tcCHANGEATTRS, "Text.XHtml.Internals", "CHANGEATTRS"},
      {Extras::S_tcHotLink, "Text.XHtml.Extras", "HotLink"},
      {Text::XHtml::BlockTable::S_tcBlockTable, "Text.XHtml.BlockTable", "BlockTable"},
      {Text::XHtml::BlockTable::S_tc_p_Table, "Text.XHtml.BlockTable", "'Table"},
      {Text::XHtml::Table::S_tcHtmlTable, "Text.XHtml.Table", "HtmlTable"},
      {Text::XHtml::Table::S_tc_p_HtmlTable, "Text.XHtml.Table", "'HtmlTable"},
      {Text::XHtml::Table::S_tcHTMLTABLE, "Text.XHtml.Table", "HTMLTABLE"},
      {Text::XHtml::Debug::S_tcHtmlTree, "Text.XHtml.Debug", "HtmlTree"},
      {Text::XHtml::Debug::S_tc_p_HtmlNode, "Text.XHtml.Debug", "'HtmlNode"},
  };
  for (const Case& c : cases) {
    Ref mod = field(c.tycon, 0);
    EXPECT_EQ(name_text(field(mod, 0)), "kiv-pagegen");
    EXPECT_EQ(name_text(field(mod, 1)), c.module);
    EXPECT_EQ(name_text(field(c.tycon, 1)), c.name);
  }
}

// 'HtmlTag :: List Char -> List HtmlAttr -> Html -> HtmlElement, with kiv-core's List and Char.
TEST(Metadata, HtmlTagRefersToTheRecordsItIsBuiltOn) {
  // Field 2 of the 'HtmlTag record is its kind, which is walked as a chain of three arrows.
  Ref k = field(XHtmlInternals::S_tc_p_HtmlTag, 2);
  Ref expected[] = {Kiv::Types::S_tcList, Kiv::Types::S_tcList, XHtmlInternals::S_tcHtml};
  for (Ref head : expected) {
    ASSERT_EQ(k.tag(), kFun);
    Ref arg = field(k, 0);
    ASSERT_EQ(arg.tag(), kTyConApp);
    // Compares objects after evaluation, so the argument must be the very same record, not just
    // one with an equal name.
    EXPECT_EQ(field(arg, 0).obj(), rts::eval(head).obj());
    k = field(k, 1);
  }
  // After the three arrows, what is left must be an application of HtmlElement.
  ASSERT_EQ(k.tag(), kTyConApp);
  EXPECT_EQ(field(k, 0).obj(), rts::eval(XHtmlInternals::S_tcHtmlElement).obj());
}

}  // namespace
