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

/*
 * Note [Allocating a character]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~
 * A decoded character costs one box, one cell and one suspension, popped from the thread's cached
 * free lists (rts::alloc).  Two things matter here:
 *
 * - Speed: an unscanned box from the collector's own allocator costs a call and a lock, about as
 *   much as the rest of the character together.  The box holds only a code point, which never looks
 *   like a heap address, so taking it from scanned memory costs the marker one word and keeps
 *   nothing alive.
 * - Space: a reference held across a call may be saved in the callee's frame, and a dead stack slot
 *   is a root to a conservative collector.  A suspension or cell of the list left behind that way
 *   (say by a refill of the free lists while the first cell is being built) is found again by later
 *   calls that reuse the stack there without writing that slot, and through the indirections keeps
 *   every character decoded since alive: each collection then marks the whole walked prefix.  So
 *   the lists are topped up first, while nothing of the list is held, and the three objects are
 *   then popped with no call at all.
 */
// A box is a header and a word; a cell two words, a suspension aux and two words (a cell's size).
constexpr unsigned kBoxGranules = (rts::kHeaderWords + 1 + 1) / 2;
constexpr unsigned kCellGranules = (rts::kThunkHeaderWords + 2 + 1) / 2;
static_assert(sizeof(rts::Word) * 4 == 32, "cells and suspensions of one position take 2 granules");

// Adds a fresh batch of objects to the thread's list of `granules`, keeping what is there.  (The
// run-time layer refills only an empty list, so the list is taken off while it does; what was on it
// stays reachable from here meanwhile.)
[[gnu::noinline]] void refill(unsigned granules) {
  rts::Context* c = rts::ctx();
  void* old = c->free_scanned[granules];
  c->free_scanned[granules] = nullptr;
  void* first = rts::alloc_slow(2 * granules);  // the rest of the batch is left on the list
  c->alloc_counter += int64_t(2 * granules * sizeof(rts::Word));
  void* end = first;
  for (void* q = old; q != nullptr; q = *static_cast<void**>(q)) {
    *static_cast<void**>(end) = q;
    end = q;
  }
  *static_cast<void**>(end) = c->free_scanned[granules];
  c->free_scanned[granules] = first;
}

// Afterwards a box, a cell and a suspension can be popped without a call.
inline void reserve() {
  rts::Context* c = rts::ctx();
  void* two = c->free_scanned[kCellGranules];
  if (__builtin_expect(two == nullptr || *static_cast<void**>(two) == nullptr, 0)) {
    refill(kCellGranules);
    two = c->free_scanned[kCellGranules];
    if (*static_cast<void**>(two) == nullptr) refill(kCellGranules);
  }
  if (__builtin_expect(c->free_scanned[kBoxGranules] == nullptr, 0)) refill(kBoxGranules);
}

// Pops an object of `granules` granules that reserve() made sure of.
inline rts::Obj* pop(unsigned granules, unsigned words) {
  rts::Context* c = rts::ctx();
  void* p = c->free_scanned[granules];
  c->free_scanned[granules] = *static_cast<void**>(p);
  *static_cast<void**>(p) = nullptr;
  c->alloc_counter -= int64_t(words * sizeof(rts::Word));
  return rts::prof_stamp(static_cast<rts::Obj*>(p), c, words * sizeof(rts::Word));
}

inline Ref box(uint64_t c) {
  rts::Obj* o = pop(kBoxGranules, rts::kHeaderWords + 1);
  rts::payload(o)[0] = c;
  o->info.store(&Types::C_h_info.info, std::memory_order_relaxed);
  return Ref::make(o, Types::C_h_tag);
}

inline Ref cell(Ref head, Ref tail) {
  rts::Obj* o = pop(kCellGranules, rts::kHeaderWords + 2);
  rts::payload(o)[0] = head.bits;
  rts::payload(o)[1] = tail.bits;
  o->info.store(&Types::op_colon_info.info, std::memory_order_relaxed);
  return Ref::make(o, Types::op_colon_tag);
}

// rts::thunk<F>(captures...) of one or two captured words, popped like the rest.  (The folds'
// suspensions hold three and are made by rts::thunk: no cell of theirs is held across it.)
template <auto F, class... Cs>
inline Ref suspend(Cs... captures) {
  static_assert(sizeof...(Cs) <= 2, "a suspension of the decoders fits a cell's size");
  using T = rts::ThunkOf<F>;
  rts::Obj* o = pop(kCellGranules, rts::kThunkHeaderWords + sizeof...(Cs));
  o->words()[rts::kHeaderWords] = 0;
  T::Layout::store(o->words() + rts::kThunkHeaderWords, captures...);
  o->info.store(&T::table.info, std::memory_order_relaxed);
  return Ref{reinterpret_cast<rts::Word>(o)};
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
  reserve();
  return cell(box(c), suspend<unpack_rest<D>>(p));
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
  reserve();
  return cell(box(c), suspend<append_rest<D>>(p, tail));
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
  reserve();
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
  for (int64_t i = count; i > 0; i--) {
    reserve();
    list = cell(box(bytes[i - 1]), list);
  }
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
