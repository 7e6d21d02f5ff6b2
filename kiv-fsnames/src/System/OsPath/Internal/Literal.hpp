// Path literals checked while a C++ program compiles: the text of a literal as a template
// argument, its strict UTF-8 reading, its UTF-16 encoding and the validity tests of both rule sets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "Kiv/Internal/ShortByteString.hpp"
#include "System/FilePath/Internal/WindowsRules.hpp"
#include "rts/rts.hpp"

namespace System::OsPath::Internal::literal {

/*
 * Text<N> holds a string literal's bytes (N counts its terminating NUL, which is not part of the
 * path).  It is a structural type, so a literal operator template receives the text itself and
 * checks it in a static_assert: an invalid literal does not compile, and the diagnostic shows the
 * message and the text, as in
 *
 *     error: static assertion failed: filepath not valid:
 *     ... [with Text<...auto...> S = Text<4>{"con"}]
 *
 * The source text is read as UTF-8; a byte sequence that is not well-formed UTF-8 (a stray
 * continuation byte, an overlong form, a surrogate, a code point above U+10FFFF) cannot be encoded
 * and is refused before any validity test, as the run-time quoters refuse it.
 */
template <size_t N>
struct Text {
  char bytes[N];
  consteval Text(const char (&s)[N]) {
    for (size_t i = 0; i < N; ++i) bytes[i] = s[i];
  }
  constexpr size_t size() const { return N - 1; }
  constexpr uint8_t operator[](size_t i) const { return uint8_t(bytes[i]); }
};

/// The code points of a well-formed UTF-8 text; count is kBad when the text is not well formed.
inline constexpr size_t kBad = size_t(-1);
template <size_t N>
struct CodePoints {
  std::array<char32_t, N> cp{};
  size_t count = 0;
};

template <size_t N>
constexpr CodePoints<N> decode_utf8(const Text<N>& t) {
  CodePoints<N> out;
  for (size_t i = 0; i < t.size();) {
    uint8_t b = t[i];
    size_t len = b < 0x80             ? 1
                 : (b & 0xE0) == 0xC0 ? 2
                 : (b & 0xF0) == 0xE0 ? 3
                 : (b & 0xF8) == 0xF0 ? 4
                                      : 0;
    if (len == 0 || i + len > t.size()) return {{}, kBad};
    char32_t c = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
    for (size_t k = 1; k < len; ++k) {
      if ((t[i + k] & 0xC0) != 0x80) return {{}, kBad};
      c = (c << 6) | (t[i + k] & 0x3F);
    }
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kLeast[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {{}, kBad};
    out.cp[out.count++] = c;
    i += len;
  }
  return out;
}

template <size_t N>
constexpr bool encodes(const Text<N>& t) {
  return decode_utf8(t).count != kBad;
}

/// The POSIX rule: not empty, no unit 0.
template <size_t N>
constexpr bool posix_valid(const Text<N>& t) {
  if (t.size() == 0) return false;
  for (size_t i = 0; i < t.size(); ++i)
    if (t[i] == 0) return false;
  return true;
}

/// The UTF-16 units of a well-formed text (no more units than bytes).
template <size_t N>
struct Units {
  std::array<uint16_t, N> unit{};
  size_t count = 0;
  constexpr std::span<const uint16_t> span() const { return {unit.data(), count}; }
};

template <size_t N>
constexpr Units<N> utf16_units(const Text<N>& t) {
  CodePoints<N> cps = decode_utf8(t);
  Units<N> out;
  for (size_t i = 0; i < cps.count; ++i) {
    char32_t c = cps.cp[i];
    if (c < 0x10000) {
      out.unit[out.count++] = uint16_t(c);
    } else {
      out.unit[out.count++] = uint16_t(0xD800 + ((c - 0x10000) >> 10));
      out.unit[out.count++] = uint16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return out;
}

/// The Windows rule on the text's 16-bit units.
template <size_t N>
constexpr bool windows_valid(const Text<N>& t) {
  Units<N> u = utf16_units(t);
  return ::System::FilePath::Internal::Windows::is_valid(u.span());
}

}  // namespace System::OsPath::Internal::literal

namespace System::OsPath::Internal::literal {

/// The value of a POSIX literal: its bytes, once they are known to be well-formed UTF-8 and a
/// valid path.
template <Text S>
rts::Ref posix_path() {
  static_assert(encodes(S), "path literal is not well-formed UTF-8");
  static_assert(posix_valid(S), "filepath not valid: ");
  return ::Kiv::Internal::ShortByteString::from_bytes(std::string_view(S.bytes, S.size()));
}

}  // namespace System::OsPath::Internal::literal

namespace System::OsPath::Internal::literals {

/// An OsPath literal, valid under this build's (POSIX) rules:  `rts::Ref p = "dir/file"_osp;`
template <literal::Text S>
rts::Ref operator""_osp() {
  return literal::posix_path<S>();
}

}  // namespace System::OsPath::Internal::literals

namespace System::OsPath::Posix::literals {

/// A PosixPath literal:  `rts::Ref p = "/usr/lib"_pstr;`
template <::System::OsPath::Internal::literal::Text S>
rts::Ref operator""_pstr() {
  return ::System::OsPath::Internal::literal::posix_path<S>();
}

}  // namespace System::OsPath::Posix::literals

namespace System::OsPath::Windows::literals {

/// A WindowsPath literal, its text encoded as UTF-16LE:  `rts::Ref p = R"(C:\x)"_pstr;`
template <::System::OsPath::Internal::literal::Text S>
rts::Ref operator""_pstr() {
  namespace L = ::System::OsPath::Internal::literal;
  static_assert(L::encodes(S), "path literal is not well-formed UTF-8");
  static_assert(L::windows_valid(S), "filepath not valid: ");
  constexpr L::Units<sizeof S.bytes> units = L::utf16_units(S);
  char bytes[2 * units.count + 1] = {};
  for (size_t i = 0; i < units.count; ++i) {
    bytes[2 * i] = char(units.unit[i] & 0xFF);
    bytes[2 * i + 1] = char(units.unit[i] >> 8);
  }
  return ::Kiv::Internal::ShortByteString::from_bytes(std::string_view(bytes, 2 * units.count));
}

}  // namespace System::OsPath::Windows::literals
