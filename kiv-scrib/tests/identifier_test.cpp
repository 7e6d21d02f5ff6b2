// Quoted identifiers: the four forms, the candidate scanner's classes of characters, parseValid's
// outcomes, equality and the textual form.
#include <gtest/gtest.h>

#include "parser_fixtures.hpp"

namespace {

using namespace pfx;

// What parseValid makes of an input: "ns open name close | rest", or "fail".  Checks the rest of
// the outcome on the way: an empty success ending on line 1 at the column after what was taken,
// or the empty failure with its one message at 1:1.
std::string ident(const std::string& input) {
  // The outcome is read into the flags consumed and ok, the error, the value and the state, which
  // the checks below use.
  Ref out = Monad::runParser(Identifier::parseValid, Monad::initial_state(txt(input)));
  Monad::Result r = Monad::Result::read(out);
  // Every input, success or failure, must come back unconsumed, even though the column check below
  // shows that a success moves past the text it took.
  EXPECT_FALSE(r.consumed) << input;
  // All failures share one message at 1:1, so the cases can write just "fail" rather than repeat
  // it.
  if (!r.ok) {
    EXPECT_EQ(error_text(r.error), "1:1 msg:parseValid: Failed to match a valid identifier");
    return "fail";
  }
  // The value is evaluated to a constructor with four fields: namespace, opening quote, name and
  // closing quote, in that order.
  const rts::Obj* id = rts::eval(r.value).obj();
  // The rest is kept as UTF-32 so that lengths count characters, not UTF-8 bytes. For example,
  // "'→'" is 3 characters but 5 bytes.
  std::u32string rest(InternalText::chars(Monad::stateInput(r.state)).view());
  Ref pos = Monad::statePos(r.state);
  EXPECT_EQ(kiv::to_int(Monad::sourceLine(pos)), 1) << input;
  // The column is the number of characters taken plus one. For "'foo' bar" (9 characters) the rest
  // " bar" has 4, so 5 were taken and the column is 6.
  EXPECT_EQ(kiv::to_int(Monad::sourceColumn(pos)), int64_t(u32(input).size() - rest.size()) + 1)
      << input;
  // The namespace is shown through its Show dictionary as None, Value or Type. The quotes are
  // encoded as UTF-8 and the parts are joined by spaces. The rest keeps its own leading space, so
  // "'foo' bar" ends in "|  bar" with two spaces.
  return kiv::to_string(Show::shows(ScribTypes::Show_Namespace, rts::field(id, 0), KT::Nil)) + " " +
         utf8(std::u32string(1, kiv::to_char(rts::field(id, 1)))) + " " +
         kiv::to_string(rts::field(id, 2)) + " " +
         utf8(std::u32string(1, kiv::to_char(rts::field(id, 3)))) + " | " + utf8(rest);
}

TEST(Identifier, FormsAndNames) {
  struct Case {
    const char *input, *found;
  } cases[] = {
      {"'foo'", "None ' foo ' | "},
      {"'foo' bar", "None ' foo ' |  bar"},
      {"v'foo'", "Value ' foo ' | "},
      {"t'Foo'", "Type ' Foo ' | "},
      {"x'foo'", "fail"},
      {"T'Foo'", "fail"},
      {"vv'x'", "fail"},
      {"v", "fail"},
      {"v'", "fail"},
      {"vfoo", "fail"},
      {"'foo`", "None ' foo ` | "},
      {"`foo'", "None ` foo ' | "},
      {"'a`'", "None ' a ` | '"},
      {"'foo", "fail"},
      {"foo", "fail"},
      {"''", "fail"},
      {"", "fail"},
      {"'foo bar'", "fail"},
      {"'1'", "fail"},
      // Qualified names and operators.
      {"'Data.List.map'", "None ' Data.List.map ' | "},
      {"'M.<$>'", "None ' M.<$> ' | "},
      {"'Foo.Bar.+'", "None ' Foo.Bar.+ ' | "},
      {"'M.foo.+'", "None ' M.foo.+ ' | "},
      {"'M..'", "None ' M.. ' | "},
      {"'..'", "None ' .. ' | "},
      {"'foo.'", "fail"},
      {"'.foo'", "fail"},
      {"'foo.bar.'", "fail"},
      // Primes: all quotes of the run but the last belong to the name; no operator after them.
      {"'foo''", "None ' foo' ' | "},
      {"'foo'''", "None ' foo'' ' | "},
      {"'foo'bar'", "None ' foo'bar ' | "},
      {"'a.b'c'", "None ' a.b'c ' | "},
      {"'foo'bar'baz'", "None ' foo'bar'baz ' | "},
      {"'a'+'", "None ' a ' | +'"},
      {"'M.foo'.'", "None ' M.foo ' | .'"},
      {"'foo`bar'", "None ' foo ` | bar'"},
      {"'foo'`", "None ' foo' ` | "},
      // Hashes end a word only.
      {"'foo#'", "None ' foo# ' | "},
      {"'a##'", "None ' a## ' | "},
      {"'a1#'", "None ' a1# ' | "},
      {"'foo#bar'", "fail"},
      {"'a#1'", "fail"},
      {"'#'", "None ' # ' | "},
      {"'_'", "None ' _ ' | "},
      {"'_foo'", "None ' _foo ' | "},
      // Symbol characters beyond ASCII: a math symbol, connector and other punctuation.
      {"'→'", "None ' → ' | "},
      {"'‿'", "None ' ‿ ' | "},
      {"'¡'", "None ' ¡ ' | "},
      {"'\"'", "fail"},
      {"'(`)'", "fail"},
      // The parenthesised and backquoted forms.
      {"'(+)'", "None ' (+) ' | "},
      {"'(.)'", "None ' (.) ' | "},
      {"'(foo)'", "None ' (foo) ' | "},
      {"'(M.foo)'", "None ' (M.foo) ' | "},
      {"'(M.+)'", "None ' (M.+) ' | "},
      {"'(a'b)'", "None ' (a'b) ' | "},
      {"'(foo'", "fail"},
      {"'(+'", "fail"},
      {"'(a b)'", "fail"},
      {"'( )'", "fail"},
      {"'(+) '", "fail"},
      {"'`div`'", "None ' `div` ' | "},
      {"'`M.foo`'", "None ' `M.foo` ' | "},
      {"'`+`'", "None ' `+` ' | "},
      {"`(+)`", "None ` (+) ` | "},
      // Tuples.
      {"'()'", "None ' () ' | "},
      {"'(,)'", "None ' (,) ' | "},
      {"'(,,)'", "None ' (,,) ' | "},
      {"t'(,)'", "Type ' (,) ' | "},
      {"'()", "fail"},
      {"'(,)x'", "fail"},
      {"'(,'", "fail"},
      {"'(,,+)'", "fail"},
      // Letters and numbers beyond ASCII.
      {"'λx'", "None ' λx ' | "},
      {"'日本'", "None ' 日本 ' | "},
      {"'é'", "None ' é ' | "},
      {"'x²'", "None ' x² ' | "},
      {"'x٣'", "None ' x٣ ' | "},
      {"'Ⅻ'", "fail"},
      {"'e\u0301'", "fail"},
  };
  // The input is streamed into each failure so that a failing row can be found in the table.
  for (const Case& c : cases) EXPECT_EQ(ident(c.input), c.found) << c.input;
}

// takeIdentifier works on Text and gives Maybe a five-part tuple: namespace, opening quote, name,
// closing quote and the rest of the input.
TEST(Identifier, TakeIdentifierSharesTheText) {
  Ref t = txt("t'Maybe' rest");
  Ref found = rts::eval(Identifier::takeIdentifier(t));
  ASSERT_EQ(rts::con_number(found), KB::Just_con);
  auto parts = kiv::components<5>(rts::field(found.obj(), 0));
  EXPECT_EQ(kiv::to_string(Show::shows(ScribTypes::Show_Namespace, parts[0], KT::Nil)), "Type");
  EXPECT_EQ(kiv::to_char(parts[1]), U'\'');
  EXPECT_EQ(value_text(parts[2]), "«Maybe»");
  // The name is not copied. Its characters sit in the input's own array, two past its start (after
  // "t'"), which the pointer comparison proves.
  EXPECT_EQ(InternalText::chars(parts[2]).data, InternalText::chars(t).data + 2);
  EXPECT_EQ(kiv::to_char(parts[3]), U'\'');
  EXPECT_EQ(value_text(parts[4]), "« rest»");
  // A name starting with a digit gives Nothing rather than a tuple.
  EXPECT_EQ(rts::con_number(rts::eval(Identifier::takeIdentifier(txt("'1'")))), KB::Nothing_con);
}

TEST(Identifier, EqualityAndText) {
  // The make lambda builds an Identifier from its four fields, boxing the quotes as characters and
  // the name as a String.
  auto make = [](Ref ns, char32_t open, const char* name, char32_t close) {
    return Identifier::Identifier(ns, kiv::make_char(open), kiv::make_string(name),
                                  kiv::make_char(close));
  };
  // Each case below differs from this identifier in at most one field, so every field is shown to
  // take part in equality.
  Ref a = make(ScribTypes::None, U'\'', "foo", U'\'');
  struct Case {
    Ref other;
    bool equal;
  } cases[] = {
      {make(ScribTypes::None, U'\'', "foo", U'\''), true},
      {make(ScribTypes::Value, U'\'', "foo", U'\''), false},
      {make(ScribTypes::None, U'`', "foo", U'\''), false},
      {make(ScribTypes::None, U'\'', "fo", U'\''), false},
      {make(ScribTypes::None, U'\'', "foo", U'`'), false},
  };
  for (const Case& c : cases) {
    // Both (==) through the dictionary and the separate (/=) method are checked, and (/=) must
    // give the negation of (==) every time.
    EXPECT_EQ(kiv::equal(Identifier::Eq_Identifier, a, c.other), c.equal);
    EXPECT_EQ(kiv::to_bool(Identifier::Eq_Identifier_op_slash_eq(a, c.other)), !c.equal);
  }
  // The lambda at shows the identifier at precedence d, as showsPrec does, with an empty tail.
  auto at = [](Ref id, int64_t d) {
    return kiv::to_string(Identifier::Show_Identifier_showsPrec(kiv::make_int(d), id, KT::Nil));
  };
  EXPECT_EQ(at(a, 0), "Identifier None '\\'' \"foo\" '\\''");
  // Precedence 10 still gives no parentheses. Only 11, an argument position, wraps the text. The
  // name's double quote is escaped as in a string literal.
  EXPECT_EQ(at(a, 10), "Identifier None '\\'' \"foo\" '\\''");
  EXPECT_EQ(at(make(ScribTypes::Type, U'`', "a\"b", U'\''), 11),
            "(Identifier Type '`' \"a\\\"b\" '\\'')");
  // showList brackets the items and separates them with bare commas, without spaces.
  EXPECT_EQ(kiv::to_string(Identifier::Show_Identifier_showList(kiv::make_list({a, a}), KT::Nil)),
            "[Identifier None '\\'' \"foo\" '\\'',Identifier None '\\'' \"foo\" '\\'']");
}

}  // namespace
