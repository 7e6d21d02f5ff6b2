// The Windows rules: '\' and '/' separate, ';' separates search paths, a drive is a letter
// drive, an extended-length drive or a share, and validity forbids units and device names.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Unicode.hpp"
#include "System/FilePath/Internal/Core.hpp"

namespace System::FilePath::Internal::Windows {

/*
 * Every function here reads a path as a span of units of any unsigned width (char32_t for
 * characters, uint16_t for 16-bit units) and compares unit values as unsigned numbers with ASCII
 * codes, so the same code serves both families; everything is constexpr so that path literals are
 * checked while a C++ program compiles.  A drive is always a prefix of its path, so the drive
 * readers answer with the drive's length, or kNone when the path has no such drive.
 */
inline constexpr size_t kNone = size_t(-1);

template <class U>
constexpr uint32_t code(U u) {
  return uint32_t(u);
}

template <class U>
constexpr bool is_path_separator(U u) {
  return code(u) == '\\' || code(u) == '/';
}
template <class U>
constexpr bool is_search_path_separator(U u) {
  return code(u) == ';';
}
template <class U>
constexpr bool is_ext_separator(U u) {
  return code(u) == '.';
}
template <class U>
constexpr bool is_ascii_letter(U u) {
  uint32_t c = code(u);
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

/// Forbidden outside the drive: the control units below 32 and " * : < > ? |.
template <class U>
constexpr bool is_forbidden(U u) {
  uint32_t c = code(u);
  return c < 32 || c == '"' || c == '*' || c == ':' || c == '<' || c == '>' || c == '?' || c == '|';
}

/*
 * The ASCII unit that the simple upper-case mapping gives for c, or -1 when it gives none.
 * Every rule that upper-cases (the "UNC" test, the reserved names, the drive letter) compares
 * the result with ASCII codes only, so this is all of the mapping they can observe.  Besides the
 * ASCII letters exactly two code points map into ASCII: U+0131 (to 'I') and U+017F (to 'S');
 * a test walks the whole character table to keep this true.  It holds for 16-bit units as well:
 * no unit outside ASCII maps into ASCII after the mapping is cut to 16 bits.
 */
constexpr int ascii_upper(uint32_t c) {
  if (c >= 'a' && c <= 'z') return int(c - 32);
  if (c < 128) return int(c);
  if (c == 0x131) return 'I';
  if (c == 0x17F) return 'S';
  return -1;
}

/// The length of the run of separators at x[from..].
template <class U>
constexpr size_t separator_run(std::span<const U> x, size_t from) {
  size_t i = from;
  while (i < x.size() && is_path_separator(x[i])) ++i;
  return i - from;
}

/// A share name at x[from..]: the units up to the next separator and the run after them.
template <class U>
constexpr size_t share_name(std::span<const U> x, size_t from) {
  size_t i = from;
  while (i < x.size() && !is_path_separator(x[i])) ++i;
  return i - from + separator_run(x, i);
}

/// A letter, ':' and the run of separators after them ('C:', 'c:\/').
template <class U>
constexpr size_t read_drive_letter(std::span<const U> x) {
  if (x.size() < 2 || !is_ascii_letter(x[0]) || code(x[1]) != ':') return kNone;
  return 2 + separator_run(x, 2);
}

/// Two separators and a share name ('\\server\'); '//' alone is a share drive too.
template <class U>
constexpr size_t read_drive_share(std::span<const U> x) {
  if (x.size() < 2 || !is_path_separator(x[0]) || !is_path_separator(x[1])) return kNone;
  return 2 + share_name(x, 2);
}

/// The extended-length prefix followed by "UNC", a separator and a share name (in any case), or
/// by a letter drive.
template <class U>
constexpr size_t read_drive_unc(std::span<const U> x) {
  if (x.size() < 4 || code(x[2]) != '?' || !is_path_separator(x[0]) || !is_path_separator(x[1]) ||
      !is_path_separator(x[3]))
    return kNone;
  std::span<const U> xs = x.subspan(4);
  if (xs.size() >= 4 && ascii_upper(code(xs[0])) == 'U' && ascii_upper(code(xs[1])) == 'N' &&
      ascii_upper(code(xs[2])) == 'C' && is_path_separator(xs[3]))
    return 8 + share_name(x, 8);
  size_t letter = read_drive_letter(xs);
  return letter == kNone ? kNone : 4 + letter;
}

/// The drive's length: a letter drive, else an extended-length drive, else a share drive, else 0.
template <class U>
constexpr size_t drive_length(std::span<const U> x) {
  for (size_t n : {read_drive_letter(x), read_drive_unc(x), read_drive_share(x)})
    if (n != kNone) return n;
  return 0;
}

/// A drive that is a letter and ':' with no separator after them ('C:') is relative.
template <class U>
constexpr bool is_relative_letter_drive(std::span<const U> drive) {
  size_t n = read_drive_letter(drive);
  return n != kNone && !is_path_separator(drive[n - 1]);
}

/// isRelative: no drive, or a relative letter drive.
template <class U>
constexpr bool is_relative(std::span<const U> x) {
  size_t n = drive_length(x);
  return n == 0 || is_relative_letter_drive(x.first(n));
}

/*
 * splitFileName_: the length of the directory part.  The split at the last separator is corrected
 * where a drive reaches past it: a letter drive with no separator ('C:foo'), a share cut off after
 * its server ('\\server'), an extended-length drive cut off before its separator, and a letter
 * drive right after the extended-length prefix ('\\?\C:file').
 */
template <class U>
constexpr size_t split_file_name(std::span<const U> x) {
  size_t dl = x.size();
  while (dl > 0 && !is_path_separator(x[dl - 1])) --dl;
  if (dl == 0) {
    size_t letter = read_drive_letter(x);
    return letter == kNone ? 0 : letter;
  }
  if (dl == 1 || !is_path_separator(x[0])) return dl;
  if (dl == 2) return x.size();
  std::span<const U> dir = x.first(dl);
  if (read_drive_unc(dir) == dl) {
    size_t last = dl;
    while (last > 0 && is_path_separator(dir[last - 1])) --last;
    if (code(dir[last - 1]) != ':') return x.size();
  }
  if (dl == 4 && code(x[2]) == '?') {
    size_t letter = read_drive_letter(x.subspan(4));
    if (letter != kNone) return 4 + letter;
  }
  return dl;
}

/// splitExtension: where the extension starts, or x.size() when there is none.  A '.' inside
/// the drive ('\\server.com') or before a separator starts no extension.
template <class U>
constexpr size_t extension_start(std::span<const U> x) {
  size_t dot = x.size();
  while (dot > 0 && !is_ext_separator(x[dot - 1])) --dot;
  if (dot == 0) return x.size();
  if (drive_length(x.first(dot)) == dot) return x.size();
  for (size_t i = dot; i < x.size(); ++i)
    if (is_path_separator(x[i])) return x.size();
  return dot - 1;
}

/*
 * The reserved device names.  A name (a component without separators) is reserved when the part
 * before its first '.', without its trailing spaces and upper-cased, is one of them: 'con',
 * 'Con.txt', 'nul.tar.gz' and 'aux ' are reserved, 'conx', 'con_', 'COM10' and 'xcon' are not.
 */
inline constexpr std::array<std::string_view, 23> kBadElements = {
    "CON",  "PRN",  "AUX",  "NUL",  "CLOCK$", "COM1", "COM2", "COM3",
    "COM4", "COM5", "COM6", "COM7", "COM8",   "COM9", "LPT1", "LPT2",
    "LPT3", "LPT4", "LPT5", "LPT6", "LPT7",   "LPT8", "LPT9"};

/// The length of a name without its extensions and trailing spaces.
template <class U>
constexpr size_t reserved_stem(std::span<const U> name) {
  size_t n = 0;
  while (n < name.size() && !is_ext_separator(name[n])) ++n;
  while (n > 0 && code(name[n - 1]) == ' ') --n;
  return n;
}

template <class U>
constexpr bool is_reserved_name(std::span<const U> name) {
  size_t n = reserved_stem(name);
  for (std::string_view bad : kBadElements) {
    if (bad.size() != n) continue;
    size_t i = 0;
    while (i < n && ascii_upper(code(name[i])) == int(uint8_t(bad[i]))) ++i;
    if (i == n) return true;
  }
  return false;
}

/// A drive made of separators only ('\\', '//').
template <class U>
constexpr bool is_bare_share(std::span<const U> drive) {
  return read_drive_share(drive) != kNone && separator_run(drive, 0) == drive.size();
}

/// An extended-length drive cut short before its separator ('\\?\UNC\server', '\\?\C:').
template <class U>
constexpr bool is_open_extended(std::span<const U> drive) {
  return read_drive_unc(drive) != kNone && !is_path_separator(drive.back());
}

/*
 * isValid.  Not empty; no NUL anywhere; no forbidden unit after the drive; no reserved name among
 * the components after the drive; the drive is neither a bare share nor an open extended-length
 * drive.  The components are checked as the runs of non-separators after the drive: that rest
 * holds no ':' once the forbidden test passed, so it has no drive of its own, and every other
 * element of its split either is such a run with separators behind it or holds separators only.
 */
template <class U>
constexpr bool is_valid(std::span<const U> x) {
  if (x.empty()) return false;
  for (U u : x)
    if (code(u) == 0) return false;
  size_t d = drive_length(x);
  for (size_t i = d; i < x.size(); ++i)
    if (is_forbidden(x[i])) return false;
  for (size_t i = d; i < x.size();) {
    size_t j = i;
    while (j < x.size() && !is_path_separator(x[j])) ++j;
    if (j > i && is_reserved_name(x.subspan(i, j - i))) return false;
    i = j + separator_run(x, j);
  }
  std::span<const U> drive = x.first(d);
  return !is_bare_share(drive) && !is_open_extended(drive);
}

}  // namespace System::FilePath::Internal::Windows

namespace System::FilePath::Internal {

/// The rules policy of Windows paths (Note [Rules and families] in Core.hpp).
struct WindowsRules {
  static constexpr uint32_t path_separator = '\\';
  static constexpr uint32_t search_separator = ';';
  static constexpr bool kDriveIsOnlySeparators = false;
  static constexpr bool kFoldsCase = true;

