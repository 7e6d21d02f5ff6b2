// Running a path operation through the Windows families (character lists, 16-bit strings and
// the typed facade) and reading the results as text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Kiv/Internal/ShortByteString.hpp"
#include "System/FilePath/Windows.hpp"
#include "System/OsPath/Windows.hpp"
#include "System/OsPath/Windows/Internal.hpp"
#include "kiv/kiv.hpp"
#include "path_support.hpp"

namespace windows_support {

using path_support::Case;
using path_support::Family;
using rts::Ref;
namespace SBS = ::Kiv::Internal::ShortByteString;

/// The code points of UTF-8 text (the tests write well-formed text).
inline std::u32string code_points(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char b = s[i];
    size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
    for (size_t k = 1; k < len; ++k) c = (c << 6) | (s[i + k] & 0x3F);
    out.push_back(c);
    i += len;
  }
  return out;
}

/// Text of code points: UTF-8, a surrogate (which UTF-8 cannot carry) as \x{D801}.
inline std::string text_of(const std::u32string& cps) {
  std::string out;
  for (char32_t c : cps) {
    if (c >= 0xD800 && c <= 0xDFFF) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\x{%X}", unsigned(c));
      out += buf;
    } else if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6)), out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12)), out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18)), out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

inline std::u16string utf16(const std::u32string& cps) {
  std::u16string out;
  for (char32_t c : cps) {
    if (c < 0x10000) {
      out.push_back(char16_t(c));
    } else {
      out.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  return out;
}

/// A 16-bit string of the units (little-endian bytes).
inline Ref units_path(const std::u16string& units) {
  std::string bytes;
  for (char16_t u : units) bytes += char(u & 0xFF), bytes += char(u >> 8);
  return SBS::from_bytes(bytes);
}
inline std::u16string units_of(Ref x) {
  std::string_view b = SBS::bytes_of(x);
  std::u16string out;
  for (size_t i = 0; i + 1 < b.size(); i += 2)
    out.push_back(char16_t(uint8_t(b[i]) | uint8_t(b[i + 1]) << 8));
  return out;
}

inline Ref char_path(const std::string& s) { return kiv::make_string(code_points(s)); }
inline std::string char_text(Ref x) { return text_of(kiv::to_u32string(x)); }
inline Ref wide_path(const std::string& s) { return units_path(utf16(code_points(s))); }
/// Each unit read as the character of its code, a surrogate pair as the character it encodes.
inline std::string wide_text(Ref x) {
  std::u16string u = units_of(x);
  std::u32string cps;
  for (size_t i = 0; i < u.size(); ++i) {
    if (u[i] >= 0xD800 && u[i] < 0xDC00 && i + 1 < u.size() && u[i + 1] >= 0xDC00 &&
        u[i + 1] <= 0xDFFF) {
      cps.push_back(0x10000 + ((char32_t(u[i]) - 0xD800) << 10) + (u[i + 1] - 0xDC00));
      ++i;
    } else {
      cps.push_back(u[i]);
    }
  }
  return text_of(cps);
}

#define WINDOWS_SUPPORT_SKIP(name)
#define WINDOWS_SUPPORT_UNARY(name) {#name, [](Ref a) { return NS::name(a); }},
#define WINDOWS_SUPPORT_BINARY(name) {#name, [](Ref a, Ref b) { return NS::name(a, b); }},

inline const Family& chars() {
  static const Family f = [] {
    Family f{"characters", char_path, char_text, {}, {}};
#define NS ::System::FilePath::Windows
    f.unary = {KIV_PATH_OPERATIONS(WINDOWS_SUPPORT_UNARY, WINDOWS_SUPPORT_SKIP)};
    f.binary = {KIV_PATH_OPERATIONS(WINDOWS_SUPPORT_SKIP, WINDOWS_SUPPORT_BINARY)};
#undef NS
    return f;
  }();
  return f;
}

inline const Family& units() {
  static const Family f = [] {
    Family f{"16-bit units", wide_path, wide_text, {}, {}};
#define NS ::System::OsPath::Windows::Internal
    f.unary = {KIV_PATH_OPERATIONS(WINDOWS_SUPPORT_UNARY, WINDOWS_SUPPORT_SKIP)};
    f.binary = {KIV_PATH_OPERATIONS(WINDOWS_SUPPORT_SKIP, WINDOWS_SUPPORT_BINARY)};
#undef NS
    return f;
  }();
  return f;
}

inline void add(Family& f, const char* name, Ref (*op)(Ref)) { f.unary[name] = op; }
inline void add(Family& f, const char* name, Ref (*op)(Ref, Ref)) { f.binary[name] = op; }

/// The typed facade over WindowsPath: the operations it offers, under System.OsPath.Windows.
inline const Family& facade() {
  static const Family f = [] {
    Family f{"the typed facade", wide_path, wide_text, {}, {}};
#define WINDOWS_SUPPORT_FACADE(name) add(f, #name, &::System::OsPath::Windows::name);
    KIV_FACADE_OPERATIONS(WINDOWS_SUPPORT_FACADE)
#undef WINDOWS_SUPPORT_FACADE
    return f;
  }();
  return f;
}

inline bool offers(const Family& f, const std::string& op) {
  return f.unary.count(op) + f.binary.count(op) > 0;
}

/// Runs every row through the character module, the 16-bit module and the facade.
inline void check_cases(const std::vector<Case>& table) {  // ref-container-ok: texts
  for (const Case& c : table)
    for (const Family* f : {&chars(), &units(), &facade()}) {
      if (!offers(*f, c.op)) continue;  // the facade has no splitFileName_
      std::string args;
      for (const auto& a : c.args) args += " \"" + a + "\"";
      EXPECT_EQ(path_support::run(*f, c.op, c.args), c.expected)
          << c.op << args << " on " << f->name;
    }
}

}  // namespace windows_support
