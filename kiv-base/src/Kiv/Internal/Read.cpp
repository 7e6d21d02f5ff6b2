// Module Kiv.Internal.Read: the lexer, the all-parses readers of the standard types, read.
#include "Kiv/Internal/Read.hpp"

#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/Messages.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Num/Integer.hpp"
#include "Kiv/Tuple.hpp"
#include "Kiv/Types.hpp"

namespace Kiv::Internal::Read {

namespace {

using rts::Ref;

Ref char_box(uint64_t c) { return Show::char_box(c); }
Ref pair(Ref a, Ref b) { return Tuple::Tuple2(a, b); }
Ref cons(Ref x, Ref xs) { return Types::op_colon(x, xs); }

// The character at the front of s and the text after it; -1 at the end of the text.
[[gnu::always_inline]] inline int64_t next(Ref s, Ref* rest) {
  Ref e = rts::eval(s);
  if (e.tag() == Types::Nil_con) return -1;
  *rest = Types::op_colon_field<1>(e);
  return int64_t(Types::unbox_char(Types::op_colon_field<0>(e)));
}

// Text held as UTF-8 bytes that have been checked, read the way a character list is.
struct Bytes {
  const uint8_t* p;
  const uint8_t* end;
};
int64_t next(Bytes s, Bytes* rest) {
  if (s.p == s.end) return -1;
  uint8_t b = *s.p;
  size_t n = b < 0x80 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
  n = std::min(n, size_t(s.end - s.p));
  int64_t c = n == 1 ? b : b & (0x7f >> n);
  for (size_t k = 1; k < n; ++k) c = c << 6 | (s.p[k] & 0x3f);
  *rest = Bytes{s.p + n, s.end};
  return c;
}

bool is_space(int64_t c) { return c == ' ' || (c >= '\t' && c <= '\r') || c == 0xa0; }
bool is_digit(int64_t c) { return c >= '0' && c <= '9'; }
bool is_alpha(int64_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c > 0xbf; }
// Character classes of ASCII: 1 punctuation (a token alone), 2 symbol (tokens of runs).
constexpr auto kClasses = [] {
  std::array<uint8_t, 128> t{};
  for (char c : std::string_view("()[]{},;`")) t[size_t(c)] = 1;
  for (char c : std::string_view("!@#$%&*+./<=>?\\^|:-~")) t[size_t(c)] = 2;
  return t;
}();
bool is_punctuation(int64_t c) { return c >= 0 && c < 128 && kClasses[size_t(c)] == 1; }
bool is_symbol(int64_t c) { return c >= 0 && c < 128 && kClasses[size_t(c)] == 2; }
int digit_value(int64_t c, int base) {
  int v = is_digit(c)              ? int(c - '0')
          : (c >= 'a' && c <= 'f') ? int(c - 'a' + 10)
          : (c >= 'A' && c <= 'F') ? int(c - 'A' + 10)
                                   : 99;
  return v < base ? v : -1;
}

enum class Kind { Punc, Ident, Symbol, Number, Char, String };

struct Token {
  Kind kind;
  std::string text;      // the token as written, UTF-8 (short tokens stay in place)
  std::u32string value;  // the characters of a character or string literal
  std::u32string raw;    // the token as written, kept only for lex
  bool keep_raw = false;
  bool keep_digits = true;  // false: a number's text is not kept (machine integers need none)
  bool integral = true;     // a number without fraction or exponent
  int base = 10;            // 16 for 0x.., 8 for 0o..; text then holds the digits after the prefix
  uint64_t number = 0;      // the value of its digits, modulo 2^64
  Ref rest;
  bool is(Kind k, std::string_view t) const { return kind == k && text == t; }
  void add(int64_t c) {
    if (keep_raw) raw += char32_t(c);
    if (c < 0x80) {
      text += char(c);
    } else if (c < 0x800) {
      text += char(0xc0 | (c >> 6));
      text += char(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
      text += char(0xe0 | (c >> 12));
      text += char(0x80 | ((c >> 6) & 0x3f));
      text += char(0x80 | (c & 0x3f));
    } else {
      text += char(0xf0 | (c >> 18));
      text += char(0x80 | ((c >> 12) & 0x3f));
      text += char(0x80 | ((c >> 6) & 0x3f));
      text += char(0x80 | (c & 0x3f));
    }
  }
};

constexpr const char* kAsciiNames[] = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",  "VT",
    "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
    "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US",  "SP",  "DEL"};

// Reads an escape after its backslash.  Gives false for a malformed one; `empty` for "\&" and a
// gap, which stand for no character (they are allowed in strings only).
template <class Text>
bool escape(Text& s, Token& t, int64_t& out, bool& empty) {
  Text r;
  int64_t c = next(s, &r);
  empty = false;
  if (c < 0) return false;
  static constexpr std::string_view simple = "a\ab\bf\fn\nr\rt\tv\v\\\\\"\"''";
  for (size_t i = 0; i < simple.size(); i += 2)
    if (c == simple[i]) {
      t.add(c);
      out = uint8_t(simple[i + 1]);
      s = r;
      return true;
    }
  if (c == '&') {
    t.add('&');
    s = r;
    empty = true;
    return true;
  }
  if (is_space(c)) {  // a gap: white space up to a backslash
    while (c >= 0 && is_space(c)) {
      t.add(c);
      s = r;
      c = next(s, &r);
    }
    if (c != '\\') return false;
    t.add('\\');
    s = r;
    empty = true;
    return true;
  }
  if (c == '^') {
    Text r2;
    int64_t d = next(r, &r2);
    if (d < '@' || d > '_') return false;
    t.add('^');
    t.add(d);
    out = d - '@';
    s = r2;
    return true;
  }
  int base = 10;
  if (c == 'x' || c == 'o') {
    base = c == 'x' ? 16 : 8;
    t.add(c);
    s = r;
    c = next(s, &r);
    if (c < 0 || digit_value(c, base) < 0) return false;
  }
  if (digit_value(c, base) >= 0) {
    int64_t v = 0;
    while (c >= 0 && digit_value(c, base) >= 0) {
      v = v * base + digit_value(c, base);
      if (v > 0x10ffff) return false;
      t.add(c);
      s = r;
      c = next(s, &r);
    }
    out = v;
    return true;
  }
  // A control character's name, the longest that matches ("SOH" before "SO").
  int best = -1;
  size_t best_len = 0;
  for (int i = 0; i < int(std::size(kAsciiNames)); ++i) {
    std::string_view name = kAsciiNames[i];
    Text at = s;
    size_t k = 0;
    for (; k < name.size(); ++k) {
      Text u;
      if (next(at, &u) != name[k]) break;
      at = u;
    }
    if (k == name.size() && k > best_len) best = i, best_len = k;
  }
  if (best < 0) return false;
  for (size_t k = 0; k < best_len; ++k) {
    next(s, &r);
    t.add(kAsciiNames[best][k]);
    s = r;
  }
  out = best == 33 ? 127 : best;
  return true;
}

// The rest of a character or string literal after its opening quote: its characters in t.value,
// the text after the closing quote in s.  False for a malformed or unfinished literal.
template <class Text>
bool literal_body(Text& s, Token& t, int64_t quote) {
  Text r;
  int64_t c = next(s, &r);
  for (;;) {
    if (c < 0) return false;
    if (c == quote) {
      t.add(c);
      s = r;
      return true;
    }
    if (c == '\\') {
      t.add(c);
      s = r;
      int64_t v = 0;
      bool empty = false;
      if (!escape(s, t, v, empty)) return false;
      c = next(s, &r);
      if (!empty)
        t.value += char32_t(v);
      else if (quote == '\'')
        return false;
    } else {
      t.value += char32_t(c);
      t.add(c);
      s = r;
      c = next(s, &r);
    }
  }
}

// The token at the front of s, white space skipped.  False at the end or before a malformed token.
bool lex_token(Ref s, Token& t) {
  Ref r;
  int64_t c = next(s, &r);
  while (c >= 0 && is_space(c)) {
    s = r;
    c = next(s, &r);
  }
  if (c < 0) return false;
  t.text.clear();
  t.raw.clear();
  t.value.clear();
  t.integral = true;
  t.base = 10;
  auto take = [&] {
    t.add(c);
    s = r;
    c = next(s, &r);
  };
  if (is_punctuation(c)) {
    t.kind = Kind::Punc;
    take();
  } else if (is_alpha(c) || c == '_') {
    t.kind = Kind::Ident;
    while (c >= 0 && (is_alpha(c) || is_digit(c) || c == '_' || c == '\'')) take();
  } else if (is_digit(c)) {
    // The value is kept modulo 2^64 as the digits go by; the text keeps the digits too.
    t.kind = Kind::Number;
    t.number = 0;
    if (c == '0') {  // 0x1F, 0o17: hexadecimal and octal integers
      Ref r2, r3;
      int64_t x = next(r, &r2);
      int base = x == 'x' || x == 'X' ? 16 : x == 'o' || x == 'O' ? 8 : 0;
      if (base != 0 && digit_value(next(r2, &r3), base) >= 0) {
        if (t.keep_raw) t.raw += U'0', t.raw += char32_t(x);
        t.base = base;
        s = r2;
        c = next(s, &r);
        while (c >= 0 && digit_value(c, base) >= 0) {
          t.number = t.number * uint64_t(base) + uint64_t(digit_value(c, base));
          if (t.keep_digits) t.text += char(c);
          if (t.keep_raw) t.raw += char32_t(c);
          s = r;
          c = next(s, &r);
        }
        t.rest = s;
        return true;
      }
    }
    while (c >= 0 && is_digit(c)) {
      t.number = t.number * 10 + uint64_t(c - '0');
      if (t.keep_digits) t.text += char(c);
      if (t.keep_raw) t.raw += char32_t(c);
      s = r;
      c = next(s, &r);
    }
    Ref r2;
    if (c == '.' && is_digit(next(r, &r2))) {
      t.integral = false;
      take();
      while (c >= 0 && is_digit(c)) take();
    }
    if (c == 'e' || c == 'E') {
      Ref after = r, r3;
      int64_t d = next(after, &r3);
      if (d == '+' || d == '-') d = next(r3, &r3);
      if (is_digit(d)) {
        t.integral = false;
        take();
        if (c == '+' || c == '-') take();
        while (c >= 0 && is_digit(c)) take();
      }
    }
  } else if (c == '\'' || c == '"') {
    const int64_t quote = c;
    t.kind = quote == '"' ? Kind::String : Kind::Char;
    t.add(c);
    s = r;
    if (!literal_body(s, t, quote)) return false;
    if (quote == '\'' && t.value.size() != 1) return false;
  } else if (is_symbol(c)) {
    t.kind = Kind::Symbol;
    while (c >= 0 && is_symbol(c)) take();
  } else {
    return false;
  }
  t.rest = s;
  return true;
}

bool expect(Ref& s, Kind k, std::string_view text) {
  Token t;
  if (!lex_token(s, t) || !t.is(k, text)) return false;
  s = t.rest;
  return true;
}

// Whether only white space is left.
bool at_end(Ref s) {
  Ref r;
  for (int64_t c = next(s, &r); c >= 0; c = next(s, &r)) {
    if (!is_space(c)) return false;
    s = r;
  }
  return true;
}

Ref string_of(const std::u32string& v, Ref tail) {
  for (size_t i = v.size(); i-- > 0;) tail = cons(char_box(uint64_t(v[i])), tail);
  return tail;
}

// Readings of a reader (a language function of precedence and text).
Ref run(Ref reader, int64_t prec, Ref s) {
  static constinit const rts::StaticObj<1> zero{&Types::I_h_info.info, {0}};
  return rts::apply(reader, prec == 0 ? RTS_TAGGED(zero, Types::I_h_tag) : Types::I_h(prec), s);
}

// The pairs of `alts` followed by `more`.
Ref append(Ref alts, Ref more) {
  alts = rts::eval(alts);
  if (alts.tag() == Types::Nil_con) return more;
  rts::RefVector items;
  for (; alts.tag() == Types::op_colon_con; alts = rts::eval(Types::op_colon_field<1>(alts)))
    items.push_back(Types::op_colon_field<0>(alts));
  for (size_t i = items.size(); i-- > 0;) more = cons(items[i], more);
  return more;
}

Ref optional(Ref reader, Ref prec, Ref s);

/*
 * Note [Parentheses read once]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~~~~
 * A text in parentheses is read both as the reader's own parentheses and, by a reader whose
 * syntax opens with "(" (a tuple, a unit), as the start of that syntax, whose components then read
 * the same parentheses again.  Left alone, "((((...x" read as a pair reads its first component
 * once per level, each time down to the innermost: quadratic in the depth, and worse for tuples
 * of tuples.  So while parentheses are being read, the readings inside each one are kept, per
 * reader and per text, and read once.  The text is keyed by its evaluated cell, which the readers
 * share; the table keeps its keys alive, so no address is reused while it stands.  The outermost
 * parenthesis owns the table and drops it when done, whichever way it ends.
 * Deep parentheses go on on fresh native stacks, each another thread acting for the same language
 * thread (Note [Native stack budget]), so a table that gets deep is also listed under its
 * language thread's context, where a fresh stack finds it.  Shallow ones never take the lock.
 */
struct InsideKey {
  Ref reader, text;
  bool operator==(const InsideKey&) const = default;
};
struct InsideHash {
  size_t operator()(const InsideKey& k) const {
    return std::hash<rts::Word>()(k.reader.bits * 0x9e3779b97f4a7c15u ^ k.text.bits);
  }
};
struct Inside {
  std::unordered_map<InsideKey, Ref, InsideHash, std::equal_to<InsideKey>,
                     rts::TracedAllocator<std::pair<const InsideKey, Ref>>>
      readings;
  int depth = 0;
  bool listed = false;
};
constexpr int kListedDepth = 64;
thread_local Inside* inside = nullptr;
// The deep tables by language thread; made when first wanted (the library runs no initialisers)
// and never destroyed, as a thread may still be reading while the program ends.
struct Listed {
  std::mutex lock;
  std::unordered_map<const rts::Context*, Inside*> tables;
};
Listed& listed() {
  static Listed* made = new Listed;
  return *made;
}
constinit std::atomic<int> listed_count{0};

// The functions below run once per parenthesis, one inside the other, so the depth of the text
// multiplies their frames.  What a level does before or after reading its inside is kept in
// functions of its own (noinline), which hold their locals only while they run.

// The table a fresh stack's language thread listed, if any.
[[gnu::noinline]] Inside* listed_inside() {
  Listed& l = listed();
  std::lock_guard lock(l.lock);
  auto found = l.tables.find(rts::ctx());
  return found == l.tables.end() ? nullptr : found->second;
}

// This thread's table: its own, or the one its language thread listed when this is a fresh stack.
Inside* current_inside() {
  if (inside || listed_count.load(std::memory_order_acquire) == 0) return inside;
  return listed_inside();
}

[[gnu::noinline]] void list(Inside* table) {
  Listed& l = listed();
  std::lock_guard lock(l.lock);
  if (l.tables.emplace(rts::ctx(), table).second) {
    table->listed = true;
    listed_count.fetch_add(1, std::memory_order_release);
  }
}

[[gnu::noinline]] void unlist() {
  Listed& l = listed();
  std::lock_guard lock(l.lock);
  l.tables.erase(rts::ctx());
  listed_count.fetch_sub(1, std::memory_order_release);
}

// Reading inside one more parenthesis with `table` as this thread's table; the outermost level
// (`owner`) takes the table off the list at the end.
class Level {
 public:
  Level(Inside* table, bool owner)
      : table_(table), saved_(std::exchange(inside, table)), owner_(owner) {
    if (++table->depth == kListedDepth && !table->listed) list(table);
  }
  Level(const Level&) = delete;
  Level& operator=(const Level&) = delete;
  ~Level() {
    --table_->depth;
    inside = saved_;
    if (owner_ && table_->listed) unlist();
  }