  static constexpr bool is_path_separator(uint32_t c) { return Windows::is_path_separator(c); }
  static constexpr bool is_search_separator(uint32_t c) { return c == ';'; }

  template <class U>
  static size_t drive_length(Span<U> x) {
    return Windows::drive_length(x);
  }

  /// No separator after a drive that ends in one, nor after a letter and ':' ('C:' and 'foo'
  /// give 'C:foo').
  template <class U>
  static bool join_needs_separator(Span<U> d) {
    if (is_path_separator(uint32_t(d.back()))) return false;
    return !(d.size() == 2 && Windows::is_ascii_letter(d[0]) && uint32_t(d[1]) == ':');
  }

  template <class U>
  static size_t adjust_file_name_start(Span<U> x, size_t) {
    return Windows::split_file_name(x);
  }

  /// Empty pieces are dropped, and a piece in double quotes loses them.
  template <class U>
  static SearchPiece search_piece(Span<U> piece) {
    if (piece.empty()) return {SearchPiece::Drop};
    if (piece.size() >= 2 && uint32_t(piece[0]) == '"' && uint32_t(piece.back()) == '"')
      return {SearchPiece::Keep, 1, piece.size() - 1};
    return {SearchPiece::Keep, 0, piece.size()};
  }

  /// Separators become '\'; a letter drive becomes the upper-case letter, ':' and at most one
  /// '\'; an extended-length or share drive keeps its case.
  template <class U>
  static void normalise_drive(Span<U> d, Buffer<U>& out) {
    if (d.empty()) return;
    if (Windows::read_drive_letter(d) != Windows::kNone) {
      out.push(U(Windows::ascii_upper(uint32_t(d[0]))));
      out.push(U(':'));
      if (d.size() > 2) out.push(U('\\'));
      return;
    }
    for (U u : d) out.push(is_path_separator(uint32_t(u)) ? U('\\') : u);
  }

