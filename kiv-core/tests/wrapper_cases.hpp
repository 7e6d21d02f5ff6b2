// Tables of wrapper cases applied through generic application: arguments and results as words.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "rts/rts.hpp"

namespace wrapper_cases {

using rts::Word;

/*
 * One call of a function value: its arguments as words (a narrow value may carry garbage above its
 * bits, a float its bits in the low half, a world token any word) and the result words expected.
 * Only the low `bits` bits of each result are compared: above a narrow result they are unspecified.
 */
struct Case {
  const char* what;
  rts::Ref f;
  std::vector<Word> args;
  std::vector<Word> want;
  unsigned bits = 64;
};

inline void check(const Case& c) {
  Word results[4] = {~Word(0), ~Word(0), ~Word(0), ~Word(0)};
  std::vector<Word> args = c.args;  // the application takes its argument words
  rts::apply_words(c.f, args.data(), unsigned(args.size()), results, unsigned(c.want.size()));
  const Word mask = c.bits == 64 ? ~Word(0) : (Word(1) << c.bits) - 1;
  for (size_t i = 0; i < c.want.size(); i++)
    EXPECT_EQ(results[i] & mask, c.want[i] & mask) << c.what << ", result " << i;
}

inline void check_all(std::initializer_list<Case> cases) {
  for (const Case& c : cases) check(c);
}

constexpr Word w(int64_t v) { return Word(v); }
inline Word d(double v) { return std::bit_cast<Word>(v); }
inline Word f(float v) { return std::bit_cast<uint32_t>(v); }
// A narrow value v of the given width with garbage in the bits above it, which must be ignored.
constexpr Word g(unsigned bits, Word v) { return (0xA5A5A5A5A5A5A5A5 << bits) | v; }
constexpr Word kTop = Word(1) << 63;
constexpr Word kOnes = ~Word(0);
constexpr Word kMinInt = Word(1) << 63;
constexpr Word kMaxInt = kMinInt - 1;

}  // namespace wrapper_cases
