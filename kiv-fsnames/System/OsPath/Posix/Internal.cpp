// Module System.OsPath.Posix.Internal.
#include "System/OsPath/Posix/Internal.hpp"

#include "System/FilePath/Internal/ArrayPaths.hpp"
#include "System/FilePath/Internal/PosixRules.hpp"

namespace System::OsPath::Posix::Internal {

namespace {
using Rules = ::System::FilePath::Internal::PosixRules;
using Family = ::System::FilePath::Internal::ArrayPaths<uint8_t>;
namespace KT = ::Kiv::Types;
namespace KI = ::Kiv::Internal::Types;
}  // namespace

constinit const rts::StaticObj<1> pathSeparator_closure{&KI::W8_h_info.info, {'/'}};
constinit const rts::StaticObj<1> searchPathSeparator_closure{&KI::W8_h_info.info, {':'}};
constinit const rts::StaticObj<1> extSeparator_closure{&KI::W8_h_info.info, {'.'}};
constinit const rts::StaticObj<1> _nul_closure{&KI::W8_h_info.info, {0}};
constinit const rts::StaticObj<1> _underscore_closure{&KI::W8_h_info.info, {'_'}};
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

}  // namespace System::OsPath::Posix::Internal
