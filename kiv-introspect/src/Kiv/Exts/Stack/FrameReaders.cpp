// The stack decoder's functions with C calling conventions (cbits/Stack_c.h).
#include <cstdio>

#include "Kiv/Exts/Stack/Layout.hpp"
#include "cbits/Stack_c.h"

using namespace Kiv::Exts::Stack::detail;

namespace {
// The C callers pass frames and chunks as untyped pointers, and these casts give the word-level
// views that Layout.hpp reads.
const Word* frame(const void* f) { return static_cast<const Word*>(f); }
const rts::Stack* stack_of(const void* s) { return static_cast<const rts::Stack*>(s); }
}  // namespace

extern "C" {

// The offset counts words from the chunk's sp, and the size includes the info pointer, so offset
// plus size is the next frame's offset; kiv_advanceStackFrameLocation uses it that way.
uint64_t stackFrameSize(const void* stack, uint64_t offset) {
  return frame_size(frame_at(stack_of(stack), offset));
}

// Gives null when the frame at that offset is not an underflow frame; const is dropped only to fit
// the C signature.
void* getUnderflowFrameStack(const void* stack, uint64_t offset) {
  return const_cast<rts::Stack*>(underflow_next(frame_at(stack_of(stack), offset)));
}

const void* getItbl(const void* closure) { return std_record(frame(closure)); }

uint64_t getBitmapSize(const void* f) { return small_size(frame(f)); }
uint64_t getBitmapWord(const void* f) { return small_bits(frame(f)); }

uint64_t getRetFunBitmapSize(const void* f) { return ret_fun_bitmap_size(frame(f)); }
uint64_t getRetFunSize(const void* f) { return ret_fun_bitmap_size(frame(f)); }

// An ARG_GEN_BIG function keeps a large bitmap and no small bit word, so the program stops here
// instead; otherwise the shift drops the six size bits and leaves one bit per argument word, 1 for
// a raw word.
uint64_t getRetFunBitmapWord(const void* f) {
  if (fun_type(frame(f)) == rts::ARG_GEN_BIG) {
    char message[64];
    std::snprintf(message, sizeof message, "Unexpected ARG_GEN_BIG StgRetFun closure %p", f);
    rts::panic(message);
  }
  return fun_small_bitmap(frame(f)) >> kSmallBitsShift;
}

uint64_t getLargeBitmapSize(const void* f) { return ret_big_bitmap(frame(f))[0]; }
// Adding 1 skips the size word that heads a large bitmap, so the result points at its first bit
// word; getLargeBitmapSize reads that size word.
const uint64_t* getLargeBitmap(void*, const void* f) { return ret_big_bitmap(frame(f)) + 1; }
const uint64_t* getRetFunLargeBitmap(void*, const void* f) {
  return fun_large_bitmap(frame(f)) + 1;
}
uint64_t getBCOLargeBitmapSize(const void* f) { return bco_bitmap(frame(f))[0]; }
const uint64_t* getBCOLargeBitmap(void*, const void* f) { return bco_bitmap(frame(f)) + 1; }

// Word 1 of an underflow frame, the word after its info pointer, holds the next chunk.
void* getUnderflowFrameNextChunk(const void* f) { return reinterpret_cast<void*>(frame(f)[1]); }

uint64_t isArgGenBigRetFunType(const void* f) {
  return fun_type(frame(f)) == rts::ARG_GEN_BIG ? 1 : 0;
}

uint64_t getStackClosure(const uint64_t* address) { return *address; }

}  // extern "C"
