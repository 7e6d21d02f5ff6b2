// Module System.Directory.Internal.Config: what differs between systems.
#pragma once

#include "rts/rts.hpp"

namespace System::Directory::Internal::Config {

/// The extension of executable file names: the empty path on this system.
extern const rts::Ref exeExtension;

}  // namespace System::Directory::Internal::Config
