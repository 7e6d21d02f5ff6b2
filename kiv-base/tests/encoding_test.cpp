// The codecs: strictness, replacement, round trip of the file-system encoding, UTF-16LE pairs.
#include "Kiv/Internal/IO/Encoding.hpp"

#include <gtest/gtest.h>

#include <random>

namespace {

namespace Enc = Kiv::Internal::IO::Encoding;
using Enc::OnFailure;

std::u32string decode8(std::string_view b, OnFailure mode, size_t* bad = nullptr) {
  std::u32string out;
  // The result is kOk, or else the offset of the first bad sequence.
  size_t r = Enc::utf8_decode(reinterpret_cast<const uint8_t*>(b.data()), b.size(), out, mode);
  if (bad) *bad = r;
  return out;
}

TEST(Encoding, FileSystemDecodeThenEncodeIsTheIdentity) {
  // A fixed seed makes any failure reproducible through the index i.
  std::mt19937_64 rng(42);
  // Bytes drawn mostly from the ranges where sequences go wrong, so most strings are not UTF-8.
  const uint8_t pool[] = {0x00, 0x41, 0x7F, 0x80, 0xBF, 0xC0, 0xC2, 0xDF, 0xE0, 0xED,
                          0xEF, 0xF0, 0xF4, 0xF5, 0xFF, 0xA0, 0x9F, 0x8F, 0x90, 0xB2};
  for (int i = 0; i < 100000; ++i) {
    // Lengths run from 0 to 11, and one byte in four is fully random.
    std::string b(rng() % 12, '\0');
    for (char& c : b) c = char(rng() % 4 == 0 ? uint8_t(rng()) : pool[rng() % sizeof pool]);
    // RoundTrip decodes each bad byte into an escape, and encoding turns that escape back into the
    // same byte.
    std::u32string text = decode8(b, OnFailure::RoundTrip);
    std::string back;
    ASSERT_EQ(Enc::utf8_encode(text.data(), text.size(), back, OnFailure::RoundTrip), Enc::kOk);
    ASSERT_EQ(back, b) << i;
  }
}

TEST(Encoding, StrictUtf8RejectsWhatIsNotWellFormed) {
  struct Case {
    const char* bytes;
    size_t bad_at;
  } cases[] = {
      {"a\xED\xA0\x80", 1},     // a lone (high) surrogate
      {"\xED\xBF\xBF", 0},      // a low surrogate
      {"ab\xC0\x80", 2},        // overlong NUL
      {"\xE0\x80\xAF", 0},      // overlong three-byte
      {"\xF4\x90\x80\x80", 0},  // above U+10FFFF
      {"\xF5\x80\x80\x80", 0},  // lead byte that never starts a sequence
      {"x\xE2\x82", 1},         // truncated at the end
      {"\x80", 0},              // continuation byte alone
  };
  for (const Case& c : cases) {
    size_t bad;
    decode8(c.bytes, OnFailure::Error, &bad);
    EXPECT_EQ(bad, c.bad_at) << c.bytes;
  }
  size_t ok;
  EXPECT_EQ(decode8("\xF0\x9F\x98\x80\xED\x9F\xBF", OnFailure::Error, &ok),
            (std::u32string{0x1F600, 0xD7FF}));
  EXPECT_EQ(ok, Enc::kOk);

  std::u32string lone = {U'a', 0xD800};
  std::string out;
  // The 1 is the index of the lone surrogate in the input.
  EXPECT_EQ(Enc::utf8_encode(lone.data(), lone.size(), out, OnFailure::Error), 1u);
  // The round trip only takes back the escapes of bytes 0x80..0xFF.
  std::u32string low = {0xDC7F};
  // 0xDC7F would stand for byte 0x7F, which is outside the escaped range, so index 0 fails.
  EXPECT_EQ(Enc::utf8_encode(low.data(), low.size(), out, OnFailure::RoundTrip), 0u);
}

TEST(Encoding, TransliterationGivesOneReplacementPerBadByte) {
  struct Case {
    const char* bytes;
    std::u32string text;
  } cases[] = {
      {"\xE2\x82"
       "A",
       {0xFFFD, 0xFFFD, U'A'}},
      {"\xF0\x9F\x98", {0xFFFD, 0xFFFD, 0xFFFD}},
      {"\xED\xA0\x80z", {0xFFFD, 0xFFFD, 0xFFFD, U'z'}},
      {"\xFF\xC3\xA9", {0xFFFD, 0xE9}},
      {"\xC0\xAF", {0xFFFD, 0xFFFD}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(decode8(c.bytes, OnFailure::Transliterate), c.text) << c.bytes;
  std::u32string lone = {0xDFFF, U'b'};
  std::string out;
  EXPECT_EQ(Enc::utf8_encode(lone.data(), lone.size(), out, OnFailure::Transliterate), Enc::kOk);
  // Encoding writes '?' for what it cannot encode, while decoding writes U+FFFD.
  EXPECT_EQ(out, "?b");
}

TEST(Encoding, Utf16leWithSurrogatePairs) {
  struct Case {
    std::u32string text;
    std::string bytes;
  } cases[] = {
      {U"A", std::string("A\0", 2)},
      {{0xE9}, std::string("\xE9\0", 2)},
      {{0xFFFF}, "\xFF\xFF"},
      {{0x10000}, std::string("\x00\xD8\x00\xDC", 4)},
      {{0x1F600}, std::string("\x3D\xD8\x00\xDE", 4)},
      {{0x10FFFF, U'z'}, std::string("\xFF\xDB\xFF\xDFz\0", 6)},
  };
  for (const Case& c : cases) {
    std::string enc;
    EXPECT_EQ(Enc::utf16le_encode(c.text.data(), c.text.size(), enc, OnFailure::Error), Enc::kOk);
    EXPECT_EQ(enc, c.bytes);
    std::u32string dec;
    EXPECT_EQ(Enc::utf16le_decode(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(),
                                  dec, OnFailure::Error),
              Enc::kOk);
    EXPECT_EQ(dec, c.text);
  }
  // A high surrogate without its low half, a lone low one, and an odd byte at the end.
  struct Bad {
    std::string bytes;
    size_t bad_at;
  } bad[] = {{std::string("\x00\xD8"
                          "A\0",
                          4),
              0},
             {std::string("A\0\x00\xDC", 4), 2},
             {"A", 0}};
  for (const Bad& b : bad) {
    std::u32string dec;
    EXPECT_EQ(Enc::utf16le_decode(reinterpret_cast<const uint8_t*>(b.bytes.data()), b.bytes.size(),
                                  dec, OnFailure::Error),
              b.bad_at);
  }
  std::u32string dec;
  std::string lone(
      "\x00\xD8"
      "A\0",
      4);
  Enc::utf16le_decode(reinterpret_cast<const uint8_t*>(lone.data()), lone.size(), dec,
                      OnFailure::Transliterate);
  // The unpaired high surrogate's two bytes give two replacements, and the following 'A' decodes.
  EXPECT_EQ(dec, (std::u32string{0xFFFD, 0xFFFD, U'A'}));
}

TEST(Encoding, FileSystemEncodingIsUtf8RoundTripWhateverTheLocale) {
  // Even with the C locale, both encodings report UTF-8 with round trip, and a stray \xFF survives
  // decoding and encoding.
  setenv("LANG", "C", 1);
  setenv("LC_ALL", "C", 1);
  rts::Ref fs = Enc::getFileSystemEncoding(rts::World{});
  EXPECT_EQ(Enc::encoding_name(fs), "UTF-8//ROUNDTRIP");
  EXPECT_EQ(Enc::encoding_name(Enc::getForeignEncoding(rts::World{})), "UTF-8//ROUNDTRIP");
  EXPECT_EQ(Enc::encode_fs(Enc::decode_fs("\xC3\xA9\xFF"), "t"), "\xC3\xA9\xFF");
}

}  // namespace
