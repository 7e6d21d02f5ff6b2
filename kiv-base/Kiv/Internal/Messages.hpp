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

inline constexpr char kReadNoParse[] = "read: no parse";
inline constexpr char kReadAmbiguous[] = "read: ambiguous parse";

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
