// Text codecs and handle transfers beside plain C: UTF-8 decoding and encoding against iconv and a
// scalar loop; hGetBuf/hPutBuf against a read/write loop; a string written through a handle
// against walking a linked list with fwrite.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Kiv/Internal/IO/Encoding.hpp"
#include "Kiv/Internal/IO/Handle.hpp"
#include "Kiv/Internal/Types.hpp"
#include "Kiv/Types.hpp"
#include "rts/rts.hpp"

namespace {

using rts::Ref;
namespace Enc = Kiv::Internal::IO::Encoding;
namespace IOH = Kiv::Internal::IO::Handle;

// 16 << 20 is 16,777,216 bytes, so each text is exactly 16 MiB before its tail is trimmed.
constexpr size_t kTextBytes = 16u << 20;
// 256 << 20 bytes moved per timed iteration; at kChunk = 64 KiB that is 4096 calls to the handle
// or to read/write.
constexpr size_t kTransferBytes = 256u << 20;
constexpr size_t kChunk = 64u << 10;

// Each flavour is built on its first call and kept in a function-local static; it is never empty
// afterwards, so later calls return the cached string.
const std::string& text(bool mixed) {
  static std::string ascii, mix;
  std::string& t = mixed ? mix : ascii;
  if (t.empty()) {
    // Mixed: Latin text with accents, Greek, CJK and an emoji in every line.
    const char* line = mixed ? "Caf\xC3\xA9 \xCE\xB1\xCE\xB2\xCE\xB3 \xE6\xBC\xA2\xE5\xAD\x97 "
                               "\xF0\x9F\x98\x80 plain ascii words here\n"
                             : "The quick brown fox jumps over the lazy dog 0123456789.\n";
    while (t.size() < kTextBytes) t += line;
    // The repeated line overshoots, so the string is cut to exactly kTextBytes, which may split a
    // multi-byte sequence at the end.
    t.resize(kTextBytes);
    while ((uint8_t(t.back()) & 0xC0) == 0x80 || uint8_t(t.back()) >= 0xC0) t.pop_back();
  }
  return t;
}

// Code points for the encoders come from Enc::utf8_decode with OnFailure::Error, made once per
// flavour and cached like text().
const std::u32string& code_points(bool mixed) {
  static std::u32string a, m;
  std::u32string& c = mixed ? m : a;
  if (c.empty()) {
    const std::string& t = text(mixed);
    // c is passed to Enc::utf8_decode to receive the code points; its size then counts code
    // points, not bytes.
    Enc::utf8_decode(reinterpret_cast<const uint8_t*>(t.data()), t.size(), c,
                     Enc::OnFailure::Error);
  }
  return c;
}

// A plain validating decoder, one byte at a time.
size_t scalar_decode(const uint8_t* p, size_t n, char32_t* out) {
  // i indexes input bytes and o output code points; the caller's buffer needs one char32_t per
  // code point, and a buffer with one slot per input byte is always enough.
  size_t i = 0, o = 0;
  while (i < n) {
    uint8_t b = p[i];
    char32_t c;
    size_t len;
    // The lead byte sets the length and its payload bits; 0xC0, 0xC1 and bytes from 0xF5 up fall
    // to the else branch and return size_t(-1).
    if (b < 0x80)
      c = b, len = 1;
    else if (b >= 0xC2 && b < 0xE0)
      c = b & 0x1F, len = 2;
    else if (b >= 0xE0 && b < 0xF0)
      c = b & 0x0F, len = 3;
    else if (b >= 0xF0 && b < 0xF5)
      c = b & 0x07, len = 4;
    else
      return size_t(-1);
    // The length is checked against n before any continuation byte is read, so a sequence cut off
    // by the end of input fails instead of reading past it.
    if (i + len > n) return size_t(-1);
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return size_t(-1);
      // Example: 0xD0 0x90 gives c = 0x10, then 0x10 << 6 | 0x10 = 0x410.
      c = c << 6 | (p[i + k] & 0x3F);
    }
    out[o++] = c;
    i += len;
  }
  return o;
}

