// Every text the stack decoder raises, in one place.  All are fixed: programs compare them.
#pragma once

namespace Kiv::Exts::Stack::Messages {

// Error calls, with the call stack of their fixed source location.  The first two are followed by
// a text: the object's info table, the frame's closure type.
inline constexpr char kExpectedStack[] = "Expected STACK closure, got ";
inline constexpr char kUnexpectedType[] = "Unexpected closure type on stack: ";
inline constexpr char kLargeBitmapSize0[] = "Invalid large bitmap size 0.";
inline constexpr char kStopFrameSize[] = "Unexpected stack frame type";

// Errors without a call stack: a chunk that contradicts itself, which no snapshot does.  Decoding
// it would read outside the chunk or never end.
inline constexpr char kOutsideChunk[] =
    "Malformed stack chunk: a frame reaches beyond the end of its chunk";
inline constexpr char kStackPointer[] =
    "Malformed stack chunk: its stack pointer lies outside its area";
inline constexpr char kChunkSize[] = "Malformed stack chunk: its size exceeds the object";
inline constexpr char kFunType[] = "Malformed stack frame: unknown function type ";
inline constexpr char kLinkedTwice[] = "Malformed stack: a chunk is linked twice";

}  // namespace Kiv::Exts::Stack::Messages
