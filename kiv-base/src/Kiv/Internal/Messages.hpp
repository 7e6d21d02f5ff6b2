// Every text kiv-base shows or raises, in one place.  Texts whose exact spelling other libraries
// and programs rely on are marked "fixed"; the others are ours to word.
#pragma once

namespace Kiv::Internal::Messages {

// ---- Fixed texts --------------------------------------------------------------------------------
inline constexpr char kFoldr1Empty[] = "foldr1: empty structure";
inline constexpr char kFoldl1Empty[] = "foldl1: empty structure";
inline constexpr char kMaximumEmpty[] = "maximum: empty structure";
inline constexpr char kMinimumEmpty[] = "minimum: empty structure";
inline constexpr char kStimesNotPositive[] = "stimes: positive multiplier expected";

// A value converted to a 32-bit C int that does not fit: the text before the value and after it,
// "toEnum{Int32}: tag (5000000000) is outside of bounds (-2147483648,2147483647)".
inline constexpr char kInt32RangeBefore[] = "toEnum{Int32}: tag (";
inline constexpr char kInt32RangeAfter[] = ") is outside of bounds (-2147483648,2147483647)";

// The record-selector failure: this text, then the field's name.
inline constexpr char kRecSelError[] = "No match in record selector ";
// A number that is no character code (above U+10FFFF, or negative) converted to a character: the
// text before the number, "invalid character code: 1114112" (CharCode.hpp raises it).
inline constexpr char kInvalidCharCode[] = "invalid character code: ";

inline constexpr char kReadNoParse[] = "read: no parse";
inline constexpr char kReadAmbiguous[] = "read: ambiguous parse";

// ---- Our own texts ------------------------------------------------------------------------------
inline constexpr char kRangeSizeTooLarge[] =
    "rangeSize: the range has more elements than an Int holds";

// ---- Rendering of call stacks (see Note [Exception context]) ------------------------------------
inline constexpr char kCallStackHeading[] = "call stack:";
inline constexpr char kCalledAt[] = ", called at ";
inline constexpr char kIn[] = " in ";

// ---- Input/output errors ------------------------------------------------------------------------
// The text of each IOErrorType, in constructor order.
inline constexpr const char* kIOErrorTypeTexts[] = {"already exists",
                                                    "does not exist",
                                                    "resource busy",
                                                    "resource exhausted",
                                                    "end of file",
                                                    "illegal operation",
                                                    "permission denied",
                                                    "user error",
                                                    "unsatisfied constraints",
                                                    "system error",
                                                    "protocol error",
                                                    "failed",
                                                    "invalid argument",
                                                    "inappropriate type",
                                                    "hardware fault",
                                                    "unsupported operation",
                                                    "timeout",
                                                    "resource vanished",
                                                    "interrupted"};
inline constexpr char kHandlePrefix[] = "<handle>: ";

// ---- Asynchronous exceptions, in constructor order ----------------------------------------------
inline constexpr const char* kAsyncExceptionTexts[] = {"stack overflow", "heap overflow",
                                                       "thread killed", "user interrupt"};

}  // namespace Kiv::Internal::Messages
