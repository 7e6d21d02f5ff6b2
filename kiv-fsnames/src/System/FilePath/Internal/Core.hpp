// The path algorithms, written once over a rules policy and a path family.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>

#include "Kiv/Internal/Base.hpp"
#include "Kiv/Tuple.hpp"
#include "Kiv/Types.hpp"
#include "kiv/values.hpp"
#include "rts/rts.hpp"

namespace System::FilePath::Internal {

/*
 * Note [Rules and families]
 * ~~~~~~~~~~~~~~~~~~~~~~~~~
 * Every path operation is one function template here, `op<P, F>`, over
 *
 *   P  a rules policy: which units separate, what a drive is, how drives join, what is valid.
 *      PosixRules (PosixRules.hpp) is one; a second rule set is a second policy, nothing more.
 *   F  a path family: how a value holds its units and how results are made.  CharPaths
 *      (CharPaths.hpp) holds paths as character lists, ArrayPaths<U> (ArrayPaths.hpp) as byte
 *      arrays of U-sized units.  F::Unit is the unit type the algorithms see.
 *
 * An operation takes its arguments' units as spans (`F::Held`: a list is decoded once, an array
 * is read in place), finds positions in one scan, and makes its result from a Path: a span
 * of units and, when the span is exactly one argument's units, that argument.  `make` returns
 * the argument itself in that case (never a copy) and a new value of the units otherwise.
 *
 * The policy interface (all static; c is a unit's code, x a span of units):
 *
 *   path_separator, search_separator    the units the rules insert and cut at
 *   is_path_separator(c)                 which units separate
 *   is_search_separator(c)
 *   kDriveIsOnlySeparators               true when every drive is a run of separators, which
 *                                        lets the algorithms skip drive scans
 *   drive_length(x)                      the length of x's drive (splitDrive)
 *   join_needs_separator(d)              joinDrive d p with both non-empty puts a separator
 *                                        between them
 *   adjust_file_name_start(x, k)         the file name of x starts at k, the unit after its
 *                                        last separator (0 if none); the policy may move k
 *   search_piece(x)                      what one piece of a search path gives (SearchPiece)
 *   normalise_drive(d, out)              appends the normal form of drive d to out
 *   to_lower(u)                          the unit equality folds to (identity: no folding)
 *   kFoldsCase                           whether equalFilePath and makeRelative fold case
 *   is_valid_beyond_nul(x)               the validity test of a non-empty x without NUL units
 *   make_valid(x, out)                   false when x is valid as it is; else its repair in out
 *                                        (x is not empty)
 */

template <class U>
using Span = std::span<const U>;

/// Units and, when they are exactly one argument's units, that argument.
template <class U>
struct Path {
  Span<U> units;
  rts::Ref value{0};

  size_t size() const { return units.size(); }
  bool empty() const { return units.empty(); }
  U operator[](size_t i) const { return units[i]; }
  /// Units [from, to); the argument itself when that is all of it.
  Path slice(size_t from, size_t to) const {
    if (from == 0 && to == units.size()) return *this;
    return Path{units.subspan(from, to - from)};
  }
  Path from(size_t i) const { return slice(i, units.size()); }
  Path upto(size_t i) const { return slice(0, i); }
};

/// The result of one piece of a search path: dropped, kept as units [from, to), or ".".
struct SearchPiece {
  enum Kind { Drop, Keep, Dot } kind;
  size_t from = 0, to = 0;
};

/// A growable run of units, on the stack while it is short.
template <class U>
class Buffer {
 public:
  Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  void push(U u) {
    if (size_ == cap_) grow(size_ + 1);
    data_[size_++] = u;
  }
  void append(Span<U> s) {
    if (size_ + s.size() > cap_) grow(size_ + s.size());
    if (!s.empty()) std::memcpy(data_ + size_, s.data(), s.size() * sizeof(U));
    size_ += s.size();
  }
  void truncate(size_t n) { size_ = n; }
  void clear() { size_ = 0; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  U back() const { return data_[size_ - 1]; }
  U& operator[](size_t i) { return data_[i]; }
  Span<U> view() const { return Span<U>(data_, size_); }

 private:
  static constexpr size_t kInline = 256;
  void grow(size_t need) {
    size_t cap = std::max(need, 2 * cap_);
    std::unique_ptr<U[]> bigger(new U[cap]);
    std::memcpy(bigger.get(), data_, size_ * sizeof(U));
    heap_ = std::move(bigger);
    data_ = heap_.get();
    cap_ = cap;
  }
  U inline_[kInline];
  U* data_ = inline_;
  size_t size_ = 0, cap_ = kInline;
  std::unique_ptr<U[]> heap_;
};

/// A span of the one unit c.
template <class U, uint32_t c>
inline constexpr U kUnit[1] = {U(c)};
template <class U, uint32_t c>
constexpr Span<U> unit_span() {
  return Span<U>(kUnit<U, c>, 1);
}
template <class U>
inline constexpr U kDotSlash[2] = {U('.'), U('/')};

// ---- Making results -----------------------------------------------------------------------------

/// The value of a path: the argument itself when the path is exactly its units, else new.
template <class F>
rts::Ref make(const Path<typename F::Unit>& p) {
  if (p.value.bits != 0) return p.value;
  return F::copy(p.units);
}

template <class F, class... S>
rts::Ref concat(S... parts) {
  return F::concat({Span<typename F::Unit>(parts)...});
}

/// A list built front to back in place: its cells are ours alone until finish returns it.
class Cells {
 public:
  void push(rts::Ref x) {
    rts::Ref cell = Kiv::Types::op_colon(x, Kiv::Types::Nil);
    if (last_ == nullptr) {
      head_ = cell;
    } else {
      rts::init_field(last_, Kiv::Types::op_colon_slot[1], cell);
    }
    last_ = cell.obj();
  }
  rts::Ref finish() const { return head_; }

