// The three printers, the tag writers, the documents of the three dialects, the textual form of
// Html, and printing as the output is read.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Kiv/Internal/Show.hpp"
#include "Text/XHtml/Frameset.hpp"
#include "Text/XHtml/Strict.hpp"
#include "Text/XHtml/Transitional.hpp"
#include "pagegen_support.hpp"

namespace {

using namespace pagegen_test;
namespace S = Text::XHtml::Strict;
namespace Tr = Text::XHtml::Transitional;
namespace F = Text::XHtml::Frameset;

constexpr const char* kStrict =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">";
constexpr const char* kRoot = "<html xmlns=\"http://www.w3.org/1999/xhtml\"";

// The tree of the worked examples: a body holding a p of "Hello & bye", then a br.
Ref tree_e() { return S::body(cat({S::paragraph(txt("Hello & bye")), S::br})); }

// Six divs nested, x in the innermost.
Ref six_divs() {
  Ref h = txt("x");
  for (int i = 0; i < 6; ++i) h = S::thediv(h);
  return h;
}

// The document of a dialect module printed by one of its printers, for the HTML Html record.
std::string doc(Ref (*printer)(Ref, Ref), Ref h) { return text(printer(I::HTML_Html, h)); }

TEST(Render, WorkedExamples) {
  struct Case {
    const char* what;
    std::string (*print)(Ref);
    Ref tree;
    const char* out;
  } cases[] = {
      {"E compact", compact, tree_e(), "<body><p>Hello &amp; bye</p><br /></body>"},
      {"E indented", indented, tree_e(),
       "<body\n><p\n  >Hello &amp; bye</p\n  ><br\n   /></body\n>"},
      {"E pretty", pretty, tree_e(),
       "<body>\n   <p>\n      Hello &amp; bye\n   </p>\n   <br />\n</body>\n"},
      {"six divs indented", indented, six_divs(),
       "<div\n><div\n  ><div\n    ><div\n      ><div\n\t><div\n\t  >x</div\n\t  ></div\n\t></div\n"
       "      ></div\n    ></div\n  ></div\n>"},
      {"sequence compact", compact, cat({S::paragraph(txt("a")), txt("mid"), S::hr}),
       "<p>a</p>mid<hr />"},
      {"sequence indented", indented, cat({S::paragraph(txt("a")), txt("mid"), S::hr}),
       "<p\n>a</p\n>mid<hr\n />"},
      {"sequence pretty", pretty, cat({S::paragraph(txt("a")), txt("mid"), S::hr}),
       "<p>\n   a\n</p>\nmid\n<hr />\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.print(c.tree), c.out) << c.what;

  std::string root = std::string(kRoot);
  EXPECT_EQ(
      doc(S::renderHtml, tree_e()),
      std::string(kStrict) + "\n" + root +
          "\n><body\n  ><p\n    >Hello &amp; bye</p\n    ><br\n     /></body\n  ></html\n>\n");
  EXPECT_EQ(doc(S::prettyHtml, tree_e()),
            std::string(kStrict) + "\n" + root +
                ">\n   <body>\n      <p>\n         Hello &amp; bye\n      </p>\n      <br />\n"
                "   </body>\n</html>\n");
  EXPECT_EQ(doc(S::showHtml, tree_e()),
            std::string(kStrict) + root + "><body><p>Hello &amp; bye</p><br /></body></html>");
}

TEST(Render, EdgeCases) {
  Ref empty_text = KT::op_colon(I::HtmlString(KT::Nil), KT::Nil);
  struct Case {
    const char* what;
    std::string (*print)(Ref);
    Ref tree;
    const char* out;
  } cases[] = {
      {"empty div", compact, S::thediv(I::noHtml), "<div></div>"},
      {"empty div indented", indented, S::thediv(I::noHtml), "<div\n></div\n>"},
      {"listed element functions", compact,
       cat({S::col(I::noHtml), F::frame(I::noHtml), S::thelink(I::noHtml)}),
       "<col /><frame /><link />"},
      {"listed element with content", compact, S::col(txt("x")), "<col>x</col>"},
      {"an empty text node is content", compact, I::tag(str("br"), empty_text), "<br></br>"},
      {"an empty text node is a line", pretty, I::tag(str("br"), empty_text), "<br>\n   \n</br>\n"},
      {"case matters", compact, el("BR"), "<BR></BR>"},
      {"every listed name", compact,
       cat({el("area"), el("base"), el("basefont"), el("br"), el("col"), el("frame"), el("hr"),
            el("img"), el("input"), el("isindex"), el("link"), el("meta"), el("param")}),
       "<area /><base /><basefont /><br /><col /><frame /><hr /><img /><input /><isindex />"
       "<link /><meta /><param />"},
      {"names close to listed ones", compact,
       cat({el("b"), el("bas"), el("basefonts"), el("brr"), el("")}),
       "<b></b><bas></bas><basefonts></basefonts><brr></brr><></>"},
      {"attributes in order", compact, el_attrs("p", {{"a", "1"}, {"b", "2"}}),
       "<p a=\"1\" b=\"2\"></p>"},
      {"indentation after the last attribute", indented, el_attrs("p", {{"a", "1"}, {"b", "2"}}),
       "<p a=\"1\" b=\"2\"\n></p\n>"},
      {"a newline in text splits the line", pretty, S::paragraph(txt("one\ntwo")),
       "<p>\n   one\ntwo\n</p>\n"},
      {"a newline in an attribute value", compact, el_attrs("p", {{"t", "a\nb"}}),
       "<p t=\"a\nb\"></p>"},
      {"is lost in pretty output only", pretty, el_attrs("p", {{"t", "a\nb"}}),
       "<p t=\"ab\">\n</p>\n"},
      {"stored text is printed as it is", compact,
       cat({I::primHtml(str("<x>")), el_attrs("q", {{"v", "\"\n"}})}), "<x><q v=\"\"\n\"></q>"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.print(c.tree), c.out) << c.what;
  EXPECT_EQ(kiv::to_vector(I::validHtmlITags, text),
            (std::vector<std::string>{"area", "base", "basefont", "br", "col", "frame", "hr", "img",
                                      "input", "isindex", "link", "meta", "param"}));
}

TEST(Render, Documents) {
  std::string root = std::string(kRoot);
  EXPECT_EQ(doc(S::showHtml, I::noHtml), std::string(kStrict) + root + "></html>");
  EXPECT_EQ(doc(S::renderHtml, S::thehtml(I::noHtml)),
            std::string(kStrict) + "\n" + root + "\n><html\n  ></html\n  ></html\n>\n");
  EXPECT_EQ(text(S::renderHtmlWithLanguage(I::HTML_Html, str("en"), I::noHtml)),
            std::string(kStrict) + "\n" + root + " lang=\"en\" xml:lang=\"en\"\n></html\n>\n");
  EXPECT_EQ(
      text(S::renderHtmlWithLanguage(I::HTML_Html, str("a&b"), I::noHtml)),
      std::string(kStrict) + "\n" + root + " lang=\"a&amp;b\" xml:lang=\"a&amp;b\"\n></html\n>\n");
  // The declarations of the other two dialects, and documents of a string.
  EXPECT_EQ(text(Tr::docType),
            "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
            "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">");
  EXPECT_EQ(text(F::docType),
            "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Frameset//EN\" "
            "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-frameset.dtd\">");
  Ref strings = I::HTML_List(I::HTML_Char);
  EXPECT_EQ(text(Tr::prettyHtml(strings, str("a<b"))),
            text(Tr::docType) + "\n" + root + ">\n   a&lt;b\n</html>\n");
  EXPECT_EQ(text(F::showHtml(strings, str(""))), text(F::docType) + root + "></html>");
  EXPECT_EQ(compact(I::mkHtml(strings, str("x"))), root + ">x</html>");
}

// ---- Tag writers and element printers -----------------------------------------------------------

// Whether the text ends in `rest` itself: its last cell's tail is that very reference.
bool ends_in(Ref out, Ref rest) {
  for (Ref cell = rts::eval(out); cell.tag() == KT::op_colon_con;) {
    Ref tail = rts::field(cell.obj(), 1);
    if (tail == rest) return true;
    cell = rts::eval(tail);
  }
  return false;
}

TEST(Render, TagWritersAndElementPrinters) {
  Ref rest = kiv::suspend<Kiv::Internal::Exception::errorWithoutStackTrace>(str("never read"));
  Ref attrs = kiv::make_list({I::HtmlAttr(str("a"), str("1"))});
  Ref tag = I::renderTag(KT::True, str("br"), attrs, str("\n  "), rest);
  EXPECT_EQ(read_until_error(tag).read, "<br a=\"1\"\n   />");
  EXPECT_TRUE(ends_in(tag, rest));
  EXPECT_EQ(text(I::renderTag(KT::False, str("p"), KT::Nil, str(""), str("!"))), "<p>!");
  EXPECT_EQ(text(I::renderEndTag(str("p"), str("\t"), str("!"))), "</p\t>!");

  Ref e = rts::field(rts::eval(tree_e()).obj(), 0);
  Ref shown = I::showHtml_p(e, rest);
  EXPECT_EQ(read_until_error(shown).read, "<body><p>Hello &amp; bye</p><br /></body>");
  EXPECT_TRUE(ends_in(shown, rest));
  EXPECT_TRUE(ends_in(I::renderHtml_p(KT::I_h(4), e, rest), rest));
  // A negative depth: floor division, no tab, the non-negative remainder in spaces.
  Ref div = rts::field(rts::eval(S::thediv(I::noHtml)).obj(), 0);
  EXPECT_EQ(text(I::renderHtml_p(KT::I_h(-3), div, KT::Nil)), "<div\n     ></div\n     >");
  EXPECT_EQ(text(I::renderHtml_p(KT::I_h(-16), div, KT::Nil)), "<div\n></div\n>");
  // A text is printed without the depth, which is not even read.
  Ref t = I::HtmlString(str("plain"));
  EXPECT_EQ(text(I::renderHtml_p(failing("depth"), t, str("."))), "plain.");

  std::vector<std::string> lines;
  for (Ref line : kiv::to_vector(I::prettyHtml_p(e))) lines.push_back(text(line));
  EXPECT_EQ(lines, (std::vector<std::string>{"<body>", "   <p>", "      Hello &amp; bye", "   </p>",
                                             "   <br />", "</body>"}));
  // A text at the top level is its own one line.
  Ref text_lines = rts::eval(I::prettyHtml_p(t));
  EXPECT_EQ(rts::field(text_lines.obj(), 0), rts::field(t.obj(), 0));
}

TEST(Render, ShowHtml) {
  namespace Show = Kiv::Internal::Show;
  Ref h = cat({S::paragraph(txt("a")), S::br});
  for (int64_t prec : {0, 11})
    EXPECT_EQ(text(rts::apply(Show::showsPrec(I::Show_Html), KT::I_h(prec), h, str("!"))),
              "<p\n>a</p\n><br\n />!");
  EXPECT_EQ(text(rts::apply(Show::show(I::Show_Html), h)), indented(h));
  EXPECT_EQ(text(rts::apply(Show::showList(I::Show_Html), kiv::make_list({h, S::hr}), str("!"))),
            "<p\n>a</p\n><br\n /><hr\n />!");
}

// ---- As the output is read ----------------------------------------------------------------------

TEST(Render, TextBeforeAFailureIsHandedOut) {
  struct Case {
    const char* what;
    Ref (*print)(Ref, Ref);
    Ref tree;
    const char* read;
    const char* error;
  } cases[] = {
      {"element", I::showHtmlFragment, cat({S::paragraph(txt("abc")), failing("bad tree")}),
       "<p>abc</p>", "bad tree"},
      {"content", I::renderHtmlFragment, S::thediv(cat({txt("abc"), failing("bad content")})),
       "<div\n>abc", "bad content"},
      {"text", I::prettyHtmlFragment,
       S::thediv(I::primHtml(Kiv::Internal::List::op_plus_plus(str("ab"), failing("bad text")))),
       "<div>\n   ab", "bad text"},
      {"attribute value", I::showHtmlFragment,
       I::op_bang(I::ADDATTRS_Html, el("q"),
                  kiv::make_list({I::HtmlAttr(str("v"), failing("bad value"))})),
       "<q v=\"", "bad value"},
      {"name", I::showHtmlFragment, cat({txt("ok"), I::itag(failing("bad name"))}), "ok",
       "bad name"},
  };
  for (const Case& c : cases) {
    Reading r = read_until_error(c.print(I::HTML_Html, c.tree));
    EXPECT_EQ(r.read, c.read) << c.what;
    EXPECT_EQ(r.error.value_or("none"), c.error) << c.what;
  }
}

std::atomic<int> elements_made;
Ref endless(Ref n) {
  elements_made.fetch_add(1);
  int64_t k = kiv::to_int(n);
  return Kiv::Internal::List::op_plus_plus(S::italics(txt(k % 2 ? "odd" : "even")),
                                           rts::thunk<endless>(KT::I_h(k + 1)));
}

TEST(Render, UnboundedMarkupIsPrintedAsFarAsItIsRead) {
  for (auto print : {I::showHtmlFragment, I::renderHtmlFragment, I::prettyHtmlFragment}) {
    elements_made = 0;
    Ref out = print(I::HTML_Html, S::thediv(rts::thunk<endless>(KT::I_h(0))));
    EXPECT_EQ(elements_made.load(), 0);
    std::string seen;
    Ref cell = rts::eval(out);
    // The div's "<" needs only whether it has content: the first element.
    EXPECT_EQ(elements_made.load(), 1);
    constexpr int kChars = int(rts::gc_stress_size(200000, 20000));
    for (int i = 0; i < kChars; ++i) {
      if (seen.size() < 40) seen += char(kiv::to_char(rts::field(cell.obj(), 0)));
      cell = rts::eval(rts::field(cell.obj(), 1));
    }
    EXPECT_NE(seen.find("even"), std::string::npos) << seen;
    // Only as many elements as the text read needed (each prints in under 30 characters).
    EXPECT_GT(elements_made.load(), kChars / 30);
    EXPECT_LT(elements_made.load(), kChars / 8);
  }
}

// A div whose content is an endless cycle of empty texts: its text never gets past "<div>", and
// making the next character allocates nothing.  A kill still reaches the thread waiting for it.
std::atomic<bool> started, killed;
Ref wait_for_nothing(rts::World) {
  Ref cycle = KT::op_colon(I::HtmlString(KT::Nil), KT::Nil);
  rts::init_field(cycle.obj(), 1, cycle);
  Ref out = I::showHtmlFragment(I::HTML_Html, S::thediv(cycle));
  started = true;
  Reading r = read_until_error(out);  // ends only by the exception thrown to this thread
  killed = std::string("<div>").starts_with(r.read) && r.error.has_value();
  return KT::Nil;
}

TEST(Render, AnOutputThatNeverComesCanBeKilled) {
  rts::Root thread(rts::fork_thread(RTS_FUN(wait_for_nothing)));
  while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  rts::throw_to(thread.get(), kiv::make_int(7));  // returns when the thread has taken it
  for (int i = 0; i < 10000 && !killed; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(killed);
}

}  // namespace
