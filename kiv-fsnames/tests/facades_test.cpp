// The typed facades: each offers its rule set's operations and converts with its own encoding.
#include <gtest/gtest.h>

#include "System/OsPath/Posix.hpp"
#include "System/OsPath/Windows.hpp"
#include "path_support.hpp"
#include "windows_support.hpp"

namespace {

using rts::Ref;
namespace SBS = ::Kiv::Internal::ShortByteString;

// Each row gives one operation, its arguments, and the result read back under the POSIX facade and
// then under the Windows facade. The two columns differ only where the rules differ.
TEST(TypedFacades, EachKeepsItsRules) {
  // The POSIX family is built by hand from byte paths and holds only the five operations the rows
  // use. run answers "no such operation" for any other.
  path_support::Family posix{
      "the POSIX facade", path_support::byte_path, path_support::byte_text, {}, {}};
  windows_support::add(posix, "combine", &System::OsPath::Posix::combine);
  windows_support::add(posix, "splitFileName", &System::OsPath::Posix::splitFileName);
  windows_support::add(posix, "isValid", &System::OsPath::Posix::isValid);
  windows_support::add(posix, "equalFilePath", &System::OsPath::Posix::equalFilePath);
  windows_support::add(posix, "normalise", &System::OsPath::Posix::normalise);
  const path_support::Family& windows = windows_support::facade();
  struct Row {
    std::string op;
    std::vector<std::string> args;
    std::string posix, windows;
  };
  // Under POSIX a backslash is an ordinary unit, so "a\b" is all file name and the directory
  // becomes "./", while Windows splits after the backslash. Only Windows ignores case in
  // equalFilePath. normalise upper-cases the drive letter and turns each '/' into '\' only under
  // Windows.
  const Row rows[] = {
      {"combine", {"a", "b"}, R"("a/b")", R"("a\b")"},
      {"splitFileName", {R"(a\b)"}, R"(("./","a\b"))", R"(("a\","b"))"},
      {"isValid", {"con"}, "True", "False"},
      {"equalFilePath", {"A", "a"}, "False", "True"},
      {"normalise", {"c:/x/"}, R"("c:/x/")", R"("C:\x\")"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(path_support::run(posix, r.op, r.args), r.posix) << r.op;
    EXPECT_EQ(path_support::run(windows, r.op, r.args), r.windows) << r.op;
  }
  // Windows counts both '\' and '/' as separators, POSIX only '/'.
  EXPECT_EQ(kiv::to_vector(System::OsPath::Windows::pathSeparators).size(), 2u);
  EXPECT_EQ(kiv::to_vector(System::OsPath::Posix::pathSeparators).size(), 1u);
}

TEST(TypedFacades, Conversions) {
  // The text mixes ASCII, U+00E9 and U+1F600, a character above U+FFFF.
  const std::u32string text = U"C:\\caf\u00e9\U0001F600";
  Ref wide = System::OsPath::Windows::encodeFS(kiv::make_string(text), rts::World{});
  // Windows encodes to 16-bit units, so U+1F600 becomes a surrogate pair, and decodeFS must join
  // the pair back into one character for the round trip to hold.
  EXPECT_EQ(windows_support::units_of(wide), u"C:\\caf\u00e9\U0001F600");
  EXPECT_EQ(kiv::to_u32string(System::OsPath::Windows::decodeFS(wide, rts::World{})), text);
  Ref narrow = System::OsPath::Posix::encodeFS(kiv::make_string(text), rts::World{});
  // POSIX encodes to UTF-8: U+00E9 becomes two bytes and U+1F600 four.
  EXPECT_EQ(std::string(SBS::bytes_of(narrow)), "C:\\caf\xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_EQ(kiv::to_u32string(System::OsPath::Posix::decodeFS(narrow, rts::World{})), text);
}

}  // namespace
