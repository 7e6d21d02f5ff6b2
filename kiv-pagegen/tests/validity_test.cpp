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
namespace S = Text::XHtml::Strict;
namespace Tr = Text::XHtml::Transitional;
namespace F = Text::XHtml::Frameset;
namespace X = Text::XHtml::Extras;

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
  return I::op_bang(I::ADDATTRS_Html, h, attrs(as));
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
  Ref inner = S::paragraph(cat({txt("a\"b<c>&"), with(S::bold(txt("x")), {S::title(str("q\""))})}));
  return I::htmlAttr(str("title"), inner);
}

Ref strict_body() {
  Ref strings = I::HTML_List(I::HTML_Char);
  Ref table =
      S::table(cat({S::tr(cat({S::th(txt("h")), with(S::td(txt("1")), {S::colspan(KT::I_h(2))})})),
                    S::tr(S::td(rts::apply(I::toHtml(strings), odd_text())))}));
  Ref form =
      with(S::form(S::paragraph(cat({X::textfield(str("name")), X::checkbox(str("c1"), str("yes")),
                                     with(X::submit(str("go"), str("Go <now>")), {S::disabled})}))),
           {S::action(str("/x?a=1&b=2")), S::method(str("post"))});
  return S::body(cat({
      with(S::h1(txt("Title & \"quotes\"")), {S::identifier(str("top")), markup_attribute()}),
      S::paragraph(cat({S::emphasize(txt("é")), X::spaceHtml, X::copyright, X::bullet, S::br,
                        S::anchor(txt("link")) /* no href: still valid */,
                        X::linesToHtml(kiv::make_list({str("a b"), str(""), str("c")})),
                        with(S::image, {S::src(str("a.png")), S::alt(str("<alt>"))})})),
      X::unordList(strings, kiv::make_list({str("1"), odd_text()})),
      X::ordList(strings, kiv::make_list({str("x")})),
      X::defList(strings, strings, kiv::make_list({kiv::make_tuple(str("t"), str("d"))})),
      table,
      form,
      S::pre(txt("  pre\n  formatted")),
      S::blockquote(S::paragraph(txt("q"))),
      S::hr,
  }));
}

Ref head(const char* title) {
  return S::header(
      cat({S::thetitle(txt(title)),
           with(S::meta,
                {S::httpequiv(str("Content-Type")), S::content(str("text/html; charset=UTF-8"))}),
           with(S::thelink(I::noHtml), {S::rel(str("stylesheet")), S::href(str("s.css"))})}));
}

Ref transitional_body() {
  return with(Tr::body(cat({
                  Tr::center(with(Tr::font(txt("big")), {Tr::color(Tr::red), Tr::face(str("x"))})),
                  with(Tr::paragraph(cat({Tr::underline(txt("u")), Tr::strike(txt("s")),
                                          with(Tr::br, {Tr::clear(str("all"))}),
                                          with(Tr::basefont, {Tr::size(str("3"))})})),
                       {Tr::align(str("center"))}),
                  Tr::themenu(Tr::li(txt("m"))),
                  Tr::dir(Tr::li(txt("d"))),
                  with(Tr::hr, {Tr::noshade}),
                  with(Tr::iframe(txt("frame")), {Tr::src(str("i.html"))}),
              })),
              {Tr::bgcolor(Tr::white), Tr::text(Tr::black)});
}

Ref frameset_page() {
  return cat({head("frames"),
              with(F::frameset(cat({with(F::frame(I::noHtml),
                                         {F::src(str("a.html")), F::frameborder(KT::I_h(0))}),
                                    with(F::frame(I::noHtml), {F::src(str("b.html")), F::noresize,
                                                               F::scrolling(str("no"))}),
                                    F::noframes(F::body(F::paragraph(txt("none"))))})),
                   {F::cols(str("50%,50%"))})});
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
      {"Strict", S::showHtml, S::renderHtml, S::prettyHtml, cat({head("strict"), strict_body()})},
      {"Transitional", Tr::showHtml, Tr::renderHtml, Tr::prettyHtml,
       cat({head("transitional"), transitional_body()})},
      {"Frameset", F::showHtml, F::renderHtml, F::prettyHtml, frameset_page()},
  };
  for (const Dialect& d : dialects)
    for (Printer p : {d.show, d.render, d.pretty})
      EXPECT_EQ(xmllint("--valid", text(p(I::HTML_Html, d.page))), "") << d.name;
  EXPECT_EQ(xmllint("--valid", text(S::renderHtmlWithLanguage(I::HTML_Html, str("en"),
                                                              cat({head("lang"), strict_body()})))),
            "");
}

TEST_F(Files, EveryRenderingIsWellFormed) {
  Ref strings = I::HTML_List(I::HTML_Char);
  Ref documents[] = {
      cat({head("odd"), S::body(S::paragraph(rts::apply(I::toHtml(strings), odd_text())))}),
      cat({head("attributes"),
           S::body(with(S::thediv(txt("x")), {markup_attribute(), S::theclass(odd_text()),
                                              I::htmlAttr(str("deep"), strict_body())}))}),
      cat({txt("text at the top"), S::hr}),
      // menu puts a p in every option, which the DTDs do not allow, but it is well-formed.
      S::body(S::paragraph(X::menu(str("m"), kiv::make_list({txt("one"), txt("<two>")})))),
      I::noHtml,
  };
  for (Ref page : documents)
    for (Printer p : {S::showHtml, S::renderHtml, S::prettyHtml, Tr::showHtml, F::prettyHtml})
      EXPECT_EQ(xmllint("", text(p(I::HTML_Html, page))), "");
  // A fragment of one element is well-formed on its own (without a declaration, so without the
  // entities of the DTDs).
  Ref fragment = with(S::thediv(rts::apply(I::toHtml(strings), odd_text())), {markup_attribute()});
  for (auto p : {I::showHtmlFragment, I::renderHtmlFragment, I::prettyHtmlFragment})
    EXPECT_EQ(xmllint("", text(p(I::HTML_Html, fragment))), "");
}

}  // namespace
