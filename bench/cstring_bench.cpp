// Decoding and walking a 1 MiB string literal, beside building and walking the same list with
// malloc.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "Kiv/CString.hpp"

namespace {

using rts::Addr;
using rts::Ref;

// Both literals are exactly this many bytes and contain no zero byte, so decoding stops at the NUL
// that c_str adds.
constexpr size_t kLiteralBytes = 1 << 20;

// Printable ASCII, and the same number of characters as two-byte UTF-8 sequences (U+0100..U+017F).
const std::string& ascii_literal() {
  static const std::string s = [] {
    std::string t(kLiteralBytes, ' ');
    // Cycles through the 95 printable characters from space (0x20) to '~' (0x7E).
    for (size_t i = 0; i < t.size(); i++) t[i] = char(' ' + i % 95);
    return t;
  }();
  return s;
}
const std::string& utf8_literal() {
  static const std::string s = [] {
    std::string t;
    for (size_t i = 0; i < kLiteralBytes / 2; i++) {
      // Code points 0x100 to 0x17F, each encoded in two bytes. For c = 0x100, 0x100 >> 6 = 4 gives
      // the byte 0xC4, and 0x100 & 0x3F = 0 gives 0x80. Half as many characters as bytes fill the
      // 1 MiB.
      unsigned c = 0x100 + i % 0x80;
      t.push_back(char(0xC0 | (c >> 6)));
      t.push_back(char(0x80 | (c & 0x3F)));
    }
    return t;
  }();
  return s;
}

// Walks a character list to its end in a loop; the cells behind the walk become garbage at once.
uint64_t walk(Ref list) {
  uint64_t sum = 0;
  // Each cell is evaluated before its tag is read, and the loop stops at the first cell whose tag
  // is not the cons constructor.
  for (list = rts::eval(list); list.tag() == Kiv::Types::op_colon_con;
       list = rts::eval(Kiv::Types::op_colon_field<1>(list)))
    sum += Kiv::Types::unbox_char(Kiv::Types::op_colon_field<0>(list));
  return sum;
}

// The reference: the same list as malloc'd nodes of char32_t, built, walked and freed.
struct Node {
  char32_t c;
  Node* next;
};

// Appends nodes in order through a pointer to the last link, then sums and frees them one by one.
// decode advances p and returns 0 at the terminating NUL.
template <class Decode>
uint64_t reference_list(const std::string& text, Decode decode) {
  Node* head = nullptr;
  Node** link = &head;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text.c_str());
  for (char32_t c; (c = decode(p)) != 0;) {
    Node* n = static_cast<Node*>(std::malloc(sizeof(Node)));
    n->c = c;
    *link = n;
    link = &n->next;
  }
  *link = nullptr;
  uint64_t sum = 0;
  for (Node* n = head; n != nullptr;) {
    sum += n->c;
    Node* next = n->next;
    std::free(n);
    n = next;
  }
  return sum;
}

char32_t byte_at(const uint8_t*& p) { return *p++; }
// Handles only one-byte and two-byte forms, which is all these literals contain. At the NUL, p
// does not advance, so further calls keep returning 0. For example, 0xC4 0x80 gives (0x04 << 6) |
// 0 = 0x100.
char32_t utf8_at(const uint8_t*& p) {
  uint8_t b0 = p[0];
  if (b0 < 0x80) {
    p += b0 != 0;
    return b0;
  }
  char32_t c = char32_t((b0 & 0x1F) << 6 | (p[1] & 0x3F));
  p += 2;
  return c;
}

void DecodeWalkKiv(benchmark::State& state) {
  // The literal lives in a function-local static, so its address stays valid for every round.
  Addr lit = Addr(ascii_literal().c_str());
  for (auto _ : state) benchmark::DoNotOptimize(walk(Kiv::CString::unpackCString_h(lit)));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLiteralBytes));
}
void DecodeWalkReference(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(reference_list(ascii_literal(), byte_at));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLiteralBytes));
}
void DecodeWalkUtf8Kiv(benchmark::State& state) {
  Addr lit = Addr(utf8_literal().c_str());
  for (auto _ : state) benchmark::DoNotOptimize(walk(Kiv::CString::unpackCStringUtf8_h(lit)));
  // Counts 1,048,576 bytes per round here too, though this literal decodes to half as many
  // characters as the ASCII one.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLiteralBytes));
}
void DecodeWalkUtf8Reference(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(reference_list(utf8_literal(), utf8_at));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLiteralBytes));
}

BENCHMARK(DecodeWalkKiv)->Name("BM_DecodeWalk/kiv")->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeWalkReference)->Name("BM_DecodeWalk/reference")->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeWalkUtf8Kiv)->Name("BM_DecodeWalkUtf8/kiv")->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeWalkUtf8Reference)
    ->Name("BM_DecodeWalkUtf8/reference")
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
