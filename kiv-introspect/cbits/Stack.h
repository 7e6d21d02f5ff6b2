// The stack decoder's primitive operations, under their exact symbols
// ("advanceStackFrameLocation#", declared as kiv_advanceStackFrameLocation, and so on; a C name
// cannot hold '#').  A `stack` is the bits of a reference to a snapshot's chunk (StackSnapshot#),
// an `offset` a count of words from its sp; several results come back in one struct.  None checks
// its input.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A frame's location: a chunk, a word offset from its sp, and 1, or 0 when there is no frame. */
typedef struct {
  uint64_t stack;
  uint64_t offset;
  int64_t flag;
} kiv_StackFrameLocation;
/* A small bitmap's bits and size. */
typedef struct {
  uint64_t bits;
  uint64_t size;
} kiv_SmallBitmap;
/* A large bitmap's first bit word and size in bits. */
typedef struct {
  const uint64_t* words;
  uint64_t size;
} kiv_LargeBitmapRef;

/* The frame after the one at `offset`: the next in the chunk, or at offset 0 of the next chunk
 * after an underflow frame that ends its chunk; flag 0 after the last frame of the stack. */
kiv_StackFrameLocation kiv_advanceStackFrameLocation(uint64_t stack, uint64_t offset) __asm__(
    "\"advanceStackFrameLocation#\"");
/* The frame's small bitmap; a RET_FUN frame's function's small argument bitmap. */
kiv_SmallBitmap kiv_getSmallBitmap(uint64_t stack, uint64_t offset) __asm__("\"getSmallBitmap#\"");
kiv_SmallBitmap kiv_getRetFunSmallBitmap(uint64_t stack,
                                         uint64_t offset) __asm__("\"getRetFunSmallBitmap#\"");
/* The large bitmaps of a RET_BIG frame, of a RET_BCO frame's object and of a RET_FUN frame's
 * function. */
kiv_LargeBitmapRef kiv_getLargeBitmap(uint64_t stack,
                                      uint64_t offset) __asm__("\"getLargeBitmap#\"");
kiv_LargeBitmapRef kiv_getBCOLargeBitmap(uint64_t stack,
                                         uint64_t offset) __asm__("\"getBCOLargeBitmap#\"");
kiv_LargeBitmapRef kiv_getRetFunLargeBitmap(uint64_t stack,
                                            uint64_t offset) __asm__("\"getRetFunLargeBitmap#\"");
/* The raw word, and the reference (tag kept), at word `offset` from sp. */
uint64_t kiv_getWord(uint64_t stack, uint64_t offset) __asm__("\"getWord#\"");
uint64_t kiv_getStackClosure(uint64_t stack, uint64_t offset) __asm__("\"getStackClosure#\"");
/* An underflow frame's next chunk. */
uint64_t kiv_getUnderflowFrameNextChunk(uint64_t stack,
                                        uint64_t offset) __asm__("\"getUnderflowFrameNextChunk#\"");
/* 1 when the RET_FUN frame's function is of type ARG_GEN_BIG, else 0. */
int64_t kiv_isArgGenBigRetFunType(uint64_t stack,
                                  uint64_t offset) __asm__("\"isArgGenBigRetFunType#\"");
/* The standard record of the frame's info table, and of the chunk's own. */
const void* kiv_getInfoTableAddr(uint64_t stack, uint64_t offset) __asm__("\"getInfoTableAddr#\"");
const void* kiv_getStackInfoTableAddr(uint64_t stack) __asm__("\"getStackInfoTableAddr#\"");
/* The chunk's stack_size, zero-extended. */
uint64_t kiv_getStackFields(uint64_t stack) __asm__("\"getStackFields#\"");

#ifdef __cplusplus
}
#endif
