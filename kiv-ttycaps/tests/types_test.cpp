// The value types: Color's equality, order and text and its two numberings, Attributes' shared
// default and Point's fields, and the type records of the library.
#include <gtest/gtest.h>

#include <string>

#include "Kiv/Classes.hpp"
#include "Kiv/Internal/Show.hpp"
#include "System/Console/Terminfo.hpp"
#include "kiv/kiv.hpp"

namespace {

using rts::Ref;
namespace Co = System::Console::Terminfo::Color;
namespace Cu = System::Console::Terminfo::Cursor;
namespace Ef = System::Console::Terminfo::Effects;
namespace Show = Kiv::Internal::Show;

Ref number(long n) { return Co::ColorNumber(kiv::make_int(n)); }

std::string shown(long precedence, Ref c) {
  return kiv::to_string(
      rts::apply(Show::showsPrec(Co::Show_Color), kiv::make_int(precedence), c, Kiv::Types::Nil));
}

TEST(Color, ShowsAsItsConstructor) {
  struct Case {
    Ref c;
    long precedence;
    const char* text;
  } cases[] = {
      {Co::Cyan, 0, "Cyan"},
      {Co::Cyan, 11, "Cyan"},
      {number(7), 0, "ColorNumber 7"},
      {number(7), 10, "ColorNumber 7"},
      {number(7), 11, "(ColorNumber 7)"},
      {number(-3), 0, "ColorNumber (-3)"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.precedence, c.c), c.text) << c.text;
  Ref list = kiv::make_list({Co::Red, number(2)});
  EXPECT_EQ(kiv::to_string(rts::apply(Show::showList(Co::Show_Color), list, Kiv::Types::Nil)),
            "[Red,ColorNumber 2]");
}

TEST(Color, OrdersByConstructorThenNumber) {
  Ref in_order[] = {Co::Black, Co::Red,   Co::Green,  Co::Yellow, Co::Blue, Co::Magenta,
                    Co::Cyan,  Co::White, number(-5), number(3),  number(5)};
  size_t n = std::size(in_order);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) {
      EXPECT_EQ(kiv::compare(Co::Ord_Color, in_order[i], in_order[j]), i <=> j) << i << " " << j;
      EXPECT_EQ(kiv::equal(Co::Eq_Color, in_order[i], in_order[j]), i == j) << i << " " << j;
    }
  EXPECT_TRUE(kiv::equal(Co::Eq_Color, number(3), number(3)));
}

TEST(Color, TheTwoNumberings) {
  struct Case {
    Ref c;
    long standard, older;
  } cases[] = {{Co::Black, 0, 0},  {Co::Red, 1, 4},   {Co::Green, 2, 2},
               {Co::Yellow, 3, 6}, {Co::Blue, 4, 1},  {Co::Magenta, 5, 5},
               {Co::Cyan, 6, 3},   {Co::White, 7, 7}, {number(200), 200, 200}};
  for (const Case& c : cases) {
    EXPECT_EQ(kiv::to_int(Co::colorIntA(c.c)), c.standard);
    EXPECT_EQ(kiv::to_int(Co::colorInt(c.c)), c.older);
  }
}

TEST(Records, AttributesAndPoint) {
  Ref selectors[] = {Ef::standoutAttr_closure,  Ef::underlineAttr_closure, Ef::reverseAttr_closure,
                     Ef::blinkAttr_closure,     Ef::dimAttr_closure,       Ef::boldAttr_closure,
                     Ef::invisibleAttr_closure, Ef::protectedAttr_closure};
  for (Ref s : selectors) EXPECT_FALSE(kiv::to_bool(rts::apply(s, Ef::defaultAttributes)));
  EXPECT_EQ(rts::eval(Ef::defaultAttributes).obj(), rts::eval(Ef::defaultAttributes).obj());
  Ref only_dim =
      Ef::Attributes(Kiv::Types::False, Kiv::Types::False, Kiv::Types::False, Kiv::Types::False,
                     Kiv::Types::True, Kiv::Types::False, Kiv::Types::False, Kiv::Types::False);
  EXPECT_TRUE(kiv::to_bool(Ef::dimAttr(only_dim)));
  EXPECT_FALSE(kiv::to_bool(Ef::boldAttr(only_dim)));
  Ref p = Cu::Point(kiv::make_int(5), kiv::make_int(10));
  EXPECT_EQ(kiv::to_int(Cu::row(p)), 5);
  EXPECT_EQ(kiv::to_int(Cu::col(p)), 10);
}

Ref field(Ref r, unsigned i) { return rts::eval(rts::field(rts::eval(r).obj(), i)); }
std::string name_text(Ref trname) {
  return reinterpret_cast<const char*>(rts::raw_field(rts::eval(trname).obj(), 0));
}

TEST(Records, TypeRecordsNameKivTtycapsModules) {
  namespace B = System::Console::Terminfo::Base;
  struct Case {
    Ref tycon;
    const char* module;
    const char* name;
  } cases[] = {
      {B::S_tcTerminal, "System.Console.Terminfo.Base", "Terminal"},
      {B::S_tcCapability, "System.Console.Terminfo.Base", "Capability"},
      {B::S_tcSetupTermError, "System.Console.Terminfo.Base", "SetupTermError"},
      {B::S_tc_p_TOCmd, "System.Console.Terminfo.Base", "'TOCmd"},
      {B::S_tcTermStr, "System.Console.Terminfo.Base", "TermStr"},
      {Co::S_tc_p_ColorNumber, "System.Console.Terminfo.Color", "'ColorNumber"},
      {Cu::S_tcPoint, "System.Console.Terminfo.Cursor", "Point"},
      {Ef::S_tcAttributes, "System.Console.Terminfo.Effects", "Attributes"},
  };
  for (const Case& c : cases) {
    Ref mod = field(c.tycon, 0);
    EXPECT_EQ(name_text(field(mod, 0)), "kiv-ttycaps");
    EXPECT_EQ(name_text(field(mod, 1)), c.module);
    EXPECT_EQ(name_text(field(c.tycon, 1)), c.name);
  }
  // The exception record names its type by that record.
  EXPECT_EQ(field(B::Exception_SetupTermError, 0).obj(), rts::eval(B::S_tcSetupTermError).obj());
}

}  // namespace
