// Paths held as character lists: making lists of units.
#include "System/FilePath/Internal/CharPaths.hpp"

#include "Kiv/Internal/System/Environment.hpp"

namespace System::FilePath::Internal {

rts::Ref CharPaths::concat(std::initializer_list<Span<char32_t>> parts) {
  kiv::ListBuilder b;
  for (Span<char32_t> p : parts)
    for (char32_t c : p) b.push(box(c));
  return b.finish();
}

// Reads the whole list once into a byte array of code points, so the elements components_from
// makes later slice it without walking the list again; an empty path gives an empty array.
rts::Ref CharPaths::units_array(rts::Ref x) {
  Held h(x);
  Span<char32_t> u = h.units();
  rts::Ref a = rts::new_byte_array(u.size() * sizeof(char32_t));
  if (!u.empty()) std::memcpy(rts::byte_array_contents(a), u.data(), u.size() * sizeof(char32_t));
  return a;
}

// Looks up "PATH" with getEnv in the world w; an unset variable raises getEnv's IOException.
rts::Ref path_variable(rts::World w) {
  static constexpr char32_t kPath[] = U"PATH";
  return ::Kiv::Internal::System::Environment::getEnv(kiv::make_string(kPath), w);
}

}  // namespace System::FilePath::Internal