// Writes up to 4 bytes per code point and returns the bytes written; the caller sizes the output
// at 4 bytes per code point.
size_t scalar_encode(const char32_t* p, size_t n, uint8_t* o) {
  uint8_t* start = o;
  for (size_t i = 0; i < n; ++i) {
    char32_t c = p[i];
    // Example: 0x410 is below 0x800, so two bytes: 0xC0 | 0x10 = 0xD0, then 0x80 | 0x10 = 0x90.
    if (c < 0x80)
      *o++ = uint8_t(c);
    else if (c < 0x800)
      *o++ = uint8_t(0xC0 | c >> 6), *o++ = uint8_t(0x80 | (c & 0x3F));
    else if (c < 0x10000)
      *o++ = uint8_t(0xE0 | c >> 12), *o++ = uint8_t(0x80 | (c >> 6 & 0x3F)),
      *o++ = uint8_t(0x80 | (c & 0x3F));
    else
      *o++ = uint8_t(0xF0 | c >> 18), *o++ = uint8_t(0x80 | (c >> 12 & 0x3F)),
      *o++ = uint8_t(0x80 | (c >> 6 & 0x3F)), *o++ = uint8_t(0x80 | (c & 0x3F));
  }
  return size_t(o - start);
}

// The descriptor is opened and closed on every call, so the timed iconv figure includes its setup;
// n and cap are both byte counts.
size_t iconv_convert(const char* to, const char* from, const void* in, size_t n, void* out,
                     size_t cap) {
  iconv_t cd = iconv_open(to, from);
  char* ip = const_cast<char*>(static_cast<const char*>(in));
  char* op = static_cast<char*>(out);
  size_t left = n, room = cap;
  iconv(cd, &ip, &left, &op, &room);
  iconv_close(cd);
  // iconv lowers room by each byte it writes, so cap - room is the number of output bytes
  // produced.
  return cap - room;
}

// Every side writes into an output buffer made (and touched) before the timing starts.
void decode_kiv(benchmark::State& state, bool mixed) {
  const std::string& t = text(mixed);
  // One char32_t per input byte bounds the number of code points.
  std::vector<char32_t> out(t.size());
  size_t bad;
  for (auto _ : state)
    benchmark::DoNotOptimize(Enc::utf8_decode_into(reinterpret_cast<const uint8_t*>(t.data()),
                                                   t.size(), out.data(), Enc::OnFailure::Error,
                                                   &bad));
  // Throughput for decoders counts UTF-8 input bytes.
  state.SetBytesProcessed(int64_t(state.iterations() * t.size()));
}
void decode_iconv(benchmark::State& state, bool mixed) {
  const std::string& t = text(mixed);
  std::vector<char32_t> out(t.size());
  for (auto _ : state)
    benchmark::DoNotOptimize(
        iconv_convert("UTF-32LE", "UTF-8", t.data(), t.size(), out.data(), out.size() * 4));
  state.SetBytesProcessed(int64_t(state.iterations() * t.size()));
}
void decode_loop(benchmark::State& state, bool mixed) {
  const std::string& t = text(mixed);
  std::vector<char32_t> out(t.size());
  for (auto _ : state)
    benchmark::DoNotOptimize(
        scalar_decode(reinterpret_cast<const uint8_t*>(t.data()), t.size(), out.data()));
  state.SetBytesProcessed(int64_t(state.iterations() * t.size()));
}

