// Packed text: every code point kept (lone surrogates included), slices sharing the array, clamped
// counts, the order of code points, the textual form, and unpack made a chunk at a time.
#include "Kiv/Internal/Text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "Kiv/Internal/Show.hpp"
#include "Kiv/Types.hpp"
#include "kiv/kiv.hpp"

namespace {

using rts::Ref;
namespace InternalText = Kiv::Internal::Text;
namespace KT = Kiv::Types;

// Reads a text back as a std::u32string through to_u32, so every check below can compare whole
// strings with EXPECT_EQ.
std::u32string u32(Ref t) { return InternalText::to_u32(t); }

// The code points sit on both sides of the surrogate block and include two lone surrogates, so a
// text has to keep raw code points and cannot be held as checked UTF-16.
TEST(Text, PackAndUnpackKeepEveryCodePoint) {
  // Lone surrogates, the last code point, NUL and characters on both sides of the surrogates.
  const std::u32string s = {U'a', 0, 0xD800, U'b', 0xDFFF, 0xFFFF, 0x10000, 0x10FFFF, U'é'};
  Ref t = InternalText::pack(kiv::make_string(s));
  EXPECT_EQ(u32(t), s);
  // The length counts code points: the nine entries of s give 9, so 0x10000 and 0x10FFFF count
  // once each.
  EXPECT_EQ(kiv::to_int(InternalText::length(t)), int64_t(s.size()));
  EXPECT_EQ(kiv::to_u32string(InternalText::unpack(t)), s);
  EXPECT_EQ(kiv::to_u32string(InternalText::unpack(InternalText::fromString(kiv::make_string(s)))),
            s);
  // IsString_Text is applied like a function to a string and gives a text.
  EXPECT_EQ(u32(rts::apply(InternalText::IsString_Text, kiv::make_string("xy"))), U"xy");
  // Packing the empty list Nil gives the empty text.
  EXPECT_EQ(u32(InternalText::pack(KT::Nil)), U"");
  EXPECT_TRUE(kiv::to_bool(InternalText::null(InternalText::empty)));
}

// The lengths sit just before, on and just after 64 and 128, so the list is checked where one
// chunk ends and the next begins.
TEST(Text, UnpackIsRightAcrossChunkEdgesAndMadeWhenRead) {
  for (int64_t n : {0, 1, 2, 63, 64, 65, 66, 128, 129, 1000}) {
    std::u32string s;
    // Every third character is λ, which is outside ASCII; the others cycle through a to z, so i =
    // 1 gives 'b' and i = 3 gives λ.
    for (int64_t i = 0; i < n; ++i) s.push_back(char32_t(i % 3 == 0 ? U'λ' : U'a' + i % 26));
    EXPECT_EQ(kiv::to_u32string(InternalText::unpack(InternalText::from_u32(s))), s) << n;
  }
  // The list of a long text is made as it is read: reading it with only the cell in hand lets the
  // read part go, and the first cell comes before the rest is made.
  const auto n = int64_t(rts::gc_stress_size(2'000'000, 20'000));
  std::u32string big(size_t(n), U'x');
  Ref t = InternalText::from_u32(big);
  Ref first = InternalText::unpack(t);
  // unpack returns its first cons cell already evaluated.
  EXPECT_EQ(first.tag(), KT::op_colon_con);
  // The tail of that first cell is still unevaluated, so the rest of the list has not been made
  // yet.
  EXPECT_FALSE(rts::field(first.obj(), 1).evaluated());
  int64_t count = 0;
  // Each step evaluates the current cell and moves on to its tail, counting cells until the
  // evaluated value is no longer a cons.
  for (Ref c = first; (c = rts::eval(c)).tag() == KT::op_colon_con; c = rts::field(c.obj(), 1))
    ++count;
  EXPECT_EQ(count, n);
}

TEST(Text, SlicesShareTheArrayAndCountsAreClamped) {
  Ref t = InternalText::from_u32(U"hello");
  struct Case {
    int64_t n;
    std::u32string taken, dropped;
  } cases[] = {{-3, U"", U"hello"},       {0, U"", U"hello"},  {2, U"he", U"llo"},
               {5, U"hello", U""},        {99, U"hello", U""}, {INT64_MIN, U"", U"hello"},
               {INT64_MAX, U"hello", U""}};
  // Negative counts such as -3 and INT64_MIN give the same result as 0, and counts past the end
  // such as 99 and INT64_MAX give the same result as 5.
  for (const Case& c : cases) {
    EXPECT_EQ(u32(InternalText::take(KT::I_h(c.n), t)), c.taken) << c.n;
    EXPECT_EQ(u32(InternalText::drop(KT::I_h(c.n), t)), c.dropped) << c.n;
  }
  Ref tail = InternalText::drop(KT::I_h(1), t);
  // drop 1 returns a slice whose data starts one character into the original array, so no copy is
  // made.
  EXPECT_EQ(InternalText::chars(tail).data, InternalText::chars(t).data + 1);
  // Slice bounds are relative to tail ("ello"), start included and end excluded, so 1 to 3 gives
  // "ll", which starts at t.data + 2.
  Ref mid = InternalText::slice(tail, 1, 3);
  EXPECT_EQ(u32(mid), U"ll");
  EXPECT_EQ(InternalText::chars(mid).data, InternalText::chars(t).data + 2);
  // A slice over the whole range returns the same object (equal bits).
  EXPECT_EQ(InternalText::slice(t, 0, 5).bits, t.bits);
  EXPECT_EQ(kiv::to_char(InternalText::index(mid, KT::I_h(1))), U'l');
  // -1, 2 (the length of mid) and INT64_MAX all raise the same message.
  for (int64_t bad : {int64_t(-1), int64_t(2), INT64_MAX}) {
    try {
      kiv::to_char(InternalText::index(mid, KT::I_h(bad)));
      ADD_FAILURE() << bad;
    } catch (const kiv::LangException& e) {
      EXPECT_STREQ(e.what(), "Kiv.Internal.Text.index: index out of range");
    }
  }
}

TEST(Text, AppendAndConcatCopyOnceAndKeepAnEmptyOperandOut) {
  const std::u32string lone = {0xD800, U'c'};
  Ref a = InternalText::from_u32(U"ab"), b = InternalText::from_u32(lone);
  // The lone surrogate in b survives the copy.
  EXPECT_EQ(u32(InternalText::append(a, b)), U"ab" + lone);
  // When one operand is empty, append returns the other operand itself rather than a copy.
  EXPECT_EQ(InternalText::append(a, InternalText::empty).bits, a.bits);
  EXPECT_EQ(InternalText::append(InternalText::empty, b).bits, b.bits);
  // Joining "ab", "", "c" (b with its first unit dropped) and "ab" gives "abcab".
  EXPECT_EQ(u32(InternalText::concat(
                kiv::make_list({a, InternalText::empty, InternalText::drop(KT::I_h(1), b), a}))),
            U"abcab");
  EXPECT_EQ(u32(InternalText::concat(KT::Nil)), U"");
}

TEST(Text, EqualityAndTheOrderOfCodePoints) {
  struct Case {
    std::u32string a, b;
    int order;
  } cases[] = {
      {U"", U"", 0},
      {U"", U"a", -1},
      {U"ab", U"a", 1},
      {U"a", U"b", -1},
      // By code point, not by UTF-16 units: U+E000 comes before U+10000.
      {U"\xE000", U"\U00010000", -1},
      {U"\xD800", U"\xE000", -1},
  };
  for (const Case& c : cases) {
    Ref a = InternalText::from_u32(c.a), b = InternalText::from_u32(c.b);
    auto o = kiv::to_ordering(InternalText::Ord_Text_compare(a, b));
    // The sign of o is folded to -1, 0 or 1 so it can be compared with the expected order.
    EXPECT_EQ(o < 0 ? -1 : o > 0 ? 1 : 0, c.order);
    EXPECT_EQ(kiv::equal(InternalText::Eq_Text, a, b), c.order == 0);
    EXPECT_EQ(kiv::to_bool(InternalText::Eq_Text_op_slash_eq(a, b)), c.order != 0);
    // Comparing through the Ord_Text dictionary gives the same ordering as calling
    // Ord_Text_compare directly.
    EXPECT_EQ(kiv::compare(InternalText::Ord_Text, a, b), o);
  }
  // Slices of different arrays compare by their characters.
  EXPECT_TRUE(kiv::equal(InternalText::Eq_Text,
                         InternalText::drop(KT::I_h(2), InternalText::from_u32(U"xyab")),
                         InternalText::take(KT::I_h(2), InternalText::from_u32(U"abz"))));
}

TEST(Text, TextualFormIsTheStringLiteral) {
  // Applies showsPrec at precedence d and appends to Nil, so the result is the shown text alone.
  auto shown = [](Ref t, int64_t d) {
    return kiv::to_string(rts::apply(Kiv::Internal::Show::showsPrec(InternalText::Show_Text),
                                     KT::I_h(d), t, KT::Nil));
  };
  // Quote and newline are escaped, 0x0E becomes \SO, and \& follows it because the next character
  // H would otherwise read as \SOH; precedence 11 adds no parentheses.
  EXPECT_EQ(shown(InternalText::from_u32(U"a\"b\n\x0EH"), 11), "\"a\\\"b\\n\\SO\\&H\"");
  EXPECT_EQ(kiv::to_string(InternalText::Show_Text_show(InternalText::empty)), "\"\"");
  // showList writes brackets, with commas and no spaces between the items.
  EXPECT_EQ(
      kiv::to_string(InternalText::Show_Text_showList(
          kiv::make_list({InternalText::from_u32(U"a"), InternalText::from_u32(U"b")}), KT::Nil)),
      "[\"a\",\"b\"]");
}

}  // namespace
