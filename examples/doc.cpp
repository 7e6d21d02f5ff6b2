// doc.cpp: a small documentation tree joined with docConcat (neighbouring texts become one text),
// written in its textual form, and folded to plain text with plainMarkup; then inline markup parsed
// with parseString and its identifiers replaced by their names; last a whole comment parsed with
// parseParas and written with the textual form of its Identifier records.
// Build: g++ -std=c++20 doc.cpp $(pkg-config --cflags --libs kiv-scrib)
#include "Documentation/Scrib/Doc.hpp"

#include <cstdio>
#include <string>

#include "Documentation/Scrib/Markup.hpp"
#include "Documentation/Scrib/Parser.hpp"
#include "Documentation/Scrib/Parser/Identifier.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Show.hpp"
#include "kiv/kiv.hpp"

namespace ScribTypes = Documentation::Scrib::Types;
namespace Doc = Documentation::Scrib::Doc;
namespace Markup = Documentation::Scrib::Markup;
using kiv::Ref;

// Identifiers here are names (strings): each renders as itself.
Ref render(Ref name) { return name; }

Ref text(const char* s) { return ScribTypes::DocString(kiv::make_string(s)); }

int main() {
  Ref parts = kiv::make_list(
      {text("Use "), ScribTypes::DocMonospaced(ScribTypes::DocIdentifier(kiv::make_string("map"))),
       text(" on "), text("lists"), text("."), ScribTypes::DocEmpty});
  Ref doc = Doc::docConcat(parts);

  // Show of a tree whose mod and id are strings.
  Ref show = ScribTypes::Show_DocH(Kiv::Internal::Show::Show_List_Char,
                                   Kiv::Internal::Show::Show_List_Char);
  std::string shown = kiv::to_string(kiv::apply(Kiv::Internal::Show::show(show), doc));
  std::string plain = kiv::to_string(
      Markup::markup(Markup::plainMarkup(kiv::fun<render>(), kiv::fun<render>()), doc));

  // Inline markup: bold text, an identifier and a link; identifiers become their names.
  Ref parsed = Documentation::Scrib::Parser::toRegular(Documentation::Scrib::Parser::parseString(
      kiv::make_string("Use __'map'__ on [lists](https://example.org/lists).")));
  std::string parsed_text = kiv::to_string(kiv::apply(Kiv::Internal::Show::show(show), parsed));

  // A whole comment: a heading with its paragraph, a list, and the version it appeared in.  Like
  // parseString, parseParas gives its identifiers as Identifier records (a DocH of Identifier
  // inside the MetaDoc), so they are shown with Identifier's record, or first turned into their
  // names with toRegular as above.
  Ref comment = Documentation::Scrib::Parser::parseParas(
      Kiv::Internal::Base::Just(kiv::make_string("base")),
      kiv::make_string("= Usage\nCall 'twice' twice.\n\n* once\n* again\n\n@since 4.2\n"));
  Ref show_meta_doc =
      ScribTypes::Show_MetaDoc(Kiv::Internal::Show::Show_List_Char,
                               Documentation::Scrib::Parser::Identifier::Show_Identifier);
  std::string comment_text =
      kiv::to_string(kiv::apply(Kiv::Internal::Show::show(show_meta_doc), comment));

  std::printf("tree:  %s\nplain: %s\nparsed: %s\ncomment: %s\n", shown.c_str(), plain.c_str(),
              parsed_text.c_str(), comment_text.c_str());
  bool ok = parsed_text ==
                "DocAppend (DocString \"Use \") (DocAppend (DocBold (DocIdentifier \"map\")) "
                "(DocAppend (DocString \" on \") (DocAppend (DocHyperlink (Hyperlink {hyperlinkUrl "
                "= \"https://example.org/lists\", hyperlinkLabel = Just (DocString \"lists\")})) "
                "(DocString \".\"))))" &&
            shown ==
                "DocAppend (DocString \"Use \") (DocAppend (DocMonospaced (DocIdentifier \"map\")) "
                "(DocString \" on lists.\"))" &&
            plain == "Use map on lists." && comment_text.find("DocHeader") != std::string::npos &&
            comment_text.find("DocUnorderedList") != std::string::npos &&
            comment_text.find("DocIdentifier (Identifier None '\\'' \"twice\" '\\'')") !=
                std::string::npos &&
            comment_text.find("Just \"base\"") != std::string::npos;
  return ok ? 0 : 1;
}
