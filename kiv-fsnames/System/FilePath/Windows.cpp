// Module System.FilePath.Windows.
#include "System/FilePath/Windows.hpp"

#include "Kiv/Internal/System/Environment.hpp"
#include "System/FilePath/Internal/CharPaths.hpp"
#include "System/FilePath/Internal/WindowsRules.hpp"
#include "kiv/values.hpp"

namespace System::FilePath::Windows {

namespace {
using Rules = ::System::FilePath::Internal::WindowsRules;
using Family = ::System::FilePath::Internal::CharPaths;
namespace KT = ::Kiv::Types;
namespace W = ::System::FilePath::Internal::Windows;
}  // namespace

// The units are `\` as separator and `;` as search separator, plus `/`, `:`, `?` and NUL for the
// rules.
KIV_PATH_UNIT_CONSTANT(pathSeparator, KT::C_h_info, '\\')
KIV_PATH_UNIT_CONSTANT(searchPathSeparator, KT::C_h_info, ';')
KIV_PATH_UNIT_CONSTANT(extSeparator, KT::C_h_info, '.')
KIV_PATH_UNIT_CONSTANT(_slash, KT::C_h_info, '/')
KIV_PATH_UNIT_CONSTANT(_colon, KT::C_h_info, ':')
KIV_PATH_UNIT_CONSTANT(_question, KT::C_h_info, '?')
KIV_PATH_UNIT_CONSTANT(_nul, KT::C_h_info, 0)
constinit const rts::StaticObj<2> pathSeparators_tail_closure{
    &KT::op_colon_info.info,
    {RTS_TAGGED(_slash_closure, 1).bits, RTS_TAGGED(KT::Nil_closure, KT::Nil_con).bits}};
// `['\\', '/']` as two static cons cells: the head cell's tail is a tagged reference to the tail
// cell, which ends in Nil.
constinit const rts::StaticObj<2> pathSeparators_closure{
    &KT::op_colon_info.info,
    {RTS_TAGGED(pathSeparator_closure, 1).bits,
     RTS_TAGGED(pathSeparators_tail_closure, KT::op_colon_con).bits}};
constinit const rts::Ref pathSeparators = RTS_TAGGED(pathSeparators_closure, KT::op_colon_con);

// Same expansion as in Posix, here with `WindowsRules` over `CharPaths`.
KIV_PATH_OPERATIONS(KIV_PATH_DEFINE1, KIV_PATH_DEFINE2)
KIV_PATH_DEFINE_OPERATORS

namespace {
// Builds a list holding one string for each name in `W::kBadElements`, in table order.
rts::Ref bad_elements() {
  kiv::ListBuilder b;
  for (std::string_view name : W::kBadElements) b.push(kiv::make_string(name));
  return b.finish();
}
}  // namespace
// A static thunk, so the list of strings is built when first demanded rather than when the program
// starts.
constinit rts::StaticThunk badElements_closure = rts::static_thunk<bad_elements>();
// Tagged 0, unlike the constructor constants above, which carry tag 1 or a constructor number.
constinit const rts::Ref badElements = RTS_TAGGED(badElements_closure, 0);

// The three drive readers share `Internal::read_drive` over `CharPaths`. They differ only in the
// `char32_t` parser passed as its template argument.
rts::Ref readDriveLetter(rts::Ref x) {
  return Internal::read_drive<Family, &W::read_drive_letter<char32_t>>(x);
}
rts::Ref readDriveUNC(rts::Ref x) {
  return Internal::read_drive<Family, &W::read_drive_unc<char32_t>>(x);
}
rts::Ref readDriveShare(rts::Ref x) {
  return Internal::read_drive<Family, &W::read_drive_share<char32_t>>(x);
}
constinit const rts::Ref readDriveLetter_closure = RTS_FUN(readDriveLetter);
constinit const rts::Ref readDriveUNC_closure = RTS_FUN(readDriveUNC);
constinit const rts::Ref readDriveShare_closure = RTS_FUN(readDriveShare);

namespace {
constexpr char32_t kPath[] = U"PATH";
}

// As in Posix: PATH is read now, and splitting at `;` happens only when the resulting list is
// examined.
rts::Ref getSearchPath(rts::World w) {
  rts::Ref value = ::Kiv::Internal::System::Environment::getEnv(kiv::make_string(kPath), w);
  return rts::thunk<&splitSearchPath>(value);
}
constinit const rts::Ref getSearchPath_closure = RTS_FUN(getSearchPath);

}  // namespace System::FilePath::Windows
