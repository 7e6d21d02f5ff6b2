// Module Trace.Tally.Util: spans (Note [Spans]), the hash and the TallyHash instances.
#include "Trace/Tally/Util.hpp"

#include <string>

#include "Kiv/Classes.hpp"
#include "Kiv/Internal/Derived.hpp"
#include "Kiv/Internal/Generics.hpp"
#include "Kiv/Internal/IO/Encoding.hpp"
#include "Kiv/Internal/Num.hpp"
#include "Kiv/Internal/Read.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Internal/Stack.hpp"
#include "Kiv/Internal/Types.hpp"
#include "Kiv/Num/Integer.hpp"
#include "Kiv/Tuple.hpp"
#include "Trace/Tally/Support.hpp"
#include "kiv/kiv.hpp"

namespace Trace::Tally::support {

// Builds the list from the last character backward, consing each one onto tail, so "ab" before
// "xy" gives 'a':'b':"xy"; all-ASCII text skips the decoder and maps each byte to its character.
rts::Ref text_before(std::string_view utf8, rts::Ref tail) {
  bool ascii = true;
  for (char c : utf8) ascii = ascii && uint8_t(c) < 0x80;
  if (!ascii) {
    std::u32string cs;
    Kiv::Internal::IO::Encoding::utf8_decode(reinterpret_cast<const uint8_t*>(utf8.data()),
                                             utf8.size(), cs,
                                             Kiv::Internal::IO::Encoding::OnFailure::RoundTrip);
    for (size_t i = cs.size(); i-- > 0;)
      tail = Kiv::Types::op_colon(Kiv::Internal::Show::char_box(cs[i]), tail);
    return tail;
  }
  for (size_t i = utf8.size(); i-- > 0;)
    tail = Kiv::Types::op_colon(Kiv::Internal::Show::char_box(uint8_t(utf8[i])), tail);
  return tail;
}

}  // namespace Trace::Tally::support

