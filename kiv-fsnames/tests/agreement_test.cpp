// Generated paths: the character and the 8-bit families agree on every operation, and the POSIX
// rules keep the laws that tie the operations together.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Kiv/Internal/Types.hpp"
#include "path_support.hpp"

namespace {

using path_support::bytes;
using path_support::chars;
using path_support::run;

// Paths of up to 12 units, mostly separators, dots and letters, with the units that other rules
// or encodings treat specially mixed in (NUL, ':', a backslash, 0xE9).
std::vector<std::string> generated_paths(size_t n, uint32_t seed) {  // ref-container-ok: texts
  static const char kUnits[] = {'/', '/', '/', '.', '.', '.', 'a', 'b', 'a', ':', '\\',
                                'C', '\0', ' ', '\xe9'};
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
  auto paths = generated_paths(1500, 20261213);
  for (const auto& [op, fn] : chars().unary) {
    if (op == "isPathSeparator" || op == "isSearchPathSeparator" || op == "isExtSeparator" ||
        op == "joinPath")
      continue;
    for (const std::string& p : paths)
      ASSERT_EQ(run(chars(), op, {p}), run(bytes(), op, {p})) << op << " \"" << p << "\"";
  }
  for (const auto& [op, fn] : chars().binary)
    for (size_t i = 0; i + 1 < paths.size(); i += 2)
      ASSERT_EQ(run(chars(), op, {paths[i], paths[i + 1]}),
                run(bytes(), op, {paths[i], paths[i + 1]}))
          << op << " \"" << paths[i] << "\" \"" << paths[i + 1] << "\"";
  for (size_t i = 0; i + 3 < paths.size(); i += 3) {
    std::vector<std::string> ps(paths.begin() + long(i), paths.begin() + long(i + 3));
    ASSERT_EQ(run(chars(), "joinPath", ps), run(bytes(), "joinPath", ps));
  }
}

// The separator tests agree on every unit below 256.
TEST(Agreement, UnitTestsAgreeOnEveryByte) {
  namespace CP = ::System::FilePath::Posix;
  namespace BP = ::System::OsPath::Posix::Internal;
  for (unsigned u = 0; u < 256; ++u) {
    rts::Ref c = kiv::make_char(u), b = ::Kiv::Internal::Types::W8_h(uint8_t(u));
    EXPECT_EQ(kiv::to_bool(CP::isPathSeparator(c)), kiv::to_bool(BP::isPathSeparator(b))) << u;
    EXPECT_EQ(kiv::to_bool(CP::isSearchPathSeparator(c)), kiv::to_bool(BP::isSearchPathSeparator(b)))
        << u;
    EXPECT_EQ(kiv::to_bool(CP::isExtSeparator(c)), kiv::to_bool(BP::isExtSeparator(b))) << u;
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
  namespace BP = ::System::OsPath::Posix::Internal;
  for (const std::string& x : generated_paths(3000, 7)) {
    rts::Ref p = path(x);
    std::string n = text(BP::normalise(p));
    EXPECT_EQ(text(BP::normalise(path(n))), n) << "normalise is idempotent: " << x;
    EXPECT_TRUE(kiv::to_bool(BP::equalFilePath(p, path(n)))) << x;
    for (auto split : {BP::splitExtension, BP::splitExtensions, BP::splitDrive, BP::splitFileName_}) {
      auto [a, b] = kiv::components<2>(split(p));
      EXPECT_EQ(text(a) + text(b), x) << "the halves give the path back: " << x;
    }
    EXPECT_EQ(joined(BP::splitPath(p)), x);
    EXPECT_TRUE(kiv::to_bool(BP::equalFilePath(BP::joinPath(BP::splitDirectories(p)), p))) << x;
    EXPECT_EQ(text(BP::addExtension(BP::dropExtension(p), BP::takeExtension(p))), x);
  }
  // makeRelative gives ".", or the path itself, or a tail of it: never a "..".
  auto roots = generated_paths(600, 11), others = generated_paths(600, 12);
  for (size_t i = 0; i < roots.size(); ++i) {
    std::string q = others[i];
    if (i % 2 == 0) q = roots[i] + "/" + q;  // below the root half of the time
    std::string r = text(BP::makeRelative(path(roots[i]), path(q)));
    bool tail = r.size() <= q.size() && q.compare(q.size() - r.size(), r.size(), r) == 0;
    EXPECT_TRUE(r == "." || tail) << roots[i] << " " << q << " -> " << r;
  }
}

}  // namespace
