// The heap inspector's primitive operations of its own (HeapPrim.h).
#include "cbits/HeapPrim.h"

uint64_t kiv_aToWord(uint64_t reference) { return reference; }

int64_t reallyUnsafePtrEqualityUpToTag(uint64_t a, uint64_t b) {
  return (a & ~(uint64_t)7) == (b & ~(uint64_t)7);
}
