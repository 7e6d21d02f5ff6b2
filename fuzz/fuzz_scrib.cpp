// The inline markup parser on any text (UTF-8, other bytes as lone surrogates): parseString never
// raises, ignores carriage returns, builds no append of an empty document or of two texts, and
// the native rules give what the rules built from the combinators give on the same (short)
// paragraph; parseValid takes an identifier without consuming, and leaves the rest of the text.
#include <algorithm>
#include <cstdint>
#include <string>

#include "Documentation/Scrib/Parser.hpp"
#include "Documentation/Scrib/Parser/Monad.hpp"
#include "Kiv/Internal/Text.hpp"
#include "scrib_support.hpp"

namespace {

using fuzz::check;
using rts::Ref;
namespace Parser = Documentation::Scrib::Parser;
namespace Monad = Documentation::Scrib::Parser::Monad;
namespace Identifier = Documentation::Scrib::Parser::Identifier;
namespace InternalText = Kiv::Internal::Text;

constexpr size_t kCompared = 64;

std::u32string parsed_string(const std::u32string& s) {
  std::u32string text;
  std::string error;
  Ref doc{0};
  check(fuzz::returns(
            [&] {
              doc = Parser::parseString(kiv::make_string(s));
              text = fuzz::shown_doc(doc);
            },
            &error),
        "parseString raised", error);
  fuzz::check_parsed_tree(doc);
  return text;
}

void valid_identifier(const std::u32string& s) {
  Ref t = InternalText::from_u32(s);
  Monad::Result r;
  std::string error;
  check(fuzz::returns(
            [&] {
              r = Monad::Result::read(
                  Monad::runParser(Identifier::parseValid, Monad::initial_state(t)));
            },
            &error),
        "parseValid raised", error);
  check(!r.consumed, "parseValid consumed");
  if (!r.ok) return;
  std::u32string_view rest = InternalText::chars(Monad::stateInput(r.state)).view();
  check(rest.size() < s.size() && s.ends_with(rest), "parseValid takes a start of the text");
  Ref pos = Monad::statePos(r.state);
  if (s.substr(0, s.size() - rest.size()).find(U'\n') == std::u32string::npos)
    check(kiv::to_int(Monad::sourceLine(pos)) == 1 &&
              kiv::to_int(Monad::sourceColumn(pos)) == int64_t(s.size() - rest.size()) + 1,
          "parseValid ends at the column after the identifier");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u32string s = fuzz::code_points({reinterpret_cast<const char*>(data), size});
  std::u32string doc = parsed_string(s);
  valid_identifier(s);

  std::u32string without_cr = s;
  std::erase(without_cr, U'\r');
  if (without_cr != s)
    check(parsed_string(without_cr) == doc, "a carriage return changed the document",
          fuzz::printable(doc));

  // The two engines on the same paragraph.  The combinators' engine makes every outcome and
  // error as it goes, hundreds of times slower: only short paragraphs, where nearly every
  // difference in the rules already shows.
  if (s.size() > kCompared) return 0;
  Ref t = InternalText::from_u32(s);
  std::u32string native = fuzz::shown_doc(Parser::parseParagraph(t));
  std::u32string combinators;
  std::string error;
  check(fuzz::returns(
            [&] {
              combinators = fuzz::shown_doc(Kiv::Tuple::Tuple2_field<1>(
                  rts::eval(Parser::parse(Parser::parseParagraph_dot_p, t))));
            },
            &error),
        "the combinators' paragraph raised", error);
  check(native == combinators, "the engines disagree",
        fuzz::printable(native + U"\n" + combinators));
  return 0;
}
