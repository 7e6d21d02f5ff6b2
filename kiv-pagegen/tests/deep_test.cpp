// Printing markup nested a hundred thousand deep in all three forms with the native stack depth
// bounded.
#include <algorithm>
#include <cstdint>
#include <string>

#include "Text/XHtml/Strict.hpp"
#include "pagegen_support.hpp"

namespace {

using namespace pagegen_test;
namespace Strict = Text::XHtml::Strict;

constexpr int64_t kDepth = int64_t(rts::gc_stress_size(100000, 3000));
constexpr int64_t kNoteEvery = 1000;  // levels between two texts that note the stack

// The texts that note how deep the native stack is when the printer reaches their end.
uintptr_t lowest, highest;
int notes;
Ref noting_end() {
  char here;
  auto at = reinterpret_cast<uintptr_t>(&here);
  lowest = std::min(lowest, at);
  highest = std::max(highest, at);
  ++notes;
  return KT::Nil;
}
void reset_notes() {
  lowest = UINTPTR_MAX;
  highest = 0;
  notes = 0;
}

// "t", whose end is a computation that notes the stack on every kNoteEvery-th level.
Ref t_text(int64_t level) {
  Ref end = level % kNoteEvery == 0 ? kiv::suspend<noting_end>() : KT::Nil;
  return XHtmlInternals::HtmlString(KT::op_colon(KT::C_h('t'), end));
}

// kDepth divs, each holding "t", the next div and "t"; "x" in the innermost.  Built evaluated, so
// that one run of the printer goes through many levels.
Ref deep_element() {
  Ref div = XHtmlInternals::HtmlTag(str("div"), KT::Nil,
                                    KT::op_colon(XHtmlInternals::HtmlString(str("x")), KT::Nil));
  for (int64_t level = kDepth - 1; level >= 0; --level) {
    Ref content =
        KT::op_colon(t_text(level), KT::op_colon(div, KT::op_colon(t_text(level), KT::Nil)));
    div = XHtmlInternals::HtmlTag(str("div"), KT::Nil, content);
  }
  return div;
}

// Reads a string to its end, holding only the cell in hand (the string itself is let go at once);
// its length, and its first and last characters.
struct Read {
  size_t length = 0;
  std::string head, tail;
};
Read read_all(Ref s, size_t limit = SIZE_MAX) {
  Read r;
  Ref cell = rts::eval(s);
  s = Ref{0};
  for (; cell.tag() == KT::op_colon_con && r.length < limit;
       cell = rts::eval(rts::field(cell.obj(), 1))) {
    char c = char(kiv::to_char(rts::field(cell.obj(), 0)));
    if (r.head.size() < 16) r.head += c;
    r.tail = (r.tail + c).substr(r.tail.size() >= 16 ? 1 : 0);
    ++r.length;
  }
  return r;
}

constexpr uintptr_t kStackBound = 32 * 1024;

TEST(Deep, CompactForm) {
  reset_notes();
  Read r = read_all(XHtmlInternals::showHtml_p(deep_element(), KT::Nil));
  EXPECT_EQ(r.length, size_t(13 * kDepth + 12));  // "<div>t" .. "t</div>" a level, "<div>x</div>"
  EXPECT_EQ(r.head, "<div>t<div>t<div");
  EXPECT_EQ(r.tail, "v>t</div>t</div>");
  EXPECT_EQ(notes, 2 * kDepth / kNoteEvery);
  EXPECT_LT(highest - lowest, kStackBound);
}

TEST(Deep, IndentedForm) {
  // From a depth below -2 * kDepth every level is negative: a newline and at most 7 spaces per
  // tag, so the text stays linear in the depth.
  reset_notes();
  int64_t start = -2 * kDepth - 16;
  size_t expected = 14;  // the innermost div: "<div\n>x</div\n>" at a depth of -16
  for (int64_t level = 0; level < kDepth; ++level) {
    int64_t spaces = (start + 2 * level) & 7;
    expected += 2 * (4 + 1 + size_t(spaces) + 1) + 1 + 2;  // two tags, their indentation, two t
  }
  Read r = read_all(XHtmlInternals::renderHtml_p(KT::I_h(start), deep_element(), KT::Nil));
  EXPECT_EQ(r.length, expected);
  EXPECT_EQ(notes, 2 * kDepth / kNoteEvery);
  EXPECT_LT(highest - lowest, kStackBound);
  // From depth 0 the indentation grows with the depth; the whole text of a shallower tree.
  Ref shallow = Strict::thediv(Strict::thediv(Strict::thediv(txt("x"))));
  for (int i = 0; i < 200; ++i) shallow = Strict::thediv(shallow);
  Read whole = read_all(XHtmlInternals::renderHtmlFragment(XHtmlInternals::HTML_Html, shallow));
  EXPECT_EQ(whole.tail, "</div\n  ></div\n>");
}

TEST(Deep, PrettyForm) {
  reset_notes();
  // The lines: four a level, walked one cell at a time; the first text of every tenth noting
  // level read to its end (the shift makes the lines long: the first million characters of the
  // whole text reach level 800).
  size_t lines = 0, read = 0;
  for (Ref cell = rts::eval(XHtmlInternals::prettyHtml_p(deep_element()));
       cell.tag() == KT::op_colon_con; cell = rts::eval(rts::field(cell.obj(), 1))) {
    ++lines;
    size_t level = (lines - 1) / 2;  // of the start line and the first text of each level
    if (lines <= size_t(2 * kDepth) && level % (10 * kNoteEvery) == 0 && lines % 2 == 0) {
      Read line = read_all(rts::field(cell.obj(), 0));
      EXPECT_EQ(line.length, 3 * (level + 1) + 1) << lines;
      ++read;
    }
  }
  EXPECT_EQ(lines, size_t(4 * kDepth + 3));  // and the innermost div's three
  EXPECT_EQ(notes, int(read));
  EXPECT_GE(read, 1u);
  EXPECT_LT(highest - lowest, kStackBound);
  // The text of the whole fragment, as far as its first million characters.
  reset_notes();
  Read prefix = read_all(XHtmlInternals::prettyHtmlFragment(XHtmlInternals::HTML_Html,
                                                            KT::op_colon(deep_element(), KT::Nil)),
                         rts::gc_stress_size(1000000, 100000));
  EXPECT_EQ(prefix.head, "<div>\n   t\n   <d");
  EXPECT_GE(notes, 1);
  EXPECT_LT(highest - lowest, kStackBound);
}

}  // namespace
