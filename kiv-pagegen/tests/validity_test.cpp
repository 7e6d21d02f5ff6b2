// Documents of the three dialects, printed in the three forms, read by an XML processor: xmllint
// validates the curated documents against the XHTML 1.0 DTDs (offline, through the system's XML
// catalogue) and checks that every rendering of every document here is well-formed, text of
// forbidden code points and attributes holding markup included.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "Text/XHtml.hpp"
#include "Text/XHtml/Frameset.hpp"
#include "Text/XHtml/Strict.hpp"
#include "pagegen_support.hpp"

namespace {

using namespace pagegen_test;
namespace Strict = Text::XHtml::Strict;
namespace Transitional = Text::XHtml::Transitional;
namespace Frameset = Text::XHtml::Frameset;
namespace Extras = Text::XHtml::Extras;

// A folder of its own for the files of this run.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kiv-pagegen-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // Runs xmllint with the given options on the document; empty when it accepts it, else what it
  // said.
  std::string xmllint(const std::string& options, const std::string& document) {
    std::string file = dir_ + "/" + std::to_string(++count_) + ".xhtml";
    std::ofstream(file, std::ios::binary) << document;
    std::string report = file + ".out";
    int status = std::system(
        ("xmllint " + options + " --nonet --noout '" + file + "' > '" + report + "' 2>&1").c_str());
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
    std::ostringstream said;
    said << std::ifstream(report).rdbuf();
    return "xmllint " + options + " refused:\n" + said.str() + "\n" + document.substr(0, 2000);
  }

  std::string dir_;
  int count_ = 0;
};

Ref attrs(std::initializer_list<Ref> as) { return kiv::make_list(as); }
Ref with(Ref h, std::initializer_list<Ref> as) {
  return XHtmlInternals::op_bang(XHtmlInternals::ADDATTRS_Html, h, attrs(as));
}

// Text holding every kind of character: the escaped four, controls XML forbids, tab and line
// ends, lone surrogates, the two non-characters, letters beyond ASCII and beyond U+FFFF.
Ref odd_text() {
  std::u32string s = U"<&>\"' \t\r\n\u00e9\u20ac\U0001F600";
  for (char32_t c : {0x00, 0x01, 0x0B, 0x0C, 0x1F, 0x7F, 0xD800, 0xDFFF, 0xFFFE, 0xFFFF}) s += c;
  return str32(s);
}

// Attribute values that hold markup: the rendering of nested elements with attributes and text.
Ref markup_attribute() {
  Ref inner = Strict::paragraph(
      cat({txt("a\"b<c>&"), with(Strict::bold(txt("x")), {Strict::title(str("q\""))})}));
  return XHtmlInternals::htmlAttr(str("title"), inner);
}

Ref strict_body() {
  Ref strings = XHtmlInternals::HTML_List(XHtmlInternals::HTML_Char);
  Ref table = Strict::table(
      cat({Strict::tr(cat(
               {Strict::th(txt("h")), with(Strict::td(txt("1")), {Strict::colspan(KT::I_h(2))})})),
           Strict::tr(Strict::td(rts::apply(XHtmlInternals::toHtml(strings), odd_text())))}));
  Ref form = with(Strict::form(Strict::paragraph(
                      cat({Extras::textfield(str("name")), Extras::checkbox(str("c1"), str("yes")),
                           with(Extras::submit(str("go"), str("Go <now>")), {Strict::disabled})}))),
                  {Strict::action(str("/x?a=1&b=2")), Strict::method(str("post"))});
  return Strict::body(cat({
      with(Strict::h1(txt("Title & \"quotes\"")),
           {Strict::identifier(str("top")), markup_attribute()}),
      Strict::paragraph(
          cat({Strict::emphasize(txt("é")), Extras::spaceHtml, Extras::copyright, Extras::bullet,
               Strict::br, Strict::anchor(txt("link")) /* no href: still valid */,
               Extras::linesToHtml(kiv::make_list({str("a b"), str(""), str("c")})),
               with(Strict::image, {Strict::src(str("a.png")), Strict::alt(str("<alt>"))})})),
      Extras::unordList(strings, kiv::make_list({str("1"), odd_text()})),
      Extras::ordList(strings, kiv::make_list({str("x")})),
      Extras::defList(strings, strings, kiv::make_list({kiv::make_tuple(str("t"), str("d"))})),
      table,
      form,
      Strict::pre(txt("  pre\n  formatted")),
      Strict::blockquote(Strict::paragraph(txt("q"))),
      Strict::hr,
  }));
}

Ref head(const char* title) {
  return Strict::header(cat({Strict::thetitle(txt(title)),
                             with(Strict::meta, {Strict::httpequiv(str("Content-Type")),
                                                 Strict::content(str("text/html; charset=UTF-8"))}),
                             with(Strict::thelink(XHtmlInternals::noHtml),
                                  {Strict::rel(str("stylesheet")), Strict::href(str("s.css"))})}));
}