 private:
  rts::Ref head_ = Kiv::Types::Nil;
  rts::Obj* last_ = nullptr;
};

/// A pair returned at once whose halves come from one shared, suspended call of Split.
template <rts::Ref (*Split)(rts::Ref)>
rts::Ref lazy_pair(rts::Ref x) {
  rts::Ref shared = rts::thunk<Split>(x);
  return Kiv::Tuple::Tuple2(rts::selector(Kiv::Tuple::Tuple2_slot[0], shared),
                            rts::selector(Kiv::Tuple::Tuple2_slot[1], shared));
}

// ---- Scanning -----------------------------------------------------------------------------------

template <class P, class U>
inline bool is_sep(U u) {
  return P::is_path_separator(uint32_t(u));
}

template <class P, class U>
inline bool ends_with_sep(Span<U> x) {
  return !x.empty() && is_sep<P>(x.back());
}

template <class P, class U>
inline size_t drive_length(Span<U> x) {
  if constexpr (P::kDriveIsOnlySeparators) {
    if (x.empty() || !is_sep<P>(x[0])) return 0;
  }
  return P::drive_length(x);
}

/// Whether x has a drive or starts with a separator: combine's "absolute second path".
template <class P, class U>
inline bool replaces_on_combine(Span<U> x) {
  if (x.empty()) return false;
  if (is_sep<P>(x[0])) return true;
  if constexpr (P::kDriveIsOnlySeparators) return false;
  return P::drive_length(x) > 0;
}

template <class P, class U>
bool all_separators(Span<U> x) {
  for (U u : x)
    if (!is_sep<P>(u)) return false;
  return true;
}

template <class P, class U>
bool is_drive(Span<U> x) {
  return !x.empty() && drive_length<P>(x) == x.size();
}

/// Where the file name of x starts: after its last separator (splitFileName_).
template <class P, class U>
size_t file_name_start(Span<U> x) {
  size_t k = x.size();
  while (k > 0 && !is_sep<P>(x[k - 1])) --k;
  return P::adjust_file_name_start(x, k);
}

/// Where the extension of x starts (its last '.', unless a separator follows it, or the '.'
/// lies in the drive), or x.size().
template <class P, class U>
size_t extension_start(Span<U> x) {
  for (size_t i = x.size(); i-- > 0;) {
    uint32_t c = uint32_t(x[i]);
    if (c == '.') {
      if constexpr (!P::kDriveIsOnlySeparators) {
        if (P::drive_length(x.first(i + 1)) == i + 1) return x.size();
      }
      return i;
    }
    if (P::is_path_separator(c)) return x.size();
  }
  return x.size();
}

/// Where the extensions of x start: the first '.' of its file name, or x.size().
template <class P, class U>
size_t extensions_start(Span<U> x) {
  for (size_t i = file_name_start<P>(x); i < x.size(); ++i)
    if (uint32_t(x[i]) == '.') return i;
  return x.size();
}

/// The length of x without its trailing separators, or x.size() when they stay
/// (dropTrailingPathSeparator: a drive, or a path of separators only, keeps them).
template <class P, class U>
size_t without_trailing_separators(Span<U> x) {
  size_t m = x.size();
  while (m > 0 && is_sep<P>(x[m - 1])) --m;
  if (m == 0) return x.size();
  if constexpr (!P::kDriveIsOnlySeparators) {
    if (m < x.size() && is_drive<P>(x)) return x.size();
  }
  return m;
}

/// The end of the component that starts at pos: the units up to the next separator and the
/// whole run of separators after them.
template <class P, class U>
size_t component_end(Span<U> x, size_t pos) {
  while (pos < x.size() && !is_sep<P>(x[pos])) ++pos;
  while (pos < x.size() && is_sep<P>(x[pos])) ++pos;
  return pos;
}

// ---- Separators and search paths ----------------------------------------------------------------

template <class P, class F>
rts::Ref isPathSeparator(rts::Ref u) {
  return Kiv::Types::box_bool(P::is_path_separator(uint32_t(F::unbox(u))));
}
template <class P, class F>
rts::Ref isSearchPathSeparator(rts::Ref u) {
  return Kiv::Types::box_bool(P::is_search_separator(uint32_t(F::unbox(u))));
}
template <class P, class F>
rts::Ref isExtSeparator(rts::Ref u) {
  return Kiv::Types::box_bool(uint32_t(F::unbox(u)) == '.');
}

/// The value of one search-path piece [from, to) of x.
template <class P, class F>
bool search_piece_value(Span<typename F::Unit> x, size_t from, size_t to, rts::Ref& out) {
  using U = typename F::Unit;
  SearchPiece piece = P::search_piece(x.subspan(from, to - from));
  switch (piece.kind) {
    case SearchPiece::Drop:
      return false;
    case SearchPiece::Dot:
      out = F::copy(unit_span<U, '.'>());
      return true;
    case SearchPiece::Keep:
      break;
  }
  out = F::copy(x.subspan(from + piece.from, piece.to - piece.from));
  return true;
}

/// splitSearchPath: the pieces cut at every search separator.
template <class P, class F>
rts::Ref splitSearchPath(rts::Ref s) {
  if constexpr (F::kLazyLists) return F::template search_path_from<P>(s);
  typename F::Held h(s);
  auto x = h.units();
  Cells b;
  size_t start = 0;
  for (size_t i = 0; i <= x.size(); ++i) {
    if (i < x.size() && !P::is_search_separator(uint32_t(x[i]))) continue;
    rts::Ref piece;
    if (search_piece_value<P, F>(x, start, i, piece)) b.push(piece);
    start = i + 1;
  }
  return b.finish();
}

// ---- Extensions ---------------------------------------------------------------------------------

/// addExtension of units: the extension goes after the rest of x, and the drive is joined back.
template <class P, class F>
rts::Ref add_extension(const Path<typename F::Unit>& x, Span<typename F::Unit> e) {
  using U = typename F::Unit;
  if (e.empty()) return make<F>(x);
  Span<U> dot = uint32_t(e[0]) == '.' ? Span<U>() : unit_span<U, '.'>();
  size_t d = drive_length<P>(x.units);
  Span<U> drive = x.units.first(d), rest = x.units.subspan(d);
  if (d > 0 && P::join_needs_separator(drive))
    return concat<F>(drive, unit_span<U, P::path_separator>(), rest, dot, e);
  return concat<F>(x.units, dot, e);
}

/// The operations on a path cut where Start says its extension (or extensions) begin: split,
/// take, drop and replace.
template <class P, class F, size_t (*Start)(Span<typename F::Unit>)>
struct ExtensionCut {
  static rts::Ref split_now(rts::Ref x) {
    typename F::Held h(x);
    auto p = h.path();
    size_t i = Start(p.units);
    return Kiv::Tuple::Tuple2(make<F>(p.upto(i)), make<F>(p.from(i)));
  }
  static rts::Ref split(rts::Ref x) { return lazy_pair<&split_now>(x); }
  static rts::Ref take(rts::Ref x) {
    typename F::Held h(x);
    auto p = h.path();
    return make<F>(p.from(Start(p.units)));
  }
  static rts::Ref drop(rts::Ref x) {
    typename F::Held h(x);
    auto p = h.path();
    return make<F>(p.upto(Start(p.units)));
  }
  static rts::Ref replace(rts::Ref x, rts::Ref e) {
    typename F::Held hx(x), he(e);
    auto p = hx.path();
    return add_extension<P, F>(p.upto(Start(p.units)), he.units());
  }
};
template <class P, class F>
using LastExtension = ExtensionCut<P, F, &extension_start<P, typename F::Unit>>;
template <class P, class F>
using AllExtensions = ExtensionCut<P, F, &extensions_start<P, typename F::Unit>>;

template <class P, class F>
rts::Ref splitExtension(rts::Ref x) {
  return LastExtension<P, F>::split(x);
}
template <class P, class F>
rts::Ref takeExtension(rts::Ref x) {
  return LastExtension<P, F>::take(x);
}
template <class P, class F>
rts::Ref dropExtension(rts::Ref x) {
  return LastExtension<P, F>::drop(x);
}
template <class P, class F>
rts::Ref replaceExtension(rts::Ref x, rts::Ref e) {
  return LastExtension<P, F>::replace(x, e);
}

template <class P, class F>
rts::Ref hasExtension(rts::Ref x) {
  typename F::Held h(x);
  auto u = h.units();
  for (size_t i = file_name_start<P>(u); i < u.size(); ++i)
    if (uint32_t(u[i]) == '.') return Kiv::Types::True;
  return Kiv::Types::False;
}

template <class P, class F>
rts::Ref addExtension(rts::Ref x, rts::Ref e) {
  typename F::Held hx(x), he(e);
  return add_extension<P, F>(hx.path(), he.units());
}

template <class P, class F>
rts::Ref splitExtensions(rts::Ref x) {
  return AllExtensions<P, F>::split(x);
}
template <class P, class F>
rts::Ref takeExtensions(rts::Ref x) {
  return AllExtensions<P, F>::take(x);
}
template <class P, class F>
rts::Ref dropExtensions(rts::Ref x) {
  return AllExtensions<P, F>::drop(x);
}
template <class P, class F>
rts::Ref replaceExtensions(rts::Ref x, rts::Ref e) {
  return AllExtensions<P, F>::replace(x, e);
}

/// Whether x ends with e, or with '.' and e when e does not start with '.'.
template <class U>
bool ends_with_extension(Span<U> x, Span<U> e) {
  bool dotted = !e.empty() && uint32_t(e[0]) == '.';
  size_t n = e.size() + (dotted ? 0 : 1);
  if (x.size() < n) return false;
  Span<U> tail = x.subspan(x.size() - e.size());
  if (!e.empty() && std::memcmp(tail.data(), e.data(), e.size() * sizeof(U)) != 0) return false;
  return dotted || uint32_t(x[x.size() - n]) == '.';
}

template <class P, class F>
rts::Ref isExtensionOf(rts::Ref e, rts::Ref x) {
  typename F::Held he(e), hx(x);
  auto u = hx.units();
  return Kiv::Types::box_bool(ends_with_extension(u.subspan(extensions_start<P>(u)), he.units()));
}

template <class P, class F>
rts::Ref stripExtension(rts::Ref e, rts::Ref x) {
  namespace KB = ::Kiv::Internal::Base;
  typename F::Held he(e), hx(x);
  auto ext = he.units();
  auto p = hx.path();
  if (ext.empty()) return KB::Just(x);
  if (!ends_with_extension(p.units, ext)) return KB::Nothing;
  size_t n = ext.size() + (uint32_t(ext[0]) == '.' ? 0 : 1);
  return KB::Just(make<F>(p.upto(p.size() - n)));
}

// ---- Drives -------------------------------------------------------------------------------------

template <class P, class F>
rts::Ref split_drive_now(rts::Ref x) {
  typename F::Held h(x);
  auto p = h.path();
  size_t d = drive_length<P>(p.units);
  return Kiv::Tuple::Tuple2(make<F>(p.upto(d)), make<F>(p.from(d)));
}

template <class P, class F>
rts::Ref splitDrive(rts::Ref x) {
  return lazy_pair<&split_drive_now<P, F>>(x);
}

template <class P, class F>
rts::Ref takeDrive(rts::Ref x) {
  typename F::Held h(x);
  auto p = h.path();
  return make<F>(p.upto(drive_length<P>(p.units)));
}

template <class P, class F>
rts::Ref dropDrive(rts::Ref x) {
  typename F::Held h(x);
  auto p = h.path();
  return make<F>(p.from(drive_length<P>(p.units)));
}

template <class P, class F>
rts::Ref hasDrive(rts::Ref x) {
  typename F::Held h(x);
  return Kiv::Types::box_bool(drive_length<P>(h.units()) > 0);
}

template <class P, class F>
rts::Ref isDrive(rts::Ref x) {
  typename F::Held h(x);
  return Kiv::Types::box_bool(is_drive<P>(h.units()));
}

/// joinDrive of units: d, a separator when the rules want one, then p.
template <class P, class F>
rts::Ref join_drive(const Path<typename F::Unit>& d, const Path<typename F::Unit>& p) {
  using U = typename F::Unit;
  if (d.empty()) return make<F>(p);
  if (p.empty()) return make<F>(d);
  if (P::join_needs_separator(d.units))
    return concat<F>(d.units, unit_span<U, P::path_separator>(), p.units);
  return concat<F>(d.units, p.units);
}

template <class P, class F>
rts::Ref joinDrive(rts::Ref d, rts::Ref p) {
  typename F::Held hd(d);
  if (hd.units().empty()) return p;  // p is passed on unread
  typename F::Held hp(p);
  return join_drive<P, F>(hd.path(), hp.path());
}

/// isRelativeDrive: a letter, ':', and no separator right after them.
template <class P, class U>
bool is_relative_drive(Span<U> d) {
  if (d.size() < 2) return false;
  uint32_t c = uint32_t(d[0]) | 0x20;
  if (c < 'a' || c > 'z' || uint32_t(d[1]) != ':') return false;
  return d.size() == 2 || !is_sep<P>(d[2]);
}

template <class P, class F>
rts::Ref isRelativeDrive(rts::Ref d) {
  typename F::Held h(d);
  return Kiv::Types::box_bool(is_relative_drive<P>(h.units()));
}

template <class P, class U>
bool is_relative(Span<U> x) {
  size_t d = drive_length<P>(x);
  return d == 0 || is_relative_drive<P>(x.first(d));
}

template <class P, class F>
rts::Ref isRelative(rts::Ref x) {
  typename F::Held h(x);
  return Kiv::Types::box_bool(is_relative<P>(h.units()));
}

template <class P, class F>
rts::Ref isAbsolute(rts::Ref x) {
  typename F::Held h(x);
  return Kiv::Types::box_bool(!is_relative<P>(h.units()));
}

// ---- File names and directories -----------------------------------------------------------------

/// splitFileName_ (Dotted false) and splitFileName (Dotted true: an empty directory part is
/// "./"), both halves made now.
template <class P, class F, bool Dotted>
rts::Ref split_file_name_now(rts::Ref x) {
  typename F::Held h(x);
  auto p = h.path();
  size_t k = file_name_start<P>(p.units);
  rts::Ref dir = Dotted && k == 0 ? F::dot_slash() : make<F>(p.upto(k));
  return Kiv::Tuple::Tuple2(dir, make<F>(p.from(k)));
}

/// A half of a file-name split whose position is known: units [from, to) of x.
template <class F>
rts::Ref slice_of(rts::Ref x, int64_t from, int64_t to) {
  typename F::Held h(x);
  return make<F>(h.path().slice(size_t(from), size_t(to)));
}

template <class P, class F, bool Dotted>
rts::Ref split_file_name(rts::Ref x) {
  if constexpr (F::kExaminesBeforePair) {
    // The split point is found now; each half is copied when it is first examined.
    size_t k, n;
    {
      typename F::Held h(x);
      k = file_name_start<P>(h.units());
      n = h.units().size();
    }
    rts::Ref dir = Dotted && k == 0 ? F::dot_slash()
                   : k == n         ? x
                                    : rts::thunk<&slice_of<F>>(x, int64_t(0), int64_t(k));
    rts::Ref name = k == 0   ? x
                    : k == n ? F::empty()
                             : rts::thunk<&slice_of<F>>(x, int64_t(k), int64_t(n));
    return Kiv::Tuple::Tuple2(dir, name);
  } else {
    return lazy_pair<&split_file_name_now<P, F, Dotted>>(x);
  }
}

template <class P, class F>
rts::Ref splitFileName_(rts::Ref x) {
  return split_file_name<P, F, false>(x);
}

template <class P, class F>
rts::Ref splitFileName(rts::Ref x) {
  return split_file_name<P, F, true>(x);
}

template <class P, class F>
rts::Ref takeFileName(rts::Ref x) {
  typename F::Held h(x);
  auto p = h.path();
  return make<F>(p.from(file_name_start<P>(p.units)));
}

template <class P, class F>
rts::Ref dropFileName(rts::Ref x) {
  typename F::Held h(x);
  auto p = h.path();
  size_t k = file_name_start<P>(p.units);
  return k == 0 ? F::dot_slash() : make<F>(p.upto(k));
}

/// combine of units: b when it is absolute, else joinDrive a b.
template <class P, class F>
rts::Ref combine_paths(const Path<typename F::Unit>& a, const Path<typename F::Unit>& b) {
  if (replaces_on_combine<P>(b.units)) return make<F>(b);
  return join_drive<P, F>(a, b);
}

template <class P, class F>
rts::Ref replaceFileName(rts::Ref x, rts::Ref y) {
  typename F::Held hx(x), hy(y);
  auto p = hx.path();
  return combine_paths<P, F>(p.upto(file_name_start<P>(p.units)), hy.path());
}

template <class P, class F>
rts::Ref takeBaseName(rts::Ref x) {
  typename F::Held h(x);
  auto p = h.path();
  auto name = p.from(file_name_start<P>(p.units));
  return make<F>(name.upto(extension_start<P>(name.units)));
}

template <class P, class F>
rts::Ref replaceBaseName(rts::Ref x, rts::Ref n) {
  using U = typename F::Unit;
  typename F::Held hx(x), hn(n);
  auto p = hx.path();
  size_t k = file_name_start<P>(p.units);
  Span<U> dir = p.units.first(k), name = p.units.subspan(k);
  Span<U> ext = name.subspan(extension_start<P>(name));
  auto base = hn.path();
  // joinDrive dir (addExtension n ext), made in one copy.
  Span<U> dot = ext.empty() || uint32_t(ext[0]) == '.' ? Span<U>() : unit_span<U, '.'>();
  size_t d = drive_length<P>(base.units);
  Span<U> sep1, sep2;
  if (!ext.empty() && d > 0 && P::join_needs_separator(base.units.first(d)))
    sep2 = unit_span<U, P::path_separator>();
  bool new_name_empty = base.empty() && ext.empty();
  if (dir.empty()) {
    if (ext.empty()) return make<F>(base);
  } else if (new_name_empty) {
    return make<F>(p.upto(k));
  } else if (P::join_needs_separator(dir)) {
    sep1 = unit_span<U, P::path_separator>();
  }
  Span<U> drive = base.units.first(d), rest = base.units.subspan(d);
  return concat<F>(dir, sep1, drive, sep2, rest, dot, ext);
}

template <class P, class F>
rts::Ref takeDirectory(rts::Ref x) {
  using U = typename F::Unit;
  typename F::Held h(x);
  auto p = h.path();
  size_t k = file_name_start<P>(p.units);
  if (k == 0) return F::copy(unit_span<U, '.'>());
  auto dir = p.upto(k);
  return make<F>(dir.upto(without_trailing_separators<P>(dir.units)));
}

template <class P, class F>
rts::Ref replaceDirectory(rts::Ref x, rts::Ref d) {
  typename F::Held hx(x), hd(d);
  auto p = hx.path();
  return join_drive<P, F>(hd.path(), p.from(file_name_start<P>(p.units)));
}

// ---- Trailing separators, combining and splitting -----------------------------------------------

template <class P, class F>
rts::Ref hasTrailingPathSeparator(rts::Ref x) {
  typename F::Held h(x);
  return Kiv::Types::box_bool(ends_with_sep<P>(h.units()));
}

template <class P, class F>
rts::Ref addTrailingPathSeparator(rts::Ref x) {
  using U = typename F::Unit;
  typename F::Held h(x);
  auto u = h.units();
  if (ends_with_sep<P>(u)) return x;
  return concat<F>(u, unit_span<U, P::path_separator>());
}

template <class P, class F>
rts::Ref dropTrailingPathSeparator(rts::Ref x) {
  typename F::Held h(x);
  auto p = h.path();
  return make<F>(p.upto(without_trailing_separators<P>(p.units)));
}

template <class P, class F>
rts::Ref combine(rts::Ref a, rts::Ref b) {
  typename F::Held hb(b);
  if (replaces_on_combine<P>(hb.units())) return b;
  typename F::Held ha(a);
  return join_drive<P, F>(ha.path(), hb.path());
}

/// joinPath: the right fold of combine, made in one copy from the last absolute path on.
template <class P, class F>
rts::Ref joinPath(rts::Ref paths) {
  using U = typename F::Unit;
  rts::RefVector xs = kiv::to_vector(paths);
  size_t n = xs.size();
  // Each path is read once here to find where the fold starts, and once below to copy it.
  size_t first = 0, last_nonempty = n, nonempty = 0;
  for (size_t i = 0; i < n; ++i) {
    typename F::Held h(xs[i]);
    if (replaces_on_combine<P>(h.units())) first = i, nonempty = 0;
    if (!h.units().empty()) last_nonempty = i, ++nonempty;
  }
  if (nonempty == 0) return F::empty();
  if (nonempty == 1) return xs[last_nonempty];
  Buffer<U> out;
  for (size_t i = first; i < n; ++i) {
    typename F::Held h(xs[i]);
    auto u = h.units();
    if (u.empty()) continue;
    if (!out.empty() && P::join_needs_separator(out.view())) out.push(U(P::path_separator));
    out.append(u);
  }
  return F::copy(out.view());
}

/// One element of splitPath (Directories false) or splitDirectories (true): units [from, to),
/// and where the next element starts.
struct Element {
  size_t from, to, next;
};

/// The element that starts at pos: at 0 the drive, when there is one; else a component.
template <class P, class U, bool Directories>
Element element_at(Span<U> x, size_t pos) {
  if (pos == 0) {
    size_t d = drive_length<P>(x);
    if (d > 0) return {0, d, d};  // a drive keeps its separators in both
  }
  size_t end = component_end<P>(x, pos);
  size_t to = Directories ? pos + without_trailing_separators<P>(x.subspan(pos, end - pos)) : end;
  return {pos, to, end};
}

template <class P, class U, bool Directories, class Emit>
void split_components(const Path<U>& x, Emit&& emit) {
  for (size_t pos = 0; pos < x.size();) {
    Element e = element_at<P, U, Directories>(x.units, pos);
    emit(x.slice(e.from, e.to));
    pos = e.next;
  }
}

template <class P, class F, bool Directories>
rts::Ref split_path(rts::Ref x) {
  if constexpr (F::kLazyLists) {
    return F::template lazy_components<P, Directories>(x);
  } else {
    typename F::Held h(x);
    Cells b;
    split_components<P, typename F::Unit, Directories>(
        h.path(), [&](const Path<typename F::Unit>& c) { b.push(make<F>(c)); });
    return b.finish();
  }
}

template <class P, class F>
rts::Ref splitPath(rts::Ref x) {
  return split_path<P, F, false>(x);
}

template <class P, class F>
rts::Ref splitDirectories(rts::Ref x) {
  return split_path<P, F, true>(x);
}

// ---- Normalisation, equality, relative paths, validity -----------------------------------------

/// The normal form of x, appended to out.
template <class P, class U>
void normalise_into(Span<U> x, Buffer<U>& out) {
  size_t d = drive_length<P>(x);
  Span<U> drive = x.first(d), p = x.subspan(d);
  P::normalise_drive(drive, out);
  const size_t nd = out.size();
  // The elements of splitDirectories p, "." removed, joined as joinPath joins them: an element
  // that is absolute discards the ones before it.  out holds the new drive, then (from qs on)
  // the joined elements.
  size_t qs = nd;
  bool first = true;
  auto element = [&](Span<U> e) {
    bool was_first = first;
    first = false;
    if (was_first && all_separators<P>(e)) e = unit_span<U, P::path_separator>();
    if (e.size() == 1 && uint32_t(e[0]) == '.') return;
    if (out.size() == qs || replaces_on_combine<P>(e)) {
      out.truncate(nd);
      qs = nd;
      if (nd > 0 && P::join_needs_separator(out.view())) {
        out.push(U(P::path_separator));
        qs = nd + 1;
      }
    } else if (P::join_needs_separator(out.view().subspan(qs))) {
      out.push(U(P::path_separator));
    }
    out.append(e);
  };
  size_t dp = drive_length<P>(p);
  if (dp > 0) element(p.first(dp));
  for (size_t pos = dp; pos < p.size();) {
    size_t end = component_end<P>(p, pos);
    Span<U> c = p.subspan(pos, end - pos);
    element(c.first(without_trailing_separators<P>(c)));
    pos = end;
  }
  if (out.size() == qs) out.truncate(nd);  // a separator for elements that never came
  if (out.empty()) out.push(U('.'));
  bool names_directory = ends_with_sep<P>(p) ||
                         (p.size() >= 2 && uint32_t(p.back()) == '.' && is_sep<P>(p[p.size() - 2]));
  if (names_directory && !is_sep<P>(out.back()) && !is_relative_drive<P>(drive))
    out.push(U(P::path_separator));
}

template <class P, class F>
rts::Ref normalise(rts::Ref x) {
  using U = typename F::Unit;
  typename F::Held h(x);
  Buffer<U> out;
  normalise_into<P>(h.units(), out);
  return F::copy(out.view());
}

/// The form equalFilePath compares: normalised, case folded, trailing separators dropped.
template <class P, class U>
Span<U> comparable(Span<U> x, Buffer<U>& out) {
  normalise_into<P>(x, out);
  if constexpr (P::kFoldsCase)
    for (size_t i = 0; i < out.size(); ++i) out[i] = P::to_lower(out[i]);
  Span<U> v = out.view();
  return v.first(without_trailing_separators<P>(v));
}

template <class P, class U>
bool equal_file_path(Span<U> a, Span<U> b) {
  Buffer<U> ba, bb;
  Span<U> x = comparable<P>(a, ba), y = comparable<P>(b, bb);
  return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(U)) == 0;
}

template <class P, class F>
rts::Ref equalFilePath(rts::Ref a, rts::Ref b) {
  typename F::Held ha(a), hb(b);
  return Kiv::Types::box_bool(equal_file_path<P>(ha.units(), hb.units()));
}

/// The absolute prefix makeRelative compares: one separator for a path that starts with one and
/// has no drive, else the drive with separators written as path_separator and case folded.
template <class P, class U>
void absolute_prefix(Span<U> x, Buffer<U>& out) {
  size_t d = drive_length<P>(x);
  if (d == 0) {
    if (!x.empty() && is_sep<P>(x[0])) out.push(U(P::path_separator));
    return;
  }
  for (size_t i = 0; i < d; ++i)
    out.push(is_sep<P>(x[i]) ? U(P::path_separator) : U(P::to_lower(x[i])));
}

/// Where the part after the absolute prefix starts.
template <class P, class U>
size_t absolute_end(Span<U> x) {
  size_t d = drive_length<P>(x);
  if (d == 0 && !x.empty() && is_sep<P>(x[0])) return 1;
  return d;
}

template <class P, class F>
rts::Ref makeRelative(rts::Ref root, rts::Ref path) {
  using U = typename F::Unit;
  typename F::Held hr(root), hp(path);
  Span<U> r = hr.units();
  auto q = hp.path();
  if (equal_file_path<P>(r, q.units)) return F::copy(unit_span<U, '.'>());
  {
    Buffer<U> ar, aq;
    absolute_prefix<P>(r, ar);
    absolute_prefix<P>(q.units, aq);
    if (ar.size() != aq.size() ||
        std::memcmp(ar.view().data(), aq.view().data(), ar.size() * sizeof(U)) != 0)
      return path;
  }
  size_t i = absolute_end<P>(r), j = absolute_end<P>(q.units);
  for (;;) {
    if (i == r.size()) {
      while (j < q.size() && is_sep<P>(q[j])) ++j;
      return make<F>(q.from(j));
    }
    // The first component of each and the remainder after the separators that follow it.
    while (i < r.size() && is_sep<P>(r[i])) ++i;
    while (j < q.size() && is_sep<P>(q[j])) ++j;
    size_t ie = i, je = j;
    while (ie < r.size() && !is_sep<P>(r[ie])) ++ie;
    while (je < q.size() && !is_sep<P>(q[je])) ++je;
    if (!equal_file_path<P>(r.subspan(i, ie - i), q.units.subspan(j, je - j))) return path;
    i = ie, j = je;
    while (i < r.size() && is_sep<P>(r[i])) ++i;
    while (j < q.size() && is_sep<P>(q[j])) ++j;
  }
}

template <class U>
bool holds_nul(Span<U> x) {
  if constexpr (sizeof(U) == 1) return !x.empty() && std::memchr(x.data(), 0, x.size()) != nullptr;
  for (U u : x)
    if (u == 0) return true;
  return false;
}

template <class P, class F>
rts::Ref isValid(rts::Ref x) {
  typename F::Held h(x);
  auto u = h.units();
  return Kiv::Types::box_bool(!u.empty() && !holds_nul(u) && P::is_valid_beyond_nul(u));
}

template <class P, class F>
rts::Ref makeValid(rts::Ref x) {
  using U = typename F::Unit;
  typename F::Held h(x);
  auto u = h.units();
  if (u.empty()) return F::copy(unit_span<U, '_'>());
  Buffer<U> out;
  if (!P::make_valid(u, out)) return x;
  return F::copy(out.view());
}

}  // namespace System::FilePath::Internal
