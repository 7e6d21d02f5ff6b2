// The UTF-8 and UTF-16LE codecs on any bytes and any code points, in each failure mode: decoding
// then encoding gives the bytes back where the mode promises it (always for the file-system
// encoding), the forms writing into fixed buffers agree with the appending forms and stay inside
// their buffers, and every failure is reported at an offset inside the input.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "Kiv/Internal/IO/Encoding.hpp"
#include "Kiv/Internal/ShortByteString.hpp"
#include "fuzz_support.hpp"

namespace {

using fuzz::check;
namespace Enc = Kiv::Internal::IO::Encoding;

const Enc::OnFailure kModes[] = {Enc::OnFailure::Error, Enc::OnFailure::Transliterate,
                                 Enc::OnFailure::RoundTrip};
const Enc::Codec kCodecs[] = {Enc::Codec::Utf8, Enc::Codec::Utf16le};

bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

void decode_then_encode(const uint8_t* p, size_t n) {
  for (Enc::Codec codec : kCodecs)
    for (Enc::OnFailure mode : kModes) {
      std::u32string chars;
      size_t bad = Enc::decode(codec, p, n, chars, mode);
      check(bad == Enc::kOk || (mode == Enc::OnFailure::Error && bad < n),
            "a decoding failure is reported at a byte of the input, and only when raising");
      if (bad != Enc::kOk) continue;
      std::string back;
      size_t bad_back = Enc::encode(codec, chars.data(), chars.size(), back, mode);
      // What decodes without a replacement encodes back to the same bytes; UTF-8's round trip
      // does it for every input.  (UTF-16LE's replaces a bad unit: its bytes need not lie in
      // U+DC80..U+DCFF, the only surrogates that encode back into bytes.)
      bool replaced = mode != Enc::OnFailure::Error &&
                      !(mode == Enc::OnFailure::RoundTrip && codec == Enc::Codec::Utf8) &&
                      chars.find(U'\uFFFD') != std::u32string::npos;
      if (!replaced) {
        check(bad_back == Enc::kOk, "decoded text encodes again");
        check(back == std::string(reinterpret_cast<const char*>(p), n),
              "decoding then encoding gives the bytes back");
      }
    }

  // The same into buffers of exactly the size promised.
  for (Enc::OnFailure mode : kModes) {
    auto out = std::make_unique<char32_t[]>(n + 1);
    size_t bad = 0;
    size_t count = Enc::utf8_decode_into(p, n, out.get(), mode, &bad);
    std::u32string chars;
    size_t expected_bad = Enc::utf8_decode(p, n, chars, mode);
    check(bad == expected_bad, "utf8_decode_into reports the failure utf8_decode does");
    if (bad == Enc::kOk)
      check(std::u32string(out.get(), count) == chars, "utf8_decode_into decodes as utf8_decode");
  }

  // The file-system encoding keeps any bytes, through a character list.
  std::string_view bytes(reinterpret_cast<const char*>(p), n);
  check(Enc::encode_fs(Enc::decode_fs(bytes), "fuzz") == bytes,
        "encodeFS . decodeFS is the identity");
}

// Characters from the input, 3 bytes each (any code point up to U+10FFFF, surrogates included).
void encode_then_decode(const uint8_t* p, size_t n) {
  std::u32string chars;
  for (size_t i = 0; i + 3 <= n; i += 3)
    chars.push_back(char32_t(p[i] | p[i + 1] << 8 | p[i + 2] << 16) % 0x110000);
  for (Enc::Codec codec : kCodecs)
    for (Enc::OnFailure mode : kModes) {
      std::string bytes;
      size_t bad = Enc::encode(codec, chars.data(), chars.size(), bytes, mode);
      check(bad == Enc::kOk || (mode != Enc::OnFailure::Transliterate && bad < chars.size()),
            "an encoding failure is reported at a character of the input");
      bool plain = true;  // no surrogate: nothing for the mode to do
      for (char32_t c : chars) plain = plain && !is_surrogate(c);
      if (!plain) {
        if (mode == Enc::OnFailure::Error)
          check(bad != Enc::kOk, "a bad character fails to encode");
        continue;
      }
      check(bad == Enc::kOk, "scalar values encode");
      std::u32string back;
      check(Enc::decode(codec, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), back,
                        Enc::OnFailure::Error) == Enc::kOk,
            "what was encoded decodes");
      check(back == chars, "encoding then decoding gives the characters back");
    }
  for (Enc::OnFailure mode : kModes) {
    auto out = std::make_unique<uint8_t[]>(4 * chars.size() + 1);
    size_t bad = 0;
    size_t count = Enc::utf8_encode_into(chars.data(), chars.size(), out.get(), mode, &bad);
    std::string bytes;
    check(bad == Enc::utf8_encode(chars.data(), chars.size(), bytes, mode),
          "utf8_encode_into reports the failure utf8_encode does");
    if (bad == Enc::kOk)
      check(std::string(reinterpret_cast<const char*>(out.get()), count) == bytes,
            "utf8_encode_into encodes as utf8_encode");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input's size, so a read past the end is reported.
  auto copy = std::make_unique<uint8_t[]>(size);
  if (size > 0) std::memcpy(copy.get(), data, size);
  decode_then_encode(copy.get(), size);
  encode_then_decode(copy.get(), size);
  return 0;
}
