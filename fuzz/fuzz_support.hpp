// What the fuzz targets share: running a step that may raise a language exception, stopping at a
// broken invariant, and texts of code points from the input's bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Kiv/Internal/IO/Encoding.hpp"
#include "kiv/kiv.hpp"
#include "rts/rts.hpp"

namespace fuzz {

using rts::Ref;

/// A broken invariant: says which and stops, so libFuzzer keeps the input as a crash.
[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::fwrite(detail.data(), 1, detail.size(), stderr);
  std::fputc('\n', stderr);
  std::abort();
}
inline void check(bool ok, const char* what, std::string_view detail = {}) {
  if (!ok) fail(what, detail);
}

/// Runs `step`; true when it returned, false when it raised a language exception (an error the
/// library gives on bad input, the stack-overflow exception included).  Anything else (a C++
/// exception of another type, a signal, a sanitizer report) ends the run as a crash.
template <class F>
bool returns(F&& step, std::string* message = nullptr) {
  try {
    step();
    return true;
  } catch (const rts::LangException& e) {
    if (message != nullptr) *message = e.what();
    return false;
  }
}

/// The input's bytes as code points, one per byte (0..255).
inline std::u32string latin1(std::string_view bytes) {
  std::u32string out;
  for (unsigned char b : bytes) out.push_back(b);
  return out;
}

/// The input's bytes as code points: UTF-8 where it is well formed, each other byte b as the lone
/// surrogate U+DC00 + b (the file-system encoding's round trip), so any code point can be reached
/// and any bytes give a text.
inline std::u32string code_points(std::string_view bytes) {
  namespace Enc = Kiv::Internal::IO::Encoding;
  std::u32string out;
  Enc::utf8_decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out,
                   Enc::OnFailure::RoundTrip);
  return out;
}

/// UTF-8 of code points for messages, a surrogate as '?'.
inline std::string printable(std::u32string_view s) {
  namespace Enc = Kiv::Internal::IO::Encoding;
  std::string out;
  Enc::utf8_encode(s.data(), s.size(), out, Enc::OnFailure::Transliterate);
  return out;
}

}  // namespace fuzz
