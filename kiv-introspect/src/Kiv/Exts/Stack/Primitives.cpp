// The stack decoder's primitive operations (cbits/Stack.h).
#include "Kiv/Exts/Stack/Layout.hpp"
#include "cbits/Stack.h"
#include "cbits/Stack_c.h"

using namespace Kiv::Exts::Stack::detail;

namespace {
// The stack argument may carry tag bits, and chunk clears them before the offset, in words from
// sp, is applied.
const Word* frame(uint64_t stack, uint64_t offset) { return frame_at(chunk(stack), offset); }
}  // namespace

extern "C" {

// Steps to the frame after the one at offset. Within the chunk this holds while the next offset
// stays below the words from sp to the end of the area: offset 7 with a 3-word frame in a 12-word
// chunk gives offset 10. Past the end, an underflow frame continues at offset 0 of the chunk it
// names, and any other last frame gives {0, 0, 0}, whose flag 0 ends the walk.
kiv_StackFrameLocation kiv_advanceStackFrameLocation(uint64_t stack, uint64_t offset) {
  const rts::Stack* s = chunk(stack);
  uint64_t next = offset + stackFrameSize(s, offset);
  if (next < used_words(s)) return {stack, next, 1};
  if (const rts::Stack* below = underflow_next(frame_at(s, offset)))
    return {reinterpret_cast<uint64_t>(below), 0, 1};
  return {0, 0, 0};
}

kiv_SmallBitmap kiv_getSmallBitmap(uint64_t stack, uint64_t offset) {
  const Word* f = frame(stack, offset);
  return {getBitmapWord(f), getBitmapSize(f)};
}

kiv_SmallBitmap kiv_getRetFunSmallBitmap(uint64_t stack, uint64_t offset) {
  const Word* f = frame(stack, offset);
  return {getRetFunBitmapWord(f), getRetFunBitmapSize(f)};
}

kiv_LargeBitmapRef kiv_getLargeBitmap(uint64_t stack, uint64_t offset) {
  const Word* f = frame(stack, offset);
  return {getLargeBitmap(nullptr, f), getLargeBitmapSize(f)};
}

kiv_LargeBitmapRef kiv_getBCOLargeBitmap(uint64_t stack, uint64_t offset) {
  const Word* f = frame(stack, offset);
  return {getBCOLargeBitmap(nullptr, f), getBCOLargeBitmapSize(f)};
}

kiv_LargeBitmapRef kiv_getRetFunLargeBitmap(uint64_t stack, uint64_t offset) {
  const Word* f = frame(stack, offset);
  // The size comes from the function's argument bitmap: for ARG_GEN_BIG it is the bit count at the
  // head of the large bitmap, otherwise the low six bits of the small one.
  return {getRetFunLargeBitmap(nullptr, f), getRetFunSize(f)};
}

uint64_t kiv_getWord(uint64_t stack, uint64_t offset) { return *frame(stack, offset); }

uint64_t kiv_getStackClosure(uint64_t stack, uint64_t offset) {
  return getStackClosure(frame(stack, offset));
}

uint64_t kiv_getUnderflowFrameNextChunk(uint64_t stack, uint64_t offset) {
  return reinterpret_cast<uint64_t>(getUnderflowFrameNextChunk(frame(stack, offset)));
}

int64_t kiv_isArgGenBigRetFunType(uint64_t stack, uint64_t offset) {
  return int64_t(isArgGenBigRetFunType(frame(stack, offset)));
}

const void* kiv_getInfoTableAddr(uint64_t stack, uint64_t offset) {
  return getItbl(frame(stack, offset));
}

// A chunk begins with its info pointer like any closure, so getItbl finds the chunk's own standard
// record.
const void* kiv_getStackInfoTableAddr(uint64_t stack) {
  return getItbl(reinterpret_cast<const Word*>(chunk(stack)));
}

// stack_size is the area's length in words, widened from the chunk's u32 field.
uint64_t kiv_getStackFields(uint64_t stack) { return chunk(stack)->stack_size; }

}  // extern "C"