Ref transitional_body() {
  return with(
      Transitional::body(cat({
          Transitional::center(
              with(Transitional::font(txt("big")),
                   {Transitional::color(Transitional::red), Transitional::face(str("x"))})),
          with(Transitional::paragraph(
                   cat({Transitional::underline(txt("u")), Transitional::strike(txt("s")),
                        with(Transitional::br, {Transitional::clear(str("all"))}),
                        with(Transitional::basefont, {Transitional::size(str("3"))})})),
               {Transitional::align(str("center"))}),
          Transitional::themenu(Transitional::li(txt("m"))),
          Transitional::dir(Transitional::li(txt("d"))),
          with(Transitional::hr, {Transitional::noshade}),
          with(Transitional::iframe(txt("frame")), {Transitional::src(str("i.html"))}),
      })),
      {Transitional::bgcolor(Transitional::white), Transitional::text(Transitional::black)});
}

Ref frameset_page() {
  return cat({head("frames"),
              with(Frameset::frameset(
                       cat({with(Frameset::frame(XHtmlInternals::noHtml),
                                 {Frameset::src(str("a.html")), Frameset::frameborder(KT::I_h(0))}),
                            with(Frameset::frame(XHtmlInternals::noHtml),
                                 {Frameset::src(str("b.html")), Frameset::noresize,
                                  Frameset::scrolling(str("no"))}),
                            Frameset::noframes(Frameset::body(Frameset::paragraph(txt("none"))))})),
                   {Frameset::cols(str("50%,50%"))})});
}

using Printer = Ref (*)(Ref, Ref);

TEST_F(Files, XmllintIsThere) {
  // A machine without xmllint fails here rather than passing the checks below unchecked.
  ASSERT_EQ(std::system("xmllint --version > /dev/null 2>&1"), 0)
      << "xmllint is missing: install libxml2-utils and w3c-sgml-lib (make deps)";
}

TEST_F(Files, CuratedDocumentsAreValid) {
  struct Dialect {
    const char* name;
    Printer show, render, pretty;
    Ref page;
  } dialects[] = {
      {"Strict", Strict::showHtml, Strict::renderHtml, Strict::prettyHtml,
       cat({head("strict"), strict_body()})},
      {"Transitional", Transitional::showHtml, Transitional::renderHtml, Transitional::prettyHtml,
       cat({head("transitional"), transitional_body()})},
      {"Frameset", Frameset::showHtml, Frameset::renderHtml, Frameset::prettyHtml, frameset_page()},
  };
  for (const Dialect& d : dialects)
    for (Printer p : {d.show, d.render, d.pretty})
      EXPECT_EQ(xmllint("--valid", text(p(XHtmlInternals::HTML_Html, d.page))), "") << d.name;
  EXPECT_EQ(
      xmllint("--valid", text(Strict::renderHtmlWithLanguage(XHtmlInternals::HTML_Html, str("en"),
                                                             cat({head("lang"), strict_body()})))),
      "");
}

TEST_F(Files, EveryRenderingIsWellFormed) {
  Ref strings = XHtmlInternals::HTML_List(XHtmlInternals::HTML_Char);
  Ref documents[] = {
      cat({head("odd"), Strict::body(Strict::paragraph(
                            rts::apply(XHtmlInternals::toHtml(strings), odd_text())))}),
      cat({head("attributes"),
           Strict::body(with(Strict::thediv(txt("x")),
                             {markup_attribute(), Strict::theclass(odd_text()),
                              XHtmlInternals::htmlAttr(str("deep"), strict_body())}))}),
      cat({txt("text at the top"), Strict::hr}),
      // menu puts a p in every option, which the DTDs do not allow, but it is well-formed.
      Strict::body(
          Strict::paragraph(Extras::menu(str("m"), kiv::make_list({txt("one"), txt("<two>")})))),
      XHtmlInternals::noHtml,
  };
  for (Ref page : documents)
    for (Printer p : {Strict::showHtml, Strict::renderHtml, Strict::prettyHtml,
                      Transitional::showHtml, Frameset::prettyHtml})
      EXPECT_EQ(xmllint("", text(p(XHtmlInternals::HTML_Html, page))), "");
  // A fragment of one element is well-formed on its own (without a declaration, so without the
  // entities of the DTDs).
  Ref fragment = with(Strict::thediv(rts::apply(XHtmlInternals::toHtml(strings), odd_text())),
                      {markup_attribute()});
  for (auto p : {XHtmlInternals::showHtmlFragment, XHtmlInternals::renderHtmlFragment,
                 XHtmlInternals::prettyHtmlFragment})
    EXPECT_EQ(xmllint("", text(p(XHtmlInternals::HTML_Html, fragment))), "");
}

}  // namespace
