// Character tables: the white-space set exactly, and the classes the parsers lean on.
#include "Kiv/Internal/Unicode.hpp"

#include <gtest/gtest.h>

#include <set>

#include "Kiv/Types.hpp"
#include "kiv/kiv.hpp"

namespace {

namespace Unicode = Kiv::Internal::Unicode;

// Scans every code point, so the set of white space has to be exactly these 22 values, with no
// extras.
TEST(Unicode, WhiteSpaceIsExactlyTheControlsAndTheSpaceSeparators) {
  const std::set<char32_t> expected = {
      0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002,
      0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x202F, 0x205F, 0x3000};
  std::set<char32_t> got;
  for (char32_t c = 0; c < 0x110000; ++c)
    if (Unicode::is_space(c)) got.insert(c);
  EXPECT_EQ(got, expected);
  // NEL, the zero-width space, the line and paragraph separators, and the byte-order mark are not
  // white space here.
  for (char32_t c : {0x85, 0x200B, 0x2028, 0x2029, 0xFEFF})
    EXPECT_FALSE(Unicode::is_space(c)) << uint32_t(c);
  // The language-level isSpace is checked through the constructor tag of its evaluated result, for
  // U+3000.
  EXPECT_EQ(rts::eval(Unicode::isSpace(Kiv::Types::C_h(0x3000))).tag(), 2u);
}

TEST(Unicode, CategoriesAndCaseOfSampleCharacters) {
  struct Case {
    char32_t c;
    rts::Ref category;
    char32_t upper, lower, title;
  } cases[] = {
      {U'a', Unicode::LowercaseLetter, U'A', U'a', U'A'},
      {0x01C5, Unicode::TitlecaseLetter, 0x01C4, 0x01C6, 0x01C5},  // Dž
      {0x00DF, Unicode::LowercaseLetter, 0x00DF, 0x00DF, 0x00DF},  // ß: no one-to-one upper case
      {0x0130, Unicode::UppercaseLetter, 0x0130, U'i', 0x0130},
      {0x4E00, Unicode::OtherLetter, 0x4E00, 0x4E00, 0x4E00},  // inside a range of the table
      {0xD800, Unicode::Surrogate, 0xD800, 0xD800, 0xD800},
      {0xE000, Unicode::PrivateUse, 0xE000, 0xE000, 0xE000},
      {0x10FFFD, Unicode::PrivateUse, 0x10FFFD, 0x10FFFD, 0x10FFFD},
      {0x0378, Unicode::NotAssigned, 0x0378, 0x0378, 0x0378},
      {0x1E943, Unicode::LowercaseLetter, 0x1E921, 0x1E943, 0x1E921},  // beyond the BMP
      {U'5', Unicode::DecimalNumber, U'5', U'5', U'5'},
      {0x0085, Unicode::Control, 0x85, 0x85, 0x85},
      {0x2028, Unicode::LineSeparator, 0x2028, 0x2028, 0x2028},
  };
  // Categories are compared by constructor number, after evaluating both sides.
  for (const Case& c : cases) {
    EXPECT_EQ(rts::con_number(rts::eval(Unicode::generalCategory(Kiv::Types::C_h(c.c)))),
              rts::con_number(rts::eval(c.category)))
        << std::hex << uint32_t(c.c);
    EXPECT_EQ(Unicode::to_upper(c.c), c.upper) << std::hex << uint32_t(c.c);
    EXPECT_EQ(Unicode::to_lower(c.c), c.lower) << std::hex << uint32_t(c.c);
    EXPECT_EQ(Unicode::to_title(c.c), c.title) << std::hex << uint32_t(c.c);
  }
  // The boxed toUpper gives the same mapping as the native one: é becomes É.
  EXPECT_EQ(kiv::to_char(Unicode::toUpper(Kiv::Types::C_h(0xE9))), char32_t(0xC9));
}

}  // namespace
