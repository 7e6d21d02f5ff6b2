// How the stack decoder reads a stack chunk, its frames and their bitmaps: the one place the
// layouts are written down, shared by the C functions (FrameReaders.cpp), the primitives
// (Primitives.cpp) and the decoder (Decode.cpp).  Nothing here checks what it reads.
#pragma once

#include <cstdint>
#include <cstring>

#include "rts/rts.hpp"

namespace Kiv::Exts::Stack::detail {

using rts::Word;

/*
 * A chunk (STACK):  [info][stack_size: u32][dirty: u8][marking: u8][..][sp][area: stack_size words]
 * Frames lie from sp to the end of the area; a frame offset counts words from sp.  Every frame
 * starts with its info pointer; the standard record lies in the 16 bytes below it:
 *
 *   info - 16   layout word: a small bitmap (size in bits 0..5, then a bit per payload word, 1
 *               for a raw word), or in its low 32 bits (signed) the offset from the info pointer
 *               to a large bitmap [size in bits][bit words..]
 *   info -  8   closure type (u32)
 *   info -  4   SRT word (u32)
 *
 * A function's info table keeps, further below: info - 32 its argument bitmap (small, or in its
 * low 32 bits the offset of a large bitmap), info - 24 its type (u32, rts::FunType).  A byte-code
 * object keeps its bitmap from byte 40 (size) and 48 (bit words).  In the profiling layout
 * (Note [Profiling layout] in rts/object.hpp) the function's record lies 16 bytes further below,
 * and the byte-code object's bitmap 16 bytes further on.
 */
constexpr Word kSmallSizeMask = 0x3f;
constexpr unsigned kSmallBitsShift = 6;
constexpr size_t kBcoBitmap = 8 * rts::kHeaderWords + 32;
// How much further below the info pointer a function's record lies than in the plain layout: the
// two profiling words in front of the standard record, in that build.
constexpr ptrdiff_t kFunRecordShift = 8 * rts::kProfWords;

template <class T>
inline T read_at(const void* p, ptrdiff_t offset) {
  T v;
  std::memcpy(&v, static_cast<const char*>(p) + offset, sizeof v);
  return v;
}

inline const rts::Stack* chunk(Word stack) {
  return reinterpret_cast<const rts::Stack*>(stack & ~rts::kTagMask);
}
inline const Word* frame_at(const rts::Stack* s, Word offset) { return s->sp + offset; }
// The words a chunk's frames occupy, from sp to the end of the area.
inline Word used_words(const rts::Stack* s) {
  return Word(reinterpret_cast<const Word*>(s + 1) + s->stack_size - s->sp);
}

inline const char* info_of(const Word* closure) {
  return reinterpret_cast<const char*>(closure[0]);
}
inline const uint8_t* std_record(const Word* closure) {
  return reinterpret_cast<const uint8_t*>(info_of(closure)) - 16;
}
inline uint32_t type_of(const Word* closure) { return read_at<uint32_t>(info_of(closure), -8); }
inline Word layout_word(const Word* frame) { return read_at<Word>(info_of(frame), -16); }
inline Word small_size(const Word* frame) { return layout_word(frame) & kSmallSizeMask; }
inline Word small_bits(const Word* frame) { return layout_word(frame) >> kSmallBitsShift; }

// A large bitmap at `base` plus the signed offset in the low half of `word`.
inline const Word* large_at(const char* base, Word word) {
  return reinterpret_cast<const Word*>(base + int32_t(uint32_t(word)));
}
// A RET_BIG frame's large bitmap: its size word, then the bit words.
inline const Word* ret_big_bitmap(const Word* frame) {
  return large_at(info_of(frame), layout_word(frame));
}
// A RET_BCO frame's byte-code object's bitmap.
inline const Word* bco_bitmap(const Word* frame) {
  return reinterpret_cast<const Word*>((frame[1] & ~rts::kTagMask) + kBcoBitmap);
}

// A RET_FUN frame's function: word 2, untagged; its info table's type and argument bitmap.
inline const Word* ret_fun_function(const Word* frame) {
  return reinterpret_cast<const Word*>(frame[2] & ~rts::kTagMask);
}
inline uint32_t fun_type(const Word* frame) {
  return read_at<uint32_t>(info_of(ret_fun_function(frame)), -24 - kFunRecordShift);
}
inline Word fun_bitmap_word(const Word* frame) {
  return read_at<Word>(info_of(ret_fun_function(frame)), -32 - kFunRecordShift);
}
inline const Word* fun_large_bitmap(const Word* frame) {
  return large_at(info_of(ret_fun_function(frame)), fun_bitmap_word(frame));
}
// The small argument bitmap of a RET_FUN frame's function (not ARG_GEN_BIG): its own, or the
// standard one of its type.
inline Word fun_small_bitmap(const Word* frame) {
  uint32_t t = fun_type(frame);
  return t == rts::ARG_GEN ? fun_bitmap_word(frame) : stg_arg_bitmaps[t];
}
inline Word ret_fun_bitmap_size(const Word* frame) {
  if (fun_type(frame) == rts::ARG_GEN_BIG) return fun_large_bitmap(frame)[0];
  return fun_small_bitmap(frame) & kSmallSizeMask;
}

// A frame's size in words, info pointer included.
inline Word frame_size(const Word* frame) {
  switch (type_of(frame)) {
    case rts::RET_BCO:
      return 2 + bco_bitmap(frame)[0];
    case rts::RET_BIG:
      return 1 + ret_big_bitmap(frame)[0];
    case rts::RET_FUN:
      return 3 + frame[1];
    default:
      return 1 + small_size(frame);
  }
}

// The chunk an underflow frame at `frame` names, or null for a frame of any other type.
inline const rts::Stack* underflow_next(const Word* frame) {
  if (type_of(frame) != rts::UNDERFLOW_FRAME) return nullptr;
  return reinterpret_cast<const rts::Stack*>(frame[1]);
}

}  // namespace Kiv::Exts::Stack::detail
