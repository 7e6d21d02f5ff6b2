// Byte arrays.
#include "rts/array.hpp"

#include "rts/gc.hpp"

namespace rts {

namespace {
constinit const StdInfoTable arr_words_table = {{0, 0, ARR_WORDS, 0}, {nullptr}};
}  // namespace

Ref new_byte_array(size_t bytes) {
  // Two words for the info pointer and the byte count come first, then the bytes rounded up to
  // whole words. With 8-byte words, 9 bytes gives 2 + 2 = 4 words, in memory the collector never
  // scans.
  Obj* o = alloc_atomic(2 + (bytes + sizeof(Word) - 1) / sizeof(Word));
  o->words()[1] = bytes;
  o->info.store(&arr_words_table.info, std::memory_order_relaxed);
  return Ref{reinterpret_cast<Word>(o)};
}

}  // namespace rts
