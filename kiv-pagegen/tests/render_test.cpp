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
namespace Strict = Text::XHtml::Strict;
namespace Transitional = Text::XHtml::Transitional;
namespace Frameset = Text::XHtml::Frameset;

// The document type declaration of the Strict dialect, expected at the start of each Strict
// document.
constexpr const char* kStrict =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">";
// The root element is left unclosed, because the printers follow it with lang attributes or with
// the indentation before ">".
constexpr const char* kRoot = "<html xmlns=\"http://www.w3.org/1999/xhtml\"";

// The tree of the worked examples: a body holding a p of "Hello & bye", then a br.
Ref tree_e() { return Strict::body(cat({Strict::paragraph(txt("Hello & bye")), Strict::br})); }

// Six divs nested, x in the innermost.
Ref six_divs() {
  // Wraps from the innermost div outwards, giving six levels of nesting.
  Ref h = txt("x");
  for (int i = 0; i < 6; ++i) h = Strict::thediv(h);
  return h;
}

// The document of a dialect module printed by one of its printers, for the HTML Html record.
std::string doc(Ref (*printer)(Ref, Ref), Ref h) {
  // A dialect printer takes the HTML instance record first, then the value to print.
  return text(printer(XHtmlInternals::HTML_Html, h));
}

// compact adds no whitespace. indented puts a newline plus indentation before each ">" and a space
// before "/>". pretty puts each tag and text on its own line, indented by three spaces per level.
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
      {"sequence compact", compact, cat({Strict::paragraph(txt("a")), txt("mid"), Strict::hr}),
       "<p>a</p>mid<hr />"},
      {"sequence indented", indented, cat({Strict::paragraph(txt("a")), txt("mid"), Strict::hr}),
       "<p\n>a</p\n>mid<hr\n />"},
      {"sequence pretty", pretty, cat({Strict::paragraph(txt("a")), txt("mid"), Strict::hr}),
       "<p>\n   a\n</p>\nmid\n<hr />\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.print(c.tree), c.out) << c.what;

  std::string root = std::string(kRoot);
  // renderHtml wraps the tree in the root element, with the doctype on its own line, so body is
  // indented two columns; showHtml puts no newline between the doctype and the root.
  EXPECT_EQ(
      doc(Strict::renderHtml, tree_e()),
      std::string(kStrict) + "\n" + root +
          "\n><body\n  ><p\n    >Hello &amp; bye</p\n    ><br\n     /></body\n  ></html\n>\n");
  EXPECT_EQ(doc(Strict::prettyHtml, tree_e()),
            std::string(kStrict) + "\n" + root +
                ">\n   <body>\n      <p>\n         Hello &amp; bye\n      </p>\n      <br />\n"
                "   </body>\n</html>\n");
  EXPECT_EQ(doc(Strict::showHtml, tree_e()),
            std::string(kStrict) + root + "><body><p>Hello &amp; bye</p><br /></body></html>");
}