  /// The simple lower-case mapping, cut to the unit's width: a 16-bit unit is mapped alone, so
  /// the halves of a surrogate pair stay as they are.
  template <class U>
  static U to_lower(U u) {
    return U(::Kiv::Internal::Unicode::to_lower(char32_t(u)));
  }

  template <class U>
  static bool is_valid_beyond_nul(Span<U> x) {
    return Windows::is_valid(x);
  }

  /*
   * makeValid of a non-empty x.  A bare share becomes its two separators and "drive"; an
   * extended-length drive cut short gets its separator; after the drive, forbidden units become
   * '_' and a reserved name gets '_' before its first '.' ('con.txt' gives 'con_.txt', 'aux '
   * gives 'aux _').  In the drive only NUL is refused, and it becomes '_' too: a server name
   * holding NUL would otherwise leave the result invalid, and isValid (makeValid x) holds for
   * every x.
   */
  template <class U>
  static bool make_valid(Span<U> x, Buffer<U>& out) {
    if (is_valid_beyond_nul(x) && !holds_nul(x)) return false;
    size_t d = Windows::drive_length(x);
    Span<U> drive = x.first(d);
    if (Windows::is_bare_share(drive)) {
      out.append(drive.first(2));
      for (char c : {'d', 'r', 'i', 'v', 'e'}) out.push(U(c));
      return true;
    }
    Buffer<U> longer;
    if (Windows::is_open_extended(drive)) {
      longer.append(drive);
      longer.push(U('\\'));
      longer.append(x.subspan(d));
      x = longer.view();
      d = Windows::drive_length(x);  // now ends in a separator
    }
    for (U u : x.first(d)) out.push(u == 0 ? U('_') : u);
    Span<U> rest = x.subspan(d);
    if (!rest.empty() && d > 0 && join_needs_separator(x.first(d))) out.push(U('\\'));
    for (size_t i = 0; i < rest.size();) {
      size_t j = i;
      while (j < rest.size() && !is_path_separator(uint32_t(rest[j]))) ++j;
      // The name rest[i, j), its forbidden units replaced.
      size_t start = out.size();
      for (size_t k = i; k < j; ++k) out.push(Windows::is_forbidden(rest[k]) ? U('_') : rest[k]);
      Span<U> name = out.view().subspan(start);
      if (!name.empty() && Windows::is_reserved_name(name)) {
        size_t dot = 0;
        while (dot < name.size() && uint32_t(name[dot]) != '.') ++dot;
        out.push(U('_'));
        for (size_t k = out.size() - 1; k > start + dot; --k) out[k] = out[k - 1];
        out[start + dot] = U('_');
      }
      for (; j < rest.size() && is_path_separator(uint32_t(rest[j])); ++j) out.push(rest[j]);
      i = j;
    }
    return true;
  }
};

/// readDriveLetter, readDriveUNC, readDriveShare: Just (drive, rest) when Read finds its kind of
/// drive at the start of x, else Nothing.
template <class F, size_t (*Read)(Span<typename F::Unit>)>
rts::Ref read_drive(rts::Ref x) {
  typename F::Held h(x);
  auto p = h.path();
  size_t n = Read(p.units);
  if (n == Windows::kNone) return ::Kiv::Internal::Base::Nothing;
  return ::Kiv::Internal::Base::Just(Kiv::Tuple::Tuple2(make<F>(p.upto(n)), make<F>(p.from(n))));
}

}  // namespace System::FilePath::Internal
