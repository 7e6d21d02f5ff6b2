// Module System.Directory.Internal.Config: the executable extension.
#include "System/Directory/Internal/Config.hpp"

#include "Kiv/Types.hpp"
#include "System/Directory/Internal/Common.hpp"

namespace System::Directory::Internal::Config {

namespace {
// The extension is the empty string run through os, the UTF-8 encoding of text into a path, so it
// is the empty path.
rts::Ref make_exe_extension() { return Common::os(Kiv::Types::Nil); }
// A static thunk, so the path is built on first use and then shared.
constinit rts::StaticThunk exeExtension_thunk = rts::static_thunk<make_exe_extension>();
}  // namespace

constinit const rts::Ref exeExtension = RTS_UNTAGGED(exeExtension_thunk);

}  // namespace System::Directory::Internal::Config
