// The heap inspector's two primitive operations of its own, with C calling conventions: the bits
// of any reference as a machine word, and equality of two references up to their pointer tags.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* aToWord#: the reference's bits unchanged (address and tag).  The symbol is "aToWord#". */
uint64_t kiv_aToWord(uint64_t reference) __asm__("\"aToWord#\"");
/* 1 when the two references address the same object once their tags are cleared, else 0. */
int64_t reallyUnsafePtrEqualityUpToTag(uint64_t a, uint64_t b);

#ifdef __cplusplus
}
#endif
