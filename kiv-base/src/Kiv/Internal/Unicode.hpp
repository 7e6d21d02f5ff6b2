// Module Kiv.Internal.Unicode: general categories, white space and simple case mappings of
// characters, from tables generated at build time out of the character database.
#pragma once

#include <cstdint>

#include "Kiv/Internal/Unicode.data.hpp"
#include "rts/rts.hpp"

namespace Kiv::Internal::Unicode {

/// The general category of a code point (0 for UppercaseLetter .. 29 for NotAssigned); code
/// points above U+10FFFF are NotAssigned.
int general_category(char32_t c);
/// White space: tab, line feed, vertical tab, form feed, carriage return and the space separators
/// (category Space: U+0020, U+00A0, U+1680, U+2000..U+200A, U+202F, U+205F, U+3000); not U+0085,
/// U+200B, U+2028 or U+2029.
bool is_space(char32_t c);
/// The simple one-to-one case mappings; a character without one maps to itself.
char32_t to_upper(char32_t c);
char32_t to_lower(char32_t c);
char32_t to_title(char32_t c);

/// The same over Char values.
rts::Ref generalCategory(rts::Ref c);
rts::Ref isSpace(rts::Ref c);
rts::Ref toUpper(rts::Ref c);
rts::Ref toLower(rts::Ref c);
rts::Ref toTitle(rts::Ref c);
extern const rts::Ref generalCategory_closure, isSpace_closure, toUpper_closure, toLower_closure,
    toTitle_closure;

}  // namespace Kiv::Internal::Unicode
