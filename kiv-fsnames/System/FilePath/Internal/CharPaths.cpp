// Paths held as character lists: making lists of units.
#include "System/FilePath/Internal/CharPaths.hpp"

namespace System::FilePath::Internal {

// Boxes each character of every part, in order, into one fresh list. An empty part adds nothing.
rts::Ref CharPaths::concat(std::initializer_list<Span<char32_t>> parts) {
  kiv::ListBuilder b;
  for (Span<char32_t> p : parts)
    for (char32_t c : p) b.push(box(c));
  return b.finish();
}

// Copies x's units into a new byte array of 4 bytes per unit. For an empty path the array has size
// 0 and the copy is skipped.
rts::Ref CharPaths::units_array(rts::Ref x) {
  Held h(x);
  Span<char32_t> u = h.units();
  rts::Ref a = rts::new_byte_array(u.size() * sizeof(char32_t));
  if (!u.empty()) std::memcpy(rts::byte_array_contents(a), u.data(), u.size() * sizeof(char32_t));
  return a;
}

}  // namespace System::FilePath::Internal
