// Module Documentation.Scrib.Parser: the block parser's entry points and its rules as parsers.
// The rules themselves run in Internal/Blocks.cpp.
#include "Documentation/Scrib/Internal/Blocks.hpp"

#include <string>
#include <vector>

#include "Documentation/Scrib/Doc.hpp"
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
namespace InternalText = ::Kiv::Internal::Text;
namespace ScribTypes = ::Documentation::Scrib::Types;
namespace Blocks = ::Documentation::Scrib::Internal::Blocks;
namespace Doc = ::Documentation::Scrib::Doc;
namespace Tuple = ::Kiv::Tuple;

namespace {

// The characters of a String, read in one loop; carriage returns left out when `clean`.
std::u32string characters(Ref string, bool clean) {
  // Connects the block-level entry points and rule values of the parser module to the native block
  // engine in Internal::Blocks. The whole-comment entry points turn a String into a Text and run
  // parse_blocks, threading the since-metadata by reference, and they fall back on parse to raise
  // its error when the blocks stop short of the end. Each rule value reads the parser State, runs
  // one native rule and builds the State that follows what the rule used, replacing the user state
  // only when the metadata changed. The list continuation is assembled from Monad combinators, and
  // the grid-table stages are exposed separately over the native table functions.
  std::u32string out;
  for (Ref c = rts::eval(string); c.tag() == KT::op_colon_con;
       c = rts::eval(KT::op_colon_field<1>(c))) {
    char32_t ch = KT::unbox_char(KT::op_colon_field<0>(c));
    if (!clean || ch != U'\r') out.push_back(ch);
  }
  return out;
}

// The blocks of a whole text; parse's error where they end short of its end.
Ref blocks_of(Ref text, Ref& since) {
  // Stays null unless parse_blocks fills it.
  Ref doc{0};
  int64_t stop;
  if (!Blocks::parse_blocks(text, since, doc, stop))
    parse(Monad::string(InternalText::slice(text, 0, stop)), text);
  return doc;
}

}  // namespace

Ref parseParas(Ref package, Ref comment) {
  std::u32string chars = characters(comment, true);
  // The added line feed makes the last line end like every other line.
  chars.push_back(U'\n');
  Ref since = KB::Nothing;
  Ref doc = blocks_of(InternalText::from_u32(chars), since);
  since = rts::eval(since);
  if (since.tag() == KB::Just_con) {
    Ref m = rts::eval(KB::Just_field<0>(since));
    Ref named = rts::eval(rts::field(m.obj(), ScribTypes::MetaSince_slot[0]));
    // A since-line that named no package takes the package argument, with slot 1 kept: a
    // since-line for version 1.2 with no package, parsed with Just "base", gives MetaSince (Just
    // "base") 1.2.
    if (named.tag() != KB::Just_con)
      since = KB::Just(
          ScribTypes::MetaSince(package, rts::field(m.obj(), ScribTypes::MetaSince_slot[1])));
  }
  return ScribTypes::MetaDoc(since, doc);
}

Ref parseParasState(Ref comment) {
  Ref since = KB::Nothing;
  // Nothing is cleaned and no line feed is added, so the text is parsed exactly as given.
  Ref doc = blocks_of(InternalText::from_u32(characters(comment, false)), since);
  return ::Kiv::Tuple::Tuple2(ParserState(since), doc);
}

