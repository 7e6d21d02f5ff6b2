// The texts of kiv-base's input/output, foreign-memory and environment operations.
#pragma once

namespace Kiv::Internal::Messages {

// Each text is an inline constexpr array, so every file that includes this header shares one
// definition, and sizeof a text counts its characters plus the terminating null.
inline constexpr char kHandleClosed[] = "handle is closed";
inline constexpr char kNotReadable[] = "handle is not open for reading";
inline constexpr char kNotWritable[] = "handle is not open for writing";
inline constexpr char kInvalidByteSequence[] = "invalid byte sequence";
inline constexpr char kInvalidCharacter[] = "cannot encode character";
inline constexpr char kNoEnvironmentVariable[] = "no environment variable";
inline constexpr char kNegativeSize[] = "size must be >= 0";
inline constexpr char kSizeOverflow[] = "size overflow";
inline constexpr char kLengthOverflow[] = "length overflow";
inline constexpr char kNegativeCount[] = "negative count";
// For a character whose code point is above 255, which one byte cannot hold.
inline constexpr char kNotAByte[] = "character above U+00FF";

}  // namespace Kiv::Internal::Messages
