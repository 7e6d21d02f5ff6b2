// The Windows rules on 16-bit units: agreement with the character module (unit for unit on
// any input, and on the characters above U+FFFF everywhere but case folding), the unit case
// map, and strings of odd byte length.
#include <gtest/gtest.h>

#include <random>

#include "Kiv/Internal/Types.hpp"
#include "Kiv/Internal/Unicode.hpp"
#include "windows_support.hpp"

namespace {

using rts::Ref;
using windows_support::chars;
using windows_support::text_of;
using windows_support::units;
using windows_support::units_of;
using windows_support::units_path;
namespace WindowsInternal = ::System::OsPath::Windows::Internal;
namespace KI = ::Kiv::Internal::Types;

TEST(WindowsUnits, ToLower) {
  const std::pair<uint16_t, uint16_t> cases[] = {
      {0x0041, 0x0061}, {0x0130, 0x0069}, {0xD801, 0xD801}, {0xDC00, 0xDC00},
      {0x212A, 0x006B}, {0x03A3, 0x03C3}, {0x0061, 0x0061}, {0xFFFF, 0xFFFF}};
  for (auto [unit, lower] : cases)
    EXPECT_EQ(rts::raw_field(rts::eval(WindowsInternal::toLower(KI::W16_h(unit))).obj(), 0), lower)
        << std::hex << unit;
}

// Where a character above U+FFFF is a surrogate pair of units without case, the two readings
// part: equalFilePath and makeRelative see case in the character module only.
TEST(WindowsUnits, CaseAboveTheBasicPlane) {
  using path_support::run;
  const std::string upper = "\U00010400", lower = "\U00010428";
  EXPECT_EQ(run(chars(), "equalFilePath", {"a\\" + upper, "A/" + lower}), "True");
  EXPECT_EQ(run(units(), "equalFilePath", {"a\\" + upper, "A/" + lower}), "False");
  EXPECT_EQ(run(units(), "equalFilePath", {"a\\" + upper, "A/" + upper + "\\"}), "True");
  EXPECT_EQ(run(chars(), "makeRelative", {"C:\\" + upper, "c:\\" + lower + "\\x"}), "\"x\"");
  EXPECT_EQ(run(units(), "makeRelative", {"C:\\" + upper, "c:\\" + lower + "\\x"}),
            "\"c:\\" + lower + "\\x\"");
  // Upper-casing never makes ASCII of them: validity, drives and normalise agree.
  for (const char* op : {"isValid", "makeValid", "normalise", "splitDrive"})
    for (std::string p : {"\\\\?\\" + lower + "NC\\x", "c" + upper + "n", upper + ":\\x"})
      EXPECT_EQ(run(units(), op, {p}), run(chars(), op, {p})) << op << " " << p;
}

TEST(WindowsUnits, SurrogatesAreOrdinaryUnits) {
  // '\', 0xD801, 0xDC00, '\', 'b' splits where the character module has its one character.
  Ref parts = WindowsInternal::splitPath(units_path(u"\\\xD801\xDC00\\b"));
  kiv::RefVector xs = kiv::to_vector(parts);
  ASSERT_EQ(xs.size(), 3u);
  EXPECT_EQ(units_of(xs[0]), u"\\");
  EXPECT_EQ(units_of(xs[1]), u"\xD801\xDC00\\");
  EXPECT_EQ(units_of(xs[2]), u"b");
  // Units from 0x8000 up are never control units, and no unit of a pair is forbidden.
  EXPECT_TRUE(
      kiv::to_bool(WindowsInternal::isValid(units_path(u"\x8000\xFFFF\xD801\xDC00\\\xDFFF"))));
  EXPECT_FALSE(kiv::to_bool(WindowsInternal::isValid(units_path(u"a\x001F"))));
  EXPECT_EQ(units_of(WindowsInternal::makeValid(units_path(u"\x8001\x0001|"))), u"\x8001__");
}

// An odd byte length is refused by the operations that read a unit of that string, and passed
// on by those that return or copy it unread.
TEST(WindowsUnits, OddByteLength) {
  namespace SBS = ::Kiv::Internal::ShortByteString;
  Ref odd = SBS::from_bytes(std::string("a\0b", 3));
  auto w = [](const char16_t* s) { return units_path(s); };
  auto bytes = [](Ref r) { return std::string(SBS::bytes_of(r)); };
  auto raises = [](auto f) {
    auto text = kiv::raised_text([&] { kiv::force(f()); });
    return text && text->find("odd") != std::string::npos;
  };
  for (auto [name, op] : std::initializer_list<std::pair<const char*, Ref (*)(Ref)>>{
           {"splitFileName", WindowsInternal::splitFileName},
           {"isValid", WindowsInternal::isValid},
           {"takeFileName", WindowsInternal::takeFileName},
           {"hasTrailingPathSeparator", WindowsInternal::hasTrailingPathSeparator},
           {"normalise", WindowsInternal::normalise},
           {"makeValid", WindowsInternal::makeValid},
           {"splitSearchPath", WindowsInternal::splitSearchPath}})
    EXPECT_TRUE(raises([&] { return op(odd); })) << name;
  EXPECT_TRUE(raises([&] { return WindowsInternal::joinDrive(odd, w(u"x")); }));
  EXPECT_TRUE(raises([&] { return WindowsInternal::combine(w(u"a"), odd); }));
  EXPECT_TRUE(raises([&] { return WindowsInternal::equalFilePath(w(u"a"), odd); }));
  EXPECT_TRUE(raises([&] { return WindowsInternal::replaceBaseName(w(u"d\\f.txt"), odd); }));
  EXPECT_TRUE(raises([&] { return WindowsInternal::joinPath(kiv::make_list({w(u"a"), odd})); }));
  // A pair is returned unexamined; a half raises when it is examined.
  Ref pair = WindowsInternal::splitExtension(odd);
  EXPECT_TRUE(raises([&] { return kiv::component(pair, 0); }));

  // Returned or copied without being read.
  Ref empty = w(u"");
  EXPECT_EQ(WindowsInternal::joinDrive(empty, odd).bits, odd.bits);
  EXPECT_EQ(WindowsInternal::joinDrive(odd, empty).bits, odd.bits);
  EXPECT_EQ(bytes(WindowsInternal::joinDrive(w(u"C:\\"), odd)), bytes(w(u"C:\\")) + bytes(odd));
  EXPECT_EQ(bytes(WindowsInternal::joinDrive(w(u"d"), odd)), bytes(w(u"d\\")) + bytes(odd));
  EXPECT_EQ(WindowsInternal::combine(odd, empty).bits, odd.bits);
  Ref absolute = w(u"\\x");
  EXPECT_EQ(WindowsInternal::combine(odd, absolute).bits, absolute.bits);
  EXPECT_EQ(WindowsInternal::addExtension(odd, empty).bits, odd.bits);
  EXPECT_EQ(WindowsInternal::replaceFileName(odd, absolute).bits, absolute.bits);
  EXPECT_EQ(WindowsInternal::replaceDirectory(w(u"a\\"), odd).bits, odd.bits);
  EXPECT_EQ(bytes(WindowsInternal::replaceBaseName(w(u"d\\f"), odd)),
            bytes(w(u"d\\")) + bytes(odd));
  EXPECT_EQ(WindowsInternal::joinPath(kiv::make_list({odd})).bits, odd.bits);
  EXPECT_EQ(WindowsInternal::joinPath(kiv::make_list({odd, absolute})).bits, absolute.bits);
  Ref stripped = WindowsInternal::stripExtension(empty, odd);
  EXPECT_EQ(kiv::con_index(stripped), 1u);
  EXPECT_EQ(rts::field(rts::eval(stripped).obj(), 0).bits, odd.bits);
}

// ---- Randomised agreement --------------------------------------------------------------------

// Pieces of paths that reach every rule: separators, drives, prefixes, dots, quotes, forbidden
// and reserved names, letters whose case maps are special, control and high units.
const std::vector<std::u32string>& pieces() {
  static const std::vector<std::u32string> p = {
      U"\\",     U"/",      U"\\\\",   U"//",     U":",      U"?",       U".",      U"..",
      U";",      U"\"",     U" ",      U"*",      U"<",      U"a",       U"b",      U"C",
      U"c",      U"z:",     U"C:",     U"UNC",    U"unc",    U"\\\\?\\", U"//?/",   U"con",
      U"CON",    U"aux",    U"nul",    U"Com1",   U"lpt9",   U"clock$",  U"com0",   U"x.txt",
      U".tar",   U"\u00e9", U"\u0130", U"\u0131", U"\u017f", U"\u212a",  U"\u03a3", U"\u03c2",
      U"\u01c5", U"\u1e9e", U"\u00df", U"\x1f",   U"\t",     U"\u8000",  U"\uffff", U"\x7f"};
  return p;
}

std::u32string random_path(std::mt19937& rng, const std::vector<std::u32string>& extra) {
  std::u32string s;
  size_t n = rng() % 8;
  for (size_t i = 0; i < n; ++i) {
    size_t k = rng() % (pieces().size() + extra.size());
    s += k < pieces().size() ? pieces()[k] : extra[k - pieces().size()];
  }
  return s;
}

/// A path like x: some characters in another case, '/' for '\\' or the reverse, and perhaps a
/// component more, so that equalFilePath and makeRelative meet paths that match.
std::u32string variant(std::mt19937& rng, const std::u32string& x,
                       const std::vector<std::u32string>& extra) {
  namespace Unicode = ::Kiv::Internal::Unicode;
  std::u32string y;
  for (char32_t c : x) {
    switch (rng() % 4) {
      case 0:
        y += Unicode::to_upper(c);
        break;
      case 1:
        y += Unicode::to_lower(c);
        break;
      case 2:
        y += c == U'\\' ? U'/' : c == U'/' ? U'\\' : c;
        break;
      default:
        y += c;
    }
  }
  if (rng() % 2) y += U"\\" + random_path(rng, extra);
  return y;
}

/// How one family's paths are made from code points and read back.
struct Reading {
  const path_support::Family* family;
  Ref (*path)(const std::u32string&);
  std::string (*text)(Ref);
};

Ref char_list(const std::u32string& s) { return kiv::make_string(s); }
std::string char_list_text(Ref x) { return text_of(kiv::to_u32string(x)); }
// One unit per code point (the code points are below 0x10000), read back one unit at a time.
Ref unit_per_code(const std::u32string& s) {
  return units_path(std::u16string(s.begin(), s.end()));
}
std::string unit_per_code_text(Ref x) {
  std::u16string u = units_of(x);
  return text_of(std::u32string(u.begin(), u.end()));
}
// UTF-16: a character above U+FFFF is a surrogate pair, and a pair reads back as that character.
Ref utf16_of(const std::u32string& s) { return units_path(windows_support::utf16(s)); }

/// What op gives on the arguments, read back.
std::string outcome(const Reading& r, const std::string& op,
                    const std::vector<std::u32string>& args) {
  path_support::Family f = *r.family;
  f.text = r.text;
  Ref x = r.path(args[0]);
  Ref result = args.size() == 1 ? f.unary.at(op)(x) : f.binary.at(op)(x, r.path(args[1]));
  return path_support::render(f, path_support::kind_of(op), result);
}

/// Runs every operation of one and two paths on random paths in both readings; `allowed` says
/// whether a difference is one the rules give.
template <class Allowed>
void agree(const Reading& a, const Reading& b, uint32_t seed, size_t rounds,
           const std::vector<std::u32string>& extra, Allowed allowed) {
  std::mt19937 rng(seed);
  for (size_t i = 0; i < rounds; ++i) {
    std::vector<std::u32string> one = {random_path(rng, extra)};
    std::vector<std::u32string> two = {
        one[0], rng() % 2 ? variant(rng, one[0], extra) : random_path(rng, extra)};
    for (const auto& [op, fn] : a.family->unary) {
      if (op.find("Separator") != std::string::npos && op.rfind("is", 0) == 0) continue;
      if (op == "joinPath") continue;  // a list of paths: below
      EXPECT_EQ(outcome(a, op, one), outcome(b, op, one)) << op << " " << text_of(one[0]);
    }
    for (const auto& [op, fn] : a.family->binary) {
      std::string x = outcome(a, op, two), y = outcome(b, op, two);
      if (x != y && allowed(op, two, x, y)) continue;
      EXPECT_EQ(x, y) << op << " " << text_of(two[0]) << " " << text_of(two[1]);
    }
  }
}

TEST(WindowsUnits, AgreeUnitForUnitOnRandomPaths) {
  // Lone surrogates too: the character module takes them as characters of their own.
  Reading c{&chars(), char_list, char_list_text}, u{&units(), unit_per_code, unit_per_code_text};
  agree(c, u, 20261213, rts::gc_stress_size(1500, 150),
        {U"\xd801", U"\xdc00", U"\xdfff", std::u32string(1, 0)}, [](auto&&...) { return false; });
}

TEST(WindowsUnits, AgreeAboveTheBasicPlaneExceptForCase) {
  Reading c{&chars(), char_list, windows_support::char_text},
      u{&units(), utf16_of, windows_support::wide_text};
  // Letters with a case (Deseret, Osage), and characters without one.
  const std::vector<std::u32string> extra = {U"\U00010400", U"\U00010428", U"\U000104B0",
                                             U"\U000104D8", U"\U0001D400", U"\U0001F600"};
  agree(c, u, 7, rts::gc_stress_size(1500, 150), extra,
        [](const std::string& op, const std::vector<std::u32string>& args, const std::string& x,
           const std::string& y) {
          // The character module folds the case of such a letter, the 16-bit one does not:
          // equalFilePath may find equal what the units tell apart, and makeRelative may stop
          // at such a component and return the path unchanged.
          if (op == "equalFilePath") return x == "True" && y == "False";
          if (op == "makeRelative") return y == "\"" + text_of(args[1]) + "\"";
          return false;
        });
}

// makeValid repairs every path, the drive included, in both families.
TEST(WindowsUnits, MakeValidGivesValidPaths) {
  std::mt19937 rng(99);
  const std::vector<std::u32string> extra = {std::u32string(1, 0), U"\\\\?\\UNC\\", U"\U00010400"};
  for (int i = 0, n = int(rts::gc_stress_size(3000, 300)); i < n; ++i) {
    std::u32string x = random_path(rng, extra);
    Ref c = ::System::FilePath::Windows::makeValid(char_list(x));
    EXPECT_TRUE(kiv::to_bool(::System::FilePath::Windows::isValid(c))) << text_of(x);
    Ref u = WindowsInternal::makeValid(utf16_of(x));
    EXPECT_TRUE(kiv::to_bool(WindowsInternal::isValid(u))) << text_of(x);
  }
}

}  // namespace
