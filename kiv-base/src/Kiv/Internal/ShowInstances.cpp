// Module Kiv.Internal.Show: the textual forms of the standard types.
#include <gmp.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "Kiv/CString.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Derived.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Internal/Types.hpp"
#include "Kiv/Num/BigNat.hpp"
#include "Kiv/Num/Integer.hpp"
#include "Kiv/Num/WordArray.hpp"
#include "Kiv/Tuple.hpp"

namespace Kiv::Internal::Show {

namespace KT = ::Kiv::Types;

// KIV_BOX builds a static Char box with payload n. KIV_BOX8 and KIV_BOX64 expand 8 and 64
// consecutive ones, so the two KIV_BOX64 calls fill the 128 entries with code points 0..127 in
// index order.
#define KIV_BOX(n)            \
  {                           \
    &KT::C_h_info.info, { n } \
  }
#define KIV_BOX8(n)                                                                           \
  KIV_BOX(n), KIV_BOX(n + 1), KIV_BOX(n + 2), KIV_BOX(n + 3), KIV_BOX(n + 4), KIV_BOX(n + 5), \
      KIV_BOX(n + 6), KIV_BOX(n + 7)
#define KIV_BOX64(n)                                                                  \
  KIV_BOX8(n), KIV_BOX8(n + 8), KIV_BOX8(n + 16), KIV_BOX8(n + 24), KIV_BOX8(n + 32), \
      KIV_BOX8(n + 40), KIV_BOX8(n + 48), KIV_BOX8(n + 56)
// char_box indexes this table by code point, so entry c must hold the box of c.
constinit const rts::StaticObj<1> ascii_chars[128] = {KIV_BOX64(0), KIV_BOX64(64)};
#undef KIV_BOX64
#undef KIV_BOX8
#undef KIV_BOX

namespace {

using rts::Ref;

// Because cons goes through char_box, ASCII characters share the static boxes and only the list
// cell is allocated.
Ref cons(uint64_t c, Ref s) { return KT::op_colon(char_box(c), s); }
using CString::lit_append;
// The raw word of any machine number's box (Int8 ... Word64, Float, Double, Ptr).
uint64_t raw_of(Ref box) { return Derived::unbox<uint64_t>(box); }
using KT::unbox_int;

}  // namespace

// Without parentheses, this is shows applied to s. With them, ')' goes onto s first, and the inner
// application is suspended under '(' so the first character is available before the inner text is
// computed.
rts::Ref show_paren(bool paren, rts::Ref shows, rts::Ref s) {
  if (!paren) return rts::apply(shows, s);
  return cons('(', rts::suspend_apply(shows, cons(')', s)));
}

rts::Ref shows(rts::Ref record, rts::Ref x, rts::Ref s) {
  // Precedence 0 is a static Int box, so shows allocates nothing for it.
  static constinit const rts::StaticObj<1> zero{&KT::I_h_info.info, {0}};
  return rts::apply(showsPrec(record), RTS_TAGGED(zero, KT::I_h_tag), x, s);
}

// This is the digit loop of show_int_append without the sign. The do-while gives "0" for 0.
rts::Ref show_word_append(uint64_t m, rts::Ref tail) {
  rts::Ref out = tail;
  do {
    out = cons('0' + m % 10, out);
    m /= 10;
  } while (m != 0);
  return out;
}

namespace {

// The digits of a finite, positive x, shortest that read back exactly, and the exponent e with
// x = 0.d1d2.. * 10^e.
template <class F>
int shortest_digits(F x, char* digits, int* count) {
  char buf[64];
  // Scientific to_chars with no precision gives the shortest digits that read back exactly. The
  // loop keeps only the digit characters before 'e', dropping the point.
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  int n = 0, e = 0;
  const char* p = buf;
  for (; p < r.ptr && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits[n++] = *p;
  // from_chars does not accept a leading '+', so it is stepped over; a '-' is parsed along with
  // the number.
  std::from_chars(p + 1 + (p[1] == '+'), r.ptr, e);
  while (n > 1 && digits[n - 1] == '0') --n;
  *count = n;
  // For example, 125.0 prints as 1.25e+02, which gives digits 125 and returns 3, since 125 = 0.125
  // × 10^3. Trailing zeros were stripped first, keeping at least one digit.
  return e + 1;
}

// The text of a finite non-negative number: fixed between 0.1 and 10^7, otherwise the scientific
// form with one digit before the point.
template <class F>
rts::Ref show_magnitude(F x, Ref tail) {
  // Zero is handled here because shortest_digits expects a positive number.
  if (x == 0) return lit_append("0.0", tail);
  char d[32];
  int n = 0;
  int e = shortest_digits(x, d, &n);
  char out[64];
  int k = 0;
  // An e in 0..7 means 0.1 <= x < 10^7, which is written in fixed form. With digits 125: e = 0
  // gives 0.125, e = 1 gives 1.25, e = 3 gives 125.0 (a '0' is added when no digit follows the
  // point), and e = 5 gives 12500.0.
  if (e >= 0 && e <= 7) {
    if (e == 0) {
      out[k++] = '0';
      out[k++] = '.';
      for (int i = 0; i < n; ++i) out[k++] = d[i];
    } else {
      for (int i = 0; i < e; ++i) out[k++] = i < n ? d[i] : '0';
      out[k++] = '.';
      if (n <= e) out[k++] = '0';
      for (int i = e; i < n; ++i) out[k++] = d[i];
    }
  } else {
    // Outside that range, the text is one digit, the point, the remaining digits (or 0), and then
    // e - 1 as the exponent. For example, 0.01 gives digit 1 and e = -1, so the text is 1.0e-2.
    out[k++] = d[0];
    out[k++] = '.';
    if (n == 1) out[k++] = '0';
    for (int i = 1; i < n; ++i) out[k++] = d[i];
    out[k++] = 'e';
    auto r = std::to_chars(out + k, out + sizeof out, e - 1);
    k = int(r.ptr - out);
  }
  // The ASCII buffer is consed onto tail from its end.
  for (int i = k; i-- > 0;) tail = cons(uint8_t(out[i]), tail);
  return tail;
}

template <class F>
rts::Ref show_floating(int64_t prec, F x, Ref tail) {
  // NaN is written with no sign or parentheses. signbit sends negative zero and negative infinity
  // to the negative branch, so they get a '-'.
  if (std::isnan(x)) return lit_append("NaN", tail);
  if (!std::signbit(x))
    return std::isinf(x) ? lit_append("Infinity", tail) : show_magnitude(x, tail);
  bool paren = prec > 6;
  // ')' must go onto tail before the magnitude is built in front of it, and '(' is added last.
  if (paren) tail = cons(')', tail);
  tail = cons('-', std::isinf(x) ? lit_append("Infinity", tail) : show_magnitude(-x, tail));
  return paren ? cons('(', tail) : tail;
}

}  // namespace

rts::Ref show_double_append(int64_t prec, double x, rts::Ref tail) {
  return show_floating(prec, x, tail);
}
rts::Ref show_float_append(int64_t prec, float x, rts::Ref tail) {
  return show_floating(prec, x, tail);
}

// ---- Characters and strings ---------------------------------------------------------------------

namespace {

constexpr const char* kControlNames[] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "a",
                                         "b",   "t",   "n",   "v",   "f",   "r",   "SO",  "SI",
                                         "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                         "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

// s, with "\&" in front when its first character satisfies the test: an escape followed by a
// character that would otherwise continue it.
template <bool (*Test)(uint64_t)>
Ref protect(Ref s) {
  Ref e = rts::eval(s);
  if (e.tag() == KT::op_colon_con && Test(KT::unbox_char(KT::op_colon_field<0>(e))))
    return lit_append("\\&", s);
  return s;
}
bool is_digit(uint64_t c) { return c >= '0' && c <= '9'; }
bool is_h(uint64_t c) { return c == 'H'; }

Ref show_lit_char(uint64_t c, Ref s) {
  if (c > 127) return cons('\\', show_word_append(c, rts::thunk<protect<is_digit>>(s)));
  if (c == 127) return lit_append("\\DEL", s);
  if (c == '\\') return lit_append("\\\\", s);
  if (c >= ' ') return cons(c, s);
  if (c == 14) return lit_append("\\SO", rts::thunk<protect<is_h>>(s));
  return cons('\\', lit_append(kControlNames[c], s));
}

Ref show_lit_string_rest(Ref str, Ref s) {
  Ref e = rts::eval(str);
  if (e.tag() == KT::Nil_con) return s;
  uint64_t c = KT::unbox_char(KT::op_colon_field<0>(e));
  Ref rest = rts::thunk<show_lit_string_rest>(KT::op_colon_field<1>(e), s);
  if (c == '"') return lit_append("\\\"", rest);
  return show_lit_char(c, rest);
}

}  // namespace

rts::Ref showLitChar(rts::Ref c, rts::Ref s) { return show_lit_char(KT::unbox_char(c), s); }
rts::Ref showLitString(rts::Ref str, rts::Ref s) { return show_lit_string_rest(str, s); }
constinit const rts::Ref showLitChar_closure = RTS_FUN(showLitChar);
constinit const rts::Ref showLitString_closure = RTS_FUN(showLitString);

// ---- Records ------------------------------------------------------------------------------------

namespace {

// A record of a type whose text is made by Text(precedence, value, tail).
template <Ref (*Text)(int64_t, Ref, Ref)>
Ref sp(Ref p, Ref x, Ref s) {
  // These adapters turn a Text(precedence, value, tail) function into the three Show fields. show
  // and the list elements use precedence 0.
  return Text(unbox_int(p), x, s);
}
template <Ref (*Text)(int64_t, Ref, Ref)>
Ref sh(Ref x) {
  return Text(0, x, KT::Nil);
}
template <Ref (*Text)(int64_t, Ref, Ref)>
Ref shows0(Ref x, Ref s) {
  return Text(0, x, s);
}
template <Ref (*Text)(int64_t, Ref, Ref)>
Ref sl(Ref xs, Ref s) {
  return showList__(RTS_FUN(&shows0<Text>), xs, s);
}
#define KIV_SHOW_TEXT_RECORD(name, text) \
  KIV_STATIC_RECORD(name, C_Show, 3, KIV_F(&sp<text>), KIV_F(&sh<text>), KIV_F(&sl<text>))

// A signed machine number read from a box, as T, parenthesised when negative above precedence 6.
template <class T>
Ref signed_text(int64_t p, Ref x, Ref s) {
  // The raw word is cut to T and then sign-extended to int64. For example, an Int8 box whose low
  // byte is 0xFF shows as -1, and as (-1) above precedence 6.
  int64_t v = T(raw_of(x));
  if (v < 0 && p > 6) return cons('(', show_int_append(v, cons(')', s)));
  return show_int_append(v, s);
}
template <class T>
Ref unsigned_text(int64_t, Ref x, Ref s) {
  // Converting to T drops any bits above the type's width before printing.
  return show_word_append(T(raw_of(x)), s);
}
Ref double_text(int64_t p, Ref x, Ref s) {
  uint64_t w = raw_of(x);
  double d;
  // The box holds the double's bit pattern, and memcpy reinterprets it as a double.
  std::memcpy(&d, &w, sizeof d);
  return show_floating(p, d, s);
}
Ref float_text(int64_t p, Ref x, Ref s) {
  // A Float is read from the low 32 bits of the raw word.
  uint32_t w = uint32_t(raw_of(x));
  float f;
  std::memcpy(&f, &w, sizeof f);
  return show_floating(p, f, s);
}
Ref ptr_text(int64_t, Ref x, Ref s) {
  uint64_t a = raw_of(x);
  // This always writes 16 hex digits, lowest first in front of s, so the address is zero-padded:
  // 255 gives 0x00000000000000ff.
  for (int i = 0; i < 16; ++i, a >>= 4) s = cons("0123456789abcdef"[a & 15], s);
  return lit_append("0x", s);
}
Ref bool_text(int64_t, Ref x, Ref s) {
  return lit_append(rts::eval(x).tag() == KT::True_con ? "True" : "False", s);
}
Ref ordering_text(int64_t, Ref x, Ref s) {
  static constexpr const char* names[] = {"LT", "EQ", "GT"};
  // The names are indexed by constructor number counted from LT_con. The assert ties the table's
  // length to that constructor range.
  static_assert(std::size(names) == KT::GT_con - KT::LT_con + 1);
  return lit_append(names[rts::con_number(rts::eval(x)) - KT::LT_con], s);
}
Ref unit_text(int64_t, Ref x, Ref s) {
  // The unit value is still evaluated before "()" is produced.
  rts::demand(x);
  return lit_append("()", s);
}
Ref char_text(int64_t, Ref x, Ref s) {
  uint64_t c = KT::unbox_char(x);
  // A single quote needs a backslash in a char literal but not in a string, so it is handled here
  // and not in show_lit_char.
  if (c == '\'') return lit_append("'\\''", s);
  return cons('\'', show_lit_char(c, cons('\'', s)));
}
Ref string_text(int64_t, Ref x, Ref s) { return cons('"', showLitString(x, cons('"', s))); }

// This gives Show Char's showList, so a [Char] is written as a string literal rather than as [..]
// of characters.
Ref char_show_list(Ref xs, Ref s) { return string_text(0, xs, s); }

Ref append_ascii(const std::string& text, Ref s) {
  for (size_t i = text.size(); i-- > 0;) s = cons(uint8_t(text[i]), s);
  return s;
}
// The characters [b, e) in front of s, their cells carved out of one allocation: a whole text made
// at once costs one allocation instead of one per character, and a reference to any of its cells
// keeps the block alive as an interior pointer does.
Ref ascii_cells(const char* b, const char* e, Ref s) {
  // Every cell is carved from one allocation of n × kCell words. k runs downward, so each cell's
  // tail is the cell built just before it, and the first character ends up in front.
  size_t n = size_t(e - b);
  if (n == 0) return s;
  constexpr size_t kCell = rts::kHeaderWords + 2;
  rts::Word* block = reinterpret_cast<rts::Word*>(rts::alloc(kCell * n));
  for (size_t k = n; k-- > 0;) {
    rts::Obj* cell = reinterpret_cast<rts::Obj*>(block + kCell * k);
    // Every cell records the cost-centre stack and era the allocation stamped in the first.
    for (unsigned w = 1; w < rts::kHeaderWords; w++) cell->words()[w] = block[w];
    // Both fields are set before the info pointer is stored, so a cell carries the (:) info only
    // once it is filled.
    rts::init_field(cell, KT::op_colon_slot[0], char_box(uint8_t(b[k])));
    rts::init_field(cell, KT::op_colon_slot[1], s);
    cell->info.store(&KT::op_colon_info.info, std::memory_order_relaxed);
    s = Ref::make(cell, KT::op_colon_con);
  }
  return s;
}

// The decimal digits of a magnitude of n limbs (the top one not zero) into out, which has room for
// 20 n + 2 of them; their count.  The conversion consumes its input, so it works on a copy.
size_t magnitude_digits(const uint64_t* limbs, int64_t n, char* out) {
  // Up to 64 limbs are copied onto the stack and larger magnitudes onto the heap. Each copy has
  // one spare limb, set to zero.
  constexpr int64_t kOnStack = 64;
  mp_limb_t stack_copy[kOnStack + 1];
  std::unique_ptr<mp_limb_t[]> heap_copy;
  mp_limb_t* copy = stack_copy;
  if (n > kOnStack) {
    heap_copy.reset(new mp_limb_t[size_t(n) + 1]);
    copy = heap_copy.get();
  }
  std::memcpy(copy, limbs, size_t(n) * sizeof(mp_limb_t));
  copy[n] = 0;
  auto* digits = reinterpret_cast<unsigned char*>(out);
  // mpn_get_str writes digit values 0..9, most significant first, not characters. Leading zero
  // digits are skipped, keeping at least one, and the rest are turned into ASCII in place at the
  // start of out.
  size_t k = mpn_get_str(digits, 10, copy, n);
  size_t lead = 0;
  while (lead + 1 < k && digits[lead] == 0) lead++;
  for (size_t i = lead; i < k; i++) out[i - lead] = char('0' + digits[i]);
  return k - lead;
}

// An Integer's text goes from the conversion straight into its cells, in parentheses when it is
// negative under a precedence above 6.
Ref integer_text(int64_t p, Ref x, Ref s) {
  namespace Integer = ::Kiv::Num::Integer;
  namespace BigNat = ::Kiv::Num::BigNat;
  x = rts::eval(x);
  bool negative;
  char small[24];
  std::unique_ptr<char[]> large;
  // b starts one place into the buffer, so '-' can be written in front without moving the digits.
  // The 24 bytes hold the up to 20 characters of any int64 plus that place.
  char* b = small + 1;  // a place for the sign in front
  char* e;
  if (rts::con_number(x) == Integer::IS_con) {
    int64_t v = Integer::IS_field<0>(x);
    negative = v < 0;
    e = std::to_chars(b, small + sizeof small, v).ptr;
    // to_chars wrote the sign at b. Stepping past it lets the shared *--b = '-' below rewrite that
    // same byte, so both branches end with b at the sign.
    if (negative) b++;  // to_chars wrote the sign itself
  } else {
    // Any value that is neither IS nor IN is read as a positive magnitude through IP_field.
    negative = rts::con_number(x) == Integer::IN_con;
    // A limb array, never suspended.
    Ref mag = negative ? Integer::IN_field<0>(x) : Integer::IP_field<0>(x);
    int64_t n = BigNat::bigNatSize_h(mag);
    // A limb is below 2^64 < 10^20, so n limbs need at most 20 n digits. The extra room covers the
    // sign place in front and the 20 n + 2 that magnitude_digits asks for.
    large.reset(new char[size_t(n) * 20 + 3]);
    b = large.get() + 1;
    e = b + magnitude_digits(Kiv::Num::WordArray::limbs(mag), n, b);
  }
  if (negative) *--b = '-';
  // For example, -5 at precedence 7 gives (-5) followed by s, and at precedence 0 just -5.
  if (negative && p > 6) return cons('(', ascii_cells(b, e, cons(')', s)));
  return ascii_cells(b, e, s);
}
Ref natural_text(int64_t, Ref x, Ref s) {
  // Natural goes through integerToDecimal's std::string and append_ascii, which allocates each
  // cell separately rather than in one block.
  return append_ascii(
      Kiv::Num::Integer::integerToDecimal(Kiv::Num::Integer::integerFromNatural(rts::eval(x))), s);
}

}  // namespace

// Show_Word and Show_Word64 use the same text function. Each record's three fields come from the
// sp, sh and sl adapters over its text function.
KIV_SHOW_TEXT_RECORD(Show_Word, unsigned_text<uint64_t>);
KIV_SHOW_TEXT_RECORD(Show_Int8, signed_text<int8_t>);
KIV_SHOW_TEXT_RECORD(Show_Int16, signed_text<int16_t>);
KIV_SHOW_TEXT_RECORD(Show_Int32, signed_text<int32_t>);
KIV_SHOW_TEXT_RECORD(Show_Int64, signed_text<int64_t>);
KIV_SHOW_TEXT_RECORD(Show_Word8, unsigned_text<uint8_t>);
KIV_SHOW_TEXT_RECORD(Show_Word16, unsigned_text<uint16_t>);
KIV_SHOW_TEXT_RECORD(Show_Word32, unsigned_text<uint32_t>);
KIV_SHOW_TEXT_RECORD(Show_Word64, unsigned_text<uint64_t>);
KIV_SHOW_TEXT_RECORD(Show_Double, double_text);
KIV_SHOW_TEXT_RECORD(Show_Float, float_text);
KIV_SHOW_TEXT_RECORD(Show_Ptr, ptr_text);
KIV_SHOW_TEXT_RECORD(Show_Bool, bool_text);
KIV_SHOW_TEXT_RECORD(Show_Ordering, ordering_text);
KIV_SHOW_TEXT_RECORD(Show_Unit, unit_text);
// Show Char is spelled out so that its showList field is char_show_list rather than the generic
// list form.
KIV_STATIC_RECORD(Show_Char, C_Show, 3, KIV_F(&sp<char_text>), KIV_F(&sh<char_text>),
                  KIV_F(char_show_list));
KIV_SHOW_TEXT_RECORD(Show_List_Char, string_text);
KIV_SHOW_TEXT_RECORD(Show_Integer, integer_text);
KIV_SHOW_TEXT_RECORD(Show_Natural, natural_text);

// ---- Records over component records -------------------------------------------------------------

namespace {

// Show [a] ignores the precedence and hands the list to a's showList. This is how [Char] gets
// string syntax through Show_List.
Ref list_sp(Ref a, Ref, Ref xs, Ref s) { return rts::apply(showList(a), xs, s); }
Ref list_sh(Ref a, Ref xs) { return rts::apply(showList(a), xs, KT::Nil); }
Ref list_shows(Ref a, Ref xs, Ref s) { return rts::apply(showList(a), xs, s); }
// A list of lists shows each inner list with a's showList inside the outer [..].
Ref list_sl(Ref a, Ref xss, Ref s) { return showList__(rts::closure<list_shows>(a), xss, s); }

// Just x is parenthesised at precedence 11 or more. x itself is shown at 11, so a compound
// argument gets its own parentheses, as in Just (Just 1).
Ref maybe_sp(Ref a, Ref p, Ref m, Ref s) {
  Ref v = rts::eval(m);
  if (v.tag() == Base::Nothing_con) return lit_append("Nothing", s);
  static constinit const rts::StaticObj<1> eleven{&KT::I_h_info.info, {11}};
  bool paren = unbox_int(p) >= 11;
  if (paren) s = cons(')', s);
  // a's showsPrec is suspended, so "Just " is available before x is shown.
  s = lit_append("Just ", rts::suspend_apply(showsPrec(a), RTS_TAGGED(eleven, KT::I_h_tag),
                                             Base::Just_field<0>(v), s));
  return paren ? cons('(', s) : s;
}
Ref maybe_sh(Ref a, Ref m) {
  static constinit const rts::StaticObj<1> zero{&KT::I_h_info.info, {0}};
  return maybe_sp(a, RTS_TAGGED(zero, KT::I_h_tag), m, KT::Nil);
}
Ref maybe_shows(Ref a, Ref m, Ref s) {
  static constinit const rts::StaticObj<1> zero{&KT::I_h_info.info, {0}};
  return maybe_sp(a, RTS_TAGGED(zero, KT::I_h_tag), m, s);
}
Ref maybe_sl(Ref a, Ref xs, Ref s) { return showList__(rts::closure<maybe_shows>(a), xs, s); }

// (x1,x2,..) from the records in `records` (a list), each component at precedence 0.
Ref tuple_rest(Ref records, Ref t, Ref i, Ref s);
Ref tuple_text(Ref records, Ref t, Ref s) {
  // The tuple is evaluated once here and the evaluated value passed on, because tuple_rest reads
  // its fields directly with rts::field.
  Ref v = rts::eval(t);
  static constinit const rts::StaticObj<1> zero{&KT::I_h_info.info, {0}};
  return cons('(', tuple_rest(records, v, RTS_TAGGED(zero, KT::I_h_tag), s));
}
// records is a non-empty list with one record per component, and i is both the position in that
// list and the tuple's field number. For (1,2): i = 0 shows field 0, then ',' and a suspended call
// with i = 1, which ends with ')'.
Ref tuple_rest(Ref records, Ref t, Ref i, Ref s) {
  Ref r = rts::eval(records);
  const rts::Obj* c = r.obj();
  int64_t k = unbox_int(i);
  Ref more = rts::eval(KT::op_colon_field<1>(c));
  Ref after;
  if (more.tag() == KT::Nil_con) {
    after = cons(')', s);
  } else {
    after = cons(',', rts::thunk<tuple_rest>(more, t, KT::box_int(k + 1), s));
  }
  return shows(KT::op_colon_field<0>(c), rts::field(t.obj(), unsigned(k)), after);
}
Ref tuple_sp(Ref records, Ref, Ref t, Ref s) { return tuple_text(records, t, s); }
Ref tuple_sh(Ref records, Ref t) { return tuple_text(records, t, KT::Nil); }
Ref tuple_sl(Ref records, Ref xs, Ref s) {
  return showList__(rts::closure<tuple_text>(records), xs, s);
}

// All three closures capture the same list of component records.
Ref tuple_record(Ref records) {
  return C_Show(rts::closure<tuple_sp>(records), rts::closure<tuple_sh>(records),
                rts::closure<tuple_sl>(records));
}

}  // namespace

// Each call builds a new record, with every field a closure over the element record a.
rts::Ref Show_List(rts::Ref a) {
  return C_Show(rts::closure<list_sp>(a), rts::closure<list_sh>(a), rts::closure<list_sl>(a));
}
rts::Ref Show_Maybe(rts::Ref a) {
  return C_Show(rts::closure<maybe_sp>(a), rts::closure<maybe_sh>(a), rts::closure<maybe_sl>(a));
}
// Tuple records are built from a list of component records, so the one tuple_rest serves both
// arities.
rts::Ref Show_Tuple2(rts::Ref a, rts::Ref b) {
  return tuple_record(KT::op_colon(a, KT::op_colon(b, KT::Nil)));
}
rts::Ref Show_Tuple3(rts::Ref a, rts::Ref b, rts::Ref c) {
  return tuple_record(KT::op_colon(a, KT::op_colon(b, KT::op_colon(c, KT::Nil))));
}
constinit const rts::Ref Show_List_closure = RTS_FUN(Show_List);
constinit const rts::Ref Show_Maybe_closure = RTS_FUN(Show_Maybe);
constinit const rts::Ref Show_Tuple2_closure = RTS_FUN(Show_Tuple2);
constinit const rts::Ref Show_Tuple3_closure = RTS_FUN(Show_Tuple3);

}  // namespace Kiv::Internal::Show
