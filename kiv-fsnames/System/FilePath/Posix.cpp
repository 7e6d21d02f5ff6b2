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

constinit const rts::StaticObj<1> pathSeparator_closure{&KT::C_h_info.info, {'/'}};
constinit const rts::StaticObj<1> searchPathSeparator_closure{&KT::C_h_info.info, {':'}};
constinit const rts::StaticObj<1> extSeparator_closure{&KT::C_h_info.info, {'.'}};
constinit const rts::StaticObj<1> _nul_closure{&KT::C_h_info.info, {0}};
constinit const rts::StaticObj<1> _underscore_closure{&KT::C_h_info.info, {'_'}};
constinit const rts::StaticObj<2> pathSeparators_closure{
    &KT::op_colon_info.info,
    {RTS_TAGGED(pathSeparator_closure, 1).bits, RTS_TAGGED(KT::Nil_closure, 1).bits}};
constinit const rts::Ref pathSeparator = RTS_TAGGED(pathSeparator_closure, 1);
constinit const rts::Ref searchPathSeparator = RTS_TAGGED(searchPathSeparator_closure, 1);
constinit const rts::Ref extSeparator = RTS_TAGGED(extSeparator_closure, 1);
constinit const rts::Ref _nul = RTS_TAGGED(_nul_closure, 1);
constinit const rts::Ref _underscore = RTS_TAGGED(_underscore_closure, 1);
constinit const rts::Ref pathSeparators = RTS_TAGGED(pathSeparators_closure, 2);

KIV_PATH_OPERATIONS(KIV_PATH_DEFINE1, KIV_PATH_DEFINE2)
KIV_PATH_DEFINE_OPERATORS
KIV_PATH_DEFINE1(isRelativeDrive)

namespace {
constexpr char32_t kPath[] = U"PATH";
}

rts::Ref getSearchPath(rts::World w) {
  rts::Ref value = ::Kiv::Internal::System::Environment::getEnv(kiv::make_string(kPath), w);
  return rts::thunk<&splitSearchPath>(value);
}
constinit const rts::Ref getSearchPath_closure = RTS_FUN(getSearchPath);

}  // namespace System::FilePath::Posix
