// The POSIX rules: '/' separates, ':' separates search paths, a drive is a leading run of '/'.
#pragma once

#include "System/FilePath/Internal/Core.hpp"

namespace System::FilePath::Internal {

/// The rules policy of POSIX paths (Note [Rules and families] in Core.hpp).
struct PosixRules {
  static constexpr uint32_t path_separator = '/';
  static constexpr uint32_t search_separator = ':';
  static constexpr bool kDriveIsOnlySeparators = true;
  static constexpr bool kFoldsCase = false;

  static constexpr bool is_path_separator(uint32_t c) { return c == '/'; }
  static constexpr bool is_search_separator(uint32_t c) { return c == ':'; }

  /// The longest leading run of '/'.
  template <class U>
  static size_t drive_length(Span<U> x) {
    size_t i = 0;
    while (i < x.size() && uint32_t(x[i]) == '/') ++i;
    return i;
  }

  template <class U>
  static bool join_needs_separator(Span<U> d) {
    return uint32_t(d.back()) != '/';
  }

  template <class U>
  static size_t adjust_file_name_start(Span<U>, size_t k) {
    return k;
  }

  /// Every piece is kept as it stands; an empty one means the current directory.
  template <class U>
  static SearchPiece search_piece(Span<U> piece) {
    if (piece.empty()) return {SearchPiece::Dot};
    return {SearchPiece::Keep, 0, piece.size()};
  }

  /// Any run of leading separators becomes one.
  template <class U>
  static void normalise_drive(Span<U> d, Buffer<U>& out) {
    if (!d.empty()) out.push(U('/'));
  }

  template <class U>
  static U to_lower(U u) {
    return u;
  }

  template <class U>
  static bool is_valid_beyond_nul(Span<U>) {
    return true;
  }

  /// Every NUL unit becomes '_'.
  template <class U>
  static bool make_valid(Span<U> x, Buffer<U>& out) {
    if (!holds_nul(x)) return false;
    for (U u : x) out.push(u == 0 ? U('_') : u);
    return true;
  }
};

}  // namespace System::FilePath::Internal
