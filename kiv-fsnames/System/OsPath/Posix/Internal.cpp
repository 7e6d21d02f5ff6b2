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

KIV_PATH_UNIT_CONSTANT(pathSeparator, KI::W8_h_info, '/')
KIV_PATH_UNIT_CONSTANT(searchPathSeparator, KI::W8_h_info, ':')
KIV_PATH_UNIT_CONSTANT(extSeparator, KI::W8_h_info, '.')
KIV_PATH_UNIT_CONSTANT(_nul, KI::W8_h_info, 0)
KIV_PATH_UNIT_CONSTANT(_underscore, KI::W8_h_info, '_')
constinit const rts::StaticObj<2> pathSeparators_closure{
    &KT::op_colon_info.info,
    {RTS_TAGGED(pathSeparator_closure, 1).bits, RTS_TAGGED(KT::Nil_closure, KT::Nil_con).bits}};
// pathSeparators is the one-cell list ['/']: its cell holds pathSeparator_closure tagged 1 and the
// Nil tail, and the Ref carries the cons tag, so a reader sees an evaluated cons without entering
// it.
constinit const rts::Ref pathSeparators = RTS_TAGGED(pathSeparators_closure, KT::op_colon_con);

// Each path operation is instantiated with the POSIX rules over 8-bit arrays; isRelativeDrive is
// defined apart because the shared list lacks it, and it is false on every drive here, since a
// drive is a run of '/'.
KIV_PATH_OPERATIONS(KIV_PATH_DEFINE1, KIV_PATH_DEFINE2)
KIV_PATH_DEFINE_OPERATORS
KIV_PATH_DEFINE1(isRelativeDrive)

}  // namespace System::OsPath::Posix::Internal