namespace {

// A state like s with the user state's metadata `since`.
Ref with_since(Ref s, Ref since) { return State(stateInput(s), statePos(s), ParserState(since)); }

// Starts from the metadata already in the user state, so a nested comment without a since-line
// leaves it unchanged; the reply is always an empty success, since no input of s is read.
Ref nested_run(Ref string, Ref s) {
  Input in(s);
  Ref since = parserStateSince(in.user);
  Ref doc = blocks_of(InternalText::from_u32(characters(string, false)), since);
  Ref next = with_since(s, since);
  return Empty(Ok(doc, next, unknown_error(next)));
}

Ref rule_run(Blocks::Rule rule, Ref indentation, Ref s) {
  Input in(s);
  Ref since = parserStateSince(in.user);
  Ref before = since;
  Ref value{0};
  int64_t used = 0;
  // Fixed rules pass a null indentation, which becomes an empty indent.
  std::u32string indent = indentation.null()
                              ? std::u32string()
                              : std::u32string(InternalText::chars(indentation).view());
  if (!Blocks::run_rule(rule, in.text, indent, since, value, used))
    return Empty(Error(unknown_error(s)));
  Ref next = in.after(used);
  // Because Refs are compared, the state is rebuilt only when the engine put a different metadata
  // value in place.
  if (!(since == before)) next = with_since(next, since);
  Ref reply = Ok(value, next, unknown_error(next));
  // A reply counts as consumed only when the rule used at least one character; a match of zero
  // characters stays empty, so ordered choices can still try the next alternative.
  return used > 0 ? Consumed(reply) : Empty(reply);
}

template <Blocks::Rule R>
Ref fixed_rule(Ref s) {
  return rule_run(R, Ref{0}, s);
}
template <Blocks::Rule R>
Ref list_rule(Ref indentation, Ref s) {
  return rule_run(R, indentation, s);
}

// decimal is returned through a static thunk so that decimalInt is only built when it is first
// demanded.
Ref make_decimal_int() { return decimal; }
Ref make_newline_text() { return InternalText::from_u32(U"\n"); }
constinit rts::StaticThunk decimal_int_closure = rts::static_thunk<make_decimal_int>();
constinit rts::StaticThunk newline_text_closure = rts::static_thunk<make_newline_text>();

}  // namespace

Ref parseParagraphs(Ref string) { return rts::closure<nested_run>(string); }

constinit const Ref paragraph = RTS_FUN(fixed_rule<Blocks::Rule::kParagraph>);
constinit const Ref examples = RTS_FUN(fixed_rule<Blocks::Rule::kExamples>);
constinit const Ref table = RTS_FUN(fixed_rule<Blocks::Rule::kTable>);
constinit const Ref since = RTS_FUN(fixed_rule<Blocks::Rule::kSince>);
constinit const Ref birdtracks = RTS_FUN(fixed_rule<Blocks::Rule::kBirdtracks>);
constinit const Ref codeblock = RTS_FUN(fixed_rule<Blocks::Rule::kCodeblock>);
constinit const Ref property = RTS_FUN(fixed_rule<Blocks::Rule::kProperty>);
constinit const Ref header = RTS_FUN(fixed_rule<Blocks::Rule::kHeader>);
constinit const Ref emptyLines = RTS_FUN(fixed_rule<Blocks::Rule::kEmptyLines>);

Ref unorderedList(Ref indentation) {
  return rts::closure<list_rule<Blocks::Rule::kUnorderedList>>(indentation);
}
Ref orderedList(Ref indentation) {
  return rts::closure<list_rule<Blocks::Rule::kOrderedList>>(indentation);
}
Ref definitionList(Ref indentation) {
  return rts::closure<list_rule<Blocks::Rule::kDefinitionList>>(indentation);
}

constinit const Ref decimalInt = RTS_UNTAGGED(decimal_int_closure);
constinit const Ref newlineText = RTS_UNTAGGED(newline_text_closure);

Ref dropNLs(Ref text) {
  InternalText::Chars cs = InternalText::chars(text);
  int64_t n = cs.size;
  while (n > 0 && cs.data[n - 1] == U'\n') --n;
  return InternalText::slice(text, 0, n);
}

Ref dropSpaces(Ref text) {
  std::u32string_view body = InternalText::chars(text).view();
  std::u32string out = Blocks::drop_spaces(body);
  // drop_spaces only removes characters, so an equal length means nothing changed and the original
  // text is returned rather than a copy.
  return out.size() == body.size() ? text : InternalText::from_u32(out);
}

