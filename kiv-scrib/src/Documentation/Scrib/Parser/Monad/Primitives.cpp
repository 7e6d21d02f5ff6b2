// Module Documentation.Scrib.Parser.Monad: the primitive parsers, character-level and fast text.
#include "Documentation/Scrib/Parser/Monad.hpp"
#include "Kiv/CString.hpp"
#include "Kiv/ClassesInternal.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Show.hpp"
#include "kiv/values.hpp"

namespace Documentation::Scrib::Parser::Monad {

using rts::Ref;
namespace KT = ::Kiv::Types;
namespace KB = ::Kiv::Internal::Base;
namespace Show = ::Kiv::Internal::Show;
namespace InternalText = ::Kiv::Internal::Text;

namespace {

// Builds a runtime string from the characters. Every error-message text in this file is made this
// way.
Ref text_of(std::u32string_view s) { return kiv::make_string(s); }
using ::Kiv::CString::lit;
// Gives the message text for one character: shown applied to a one-character view over c. The view
// is used only while shown runs, so pointing it at the parameter is enough.
Ref shown_char(char32_t c) { return text_of(shown(std::u32string_view(&c, 1))); }
// Builds the two-element list [a, b] in that order. literal_run puts the expectation first and the
// unexpected character second.
Ref messages(Ref a, Ref b) { return KT::op_colon(a, KT::op_colon(b, KT::Nil)); }
// Places the error at the position before anything was taken. A literal that fails partway through
// therefore reports its own start, not the point where the match broke.
Ref at_start(const Input& in, Ref msgs) { return ParseError(in.pos, msgs); }

// ---- Character-level primitives ----

Ref satisfy_run(Ref predicate, Ref s) {
  // Wraps the state so its text, length, position and user state can be read directly.
  Input in(s);
  // At end of input, the unexpected message has an empty text. The result is Empty because nothing
  // was taken.
  if (in.size == 0) return Empty(Error(error_at(s, SysUnExpect(KT::Nil))));
  Ref c = Show::char_box(in.chars[0]);
  // The predicate gets the boxed character and must return a boxed Bool. A false result fails
  // Empty, naming the character as unexpected.
  if (!KT::unbox_bool(rts::apply(predicate, c)))
    return Empty(Error(error_at(s, SysUnExpect(shown_char(in.chars[0])))));
  // Uses in.after for the state past the one character. any_token_run instead builds its next
  // state by hand.
  Ref next = in.after(1);
  return Consumed(Ok(c, next, unknown_error(next)));
}

Ref any_token_run(Ref s) {
  Input in(s);
  if (in.size == 0) return Empty(Error(error_at(s, SysUnExpect(KT::Nil))));
  // The character is taken; the position stays where it was.
  Ref next = State(InternalText::slice(in.text, 1, in.size), in.pos, in.user);
  // Returns the boxed character, and the result is Consumed even though the position did not move.
  return Consumed(Ok(Show::char_box(in.chars[0]), next, unknown_error(next)));
}

Ref literal_run(Ref text, Ref s) {
  InternalText::Chars l = InternalText::chars(text);
  Input in(s);
  // An empty literal always succeeds without taking input, and its value is the literal text
  // itself.
  if (l.size == 0) return Empty(Ok(text, s, unknown_error(s)));
  // Builds the expectation message once, before the loop, because every failure path reports it.
  Ref expect = Expect(text_of(shown(l.view())));
  for (int64_t i = 0; i < l.size; ++i) {
    // The i == in.size test comes first, so when the input is shorter than the literal, chars[i]
    // past the end is never read.
    if (i == in.size || in.chars[i] != l.data[i]) {
      // If the input ran out, there is no character to name, so the unexpected text is empty.
      Ref unexpected = SysUnExpect(i == in.size ? KT::Nil : shown_char(in.chars[i]));
      Ref error = Error(at_start(in, messages(expect, unexpected)));
      // A mismatch on the first character is Empty. After at least one matching character the
      // failure is Consumed. Example: the literal "ab" on "xb" fails Empty, but on "ax" it fails
      // Consumed, with expect "ab" and unexpected 'x'.
      return i == 0 ? Empty(error) : Consumed(error);
    }
  }
  // Steps past the whole literal in one step after every character has matched.
  Ref next = in.after(l.size);
  return Consumed(Ok(text, next, unknown_error(next)));
}

// Compares two boxed characters. char_ captures one of them in a closure.
Ref equals(Ref c, Ref x) { return KT::box_bool(KT::unbox_char(c) == KT::unbox_char(x)); }

// Unboxes the character, runs the plain test and boxes the Bool again, which is the form satisfy
// expects.
Ref class_test(bool (*test)(char32_t), Ref c) { return KT::box_bool(test(KT::unbox_char(c))); }
Ref digit_test(Ref c) { return class_test(is_digit, c); }
Ref hex_digit_test(Ref c) { return class_test(is_hex_digit, c); }
Ref letter_test(Ref c) { return class_test(is_letter, c); }
Ref alpha_num_test(Ref c) { return class_test(is_alpha_num, c); }
Ref space_test(Ref c) { return class_test(is_white, c); }

// Each named class is satisfy over its test, labelled through op_lt_query_gt. The label is the
// text that appears in errors in place of the raw character.
Ref make_digit() { return op_lt_query_gt(satisfy(RTS_FUN(digit_test)), lit("digit")); }
Ref make_hex_digit() {
  return op_lt_query_gt(satisfy(RTS_FUN(hex_digit_test)), lit("hexadecimal digit"));
}
Ref make_letter() { return op_lt_query_gt(satisfy(RTS_FUN(letter_test)), lit("letter")); }
Ref make_alpha_num() {
  return op_lt_query_gt(satisfy(RTS_FUN(alpha_num_test)), lit("letter or digit"));
}
Ref make_space() { return op_lt_query_gt(satisfy(RTS_FUN(space_test)), lit("space")); }
// Skips any number of spaces, including none, and is labelled as a whole.
Ref make_spaces() { return op_lt_query_gt(skipMany(space), lit("white space")); }
Ref make_newline() { return op_lt_query_gt(char_(Show::char_box('\n')), lit("lf new-line")); }
// Succeeds only when anyToken would fail, that is, at end of input. Show_Char lets notFollowedBy
// show a token it finds.
Ref make_eof() {
  return op_lt_query_gt(notFollowedBy(Show::Show_Char, anyToken), lit("end of input"));
}

// ---- Fast text primitives ----

Ref peek_char_run(Ref s) {
  Input in(s);
  // Never takes input and leaves the state unchanged. The value is Nothing at end of input, else
  // Just the first character.
  return Empty(
      Ok(in.size == 0 ? KB::Nothing : KB::Just(Show::char_box(in.chars[0])), s, unknown_error(s)));
}
Ref peek_char_p_run(Ref s) {
  Input in(s);
  // Like peekChar, but at end of input it fails Empty with a message instead of returning Nothing.
  if (in.size == 0) return Empty(Error(error_at(s, Message(lit("peekChar': reached EOF")))));
  return Empty(Ok(Show::char_box(in.chars[0]), s, unknown_error(s)));
}

Ref string_run(Ref text, Ref s) {
  InternalText::Chars t = InternalText::chars(text);
  Input in(s);
  // Compares the whole text at once. An empty text always matches.
  if (!std::u32string_view(in.chars, size_t(in.size)).starts_with(t.view()))
    return Empty(Error(error_at(s, Message(lit("string: Failed to match the input string")))));
  Ref next = in.after(t.size);
  // Both success and failure are Empty, even though success moves the state past the text. From
  // the outside, string never reports that it took input.
  return Empty(Ok(text, next, unknown_error(next)));
}

// The empty success over the first n characters.
Ref took(const Input& in, int64_t n) {
  // The value is the first n characters and the state is past them. With n = 0 the value is empty
  // text.
  Ref next = in.after(n);
  return Empty(Ok(in.prefix(n), next, unknown_error(next)));
}

Ref take_while_run(Ref predicate, Ref s) {
  Input in(s);
  int64_t n = 0;
  while (n < in.size && KT::unbox_bool(rts::apply(predicate, Show::char_box(in.chars[n])))) ++n;
  // Never fails: a prefix of zero characters gives empty text.
  return took(in, n);
}
Ref take_while1_run(Ref predicate, Ref s) {
  Input in(s);
  int64_t n = 0;
  while (n < in.size && KT::unbox_bool(rts::apply(predicate, Show::char_box(in.chars[n])))) ++n;
  // No first character matched, so this fails Empty with an error that carries no message.
  if (n == 0) return Empty(Error(unknown_error(s)));
  return took(in, n);
}

Ref scan_run(Ref initial, Ref step, Ref s) {
  Input in(s);
  Ref state = initial;
  int64_t n = 0;
  while (n < in.size) {
    // Gives step the current state and the boxed character, then evaluates the result to see its
    // constructor.
    Ref next = rts::eval(rts::apply(step, state, Show::char_box(in.chars[n])));
    // Anything but Just ends the scan, and the character that ended it is not taken.
    if (rts::con_number(next) != KB::Just_con) break;
    // The Just's field becomes the state for the next character. The final state is dropped,
    // because only the taken prefix is returned.
    state = KB::Just_field<0>(next);
    ++n;
  }
  return took(in, n);
}

// The digits of a list read in `base`, in 64-bit arithmetic that wraps around.
int64_t digit_value(char32_t c) {
  // The tests run from the highest range down ('a', then 'A', then '0'), so each branch sees only
  // its own letters. 'f' and 'F' give 15 and '7' gives 7. Other characters give meaningless
  // values, but the callers feed only digits that digit or hexDigit accepted.
  if (c >= U'a') return c - U'a' + 10;
  if (c >= U'A') return c - U'A' + 10;
  return c - U'0';
}
Ref read_digits(uint64_t base, Ref digits) {
  uint64_t v = 0;
  // Walks the list cell by cell, evaluating each tail, until a cell is not a cons.
  for (Ref c = rts::eval(digits); c.tag() == KT::op_colon_con;
       c = rts::eval(KT::op_colon_field<1>(c)))
    v = v * base + uint64_t(digit_value(KT::unbox_char(KT::op_colon_field<0>(c))));
  return KT::I_h(int64_t(v));
}
Ref read_decimal(Ref digits) { return read_digits(10, digits); }
Ref read_hexadecimal(Ref digits) { return read_digits(16, digits); }
// Reads at least one digit, then folds the list into a number. An empty run fails inside many1
// before read_decimal is called.
Ref make_decimal() { return Functor_Parser_fmap(RTS_FUN(read_decimal), many1(digit)); }
Ref make_hexadecimal() { return Functor_Parser_fmap(RTS_FUN(read_hexadecimal), many1(hexDigit)); }

// Constants made on first use.
constinit rts::StaticThunk digit_closure = rts::static_thunk<make_digit>();
// Each thunk runs its maker once and keeps the parser for later uses.
constinit rts::StaticThunk hexDigit_closure = rts::static_thunk<make_hex_digit>();
constinit rts::StaticThunk letter_closure = rts::static_thunk<make_letter>();
constinit rts::StaticThunk alphaNum_closure = rts::static_thunk<make_alpha_num>();
constinit rts::StaticThunk space_closure = rts::static_thunk<make_space>();
constinit rts::StaticThunk spaces_closure = rts::static_thunk<make_spaces>();
constinit rts::StaticThunk newline_closure = rts::static_thunk<make_newline>();
constinit rts::StaticThunk eof_closure = rts::static_thunk<make_eof>();
constinit rts::StaticThunk decimal_closure = rts::static_thunk<make_decimal>();
constinit rts::StaticThunk hexadecimal_closure = rts::static_thunk<make_hexadecimal>();

}  // namespace

// Captures the predicate. satisfy_run runs when the parser is given a state.
Ref satisfy(Ref predicate) { return rts::closure<satisfy_run>(predicate); }
Ref char_(Ref c) {
  // Labels the parser with the shown character, so an error expects that character by name.
  return op_lt_query_gt(satisfy(rts::closure<equals>(c)), shown_char(KT::unbox_char(c)));
}
constinit const Ref anyToken = RTS_FUN(any_token_run);
// Each exported constant refers to its thunk. The parser is built the first time the constant is
// used.
constinit const Ref digit = RTS_UNTAGGED(digit_closure);
constinit const Ref hexDigit = RTS_UNTAGGED(hexDigit_closure);
constinit const Ref letter = RTS_UNTAGGED(letter_closure);
constinit const Ref alphaNum = RTS_UNTAGGED(alphaNum_closure);
constinit const Ref space = RTS_UNTAGGED(space_closure);
constinit const Ref spaces = RTS_UNTAGGED(spaces_closure);
constinit const Ref newline = RTS_UNTAGGED(newline_closure);
constinit const Ref eof = RTS_UNTAGGED(eof_closure);
constinit const Ref decimal = RTS_UNTAGGED(decimal_closure);
constinit const Ref hexadecimal = RTS_UNTAGGED(hexadecimal_closure);

Ref literal(Ref text) { return rts::closure<literal_run>(text); }
// Packs a String into Text and parses it as a literal. This is how the IsString instance for
// Parser Text turns string literals into parsers.
Ref IsString_Parser_Text_fromString(Ref string) { return literal(InternalText::pack(string)); }
constinit const Ref IsString_Parser_Text = RTS_FUN(IsString_Parser_Text_fromString);

constinit const Ref peekChar = RTS_FUN(peek_char_run);
constinit const Ref peekChar_p = RTS_FUN(peek_char_p_run);
// Unlike literal, string never reports consumption and gives only a fixed message on failure.
Ref string(Ref text) { return rts::closure<string_run>(text); }
Ref takeWhile(Ref predicate) { return rts::closure<take_while_run>(predicate); }
Ref takeWhile1(Ref predicate) { return rts::closure<take_while1_run>(predicate); }
// Captures both the initial state and the step function. scan_run applies them over the input.
Ref scan(Ref initial, Ref step) { return rts::closure<scan_run>(initial, step); }

KIV_FUN_VALUE(satisfy);
// Holds char_ as a function value.
constinit const Ref char_closure = RTS_FUN(char_);
KIV_FUN_VALUE(literal);
KIV_FUN_VALUE(IsString_Parser_Text_fromString);
KIV_FUN_VALUE(string);
KIV_FUN_VALUE(takeWhile);
KIV_FUN_VALUE(takeWhile1);
KIV_FUN_VALUE(scan);

}  // namespace Documentation::Scrib::Parser::Monad
