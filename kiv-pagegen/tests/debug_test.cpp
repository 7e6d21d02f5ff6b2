// The debug view: a golden page for markup nested deeper than the colour cycle (valid XHTML), the
// colours children get, the boxes of the odd cases, colour lists too short or degenerate, and
// markup nested a hundred thousand deep in bounded native stack.
#include "Text/XHtml/Debug.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Text/XHtml/Strict.hpp"
#include "Text/XHtml/Transitional.hpp"
#include "pagegen_support.hpp"

namespace {

using namespace pagegen_test;
namespace XHtmlDebug = Text::XHtml::Debug;
namespace Strict = Text::XHtml::Strict;

Ref debug(Ref h) { return XHtmlDebug::debugHtml(XHtmlInternals::HTML_Html, h); }
Ref with(Ref h, std::initializer_list<Ref> as) {
  return XHtmlInternals::op_bang(XHtmlInternals::ADDATTRS_Html, h, kiv::make_list(as));
}

const std::string kPage =
    "<table border=\"0\"><tr><th style=\"background-color:#008888\">"
    "<span style=\"text-decoration:underline\">Debugging Output</span></th>"
    "</tr><tr><td>";
const std::string kPageEnd = "</td></tr></table>";
const std::string kTree = "<table border=\"0\" cellpadding=\"0\" cellspacing=\"2\">";

// A body holding a div (two attributes) of a p and an hr; the p holds text with a line feed and
// em, b, i and span nested inside each other; then text at the top level.  Seven levels, deeper
// than the four colours.
Ref fixture() {
  Ref deep = Strict::emphasize(Strict::bold(Strict::italics(Strict::thespan(txt("deep")))));
  Ref div =
      with(Strict::thediv(cat({Strict::paragraph(cat({txt("x & \"y\"\nz"), deep})), Strict::hr})),
           {Strict::theclass(str("c<")), Strict::identifier(str("d"))});
  return cat({Strict::body(div), txt("top")});
}

TEST(Debug, GoldenPage) {
  const std::string expected =
      kPage + kTree +
      "<tr><td style=\"background-color:#88ccff\" colspan=\"8\"><span style=\"font-size:x-small\">"
      "&lt;body&gt;</span></td></tr>"
      "<tr><td style=\"background-color:#88ccff\" width=\"10\" rowspan=\"15\">&nbsp;</td>"
      "<td style=\"background-color:#ffffaa\" colspan=\"7\"><span style=\"font-size:x-small\">"
      "&lt;div  class=&quot;c&amp;lt;&quot; id=&quot;d&quot;&gt;</span></td></tr>"
      "<tr><td style=\"background-color:#ffffaa\" width=\"10\" rowspan=\"13\">&nbsp;</td>"
      "<td style=\"background-color:#ffaaff\" colspan=\"6\"><span style=\"font-size:x-small\">"
      "&lt;p&gt;</span></td></tr>"
      "<tr><td style=\"background-color:#ffaaff\" width=\"10\" rowspan=\"10\">&nbsp;</td>"
      "<td width=\"100%\" colspan=\"5\"><b>&nbsp;x&nbsp;&amp;amp;&nbsp;&amp;quot;y&amp;quot;"
      "<br />z</b></td></tr>"
      "<tr><td style=\"background-color:#88ccff\" colspan=\"5\"><span style=\"font-size:x-small\">"
      "&lt;em&gt;</span></td></tr>"
      "<tr><td style=\"background-color:#88ccff\" width=\"10\" rowspan=\"7\">&nbsp;</td>"
      "<td style=\"background-color:#ffffaa\" colspan=\"4\"><span style=\"font-size:x-small\">"
      "&lt;b&gt;</span></td></tr>"
      "<tr><td style=\"background-color:#ffffaa\" width=\"10\" rowspan=\"5\">&nbsp;</td>"
      "<td style=\"background-color:#ffaaff\" colspan=\"3\"><span style=\"font-size:x-small\">"
      "&lt;i&gt;</span></td></tr>"
      "<tr><td style=\"background-color:#ffaaff\" width=\"10\" rowspan=\"3\">&nbsp;</td>"
      "<td style=\"background-color:#ccffff\" colspan=\"2\"><span style=\"font-size:x-small\">"
      "&lt;span&gt;</span></td></tr>"
      "<tr><td style=\"background-color:#ccffff\" width=\"10\">&nbsp;</td>"
      "<td width=\"100%\"><b>&nbsp;deep</b></td></tr>"
      "<tr><td style=\"background-color:#ccffff\" colspan=\"2\"><span style=\"font-size:x-small\">"
      "&lt;/span&gt;</span></td></tr>"
      "<tr><td style=\"background-color:#ffaaff\" colspan=\"3\"><span style=\"font-size:x-small\">"
      "&lt;/i&gt;</span></td></tr>"
      "<tr><td style=\"background-color:#ffffaa\" colspan=\"4\"><span style=\"font-size:x-small\">"
      "&lt;/b&gt;</span></td></tr>"
      "<tr><td style=\"background-color:#88ccff\" colspan=\"5\"><span style=\"font-size:x-small\">"
      "&lt;/em&gt;</span></td></tr>"
      "<tr><td style=\"background-color:#ffaaff\" colspan=\"6\"><span style=\"font-size:x-small\">"
      "&lt;/p&gt;</span></td></tr>"
      "<tr><td style=\"background-color:#ccffff\" colspan=\"6\"><span style=\"font-size:x-small\">"
      "&lt;hr&gt;</span></td></tr>"
      "<tr><td style=\"background-color:#ffffaa\" colspan=\"7\"><span style=\"font-size:x-small\">"
      "&lt;/div&gt;</span></td></tr>"
      "<tr><td style=\"background-color:#88ccff\" colspan=\"8\"><span style=\"font-size:x-small\">"
      "&lt;/body&gt;</span></td></tr></table>" +
      kTree + "<tr><td width=\"100%\"><b>&nbsp;top</b></td></tr></table>" + kPageEnd;
  EXPECT_EQ(compact(debug(fixture())), expected);
  // The page is valid in a Transitional document (the cells' width is not Strict).
  namespace Transitional = Text::XHtml::Transitional;
  Ref document = cat({Transitional::header(Transitional::thetitle(txt("debug"))),
                      Transitional::body(debug(fixture()))});
  for (auto print : {Transitional::showHtml, Transitional::renderHtml, Transitional::prettyHtml})
    EXPECT_EQ(xmllint("--valid", text(print(XHtmlInternals::HTML_Html, document))), "");
}

// The colours of the heads, in the order of the rows.
std::vector<std::string> head_colours(const std::string& html) {
  std::vector<std::string> out;
  const std::string key = "<td style=\"background-color:";
  for (size_t at = html.find(key); at != std::string::npos; at = html.find(key, at + 1)) {
    size_t close = html.find('>', at);
    if (html.compare(close + 1, 5, "<span") == 0) out.push_back(html.substr(at + key.size(), 7));
  }
  return out;
}

// The default colours: a child never takes its parent's; the root's five children take the next
// ones in the cycle, and so do the first child's four.  In the order of the rows: the root's head,
// the first child's head, its children, its tail, the other children, the root's tail.
TEST(Debug, ChildrenTakeTheNextColours) {
  Ref first = Strict::thediv(cat({Strict::hr, Strict::hr, Strict::hr, Strict::hr}));
  Ref root = Strict::thediv(cat({first, Strict::hr, Strict::hr, Strict::hr, Strict::hr}));
  const std::string A = "#88ccff", B = "#ffffaa", C = "#ffaaff", D = "#ccffff";
  EXPECT_EQ(head_colours(compact(debug(root))),
            (std::vector<std::string>{A, B, C, D, A, C, B, C, D, B, C, A}));
  // treeColors is four static cells, the last tail the first.
  Ref c = XHtmlDebug::treeColors;
  for (const std::string& colour : {A, B, C, D}) {
    c = rts::eval(c);
    EXPECT_EQ(text(rts::field(c.obj(), 0)), colour);
    c = rts::field(c.obj(), 1);
  }
  EXPECT_EQ(rts::eval(c).bits, rts::eval(XHtmlDebug::treeColors).bits);
}

// The boxes of the odd cases, each a whole tree table.
TEST(Debug, Boxes) {
  const std::string bar = "<td style=\"background-color:#88ccff\" width=\"10\">&nbsp;</td>";
  auto head = [](const char* colour, const char* span, const char* text) {
    return std::string("<td style=\"background-color:") + colour + "\"" + span +
           "><span style=\"font-size:x-small\">" + text + "</span></td>";
  };
  Ref node = XHtmlDebug::HtmlNode(txt("open"), KT::Nil, txt("close"));
  struct Case {
    const char* what;
    Ref html;
    std::string out;
  } cases[] = {
      {"nothing", debug(XHtmlInternals::noHtml), kPage + kPageEnd},
      {"an empty element: its head alone", debug(Strict::br),
       kPage + kTree + "<tr>" + head("#88ccff", "", "&lt;br&gt;") + "</tr></table>" + kPageEnd},
      {"text with a line feed", debug(txt("a b\nc")),
       kPage + kTree + "<tr><td width=\"100%\"><b>&nbsp;a&nbsp;b<br />c</b></td></tr></table>" +
           kPageEnd},
      {"the example of a p", debug(Strict::paragraph(txt("hi"))),
       kPage + kTree + "<tr>" + head("#88ccff", " colspan=\"2\"", "&lt;p&gt;") + "</tr><tr>" + bar +
           "<td width=\"100%\"><b>&nbsp;hi</b></td></tr><tr>" +
           head("#88ccff", " colspan=\"2\"", "&lt;/p&gt;") + "</tr></table>" + kPageEnd},
      {"a node of no children with a tail: the bar beside the spacer",
       rts::apply(XHtmlInternals::toHtml(XHtmlDebug::HTML_HtmlTree), node),
       kTree + "<tr><td style=\"background-color:#88ccff\" colspan=\"2\">open</td></tr><tr>" + bar +
           "<td style=\"background-color:#ffffaa\">&nbsp;</td></tr><tr>"
           "<td style=\"background-color:#88ccff\" colspan=\"2\">close</td></tr></table>"},
      {"trees one table each",
       rts::apply(XHtmlInternals::toHtmlFromList(XHtmlDebug::HTML_HtmlTree),
                  kiv::make_list({XHtmlDebug::HtmlLeaf(txt("1")), XHtmlDebug::HtmlLeaf(txt("2"))})),
       kTree + "<tr><td width=\"100%\"><b>1</b></td></tr></table>" + kTree +
           "<tr><td width=\"100%\"><b>2</b></td></tr></table>"},
  };
  for (const Case& c : cases) EXPECT_EQ(compact(c.html), c.out) << c.what;
  // Attributes after two blanks, each as Show HtmlAttr writes it.
  EXPECT_NE(compact(debug(with(Strict::paragraph(txt("x")), {Strict::align(str("left"))})))
                .find("&lt;p  align=&quot;left&quot;&gt;"),
            std::string::npos);
}

Ref strings(std::initializer_list<const char*> ss) {
  kiv::ListBuilder b;
  for (const char* s : ss) b.push(str(s));
  return b.finish();
}
Ref leaf(const char* s) { return XHtmlDebug::HtmlLeaf(txt(s)); }
Ref node_of(std::initializer_list<Ref> children) {
  return XHtmlDebug::HtmlNode(txt("("), kiv::make_list(children), txt(")"));
}

// Text, then a tree drawn with the given colours: the text is read; then the tree's table, or the
// error that stops it.
Reading draw(Ref colours, Ref tree) {
  return read_until_error(XHtmlInternals::showHtmlFragment(
      XHtmlInternals::HTML_Html, cat({txt("before"), XHtmlDebug::treeHtml(colours, tree)})));
}

TEST(Debug, ColourListsTooShort) {
  // Leaves take no colour; a node needs two.
  EXPECT_EQ(draw(KT::Nil, leaf("x")).read,
            "before" + kTree + "<tr><td width=\"100%\"><b>x</b></td></tr></table>");
  for (Ref colours : {KT::Nil, strings({"red"})}) {
    Reading r = draw(colours, node_of({leaf("x")}));
    EXPECT_EQ(r.read, "before");
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->rfind("The imposible happens", 0), 0u) << *r.error;
    EXPECT_NE(r.error->find("kiv-pagegen:Text.XHtml.Debug"), std::string::npos) << *r.error;
  }
  // red and blue: the first child is drawn with [blue], the second with [], the third not at all.
  std::string drawn =
      draw(strings({"red", "blue"}), node_of({leaf("1"), leaf("2"), leaf("3")})).read;
  EXPECT_NE(drawn.find("<b>2</b>"), std::string::npos) << drawn;
  EXPECT_EQ(drawn.find("<b>3</b>"), std::string::npos) << drawn;
  Reading r = draw(strings({"red", "blue"}), node_of({node_of({leaf("1")}), leaf("2")}));
  ASSERT_TRUE(r.error.has_value());  // [blue] is one colour
  r = draw(strings({"red", "blue", "green"}), node_of({node_of({leaf("1")}), leaf("2")}));
  EXPECT_FALSE(r.error.has_value()) << *r.error;
}

