// Module Kiv.Internal.Unicode.
#include "Kiv/Internal/Unicode.hpp"

#include "Kiv/Internal/UnicodeTables.hpp"
#include "Kiv/Types.hpp"

namespace Kiv::Internal::Unicode {

using rts::Ref;

namespace {
// Category numbers are counted from 0 in GeneralCategory order; 22 is Space and 29 is NotAssigned.
constexpr int kSpace = 22, kNotAssigned = 29;
using ::Kiv::Types::unbox_char;
}  // namespace

int general_category(char32_t c) {
  // Values above U+10FFFF are never looked up in the tables; they count as NotAssigned.
  return c > 0x10FFFF ? kNotAssigned : tables::lookup(c).category;
}

bool is_space(char32_t c) {
  // ASCII is decided without the tables: space, or tab (9) through carriage return (13). Anything
  // from U+0080 on, U+0085 included, goes by category Space.
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return general_category(c) == kSpace;
}

// Records hold distances, not targets: a record with upper = -32 maps 0x61 to 0x41, and distance 0
// maps a character to itself.
char32_t to_upper(char32_t c) { return c > 0x10FFFF ? c : c + tables::lookup(c).upper; }
char32_t to_lower(char32_t c) { return c > 0x10FFFF ? c : c + tables::lookup(c).lower; }
char32_t to_title(char32_t c) { return c > 0x10FFFF ? c : c + tables::lookup(c).title; }

// The category number indexes the table of GeneralCategory constructor values.
Ref generalCategory(Ref c) { return GeneralCategory_closure_tbl[general_category(unbox_char(c))]; }
Ref isSpace(Ref c) { return ::Kiv::Types::box_bool(is_space(unbox_char(c))); }
Ref toUpper(Ref c) { return ::Kiv::Types::C_h(to_upper(unbox_char(c))); }
Ref toLower(Ref c) { return ::Kiv::Types::C_h(to_lower(unbox_char(c))); }
Ref toTitle(Ref c) { return ::Kiv::Types::C_h(to_title(unbox_char(c))); }

constinit const Ref generalCategory_closure = RTS_FUN(generalCategory);
constinit const Ref isSpace_closure = RTS_FUN(isSpace);
constinit const Ref toUpper_closure = RTS_FUN(toUpper);
constinit const Ref toLower_closure = RTS_FUN(toLower);
constinit const Ref toTitle_closure = RTS_FUN(toTitle);

}  // namespace Kiv::Internal::Unicode
