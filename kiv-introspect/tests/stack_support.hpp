// Helpers of the stack decoder's tests: chunks built from words, info tables of the frames the
// run-time layer never pushes, function values of each argument bitmap, and decoded payloads read
// back.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "Kiv/Exts/Stack.hpp"
#include "Kiv/Internal/StackSnapshot.hpp"
#include "support.hpp"

namespace stack_support {

using rts::Ref;
using rts::Word;
namespace Closures = Kiv::Exts::Heap::Closures;

// ---- Chunks -------------------------------------------------------------------------------------

/// The info table of stack chunks, as the run-time layer gives it.
inline const rts::Info* stack_info() {
  return rts::clone_stack(rts::ctx())->info.load(std::memory_order_relaxed);
}

/// A chunk of `spare` free words and then `frames`, all used (sp at the first of them).
inline rts::Stack* make_chunk(const std::vector<Word>& frames, size_t spare = 0) {
  size_t n = spare + frames.size();
  auto* s = reinterpret_cast<rts::Stack*>(rts::alloc(sizeof(rts::Stack) / sizeof(Word) + n));
  s->info.store(stack_info(), std::memory_order_relaxed);
  s->stack_size = uint32_t(n);
  s->sp = s->end() - frames.size();
  for (size_t i = 0; i < frames.size(); i++) s->sp[i] = frames[i];
  return s;
}

inline Ref snapshot_of(const void* chunk) {
  return Kiv::Internal::StackSnapshot::StackSnapshot(Ref::make(chunk, 0));
}
inline Word word_of(const rts::Info* info) { return reinterpret_cast<Word>(info); }
inline Word word_of(const void* p) { return reinterpret_cast<Word>(p); }

// ---- Info tables of frames ----------------------------------------------------------------------

/// A frame of closure type `type` whose small bitmap counts `size` words, `raw` one bit per word.
constexpr rts::FrameInfoTable small_frame(uint32_t type, unsigned size, Word raw = 0) {
  return {rts::frame_bitmap(size, raw), type, 0, {nullptr}};
}

/// A frame (RET_BIG) whose layout word points back to the large bitmap before it: N words, the
/// size in bits and then the bit words.
template <size_t N>
struct BigFrameTable {
  Word bitmap[N];
  Word layout;
  uint32_t type;
  uint32_t srt;
  rts::Info info;
};
template <size_t N>
constexpr BigFrameTable<N> big_frame(const Word (&bitmap)[N], uint32_t type = rts::RET_BIG) {
  BigFrameTable<N> t{{}, Word(uint32_t(-int32_t(8 * N + 16))), type, 0, {nullptr}};
  for (size_t i = 0; i < N; i++) t.bitmap[i] = bitmap[i];
  return t;
}

/// A function's info table of type `fun_type` whose argument bitmap is `arg_bitmap`, or
/// (ARG_GEN_BIG) the large bitmap of N words before it.
template <size_t N>
struct FunTable {
  Word bitmap[N];
  rts::FunExtra extra;
  rts::StdInfo std;
  rts::Info info;
};
template <size_t N>
constexpr FunTable<N> fun_table(uint32_t fun_type, Word arg_bitmap, const Word (&large)[N]) {
  FunTable<N> t{{}, {0, 0, arg_bitmap, fun_type, 2}, {0, 0, rts::FUN_STATIC, 0}, {nullptr}};
  if (fun_type == rts::ARG_GEN_BIG) {
    // The offset from the info pointer back to the large bitmap, across the record and the extra.
    constexpr size_t back = 8 * N + sizeof(rts::FunExtra) + sizeof(rts::StdInfo);
    t.extra.arg_bitmap = Word(uint32_t(-int32_t(back)));
  }
  for (size_t i = 0; i < N; i++) t.bitmap[i] = large[i];
  return t;
}

// ---- Decoded frames read back -------------------------------------------------------------------

/// A decoding's frames.
inline kiv::RefVector frames_of(Ref closure) {
  return kiv::to_vector(Closures::ssc_stack(closure));
}
/// A frame's constructor, counted from 1.
inline unsigned con(Ref x) { return rts::con_number(rts::eval(x)); }
/// The closure type of a frame's info table.
inline unsigned frame_tipe(Ref frame) { return support::tipe(Closures::info_tbl(frame)); }
/// The reference a box holds, as bits.
inline Word boxed(Ref box) { return support::unbox(box).bits; }

/// A payload read back: (raw, word) of each StackWord, (reference, bits) of each StackBox.
enum class Field { Word, Box };
inline std::vector<std::pair<Field, Word>> payload_of(Ref list) {
  std::vector<std::pair<Field, Word>> out;
  for (Ref f : kiv::to_vector(list)) {
    f = rts::eval(f);
    if (rts::con_number(f) == Closures::StackWord_con) {
      out.emplace_back(Field::Word, rts::raw_field(f.obj(), 0));
    } else {
      out.emplace_back(Field::Box, boxed(rts::field(f.obj(), 0)));
    }
  }
  return out;
}

}  // namespace stack_support