Ref tcXS(Ref tc) {
  const rts::Obj* o = rts::eval(tc).obj();
  // TC holds top, left, bottom, right as raw ints; slots 1 and 3 give [left, right], so TC 0 0 2 8
  // gives [0, 8], and tcYS gives [0, 2].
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

// ---- The list continuation as parsers ----------------------------------------------------------

namespace {

Ref text_of(std::u32string_view s) { return InternalText::from_u32(s); }

Ref nested_of_pieces(Ref pieces) {
  std::u32string all;
  for (Ref c = rts::eval(pieces); c.tag() == KT::op_colon_con;
       c = rts::eval(KT::op_colon_field<1>(c)))
    all += InternalText::chars(KT::op_colon_field<0>(c)).view();
  // The pieces are joined and unpacked to a String, so the nested lines are parsed as a comment of
  // their own that shares the user state's metadata.
  return parseParagraphs(InternalText::unpack(InternalText::from_u32(all)));
}

Ref lines_and_nested(Ref doc) { return ::Kiv::Tuple::Tuple2(KT::Nil, KB::Left(doc)); }
Ref lines_and_items(Ref items) { return ::Kiv::Tuple::Tuple2(KT::Nil, KB::Right(items)); }

// Delays building more: since more passes this to moreContent, calling more directly would rebuild
// it without end.
Ref more_thunk(Ref indentation, Ref item) { return more(indentation, item); }

// The text of an item: its first line and its continuation lines, each with a line feed, without
// the line feeds at the end; parseText of it.
Ref item_text(Ref first, Ref lines) {
  // The first line "a" with the lines ["b"] gives "a\nb\n", which becomes "a\nb" once the trailing
  // line feeds are dropped.
  std::u32string all(InternalText::chars(first).view());
  all += U'\n';
  for (Ref c = rts::eval(lines); c.tag() == KT::op_colon_con;
       c = rts::eval(KT::op_colon_field<1>(c))) {
    all += InternalText::chars(KT::op_colon_field<0>(c)).view();
    all += U'\n';
  }
  while (!all.empty() && all.back() == U'\n') all.pop_back();
  return parseText(InternalText::from_u32(all));
}

// The items from the current one on: the item (paired with its number when `number` is not
// null), with the nested document appended, or followed by the further items.
Ref items_of(Ref number, Ref first, Ref pair) {
  pair = rts::eval(pair);
  Ref item = Doc::docParagraph(item_text(first, Tuple::Tuple2_field<0>(pair)));
  Ref rest = rts::eval(Tuple::Tuple2_field<1>(pair));
  auto wrap = [&](Ref doc) { return number.null() ? doc : ::Kiv::Tuple::Tuple2(number, doc); };
  // A nested document ends the item list: it is appended to this item, which becomes the only
  // element; Right gives the further items after it.
  if (rest.tag() == KB::Left_con)
    return KT::op_colon(wrap(Doc::docAppend(item, KB::Left_field<0>(rest))), KT::Nil);
  return KT::op_colon(wrap(item), KB::Right_field<0>(rest));
}
Ref item_k(Ref indentation, Ref item, Ref number, Ref first) {
  return Functor_Parser_fmap(rts::closure<items_of>(number, first), more(indentation, item));
}

// The body scanner of a code block: the flag is set at a line's start while only white space
// has followed; an '@' there ends the body.
Ref block_step(Ref flag, Ref c) {
  // The flag starts False in make_block_p, so an '@' at the very start of the body does not end
  // it; in "x\n  @" the line feed sets the flag, the spaces keep it, and the '@' stops the scan.
  bool at_start = KT::unbox_bool(flag);
  char32_t ch = KT::unbox_char(c);
  if (at_start && ch == U'@') return KB::Nothing;
  if (at_start && is_white(ch)) return KB::Just(KT::True);
  return KB::Just(KT::box_bool(ch == U'\n'));
}
Ref make_block_p() { return scan(KT::False, RTS_FUN(block_step)); }
constinit rts::StaticThunk block_p_thunk = rts::static_thunk<make_block_p>();

}  // namespace

Ref innerParagraphs(Ref indentation) {
  // A nested paragraph must follow a line feed left in the input, that is, a blank line.
  return Applicative_Parser_op_star_gt(literal(text_of(U"\n")), indentedParagraphs(indentation));
}

Ref indentedParagraphs(Ref indentation) {
  std::u32string prefix(InternalText::chars(indentation).view());
  // Nested paragraphs are indented four spaces beyond the list's indentation.
  prefix += U"    ";
  return parserBind(dropFrontOfPara(Monad::string(InternalText::from_u32(prefix))),
                    RTS_FUN(nested_of_pieces));
}

Ref moreListItems(Ref indentation, Ref item) {
  return Applicative_Parser_op_star_gt(Monad::string(indentation),
                                       Applicative_Parser_op_star_gt(spaces, item));
}

Ref more(Ref indentation, Ref item) {
  // The order matters: nested paragraphs, then further items, then one more line of this item with
  // the rest recursively. The last alternative always succeeds with no lines and no items, so more
  // never fails.
  return choice_p(kiv::make_list(
      {Functor_Parser_fmap(RTS_FUN(lines_and_nested), innerParagraphs(indentation)),
       Functor_Parser_fmap(RTS_FUN(lines_and_items), moreListItems(indentation, item)),
       moreContent(rts::thunk<more_thunk>(indentation, item)),
       parserReturn(::Kiv::Tuple::Tuple2(KT::Nil, KB::Right(KT::Nil)))}));
}

Ref innerList(Ref indentation, Ref item) {
  // A null number leaves each item unpaired, as items_of expects for unnumbered lists.
  return parserBind(takeLine, rts::closure<item_k>(indentation, item, Ref{0}));
}

Ref innerList_p(Ref indentation, Ref item, Ref number) {
  return parserBind(takeLine, rts::closure<item_k>(indentation, item, number));
}

constinit const Ref block_p = RTS_UNTAGGED(block_p_thunk);

KIV_FUN_VALUE(innerParagraphs);
KIV_FUN_VALUE(indentedParagraphs);
KIV_FUN_VALUE(moreListItems);
KIV_FUN_VALUE(more);
KIV_FUN_VALUE(innerList);
KIV_FUN_VALUE(innerList_p);

// ---- The stages of a grid table ----------------------------------------------------------------

namespace {

std::vector<std::u32string> table_lines(Ref lines) {
  std::vector<std::u32string> out;
  for (Ref c = rts::eval(lines); c.tag() == KT::op_colon_con;
       c = rts::eval(KT::op_colon_field<1>(c)))
    out.emplace_back(InternalText::chars(KT::op_colon_field<0>(c)).view());
  return out;
}
int64_t separator_of(Ref maybe) {
  maybe = rts::eval(maybe);
  // Nothing becomes -1, the value table_rows receives when there is no separator.
  return maybe.tag() == KB::Just_con ? KT::unbox_int(KB::Just_field<0>(maybe)) : -1;
}

}  // namespace

Ref tableStepTwo(Ref width, Ref lines) {
  std::vector<std::u32string> ls = table_lines(lines);
  // Unlike tableStepThree, this stage finds the separator line itself instead of taking it as an
  // argument.
  int64_t separator = Blocks::table_separator(ls);
  return Blocks::table_rows(ls, separator, Blocks::table_frames(KT::unbox_int(width), ls));
}

Ref tableStepThree(Ref width, Ref lines, Ref separator) {
  std::vector<std::u32string> ls = table_lines(lines);
  return Blocks::table_rows(ls, separator_of(separator),
                            Blocks::table_frames(KT::unbox_int(width), ls));
}

Ref tableStepFour(Ref lines, Ref separator, Ref frames) {
  std::vector<Blocks::CellFrame> fs;
  for (Ref c = rts::eval(frames); c.tag() == KT::op_colon_con;
       c = rts::eval(KT::op_colon_field<1>(c))) {
    Ref f = rts::eval(KT::op_colon_field<0>(c));
    // The four fields are copied in TC order (top, left, bottom, right), the order CellFrame takes
    // them in.
    fs.push_back({TC_field<0>(f), TC_field<1>(f), TC_field<2>(f), TC_field<3>(f)});
  }
  return Blocks::table_rows(table_lines(lines), separator_of(separator), fs);
}

KIV_FUN_VALUE(tableStepTwo);
KIV_FUN_VALUE(tableStepThree);
KIV_FUN_VALUE(tableStepFour);

}  // namespace Documentation::Scrib::Parser
