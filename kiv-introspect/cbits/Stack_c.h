// The stack decoder's functions with C calling conventions: sizes, bitmaps and links of the frames
// of a stack chunk (Kiv/Exts/Stack/Layout.hpp draws the layouts).  A `stack` is a STACK object, an
// `offset` a count of words from its sp naming the start of a frame, a `frame` the address of a
// frame's first word.  None checks its input.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The frame's size in words: RET_BCO 2 + its object's bitmap size, RET_BIG 1 + its large bitmap's
 * size, RET_FUN 3 + its word 1, any other 1 + its small bitmap's size. */
uint64_t stackFrameSize(const void* stack, uint64_t offset);
/* The next chunk an UNDERFLOW_FRAME names (its word 1); null for a frame of another type. */
void* getUnderflowFrameStack(const void* stack, uint64_t offset);
/* The standard record of an object's info table: its info pointer - 16. */
const void* getItbl(const void* closure);
/* A frame's small bitmap: its size (bits 0..5 of the layout word) and its bits (the word >> 6). */
uint64_t getBitmapSize(const void* frame);
uint64_t getBitmapWord(const void* frame);
/* The argument bitmap of a RET_FUN frame's function: its size (ARG_GEN the function's own small
 * bitmap, ARG_GEN_BIG its large bitmap's size word, another type the table's), twice; and its bits,
 * which a function of type ARG_GEN_BIG has not: asked for them, the process ends (status 254). */
uint64_t getRetFunBitmapSize(const void* frame);
uint64_t getRetFunSize(const void* frame);
uint64_t getRetFunBitmapWord(const void* frame);
/* Large bitmaps: the size word, and the address of the first bit word, of a RET_BIG frame's, a
 * RET_FUN frame's function's (ARG_GEN_BIG) and a RET_BCO frame's byte-code object's.  The first
 * argument of the address functions is not used. */
uint64_t getLargeBitmapSize(const void* frame);
const uint64_t* getLargeBitmap(void* capability, const void* frame);
const uint64_t* getRetFunLargeBitmap(void* capability, const void* frame);
uint64_t getBCOLargeBitmapSize(const void* frame);
const uint64_t* getBCOLargeBitmap(void* capability, const void* frame);
/* An underflow frame's next chunk (its word 1). */
void* getUnderflowFrameNextChunk(const void* frame);
/* 1 when a RET_FUN frame's function is of type ARG_GEN_BIG, else 0. */
uint64_t isArgGenBigRetFunType(const void* frame);
/* The reference stored at `address`. */
uint64_t getStackClosure(const uint64_t* address);

#ifdef __cplusplus
}
#endif
