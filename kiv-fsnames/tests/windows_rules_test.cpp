// The Windows drive, file-name and validity rules on bare units, for characters and 16-bit units.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Kiv/Internal/Unicode.hpp"
#include "System/FilePath/Internal/WindowsRules.hpp"

namespace InternalWindows = System::FilePath::Internal::Windows;
using namespace std::literals;

namespace {

// kNone marks "no such prefix here" and is distinct from a real length of 0.
constexpr size_t kNone = InternalWindows::kNone;

// Views the literal without copying, which is valid because literals outlive the test.
std::span<const char32_t> sp(std::u32string_view s) { return {s.data(), s.size()}; }

// Each case runs on characters and on the same codes as 16-bit units.
template <class F>
void on_both(std::u32string_view path, F f) {
  std::span<const char32_t> chars(path.data(), path.size());
  // Each char32_t is narrowed to its low 16 bits, so U+10400 becomes the unit 0x0400, not a
  // surrogate pair.
  std::vector<uint16_t> units(path.begin(), path.end());
  f(chars, std::span<const uint16_t>(units));
}

// A row pairs a path with the expected length or index, or kNone.
struct Length {
  std::u32string_view path;
  size_t length;
};

TEST(WindowsDrive, Readers) {
  // In "c:\/x" the run of mixed separators after the colon counts, which gives 4. A digit, a
  // missing colon or a non-ASCII letter gives kNone.
  const Length letter[] = {{UR"(C:)", 2},      {UR"(C:foo)", 2}, {UR"(c:\/x)", 4},
                           {UR"(1:x)", kNone}, {UR"(C)", kNone}, {U"\u00e9:x", kNone}};
  for (auto [path, n] : letter)
    on_both(path, [&](auto c, auto u) {
      EXPECT_EQ(InternalWindows::read_drive_letter(c), n) << std::string(path.begin(), path.end());
      EXPECT_EQ(InternalWindows::read_drive_letter(u), n);
    });
  const Length drive[] = {{UR"(C:\foo)", 3},
                          {UR"(\\server\share\x)", 9},
                          {UR"(\\?\UNC\server\share)", 15},
                          {UR"(//?/unc/srv)", 11},
                          {UR"(\\?\C:\x)", 7},
                          {UR"(\\?\x)", 4},
                          {UR"(\foo)", 0},
                          {UR"(//)", 2},
                          {UR"(\\?\uNc/a\\b)", 11},
                          {UR"(\\?\UNC)", 4},
                          {UR"()", 0},
                          {UR"(\\?\C:)", 6}};
  for (auto [path, n] : drive)
    on_both(path, [&](auto c, auto u) {
      EXPECT_EQ(InternalWindows::drive_length(c), n) << std::string(path.begin(), path.end());
      EXPECT_EQ(InternalWindows::drive_length(u), n);
    });
  // The extended-length prefix needs '?' third and separators around it.
  EXPECT_EQ(InternalWindows::read_drive_unc(sp(UR"(\\x\C:)")), kNone);
  EXPECT_EQ(InternalWindows::read_drive_unc(sp(UR"(\\?xC:)")), kNone);
  // "UNC" must be followed by a separator to count as the UNC form.
  EXPECT_EQ(InternalWindows::read_drive_unc(sp(UR"(\\?\UNCx)")), kNone);
}

TEST(WindowsDrive, RelativeAndIsDrive) {
  struct Case {
    std::u32string_view path;
    bool relative, is_drive;
  };
  // "C:a" is relative because a drive letter without a separator is not rooted. "\\server\share"
  // is no bare drive because the drive ends after "\\server\" (9 of 14).
  const Case cases[] = {{UR"(\a)", true, false},
                        {UR"(C:a)", true, false},
                        {UR"()", true, false},
                        {UR"(C:\a)", false, false},
                        {UR"(\\server\a)", false, false},
                        {UR"(\\?\C:a)", false, false},
                        {UR"(C:)", true, true},
                        {UR"(C:\)", false, true},
                        {UR"(\\server)", false, true},
                        {UR"(//)", false, true},
                        {UR"(\\server\share)", false, false},
                        {UR"(\)", true, false}};
  for (auto [path, relative, is_drive] : cases)
    on_both(path, [&](auto c, auto u) {
      std::string shown(path.begin(), path.end());
      EXPECT_EQ(InternalWindows::is_relative(c), relative) << shown;
      EXPECT_EQ(InternalWindows::is_relative(u), relative) << shown;
      // The drive length of the empty path is 0, which equals its size, so without the emptiness
      // check it would count as a drive.
      bool drive = !c.empty() && InternalWindows::drive_length(c) == c.size();
      EXPECT_EQ(drive, is_drive) << shown;
      EXPECT_EQ(!u.empty() && InternalWindows::drive_length(u) == u.size(), is_drive) << shown;
    });
}

TEST(WindowsFileName, SplitAndExtension) {
  // The directory part's length by splitFileName_.
  const Length split[] = {{UR"(C:foo)", 2},
                          {UR"(\foo)", 1},
                          {UR"(\\server)", 8},
                          {UR"(\\server\share)", 9},
                          {UR"(\\?\UNC\server\share)", 20},
                          {UR"(\\?\UNC\server)", 14},
                          {UR"(\\?\UNC\server\share\file)", 21},
                          {UR"(\\?\C:file)", 6},
                          {UR"(\\?\C:\file)", 7},
                          {UR"(\\?\foo)", 4},
                          {UR"(dir\file)", 4},
                          {UR"(file)", 0},
                          {UR"(C:\)", 3}};
  for (auto [path, n] : split)
    on_both(path, [&](auto c, auto u) {
      EXPECT_EQ(InternalWindows::split_file_name(c), n) << std::string(path.begin(), path.end());
      EXPECT_EQ(InternalWindows::split_file_name(u), n);
    });
  // Where the extension starts (the length when there is none).
  const Length ext[] = {{UR"(file.txt)", 4}, {UR"(a.b\c)", 5},        {UR"(\\server.com)", 12},
                        {UR"(C:.txt)", 2},   {UR"(\\?\UNC\a.b)", 11}, {UR"(file.tar.gz)", 8},
                        {UR"(.profile)", 0}, {UR"(..)", 1},           {UR"(dir/.x)", 4}};
  for (auto [path, n] : ext)
    on_both(path, [&](auto c, auto u) {
      EXPECT_EQ(InternalWindows::extension_start(c), n) << std::string(path.begin(), path.end());
      EXPECT_EQ(InternalWindows::extension_start(u), n);
    });
}

TEST(WindowsValidity, Table) {
  // Entries holding a NUL use the sv suffix, because converting a plain literal array to a view
  // stops at the first NUL.
  const std::u32string_view invalid[] = {UR"()",
                                         UR"(C:\foo:bar)",
                                         UR"(x\y*)",
                                         U"a\tb",
                                         UR"(con)",
                                         UR"(Con.txt)",
                                         UR"(nul.tar.gz)",
                                         UR"(a\con\b)",
                                         UR"(aux )",
                                         UR"(clock$)",
                                         UR"(\\)",
                                         UR"(//)",
                                         UR"(\\?\UNC\server)",
                                         UR"(\\?\C:)",
                                         U"C:\\a\0"sv,
                                         U"\\\\se\0rver\\x"sv,
                                         UR"(a\LPT9.)",
                                         UR"(a"b)",
                                         UR"(\\server\C:con)"};
  for (auto path : invalid)
    on_both(path, [&](auto c, auto u) {
      EXPECT_FALSE(InternalWindows::is_valid(c)) << std::string(path.begin(), path.end());
      EXPECT_FALSE(InternalWindows::is_valid(u)) << std::string(path.begin(), path.end());
    });
  // Names that only contain or extend a device name ("conx", "xcon", "con_") are valid, as are
  // COM0 and COM10. "\\server" passes although a bare "\\" does not.
  const std::u32string_view valid[] = {UR"(C:)",      UR"(C:\foo)",     UR"(conx)",
                                       UR"(COM10)",   UR"(\\server)",   UR"(\\?\UNC\server\)",
                                       UR"(\\?\C:\)", UR"(COM0)",       UR"(xcon)",
                                       UR"(con_)",    UR"(a\/b\)",      U"\U00010400\\x",
                                       U"\u00e9",     UR"(\\?\C:\a b)", UR"(.\..)"};
  for (auto path : valid)
    on_both(path, [&](auto c, auto u) {
      EXPECT_TRUE(InternalWindows::is_valid(c)) << std::string(path.begin(), path.end());
      EXPECT_TRUE(InternalWindows::is_valid(u)) << std::string(path.begin(), path.end());
    });
  // A dotless i upper-cases to 'I', a long s to 'S'; neither letter is in a reserved name, so
  // names spelt with them stay valid, and the device names match through case only.
  EXPECT_TRUE(InternalWindows::is_valid(sp(U"l\u0131nk")));
  // The device name still matches with mixed case and an extension after it.
  EXPECT_FALSE(InternalWindows::is_valid(sp(U"cOm7.x y")));
  // Units from 0x8000 up are never control units.
  const uint16_t high[] = {0x8000, 0xFFFF, 0xD801, 0xDC00};
  EXPECT_TRUE(InternalWindows::is_valid(std::span<const uint16_t>(high)));
}

// The rules compare upper-cased units with ASCII only; ascii_upper must see every code point
// (and every 16-bit unit, its mapping cut to 16 bits) whose simple upper-case form is ASCII.
TEST(WindowsCase, AsciiUpperCoversTheTable) {
  using Kiv::Internal::Unicode::to_upper;
  // Walks all 0x110000 code points, and ASSERT stops at the first mismatch.
  for (uint32_t c = 0; c <= 0x10FFFF; ++c) {
    uint32_t up = to_upper(c);
    // For example, U+0131 upper-cases to 'I' (0x49) and U+017F to 'S' (0x53), so both must map to
    // those ASCII codes. Any non-ASCII result must give -1.
    int want = up < 128 ? int(up) : -1;
    ASSERT_EQ(InternalWindows::ascii_upper(c), want) << std::hex << c;
    if (c <= 0xFFFF) {
      uint32_t unit = up & 0xFFFF;
      // Together with the check above, this holds only if cutting a BMP input's upper-case form to
      // 16 bits never turns a non-ASCII result into an ASCII one.
      ASSERT_EQ(InternalWindows::ascii_upper(c), unit < 128 ? int(unit) : -1) << std::hex << c;
    }
  }
}

}  // namespace