void encode_kiv(benchmark::State& state, bool mixed) {
  const std::u32string& c = code_points(mixed);
  // Four bytes per code point is the longest UTF-8 form.
  std::vector<uint8_t> out(c.size() * 4);
  size_t bad;
  for (auto _ : state)
    benchmark::DoNotOptimize(
        Enc::utf8_encode_into(c.data(), c.size(), out.data(), Enc::OnFailure::Error, &bad));
  // Encoders also report the UTF-8 byte count of the text, so decode and encode figures are in the
  // same unit.
  state.SetBytesProcessed(int64_t(state.iterations() * text(mixed).size()));
}
void encode_iconv(benchmark::State& state, bool mixed) {
  const std::u32string& c = code_points(mixed);
  std::vector<char> out(c.size() * 4);
  for (auto _ : state)
    benchmark::DoNotOptimize(
        iconv_convert("UTF-8", "UTF-32LE", c.data(), c.size() * 4, out.data(), out.size()));
  state.SetBytesProcessed(int64_t(state.iterations() * text(mixed).size()));
}
void encode_loop(benchmark::State& state, bool mixed) {
  const std::u32string& c = code_points(mixed);
  std::vector<uint8_t> out(c.size() * 4);
  for (auto _ : state) benchmark::DoNotOptimize(scalar_encode(c.data(), c.size(), out.data()));
  state.SetBytesProcessed(int64_t(state.iterations() * text(mixed).size()));
}

// Expands to a kiv and a reference benchmark named "/kiv" and "/reference" under one base name,
// both in milliseconds; the same kiv function is therefore registered once per reference it is
// paired with.
#define CODEC_PAIR(name, kiv, ref, mixed)                                              \
  void BM_##name##_kiv(benchmark::State& s) { kiv(s, mixed); }                         \
  void BM_##name##_ref(benchmark::State& s) { ref(s, mixed); }                         \
  BENCHMARK(BM_##name##_kiv)->Name("BM_" #name "/kiv")->Unit(benchmark::kMillisecond); \
  BENCHMARK(BM_##name##_ref)->Name("BM_" #name "/reference")->Unit(benchmark::kMillisecond)

CODEC_PAIR(utf8_decode_ascii_vs_iconv, decode_kiv, decode_iconv, false);
CODEC_PAIR(utf8_decode_ascii_vs_loop, decode_kiv, decode_loop, false);
CODEC_PAIR(utf8_decode_mixed_vs_iconv, decode_kiv, decode_iconv, true);
CODEC_PAIR(utf8_decode_mixed_vs_loop, decode_kiv, decode_loop, true);
CODEC_PAIR(utf8_encode_ascii_vs_iconv, encode_kiv, encode_iconv, false);
CODEC_PAIR(utf8_encode_ascii_vs_loop, encode_kiv, encode_loop, false);
CODEC_PAIR(utf8_encode_mixed_vs_iconv, encode_kiv, encode_iconv, true);
CODEC_PAIR(utf8_encode_mixed_vs_loop, encode_kiv, encode_loop, true);

// ---- Handles: 256 MiB in 64 KiB transfers ------------------------------------------------------

Ref open_fd(const char* path, int flags, Ref mode) {
  // O_CLOEXEC is added to the flags; the two booleans passed are whether mode has ReadMode's bits
  // and its negation.
  return IOH::make_handle(::open(path, flags | O_CLOEXEC), path, mode.bits == IOH::ReadMode.bits,
                          mode.bits != IOH::ReadMode.bits);
}

void BM_get_buf_kiv(benchmark::State& state) {
  std::vector<char> buf(kChunk);
  Ref h = open_fd("/dev/zero", O_RDONLY, IOH::ReadMode);
  // The buffer's address is wrapped as a Ptr, so buf must stay alive until the loop ends.
  Ref p = Kiv::Internal::Types::Ptr(reinterpret_cast<rts::Addr>(buf.data()));
  Ref n = Kiv::Types::I_h(int64_t(kChunk));
  for (auto _ : state)
    for (size_t done = 0; done < kTransferBytes; done += kChunk)
      IOH::hGetBuf(h, p, n, rts::World{});
  // The handle is closed once, after all iterations.
  IOH::hClose(h, rts::World{});
}
void BM_get_buf_ref(benchmark::State& state) {
  std::vector<char> buf(kChunk);
  int fd = ::open("/dev/zero", O_RDONLY);
  for (auto _ : state)
    for (size_t done = 0; done < kTransferBytes; done += kChunk)
      benchmark::DoNotOptimize(::read(fd, buf.data(), kChunk));
  ::close(fd);
}
BENCHMARK(BM_get_buf_kiv)->Name("BM_get_buf_256MiB/kiv")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_get_buf_ref)->Name("BM_get_buf_256MiB/reference")->Unit(benchmark::kMillisecond);

void BM_put_buf_kiv(benchmark::State& state) {
  std::vector<char> buf(kChunk, 'x');
  Ref h = open_fd("/dev/null", O_WRONLY, IOH::WriteMode);
  Ref p = Kiv::Internal::Types::Ptr(reinterpret_cast<rts::Addr>(buf.data()));
  Ref n = Kiv::Types::I_h(int64_t(kChunk));
  for (auto _ : state)
    for (size_t done = 0; done < kTransferBytes; done += kChunk)
      IOH::hPutBuf(h, p, n, rts::World{});
  IOH::hClose(h, rts::World{});
}
void BM_put_buf_ref(benchmark::State& state) {
  std::vector<char> buf(kChunk, 'x');
  int fd = ::open("/dev/null", O_WRONLY);
  for (auto _ : state)
    for (size_t done = 0; done < kTransferBytes; done += kChunk)
      benchmark::DoNotOptimize(::write(fd, buf.data(), kChunk));
  ::close(fd);
}
BENCHMARK(BM_put_buf_kiv)->Name("BM_put_buf_256MiB/kiv")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_put_buf_ref)->Name("BM_put_buf_256MiB/reference")->Unit(benchmark::kMillisecond);