// A cyclic list whose entries are all one colour: the search for a child's colours gives up, so a
// leaf child is drawn and a node child raises.  (SIGALRM ends the test if it hangs.)
TEST(Debug, DegenerateColourListsRaiseInsteadOfHanging) {
  Ref second = KT::op_colon(str("red"), KT::Nil);
  Ref cycle = KT::op_colon(str("red"), second);
  rts::init_field(second.obj(), 1, cycle);  // red, red, red, ...
  alarm(120);
  std::string drawn = draw(cycle, node_of({leaf("1"), leaf("2")})).read;
  EXPECT_NE(drawn.find("<b>1</b>"), std::string::npos) << drawn;
  EXPECT_EQ(drawn.find("<b>2</b>"), std::string::npos) << drawn;
  Reading r = draw(cycle, node_of({node_of({leaf("1")})}));
  alarm(0);
  EXPECT_EQ(r.read, "before");
  ASSERT_TRUE(r.error.has_value());
  EXPECT_EQ(r.error->rfind("The imposible happens", 0), 0u) << *r.error;
  // The bound is on one search: a list with another colour within it is searched through.
  Ref red = str("red");
  Ref colours = KT::op_colon(red, KT::Nil), tail = colours;
  for (uint32_t i = 0; i < XHtmlDebug::kColourSearch - 2; ++i) {
    Ref next = KT::op_colon(red, KT::Nil);
    rts::init_field(tail.obj(), 1, next);
    tail = next;
  }
  rts::init_field(tail.obj(), 1, strings({"blue", "green"}));
  r = draw(colours, node_of({node_of({leaf("1")})}));
  EXPECT_FALSE(r.error.has_value()) << *r.error;
  EXPECT_NE(r.read.find("background-color:blue"), std::string::npos);
}

