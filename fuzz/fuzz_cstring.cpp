// The string-literal decoders over any bytes ending in 0: every lazy form, one byte or one UTF-8
// sequence per character, alone, in front of a tail and as a right fold, read to the end; the
// counted form over the same bytes.  The bytes sit in a buffer of exactly their size, so a read
// past the terminator is an out-of-bounds read the sanitizer reports.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "Kiv/CString.hpp"
#include "Kiv/Types.hpp"
#include "fuzz_support.hpp"

namespace {

using fuzz::check;
using rts::Ref;
namespace CString = Kiv::CString;
namespace KT = Kiv::Types;
namespace Enc = Kiv::Internal::IO::Encoding;

// The characters of a list as raw words (the decoders do not validate, so a word may lie past
// U+10FFFF), and the object the list ends in.
struct Walked {
  std::u32string chars;
  Ref end{0};
};
Walked walk(Ref list) {
  Walked w;
  Ref r = rts::eval(list);
  while (rts::con_number(r) == KT::op_colon_con) {
    w.chars.push_back(KT::unbox_char(KT::op_colon_field<0>(r)));
    r = rts::eval(KT::op_colon_field<1>(r));
  }
  w.end = r;
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The literal: the input with a 0 after it, alone in its buffer.
  auto buffer = std::make_unique<uint8_t[]>(size + 1);
  if (size > 0) std::memcpy(buffer.get(), data, size);
  buffer[size] = 0;
  const uint8_t* lit = buffer.get();
  size_t len = std::strlen(reinterpret_cast<const char*>(lit));
  std::u32string bytewise(lit, lit + len);

  check(CString::cstringLength_h(lit) == int64_t(len), "cstringLength# is the count before the 0");
  Walked one = walk(CString::unpackCString_h(lit));
  check(one.chars == bytewise, "unpackCString# gives one character per byte");
  check(one.end == KT::Nil, "unpackCString# ends in the shared []");

  Ref tail = rts::eval(kiv::make_string("~"));
  Walked appended = walk(CString::unpackAppendCString_h(lit, tail));
  check(appended.chars == bytewise + U"~", "unpackAppendCString# puts the text before the tail");
  Walked folded = walk(CString::unpackFoldrCString_h(lit, KT::op_colon_closure, tail));
  check(folded.chars == appended.chars, "unpackFoldrCString# with (:) is the appending form");

  // The whole input, 0 bytes and all, counted.
  Walked counted = walk(CString::unpackNBytes_h(lit, int64_t(size)));
  check(counted.chars == std::u32string(lit, lit + size), "unpackNBytes# takes every byte");

  Walked utf8 = walk(CString::unpackCStringUtf8_h(lit));
  check(utf8.chars.size() <= len, "unpackCStringUtf8# makes at most one character per byte");
  // Well-formed UTF-8 decodes as any decoder would.
  std::u32string strict;
  if (Enc::utf8_decode(lit, len, strict, Enc::OnFailure::Error) == Enc::kOk) {
    check(utf8.chars == strict, "unpackCStringUtf8# decodes well-formed UTF-8",
          fuzz::printable(strict));
  }
  Walked utf8_appended = walk(CString::unpackAppendCStringUtf8_h(lit, tail));
  check(utf8_appended.chars == utf8.chars + U"~" && utf8_appended.end == KT::Nil,
        "unpackAppendCStringUtf8# puts the text before the tail");
  Walked utf8_folded = walk(CString::unpackFoldrCStringUtf8_h(lit, KT::op_colon_closure, tail));
  check(utf8_folded.chars == utf8_appended.chars,
        "unpackFoldrCStringUtf8# with (:) is the appending form");
  return 0;
}
