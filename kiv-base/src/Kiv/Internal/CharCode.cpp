// The invalid-character error.
#include "Kiv/Internal/CharCode.hpp"

#include "Kiv/CString.hpp"
#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/Messages.hpp"
#include "Kiv/Internal/Show.hpp"

namespace Kiv::Internal::CharCode {

namespace {
[[noreturn]] void raise_with_number(rts::Ref digits) {
  // The message is the literal followed by the digits. errorWithoutStackTrace raises, so control
  // never returns to the next line.
  rts::Ref text = ::Kiv::CString::lit_append(Messages::kInvalidCharCode, digits);
  (void)Exception::errorWithoutStackTrace(text);
  __builtin_unreachable();
}
}  // namespace

void raise_invalid_character(int64_t code) {
  // The digits of code are shown onto an empty list, for example "-1".
  raise_with_number(Show::show_int_append(code, ::Kiv::Types::Nil));
}

void raise_invalid_character_natural(rts::Ref n) {
  raise_with_number(Show::shows(Show::Show_Natural, n, ::Kiv::Types::Nil));
}

}  // namespace Kiv::Internal::CharCode
