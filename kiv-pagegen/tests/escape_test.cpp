// Escaping text into character data: every kind of character, strings, and escaping as the text
// is read.
#include <atomic>
#include <string>

#include "pagegen_support.hpp"

namespace {

using namespace pagegen_test;

// A string of code points as boxes made directly, so that values no Char may hold (beyond
// U+10FFFF) can be given too.
Ref code_points(std::u32string_view s) {
  kiv::ListBuilder b;
  for (char32_t c : s) b.push(KT::C_h(uint64_t(c)));
  return b.finish();
}

std::string escaped(std::u32string_view s) {
  return text(XHtmlInternals::stringToHtmlString(code_points(s)));
}

TEST(Escape, EveryKindOfCharacter) {
  struct Case {
    char32_t c;
    const char* out;
  } cases[] = {
      // The four characters with entities.
      {U'<', "&lt;"},
      {U'>', "&gt;"},
      {U'&', "&amp;"},
      {U'"', "&quot;"},
      // The rest of ASCII stays: the apostrophe, letters, blanks, DEL, and the control
      // characters XML allows.
      {U'\'', "'"},
      {U'a', "a"},
      {U' ', " "},
      {U'\t', "\t"},
      {U'\n', "\n"},
      {U'\r', "\r"},
      {0x7F, "\x7F"},
      // From 128 on: the decimal reference, no leading zeros, beyond U+FFFF too.
      {0x80, "&#128;"},
      {0xE9, "&#233;"},
      {0x7FF, "&#2047;"},
      {0xD7FF, "&#55295;"},
      {0xE000, "&#57344;"},
      {0xFFFD, "&#65533;"},
      {0x10000, "&#65536;"},
      {0x1F600, "&#128512;"},
      {0x10FFFF, "&#1114111;"},
      // What XML 1.0 does not allow becomes the replacement character's reference.
      {0x00, "&#65533;"},
      {0x01, "&#65533;"},
      {0x08, "&#65533;"},
      {0x0B, "&#65533;"},
      {0x0C, "&#65533;"},
      {0x0E, "&#65533;"},
      {0x1F, "&#65533;"},
      {0xD800, "&#65533;"},
      {0xDBFF, "&#65533;"},
      {0xDC00, "&#65533;"},
      {0xDFFF, "&#65533;"},
      {0xFFFE, "&#65533;"},
      {0xFFFF, "&#65533;"},
      {0x110000, "&#65533;"},  // not a character at all
  };
  for (const Case& c : cases) EXPECT_EQ(escaped(std::u32string(1, c.c)), c.out) << uint32_t(c.c);
}

TEST(Escape, Strings) {
  struct Case {
    std::u32string_view in;
    const char* out;
  } cases[] = {
      {U"", ""},
      {U"a<b", "a&lt;b"},
      {U"it's \"x\" & y", "it's &quot;x&quot; &amp; y"},
      {U"&lt;", "&amp;lt;"},  // escaping again escapes the ampersand again
      {U"é\U0001F600\x01z", "&#233;&#128512;&#65533;z"},
  };
  for (const Case& c : cases) EXPECT_EQ(escaped(c.in), c.out);
}

// Long text crosses the runs the output is made in: every replacement at every position of a run.
TEST(Escape, LongTextEveryPositionOfARun) {
  std::u32string in;
  std::string out;
  const std::pair<char32_t, const char*> pieces[] = {
      {U'x', "x"}, {U'<', "&lt;"}, {0xE9, "&#233;"}, {U'&', "&amp;"}, {0xD800, "&#65533;"}};
  for (size_t i = 0; i < 3000; ++i) {
    auto [c, e] = pieces[i * 7 % 5];
    in += c;
    out += e;
  }
  EXPECT_EQ(escaped(in), out);
}

// ---- As the text is read ------------------------------------------------------------------------

std::atomic<int> cells_made;

// The cells of "ab<" repeated without end, each made when demanded and counted.
Ref endless(Ref n) {
  cells_made.fetch_add(1);
  int64_t k = kiv::to_int(n);
  return KT::op_colon(KT::C_h(uint64_t("ab<"[k % 3])), rts::thunk<endless>(KT::I_h(k + 1)));
}

TEST(Escape, ReadsOnlyAsFarAsItsOutputIsRead) {
  cells_made = 0;
  Ref out = XHtmlInternals::stringToHtmlString(rts::thunk<endless>(KT::I_h(0)));
  // The output's first cells: one input cell for each character or entity read.
  std::string seen;
  Ref cell = rts::eval(out);
  for (int i = 0; i < 7; ++i) {
    seen += char(kiv::to_char(rts::field(cell.obj(), 0)));
    if (i < 6) cell = rts::eval(rts::field(cell.obj(), 1));
  }
  EXPECT_EQ(seen, "ab&lt;a");
  EXPECT_EQ(cells_made.load(), 4);
  // An unbounded input gives an unbounded output, read as far as wanted.
  constexpr int kMore = int(rts::gc_stress_size(100000, 5000));
  Ref more = rts::field(cell.obj(), 1);
  for (int i = 0; i < kMore; ++i) more = rts::field(rts::eval(more).obj(), 1);
  EXPECT_GT(cells_made.load(), kMore / 4);
}

TEST(Escape, FailingInputFailsWhereTheOutputReachesIt) {
  Ref in = Kiv::Internal::List::op_plus_plus(str("x<y"), failing("broken text"));
  Reading r = read_until_error(XHtmlInternals::stringToHtmlString(in));
  EXPECT_EQ(r.read, "x&lt;y");
  EXPECT_EQ(r.error.value_or("none"), "broken text");
  // The same for a character that fails.
  Ref bad_char = KT::op_colon(KT::C_h('a'), KT::op_colon(failing("no char"), KT::Nil));
  r = read_until_error(XHtmlInternals::stringToHtmlString(bad_char));
  EXPECT_EQ(r.read, "a");
  EXPECT_EQ(r.error.value_or("none"), "no char");
}

}  // namespace
