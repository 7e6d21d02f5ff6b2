// The character tables against ICU's, over every code point.  This program alone links ICU.
#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include "Kiv/Internal/Unicode.hpp"

namespace {

namespace Unicode = Kiv::Internal::Unicode;

// ICU's category numbers in the order of GeneralCategory.
const int kIcuCategory[30] = {U_UPPERCASE_LETTER,
                              U_LOWERCASE_LETTER,
                              U_TITLECASE_LETTER,
                              U_MODIFIER_LETTER,
                              U_OTHER_LETTER,
                              U_NON_SPACING_MARK,
                              U_COMBINING_SPACING_MARK,
                              U_ENCLOSING_MARK,
                              U_DECIMAL_DIGIT_NUMBER,
                              U_LETTER_NUMBER,
                              U_OTHER_NUMBER,
                              U_CONNECTOR_PUNCTUATION,
                              U_DASH_PUNCTUATION,
                              U_START_PUNCTUATION,
                              U_END_PUNCTUATION,
                              U_INITIAL_PUNCTUATION,
                              U_FINAL_PUNCTUATION,
                              U_OTHER_PUNCTUATION,
                              U_MATH_SYMBOL,
                              U_CURRENCY_SYMBOL,
                              U_MODIFIER_SYMBOL,
                              U_OTHER_SYMBOL,
                              U_SPACE_SEPARATOR,
                              U_LINE_SEPARATOR,
                              U_PARAGRAPH_SEPARATOR,
                              U_CONTROL_CHAR,
                              U_FORMAT_CHAR,
                              U_SURROGATE,
                              U_PRIVATE_USE_CHAR,
                              U_UNASSIGNED};

// Walks all 0x110000 code points, checking the general category and the upper, lower and title
// case mappings against ICU.
TEST(UnicodeIcu, EveryCodePointAgrees) {
  int mismatches = 0;
  for (UChar32 c = 0; c < 0x110000; ++c) {
    char32_t k = char32_t(c);
    // general_category gives an index into kIcuCategory, so that table has to follow the same
    // order as GeneralCategory.
    bool same = kIcuCategory[Unicode::general_category(k)] == u_charType(c) &&
                Unicode::to_upper(k) == char32_t(u_toupper(c)) &&
                Unicode::to_lower(k) == char32_t(u_tolower(c)) &&
                Unicode::to_title(k) == char32_t(u_totitle(c));
    // Only the first 10 mismatches are reported in full, which keeps the output short; mismatches
    // still counts all of them.
    if (!same && ++mismatches <= 10)
      ADD_FAILURE() << std::hex << "U+" << c << ": category " << Unicode::general_category(k)
                    << " vs ICU " << u_charType(c) << ", upper " << uint32_t(Unicode::to_upper(k))
                    << " vs " << u_toupper(c) << ", lower " << uint32_t(Unicode::to_lower(k))
                    << " vs " << u_tolower(c) << ", title " << uint32_t(Unicode::to_title(k))
                    << " vs " << u_totitle(c);
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
