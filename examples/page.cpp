// page.cpp: a small XHTML 1.0 Strict page built from elements, attributes and text, printed
// compactly, indented and pretty; and a small table laid out by simpleTable.
// Build: g++ -std=c++20 page.cpp $(pkg-config --cflags --libs kiv-pagegen)
#include <cstdio>
#include <string>

#include "Text/XHtml/Extras.hpp"
#include "Text/XHtml/Strict.hpp"
#include "Text/XHtml/Table.hpp"
#include "kiv/kiv.hpp"

namespace Strict = Text::XHtml::Strict;
namespace Extras = Text::XHtml::Extras;
namespace Table = Text::XHtml::Table;
using kiv::Ref;

// Text, escaped as it is put into the page.
Ref text(const char* s) { return Extras::stringToHtml(kiv::make_string(s)); }
// Pieces of markup one after the other.
Ref all(std::initializer_list<Ref> pieces) {
  return Strict::concatHtml(Strict::HTML_Html, kiv::make_list(pieces));
}
// Attributes on the top-level elements of an Html.
Ref with(Ref html, std::initializer_list<Ref> attributes) {
  return Strict::op_bang(Strict::ADDATTRS_Html, html, kiv::make_list(attributes));
}

int main() {
  Ref page = all({
      Strict::header(Strict::thetitle(text("Fish & chips"))),
      Strict::body(all({
          Strict::h1(text("Fish & chips")),
          with(
              Strict::paragraph(all({text("Served <hot> with "), Strict::emphasize(text("salt"))})),
              {Strict::theclass(kiv::make_string("menu"))}),
          Extras::unordList(Strict::HTML_Html, kiv::make_list({text("cod"), text("plaice")})),
          Strict::paragraph(with(Strict::image, {Strict::src(kiv::make_string("fish.png")),
                                                 Strict::alt(kiv::make_string("a fish"))})),
      })),
  });
  std::string compact = kiv::to_string(Strict::showHtml(Strict::HTML_Html, page));
  std::string indented = kiv::to_string(Strict::renderHtml(Strict::HTML_Html, page));
  std::string pretty = kiv::to_string(Strict::prettyHtml(Strict::HTML_Html, page));
  std::printf("-- compact\n%s\n-- indented\n%s-- pretty\n%s", compact.c_str(), indented.c_str(),
              pretty.c_str());
  // Rows of cells; the short row's last cell stretches over the columns it lacks.
  Ref prices =
      Table::simpleTable(kiv::make_list({Strict::border(kiv::make_int(1))}), kiv::make_list({}),
                         kiv::make_list({kiv::make_list({text("cod"), text("£8")}),
                                         kiv::make_list({text("plaice"), text("£9")}),
                                         kiv::make_list({text("closed on Mondays")})}));
  std::string table = kiv::to_string(Strict::prettyHtmlFragment(Strict::HTML_Html, prices));
  std::printf("-- table\n%s", table.c_str());
  bool ok = compact.find("<h1>Fish &amp; chips</h1>") != std::string::npos &&
            indented.find("<img src=\"fish.png\" alt=\"a fish\"\n") != std::string::npos &&
            pretty.find("\n         Served &lt;hot&gt; with \n") != std::string::npos &&
            table.find("<td colspan=\"2\">\n") != std::string::npos;
  return ok ? 0 : 1;
}
