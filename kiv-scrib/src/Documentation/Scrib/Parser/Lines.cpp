// Module Documentation.Scrib.Parser: the line helpers of the block parser.
#include "Documentation/Scrib/Parser.hpp"
#include "Kiv/ClassesInternal.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/List.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Tuple.hpp"
#include "kiv/values.hpp"

namespace Documentation::Scrib::Parser {

using rts::Ref;
using namespace Monad;
namespace KT = ::Kiv::Types;
namespace KB = ::Kiv::Internal::Base;
namespace List = ::Kiv::Internal::List;
namespace InternalText = ::Kiv::Internal::Text;
namespace Tuple = ::Kiv::Tuple;

namespace {

Ref literal_of(std::u32string_view s) { return literal(InternalText::from_u32(s)); }
std::u32string_view text(Ref t) { return InternalText::chars(t).view(); }
bool all_white(std::u32string_view t) {
  for (char32_t c : t)
    if (!is_white(c)) return false;
  return true;
}

Ref not_newline_test(Ref c) { return KT::box_bool(KT::unbox_char(c) != U'\n'); }
Ref unit_of(Ref) { return ::Kiv::Tuple::Unit; }

Ref make_end_of_line() {
  return parserPlus(Functor_Parser_fmap(RTS_FUN(unit_of), literal_of(U"\n")), eof);
}
Ref make_take_line() {
  return Applicative_Parser_op_lt_star(takeWhile(RTS_FUN(not_newline_test)), endOfLine);
}
Ref non_blank_k(Ref line) { return all_white(text(line)) ? parserZero : parserReturn(line); }
Ref make_non_empty_line() { return try_(parserBind(takeLine, RTS_FUN(non_blank_k))); }
Ref with_newline_k(Ref line) {
  return Applicative_Parser_op_star_gt(
      literal_of(U"\n"), parserReturn(InternalText::append(line, InternalText::from_u32(U"\n"))));
}
Ref make_take_non_empty_line() {
  return parserBind(parserBind(takeWhile1(RTS_FUN(not_newline_test)), nonSpace_closure),
                    RTS_FUN(with_newline_k));
}

/*
 * takeIndent reads horizontal space, and when a line feed follows, the line feed and takeIndent
 * again.  The recursion is a loop here; its outcome is what the recursion gives: the indentation
 * of the last line read, consumed when a line feed was passed, carrying the failure of the
 * literal "\n" where the indentation ends (Expect "\"\\n\"" and the next character, or "" at the
 * end).
 */
Ref take_indent_run(Ref s) {
  Input in(s);
  int64_t from = 0, i = 0;
  bool passed = false;
  for (;;) {
    i = from;
    while (i < in.size && Util::is_horizontal_space(in.chars[i])) ++i;
    if (i < in.size && in.chars[i] == U'\n') {
      from = i + 1;
      passed = true;
      continue;
    }
    break;
  }
  Ref next = in.after(i);
  Ref unexpected = SysUnExpect(
      i < in.size ? kiv::make_string(shown(std::u32string_view(in.chars + i, 1))) : KT::Nil);
  Ref error = ParseError(statePos(next),
                         kiv::make_list({Expect(kiv::make_string(shown(U"\n"))), unexpected}));
  Ref reply = Ok(InternalText::slice(in.text, from, i), next, error);
  return passed ? Consumed(reply) : Empty(reply);
}

constinit rts::StaticThunk end_of_line_closure = rts::static_thunk<make_end_of_line>();
constinit rts::StaticThunk take_line_closure = rts::static_thunk<make_take_line>();
constinit rts::StaticThunk non_empty_line_closure = rts::static_thunk<make_non_empty_line>();
constinit rts::StaticThunk take_non_empty_line_closure =
    rts::static_thunk<make_take_non_empty_line>();

}  // namespace

constinit const Ref endOfLine = RTS_UNTAGGED(end_of_line_closure);
constinit const Ref takeLine = RTS_UNTAGGED(take_line_closure);
constinit const Ref nonEmptyLine = RTS_UNTAGGED(non_empty_line_closure);
constinit const Ref takeNonEmptyLine = RTS_UNTAGGED(take_non_empty_line_closure);
constinit const Ref takeIndent = RTS_FUN(take_indent_run);

Ref nonSpace(Ref t) {
  return all_white(text(t)) ? parserFail(kiv::make_string("empty line")) : parserReturn(t);
}

// ---- dropFrontOfPara ----------------------------------------------------------------------------

namespace {

/*
 * dropFrontOfPara sp reads
 *
 *   lines <- some (try (sp *> takeNonEmptyLine))
 *   rest  <- choice_p [skipHorizontalSpace *> ("\n" *> return ["\n"]) ++ dropFrontOfPara sp,
 *                      skipHorizontalSpace *> ("\n" *> return ["\n"]),
 *                      eof *> return []]
 *   return (lines ++ rest)
 *
 * The recursion, once per paragraph, is a loop with a stack of the levels still to finish: each
 * level's first part is run going down, and when the deepest level has its outcome the levels are
 * finished from the inside out, combining the outcomes as the combinators would.
 */
struct Parts {
  Ref lines, blank, line_feed, at_end;  // the parsers of each level's parts
};

Ref cons_line_feed(Ref rest) { return KT::op_colon(InternalText::from_u32(U"\n"), rest); }
Ref line_feed_list(Ref) { return KT::op_colon(InternalText::from_u32(U"\n"), KT::Nil); }

// The outcome of running a level's choice and its `return`, given what was run for it: the
// lines (r1, succeeded), horizontal space (ra1) and the line feed after it (ra2), and the outcome
// of the first alternative.
Ref finish_level(const Parts& parts, const Result& r1, Ref ra1_out, Ref ra2_out, Ref first_alt) {
  Result a = Result::read(first_alt);
  Ref choice;
  if (a.ok) {
    choice = first_alt;
  } else {
    Ref errors[2] = {a.error, Ref{0}};
    size_t n_errors = 1;
    Ref second = sequence_outcomes(Result::read(ra1_out), ra2_out);
    Result b = Result::read(second);
    Ref last = second;
    if (!b.ok) {
      errors[n_errors++] = b.error;
      last = runParser(parts.at_end, r1.state);
    }
    Result c = Result::read(last);
    if (c.consumed) {
      choice = last;
    } else {
      Ref e = c.error;
      for (size_t i = n_errors; i-- > 0;) e = mergeError(errors[i], e);
      c.error = e;
      choice = c.make();
    }
  }
  Result p2 = Result::read(choice);
  Ref joined_out = choice;
  if (p2.ok) {
    Ref joined = List::op_plus_plus(r1.value, p2.value);
    joined_out = sequence_outcomes(p2, Empty(Ok(joined, p2.state, unknown_error(p2.state))));
  }
  return sequence_outcomes(r1, joined_out);
}

Ref drop_front_run(Ref parts_tuple, Ref s) {
  Ref t = rts::eval(parts_tuple);
  Parts parts{Tuple::Tuple4_field<0>(t), Tuple::Tuple4_field<1>(t), Tuple::Tuple4_field<2>(t),
              Tuple::Tuple4_field<3>(t)};
  kiv::RefVector levels;  // per unfinished level: its lines' outcome, ra1, ra2
  Ref state = s, result{0};
  for (;;) {
    Ref r1_out = runParser(parts.lines, state);
    Result r1 = Result::read(r1_out);
    if (!r1.ok) {
      result = r1_out;
      break;
    }
    Ref ra1_out = runParser(parts.blank, r1.state);
    Ref ra2_out = runParser(parts.line_feed, Result::read(ra1_out).state);
    Result ra2 = Result::read(ra2_out);
    if (ra2.ok) {
      levels.push_back(r1_out);
      levels.push_back(ra1_out);
      levels.push_back(ra2_out);
      state = ra2.state;
      continue;
    }
    Ref first_alt = sequence_outcomes(Result::read(ra1_out), ra2_out);
    Result fa = Result::read(first_alt);
    fa.consumed = false;  // tried with backtracking
    result = finish_level(parts, r1, ra1_out, ra2_out, fa.make());
    break;
  }
  while (!levels.empty()) {
    Ref ra2_out = levels.back();
    levels.pop_back();
    Ref ra1_out = levels.back();
    levels.pop_back();
    Ref r1_out = levels.back();
    levels.pop_back();
    // The first alternative: horizontal space, the line feed, the inner level's outcome with the
    // line feed put in front of its lines.
    Result inner = Result::read(result);
    if (inner.ok) inner.value = cons_line_feed(inner.value);
    Ref next_par = sequence_outcomes(Result::read(ra2_out), inner.make());
    Result fa = Result::read(sequence_outcomes(Result::read(ra1_out), next_par));
    if (!fa.ok) fa.consumed = false;  // tried with backtracking
    result = finish_level(parts, Result::read(r1_out), ra1_out, ra2_out, fa.make());
  }
  return result;
}

}  // namespace

Ref dropFrontOfPara(Ref sp) {
  Ref line = try_(Applicative_Parser_op_star_gt(sp, takeNonEmptyLine));
  Ref line_feed = Functor_Parser_fmap(RTS_FUN(line_feed_list), literal_of(U"\n"));
  Ref at_end = Applicative_Parser_op_star_gt(eof, parserReturn(KT::Nil));
  Ref parts = ::Kiv::Tuple::Tuple4(many1(line), Util::skipHorizontalSpace, line_feed, at_end);
  return rts::closure<drop_front_run>(parts);
}

// ---- moreContent --------------------------------------------------------------------------------

namespace {
Ref line_in_front(Ref line, Ref pair) {
  pair = rts::eval(pair);
  return Tuple::Tuple2(KT::op_colon(line, Tuple::Tuple2_field<0>(pair)),
                       Tuple::Tuple2_field<1>(pair));
}
Ref more_k(Ref more, Ref line) {
  return Functor_Parser_fmap(rts::closure<line_in_front>(line), more);
}
}  // namespace

Ref moreContent(Ref more) { return parserBind(nonEmptyLine, rts::closure<more_k>(more)); }

KIV_FUN_VALUE(nonSpace);
KIV_FUN_VALUE(dropFrontOfPara);
KIV_FUN_VALUE(moreContent);

}  // namespace Documentation::Scrib::Parser
