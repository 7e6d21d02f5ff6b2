// Module Kiv.CString: the byte and UTF-8 decoders of string literals, and the literal length.
#include "Kiv/CString.hpp"

namespace Kiv::CString {

namespace {

using rts::Addr;
using rts::Ref;

/*
 * Every lazy decoder runs the same step at a position p: decode one character there, or find the
 * end of the text.  A character becomes a fresh box in a fresh cell whose tail is a thunk holding p
 * itself (plus the tail, or the folding function and initial value); the thunk's code steps past
 * that character and runs the step again, so one demand of the rest costs one step.  The step runs
 * in two places: called directly by an exported decoder, and as a thunk's code.  A thunk's code may
 * return the tail or the initial value unevaluated (the evaluator follows it without growing the
 * native stack); a direct call evaluates it, as its callers expect.
 */
inline Ref box(uint64_t c) { return rts::construct(&Types::C_h_info.info, 1, c); }
inline Ref cell(Ref head, Ref tail) {
  return rts::construct(&Types::op_colon_info.info, 2, head, tail);
}

// One character per byte.
struct Bytewise {
  static bool decode(Addr p, uint64_t& c) {
    c = p[0];
    return c != 0;
  }
  static Addr past(Addr p) { return p + 1; }
};

/*
 * One character per UTF-8 sequence, sorted by the lead byte alone (upper bounds 0x7F, 0xDF, 0xEF,
 * tested in that order) and computed in signed 64-bit arithmetic without validation.
 *
 * A 0 among the continuation bytes is the terminator, not a continuation: the sequence was cut
 * short by the end of the text.  The text ends there, before the cut sequence, and no byte after
 * the 0 is read.  Making up a character from the bytes that are there would hand the caller a code
 * point the literal never held; dropping the incomplete tail keeps every character delivered a
 * complete one.
 */
struct Utf8 {
  static bool decode(Addr p, uint64_t& c) {
    int64_t b0 = p[0];
    if (b0 <= 0x7F) {
      c = uint64_t(b0);
      return b0 != 0;
    }
    int64_t b1 = p[1];
    if (b1 == 0) return false;
    if (b0 <= 0xDF) {
      c = uint64_t(((b0 - 0xC0) << 6) + (b1 - 0x80));
      return true;
    }
    int64_t b2 = p[2];
    if (b2 == 0) return false;
    if (b0 <= 0xEF) {
      c = uint64_t(((b0 - 0xE0) << 12) + ((b1 - 0x80) << 6) + (b2 - 0x80));
      return true;
    }
    int64_t b3 = p[3];
    if (b3 == 0) return false;
    c = uint64_t(((b0 - 0xF0) << 18) + ((b1 - 0x80) << 12) + ((b2 - 0x80) << 6) + (b3 - 0x80));
    return true;
  }
  // Only called on a sequence that decoded, so every byte it spans is before the terminator.
  static Addr past(Addr p) {
    uint8_t b0 = p[0];
    return p + (b0 <= 0x7F ? 1 : b0 <= 0xDF ? 2 : b0 <= 0xEF ? 3 : 4);
  }
};

// ---- [] at the end ------------------------------------------------------------------------------

template <class D>
Ref unpack_rest(Addr p);

template <class D>
inline Ref unpack(Addr p) {
  uint64_t c;
  if (!D::decode(p, c)) return Types::Nil;
  return cell(box(c), rts::thunk<unpack_rest<D>>(p));
}

template <class D>
Ref unpack_rest(Addr p) {
  return unpack<D>(D::past(p));
}

// ---- the given tail at the end ------------------------------------------------------------------

template <class D>
Ref append_rest(Addr p, Ref tail);

template <class D, bool Direct>
inline Ref append(Addr p, Ref tail) {
  uint64_t c;
  if (!D::decode(p, c)) return Direct ? rts::eval(tail) : tail;
  return cell(box(c), rts::thunk<append_rest<D>>(p, tail));
}

template <class D>
Ref append_rest(Addr p, Ref tail) {
  return append<D, false>(D::past(p), tail);
}

// ---- a right fold -------------------------------------------------------------------------------

template <class D>
Ref fold_rest(Addr p, Ref f, Ref z);

template <class D, bool Direct>
inline Ref fold(Addr p, Ref f, Ref z) {
  uint64_t c;
  if (!D::decode(p, c)) return Direct ? rts::eval(z) : z;
  Ref head = box(c);
  return rts::apply(f, head, rts::thunk<fold_rest<D>>(p, f, z));
}

template <class D>
Ref fold_rest(Addr p, Ref f, Ref z) {
  return fold<D, false>(D::past(p), f, z);
}

}  // namespace

Ref unpackCString_h(Addr literal) { return unpack<Bytewise>(literal); }
Ref unpackAppendCString_h(Addr literal, Ref tail) { return append<Bytewise, true>(literal, tail); }
Ref unpackFoldrCString_h(Addr literal, Ref f, Ref z) { return fold<Bytewise, true>(literal, f, z); }

Ref unpackCStringUtf8_h(Addr literal) { return unpack<Utf8>(literal); }
Ref unpackAppendCStringUtf8_h(Addr literal, Ref tail) { return append<Utf8, true>(literal, tail); }
Ref unpackFoldrCStringUtf8_h(Addr literal, Ref f, Ref z) { return fold<Utf8, true>(literal, f, z); }

// Built from the last byte towards the first, so every cell is complete when it is made.  The index
// is never count - 1 on its own: for the most negative count that would wrap round to a huge one.
Ref unpackNBytes_h(Addr bytes, int64_t count) {
  Ref list = Types::Nil;
  for (int64_t i = count; i > 0; i--) list = cell(box(bytes[i - 1]), list);
  return list;
}

constinit const Ref unpackCString_h_closure = RTS_FUN(unpackCString_h);
constinit const Ref unpackAppendCString_h_closure = RTS_FUN(unpackAppendCString_h);
constinit const Ref unpackFoldrCString_h_closure = RTS_FUN(unpackFoldrCString_h);
constinit const Ref unpackNBytes_h_closure = RTS_FUN(unpackNBytes_h);
constinit const Ref unpackCStringUtf8_h_closure = RTS_FUN(unpackCStringUtf8_h);
constinit const Ref unpackAppendCStringUtf8_h_closure = RTS_FUN(unpackAppendCStringUtf8_h);
constinit const Ref unpackFoldrCStringUtf8_h_closure = RTS_FUN(unpackFoldrCStringUtf8_h);
constinit const Ref cstringLength_h_closure = RTS_FUN(cstringLength_h);

}  // namespace Kiv::CString
