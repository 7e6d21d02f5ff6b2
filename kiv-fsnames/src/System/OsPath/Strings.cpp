// Module System.OsPath.Strings.
#include "System/OsPath/Strings.hpp"

#include <cstdio>
#include <string>

#include "Control/Monad/Catch.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/IO/Encoding.hpp"
#include "Kiv/Internal/Record.hpp"
#include "Kiv/Internal/ShortByteString.hpp"
#include "Kiv/Internal/Show.hpp"
#include "Kiv/Internal/Stack.hpp"
#include "Kiv/Types.hpp"
#include "kiv/values.hpp"

namespace System::OsPath::Strings {

using rts::Ref;
namespace Enc = ::Kiv::Internal::IO::Encoding;
namespace SBS = ::Kiv::Internal::ShortByteString;
namespace KB = ::Kiv::Internal::Base;
namespace KT = ::Kiv::Types;

// ---- The failure --------------------------------------------------------------------------------

Ref showEncodingException(Ref e) {
  // Evaluated first so the EncodingError constructor's fields can be read.
  e = rts::eval(e);
  std::u32string text = Enc::string_code_points(EncodingError_field<0>(e));
  Ref offset = rts::eval(EncodingError_field<1>(e));
  // The offset is a Maybe: Nothing leaves the description alone, Just 2 appends " at offset 2".
  if (offset.tag() == KB::Just_con) {
    int64_t i = KT::unbox_int(KB::Just_field<0>(offset));
    for (char c : " at offset " + std::to_string(i)) text.push_back(char32_t(c));
  }
  return Enc::make_string(text);
}
constinit const Ref showEncodingException_closure = RTS_FUN(showEncodingException);

KIV_SHOW_RECORD(Show_EncodingException, showEncodingException);
KIV_EXCEPTION_RECORD(Exception_EncodingException, S_tcEncodingException, Show_EncodingException);

// Reports the byte length in the error text; errorWithoutStackTrace does not return, which
// __builtin_unreachable marks for the compiler.
void assert_even(Ref s) {
  size_t n = SBS::bytes_of(s).size();
  ::Kiv::Internal::Exception::errorWithoutStackTrace(
      kiv::make_string("odd byte length of a 16-bit string: " + std::to_string(n)));
  __builtin_unreachable();
}

namespace {

// Uppercase hex zero-padded to digits places: hex(0xD800, 4) gives "D800", hex(0x5, 2) gives "05".
std::string hex(uint32_t v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", digits, v);
  return buf;
}

// Every conversion failure built here carries Just its offset, never Nothing.
Ref failure(const std::string& text, size_t offset) {
  return EncodingError(kiv::make_string(text), KB::Just(KT::box_int(int64_t(offset))));
}

/// The units of s in enc, or false with the failure in `out`.
bool encode_units(Ref enc, Ref s, Ref& out) {
  // bad is the index in cps of the first code point the codec refuses, so the offset counts
  // characters of the input, not output bytes.
  std::u32string cps = Enc::string_code_points(s);
  std::string bytes;
  // The failure mode comes from enc, so a mode that replaces or escapes never yields bad and the
  // string always encodes.
  size_t bad = Enc::encode(Enc::codec_of(enc), cps.data(), cps.size(), bytes, Enc::mode_of(enc));
  if (bad != Enc::kOk) {
    out = failure("cannot encode character U+" + hex(uint32_t(cps[bad]), 4) + " with " +
                      Enc::encoding_name(enc),
                  bad);
    return false;
  }
  out = SBS::from_bytes(bytes);
  return true;
}

/// The characters of the units of p in enc, or false with the failure in `out`.
bool decode_units(Ref enc, Ref p, Ref& out) {
  std::string_view b = SBS::bytes_of(p);
  std::u32string cps;
  // Here bad indexes the input bytes, so the message names the first undecodable byte and its
  // position.
  size_t bad = Enc::decode(Enc::codec_of(enc), reinterpret_cast<const uint8_t*>(b.data()), b.size(),
                           cps, Enc::mode_of(enc));
  if (bad != Enc::kOk) {
    out = failure(
        "cannot decode byte 0x" + hex(uint8_t(b[bad]), 2) + " with " + Enc::encoding_name(enc),
        bad);
    return false;
  }
  out = Enc::make_string(cps);
  return true;
}

// Right carries the converted value; Left carries the EncodingError built by failure.
Ref either(bool ok, Ref v) { return ok ? KB::Right(v) : KB::Left(v); }

/// The value in the computation type of the MonadThrow record m: its return, or its throwM of
/// the failure.
Ref in_monad(Ref m, bool ok, Ref v) {
  namespace Catch = ::Control::Monad::Catch;
  // Success uses return of the Monad record reached through MonadThrow's superclass; failure hands
  // the EncodingError to throwM with an empty call stack and the Exception record.
  if (ok) return rts::apply(KB::return_(Catch::S_p1MonadThrow(m)), v);
  return rts::apply(Catch::throwM(m), ::Kiv::Internal::Stack::emptyCallStack,
                    Exception_EncodingException, v);
}

// Lets each Utf function pick its codec and direction while sharing the route into the monad.
Ref with_utf(Ref m, Ref enc, Ref x, bool (*convert)(Ref, Ref, Ref&)) {
  Ref v;
  bool ok = convert(enc, x, v);
  return in_monad(m, ok, v);
}

}  // namespace

// ---- PosixString --------------------------------------------------------------------------------

Ref posixEncodeWith(Ref enc, Ref s) {
  Ref v;
  bool ok = encode_units(enc, s, v);
  return either(ok, v);
}

Ref posixDecodeWith(Ref enc, Ref p) {
  Ref v;
  bool ok = decode_units(enc, p, v);
  return either(ok, v);
}

// The name "encodeFS" is passed so a refusal names the operation that raised it.
Ref posixEncodeFS(Ref s, rts::World) { return SBS::from_bytes(Enc::encode_fs(s, "encodeFS")); }
Ref posixDecodeFS(Ref p, rts::World) { return Enc::decode_fs(SBS::bytes_of(p)); }
Ref posixEncodeUtf(Ref m, Ref s) { return with_utf(m, Enc::utf8, s, encode_units); }
Ref posixDecodeUtf(Ref m, Ref p) { return with_utf(m, Enc::utf8, p, decode_units); }

// Each RTS_FUN wraps a function as a function value fixed at compile time, which the module
// exports.
constinit const Ref posixEncodeWith_closure = RTS_FUN(posixEncodeWith);
constinit const Ref posixDecodeWith_closure = RTS_FUN(posixDecodeWith);
constinit const Ref posixEncodeFS_closure = RTS_FUN(posixEncodeFS);
constinit const Ref posixDecodeFS_closure = RTS_FUN(posixDecodeFS);
constinit const Ref posixEncodeUtf_closure = RTS_FUN(posixEncodeUtf);
constinit const Ref posixDecodeUtf_closure = RTS_FUN(posixDecodeUtf);

// ---- WindowsString ------------------------------------------------------------------------------

Ref windowsEncodeWith(Ref enc, Ref s) { return posixEncodeWith(enc, s); }
Ref windowsDecodeWith(Ref enc, Ref w) { return posixDecodeWith(enc, w); }

// Strict UTF-16LE with OnFailure::Error: any refused code point raises through
// throw_encoding_error instead of returning Left.
Ref windowsEncodeFS(Ref s, rts::World) {
  std::u32string cps = Enc::string_code_points(s);
  std::string bytes;
  if (Enc::utf16le_encode(cps.data(), cps.size(), bytes, Enc::OnFailure::Error) != Enc::kOk)
    Enc::throw_encoding_error("encodeFS");
  return SBS::from_bytes(bytes);
}

// Decoding is strict too, so an odd length or an unpaired surrogate raises through
// throw_decoding_error.
Ref windowsDecodeFS(Ref w, rts::World) {
  std::string_view b = SBS::bytes_of(w);
  std::u32string cps;
  if (Enc::utf16le_decode(reinterpret_cast<const uint8_t*>(b.data()), b.size(), cps,
                          Enc::OnFailure::Error) != Enc::kOk)
    Enc::throw_decoding_error("decodeFS");
  return Enc::make_string(cps);
}

Ref windowsEncodeUtf(Ref m, Ref s) { return with_utf(m, Enc::utf16le, s, encode_units); }
Ref windowsDecodeUtf(Ref m, Ref w) { return with_utf(m, Enc::utf16le, w, decode_units); }

Ref windowsFromBytes(Ref m, Ref bytes) {
  size_t n = SBS::bytes_of(bytes).size();
  // The offset is the index of the unpaired last byte: 5 bytes give offset 4; an even length is
  // passed through unchanged.
  if (n % 2 != 0) return in_monad(m, false, failure("odd byte length of a 16-bit string", n - 1));
  return in_monad(m, true, bytes);
}

constinit const Ref windowsEncodeWith_closure = RTS_FUN(windowsEncodeWith);
constinit const Ref windowsDecodeWith_closure = RTS_FUN(windowsDecodeWith);
constinit const Ref windowsEncodeFS_closure = RTS_FUN(windowsEncodeFS);
constinit const Ref windowsDecodeFS_closure = RTS_FUN(windowsDecodeFS);
constinit const Ref windowsEncodeUtf_closure = RTS_FUN(windowsEncodeUtf);
constinit const Ref windowsDecodeUtf_closure = RTS_FUN(windowsDecodeUtf);
constinit const Ref windowsFromBytes_closure = RTS_FUN(windowsFromBytes);

// ---- OsString -----------------------------------------------------------------------------------

Ref encodeWith(Ref posix_enc, Ref, Ref s) { return posixEncodeWith(posix_enc, s); }
Ref decodeWith(Ref posix_enc, Ref, Ref p) { return posixDecodeWith(posix_enc, p); }
Ref encodeUtf(Ref m, Ref s) { return posixEncodeUtf(m, s); }
Ref decodeUtf(Ref m, Ref p) { return posixDecodeUtf(m, p); }
Ref encodeFS(Ref s, rts::World w) { return posixEncodeFS(s, w); }
Ref decodeFS(Ref p, rts::World w) { return posixDecodeFS(p, w); }
// Always succeeds: any byte length is a valid PosixString.
Ref fromBytes(Ref m, Ref bytes) { return in_monad(m, true, bytes); }
// pack and unpack convert between the short byte string and its list of Word8 units, with no
// encoding.
Ref pack(Ref units) { return SBS::pack(units); }
Ref unpack(Ref p) { return SBS::unpack(p); }

constinit const Ref encodeWith_closure = RTS_FUN(encodeWith);
constinit const Ref decodeWith_closure = RTS_FUN(decodeWith);
constinit const Ref encodeUtf_closure = RTS_FUN(encodeUtf);
constinit const Ref decodeUtf_closure = RTS_FUN(decodeUtf);
constinit const Ref encodeFS_closure = RTS_FUN(encodeFS);
constinit const Ref decodeFS_closure = RTS_FUN(decodeFS);
constinit const Ref fromBytes_closure = RTS_FUN(fromBytes);
constinit const Ref pack_closure = RTS_FUN(pack);
constinit const Ref unpack_closure = RTS_FUN(unpack);

}  // namespace System::OsPath::Strings