// ---- A 4 MiB string through a handle -----------------------------------------------------------

constexpr size_t kStringChars = 4u << 20;

// The list is consed from the last index down, so its head holds 'a' (i = 0) and letters cycle
// through the alphabet; it is built outside the timed loop.
void BM_put_string_kiv(benchmark::State& state) {
  Ref s = Kiv::Types::Nil;
  for (size_t i = kStringChars; i-- > 0;)
    s = Kiv::Types::op_colon(Kiv::Types::C_h('a' + i % 26), s);
  Ref h = open_fd("/dev/null", O_WRONLY, IOH::WriteMode);
  // Each iteration writes the whole 4 Mi-character list through the same handle.
  for (auto _ : state) IOH::hPutStr(h, s, rts::World{});
  IOH::hClose(h, rts::World{});
}
// The same chain of characters as plain C++ nodes, each pointing at the next.
struct CharNode {
  char32_t c;
  CharNode* next;
};
void BM_put_string_ref(benchmark::State& state) {
  // The nodes sit in one contiguous vector; the last one's next is null.
  std::vector<CharNode> nodes(kStringChars);
  for (size_t i = 0; i < kStringChars; ++i)
    nodes[i] = {char32_t('a' + i % 26), i + 1 < kStringChars ? &nodes[i + 1] : nullptr};
  FILE* f = std::fopen("/dev/null", "w");
  char buf[4096];
  for (auto _ : state) {
    size_t n = 0;
    for (CharNode* p = &nodes[0]; p; p = p->next) {
      // Every character is a letter, so each call writes one byte at buf + n.
      n += scalar_encode(&p->c, 1, reinterpret_cast<uint8_t*>(buf + n));
      // Flushes once n passes 4092; since n is at most 4092 before a call and a call writes at
      // most 4 bytes, buf never overflows.
      if (n > sizeof buf - 4) std::fwrite(buf, 1, n, f), n = 0;
    }
    // Writes whatever is left after the last node, possibly zero bytes.
    std::fwrite(buf, 1, n, f);
  }
  std::fclose(f);
}
BENCHMARK(BM_put_string_kiv)->Name("BM_put_string_4MiB/kiv")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_put_string_ref)->Name("BM_put_string_4MiB/reference")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
