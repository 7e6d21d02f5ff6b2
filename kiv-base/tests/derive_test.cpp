// Instances the generator derives from a table (tests/Fixture.data): equality, ordering, textual
// form, enumeration and generic representation with its metadata.
#include <gtest/gtest.h>

#include <string>

#include "Fixture.data.hpp"
#include "Kiv/Internal/Generics.hpp"
#include "Kiv/Internal/Read.hpp"
#include "kiv/kiv.hpp"

namespace {

using rts::Ref;
namespace F = Fixture;
namespace Generics = Kiv::Internal::Generics;
namespace Enum = Kiv::Internal::Enum;
namespace Read = Kiv::Internal::Read;
namespace Show = Kiv::Internal::Show;
namespace KT = Kiv::Types;

Ref I(int64_t n) { return KT::I_h(n); }
// Every integer field, precedence and Int argument in these tests is built through KT::I_h here,
// so a test value and a precedence look the same to the derived code.
std::string show_at(Ref record, int64_t p, Ref x) {
  // The empty list is the tail that showsPrec appends to, so the result is exactly the value's own
  // text. At 10 an applied or record constructor shows bare, and at 11 it gets parentheses.
  return kiv::to_string(rts::apply(Show::showsPrec(record), I(p), x, KT::Nil));
}
std::string names(Ref show, Ref xs) {
  // showList brackets the elements and separates them with bare commas, and shows each element
  // without parentheses. For example, Dot and Circle 1 give "[Dot,Circle 1]".
  return kiv::to_string(rts::apply(Show::showList(show), xs, KT::Nil));
}

TEST(Derived, ShowPrefixAndRecordForms) {
  // px and weight go in as a raw int64 and a raw double, while py goes in as I(4). The label holds
  // a double quote, which the shown text must escape as \".
  Ref point = F::Point(-3, I(4), kiv::make_string("a\"b"), 1.5);
  EXPECT_EQ(show_at(F::Show_Point, 10, point),
            "Point {px = -3, py = 4, label = \"a\\\"b\", weight = 1.5}");
  EXPECT_EQ(show_at(F::Show_Point, 11, point),
            "(Point {px = -3, py = 4, label = \"a\\\"b\", weight = 1.5})");
  Ref shape = F::Tagged(F::Red, F::Circle(I(-2)));
  // A constructor argument is shown at 11, so Circle (-2) is parenthesised, and so is the -2
  // inside it.
  EXPECT_EQ(show_at(F::Show_Shape, 0, shape), "Tagged Red (Circle (-2))");
  EXPECT_EQ(show_at(F::Show_Shape, 11, F::Rect(I(1), I(2))), "(Rect 1 2)");
  // A constructor without fields never gets parentheses, even at 11.
  EXPECT_EQ(show_at(F::Show_Shape, 11, F::Dot), "Dot");
  EXPECT_EQ(names(F::Show_Shape, kiv::make_list({F::Dot, F::Circle(I(1))})), "[Dot,Circle 1]");
  EXPECT_EQ(show_at(F::Show_Colour, 11, F::Magenta), "Magenta");
}

TEST(Derived, StrictFieldsAreEvaluatedInTheirDeclaredOrder) {
  // Both fields fail: the first one's failure is the one raised, whatever order the compiler gives
  // to a call's arguments.
  try {
    (void)F::Span(kiv::raising(kiv::StdException::overflow),
                  kiv::raising(kiv::StdException::divide_by_zero));
    // This line is reached only if building the Span raised nothing.
    ADD_FAILURE() << "no failure";
  } catch (const rts::LangException& e) {
    // The overflow message shows that the first field was forced before the second.
    EXPECT_EQ(std::string(e.what()), "arithmetic overflow");
  }
}

TEST(Derived, EqualityAndOrderingFollowConstructorsThenFields) {
  // order is the expected sign: -1 for a below b, 0 for equal, 1 for above. Constructors rank by
  // declaration order (Dot before Circle), and then fields compare left to right. For example,
  // Rect 2 0 is above Rect 1 9 because the first field decides.
  struct Case {
    Ref a, b;
    int order;
  } cases[] = {
      {F::Dot, F::Circle(I(5)), -1},
      {F::Rect(I(1), I(2)), F::Rect(I(1), I(3)), -1},
      {F::Rect(I(2), I(0)), F::Rect(I(1), I(9)), 1},
      {F::Tagged(F::Blue, F::Dot), F::Tagged(F::Red, F::Circle(I(9))), 1},
      {F::Tagged(F::Blue, F::Dot), F::Tagged(F::Blue, F::Dot), 0},
      {F::Point(1, I(2), kiv::make_string("b"), 0.5), F::Point(1, I(2), kiv::make_string("c"), 0),
       -1},
      {F::Point(1, I(2), KT::Nil, -1.0), F::Point(1, I(2), KT::Nil, -2.0), 1},
  };
  for (const Case& c : cases) {
    Ref ord = c.a.bits == 0 ? KT::Nil : F::Ord_Shape;
    // A constructor number alone could equal that of a Shape constructor at the same index, so the
    // info pointer is compared as well.
    bool is_point = rts::con_number(rts::eval(c.a)) == F::Point_con &&
                    rts::eval(c.a).obj()->info_relaxed() == &F::Point_info.info;
    // Point values go to Point's records, and every other case goes to Shape's.
    ord = is_point ? F::Ord_Point : F::Ord_Shape;
    Ref eq = is_point ? F::Eq_Point : F::Eq_Shape;
    // `c.order <=> 0` turns -1/0/1 into a strong_ordering, which can be compared with
    // kiv::compare's result.
    EXPECT_EQ(kiv::compare(ord, c.a, c.b), c.order <=> 0);
    EXPECT_EQ(kiv::equal(eq, c.a, c.b), c.order == 0);
    // /= must be the exact negation of ==, and >= must hold for orders 0 and 1.
    EXPECT_EQ(kiv::to_bool(rts::apply(Kiv::Classes::op_slash_eq(eq), c.a, c.b)), c.order != 0);
    EXPECT_EQ(kiv::to_bool(rts::apply(Kiv::Classes::op_gt_eq(ord), c.a, c.b)), c.order >= 0);
  }
  // max and min give one of their arguments: on equal values max the second, min the first.
  Ref x = F::Circle(I(1)), y = F::Circle(I(1));
  // x and y are equal but distinct objects, so comparing object pointers shows which argument came
  // back.
  EXPECT_EQ(rts::apply(Kiv::Classes::max(F::Ord_Shape), x, y).obj(), rts::eval(y).obj());
  EXPECT_EQ(rts::apply(Kiv::Classes::min(F::Ord_Shape), x, y).obj(), rts::eval(x).obj());
}

// Every reading at precedence p, shown by `shower`, with its rest: "value|rest".
std::string readings(Ref read, Ref shower, int64_t p, const char* text) {
  std::string out;
  // readsPrec returns a list of (value, rest) pairs, one per way to parse the text. An empty list
  // means no parse, which gives "" here.
  for (Ref pr : kiv::to_vector(
           rts::apply(Kiv::Internal::Read::readsPrec(read), I(p), kiv::make_string(text)))) {
    auto [v, rest] = kiv::components<2>(pr);
    // Each reading is shown at 0, so any parentheses in the input vanish from the value's text.
    // The unconsumed rest follows the bar unchanged.
    out += show_at(shower, 0, v) + "|" + kiv::to_string(rest) + ";";
  }
  return out;
}

TEST(Derived, ReadPrefixAndRecordForms) {
  struct Case {
    Ref read, show;
    int64_t prec;
    const char* text;
    const char* expected;
  } cases[] = {
      {F::Read_Colour, F::Show_Colour, 11, " ((Cyan)) x", "Cyan| x;"},
      {F::Read_Colour, F::Show_Colour, 0, "Cyanide", ""},
      {F::Read_Shape, F::Show_Shape, 0, "Tagged Red (Circle (-2))", "Tagged Red (Circle (-2))|;"},
      {F::Read_Shape, F::Show_Shape, 11, "Rect 1 2", ""},
      {F::Read_Shape, F::Show_Shape, 11, "(Rect 1 2)", "Rect 1 2|;"},
      {F::Read_Shape, F::Show_Shape, 0, "Circle -2", ""},
      {F::Read_Shape, F::Show_Shape, 11, "Dot", "Dot|;"},
      {F::Read_Perm, F::Show_Perm, 11, "Perm {readable = True, writable = (False)}",
       "Perm {readable = True, writable = False}|;"},
      {F::Read_Perm, F::Show_Perm, 12, "Perm {readable = True, writable = False}", ""},
      {F::Read_Perm, F::Show_Perm, 12, "(Perm {readable = True, writable = False})",
       "Perm {readable = True, writable = False}|;"},
      {F::Read_Perm, F::Show_Perm, 0, "Perm {writable = True, readable = False}", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(readings(c.read, c.show, c.prec, c.text), c.expected) << c.text;
  Ref list =
      rts::apply(Kiv::Internal::Read::readList(F::Read_Colour), kiv::make_string("[Red,Blue]"));
  EXPECT_EQ(names(F::Show_Colour, kiv::components<2>(kiv::to_vector(list).at(0))[0]), "[Red,Blue]");
}

// ---- Enumerations -------------------------------------------------------------------------------

std::string colours(Ref xs, size_t limit = 100) {
  std::string out;
  // The list is walked by hand, forcing each tail. The walk stops at the first non-cons cell or
  // after `limit` elements, so infinite ranges can still be checked.
  Ref cell = rts::eval(xs);
  for (size_t n = 0; cell.tag() == KT::op_colon_con && n < limit;
       ++n, cell = rts::eval(rts::field(cell.obj(), 1)))
    out += show_at(F::Show_Colour, 0, rts::field(cell.obj(), 0)) + " ";
  return out;
}

TEST(Derived, EnumerationRanges) {
  // The order is Red 0, Green 1, Blue 2, Cyan 3, Magenta 4, as fromEnum, toEnum and the error
  // range (0,4) below confirm.
  const Ref R = F::Red, Gr = F::Green, Bl = F::Blue, Cy = F::Cyan, Ma = F::Magenta;
  Ref e = F::Enum_Colour;
  auto from_then_to = [&](Ref a, Ref b, Ref c) {
    return colours(rts::apply(Enum::enumFromThenTo(e), a, b, c), 7);
  };
  auto from_then = [&](Ref a, Ref b) {
    return colours(rts::apply(Enum::enumFromThen(e), a, b), 7);
  };
  // Cyan is 3 and Green is 1, a step of -2. Without a bound the list runs down to minBound, so 3,
  // then 1, then -1 ends it.
  EXPECT_EQ(from_then(Cy, Gr), "Cyan Green ");
  EXPECT_EQ(from_then(Gr, Bl), "Green Blue Cyan Magenta ");
  // Red 0 and Blue 2 give a step of 2: 0, 2, 4.
  EXPECT_EQ(from_then(R, Bl), "Red Blue Magenta ");
  // A step of 0 repeats forever, and the limit of 7 cuts it off.
  EXPECT_EQ(from_then(Gr, Gr), "Green Green Green Green Green Green Green ");
  // The list starts at 0 with step 2 and limit Green 1, so 0 is kept and 2 passes the limit.
  EXPECT_EQ(from_then_to(R, Bl, Gr), "Red ");
  EXPECT_EQ(from_then_to(Bl, R, Gr), "Blue ");
  // A downward step with a limit above the start, 2 > 1, gives nothing.
  EXPECT_EQ(from_then_to(Gr, R, Bl), "");
  EXPECT_EQ(from_then_to(Bl, Gr, Cy), "");
  // With step 0 the direction is taken as upward, so a limit below the start gives nothing. A
  // limit at or above the start repeats forever.
  EXPECT_EQ(from_then_to(Gr, Gr, R), "");
  EXPECT_EQ(from_then_to(Gr, Gr, Bl), "Green Green Green Green Green Green Green ");
  EXPECT_EQ(from_then_to(Ma, Cy, Gr), "Magenta Cyan Blue Green ");
  // The step from Magenta 4 to Green 1 is -3, so 4 and 1 are kept and -2 would be below Red 0.
  EXPECT_EQ(from_then_to(Ma, Gr, R), "Magenta Green ");
  EXPECT_EQ(colours(rts::apply(Enum::enumFromTo(e), Bl, Gr)), "");
  EXPECT_EQ(colours(rts::apply(Enum::enumFromTo(e), Gr, Cy)), "Green Blue Cyan ");
  // enumFrom stops at maxBound, so starting at Magenta gives only Magenta.
  EXPECT_EQ(colours(rts::apply(Enum::enumFrom(e), Ma)), "Magenta ");
  EXPECT_EQ(colours(rts::apply(Enum::enumFrom(e), Cy)), "Cyan Magenta ");
  EXPECT_EQ(kiv::to_int(rts::apply(Enum::fromEnum(e), Cy)), 3);
  EXPECT_EQ(rts::apply(Enum::toEnum(e), I(1)).bits, Gr.bits);
  EXPECT_EQ(rts::apply(Enum::succ(e), Cy).bits, Ma.bits);
  EXPECT_EQ(rts::apply(Enum::pred(e), Gr).bits, R.bits);
  EXPECT_EQ(rts::eval(Enum::minBound(F::Bounded_Colour)).bits, R.bits);
  EXPECT_EQ(rts::eval(Enum::maxBound(F::Bounded_Colour)).bits, Ma.bits);
}

TEST(Derived, EnumerationErrorsNameTheType) {
  struct Case {
    Ref op, arg;
    const char* text;
  } cases[] = {
      {Enum::toEnum(F::Enum_Colour), I(5),
       "toEnum{Colour}: tag (5) is outside of enumeration's "
       "range (0,4)"},
      {Enum::toEnum(F::Enum_Colour), I(-1),
       "toEnum{Colour}: tag (-1) is outside of enumeration's "
       "range (0,4)"},
      {Enum::succ(F::Enum_Colour), F::Magenta,
       "succ{Colour}: tried to take `succ' of last tag in "
       "enumeration"},
      {Enum::pred(F::Enum_Colour), F::Red,
       "pred{Colour}: tried to take `pred' of first tag in "
       "enumeration"},
  };
  for (const Case& c : cases) {
    try {
      rts::apply(c.op, c.arg);
      ADD_FAILURE() << c.text;
    } catch (const rts::LangException& e) {
      // Only the expected prefix is compared, so any text the message carries after it does not
      // matter.
      EXPECT_EQ(std::string(e.what()).substr(0, std::string(c.text).size()), c.text);
    }
  }
}

// ---- Generic representations --------------------------------------------------------------------

bool is(Ref x, const rts::Info* info) { return rts::eval(x).obj()->info_relaxed() == info; }
// inner forces x and returns its first field. Every representation wrapper below holds its payload
// there.
Ref inner(Ref x) { return rts::field(rts::eval(x).obj(), 0); }

// The path of L1 and R1 to the constructor, and the shape of its fields: (a*b), leaves by the
// text of their value, U for no fields.
std::string shape(Ref p, Ref show) {
  // U1 stands for no fields, and :*: is rendered as "(left*right)" recursively.
  if (is(p, &Generics::U1_info.info)) return "U";
  if (is(p, &Generics::op_colon_star_colon_info.info))
    return "(" + shape(inner(p), show) + "*" + shape(rts::field(rts::eval(p).obj(), 1), show) + ")";
  EXPECT_TRUE(is(p, &Generics::M1_info.info));
  Ref k = inner(p);
  EXPECT_TRUE(is(k, &Generics::K1_info.info));
  // A field is an M1 wrapped round a K1, and the K1's value is shown at 11, so negatives appear as
  // "(-2)".
  return show_at(show, 11, inner(k));
}
std::string path(Ref rep, Ref show = Show::Show_Int) {
  // The outer M1 is the datatype. Between it and the constructor's M1 lies the chain of L1/R1
  // choices, which is empty for a single constructor, so that path starts with a space.
  EXPECT_TRUE(is(rep, &Generics::M1_info.info));
  Ref s = inner(rep);
  std::string out;
  for (;; s = inner(s)) {
    if (is(s, &Generics::L1_info.info))
      out += 'L';
    else if (is(s, &Generics::R1_info.info))
      out += 'R';
    else
      break;
  }
  EXPECT_TRUE(is(s, &Generics::M1_info.info));
  return out + " " + shape(inner(s), show);
}

TEST(Derived, GenericSumPathsSplitAtTheMiddle) {
  // The constructors are split with the smaller half on the left. 30 gives 15+15, 15 gives 7+8, 7
  // gives 3+4, and 3 gives 1+2. So the first constructor is LLLL and the second is LLLRL.
  const char* expected[] = {"LLLL",  "LLLRL", "LLLRR", "LLRLL", "LLRLR", "LLRRL", "LLRRR", "LRLLL",
                            "LRLLR", "LRLRL", "LRLRR", "LRRLL", "LRRLR", "LRRRL", "LRRRR", "RLLL",
                            "RLLRL", "RLLRR", "RLRLL", "RLRLR", "RLRRL", "RLRRR", "RRLLL", "RRLLR",
                            "RRLRL", "RRLRR", "RRRLL", "RRRLR", "RRRRL", "RRRRR"};
  for (int k = 0; k < 30; ++k) {
    Ref x = F::Big_closure_tbl[k];
    Ref rep = rts::apply(Generics::from(F::Generic_Big), x);
    EXPECT_EQ(path(rep), std::string(expected[k]) + " U") << k + 1;
    // to(from x) must give back the very same constructor object.
    EXPECT_EQ(rts::apply(Generics::to(F::Generic_Big), rep).bits, x.bits);
  }
  // Colour's 5 constructors split 2+3, and Blue at index 2 is first of the 3, which split 1+2,
  // giving R then L. Shape's 4 constructors split 2+2, so Rect is RL.
  EXPECT_EQ(path(rts::apply(Generics::from(F::Generic_Colour), F::Blue)), "RL U");
  EXPECT_EQ(path(rts::apply(Generics::from(F::Generic_Shape), F::Rect(I(1), I(-2)))),
            "RL (1*(-2))");
}

// This raises Int 0 and never returns. Suspended, it gives a field that would fail if anything
// forced it.
Ref raise_zero() { rts::raise(I(0)); }

TEST(Derived, GenericProductsSplitAtTheMiddleAndRoundTrip) {
  // 17 fields split 8+9, 8 into 4+4, 9 into 4+5, 5 into 2+3, and 3 into 1+2. This gives the
  // nesting below, which ends in (15*(16*17)).
  Ref wide = F::Wide(I(1), I(2), I(3), I(4), I(5), I(6), I(7), I(8), I(9), I(10), I(11), I(12),
                     I(13), I(14), I(15), I(16), I(17));
  Ref rep = rts::apply(Generics::from(F::Generic_Wide), wide);
  EXPECT_EQ(path(rep),
            " ((((1*2)*(3*4))*((5*6)*(7*8)))*(((9*10)*(11*12))*((13*14)*(15*(16*17)))))");
  EXPECT_TRUE(kiv::equal(F::Eq_Wide, rts::apply(Generics::to(F::Generic_Wide), rep), wide));

  // Unboxed fields come out boxed and go back unboxed; lazy fields stay unevaluated.
  Ref lazy = kiv::suspend<raise_zero>();
  Ref point = F::Point(-7, I(4), lazy, -0.25);
  Ref prep = rts::apply(Generics::from(F::Generic_Point), point);
  // The two inners pass the datatype and constructor M1s to reach the top product of Point's four
  // fields, split 2+2.
  Ref prod = inner(inner(prep));
  Ref first_half = inner(prod);
  // first_half is (px*py). Its left side is the selector M1, then the K1, then the boxed px.
  EXPECT_EQ(kiv::to_int(inner(inner(inner(first_half)))), -7);
  Ref back = rts::apply(Generics::to(F::Generic_Point), prep);
  // Point_slot maps a declared field index to its storage slot. Fields 0 and 3 are read back raw,
  // as int64 and double.
  EXPECT_EQ(rts::narrow_field<int64_t>(rts::eval(back).obj(), F::Point_slot[0]), -7);
  EXPECT_EQ(rts::narrow_field<double>(rts::eval(back).obj(), F::Point_slot[3]), -0.25);
  // The label is the same unevaluated suspension, since forcing it would have raised.
  EXPECT_EQ(rts::field(rts::eval(back).obj(), F::Point_slot[2]).bits, lazy.bits);

  for (Ref s : {F::Dot, F::Circle(I(3)), F::Rect(I(1), I(2)), F::Tagged(F::Cyan, F::Dot)})
    EXPECT_TRUE(kiv::equal(
        F::Eq_Shape,
        rts::apply(Generics::to(F::Generic_Shape), rts::apply(Generics::from(F::Generic_Shape), s)),
        s));
}

// The metadata as text: type|module|package|newtype, then per constructor
// name/fixity/record and per field name:unpackedness:strictness:decided.
std::string meta_text(Ref meta) {
  auto str = [](Ref s) { return kiv::to_string(s); };
  auto num = [](Ref x) { return std::to_string(kiv::con_index(x)); };
  auto fields = [](Ref x, int n) {
    rts::RefVector out;
    for (int i = 0; i < n; ++i) out.push_back(rts::field(rts::eval(x).obj(), unsigned(i)));
    return out;
  };
  // The datatype metadata has five fields: name, module, package, newtype flag and the list of
  // constructors.
  auto c = fields(meta, 5);
  std::string out = str(c[0]) + "|" + str(c[1]) + "|" + str(c[2]) + "|" +
                    (kiv::to_bool(c[3]) ? "newtype" : "data");
  for (Ref con : kiv::to_vector(c[4])) {
    // Each constructor has four fields: name, fixity, record flag and selectors. Each selector
    // below also has four: an optional name, then unpackedness, strictness and decided strictness,
    // shown by constructor index.
    auto k = fields(con, 4);
    Ref fixity = rts::eval(k[1]);
    // Prefix prints "0". An infix fixity prints its associativity index and its precedence.
    std::string fix = fixity.tag() == Generics::Prefix_con
                          ? "0"
                          : "infix " + num(rts::field(fixity.obj(), 0)) + " " +
                                std::to_string(kiv::to_int(rts::field(fixity.obj(), 1)));
    out += " " + str(k[0]) + "/" + fix + "/" + (kiv::to_bool(k[2]) ? "record" : "plain");
    for (Ref sel : kiv::to_vector(k[3])) {
      auto f = fields(sel, 4);
      Ref name = rts::eval(f[0]);
      // A selector without a name (Nothing) prints "-".
      out += " " +
             (name.tag() == Kiv::Internal::Base::Just_con ? str(inner(name)) : std::string("-")) +
             ":" + num(f[1]) + ":" + num(f[2]) + ":" + num(f[3]);
    }
  }
  return out;
}

TEST(Derived, GenericMetadataTexts) {
  // Indices: unpackedness NoSourceUnpackedness 0; strictness NoSourceStrictness 0, SourceStrict 2;
  // decided DecidedLazy 0, DecidedStrict 1, DecidedUnpack 2.  Fixity Prefix 0.
  EXPECT_EQ(meta_text(F::Generic_Point_meta),
            "Point|Test.Fixture|kiv-base|data Point/0/record px:0:0:2 py:0:2:1 label:0:0:0 "
            "weight:0:0:2");
  EXPECT_EQ(meta_text(F::Generic_Shape_meta),
            "Shape|Test.Fixture|kiv-base|data Dot/0/plain Circle/0/plain -:0:0:0 Rect/0/plain "
            "-:0:0:0 -:0:0:0 Tagged/0/plain -:0:0:0 -:0:0:0");
  EXPECT_EQ(meta_text(F::Generic_Colour_meta),
            "Colour|Test.Fixture|kiv-base|data Red/0/plain Green/0/plain Blue/0/plain "
            "Cyan/0/plain Magenta/0/plain");
}

// ---- Types with parameters, infix constructors and operator names ------------------------------

Ref chain(std::initializer_list<int64_t> xs) {
  Ref out = F::End;
  // The list is folded from the last element, so {1, 2} becomes 1 :+ (2 :+ End).
  for (auto it = std::rbegin(xs); it != std::rend(xs); ++it) out = F::op_colon_plus(I(*it), out);
  return out;
}

TEST(Derived, ParametersAndOperatorsShow) {
  Ref show_chain = F::Show_Chain(Show::Show_Int);
  Ref show_pair = F::Show_Pair(F::Show_Pair(show_chain, Show::Show_Int), Show::Show_Int);
  // The :& is nested to the left, with a chain as its leftmost operand, to test parentheses on
  // both sides.
  Ref nested = F::op_colon_amp(F::op_colon_amp(chain({1}), I(2)), I(-3));
  struct Case {
    Ref show;
    int64_t prec;
    Ref value;
    const char* text;
  } cases[] = {
      // Operands one above the fixity (6 for :+), whatever the associativity: a negative number
      // needs no parentheses at 6, a nested :+ does.
      {show_chain, 5, chain({1, -2}), "1 :+ (-2 :+ End)"},
      {show_chain, 6, chain({1}), "(1 :+ End)"},
      {show_chain, 11, F::End, "End"},
      // Default fixity, left 9: operands at 10.
      {F::Show_Pair(Show::Show_Int, Show::Show_Int), 9, F::op_colon_amp(I(1), I(-2)), "1 :& (-2)"},
      {show_pair, 0, nested, "((1 :+ End) :& 2) :& (-3)"},
      {show_pair, 10, nested, "(((1 :+ End) :& 2) :& (-3))"},
      // An operator as constructor and as field name stands in parentheses.
      {F::Show_Op, 11, F::op_colon_percent(I(1), I(-2)), "((:%) {(%%) = 1, right = -2})"},
      {F::Show_Holder(Show::Show_Int), 0, F::Holder(I(1), I(-2), kiv::make_list({I(3)})),
       "Holder 1 (-2) [3]"},
  };
  for (const Case& c : cases) EXPECT_EQ(show_at(c.show, c.prec, c.value), c.text);
  // List elements are shown at 0, so "4 :+ End" appears without parentheses.
  EXPECT_EQ(names(show_chain, kiv::make_list({F::End, chain({4})})), "[End,4 :+ End]");
}

TEST(Derived, ParametersAndOperatorsRead) {
  Ref chains = F::Read_Chain(Read::Read_Int), show_chain = F::Show_Chain(Show::Show_Int);
  Ref pairs = F::Read_Pair(Read::Read_Int, Read::Read_Int);
  Ref show_pairs = F::Show_Pair(Show::Show_Int, Show::Show_Int);
  struct Case {
    Ref read, show;
    int64_t prec;
    const char* text;
    const char* expected;
  } cases[] = {
      {chains, show_chain, 0, "1 :+ (-2 :+ End)", "1 :+ (-2 :+ End)|;"},
      {chains, show_chain, 5, "1:+End", "1 :+ End|;"},
      {chains, show_chain, 6, "1 :+ End", ""},
      {chains, show_chain, 6, "(1 :+ End)", "1 :+ End|;"},
      // The right operand is read at 6 too, so a chain needs its parentheses.
      {chains, show_chain, 0, "1 :+ 2 :+ End", ""},
      {pairs, show_pairs, 9, "1 :& (-2) x", "1 :& (-2)| x;"},
      {pairs, show_pairs, 10, "1 :& 2", ""},
      {pairs, show_pairs, 0, "1 :& -2", ""},
      {pairs, show_pairs, 0, "1 :&& 2", ""},
      {Read::Read_List(pairs), Show::Show_List(show_pairs), 0, "[1 :& 2,(3 :& 4)]",
       "[1 :& 2,3 :& 4]|;"},
      {F::Read_Op, F::Show_Op, 11, "( :% ) { ( %% ) = 1 , right = -2 }",
       "(:%) {(%%) = 1, right = -2}|;"},
      {F::Read_Op, F::Show_Op, 0, "(:%) {%% = 1, right = 2}", ""},
      {F::Read_Op, F::Show_Op, 0, ":% {(%%) = 1, right = 2}", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(readings(c.read, c.show, c.prec, c.text), c.expected) << c.text;
}

TEST(Derived, ParametersAndOperatorsCompare) {
  Ref ord = F::Ord_Chain(Kiv::Classes::Ord_Int);
  // End is declared before :+, so it is less than any non-empty chain.
  EXPECT_EQ(kiv::compare(ord, F::End, chain({-5})), std::strong_ordering::less);
  // The second elements, 2 against 1, decide before length is considered.
  EXPECT_EQ(kiv::compare(ord, chain({1, 2}), chain({1, 1, 9})), std::strong_ordering::greater);
  EXPECT_EQ(kiv::compare(ord, chain({1, 2}), chain({1, 2})), std::strong_ordering::equal);
  // The superclass record compares with the parameter's Eq record, taken out of its Ord record.
  Ref eq = Kiv::Internal::select(ord, 0);
  EXPECT_TRUE(kiv::equal(eq, chain({3, 4}), chain({3, 4})));
  EXPECT_FALSE(kiv::equal(eq, chain({3, 4}), chain({3})));
  Ref holders = F::Eq_Holder(Kiv::Classes::Eq_Int);
  // The list field is compared element by element, so [3] against [4] makes the holders unequal.
  EXPECT_FALSE(kiv::equal(holders, F::Holder(I(1), I(2), kiv::make_list({I(3)})),
                          F::Holder(I(1), I(2), kiv::make_list({I(4)}))));
}

TEST(Derived, Generic1MarksTheLastParameter) {
  Ref lazy = kiv::suspend<raise_zero>();
  Ref h = F::Holder(I(7), lazy, kiv::make_list({I(9)}));
  // In Generic1, a field without the last parameter is K1, the bare parameter is Par1, and the
  // parameter under a type constructor, here the list, is Rec1.
  Ref rep = rts::apply(Generics::from1(F::Generic1_Holder), h);
  // One constructor: M1 (M1 (field :*: (field :*: field))), each field in M1.
  Ref prod = inner(inner(rep));
  ASSERT_TRUE(is(prod, &Generics::op_colon_star_colon_info.info));
  Ref right = rts::field(rts::eval(prod).obj(), 1);
  // The three fields split 1+2. k is the left field's payload, and par is the payload of the right
  // product's first field.
  Ref k = inner(inner(prod)), par = inner(inner(right));
  Ref rec = inner(rts::field(rts::eval(right).obj(), 1));
  EXPECT_TRUE(is(k, &Generics::K1_info.info));
  EXPECT_TRUE(is(par, &Generics::Par1_info.info));
  EXPECT_TRUE(is(rec, &Generics::Rec1_info.info));
  EXPECT_EQ(rts::field(rts::eval(par).obj(), 0).bits, lazy.bits);  // left unevaluated
  Ref back = rts::apply(Generics::to1(F::Generic1_Holder), rep);
  EXPECT_EQ(rts::field(rts::eval(back).obj(), F::Holder_slot[1]).bits, lazy.bits);
  // The first field comes back as Int 7 at its own slot.
  EXPECT_EQ(show_at(Show::Show_Int, 0, rts::field(rts::eval(back).obj(), F::Holder_slot[0])), "7");

  // A recursive field is Rec1 in Generic1 and K1 in Generic; both round-trip.
  Ref c = chain({1, 2});
  Ref rep1 = rts::apply(Generics::from1(F::Generic1_Chain), c);
  // Chain's two constructors split 1+1, so :+ lies under R1.
  Ref cons = inner(inner(rep1));  // R1 then the constructor's M1
  ASSERT_TRUE(is(inner(rep1), &Generics::R1_info.info));
  Ref fields = inner(cons);
  EXPECT_TRUE(is(inner(inner(fields)), &Generics::Par1_info.info));
  // The tail is a Chain of the parameter, so it is Rec1 here but K1 in Generic, where End gives "L
  // U".
  EXPECT_TRUE(is(inner(rts::field(rts::eval(fields).obj(), 1)), &Generics::Rec1_info.info));
  EXPECT_EQ(path(rts::apply(Generics::from(F::Generic_Chain), F::End)), "L U");
  Ref eq = F::Eq_Chain(Kiv::Classes::Eq_Int);
  EXPECT_TRUE(kiv::equal(eq, rts::apply(Generics::to1(F::Generic1_Chain), rep1), c));
  Ref rep0 = rts::apply(Generics::from(F::Generic_Chain), c);
  EXPECT_TRUE(kiv::equal(eq, rts::apply(Generics::to(F::Generic_Chain), rep0), c));
}

TEST(Derived, GenericMetadataOfOperators) {
  // Associativity LeftAssociative 0, RightAssociative 1; names without their parentheses.
  EXPECT_EQ(meta_text(F::Generic_Chain_meta),
            "Chain|Test.Fixture|kiv-base|data End/0/plain :+/infix 1 5/plain -:0:0:0 -:0:0:0");
  // :& has no declared fixity, so it is left-associative with precedence 9. Op is an operator
  // constructor declared as a record and stays prefix.
  EXPECT_EQ(meta_text(F::Generic_Pair_meta),
            "Pair|Test.Fixture|kiv-base|data :&/infix 0 9/plain -:0:0:0 -:0:0:0");
  EXPECT_EQ(meta_text(F::Generic_Op_meta),
            "Op|Test.Fixture|kiv-base|data :%/0/record %%:0:0:0 right:0:0:0");
}

}  // namespace
