// Module System.FilePath.Posix.
#include "System/FilePath/Posix.hpp"

#include "Kiv/Internal/System/Environment.hpp"
#include "System/FilePath/Internal/CharPaths.hpp"
#include "System/FilePath/Internal/PosixRules.hpp"

namespace System::FilePath::Posix {

namespace {
using Rules = ::System::FilePath::Internal::PosixRules;
using Family = ::System::FilePath::Internal::CharPaths;
namespace KT = ::Kiv::Types;
}  // namespace

// Each unit is a static character box referenced with tag 1. NUL and `_` are extra units for the
// rules.
KIV_PATH_UNIT_CONSTANT(pathSeparator, KT::C_h_info, '/')
KIV_PATH_UNIT_CONSTANT(searchPathSeparator, KT::C_h_info, ':')
KIV_PATH_UNIT_CONSTANT(extSeparator, KT::C_h_info, '.')
KIV_PATH_UNIT_CONSTANT(_nul, KT::C_h_info, 0)
KIV_PATH_UNIT_CONSTANT(_underscore, KT::C_h_info, '_')
constinit const rts::StaticObj<2> pathSeparators_closure{
    &KT::op_colon_info.info,
    {RTS_TAGGED(pathSeparator_closure, 1).bits, RTS_TAGGED(KT::Nil_closure, KT::Nil_con).bits}};
// `['/']`: one static cons cell whose head is `pathSeparator_closure` and whose tail is Nil, each
// tagged with its constructor.
constinit const rts::Ref pathSeparators = RTS_TAGGED(pathSeparators_closure, KT::op_colon_con);

// Defines every listed operation as the Core template with `PosixRules` and `CharPaths`, each with
// its function value. The operators reuse `replaceExtension`, `addExtension` and `combine`.
KIV_PATH_OPERATIONS(KIV_PATH_DEFINE1, KIV_PATH_DEFINE2)
KIV_PATH_DEFINE_OPERATORS
KIV_PATH_DEFINE1(isRelativeDrive)

namespace {
constexpr char32_t kPath[] = U"PATH";
}

// Reads PATH now with the world token, but returns a thunk of `splitSearchPath`, so the splitting
// waits until the list is examined.
rts::Ref getSearchPath(rts::World w) {
  rts::Ref value = ::Kiv::Internal::System::Environment::getEnv(kiv::make_string(kPath), w);
  return rts::thunk<&splitSearchPath>(value);
}
constinit const rts::Ref getSearchPath_closure = RTS_FUN(getSearchPath);

}  // namespace System::FilePath::Posix
