// Module Documentation.Scrib.Parser.Monad: the parser the markup rules are written in (positions,
// errors, the user state, the four outcomes, the combinators, the primitive parsers, parseOnly).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Documentation/Scrib/Parser/Monad.data.hpp"
#include "Documentation/Scrib/Types.hpp"
#include "Kiv/Internal/Text.hpp"
#include "Kiv/Internal/Unicode.hpp"
#include "rts/rts.hpp"

namespace Documentation::Scrib::Parser::Monad {

/*
 * Note [Parsers and their outcomes]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~
 * A parser is a function value from a State to an outcome (Monad.data):
 *
 *   State input pos user             input: the remaining Text, a suffix of the run's text
 *   Consumed (Ok x state error)      consumed-ok       Consumed (Error error)   consumed-error
 *   Empty (Ok x state error)         empty-ok          Empty (Error error)      empty-error
 *
 * "Consumed" means the parser committed to what it read: only the character-level primitives
 * (satisfy and everything built on it, the literal parser) start a consumed outcome; sequencing
 * spreads it, and try_ and choice_p turn a consumed failure back into an empty one.  The fast text
 * primitives (string, takeWhile, takeWhile1, scan) and the identifier parser move the input and
 * the position yet report empty outcomes, so a rule made of them gives way to the next alternative
 * from where it started even when it read far before failing.
 *
 * An error is a position and messages; none is an unknown error.  The error a success carries is
 * only ever merged into later errors: sequencing merges a known error of the first parser into an
 * empty outcome of the second; an alternative merges the first branch's error into an empty
 * outcome of the second; mergeError keeps the error at the later position whole, and joins the
 * messages of two errors at one position in order.
 *
 * Parsers run in the order written and evaluate nothing of their values: mapping suspends the
 * function's application.  Every run of a parser value goes through one helper that moves to a
 * fresh native stack when the stack runs low, so a parser that calls itself once per character
 * (recursion a caller wrote) cannot end the process; the repetitions are loops.
 */

// ---- Characters, positions and shown forms (shared by every parser of the library) ------------

/// The character classes of the parsers: '0'..'9'; hexadecimal digits; letters (Lu Ll Lt Lm Lo);
/// letters and the number categories Nd Nl No; white space (U+0020, U+0009..U+000D, U+00A0 and
/// the space separators above U+0377).
bool is_digit(char32_t c);
bool is_hex_digit(char32_t c);
bool is_letter(char32_t c);
bool is_alpha_num(char32_t c);
// ASCII, nearly all of any comment, is decided here without a call.
inline bool is_white(char32_t c) {
  if (c < 0x80) return c == U' ' || (c >= U'\t' && c <= U'\r');
  return ::Kiv::Internal::Unicode::is_space(c);
}

/// A line and column, moved over characters by the position rule: a tab to the next tab stop of
/// width 8 (columns 1..8 go to 9), a line feed to column 1 of the next line, anything else (a
/// carriage return, a character beyond U+FFFF) one column on.
struct Pos {
  int64_t line = 1, column = 1;
  void advance(char32_t c) {
    if (c == U'\n') {
      line += 1;
      column = 1;
    } else if (c == U'\t') {
      column += 8 - (column - 1) % 8;
    } else {
      column += 1;
    }
  }
  void advance(const char32_t* p, int64_t n) {
    for (int64_t i = 0; i < n; ++i) advance(p[i]);
  }
};

/// The shown form of characters in messages: the text between double quotes, with the string
/// literal's escapes ("\"a\\n\"").
std::u32string shown(std::u32string_view chars);

// ---- Types and their selectors (Monad.data) --------------------------------------------------

/// SourcePos name line column (raw numbers; S_WSourcePos takes two Ints); its selectors.
rts::Ref S_WSourcePos(rts::Ref name, rts::Ref line, rts::Ref column);
rts::Ref sourceName(rts::Ref pos);
rts::Ref sourceLine(rts::Ref pos);
rts::Ref sourceColumn(rts::Ref pos);
/// "<scrib>", line 1, column 1: where every run starts.
extern const rts::Ref initialPos;
/// The textual form of a position: "\"<scrib>\" (line 3, column 9)".
rts::Ref Show_SourcePos_show(rts::Ref pos);
rts::Ref Show_SourcePos_showsPrec(rts::Ref d, rts::Ref pos, rts::Ref s);
rts::Ref Show_SourcePos_showList(rts::Ref xs, rts::Ref s);
extern const rts::Ref Show_SourcePos;

rts::Ref errorPos(rts::Ref error);
rts::Ref errorMessages(rts::Ref error);
rts::Ref messageString(rts::Ref message);
/// mergeError e1 e2: e1 when e2 has no messages and e1 has some; e2 when e1 has none and e2 has
/// some; otherwise the error at the later position, or at one position e1's messages then e2's.
rts::Ref mergeError(rts::Ref e1, rts::Ref e2);
/*
 * The textual form of a parse error (parseOnly's Left): the position, a colon, then one line for
 * each kind of message present, in this order:
 *
 *   "<scrib>" (line 1, column 3):
 *   unexpected "x"                      the UnExpect texts, or else the first SysUnExpect
 *                                       ("end of input" for an empty one)
 *   expecting "ab", digit or "c"        the Expect texts
 *   didn't get any content              the Message texts
 *
 * Empty texts are left out and repeated ones written once; an error without messages reads
 * "unknown parse error".
 */
rts::Ref Show_ParseError_show(rts::Ref error);
rts::Ref Show_ParseError_showsPrec(rts::Ref d, rts::Ref error, rts::Ref s);
rts::Ref Show_ParseError_showList(rts::Ref xs, rts::Ref s);
extern const rts::Ref Show_ParseError;

rts::Ref parserStateSince(rts::Ref user);
/// The user state with no since-metadata.
extern const rts::Ref initialParserState;
/// Equal when both have no metadata or both have equal metadata (package, then version).
rts::Ref Eq_ParserState_op_eq_eq(rts::Ref a, rts::Ref b);
rts::Ref Eq_ParserState_op_slash_eq(rts::Ref a, rts::Ref b);
extern const rts::Ref Eq_ParserState;
/// "ParserState {parserStateSince = Nothing}", in parentheses at precedence 11 or more.
rts::Ref Show_ParserState_showsPrec(rts::Ref d, rts::Ref user, rts::Ref s);
rts::Ref Show_ParserState_show(rts::Ref user);
rts::Ref Show_ParserState_showList(rts::Ref xs, rts::Ref s);
extern const rts::Ref Show_ParserState;

rts::Ref stateInput(rts::Ref state);
rts::Ref statePos(rts::Ref state);
rts::Ref stateUser(rts::Ref state);

extern const rts::Ref S_WSourcePos_closure, sourceName_closure, sourceLine_closure,
    sourceColumn_closure, Show_SourcePos_show_closure, errorPos_closure, errorMessages_closure,
    messageString_closure, mergeError_closure, Show_ParseError_show_closure,
    parserStateSince_closure, Eq_ParserState_op_eq_eq_closure, Eq_ParserState_op_slash_eq_closure,
    Show_ParserState_showsPrec_closure, Show_ParserState_show_closure, stateInput_closure,
    statePos_closure, stateUser_closure;

// ---- Running --------------------------------------------------------------------------------

/// The outcome of the parser p on the state s, evaluated (on a fresh native stack when the
/// stack runs low).
rts::Ref runParser(rts::Ref p, rts::Ref s);
/// parseOnly p t: Right (the final user state, p's value) when p succeeds on t from "<scrib>",
/// line 1, column 1 and the initial user state (the input need not be used up); Left (the
/// error's text) when it fails.
rts::Ref parseOnly(rts::Ref p, rts::Ref text);
extern const rts::Ref runParser_closure, parseOnly_closure;

// ---- Combinators ----------------------------------------------------------------------------

/// parserReturn x: empty-ok with x, the state unchanged.
rts::Ref parserReturn(rts::Ref x);
/// parserBind p k: p, then the parser k gives for p's value, from where p stopped.
rts::Ref parserBind(rts::Ref p, rts::Ref k);
/// parserPlus p q: q from the same state, only when p fails without consuming.
rts::Ref parserPlus(rts::Ref p, rts::Ref q);
/// try p: p, with a consumed failure reported as an empty one.
rts::Ref try_(rts::Ref p);
/// p <?> label: on an empty failure, and on an empty success carrying a known error, the error's
/// Expect messages replaced by Expect label, put first.
rts::Ref op_lt_query_gt(rts::Ref p, rts::Ref label);
/// parserZero: an empty failure with an unknown error.  parserFail m: with the message m.
/// unexpected m: with UnExpect m.
extern const rts::Ref parserZero;
rts::Ref parserFail(rts::Ref message);
rts::Ref unexpected(rts::Ref message);
/// many p: p again and again until it fails without consuming; the values in order.  A failure
/// after consuming fails the whole.  An application that succeeds without consuming and without
/// moving the input ends the repetition (its value is the last one): it would succeed the same
/// way for ever.  skipMany p discards the values; many1 p needs one application at least.
rts::Ref many(rts::Ref p);
rts::Ref skipMany(rts::Ref p);
rts::Ref many1(rts::Ref p);
/// optionMaybe p: Just p's value, or Nothing when p fails without consuming.
rts::Ref optionMaybe(rts::Ref p);
/// sepBy1 p sep: p, then many (sep, then p); endBy1 p sep: many1 (p, then sep), the p values.
rts::Ref sepBy1(rts::Ref p, rts::Ref sep);
rts::Ref endBy1(rts::Ref p, rts::Ref sep);
/// notFollowedBy show p: succeeds without consuming when p fails; when p succeeds with c, an
/// empty failure UnExpect (c's textual form, by the Show record `show`) where p stopped.
rts::Ref notFollowedBy(rts::Ref show, rts::Ref p);
/// eof: notFollowedBy anyToken, labelled "end of input".
extern const rts::Ref eof;
/// getState: the user state.  setSince m: the user state's metadata replaced by Just m.
extern const rts::Ref getState;
rts::Ref setSince(rts::Ref since);
extern const rts::Ref parserReturn_closure, parserBind_closure, parserPlus_closure, try_closure,
    op_lt_query_gt_closure, parserFail_closure, unexpected_closure, many_closure, skipMany_closure,
    many1_closure, optionMaybe_closure, sepBy1_closure, endBy1_closure, notFollowedBy_closure,
    setSince_closure;

/// The class records of Parser, and the operations the records hold that are not above: fmap and
/// <$ (the function applied when the value is demanded), <*>, liftA2, *>, <* (sequencing with a
/// fixed continuation), >>, empty (parserZero), <|> (parserPlus), some (many1), mzero, mplus, fail.
extern const rts::Ref Functor_Parser, Applicative_Parser, Monad_Parser, Alternative_Parser,
    MonadPlus_Parser, MonadFail_Parser;
rts::Ref Functor_Parser_fmap(rts::Ref f, rts::Ref p);
rts::Ref Functor_Parser_op_lt_dollar(rts::Ref x, rts::Ref p);
rts::Ref Applicative_Parser_op_lt_star_gt(rts::Ref pf, rts::Ref px);
rts::Ref Applicative_Parser_liftA2(rts::Ref f, rts::Ref pa, rts::Ref pb);
rts::Ref Applicative_Parser_op_star_gt(rts::Ref pa, rts::Ref pb);
rts::Ref Applicative_Parser_op_lt_star(rts::Ref pa, rts::Ref pb);
extern const rts::Ref Functor_Parser_fmap_closure, Functor_Parser_op_lt_dollar_closure,
    Applicative_Parser_op_lt_star_gt_closure, Applicative_Parser_liftA2_closure,
    Applicative_Parser_op_star_gt_closure, Applicative_Parser_op_lt_star_closure;

// ---- Primitive parsers ------------------------------------------------------------------------

/// satisfy f: one character for which the predicate (a function value to Bool) holds, consumed;
/// otherwise an empty failure SysUnExpect (the character's shown form, or "" at the end).
rts::Ref satisfy(rts::Ref predicate);
/// char_ c: satisfy (== c), labelled with c's shown form.
rts::Ref char_(rts::Ref c);
/// anyToken: any character, consumed, the position left where it was.
extern const rts::Ref anyToken;
/// The character classes as parsers, labelled "digit", "hexadecimal digit", "letter", "letter or
/// digit", "space"; spaces (skipMany space, labelled "white space"); newline (char_ '\n', labelled
/// "lf new-line").
extern const rts::Ref digit, hexDigit, letter, alphaNum, space, spaces, newline;
/// The literal parser of a text: its characters one by one, committing after the first; its
/// value the text.  IsString_Parser_Text_fromString makes it from a String (IsString_Parser_Text
/// is the one-operation record: that function value).
rts::Ref literal(rts::Ref text);
rts::Ref IsString_Parser_Text_fromString(rts::Ref string);
extern const rts::Ref IsString_Parser_Text;
/// The fast text primitives: they move over the text in one step and never report consumption.
/// peekChar: Maybe the next character.  peekChar_p: the next character, else "peekChar': reached
/// EOF".  string t: t when the input starts with it, else "string: Failed to match the input
/// string".  takeWhile f, takeWhile1 f (at least one character, else an unknown error).  scan z f:
/// characters while f (state, character) gives Just the next state.
extern const rts::Ref peekChar, peekChar_p;
rts::Ref string(rts::Ref text);
rts::Ref takeWhile(rts::Ref predicate);
rts::Ref takeWhile1(rts::Ref predicate);
rts::Ref scan(rts::Ref initial, rts::Ref step);
/// decimal and hexadecimal: one or more digits of their kind read into an Int, in 64-bit
/// arithmetic that wraps around.
extern const rts::Ref decimal, hexadecimal;
extern const rts::Ref satisfy_closure, char_closure, literal_closure,
    IsString_Parser_Text_fromString_closure, string_closure, takeWhile_closure, takeWhile1_closure,
    scan_closure;

// ---- For C++: states, outcomes and text parsers of native functions ---------------------------

/// A state of text t at the start of a run.
rts::Ref initial_state(rts::Ref text);

/// An outcome read (Note [Parsers and their outcomes]); make() builds one.
struct Result {
  bool consumed = false, ok = false;
  rts::Ref value{0}, state{0}, error{0};

  static Result read(rts::Ref outcome);
  rts::Ref make() const;
};
/// Sequencing: the outcome of a second parser run after a first that succeeded with `first`:
/// the second outcome, consumed when either consumed, with a known error of the first merged
/// into it when the second is empty.
rts::Ref sequence_outcomes(const Result& first, rts::Ref second);
/// The unknown error at a state's position.
rts::Ref unknown_error(rts::Ref state);
/// An error of one message at a state's position.
rts::Ref error_at(rts::Ref state, rts::Ref message);

/// What a native text parser sees of a state: the remaining characters, the position, and the
/// pieces the state is made of.
struct Input {
  rts::Ref text, pos, user;
  const char32_t* chars;
  int64_t size;
  Pos at;

  explicit Input(rts::Ref state);
  /// The state after the first n characters, moved by the position rule.
  rts::Ref after(int64_t n) const;
  /// The text of the first n characters, sharing the array.
  rts::Ref prefix(int64_t n) const;
};

}  // namespace Documentation::Scrib::Parser::Monad
