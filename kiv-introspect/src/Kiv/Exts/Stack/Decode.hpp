// Module Kiv.Exts.Stack.Decode: a stack snapshot decoded frame by frame into a GenStgStackClosure
// of boxes.
#pragma once

#include "Kiv/Exts/Heap/Closures.hpp"
#include "Kiv/Exts/Stack/Decode.data.hpp"
#include "rts/rts.hpp"

namespace Kiv::Exts::Stack::Decode {

/*
 * Note [Decoding a stack]
 * ~~~~~~~~~~~~~~~~~~~~~~~
 * decodeStack takes a StackSnapshot (Kiv.Internal.StackSnapshot): the topmost of a chain of chunks
 * linked by the underflow frames that end them.  Its action walks every frame of every chunk from
 * the top down and gives a GenStgStackClosure of the top chunk (its info table, its size, every
 * frame of the stack in order).  An underflow frame holds the decoding of the chunks below it,
 * whose frame list is the very tail of the list it stands in: each chunk is decoded once, so a
 * stack of n chunks costs time linear in its frames, not one pass per chunk above.
 *
 * A snapshot never changes, so the action builds everything at once (frames, boxes, payloads)
 * and no failure waits for a frame to be demanded: every error comes while the action runs, in
 * the order of the frames.  Those of a well-formed snapshot are the error calls of Messages.hpp:
 * an object that is not a stack chunk, a frame of a closure type no frame has, a large bitmap of
 * size 0; a closure type above 65 raises the closure-type conversion's error.  Chunks a program
 * builds itself are checked too, so that the decoder never reads a word outside a chunk and always
 * ends: a stack pointer outside the area, an area beyond the object, a frame or payload that runs
 * past the end of its chunk, a function of an unknown type, a chunk linked twice.
 *
 * The C functions and primitives of cbits/Stack_c.h and cbits/Stack.h read the same layouts
 * (Kiv/Exts/Stack/Layout.hpp) without checks.
 */

/// decodeStack: the action decoding a StackSnapshot into a GenStgStackClosure over Box.
rts::Ref decodeStack(rts::Ref snapshot, rts::World);
extern const rts::Ref decodeStack_closure;

/*
 * Pointerness (Pointer, NonPointer) with its Show, and LargeBitmap (largeBitmapSize, a Word;
 * largebitmapWords, a Ptr to the first bit word) with its selectors, are the table's.
 */

}  // namespace Kiv::Exts::Stack::Decode
