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
namespace Color = System::Console::Terminfo::Color;
namespace Cursor = System::Console::Terminfo::Cursor;
namespace Effects = System::Console::Terminfo::Effects;
namespace Show = Kiv::Internal::Show;

// Builds a ColorNumber color; its int may be any value, including the negative and large numbers
// used below.
Ref number(long n) { return Color::ColorNumber(kiv::make_int(n)); }

// Runs Show_Color's showsPrec at the given precedence with an empty tail, so the returned text is
// exactly what the instance produces.
std::string shown(long precedence, Ref c) {
  return kiv::to_string(rts::apply(Show::showsPrec(Color::Show_Color), kiv::make_int(precedence), c,
                                   Kiv::Types::Nil));
}

TEST(Color, ShowsAsItsConstructor) {
  // At precedence 11, the level of a constructor argument, ColorNumber 7 gains parentheses, but at
  // 10 or below it does not; a nullary constructor such as Cyan never does, and a negative number
  // is parenthesised inside its constructor at any precedence.
  struct Case {
    Ref c;
    long precedence;
    const char* text;
  } cases[] = {
      {Color::Cyan, 0, "Cyan"},           {Color::Cyan, 11, "Cyan"},
      {number(7), 0, "ColorNumber 7"},    {number(7), 10, "ColorNumber 7"},
      {number(7), 11, "(ColorNumber 7)"}, {number(-3), 0, "ColorNumber (-3)"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.precedence, c.c), c.text) << c.text;
  // showList writes brackets and commas with no spaces, so [Red, ColorNumber 2] comes out as
  // "[Red,ColorNumber 2]".
  Ref list = kiv::make_list({Color::Red, number(2)});
  EXPECT_EQ(kiv::to_string(rts::apply(Show::showList(Color::Show_Color), list, Kiv::Types::Nil)),
            "[Red,ColorNumber 2]");
}

TEST(Color, OrdersByConstructorThenNumber) {
  // The expected order: the eight named constructors as listed, then the numbered colors after all
  // of them, ordered by their number (-5 before 3 before 5).
  Ref in_order[] = {Color::Black, Color::Red,     Color::Green, Color::Yellow,
                    Color::Blue,  Color::Magenta, Color::Cyan,  Color::White,
                    number(-5),   number(3),      number(5)};
  size_t n = std::size(in_order);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) {
      // Every pair is checked, so compare must agree with the three-way order of the two indices
      // and equality must hold only where i equals j.
      EXPECT_EQ(kiv::compare(Color::Ord_Color, in_order[i], in_order[j]), i <=> j) << i << " " << j;
      EXPECT_EQ(kiv::equal(Color::Eq_Color, in_order[i], in_order[j]), i == j) << i << " " << j;
    }
  // Two separately built ColorNumber 3 values compare equal, so equality looks at the number, not
  // at which object holds it.
  EXPECT_TRUE(kiv::equal(Color::Eq_Color, number(3), number(3)));
}

TEST(Color, TheTwoNumberings) {
  struct Case {
    Ref c;
    long standard, older;
  } cases[] = {{Color::Black, 0, 0},  {Color::Red, 1, 4},   {Color::Green, 2, 2},
               {Color::Yellow, 3, 6}, {Color::Blue, 4, 1},  {Color::Magenta, 5, 5},
               {Color::Cyan, 6, 3},   {Color::White, 7, 7}, {number(200), 200, 200}};
  for (const Case& c : cases) {
    EXPECT_EQ(kiv::to_int(Color::colorIntA(c.c)), c.standard);
    EXPECT_EQ(kiv::to_int(Color::colorInt(c.c)), c.older);
  }
}

TEST(Records, AttributesAndPoint) {
  Ref selectors[] = {Effects::standoutAttr_closure,  Effects::underlineAttr_closure,
                     Effects::reverseAttr_closure,   Effects::blinkAttr_closure,
                     Effects::dimAttr_closure,       Effects::boldAttr_closure,
                     Effects::invisibleAttr_closure, Effects::protectedAttr_closure};
  // Every selector must read False from defaultAttributes.
  for (Ref s : selectors) EXPECT_FALSE(kiv::to_bool(rts::apply(s, Effects::defaultAttributes)));
  // Evaluating defaultAttributes twice yields the same heap object, so the default is one shared
  // value.
  EXPECT_EQ(rts::eval(Effects::defaultAttributes).obj(),
            rts::eval(Effects::defaultAttributes).obj());
  // The fifth field is True, the position dimAttr takes in the selectors' order, so only dim is
  // set.
  Ref only_dim = Effects::Attributes(Kiv::Types::False, Kiv::Types::False, Kiv::Types::False,
                                     Kiv::Types::False, Kiv::Types::True, Kiv::Types::False,
                                     Kiv::Types::False, Kiv::Types::False);
  EXPECT_TRUE(kiv::to_bool(Effects::dimAttr(only_dim)));
  EXPECT_FALSE(kiv::to_bool(Effects::boldAttr(only_dim)));
  // Point takes the row first and the column second.
  Ref p = Cursor::Point(kiv::make_int(5), kiv::make_int(10));
  EXPECT_EQ(kiv::to_int(Cursor::row(p)), 5);
  EXPECT_EQ(kiv::to_int(Cursor::col(p)), 10);
}

// Evaluates the record, takes its i-th field and evaluates that too, so callers can follow nested
// records.
Ref field(Ref r, unsigned i) { return rts::eval(rts::field(rts::eval(r).obj(), i)); }
std::string name_text(Ref trname) {
  // Field 0 of a name record is read as a C string.
  return reinterpret_cast<const char*>(rts::raw_field(rts::eval(trname).obj(), 0));
}

TEST(Records, TypeRecordsNameKivTtycapsModules) {
  namespace TerminfoBase = System::Console::Terminfo::Base;
  struct Case {
    Ref tycon;
    const char* module;
    const char* name;
  } cases[] = {
      {TerminfoBase::S_tcTerminal, "System.Console.Terminfo.Base", "Terminal"},
      {TerminfoBase::S_tcCapability, "System.Console.Terminfo.Base", "Capability"},
      {TerminfoBase::S_tcSetupTermError, "System.Console.Terminfo.Base", "SetupTermError"},
      {TerminfoBase::S_tc_p_TOCmd, "System.Console.Terminfo.Base", "'TOCmd"},
      {TerminfoBase::S_tcTermStr, "System.Console.Terminfo.Base", "TermStr"},
      {Color::S_tc_p_ColorNumber, "System.Console.Terminfo.Color", "'ColorNumber"},
      {Cursor::S_tcPoint, "System.Console.Terminfo.Cursor", "Point"},
      {Effects::S_tcAttributes, "System.Console.Terminfo.Effects", "Attributes"},
  };
  for (const Case& c : cases) {
    // Field 0 of a type record is its module record, whose fields 0 and 1 name the package and the
    // module; the type's own name is field 1 of the type record.
    Ref mod = field(c.tycon, 0);
    EXPECT_EQ(name_text(field(mod, 0)), "kiv-ttycaps");
    EXPECT_EQ(name_text(field(mod, 1)), c.module);
    EXPECT_EQ(name_text(field(c.tycon, 1)), c.name);
  }
  // The exception record names its type by that record.
  EXPECT_EQ(field(TerminfoBase::Exception_SetupTermError, 0).obj(),
            rts::eval(TerminfoBase::S_tcSetupTermError).obj());
}

}  // namespace