namespace Trace::Tally::Util {

using rts::Ref;
namespace KT = Kiv::Types;
namespace Integer = Kiv::Num::Integer;
namespace Read = Kiv::Internal::Read;
namespace Show = Kiv::Internal::Show;
using Kiv::CString::lit_append;

// The call stack attached to the "Could not parse" error that could_not_parse raises.
KIV_CALL_SITE(read_pos_error, "error", "kiv-tally", "Trace.Tally.Util",
              "libraries/kiv-tally/Trace/Tally/Util", 48, 16, 48, 21);

// ---- Spans --------------------------------------------------------------------------------------

Ref S_WP(Ref l1, Ref c1, Ref l2, Ref c2) {
  // The four Ints are unboxed in argument order: line, column, line, column.
  int64_t a = KT::unbox_int(l1), b = KT::unbox_int(c1), c = KT::unbox_int(l2);
  return P(a, b, c, KT::unbox_int(c2));
}

// The 4-tuple is forced once, and its four fields are passed in order to S_WP, which unboxes each
// one.
Ref toTallyPos(Ref quad) {
  quad = rts::eval(quad);
  return S_WP(Kiv::Tuple::Tuple4_field<0>(quad), Kiv::Tuple::Tuple4_field<1>(quad),
              Kiv::Tuple::Tuple4_field<2>(quad), Kiv::Tuple::Tuple4_field<3>(quad));
}

// Forces the value and copies its four fields into a Span, the form that the show, hash and inside
// code work from.
Span span_of(Ref pos) {
  const rts::Obj* p = rts::eval(pos).obj();
  return {P_field<0>(p), P_field<1>(p), P_field<2>(p), P_field<3>(p)};
}

Ref fromTallyPos(Ref pos) {
  Span s = span_of(pos);
  return Kiv::Tuple::Tuple4(KT::box_int(s.l1), KT::box_int(s.c1), KT::box_int(s.l2),
                            KT::box_int(s.c2));
}

Ref insideTallyPos(Ref inner, Ref outer) {
  Span in = span_of(inner);
  return KT::box_bool(inside(in, span_of(outer)));
}

constinit const Ref S_WP_closure = RTS_FUN(S_WP);
constinit const Ref toTallyPos_closure = RTS_FUN(toTallyPos);
constinit const Ref fromTallyPos_closure = RTS_FUN(fromTallyPos);
constinit const Ref insideTallyPos_closure = RTS_FUN(insideTallyPos);

namespace {

// Gives the text l1:c1-l2:c2, e.g. {3,5,4,1} gives "3:5-4:1"; showsPrec below ignores the
// precedence, so no parentheses are ever added.
std::string span_text(const Span& s) {
  return std::to_string(s.l1) + ':' + std::to_string(s.c1) + '-' + std::to_string(s.l2) + ':' +
         std::to_string(s.c2);
}

Ref pos_shows(Ref x, Ref s) { return support::text_before(span_text(span_of(x)), s); }
Ref pos_shows_prec(Ref, Ref x, Ref s) { return pos_shows(x, s); }
Ref pos_show(Ref x) { return pos_shows(x, KT::Nil); }
Ref pos_show_list(Ref xs, Ref s) { return Show::showList__(RTS_FUN(pos_shows), xs, s); }

// The text up to the first ',' (copied) and the text from it on (shared), as a pair.
Ref split_at_comma(Ref s) {
  kiv::ListBuilder before;
  // Stops at the first ',' or at the end; the comma stays at the head of the rest, so "1:2-3:4,x"
  // gives ("1:2-3:4", ",x").
  for (s = rts::eval(s); s.tag() == KT::op_colon_con; s = rts::eval(KT::op_colon_field<1>(s))) {
    Ref c = KT::op_colon_field<0>(s);
    if (KT::unbox_char(c) == U',') break;
    before.push(c);
  }
  return Kiv::Tuple::Tuple2(before.finish(), s);
}

// An Int as `read` reads it: a plain decimal at once, anything else through the reader, which
// raises its "no parse" or "ambiguous parse".
int64_t read_int(const std::u32string& text) {
  // A '-' counts as a sign only when something follows it, so "-" alone and the empty text both go
  // to the reader, which raises its error.
  size_t i = text.size() > 1 && text[0] == U'-' ? 1 : 0;
  bool plain = i < text.size();
  uint64_t v = 0;
  for (size_t k = i; k < text.size() && plain; ++k) {
    plain = text[k] >= U'0' && text[k] <= U'9';
    // The unsigned sum wraps modulo 2^64, so a long run of digits gives the low 64 bits of its
    // value as an Int; once a non-digit clears plain, v is never used.
    v = v * 10 + uint64_t(text[k] - U'0');
  }
  if (plain) return int64_t(i ? 0 - v : v);
  return KT::unbox_int(Read::read(Read::Read_Int, Kiv::Internal::IO::Encoding::make_string(text)));
}

[[noreturn]] void could_not_parse(const std::u32string& part) {
  // The part is shown as a quoted String literal after the fixed prefix, e.g. Read TallyPos: Could
  // not parse: "12".
  Ref quoted =
      rts::apply(Show::show(Show::Show_List_Char), Kiv::Internal::IO::Encoding::make_string(part));
  support::raise_error(read_pos_error_stack,
                       lit_append("Read TallyPos: Could not parse: ", quoted));
}

// The line and column of "l:c", in that order.
void line_and_column(const std::u32string& part, int64_t& line, int64_t& column) {
  // Splits at the first ':'; a part without one raises at once, and any text after a second ':'
  // goes to read_int and then to its reader.
  size_t colon = part.find(U':');
  if (colon == std::u32string::npos) could_not_parse(part);
  line = read_int(part.substr(0, colon));
  column = read_int(part.substr(colon + 1));
}

Ref parse_span(Ref split) {
  std::u32string text = Kiv::Internal::IO::Encoding::string_code_points(
      Kiv::Tuple::Tuple2_field<0>(rts::eval(split)));
  // Splits at the first '-'; when there is none, the end is the start, so "3:4" reads as 3:4-3:4.
  size_t dash = text.find(U'-');
  std::u32string start = text.substr(0, dash);
  std::u32string end = dash == std::u32string::npos ? start : text.substr(dash + 1);
  int64_t l1, c1, l2, c2;
  line_and_column(start, l1, c1);
  line_and_column(end, l2, c2);
  return P(l1, c1, l2, c2);
}

Ref pos_reads_prec(Ref, Ref s) {
  // Always gives exactly one reading, built lazily: the span and the rest are thunks over one
  // shared split, so a parse error surfaces only when the span is forced; the precedence is
  // ignored.
  Ref split = rts::thunk<split_at_comma>(s);
  return KT::op_colon(Kiv::Tuple::Tuple2(rts::thunk<parse_span>(split),
                                         rts::selector(Kiv::Tuple::Tuple2_slot[1], split)),
                      KT::Nil);
}
Ref pos_read_list(Ref s) { return Read::read_list_of(RTS_FUN(pos_reads_prec), s); }
Ref pos_read_list_prec(Ref, Ref s) { return pos_read_list(s); }

}  // namespace

KIV_STATIC_RECORD(Show_TallyPos, Show::C_Show, 3, KIV_F(pos_shows_prec), KIV_F(pos_show),
                  KIV_F(pos_show_list));
// The same reads function fills both single-value slots of the Read record, and the list reader
// fills both list slots.
KIV_STATIC_RECORD(Read_TallyPos, Read::C_Read, 4, KIV_F(pos_reads_prec), KIV_F(pos_read_list),
                  KIV_F(pos_reads_prec), KIV_F(pos_read_list_prec));

// ---- The hash -----------------------------------------------------------------------------------

Ref make_hash(uint32_t h) { return Kiv::Internal::Types::W32_h(h); }
// Forces the hash and returns its 32-bit field; every hash operation below goes through this
// function and make_hash.
uint32_t hash_value(Ref h) { return Kiv::Internal::Types::W32_h_field<0>(rts::eval(h)); }

namespace {

Ref hash_eq(Ref a, Ref b) {
  // Equality compares the raw 32-bit values, with the first operand forced before the second.
  uint32_t x = hash_value(a);
  return KT::box_bool(x == hash_value(b));
}
Ref hash_ne(Ref a, Ref b) {
  uint32_t x = hash_value(a);
  return KT::box_bool(x != hash_value(b));
}

// Arithmetic wraps modulo 2^32, as uint32_t does: 0 - 1 gives 4294967295.
Ref hash_add(Ref a, Ref b) {
  uint32_t x = hash_value(a);
  return make_hash(x + hash_value(b));
}
Ref hash_sub(Ref a, Ref b) {
  uint32_t x = hash_value(a);
  return make_hash(x - hash_value(b));
}
Ref hash_mul(Ref a, Ref b) {
  uint32_t x = hash_value(a);
  return make_hash(x * hash_value(b));
}
// negate is 0 - x modulo 2^32; abs returns the value itself, since every hash is non-negative;
// signum is 0 for 0 and 1 otherwise.
Ref hash_negate(Ref a) { return make_hash(0u - hash_value(a)); }
Ref hash_abs(Ref a) { return rts::eval(a); }
Ref hash_signum(Ref a) { return make_hash(hash_value(a) == 0 ? 0 : 1); }
// fromInteger keeps the low 32 bits of the Integer taken as a Word.
Ref hash_from_integer(Ref n) { return make_hash(uint32_t(Integer::integerToWord_h(rts::eval(n)))); }

// Shown as an unsigned decimal with the precedence ignored, which matches the form writeTix
// writes.
Ref hash_shows(Ref x, Ref s) { return Show::show_word_append(hash_value(x), s); }
Ref hash_shows_prec(Ref, Ref x, Ref s) { return hash_shows(x, s); }
Ref hash_show(Ref x) { return hash_shows(x, KT::Nil); }
Ref hash_show_list(Ref xs, Ref s) { return Show::showList__(RTS_FUN(hash_shows), xs, s); }

// The readings of an Int at the precedence given, each kept to its low 32 bits.
Ref hash_reads_prec(Ref p, Ref s) {
  kiv::ListBuilder out;
  // Each reading of Read_Int at this precedence is kept, with its value cut to the low 32 bits:
  // "(-1)" reads as 4294967295, which shows back as "4294967295" and reads to the same hash.
  for (Ref alts = rts::eval(rts::apply(Read::readsPrec(Read::Read_Int), p, s));
       alts.tag() == KT::op_colon_con; alts = rts::eval(KT::op_colon_field<1>(alts))) {
    Ref pair = rts::eval(KT::op_colon_field<0>(alts));
    uint32_t h = uint32_t(KT::unbox_int(Kiv::Tuple::Tuple2_field<0>(pair)));
    out.push(Kiv::Tuple::Tuple2(make_hash(h), Kiv::Tuple::Tuple2_field<1>(pair)));
  }
  return out.finish();
}
Ref hash_read_list(Ref s) { return Read::read_list_of(RTS_FUN(hash_reads_prec), s); }
Ref hash_read_list_prec(Ref, Ref s) { return hash_read_list(s); }

// Generic's from and to are both this identity, which forces its argument.
Ref identity(Ref x) { return rts::eval(x); }

}  // namespace

KIV_STATIC_RECORD(Eq_Hash, Kiv::Classes::C_Eq, 2, KIV_F(hash_eq), KIV_F(hash_ne));
KIV_STATIC_RECORD(Num_Hash, Kiv::Internal::Num::C_Num, 7, KIV_F(hash_add), KIV_F(hash_sub),
                  KIV_F(hash_mul), KIV_F(hash_negate), KIV_F(hash_abs), KIV_F(hash_signum),
                  KIV_F(hash_from_integer));
KIV_STATIC_RECORD(Show_Hash, Show::C_Show, 3, KIV_F(hash_shows_prec), KIV_F(hash_show),
                  KIV_F(hash_show_list));
KIV_STATIC_RECORD(Read_Hash, Read::C_Read, 4, KIV_F(hash_reads_prec), KIV_F(hash_read_list),
                  KIV_F(hash_reads_prec), KIV_F(hash_read_list_prec));
KIV_STATIC_RECORD(Generic_Hash, Kiv::Internal::Generics::C_Generic, 2, KIV_F(identity),
                  KIV_F(identity));

// ---- TallyHash ----------------------------------------------------------------------------------

Ref toHash(Ref record) { return rts::eval(record); }
constinit const Ref toHash_closure = RTS_FUN(toHash);

namespace {

// Int and Integer keep their low 32 bits, Char gives its code point, and Bool gives 1 for True and
// 0 for False.
Ref hash_int(Ref x) { return make_hash(uint32_t(KT::unbox_int(x))); }
Ref hash_char(Ref x) { return make_hash(uint32_t(KT::unbox_char(x))); }
Ref hash_integer(Ref x) { return make_hash(uint32_t(Integer::integerToWord_h(rts::eval(x)))); }
Ref hash_bool(Ref x) { return make_hash(rts::eval(x).tag() == KT::True_con ? 1 : 0); }
Ref hash_pos(Ref x) {
  Span s = span_of(x);
  // The fields are shifted by 24, 16, 8 and 0, added, then cut to 32 bits: 1:2-3:4 gives 16909060
  // (0x01020304); a field above 255 spills into the bits of the field above it.
  uint64_t v =
      (uint64_t(s.l1) << 24) + (uint64_t(s.c1) << 16) + (uint64_t(s.l2) << 8) + uint64_t(s.c2);
  return make_hash(uint32_t(v));
}

}  // namespace

constinit const Ref TallyHash_Int = RTS_FUN(hash_int);
constinit const Ref TallyHash_Char = RTS_FUN(hash_char);
constinit const Ref TallyHash_Integer = RTS_FUN(hash_integer);
constinit const Ref TallyHash_Bool = RTS_FUN(hash_bool);
constinit const Ref TallyHash_TallyPos = RTS_FUN(hash_pos);

uint32_t hash_of(Ref record, Ref x) {
  record = rts::eval(record);
  // When the record is TallyHash_Char itself (the same bits), the code point is taken directly
  // instead of applying the record; the result is what hash_char gives.
  if (record.bits == TallyHash_Char.bits) return uint32_t(KT::unbox_char(x));
  return hash_value(rts::apply(record, x));
}

Ref TallyHash_Tuple2(Ref ha, Ref hb, Ref x) {
  x = rts::eval(x);
  // The first component's hash is computed before the second's, and it is passed first to
  // hash_step.
  uint32_t a = hash_of(ha, Kiv::Tuple::Tuple2_field<0>(x));
  return make_hash(hash_step(a, hash_of(hb, Kiv::Tuple::Tuple2_field<1>(x))));
}

namespace {
uint32_t list_hash(Ref ha, Ref xs) {
  // The instance record is forced once; the fold starts at 5381 and applies hash_step element by
  // element from the head, so the empty list hashes to 5381.
  ha = rts::eval(ha);
  uint32_t h = 5381;
  for (xs = rts::eval(xs); xs.tag() == KT::op_colon_con; xs = rts::eval(KT::op_colon_field<1>(xs)))
    h = hash_step(h, hash_of(ha, KT::op_colon_field<0>(xs)));
  return h;
}
}  // namespace

Ref TallyHash_List(Ref ha, Ref xs) { return make_hash(list_hash(ha, xs)); }
// Strings use the Char instance, so each character takes hash_of's direct code-point path.
uint32_t string_hash(Ref s) { return list_hash(TallyHash_Char, s); }

constinit const Ref TallyHash_Tuple2_closure = RTS_FUN(TallyHash_Tuple2);
constinit const Ref TallyHash_List_closure = RTS_FUN(TallyHash_List);

}  // namespace Trace::Tally::Util
