// The block parser on any comment (UTF-8, other bytes as lone surrogates): parseParas never
// raises, a final line feed or removing every carriage return changes nothing, and the document
// has the shape every parsed document has (no append of an empty document or of two texts, no
// table cell spanning less than one column or row).
#include <algorithm>
#include <cstdint>
#include <string>

#include "Documentation/Scrib/Parser.hpp"
#include "Kiv/Internal/Base.hpp"
#include "scrib_support.hpp"

namespace {

using fuzz::check;
using rts::Ref;
namespace Parser = Documentation::Scrib::Parser;
namespace KB = Kiv::Internal::Base;
namespace Show = Kiv::Internal::Show;
namespace Identifier = Documentation::Scrib::Parser::Identifier;

std::u32string parsed(const std::u32string& comment) {
  std::u32string text;
  std::string error;
  check(fuzz::returns(
            [&] {
              Ref md = rts::eval(Parser::parseParas(KB::Nothing, kiv::make_string(comment)));
              fuzz::check_parsed_tree(fuzz::ScribTypes::MetaDoc_field<1>(md));
              text = kiv::to_u32string(fuzz::ScribTypes::Show_MetaDoc_show(
                  Show::Show_List_Char, Identifier::Show_Identifier, md));
            },
            &error),
        "parseParas raised", error);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u32string s = fuzz::code_points({reinterpret_cast<const char*>(data), size});
  std::u32string doc = parsed(s);
  check(parsed(s + U"\n") == doc, "a final line feed changed the document", fuzz::printable(doc));
  std::u32string without_cr = s;
  std::erase(without_cr, U'\r');
  if (without_cr != s)
    check(parsed(without_cr) == doc, "a carriage return changed the document",
          fuzz::printable(doc));
  return 0;
}
