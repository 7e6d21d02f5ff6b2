// The coverage files read from their bytes: the whole file, and the steps of a reader of the text
// the writers write (Note [Reading the coverage files]).
#pragma once

#include <cstdint>
#include <string_view>

#include "kiv/kiv.hpp"
#include "rts/rts.hpp"

namespace Trace::Tally::scan {

/*
 * Note [Reading the coverage files]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~
 * The .tix and .mix readers mean the derived reader's reading of the decoded text, which builds a
 * character list of the whole file, tokens, and every alternative reading: tens of times the
 * file's size.  So each first parses the bytes itself, building the record directly, and hands the
 * text to the derived reader only when this parse declines; the derived reader then decides,
 * errors included.  A step declines on anything it is not sure of (a number in another base, a
 * name written as a list of characters, a byte past ASCII where white space or a word would end,
 * a span in any form but the written one), never on a guess that could differ from the derived
 * reading; the tests hold the two to the same results.
 *
 * What the fast parse takes: white space between tokens; escapes in string literals, decoded by
 * the lexer's own code (Kiv::Internal::Read::string_literal); any number of parentheses around a
 * record, a field or a list item, counted as they open and matched as they close in one loop, so
 * that a file of ten million parentheses reads in linear time and constant native stack (the
 * derived reader recurses once per parenthesis); a "-" before a number where the precedence
 * allows one.
 */

/// The whole file, checked to be UTF-8, in a byte array.  Failures are the IOExceptions of
/// readFileUtf8: opening, reading, decoding.  A FIFO or a slow device is waited for as a handle
/// waits, so a kill reaches the wait; the file is closed however the call ends.
rts::Ref read_utf8_bytes(rts::Ref path);

/// The steps of a parse over checked UTF-8 bytes.  Each gives false where the text is not what it
/// reads or where it is unsure; the caller then hands the whole text to the derived reader.
class Scanner {
 public:
  Scanner(const uint8_t* p, size_t n) : p_(p), end_(p + n) {}

  /// Skips white space (ASCII white space; a no-break space is left for the derived reader).
  void spaces() {
    while (p_ != end_ && is_space(*p_)) ++p_;
  }
  /// Only white space is left.
  bool at_end() {
    spaces();
    return p_ == end_;
  }
  bool at(char c) const { return p_ != end_ && *p_ == uint8_t(c); }
  /// `c` after white space, taken.
  bool punctuation(char c) {
    spaces();
    if (!at(c)) return false;
    ++p_;
    return true;
  }
  /// The identifier `w` after white space, ending where the lexer would end it.
  bool word(std::string_view w);
  /// Opening parentheses after white space, however many: their count; `after_last`, when given,
  /// gets the position just after the last of them (before any white space that follows).
  size_t opens(const uint8_t** after_last = nullptr);
  /// `n` closing parentheses, each after white space.
  bool closes(size_t n);
  /// An Int read at precedence `prec` (its parentheses, a sign where the precedence allows one),
  /// modulo 2^64 as the reader keeps it.
  bool int_value(int64_t prec, uint64_t& v);
  /// An Integer read at precedence 0, as an item of a list.
  bool integer(rts::Ref& out);
  /// A String field: a literal in any parentheses.
  bool string(rts::Ref& out);
  /// A Bool field.
  bool boolean(rts::Ref& out);
  /// The "[" of a list field, after any parentheses; its count for list_end.
  bool list_start(size_t& parens);
  /// The items of a list whose "[" list_start read, up to and with its "]" and parentheses; `item`
  /// reads one into a Ref.
  template <class Item>
  bool list_items(rts::Ref& out, size_t parens, Item item);

  const uint8_t* position() const { return p_; }
  void move_to(const uint8_t* p) { p_ = p; }
  const uint8_t* end() const { return end_; }
  std::string_view rest() const {
    return std::string_view(reinterpret_cast<const char*>(p_), size_t(end_ - p_));
  }

  static bool is_space(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
  /// The characters a run of symbols is made of.
  static bool is_symbol(uint8_t c);

 private:
  // What may follow a number or a word for it to end there in the lexer's eyes.
  bool boundary() const;
  // Decimal digits and where they are; false when none, or when the lexer would read on (a
  // fraction, an exponent, another base, letters).
  bool digits(const uint8_t*& first);
  bool sign(int64_t prec, bool& negative);

  const uint8_t* p_;
  const uint8_t* end_;
};

template <class Item>
bool Scanner::list_items(rts::Ref& out, size_t parens, Item item) {
  kiv::ListBuilder items;
  if (!punctuation(']')) {
    for (;;) {
      rts::Ref x;
      if (!item(x)) return false;
      items.push(x);
      if (punctuation(',')) continue;
      if (punctuation(']')) break;
      return false;
    }
  }
  if (!closes(parens)) return false;
  out = items.finish();
  return true;
}

}  // namespace Trace::Tally::scan