// ---- Depth --------------------------------------------------------------------------------------

constexpr int64_t kDepth = int64_t(rts::gc_stress_size(100000, 500));
constexpr int64_t kNoteEvery = 1000;

uintptr_t lowest = UINTPTR_MAX, highest = 0;
int notes = 0;
// Content that notes the stack when the debug view looks at it, which it does as it lays out the
// boxes of its element.
Ref noting_content(Ref content) {
  char here;
  auto at = reinterpret_cast<uintptr_t>(&here);
  lowest = std::min(lowest, at);
  highest = std::max(highest, at);
  ++notes;
  return content;
}

// The elements of the content of the first element of an Html.
Ref content_of(Ref html) {
  return XHtmlInternals::markupContent(rts::field(rts::eval(html).obj(), 0));
}

// kDepth divs, each holding a text and the next div; every kNoteEvery-th content notes the stack.
// The rows of the tree table are walked cell by cell (printing them all would take long, and the
// printer's depth is another test's).
TEST(Debug, MarkupAHundredThousandDeep) {
  Ref div = Strict::thediv(txt("x"));
  for (int64_t level = kDepth - 1; level >= 0; --level) {
    Ref content = cat({txt("t"), div});
    if (level % kNoteEvery == 0) content = kiv::suspend<noting_content>(content);
    div = Strict::thediv(content);
  }
  Ref page = debug(div);
  div = Ref{0};
  // table > second tr > td > the tree table > its rows
  Ref rows = content_of(content_of(rts::field(rts::eval(content_of(page)).obj(), 1)));
  rows = content_of(rows);
  page = Ref{0};
  size_t count = 0, cells = 0;
  for (Ref r = rts::eval(rows); r.tag() == KT::op_colon_con;
       r = rts::eval(rts::field(r.obj(), 1))) {
    rows = Ref{0};
    ++count;
    Ref tr = rts::field(r.obj(), 0);
    EXPECT_EQ(text(XHtmlInternals::markupTag(tr)), "tr");
    for (Ref c = rts::eval(XHtmlInternals::markupContent(tr)); c.tag() == KT::op_colon_con;
         c = rts::eval(rts::field(c.obj(), 1)))
      ++cells;
  }
  // Per level a head, a row of the bar, the text's leaf and the next head, and a tail; the
  // innermost has a head, a bar beside its leaf, and a tail.
  EXPECT_EQ(count, 3 * size_t(kDepth) + 3);
  EXPECT_EQ(cells, 4 * size_t(kDepth) + 4);
  EXPECT_EQ(notes, int((kDepth + kNoteEvery - 1) / kNoteEvery));
  EXPECT_LT(highest - lowest, 64u * 1024);
}

}  // namespace
