// Helpers the modules of kiv-tally share: texts as character lists, and the error call.
#pragma once

#include <string_view>

#include "Kiv/CString.hpp"
#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Types.hpp"
#include "rts/rts.hpp"

namespace Trace::Tally::support {

/// The characters of ASCII or UTF-8 bytes in front of `tail` (the bytes are decoded now).
rts::Ref text_before(std::string_view utf8, rts::Ref tail);

/// Raises the error call of `message` (a string, read when the error is shown) with the call
/// stack of one of the library's call sites.
[[noreturn]] inline void raise_error(rts::Ref stack, rts::Ref message) {
  (void)Kiv::Internal::Exception::error(stack, message);
  __builtin_unreachable();
}

}  // namespace Trace::Tally::support
