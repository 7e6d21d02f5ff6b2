// Generated paths: the character and the 8-bit families agree on every operation, and the POSIX
// rules keep the laws that tie the operations together.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Kiv/Internal/Types.hpp"
#include "System/FilePath/Internal/ArrayPaths.hpp"
#include "System/FilePath/Internal/PosixRules.hpp"
#include "path_support.hpp"

namespace {

using path_support::bytes;
using path_support::chars;
using path_support::Family;
using path_support::run;

// The POSIX rules over 16-bit units: the same templates with another unit type.
namespace wide {
using Rules = System::FilePath::Internal::PosixRules;
using Units = System::FilePath::Internal::ArrayPaths<uint16_t>;
#define WIDE_UNARY(name) \
  {#name, [](rts::Ref a) { return System::FilePath::Internal::name<Rules, Units>(a); }},
#define WIDE_BINARY(name) \
  {#name,                 \
   [](rts::Ref a, rts::Ref b) { return System::FilePath::Internal::name<Rules, Units>(a, b); }},
rts::Ref path(const std::string& s) {
  std::string b;
  for (char c : s) b += {c, '\0'};
  return path_support::byte_path(b);
}
std::string text(rts::Ref x) {
  std::string b = path_support::byte_text(x), out;
  for (size_t i = 0; i + 1 < b.size(); i += 2) {
    if (b[i + 1] != 0) ADD_FAILURE() << "a unit above 255 in a result";
    out += b[i];
  }
  return out;
}
const Family& units() {
  static const Family f = [] {
    Family f{"16-bit units", path, text, {}, {}};
    f.unary = {KIV_PATH_OPERATIONS(WIDE_UNARY, PATH_SUPPORT_SKIP) WIDE_UNARY(isRelativeDrive)};
    f.binary = {KIV_PATH_OPERATIONS(PATH_SUPPORT_SKIP, WIDE_BINARY)};
    return f;
  }();
  return f;
}
}  // namespace wide

// Paths of up to 12 units, mostly separators, dots and letters, with the units that other rules
// or encodings treat specially mixed in (NUL, ':', a backslash, 0xE9).
std::vector<std::string> generated_paths(size_t n, uint32_t seed) {  // ref-container-ok: texts
  static const char kUnits[] = {'/', '/', '/',  '.', '.',  '.', 'a',   'b',
                                'a', ':', '\\', 'C', '\0', ' ', '\xe9'};
  std::mt19937 rng(seed);
  std::vector<std::string> out;  // ref-container-ok: texts
  for (size_t i = 0; i < n; ++i) {
    std::string p;
    for (size_t len = rng() % 13; len > 0; --len) p.push_back(kUnits[rng() % sizeof kUnits]);
    out.push_back(p);
  }
  return out;
}

TEST(Agreement, CharactersAndBytesGiveTheSameUnits) {
  auto paths = generated_paths(rts::gc_stress_size(1500, 150), 20261213);
  for (const auto& [op, fn] : chars().unary) {
    if (op == "isPathSeparator" || op == "isSearchPathSeparator" || op == "isExtSeparator" ||
        op == "joinPath")
      continue;
    for (const std::string& p : paths) {
      std::string expected = run(bytes(), op, {p});
      ASSERT_EQ(run(chars(), op, {p}), expected) << op << " \"" << p << "\"";
      ASSERT_EQ(run(wide::units(), op, {p}), expected) << op << " \"" << p << "\" on 16-bit units";
    }
  }
  for (const auto& [op, fn] : chars().binary)
    for (size_t i = 0; i + 1 < paths.size(); i += 2) {
      std::vector<std::string> args = {paths[i], paths[i + 1]};  // ref-container-ok: texts
      std::string expected = run(bytes(), op, args);
      ASSERT_EQ(run(chars(), op, args), expected)
          << op << " \"" << args[0] << "\" \"" << args[1] << "\"";
      ASSERT_EQ(run(wide::units(), op, args), expected) << op << " on 16-bit units";
    }
  for (size_t i = 0; i + 3 < paths.size(); i += 3) {
    std::vector<std::string> ps(paths.begin() + long(i), paths.begin() + long(i + 3));
    ASSERT_EQ(run(chars(), "joinPath", ps), run(bytes(), "joinPath", ps));
  }
}

// A 16-bit path of odd byte length is refused where its units are read, and passed on where
// they are not.
TEST(Agreement, OddSixteenBitPathsAreRefusedWhenRead) {
  rts::Ref odd = path_support::byte_path("a\0/");
  EXPECT_THROW(wide::units().unary.at("splitPath")(odd), rts::LangException);
  EXPECT_THROW(wide::units().unary.at("isValid")(odd), rts::LangException);
  rts::Ref joined = wide::units().binary.at("joinDrive")(path_support::byte_path(""), odd);
  EXPECT_EQ(rts::eval(joined).obj(), rts::eval(odd).obj());
}

// The separator tests agree on every unit below 256.
TEST(Agreement, UnitTestsAgreeOnEveryByte) {
  namespace FilePathPosix = ::System::FilePath::Posix;
  namespace PI = ::System::OsPath::Posix::Internal;
  for (unsigned u = 0; u < 256; ++u) {
    rts::Ref c = kiv::make_char(u), b = ::Kiv::Internal::Types::W8_h(uint8_t(u));
    EXPECT_EQ(kiv::to_bool(FilePathPosix::isPathSeparator(c)), kiv::to_bool(PI::isPathSeparator(b)))
        << u;
    EXPECT_EQ(kiv::to_bool(FilePathPosix::isSearchPathSeparator(c)),
              kiv::to_bool(PI::isSearchPathSeparator(b)))
        << u;
    EXPECT_EQ(kiv::to_bool(FilePathPosix::isExtSeparator(c)), kiv::to_bool(PI::isExtSeparator(b)))
        << u;
  }
}

std::string text(rts::Ref p) { return path_support::byte_text(p); }
rts::Ref path(const std::string& s) { return path_support::byte_path(s); }
std::string joined(rts::Ref list) {
  std::string out;
  for (const std::string& s : kiv::to_vector(list, text)) out += s;
  return out;
}

TEST(Agreement, LawsOfThePosixRules) {
  namespace PI = ::System::OsPath::Posix::Internal;
  for (const std::string& x : generated_paths(rts::gc_stress_size(3000, 300), 7)) {
    rts::Ref p = path(x);
    std::string n = text(PI::normalise(p));
    EXPECT_EQ(text(PI::normalise(path(n))), n) << "normalise is idempotent: " << x;
    EXPECT_TRUE(kiv::to_bool(PI::equalFilePath(p, path(n)))) << x;
    for (auto split :
         {PI::splitExtension, PI::splitExtensions, PI::splitDrive, PI::splitFileName_}) {
      auto [a, b] = kiv::components<2>(split(p));
      EXPECT_EQ(text(a) + text(b), x) << "the halves give the path back: " << x;
    }
    EXPECT_EQ(joined(PI::splitPath(p)), x);
    EXPECT_TRUE(kiv::to_bool(PI::equalFilePath(PI::joinPath(PI::splitDirectories(p)), p))) << x;
    EXPECT_EQ(text(PI::addExtension(PI::dropExtension(p), PI::takeExtension(p))), x);
  }
  // makeRelative gives ".", or the path itself, or a tail of it: never a "..".
  auto roots = generated_paths(rts::gc_stress_size(600, 60), 11),
       others = generated_paths(rts::gc_stress_size(600, 60), 12);
  for (size_t i = 0; i < roots.size(); ++i) {
    std::string q = others[i];
    if (i % 2 == 0) q = roots[i] + "/" + q;  // below the root half of the time
    std::string r = text(PI::makeRelative(path(roots[i]), path(q)));
    bool tail = r.size() <= q.size() && q.compare(q.size() - r.size(), r.size(), r) == 0;
    EXPECT_TRUE(r == "." || tail) << roots[i] << " " << q << " -> " << r;
  }
}

}  // namespace
