// Module System.OsPath.Windows.Internal.
#include "System/OsPath/Windows/Internal.hpp"

#include <string>
#include <string_view>

#include "Kiv/Internal/ShortByteString.hpp"
#include "System/FilePath/Internal/ArrayPaths.hpp"
#include "System/FilePath/Internal/WindowsRules.hpp"

namespace {

/*
 * The 16-bit family with the operations that may pass an argument on unread made by hand: the
 * templates of Core.hpp read every argument they are given, which would refuse an odd-length
 * string that the operation only returns or copies.  Everything else is ArrayPaths<uint16_t>.
 */
struct Units16 : ::System::FilePath::Internal::ArrayPaths<uint16_t> {};

}  // namespace

namespace System::FilePath::Internal {

namespace {

using Plain = ArrayPaths<uint16_t>;
namespace SBS = ::Kiv::Internal::ShortByteString;

/// The byte length of a string, read without looking at its units.
size_t bytes(rts::Ref s) { return SBS::bytes_of(s).size(); }

/// The bytes of the parts one after the other, unread.
rts::Ref join_bytes(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out += p;
  return SBS::from_bytes(out);
}

constexpr char kBackslash[2] = {'\\', 0};

/// joinDrive d p once both are known not empty: d is read, p is copied as it is.
rts::Ref join_drive_bytes(rts::Ref d, rts::Ref p) {
  Plain::Held hd(d);
  if (WindowsRules::join_needs_separator(hd.units()))
    return join_bytes({SBS::bytes_of(d), std::string_view(kBackslash, 2), SBS::bytes_of(p)});
  return join_bytes({SBS::bytes_of(d), SBS::bytes_of(p)});
}

}  // namespace

template <>
rts::Ref joinDrive<WindowsRules, Units16>(rts::Ref d, rts::Ref p) {
  if (bytes(d) == 0) return p;
  if (bytes(p) == 0) return d;
  return join_drive_bytes(d, p);
}

template <>
rts::Ref combine<WindowsRules, Units16>(rts::Ref a, rts::Ref b) {
  if (bytes(b) == 0) return a;
  {
    Plain::Held hb(b);
    if (replaces_on_combine<WindowsRules>(hb.units())) return b;
  }
  return joinDrive<WindowsRules, Units16>(a, b);
}

template <>
rts::Ref addExtension<WindowsRules, Units16>(rts::Ref x, rts::Ref e) {
  if (bytes(e) == 0) return x;
  return addExtension<WindowsRules, Plain>(x, e);
}

template <>
rts::Ref stripExtension<WindowsRules, Units16>(rts::Ref e, rts::Ref x) {
  if (bytes(e) == 0) return ::Kiv::Internal::Base::Just(x);
  return stripExtension<WindowsRules, Plain>(e, x);
}

template <>
rts::Ref replaceFileName<WindowsRules, Units16>(rts::Ref x, rts::Ref y) {
  if (bytes(y) != 0) {
    Plain::Held hy(y);
    if (replaces_on_combine<WindowsRules>(hy.units())) return y;
  }
  return replaceFileName<WindowsRules, Plain>(x, y);
}

template <>
rts::Ref replaceDirectory<WindowsRules, Units16>(rts::Ref x, rts::Ref d) {
  Plain::Held hx(x);
  auto p = hx.path();
  auto name = p.from(file_name_start<WindowsRules>(p.units));
  if (name.empty()) return d;
  if (bytes(d) == 0) return make<Plain>(name);
  return join_drive_bytes(d, make<Plain>(name));
}

/// replaceBaseName x n: n is read only when the old file name has an extension to move onto it;
/// otherwise it is joined behind the directory part unread.
template <>
rts::Ref replaceBaseName<WindowsRules, Units16>(rts::Ref x, rts::Ref n) {
  if (bytes(n) % 2 == 0) return replaceBaseName<WindowsRules, Plain>(x, n);
  Plain::Held hx(x);
  auto p = hx.path();
  size_t k = file_name_start<WindowsRules>(p.units);
  auto name = p.units.subspan(k);
  if (extension_start<WindowsRules>(name) != name.size()) ::System::OsPath::Strings::assert_even(n);
  if (k == 0) return n;
  return join_drive_bytes(make<Plain>(p.upto(k)), n);
}

/// joinPath: the right fold of combine, done literally when a path of odd length is among them
/// (it may pass through unread, or be copied into the result).
template <>
rts::Ref joinPath<WindowsRules, Units16>(rts::Ref paths) {
  rts::RefVector xs = kiv::to_vector(paths);
  bool odd = false;
  for (size_t i = 0; i < xs.size(); ++i) odd |= bytes(xs[i]) % 2 != 0;
  if (!odd) return joinPath<WindowsRules, Plain>(paths);
  rts::Ref acc = SBS::empty;
  for (size_t i = xs.size(); i-- > 0;) acc = combine<WindowsRules, Units16>(xs[i], acc);
  return acc;
}

}  // namespace System::FilePath::Internal

namespace System::OsPath::Windows::Internal {

KIV_WINDOWS_PATH_MODULE(Units16, ::Kiv::Internal::Types::W16_h, uint16_t)

rts::Ref toLower(rts::Ref u) { return Family::box(Rules::to_lower(Family::unbox(u))); }
constinit const rts::Ref toLower_closure = RTS_FUN(toLower);

}  // namespace System::OsPath::Windows::Internal
