// Lazy list operations: lines.
#include "Kiv/Internal/List.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Kiv/Internal/Exception.hpp"
#include "kiv/kiv.hpp"

namespace {

using rts::Ref;
namespace List = Kiv::Internal::List;
namespace KT = Kiv::Types;

std::vector<std::string> read_lines(Ref ls) { return kiv::to_vector(ls, kiv::to_string); }

TEST(Lines, CutsAtLineFeeds) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},  // a final line feed starts no empty line
      {"\n", {""}},
      {"\n\n", {"", ""}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"ab\ncd", {"ab", "cd"}},
      {"\nx", {"", "x"}},
      {"a\r\nb", {"a\r", "b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_lines(List::lines(kiv::make_string(c.text))), c.lines);
}

// "ab" and then a failure: the line's characters come before the failure is reached.
TEST(Lines, MakesEachLineAsItIsRead) {
  Ref failing = kiv::suspend<Kiv::Internal::Exception::errorWithoutStackTrace>(
      kiv::make_string("end of text"));
  Ref text = KT::op_colon(KT::C_h('a'), KT::op_colon(KT::C_h('b'), failing));
  Ref ls = rts::eval(List::lines(text));
  Ref line = rts::eval(rts::field(ls.obj(), 0));
  EXPECT_EQ(kiv::to_char(rts::field(line.obj(), 0)), U'a');
  line = rts::eval(rts::field(line.obj(), 1));
  EXPECT_EQ(kiv::to_char(rts::field(line.obj(), 0)), U'b');
  EXPECT_THROW((void)rts::eval(rts::field(line.obj(), 1)), rts::LangException);
  EXPECT_THROW((void)rts::eval(rts::field(ls.obj(), 1)), rts::LangException);

  // A complete first line reads whole although the text fails after its line feed.
  Ref then_failing = KT::op_colon(KT::C_h('x'), KT::op_colon(KT::C_h('\n'), failing));
  ls = rts::eval(List::lines(then_failing));
  EXPECT_EQ(kiv::to_string(rts::field(ls.obj(), 0)), "x");
  EXPECT_THROW((void)rts::eval(rts::field(ls.obj(), 1)), rts::LangException);
}

// An endless text: its lines are read as far as wanted; a long text is read line by line in
// constant native stack, its lines and characters let go as they are passed.
TEST(Lines, EndlessAndLongTexts) {
  Ref third = KT::op_colon(KT::C_h('\n'), KT::Nil);
  Ref cycle = KT::op_colon(KT::C_h('a'), KT::op_colon(KT::C_h('b'), third));
  rts::init_field(third.obj(), 1, cycle);  // "ab\nab\n..."
  Ref ls = List::lines(cycle);
  for (int i = 0; i < 1000; ++i) {
    ls = rts::eval(ls);
    ASSERT_EQ(ls.tag(), KT::op_colon_con);
    ASSERT_EQ(kiv::to_string(rts::field(ls.obj(), 0)), "ab");
    ls = rts::field(ls.obj(), 1);
  }

  const int n = int(rts::gc_stress_size(1000000, 20000));
  std::u32string text;
  for (int i = 0; i < n; ++i) text += i % 3 == 0 ? U"\n" : U"xy\n";
  size_t count = 0, chars = 0;
  for (Ref c = rts::eval(List::lines(kiv::make_string(text))); c.tag() == KT::op_colon_con;
       c = rts::eval(rts::field(c.obj(), 1))) {
    ++count;
    chars += kiv::to_string(rts::field(c.obj(), 0)).size();
  }
  EXPECT_EQ(count, size_t(n));
  EXPECT_EQ(chars, size_t(2 * (n - (n + 2) / 3)));
}

}  // namespace
