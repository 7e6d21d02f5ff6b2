// Module System.OsPath.
#include "System/OsPath.hpp"

#include "System/FilePath/Internal/Core.hpp"

namespace System::OsPath {

using rts::Ref;
namespace FilePathInternal = ::System::FilePath::Internal;

// A plain forward: the facade's stripExtension gives the 8-bit module's result.
Ref stripExtension(Ref e, Ref x) { return PI::stripExtension(e, x); }
// Each of these four pair operations hands the 8-bit function to lazy_pair, so the pair is
// returned without reading x. Both halves then share one suspended call of that function.
Ref splitFileName(Ref x) { return FilePathInternal::lazy_pair<&PI::splitFileName>(x); }
Ref splitDrive(Ref x) { return FilePathInternal::lazy_pair<&PI::splitDrive>(x); }
Ref splitExtension(Ref x) { return FilePathInternal::lazy_pair<&PI::splitExtension>(x); }
Ref splitExtensions(Ref x) { return FilePathInternal::lazy_pair<&PI::splitExtensions>(x); }
// joinPath and splitPath only forward, but they are defined here, so the facade's function values
// below point at these functions rather than at PI's closures.
Ref joinPath(Ref paths) { return PI::joinPath(paths); }
Ref splitPath(Ref x) { return PI::splitPath(x); }

// Function values of the facade's own definitions above.
constinit const Ref stripExtension_closure = RTS_FUN(stripExtension);
constinit const Ref splitFileName_closure = RTS_FUN(splitFileName);
constinit const Ref splitDrive_closure = RTS_FUN(splitDrive);
constinit const Ref splitExtension_closure = RTS_FUN(splitExtension);
constinit const Ref splitExtensions_closure = RTS_FUN(splitExtensions);
constinit const Ref joinPath_closure = RTS_FUN(joinPath);
constinit const Ref splitPath_closure = RTS_FUN(splitPath);

// On this build an OsPath is a PosixPath, so the file-system conversions are the POSIX ones from
// Strings.
Ref encodeFS(Ref s, rts::World w) { return Strings::posixEncodeFS(s, w); }
Ref decodeFS(Ref p, rts::World w) { return Strings::posixDecodeFS(p, w); }
constinit const Ref encodeFS_closure = RTS_FUN(encodeFS);
constinit const Ref decodeFS_closure = RTS_FUN(decodeFS);

}  // namespace System::OsPath