TEST(Render, EdgeCases) {
  // A list holding one text node with an empty string: unlike noHtml, it counts as content.
  Ref empty_text = KT::op_colon(XHtmlInternals::HtmlString(KT::Nil), KT::Nil);
  struct Case {
    const char* what;
    std::string (*print)(Ref);
    Ref tree;
    const char* out;
  } cases[] = {
      {"empty div", compact, Strict::thediv(XHtmlInternals::noHtml), "<div></div>"},
      {"empty div indented", indented, Strict::thediv(XHtmlInternals::noHtml), "<div\n></div\n>"},
      {"listed element functions", compact,
       cat({Strict::col(XHtmlInternals::noHtml), Frameset::frame(XHtmlInternals::noHtml),
            Strict::thelink(XHtmlInternals::noHtml)}),
       "<col /><frame /><link />"},
      {"listed element with content", compact, Strict::col(txt("x")), "<col>x</col>"},
      {"an empty text node is content", compact, XHtmlInternals::tag(str("br"), empty_text),
       "<br></br>"},
      {"an empty text node is a line", pretty, XHtmlInternals::tag(str("br"), empty_text),
       "<br>\n   \n</br>\n"},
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
      {"a newline in text splits the line", pretty, Strict::paragraph(txt("one\ntwo")),
       "<p>\n   one\ntwo\n</p>\n"},
      {"a newline in an attribute value", compact, el_attrs("p", {{"t", "a\nb"}}),
       "<p t=\"a\nb\"></p>"},
      {"is lost in pretty output only", pretty, el_attrs("p", {{"t", "a\nb"}}),
       "<p t=\"ab\">\n</p>\n"},
      {"stored text is printed as it is", compact,
       cat({XHtmlInternals::primHtml(str("<x>")), el_attrs("q", {{"v", "\"\n"}})}),
       "<x><q v=\"\"\n\"></q>"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.print(c.tree), c.out) << c.what;
  // The list of self-closing names, in this order, with thirteen entries.
  EXPECT_EQ(kiv::to_vector(XHtmlInternals::validHtmlITags, text),
            (std::vector<std::string>{"area", "base", "basefont", "br", "col", "frame", "hr", "img",
                                      "input", "isindex", "link", "meta", "param"}));
}

TEST(Render, Documents) {
  std::string root = std::string(kRoot);
  // Even noHtml yields a full document with an empty root, and an html element is nested inside
  // the root rather than replacing it.
  EXPECT_EQ(doc(Strict::showHtml, XHtmlInternals::noHtml),
            std::string(kStrict) + root + "></html>");
  EXPECT_EQ(doc(Strict::renderHtml, Strict::thehtml(XHtmlInternals::noHtml)),
            std::string(kStrict) + "\n" + root + "\n><html\n  ></html\n  ></html\n>\n");
  // The language is escaped and written twice, as lang and as xml:lang.
  EXPECT_EQ(text(Strict::renderHtmlWithLanguage(XHtmlInternals::HTML_Html, str("en"),
                                                XHtmlInternals::noHtml)),
            std::string(kStrict) + "\n" + root + " lang=\"en\" xml:lang=\"en\"\n></html\n>\n");
  EXPECT_EQ(
      text(Strict::renderHtmlWithLanguage(XHtmlInternals::HTML_Html, str("a&b"),
                                          XHtmlInternals::noHtml)),
      std::string(kStrict) + "\n" + root + " lang=\"a&amp;b\" xml:lang=\"a&amp;b\"\n></html\n>\n");
  // The declarations of the other two dialects, and documents of a string.
  EXPECT_EQ(text(Transitional::docType),
            "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
            "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">");
  EXPECT_EQ(text(Frameset::docType),
            "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Frameset//EN\" "
            "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-frameset.dtd\">");
  Ref strings = XHtmlInternals::HTML_List(XHtmlInternals::HTML_Char);
  // Any HTML instance can be printed as a document: here a string, whose < is escaped.
  EXPECT_EQ(text(Transitional::prettyHtml(strings, str("a<b"))),
            text(Transitional::docType) + "\n" + root + ">\n   a&lt;b\n</html>\n");
  EXPECT_EQ(text(Frameset::showHtml(strings, str(""))),
            text(Frameset::docType) + root + "></html>");
  // mkHtml wraps its content in the root element without any doctype.
  EXPECT_EQ(compact(XHtmlInternals::mkHtml(strings, str("x"))), root + ">x</html>");
}

// ---- Tag writers and element printers -----------------------------------------------------------

// Whether the text ends in `rest` itself: its last cell's tail is that very reference.
bool ends_in(Ref out, Ref rest) {
  // Tails are compared by reference before they are evaluated, so the cell equal to rest is never
  // forced; forcing it would raise.
  for (Ref cell = rts::eval(out); cell.tag() == KT::op_colon_con;) {
    Ref tail = rts::field(cell.obj(), 1);
    if (tail == rest) return true;
    cell = rts::eval(tail);
  }
  return false;
}

TEST(Render, TagWritersAndElementPrinters) {
  // Raises "never read" if it is ever evaluated, so a writer that merely places it as the tail
  // passes, while one that reads it fails.
  Ref rest = kiv::suspend<Kiv::Internal::Exception::errorWithoutStackTrace>(str("never read"));
  Ref attrs = kiv::make_list({XHtmlInternals::HtmlAttr(str("a"), str("1"))});
  // With True the tag is self-closing: the given indentation, then a space, then "/>".
  Ref tag = XHtmlInternals::renderTag(KT::True, str("br"), attrs, str("\n  "), rest);
  EXPECT_EQ(read_until_error(tag).read, "<br a=\"1\"\n   />");
  EXPECT_TRUE(ends_in(tag, rest));
  EXPECT_EQ(text(XHtmlInternals::renderTag(KT::False, str("p"), KT::Nil, str(""), str("!"))),
            "<p>!");
  // The indentation text goes between the name and ">".
  EXPECT_EQ(text(XHtmlInternals::renderEndTag(str("p"), str("\t"), str("!"))), "</p\t>!");

  // The first node of tree_e's list, the body element.
  Ref e = rts::field(rts::eval(tree_e()).obj(), 0);
  Ref shown = XHtmlInternals::showHtml_p(e, rest);
  EXPECT_EQ(read_until_error(shown).read, "<body><p>Hello &amp; bye</p><br /></body>");
  EXPECT_TRUE(ends_in(shown, rest));
  EXPECT_TRUE(ends_in(XHtmlInternals::renderHtml_p(KT::I_h(4), e, rest), rest));
  // A negative depth: floor division, no tab, the non-negative remainder in spaces.
  Ref div = rts::field(rts::eval(Strict::thediv(XHtmlInternals::noHtml)).obj(), 0);
  // With depth -3, -3 div 8 = -1, so no tab is written, and -3 mod 8 = 5, so five spaces; with
  // -16, the remainder is 0 and no spaces are written.
  EXPECT_EQ(text(XHtmlInternals::renderHtml_p(KT::I_h(-3), div, KT::Nil)),
            "<div\n     ></div\n     >");
  EXPECT_EQ(text(XHtmlInternals::renderHtml_p(KT::I_h(-16), div, KT::Nil)), "<div\n></div\n>");
  // A text is printed without the depth, which is not even read.
  Ref t = XHtmlInternals::HtmlString(str("plain"));
  // The depth is a failing value here, and the output still comes out, which shows that a text
  // node never evaluates it.
  EXPECT_EQ(text(XHtmlInternals::renderHtml_p(failing("depth"), t, str("."))), "plain.");

  std::vector<std::string> lines;
  // prettyHtml_p yields lines without newlines, each indented three spaces per level.
  for (Ref line : kiv::to_vector(XHtmlInternals::prettyHtml_p(e))) lines.push_back(text(line));
  EXPECT_EQ(lines, (std::vector<std::string>{"<body>", "   <p>", "      Hello &amp; bye", "   </p>",
                                             "   <br />", "</body>"}));
  // A text at the top level is its own one line.
  Ref text_lines = rts::eval(XHtmlInternals::prettyHtml_p(t));
  // The single line is the text node's own string reference, compared by identity.
  EXPECT_EQ(rts::field(text_lines.obj(), 0), rts::field(t.obj(), 0));
}

TEST(Render, ShowHtml) {
  namespace Show = Kiv::Internal::Show;
  Ref h = cat({Strict::paragraph(txt("a")), Strict::br});
  // showsPrec ignores precedence and uses the indented printer; showList joins the Html values
  // with no brackets or commas, unlike the attribute list form.
  for (int64_t prec : {0, 11})
    EXPECT_EQ(
        text(rts::apply(Show::showsPrec(XHtmlInternals::Show_Html), KT::I_h(prec), h, str("!"))),
        "<p\n>a</p\n><br\n />!");
  EXPECT_EQ(text(rts::apply(Show::show(XHtmlInternals::Show_Html), h)), indented(h));
  EXPECT_EQ(text(rts::apply(Show::showList(XHtmlInternals::Show_Html),
                            kiv::make_list({h, Strict::hr}), str("!"))),
            "<p\n>a</p\n><br\n /><hr\n />!");
}

// ---- As the output is read ----------------------------------------------------------------------

TEST(Render, TextBeforeAFailureIsHandedOut) {
  // Each printer hands out all the text before the failing part, and the failure reaches the
  // reader as the error message. An attribute's opening quote comes before its value is read, and
  // a tag's "<" comes only once its name has been read.
  struct Case {
    const char* what;
    Ref (*print)(Ref, Ref);
    Ref tree;
    const char* read;
    const char* error;
  } cases[] = {
      {"element", XHtmlInternals::showHtmlFragment,
       cat({Strict::paragraph(txt("abc")), failing("bad tree")}), "<p>abc</p>", "bad tree"},
      {"content", XHtmlInternals::renderHtmlFragment,
       Strict::thediv(cat({txt("abc"), failing("bad content")})), "<div\n>abc", "bad content"},
      {"text", XHtmlInternals::prettyHtmlFragment,
       Strict::thediv(XHtmlInternals::primHtml(
           Kiv::Internal::List::op_plus_plus(str("ab"), failing("bad text")))),
       "<div>\n   ab", "bad text"},
      {"attribute value", XHtmlInternals::showHtmlFragment,
       XHtmlInternals::op_bang(
           XHtmlInternals::ADDATTRS_Html, el("q"),
           kiv::make_list({XHtmlInternals::HtmlAttr(str("v"), failing("bad value"))})),
       "<q v=\"", "bad value"},
      {"name", XHtmlInternals::showHtmlFragment,
       cat({txt("ok"), XHtmlInternals::itag(failing("bad name"))}), "ok", "bad name"},
  };
  for (const Case& c : cases) {
    Reading r = read_until_error(c.print(XHtmlInternals::HTML_Html, c.tree));
    EXPECT_EQ(r.read, c.read) << c.what;
    EXPECT_EQ(r.error.value_or("none"), c.error) << c.what;
  }
}

std::atomic<int> elements_made;
// Each call counts itself and yields one italics element followed by a suspended call for k+1, so
// the markup never ends.
Ref endless(Ref n) {
  elements_made.fetch_add(1);
  int64_t k = kiv::to_int(n);
  return Kiv::Internal::List::op_plus_plus(Strict::italics(txt(k % 2 ? "odd" : "even")),
                                           rts::thunk<endless>(KT::I_h(k + 1)));
}

TEST(Render, UnboundedMarkupIsPrintedAsFarAsItIsRead) {
  for (auto print : {XHtmlInternals::showHtmlFragment, XHtmlInternals::renderHtmlFragment,
                     XHtmlInternals::prettyHtmlFragment}) {
    elements_made = 0;
    // Building the printer's output forces none of the content.
    Ref out = print(XHtmlInternals::HTML_Html, Strict::thediv(rts::thunk<endless>(KT::I_h(0))));
    EXPECT_EQ(elements_made.load(), 0);
    std::string seen;
    Ref cell = rts::eval(out);
    // The div's "<" needs only whether it has content: the first element.
    EXPECT_EQ(elements_made.load(), 1);
    // The number of characters to read comes from rts::gc_stress_size, picked from the two given
    // sizes.
    constexpr int kChars = int(rts::gc_stress_size(200000, 20000));
    for (int i = 0; i < kChars; ++i) {
      // Only the first 40 characters are kept, which is enough to check that the words were
      // printed.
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
  // A cons cell whose tail is set to the cell itself: an endless run of empty text nodes that add
  // no characters.
  Ref cycle = KT::op_colon(XHtmlInternals::HtmlString(KT::Nil), KT::Nil);
  rts::init_field(cycle.obj(), 1, cycle);
  Ref out = XHtmlInternals::showHtmlFragment(XHtmlInternals::HTML_Html, Strict::thediv(cycle));
  started = true;
  // Since nothing past "<div>" is ever produced, this read ends only through the exception thrown
  // to this thread.
  Reading r = read_until_error(out);  // ends only by the exception thrown to this thread
  // Marks success only if what was read is a prefix of "<div>" and the read ended with an error.
  killed = std::string("<div>").starts_with(r.read) && r.error.has_value();
  return KT::Nil;
}

TEST(Render, AnOutputThatNeverComesCanBeKilled) {
  rts::Root thread(rts::fork_thread(RTS_FUN(wait_for_nothing)));
  while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The extra wait lets the thread get into the endless read before the exception is thrown.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  rts::throw_to(thread.get(), kiv::make_int(7));  // returns when the thread has taken it
  // Polls for up to about ten seconds for the thread to report that it was killed.
  for (int i = 0; i < 10000 && !killed; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(killed);
}

}  // namespace
