// Module Documentation.Scrib.Parser: the block parser's entry points and its rules as parsers.
// The rules themselves run in Internal/Blocks.cpp.
#include "Documentation/Scrib/Internal/Blocks.hpp"

#include <string>

#include "Documentation/Scrib/Parser.hpp"
#include "Kiv/ClassesInternal.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Tuple.hpp"
#include "kiv/values.hpp"

namespace Documentation::Scrib::Parser {

using rts::Ref;
using namespace Monad;
namespace KT = ::Kiv::Types;
namespace KB = ::Kiv::Internal::Base;
namespace X = ::Kiv::Internal::Text;
namespace T = ::Documentation::Scrib::Types;
namespace B = ::Documentation::Scrib::Internal::Blocks;

namespace {

// The characters of a String, read in one loop; carriage returns left out when `clean`.
std::u32string characters(Ref string, bool clean) {
  std::u32string out;
  for (Ref c = rts::eval(string); c.tag() == KT::op_colon_con;
       c = rts::eval(rts::field(c.obj(), 1))) {
    auto ch = char32_t(rts::raw_field(rts::eval(rts::field(c.obj(), 0)).obj(), 0));
    if (!clean || ch != U'\r') out.push_back(ch);
  }
  return out;
}

// The blocks of a whole text; parse's error where they end short of its end.
Ref blocks_of(Ref text, Ref& since) {
  Ref doc{0};
  int64_t stop;
  if (!B::parse_blocks(text, since, doc, stop)) parse(Monad::string(X::slice(text, 0, stop)), text);
  return doc;
}

}  // namespace

Ref parseParas(Ref package, Ref comment) {
  std::u32string chars = characters(comment, true);
  chars.push_back(U'\n');
  Ref since = KB::Nothing;
  Ref doc = blocks_of(X::from_u32(chars), since);
  since = rts::eval(since);
  if (since.tag() == KB::Just_con) {
    Ref m = rts::eval(rts::field(since.obj(), 0));
    Ref named = rts::eval(rts::field(m.obj(), T::MetaSince_slot[0]));
    if (named.tag() != KB::Just_con)
      since = KB::Just(T::MetaSince(package, rts::field(m.obj(), T::MetaSince_slot[1])));
  }
  return T::MetaDoc(since, doc);
}

Ref parseParasState(Ref comment) {
  Ref since = KB::Nothing;
  Ref doc = blocks_of(X::from_u32(characters(comment, false)), since);
  return ::Kiv::Tuple::Tuple2(ParserState(since), doc);
}

namespace {

// A state like s with the user state's metadata `since`.
Ref with_since(Ref s, Ref since) { return State(stateInput(s), statePos(s), ParserState(since)); }

Ref nested_run(Ref string, Ref s) {
  Input in(s);
  Ref since = parserStateSince(in.user);
  Ref doc = blocks_of(X::from_u32(characters(string, false)), since);
  Ref next = with_since(s, since);
  return Empty(Ok(doc, next, unknown_error(next)));
}

Ref rule_run(B::Rule rule, Ref indentation, Ref s) {
  Input in(s);
  Ref since = parserStateSince(in.user);
  Ref before = since;
  Ref value{0};
  int64_t used = 0;
  std::u32string indent =
      indentation.null() ? std::u32string() : std::u32string(X::chars(indentation).view());
  if (!B::run_rule(rule, in.text, indent, since, value, used))
    return Empty(Error(unknown_error(s)));
  Ref next = in.after(used);
  if (!(since == before)) next = with_since(next, since);
  Ref reply = Ok(value, next, unknown_error(next));
  return used > 0 ? Consumed(reply) : Empty(reply);
}

template <B::Rule R>
Ref fixed_rule(Ref s) {
  return rule_run(R, Ref{0}, s);
}
template <B::Rule R>
Ref list_rule(Ref indentation, Ref s) {
  return rule_run(R, indentation, s);
}

Ref make_decimal_int() { return decimal; }
Ref make_newline_text() { return X::from_u32(U"\n"); }
constinit rts::StaticThunk decimal_int_closure = rts::static_thunk<make_decimal_int>();
constinit rts::StaticThunk newline_text_closure = rts::static_thunk<make_newline_text>();

}  // namespace

Ref parseParagraphs(Ref string) { return rts::closure<nested_run>(string); }

constinit const Ref paragraph = RTS_FUN(fixed_rule<B::Rule::kParagraph>);
constinit const Ref examples = RTS_FUN(fixed_rule<B::Rule::kExamples>);
constinit const Ref table = RTS_FUN(fixed_rule<B::Rule::kTable>);
constinit const Ref since = RTS_FUN(fixed_rule<B::Rule::kSince>);
constinit const Ref birdtracks = RTS_FUN(fixed_rule<B::Rule::kBirdtracks>);
constinit const Ref codeblock = RTS_FUN(fixed_rule<B::Rule::kCodeblock>);
constinit const Ref property = RTS_FUN(fixed_rule<B::Rule::kProperty>);
constinit const Ref header = RTS_FUN(fixed_rule<B::Rule::kHeader>);
constinit const Ref emptyLines = RTS_FUN(fixed_rule<B::Rule::kEmptyLines>);

Ref unorderedList(Ref indentation) {
  return rts::closure<list_rule<B::Rule::kUnorderedList>>(indentation);
}
Ref orderedList(Ref indentation) {
  return rts::closure<list_rule<B::Rule::kOrderedList>>(indentation);
}
Ref definitionList(Ref indentation) {
  return rts::closure<list_rule<B::Rule::kDefinitionList>>(indentation);
}

constinit const Ref decimalInt = RTS_TAGGED(decimal_int_closure, 0);
constinit const Ref newlineText = RTS_TAGGED(newline_text_closure, 0);

Ref dropNLs(Ref text) {
  X::Chars cs = X::chars(text);
  int64_t n = cs.size;
  while (n > 0 && cs.data[n - 1] == U'\n') --n;
  return X::slice(text, 0, n);
}

Ref dropSpaces(Ref text) {
  std::u32string_view body = X::chars(text).view();
  std::u32string out = B::drop_spaces(body);
  return out.size() == body.size() ? text : X::from_u32(out);
}

Ref tcXS(Ref tc) {
  const rts::Obj* o = rts::eval(tc).obj();
  return kiv::make_list({kiv::make_int(int64_t(rts::raw_field(o, TC_slot[1]))),
                         kiv::make_int(int64_t(rts::raw_field(o, TC_slot[3])))});
}
Ref tcYS(Ref tc) {
  const rts::Obj* o = rts::eval(tc).obj();
  return kiv::make_list({kiv::make_int(int64_t(rts::raw_field(o, TC_slot[0]))),
                         kiv::make_int(int64_t(rts::raw_field(o, TC_slot[2])))});
}

KIV_FUN_VALUE(parseParas);
KIV_FUN_VALUE(parseParasState);
KIV_FUN_VALUE(parseParagraphs);
KIV_FUN_VALUE(unorderedList);
KIV_FUN_VALUE(orderedList);
KIV_FUN_VALUE(definitionList);
KIV_FUN_VALUE(dropNLs);
KIV_FUN_VALUE(dropSpaces);
KIV_FUN_VALUE(tcXS);
KIV_FUN_VALUE(tcYS);

}  // namespace Documentation::Scrib::Parser