 private:
  Inside* table_;
  Inside* saved_;
  bool owner_;
};

// The text after "(", when `s` opens with one after white space.
[[gnu::noinline]] bool opens(Ref s, Ref* after) {
  int64_t c = next(s, after);
  while (c >= 0 && is_space(c)) {
    s = *after;
    c = next(s, after);
  }
  return c == '(';
}

// The readings of `inner` that ")" closes, each with the text after it.
[[gnu::noinline]] Ref closed(Ref inner) {
  Ref out = Types::Nil;
  for (Ref alts = rts::eval(inner); alts.tag() == Types::op_colon_con;
       alts = rts::eval(Types::op_colon_field<1>(alts))) {
    Ref p = rts::eval(Types::op_colon_field<0>(alts));
    Ref rest = Tuple::Tuple2_field<1>(p);
    if (expect(rest, Kind::Punc, ")")) out = cons(pair(Tuple::Tuple2_field<0>(p), rest), out);
  }
  return out;
}

[[gnu::noinline]] bool known(Inside* table, const InsideKey& key, Ref* out) {
  auto found = table->readings.find(key);
  if (found == table->readings.end()) return false;
  *out = found->second;
  return true;
}

[[gnu::noinline]] void remember(Inside* table, const InsideKey& key, Ref out) {
  table->readings.emplace(key, out);
}

// The readings inside the parenthesis that `s` follows, through `table`.
Ref read_inside(Inside* table, bool owner, Ref reader, Ref s, const InsideKey& key) {
  Level level(table, owner);
  // One level of C++ recursion per parenthesis: the text decides the depth.
  Ref inner = rts::with_stack_room([&] {
    inside = table;  // the same table when this runs on a fresh stack, another thread
    return optional(reader, Types::box_int(0), s);
  });
  Ref out = closed(inner);
  remember(table, key, out);
  return out;
}

// The outermost parenthesis, which owns the table.
[[gnu::noinline]] Ref read_outermost(Ref reader, Ref s, const InsideKey& key) {
  Inside own;
  return read_inside(&own, true, reader, s, key);
}

// "(" reading ")" with the precedence reset inside.
Ref mandatory(Ref reader, Ref s) {
  Ref r;
  if (!opens(s, &r)) return Types::Nil;
  InsideKey key{reader, rts::eval(r)};
  Inside* table = current_inside();
  if (table == nullptr) return read_outermost(reader, r, key);
  Ref out;
  if (known(table, key, &out)) return out;
  return read_inside(table, false, reader, r, key);
}

Ref optional(Ref reader, Ref prec, Ref s) {
  Ref more = mandatory(reader, s);
  Ref alts = rts::apply(reader, prec, s);
  return more.tag() == Types::Nil_con ? alts : append(alts, more);
}

// ---- Readers of the standard types, without their parentheses ---------------------------------

// A natural number token's value, modulo 2^64 as the conversion from an unbounded number would.
bool natural(const Token& t, uint64_t& v) {
  if (t.kind != Kind::Number || !t.integral) return false;
  v = t.number;
  return true;
}

// A number, or "-" and a number at precedence 6 or less.
bool signed_number(int64_t prec, Ref s, uint64_t& v, Ref& rest) {
  Token t;
  t.keep_digits = false;
  if (!lex_token(s, t)) return false;
  if (t.is(Kind::Symbol, "-")) {
    if (prec > 6) return false;
    Token u;
    u.keep_digits = false;
    if (!lex_token(t.rest, u) || !natural(u, v)) return false;
    v = 0 - v;
    rest = u.rest;
    return true;
  }
  if (!natural(t, v)) return false;
  rest = t.rest;
  return true;
}

Ref int_plain(Ref p, Ref s) {
  uint64_t v;
  Ref rest;
  if (!signed_number(Types::unbox_int(p), s, v, rest)) return Types::Nil;
  return cons(pair(Types::I_h(int64_t(v)), rest), Types::Nil);
}
Ref word_plain(Ref p, Ref s) {
  uint64_t v;
  Ref rest;
  if (!signed_number(Types::unbox_int(p), s, v, rest)) return Types::Nil;
  return cons(pair(Types::W_h(v), rest), Types::Nil);
}
// An integral number token, or "-" and one at precedence 6 or less: its token and sign.
bool signed_integral(Ref p, Ref s, Token& t, bool& negative) {
  if (!lex_token(s, t)) return false;
  negative = false;
  if (t.is(Kind::Symbol, "-")) {
    if (Types::unbox_int(p) > 6) return false;
    Ref after = t.rest;
    if (!lex_token(after, t)) return false;
    negative = true;
  }
  return t.kind == Kind::Number && t.integral;
}

Ref integer_plain(Ref p, Ref s) {
  Token t;
  bool negative;
  if (!signed_integral(p, s, t, negative)) return Types::Nil;
  // Note [Digits to a magnitude] in Kiv/Num/BigNat.hpp: one conversion, subquadratic.
  Ref v = Kiv::Num::Integer::integerFromDigits(t.text, t.base);
  if (negative) v = Kiv::Num::Integer::integerNegate(v);
  return cons(pair(v, t.rest), Types::Nil);
}

// A Natural reads as an Integer that is not negative ("-0" is 0).
Ref natural_plain(Ref p, Ref s) {
  Token t;
  bool negative;
  if (!signed_integral(p, s, t, negative)) return Types::Nil;
  if (negative && t.number != 0) {
    for (char c : t.text)
      if (c != '0') return Types::Nil;
  }
  Ref v = Kiv::Num::Natural::naturalFromDigits(t.text, t.base);
  return cons(pair(v, t.rest), Types::Nil);
}

// ---- Floating point ---------------------------------------------------------------------------

// The octal digits as hexadecimal digits of the same number.
std::string octal_as_hex(const std::string& octal) {
  std::string bits;
  for (char c : octal)
    for (int b = 2; b >= 0; --b) bits += char('0' + ((c - '0') >> b & 1));
  bits.insert(0, (4 - bits.size() % 4) % 4, '0');
  std::string hex;
  for (size_t i = 0; i < bits.size(); i += 4)
    hex += "0123456789abcdef"[(bits[i] - '0') << 3 | (bits[i + 1] - '0') << 2 |
                              (bits[i + 2] - '0') << 1 | (bits[i + 3] - '0')];
  return hex;
}

// The value of a number token, correctly rounded to F: a decimal with fraction and exponent, or
// a hexadecimal or octal integer.  Past the largest finite value it is infinite, below the
// smallest subnormal zero.
template <class F>
F floating_of(const Token& t) {
  std::string hex = t.base == 8 ? octal_as_hex(t.text) : t.text;
  const char* first = t.base == 10 ? t.text.data() : hex.data();
  const char* last = first + (t.base == 10 ? t.text.size() : hex.size());
  F v{};
  auto [end, ec] = std::from_chars(
      first, last, v, t.base == 10 ? std::chars_format::general : std::chars_format::hex);
  if (ec == std::errc::result_out_of_range) {
    // Too large or too small for F: which, by where the first nonzero digit stands.
    std::string_view text(first, size_t(last - first));
    size_t e = text.find_first_of("eE");
    std::string_view mant = text.substr(0, e), frac;
    int64_t exp10 = 0;
    if (e != std::string_view::npos) {
      std::string_view digits = text.substr(e + 1);
      bool neg = !digits.empty() && digits[0] == '-';
      if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
      for (char c : digits) {
        exp10 = exp10 * 10 + (c - '0');
        if (exp10 > (int64_t(1) << 40)) break;
      }
      if (neg) exp10 = -exp10;
    }
    if (t.base != 10) return std::numeric_limits<F>::infinity();
    size_t dot = mant.find('.');
    std::string_view whole = mant.substr(0, dot);
    size_t lead = whole.find_first_not_of('0');
    int64_t magnitude;  // the decimal exponent of the first nonzero digit
    if (lead != std::string_view::npos) {
      magnitude = int64_t(whole.size() - lead - 1);
    } else {
      frac = dot == std::string_view::npos ? std::string_view() : mant.substr(dot + 1);
      size_t nz = frac.find_first_not_of('0');
      if (nz == std::string_view::npos) return F(0);
      magnitude = -int64_t(nz) - 1;
    }
    return magnitude + exp10 > 0 ? std::numeric_limits<F>::infinity() : F(0);
  }
  if (ec != std::errc() || end != last) return std::numeric_limits<F>::quiet_NaN();
  return v;
}

// A floating-point number: a number token, NaN or Infinity, each after "-" at precedence 6 or
// less.
template <class F>
bool floating(Ref p, Ref s, F& v, Ref& rest) {
  Token t;
  if (!lex_token(s, t)) return false;
  bool negative = false;
  if (t.is(Kind::Symbol, "-")) {
    if (Types::unbox_int(p) > 6) return false;
    Ref after = t.rest;
    if (!lex_token(after, t)) return false;
    negative = true;
  }
  if (t.kind == Kind::Number)
    v = floating_of<F>(t);
  else if (t.is(Kind::Ident, "NaN"))
    v = std::numeric_limits<F>::quiet_NaN();
  else if (t.is(Kind::Ident, "Infinity"))
    v = std::numeric_limits<F>::infinity();
  else
    return false;
  if (negative) v = -v;
  rest = t.rest;
  return true;
}

Ref double_plain(Ref p, Ref s) {
  double v;
  Ref rest;
  if (!floating(p, s, v, rest)) return Types::Nil;
  return cons(pair(Types::D_h(v), rest), Types::Nil);
}
Ref float_plain(Ref p, Ref s) {
  float v;
  Ref rest;
  if (!floating(p, s, v, rest)) return Types::Nil;
  return cons(pair(Types::F_h(v), rest), Types::Nil);
}

Ref char_plain(Ref, Ref s) {
  Token t;
  if (!lex_token(s, t) || t.kind != Kind::Char) return Types::Nil;
  return cons(pair(Types::C_h(uint64_t(t.value[0])), t.rest), Types::Nil);
}
Ref bool_plain(Ref, Ref s) {
  Token t;
  if (!lex_token(s, t)) return Types::Nil;
  if (t.is(Kind::Ident, "True")) return cons(pair(Types::True, t.rest), Types::Nil);
  if (t.is(Kind::Ident, "False")) return cons(pair(Types::False, t.rest), Types::Nil);
  return Types::Nil;
}
Ref unit_plain(Ref, Ref s) {
  if (!expect(s, Kind::Punc, "(") || !expect(s, Kind::Punc, ")")) return Types::Nil;
  return cons(pair(Tuple::Unit, s), Types::Nil);
}
Ref string_plain(Ref, Ref s) {
  Token t;
  if (!lex_token(s, t) || t.kind != Kind::String) return Types::Nil;
  return cons(pair(string_of(t.value, Types::Nil), t.rest), Types::Nil);
}

// The elements after "[" or ",": every way to read them up to "]", values so far in `values`.
void list_items(Ref elem, Ref s, rts::RefVector& values, Ref& out) {
  for (;;) {
    Ref alts = rts::eval(run(elem, 0, s));
    if (alts.tag() == Types::Nil_con) return;
    Ref more = rts::eval(Types::op_colon_field<1>(alts));
    if (more.tag() == Types::op_colon_con) {  // several readings of the element: follow each
      for (; alts.tag() == Types::op_colon_con; alts = rts::eval(Types::op_colon_field<1>(alts))) {
        Ref p = rts::eval(Types::op_colon_field<0>(alts));
        Ref r = Tuple::Tuple2_field<1>(p);
        values.push_back(Tuple::Tuple2_field<0>(p));
        Token t;
        if (lex_token(r, t)) {
          if (t.is(Kind::Punc, "]")) {
            Ref xs = Types::Nil;
            for (size_t i = values.size(); i-- > 0;) xs = cons(values[i], xs);
            out = cons(pair(xs, t.rest), out);
          } else if (t.is(Kind::Punc, ",")) {
            rts::with_stack_room([&] { list_items(elem, t.rest, values, out); });
          }
        }
        values.pop_back();
      }
      return;
    }
    Ref p = rts::eval(Types::op_colon_field<0>(alts));
    values.push_back(Tuple::Tuple2_field<0>(p));
    Token t;
    if (!lex_token(Tuple::Tuple2_field<1>(p), t)) return;
    if (t.is(Kind::Punc, "]")) {
      Ref xs = Types::Nil;
      for (size_t i = values.size(); i-- > 0;) xs = cons(values[i], xs);
      out = cons(pair(xs, t.rest), out);
      return;
    }
    if (!t.is(Kind::Punc, ",")) return;
    s = t.rest;
  }
}

Ref list_plain(Ref elem, Ref, Ref s) {
  if (!expect(s, Kind::Punc, "[")) return Types::Nil;
  Token t;
  if (lex_token(s, t) && t.is(Kind::Punc, "]")) return cons(pair(Types::Nil, t.rest), Types::Nil);
  rts::RefVector values;
  Ref out = Types::Nil;
  list_items(elem, s, values, out);
  return out;
}

Ref tuple2_plain(Ref a, Ref b, Ref, Ref s) {
  if (!expect(s, Kind::Punc, "(")) return Types::Nil;
  Ref out = Types::Nil;
  for (Ref xs = rts::eval(run(a, 0, s)); xs.tag() == Types::op_colon_con;
       xs = rts::eval(Types::op_colon_field<1>(xs))) {
    Ref px = rts::eval(Types::op_colon_field<0>(xs));
    Ref r = Tuple::Tuple2_field<1>(px);
    if (!expect(r, Kind::Punc, ",")) continue;
    for (Ref ys = rts::eval(run(b, 0, r)); ys.tag() == Types::op_colon_con;
         ys = rts::eval(Types::op_colon_field<1>(ys))) {
      Ref py = rts::eval(Types::op_colon_field<0>(ys));
      Ref r2 = Tuple::Tuple2_field<1>(py);
      if (expect(r2, Kind::Punc, ")"))
        out = cons(pair(pair(Tuple::Tuple2_field<0>(px), Tuple::Tuple2_field<0>(py)), r2), out);
    }
  }
  return out;
}

// ---- The machine integers' fast way ------------------------------------------------------------

// A text that is white space, then decimal digits (not a "0x" or "0o" prefix before a digit of its
// base) not followed by a fraction or an exponent, with a "-" token and white space before them at
// precedence 6 or less: its value modulo 2^64 and the text after the digits, read from the same
// characters the lexer would look at, without a token.  False for any other text (parentheses,
// another base, a fraction, no number), which goes the general way.
bool plain_decimal(Ref s, int64_t prec, uint64_t& v, Ref& rest) {
  Ref r;
  int64_t c = next(s, &r);
  while (c >= 0 && is_space(c)) {
    s = r;
    c = next(s, &r);
  }
  bool negative = false;
  if (c == '-' && prec <= 6) {
    s = r;
    c = next(s, &r);
    if (is_symbol(c)) return false;  // a longer symbol than "-"
    while (c >= 0 && is_space(c)) {
      s = r;
      c = next(s, &r);
    }
    negative = true;
  }
  if (!is_digit(c)) return false;
  if (c == '0') {
    Ref r2, r3;
    int64_t x = next(r, &r2);
    int base = x == 'x' || x == 'X' ? 16 : x == 'o' || x == 'O' ? 8 : 0;
    if (base != 0 && digit_value(next(r2, &r3), base) >= 0) return false;
  }
  v = 0;
  while (c >= 0 && is_digit(c)) {
    v = v * 10 + uint64_t(c - '0');
    s = r;
    c = next(s, &r);
  }
  Ref r2;
  if (c == '.' && is_digit(next(r, &r2))) return false;
  if (c == 'e' || c == 'E') {
    Ref r3;
    int64_t d = next(r, &r3);
    if (d == '+' || d == '-') d = next(r3, &r3);
    if (is_digit(d)) return false;
  }
  if (negative) v = 0 - v;
  rest = s;
  return true;
}

Ref int_box(uint64_t v) { return Types::box_int(int64_t(v)); }
Ref word_box(uint64_t v) { return Types::W_h(v); }

// readsPrec of Int and Word: the one reading of a plain decimal text at once, else the readers
// with their parentheses.
template <Ref (*Plain)(Ref, Ref), Ref (*Box)(uint64_t)>
Ref machine_reads_prec(Ref p, Ref s);

// ---- Records ------------------------------------------------------------------------------------

template <Ref (*Plain)(Ref, Ref)>
Ref reads_prec(Ref p, Ref s) {
  // read_parens, with the reader outside parentheses called directly.
  Ref more = mandatory(RTS_FUN(Plain), s);
  Ref alts = Plain(p, s);
  return more.tag() == Types::Nil_con ? alts : append(alts, more);
}
template <Ref (*Plain)(Ref, Ref)>
Ref read_list(Ref s) {
  return read_parens(rts::closure<list_plain>(RTS_FUN(&reads_prec<Plain>)), Types::I_h(0), s);
}
template <Ref (*Plain)(Ref, Ref)>
Ref read_list_prec(Ref, Ref s) {
  return read_list<Plain>(s);
}
template <Ref (*Plain)(Ref, Ref), Ref (*Box)(uint64_t)>
Ref machine_reads_prec(Ref p, Ref s) {
  uint64_t v;
  Ref rest;
  if (plain_decimal(s, Types::unbox_int(p), v, rest)) {
    Ref reading = Tuple::Tuple2(Box(v), rest);
    return rts::construct(&Types::op_colon_info.info, Types::op_colon_con, reading, Types::Nil);
  }
  return reads_prec<Plain>(p, s);
}
Ref int_reads_prec(Ref p, Ref s) { return machine_reads_prec<int_plain, int_box>(p, s); }
Ref word_reads_prec(Ref p, Ref s) { return machine_reads_prec<word_plain, word_box>(p, s); }
#define KIV_READ_RECORD(name, plain)                                                      \
  KIV_STATIC_RECORD(name, C_Read, 4, KIV_F(&reads_prec<plain>), KIV_F(&read_list<plain>), \
                    KIV_F(&reads_prec<plain>), KIV_F(&read_list_prec<plain>))

// Characters read as a list either way: a string literal or the list of character literals.
Ref char_read_list(Ref s) {
  Ref zero = Types::I_h(0);
  return append(read_parens(RTS_FUN(string_plain), zero, s),
                read_parens(rts::closure<list_plain>(RTS_FUN(&reads_prec<char_plain>)), zero, s));
}
Ref char_read_list_prec(Ref, Ref s) { return char_read_list(s); }
Ref string_reads_prec(Ref, Ref s) { return char_read_list(s); }
Ref string_read_list(Ref s) {
  return read_parens(rts::closure<list_plain>(RTS_FUN(string_reads_prec)), Types::I_h(0), s);
}
Ref string_read_list_prec(Ref, Ref s) { return string_read_list(s); }

// Records over the records of components: readsPrec of the element type is its field 0.
Ref generic_reads_prec(Ref plain, Ref p, Ref s) { return read_parens(plain, p, s); }
Ref generic_read_list(Ref self_reads_prec, Ref s) {
  return read_parens(rts::closure<list_plain>(self_reads_prec), Types::I_h(0), s);
}
Ref generic_read_list_prec(Ref self_reads_prec, Ref, Ref s) {
  return generic_read_list(self_reads_prec, s);
}
Ref record_of_plain(Ref plain) {
  Ref rp = rts::closure<generic_reads_prec>(plain);
  return C_Read(rp, rts::closure<generic_read_list>(rp), rp,
                rts::closure<generic_read_list_prec>(rp));
}

Ref list_of_record(Ref a, Ref, Ref s) { return rts::apply(readList(a), s); }

}  // namespace

KIV_STATIC_RECORD(Read_Int, C_Read, 4, KIV_F(int_reads_prec), KIV_F(&read_list<int_plain>),
                  KIV_F(int_reads_prec), KIV_F(&read_list_prec<int_plain>));
KIV_STATIC_RECORD(Read_Word, C_Read, 4, KIV_F(word_reads_prec), KIV_F(&read_list<word_plain>),
                  KIV_F(word_reads_prec), KIV_F(&read_list_prec<word_plain>));
KIV_READ_RECORD(Read_Integer, integer_plain);
KIV_READ_RECORD(Read_Natural, natural_plain);
KIV_READ_RECORD(Read_Double, double_plain);
KIV_READ_RECORD(Read_Float, float_plain);
KIV_READ_RECORD(Read_Bool, bool_plain);
KIV_READ_RECORD(Read_Unit, unit_plain);
KIV_STATIC_RECORD(Read_Char, C_Read, 4, KIV_F(&reads_prec<char_plain>), KIV_F(char_read_list),
                  KIV_F(&reads_prec<char_plain>), KIV_F(char_read_list_prec));
KIV_STATIC_RECORD(Read_List_Char, C_Read, 4, KIV_F(string_reads_prec), KIV_F(string_read_list),
                  KIV_F(string_reads_prec), KIV_F(string_read_list_prec));

rts::Ref Read_List(rts::Ref a) {
  // A list reads as the element type's list form, whatever the precedence.
  Ref rp = rts::closure<list_of_record>(a);
  return C_Read(rp, rts::closure<generic_read_list>(rp), rp,
                rts::closure<generic_read_list_prec>(rp));
}
rts::Ref Read_Tuple2(rts::Ref a, rts::Ref b) {
  return record_of_plain(rts::closure<tuple2_plain>(readsPrec(a), readsPrec(b)));
}
constinit const rts::Ref Read_List_closure = RTS_FUN(Read_List);
constinit const rts::Ref Read_Tuple2_closure = RTS_FUN(Read_Tuple2);

rts::Ref read_parens(rts::Ref reader, rts::Ref prec, rts::Ref s) {
  return optional(reader, prec, s);
}

const uint8_t* string_literal(const uint8_t* text, const uint8_t* end, std::u32string& value) {
  if (text == end || *text != '"') return nullptr;
  Bytes s{text + 1, end};
  Token t;
  if (!literal_body(s, t, '"')) return nullptr;
  value = std::move(t.value);
  return s.p;
}

rts::Ref lex(rts::Ref s) {
  Token t;
  t.keep_raw = true;
  if (!lex_token(s, t)) return Types::Nil;
  return cons(pair(string_of(t.raw, Types::Nil), t.rest), Types::Nil);
}
constinit const rts::Ref lex_closure = RTS_FUN(lex);

rts::Ref reads(rts::Ref record, rts::Ref s) { return run(readsPrec(record), 0, s); }

rts::Ref read(rts::Ref record, rts::Ref s) {
  Ref found{};
  int count = 0;
  for (Ref alts = rts::eval(reads(record, s)); alts.tag() == Types::op_colon_con;
       alts = rts::eval(Types::op_colon_field<1>(alts))) {
    Ref p = rts::eval(Types::op_colon_field<0>(alts));
    if (at_end(Tuple::Tuple2_field<1>(p))) {
      found = Tuple::Tuple2_field<0>(p);
      ++count;
    }
  }
  if (count == 0) Exception::raise_error_without_stack(Messages::kReadNoParse);
  if (count > 1) Exception::raise_error_without_stack(Messages::kReadAmbiguous);
  return rts::eval(found);
}
constinit const rts::Ref reads_closure = RTS_FUN(reads);
constinit const rts::Ref read_closure = RTS_FUN(read);

namespace {

// A name as the text writes it in prefix position: an identifier, or an operator in parentheses.
bool expect_name(Ref& s, const char* name) {
  if (is_alpha(uint8_t(name[0])) || name[0] == '_') return expect(s, Kind::Ident, name);
  return expect(s, Kind::Punc, "(") && expect(s, Kind::Symbol, name) && expect(s, Kind::Punc, ")");
}

// The fields from number i on: every way to read them, values so far in `values`.
void record_fields(const char* const* fields, const Ref* readers, unsigned n, unsigned i,
                   Ref (*build)(const Ref*), Ref s, rts::RefVector& values, Ref& out) {
  if (i == n) {
    if (expect(s, Kind::Punc, "}")) out = cons(pair(build(values.data()), s), out);
    return;
  }
  if (i > 0 && !expect(s, Kind::Punc, ",")) return;
  if (!expect_name(s, fields[i]) || !expect(s, Kind::Symbol, "=")) return;
  for (Ref alts = rts::eval(run(readsPrec(readers[i]), 0, s)); alts.tag() == Types::op_colon_con;
       alts = rts::eval(Types::op_colon_field<1>(alts))) {
    Ref p = rts::eval(Types::op_colon_field<0>(alts));
    values.push_back(Tuple::Tuple2_field<0>(p));
    record_fields(fields, readers, n, i + 1, build, Tuple::Tuple2_field<1>(p), values, out);
    values.pop_back();
  }
}

}  // namespace

rts::Ref read_record(const char* con, const char* const* fields, const rts::Ref* readers,
                     unsigned n, rts::Ref (*build)(const rts::Ref* values), int64_t prec,
                     rts::Ref s) {
  if (prec > 11) return Types::Nil;
  if (!expect_name(s, con) || !expect(s, Kind::Punc, "{")) return Types::Nil;
  rts::RefVector values;
  Ref out = Types::Nil;
  record_fields(fields, readers, n, 0, build, s, values, out);
  return out;
}

namespace {

void prefix_fields(const Ref* readers, unsigned n, unsigned i, Ref (*build)(const Ref*), Ref s,
                   rts::RefVector& values, Ref& out) {
  if (i == n) {
    out = cons(pair(build(values.data()), s), out);
    return;
  }
  for (Ref alts = rts::eval(run(readsPrec(readers[i]), 11, s)); alts.tag() == Types::op_colon_con;
       alts = rts::eval(Types::op_colon_field<1>(alts))) {
    Ref p = rts::eval(Types::op_colon_field<0>(alts));
    values.push_back(Tuple::Tuple2_field<0>(p));
    prefix_fields(readers, n, i + 1, build, Tuple::Tuple2_field<1>(p), values, out);
    values.pop_back();
  }
}

}  // namespace

rts::Ref read_prefix(const char* con, const rts::Ref* readers, unsigned n,
                     rts::Ref (*build)(const rts::Ref* values), int64_t prec, rts::Ref s) {
  if (n > 0 && prec > 10) return Types::Nil;
  if (!expect_name(s, con)) return Types::Nil;
  rts::RefVector values;
  Ref out = Types::Nil;
  prefix_fields(readers, n, 0, build, s, values, out);
  return out;
}

rts::Ref read_infix(const char* op, const rts::Ref* readers,
                    rts::Ref (*build)(const rts::Ref* values), int64_t fixity, int64_t prec,
                    rts::Ref s) {
  if (prec > fixity) return Types::Nil;
  Ref out = Types::Nil;
  for (Ref xs = rts::eval(run(readsPrec(readers[0]), fixity + 1, s));
       xs.tag() == Types::op_colon_con; xs = rts::eval(Types::op_colon_field<1>(xs))) {
    Ref px = rts::eval(Types::op_colon_field<0>(xs));
    Ref r = Tuple::Tuple2_field<1>(px);
    if (!expect(r, Kind::Symbol, op)) continue;
    for (Ref ys = rts::eval(run(readsPrec(readers[1]), fixity + 1, r));
         ys.tag() == Types::op_colon_con; ys = rts::eval(Types::op_colon_field<1>(ys))) {
      Ref py = rts::eval(Types::op_colon_field<0>(ys));
      const Ref values[] = {Tuple::Tuple2_field<0>(px), Tuple::Tuple2_field<0>(py)};
      out = cons(pair(build(values), Tuple::Tuple2_field<1>(py)), out);
    }
  }
  return out;
}

rts::Ref read_either(rts::Ref alts, rts::Ref more) { return append(alts, more); }

rts::Ref read_list_of(rts::Ref reads_prec, rts::Ref s) { return generic_read_list(reads_prec, s); }

}  // namespace Kiv::Internal::Read
