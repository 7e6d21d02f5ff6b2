// hs_atomic_*, hs_cmpxchg*, hs_xchg*, hs_atomicread*, hs_atomicwrite*: atomic operations on one
// cell of 1, 2, 4 or 8 bytes addressed by a raw word.  All sequentially consistent and lock-free:
// add and sub are one locked exchange-and-add, the bitwise ones a compare-and-swap loop, exchange
// and write one exchange with memory, read one plain load (sequentially consistent on x86-64
// because every write goes through an exchange).
#include "cbits/hs_bits.h"

/* The compare-and-swap loop of the bitwise operations: on a failed swap the value found becomes
 * old, and the result is the old value the stored one was computed from. */
/* clang-format off */
#define KIV_ATOMIC_BITWISE(name, T, expr)                                                        \
  uint64_t name(uint64_t x, uint64_t val) {                                                      \
    T* p = (T*)(uintptr_t)x;                                                                     \
    T v = (T)val;                                                                                \
    T old = __atomic_load_n(p, __ATOMIC_RELAXED);                                                \
    while (!__atomic_compare_exchange_n(p, &old, (T)(expr), 0, __ATOMIC_SEQ_CST,                 \
                                        __ATOMIC_RELAXED)) {                                     \
    }                                                                                            \
    return old;                                                                                  \
  }

#define KIV_ATOMIC_DEFINE(w, T)                                                                  \
  uint64_t hs_atomic_add##w(uint64_t x, uint64_t val) {                                          \
    return __atomic_fetch_add((T*)(uintptr_t)x, (T)val, __ATOMIC_SEQ_CST);                       \
  }                                                                                              \
  uint64_t hs_atomic_sub##w(uint64_t x, uint64_t val) {                                          \
    return __atomic_fetch_add((T*)(uintptr_t)x, (T)(0 - (T)val), __ATOMIC_SEQ_CST);              \
  }                                                                                              \
  KIV_ATOMIC_BITWISE(hs_atomic_and##w, T, old & v)                                               \
  KIV_ATOMIC_BITWISE(hs_atomic_nand##w, T, ~(old & v))                                           \
  KIV_ATOMIC_BITWISE(hs_atomic_or##w, T, old | v)                                                \
  KIV_ATOMIC_BITWISE(hs_atomic_xor##w, T, old ^ v)                                               \
  uint64_t hs_cmpxchg##w(uint64_t x, uint64_t old, uint64_t new_) {                              \
    T expected = (T)old;                                                                         \
    __atomic_compare_exchange_n((T*)(uintptr_t)x, &expected, (T)new_, 0, __ATOMIC_SEQ_CST,       \
                                __ATOMIC_SEQ_CST);                                               \
    return expected;                                                                             \
  }                                                                                              \
  uint64_t hs_xchg##w(uint64_t x, uint64_t val) {                                                \
    return __atomic_exchange_n((T*)(uintptr_t)x, (T)val, __ATOMIC_SEQ_CST);                      \
  }                                                                                              \
  uint64_t hs_atomicread##w(uint64_t x) {                                                        \
    return __atomic_load_n((T*)(uintptr_t)x, __ATOMIC_SEQ_CST);                                  \
  }                                                                                              \
  void hs_atomicwrite##w(uint64_t x, uint64_t val) {                                             \
    __atomic_store_n((T*)(uintptr_t)x, (T)val, __ATOMIC_SEQ_CST);                                \
  }

KIV_ATOMIC_DEFINE(8, uint8_t)
KIV_ATOMIC_DEFINE(16, uint16_t)
KIV_ATOMIC_DEFINE(32, uint32_t)
KIV_ATOMIC_DEFINE(64, uint64_t)
/* clang-format on */
