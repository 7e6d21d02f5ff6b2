// Module Kiv.Internal.Unicode.
#include "Kiv/Internal/Unicode.hpp"

#include "Kiv/Internal/UnicodeTables.hpp"
#include "Kiv/Types.hpp"

namespace Kiv::Internal::Unicode {

using rts::Ref;

namespace {
constexpr int kSpace = 22, kNotAssigned = 29;
char32_t code_point(Ref c) { return char32_t(rts::raw_field(rts::eval(c).obj(), 0)); }
}  // namespace

int general_category(char32_t c) {
  return c > 0x10FFFF ? kNotAssigned : tables::lookup(c).category;
}

bool is_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return general_category(c) == kSpace;
}

char32_t to_upper(char32_t c) { return c > 0x10FFFF ? c : c + tables::lookup(c).upper; }
char32_t to_lower(char32_t c) { return c > 0x10FFFF ? c : c + tables::lookup(c).lower; }
char32_t to_title(char32_t c) { return c > 0x10FFFF ? c : c + tables::lookup(c).title; }

Ref generalCategory(Ref c) { return GeneralCategory_closure_tbl[general_category(code_point(c))]; }
Ref isSpace(Ref c) { return is_space(code_point(c)) ? ::Kiv::Types::True : ::Kiv::Types::False; }
Ref toUpper(Ref c) { return ::Kiv::Types::C_h(to_upper(code_point(c))); }
Ref toLower(Ref c) { return ::Kiv::Types::C_h(to_lower(code_point(c))); }
Ref toTitle(Ref c) { return ::Kiv::Types::C_h(to_title(code_point(c))); }

constinit const Ref generalCategory_closure = RTS_FUN(generalCategory);
constinit const Ref isSpace_closure = RTS_FUN(isSpace);
constinit const Ref toUpper_closure = RTS_FUN(toUpper);
constinit const Ref toLower_closure = RTS_FUN(toLower);
constinit const Ref toTitle_closure = RTS_FUN(toTitle);

}  // namespace Kiv::Internal::Unicode
