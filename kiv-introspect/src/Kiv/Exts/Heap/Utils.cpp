// Module Kiv.Exts.Heap.Utils: splitting a constructor's description text.
#include "Kiv/Exts/Heap/Utils.hpp"

#include <cstring>
#include <string>

#include "Kiv/Internal/Show.hpp"
#include "Kiv/Internal/Types.hpp"
#include "Kiv/Internal/Unicode.hpp"
#include "Kiv/Tuple.hpp"

namespace Kiv::Exts::Heap::Utils {

using rts::Ref;

namespace {

constexpr int kUppercaseLetter = 0, kTitlecaseLetter = 2;

bool upper(char32_t c) {
  int g = Kiv::Internal::Unicode::general_category(c);
  return g == kUppercaseLetter || g == kTitlecaseLetter;
}

// The code points of a NUL-terminated text, decoded as the string-literal decoder decodes it:
// the lead byte gives the length (up to 0x7F one byte, 0xDF two, 0xEF three, else four) and the
// continuation bytes are not checked; a sequence cut short by the NUL ends the text there.
std::u32string decode(const uint8_t* p) {
  std::u32string out;
  while (*p != 0) {
    uint8_t b = *p;
    int n = b <= 0x7F ? 0 : b <= 0xDF ? 1 : b <= 0xEF ? 2 : 3;
    char32_t c = n == 0 ? b : n == 1 ? (b & 0x1F) : n == 2 ? (b & 0x0F) : (b & 0x07);
    p++;
    for (int i = 0; i < n; i++, p++) {
      if (*p == 0) return out;
      c = (c << 6) | (*p & 0x3F);
    }
    out.push_back(c);
  }
  return out;
}

Ref string_of(std::u32string_view s) {
  Ref out = Types::Nil;
  for (size_t i = s.size(); i-- > 0;) out = Types::op_colon(Internal::Show::char_box(s[i]), out);
  return out;
}

}  // namespace

namespace detail {

Ref con_names(rts::Addr description) {
  std::u32string s = decode(description);
  size_t colon = s.find(U':');
  std::u32string_view p = std::u32string_view(s).substr(0, colon == s.npos ? s.size() : colon);
  std::u32string_view rest =
      colon == s.npos ? std::u32string_view() : std::u32string_view(s).substr(colon + 1);
  // The module words: while the rest starts with an upper-case letter and holds a '.'.
  size_t module_end = 0, at = 0;
  bool words = false;
  while (at < rest.size() && upper(rest[at])) {
    size_t dot = rest.find(U'.', at);
    if (dot == rest.npos) break;
    module_end = dot;
    words = true;
    at = dot + 1;
  }
  std::u32string_view m = rest.substr(0, words ? module_end : 0), occ = rest.substr(at);
  if (p.empty() || m.empty() || occ.empty())
    return Tuple::Tuple3(Types::Nil, Types::Nil, string_of(s));
  return Tuple::Tuple3(string_of(p), string_of(m), string_of(occ));
}

}  // namespace detail

Ref detail::names_of(rts::Addr record, size_t record_size) {
  int32_t offset;
  std::memcpy(&offset, record - 8, sizeof offset);
  return rts::thunk<con_names>(record + record_size + offset);
}

Ref dataConNames(Ref ptr, rts::World) {
  return detail::names_of(Kiv::Internal::Types::Ptr_field<0>(rts::eval(ptr)));
}

namespace {
bool is_nil(Ref l) { return rts::con_number(l) == Types::Nil_con; }
char32_t head_char(Ref l) { return Types::unbox_char(Types::op_colon_field<0>(l)); }
}  // namespace

Ref parseModOcc(Ref acc, Ref str) {
  for (;;) {
    Ref s = rts::eval(str);
    if (is_nil(s)) return Tuple::Tuple2(acc, Types::Nil);
    if (!upper(head_char(s))) return Tuple::Tuple2(acc, s);
    // The word up to the first '.', copied; the rest after it is shared.
    rts::RefVector word;
    Ref l = s;
    while (!is_nil(l) && head_char(l) != '.') {
      word.push_back(Types::op_colon_field<0>(l));
      l = rts::eval(Types::op_colon_field<1>(l));
    }
    if (is_nil(l)) return Tuple::Tuple2(acc, s);
    Ref w = Types::Nil;
    for (size_t i = word.size(); i-- > 0;) w = Types::op_colon(word[i], w);
    acc = Types::op_colon(w, acc);
    str = Types::op_colon_field<1>(l);
  }
}

constinit const Ref dataConNames_closure = RTS_FUN(dataConNames);
constinit const Ref parseModOcc_closure = RTS_FUN(parseModOcc);

}  // namespace Kiv::Exts::Heap::Utils
