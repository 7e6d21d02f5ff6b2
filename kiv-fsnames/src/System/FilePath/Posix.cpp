// Module System.FilePath.Posix.
#include "System/FilePath/Posix.hpp"

#include "System/FilePath/Internal/CharPaths.hpp"
#include "System/FilePath/Internal/PosixRules.hpp"

namespace System::FilePath::Posix {

// Instantiates the operations and constants that Posix.hpp declares over character paths, and the
// next line adds getSearchPath.
KIV_POSIX_PATH_MODULE(::System::FilePath::Internal::CharPaths, ::Kiv::Types::C_h)
KIV_PATH_DEFINE_SEARCH_PATH

}  // namespace System::FilePath::Posix
