// Module System.FilePath.Windows.
#include "System/FilePath/Windows.hpp"

#include "System/FilePath/Internal/CharPaths.hpp"
#include "System/FilePath/Internal/WindowsRules.hpp"
#include "kiv/values.hpp"

namespace System::FilePath::Windows {

// Defines the declared operations over character paths whose units are char32_t, so the Windows
// rules read each character as one unit. The two constants after getSearchPath are the
// Windows-only characters '?' and NUL.
KIV_WINDOWS_PATH_MODULE(::System::FilePath::Internal::CharPaths, ::Kiv::Types::C_h, char32_t)
KIV_PATH_DEFINE_SEARCH_PATH
KIV_PATH_UNIT_CONSTANT(_question, ::Kiv::Types::C_h, '?')
KIV_PATH_UNIT_CONSTANT(_nul, ::Kiv::Types::C_h, 0)

namespace {
// Builds badElements as a list of strings from kBadElements, keeping the table's order.
rts::Ref bad_elements() {
  kiv::ListBuilder b;
  for (std::string_view name : InternalWindows::kBadElements) b.push(kiv::make_string(name));
  return b.finish();
}
}  // namespace
// A static thunk, so bad_elements runs only when badElements is first demanded.
constinit rts::StaticThunk badElements_closure = rts::static_thunk<bad_elements>();
constinit const rts::Ref badElements = RTS_UNTAGGED(badElements_closure);

}  // namespace System::FilePath::Windows
