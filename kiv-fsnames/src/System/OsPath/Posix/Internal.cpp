// Module System.OsPath.Posix.Internal.
#include "System/OsPath/Posix/Internal.hpp"

#include "System/FilePath/Internal/ArrayPaths.hpp"
#include "System/FilePath/Internal/PosixRules.hpp"

namespace System::OsPath::Posix::Internal {

// Defines every operation declared in Internal.hpp over arrays of uint8_t, so each path unit is
// one byte, with W8_h as the unit type.
KIV_POSIX_PATH_MODULE(::System::FilePath::Internal::ArrayPaths<uint8_t>,
                      ::Kiv::Internal::Types::W8_h)

}  // namespace System::OsPath::Posix::Internal
