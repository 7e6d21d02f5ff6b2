// Short byte strings: packing, slicing with clamped counts, the byte order, the textual form and
// the length limit of append.
#include "Kiv/Internal/ShortByteString.hpp"

#include <gtest/gtest.h>

#include "Kiv/Internal/Types.hpp"
#include "Kiv/Types.hpp"
#include "kiv/kiv.hpp"

namespace {

using rts::Ref;
namespace SBS = Kiv::Internal::ShortByteString;
namespace KT = Kiv::Types;

std::string bytes(Ref s) { return std::string(SBS::bytes_of(s)); }

TEST(ShortByteString, PackUnpackKeepEveryByteIncludingNul) {
  std::vector<int64_t> v = {0, 255, 'a', 0, 128};
  Ref list = kiv::make_list(v, [](int64_t b) { return Kiv::Internal::Types::W8_h(uint8_t(b)); });
  Ref s = SBS::pack(list);
  EXPECT_EQ(kiv::to_int(SBS::length(s)), 5);
  // The literal is split after \xFF so that the "a" is not taken into the hex escape, and the
  // explicit length of 5 keeps both NUL bytes in the expected value.
  EXPECT_EQ(bytes(s), std::string("\0\xFF"
                                  "a\0\x80",
                                  5));
  // Each unpacked element is forced before its raw field is read, and the mask with 0xFF keeps
  // only the low byte, so the list compares as plain integers.
  std::vector<int64_t> back = kiv::to_vector(
      SBS::unpack(s), [](Ref w) { return int64_t(rts::raw_field(rts::eval(w).obj(), 0) & 0xFF); });
  EXPECT_EQ(back, v);
  // Packing the empty list gives no bytes, and the empty constant reports length zero.
  EXPECT_EQ(bytes(SBS::pack(KT::Nil)), "");
  EXPECT_EQ(kiv::to_int(SBS::length(SBS::empty)), 0);
}

TEST(ShortByteString, TakeDropSplitAtClampTheCount) {
  Ref s = SBS::from_bytes("hello");
  struct Case {
    int64_t n;
    const char *taken, *dropped;
  } cases[] = {{-3, "", "hello"},       {0, "", "hello"},  {2, "he", "llo"},
               {5, "hello", ""},        {99, "hello", ""}, {INT64_MIN, "", "hello"},
               {INT64_MAX, "hello", ""}};
  // take and drop clamp the count to the string: any count at or below zero, INT64_MIN included,
  // takes nothing, and any count at or past the length, INT64_MAX included, takes everything; 2 on
  // "hello" gives "he" and "llo".
  for (const Case& c : cases) {
    EXPECT_EQ(bytes(SBS::take(KT::I_h(c.n), s)), c.taken) << c.n;
    EXPECT_EQ(bytes(SBS::drop(KT::I_h(c.n), s)), c.dropped) << c.n;
    // splitAt must agree with take and drop for every count; fields 0 and 1 of the forced pair are
    // the two halves.
    Ref pair = rts::eval(SBS::splitAt(KT::I_h(c.n), s));
    EXPECT_EQ(bytes(rts::field(pair.obj(), 0)), c.taken);
    EXPECT_EQ(bytes(rts::field(pair.obj(), 1)), c.dropped);
  }
  // Append keeps a NUL that begins the second operand: "ab" and "\0c" make four bytes.
  EXPECT_EQ(bytes(SBS::append(SBS::from_bytes("ab"), SBS::from_bytes(std::string("\0c", 2)))),
            std::string("ab\0c", 4));
}

TEST(ShortByteString, CompareOrdersBytesUnsignedPrefixFirst) {
  struct Case {
    std::string a, b;
    int order;
  } cases[] = {{"", "", 0},          {"", "a", -1},         {"ab", "a", 1},
               {"\x7F", "\x80", -1}, {"a\xFF", "a\x01", 1}, {std::string("a\0", 2), "a", 1}};
  for (const Case& c : cases) {
    // The comparison gives an ordering constructor; subtracting EQ's constructor number turns LT,
    // EQ, GT into -1, 0, 1, which relies on the three having consecutive numbers. Bytes compare
    // unsigned, so 0x7F sorts before 0x80, and a proper prefix sorts first, so "a\0" is above "a".
    Ref o = rts::eval(SBS::Ord_ShortByteString_compare(SBS::from_bytes(c.a), SBS::from_bytes(c.b)));
    EXPECT_EQ(int(rts::con_number(o)) - int(KT::EQ_con), c.order) << c.a << " vs " << c.b;
    // Equality must agree with the ordering: tag 2 is expected exactly when the order is 0, and
    // tag 1 otherwise.
    EXPECT_EQ(
        rts::eval(SBS::Eq_ShortByteString_op_eq_eq(SBS::from_bytes(c.a), SBS::from_bytes(c.b)))
            .tag(),
        c.order == 0 ? 2u : 1u);
  }
}

TEST(ShortByteString, TextualFormIsAStringLiteral) {
  struct Case {
    std::string in;
    const char* shown;
  } cases[] = {
      {"abc", R"("abc")"},
      {"\"\\", R"("\"\\")"},
      {"\n\t\x7F", R"("\n\t\DEL")"},
      {std::string("\0", 1), R"("\NUL")"},
      {"\x0EH", R"("\SO\&H")"},
      {"\x0E"
       "A",
       R"("\SOA")"},
      {"\xC8"
       "1",
       R"("\200\&1")"},
      {"\xFF"
       "x",
       R"("\255x")"},
  };
  // show_bytes on raw bytes and the Show instance must give the same literal. \& separates an
  // escape from a following character that would extend it: \SO before H would read as \SOH, and
  // \200 before the digit 1 would read as \2001; \255 before x needs nothing.
  for (const Case& c : cases) {
    EXPECT_EQ(SBS::show_bytes(c.in), c.shown);
    EXPECT_EQ(kiv::to_string(SBS::Show_ShortByteString_show(SBS::from_bytes(c.in))), c.shown);
  }
}

// A byte array that claims nearly the whole address space; append must refuse it before copying.
constinit rts::StaticObj<1> huge_array{&rts::arr_words_table.info, {uint64_t(INT64_MAX / 2 + 1)}};

TEST(ShortByteString, AppendPastTheLengthLimitRaises) {
  // The object holds only its length word, claiming INT64_MAX / 2 + 1 bytes, so the sum of the two
  // lengths exceeds INT64_MAX; append must raise on that sum before allocating or copying.
  Ref huge = SBS::SBS(RTS_TAGGED(huge_array, 0));
  try {
    SBS::append(huge, huge);
    ADD_FAILURE();
  } catch (const rts::LangException& e) {
    // Only the first 23 characters, the length of "append: length overflow", are compared, so any
    // detail after them in the message may vary.
    EXPECT_EQ(std::string(e.what()).substr(0, 23), "append: length overflow");
  }
}

}  // namespace
