// The error of a number that is no character code, which every conversion to a character raises.
#pragma once

#include <cstdint>

#include "rts/rts.hpp"

namespace Kiv::Internal::CharCode {

/// The largest character code.
inline constexpr uint64_t kMaxCharCode = 0x10FFFF;

/// Raises the invalid-character error: an error call without a call stack whose message names
/// the number (Messages::kInvalidCharCode), made when the message is read.
///   raise_invalid_character(0x110000)   // "invalid character code: 1114112"
///   raise_invalid_character(-1)         // "invalid character code: -1"
[[noreturn]] void raise_invalid_character(int64_t code);

/// The same for a Natural of any size, named whole:
///   raise_invalid_character_natural(2^64 + 65)   // "invalid character code: 18446744073709551681"
[[noreturn]] void raise_invalid_character_natural(rts::Ref n);

}  // namespace Kiv::Internal::CharCode
