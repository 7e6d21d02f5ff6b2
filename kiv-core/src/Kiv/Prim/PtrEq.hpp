// Module Kiv.Prim.PtrEq: pointer-identity tests on references.
#pragma once

#include <cstdint>

#include "rts/rts.hpp"

namespace Kiv::Prim::PtrEq {

/*
 * Fourteen tests that differ only in the kind of object their two arguments refer to.  Each
 * compares the two words as they were passed, tag bits included, and evaluates or follows neither,
 * so a thunk and its value differ, and so do a tagged and an untagged reference to one object.  The
 * result is a raw Int# in a whole word, 1 or 0.
 *
 *   sameByteArray_h(a, a) == 1
 *
 * KIV_PTR_EQ_MEMBERS(X) applies X to every member's C++ name.
 */
#define KIV_PTR_EQ_MEMBERS(X)                                                     \
  X(reallyUnsafePtrEquality) /* lazy values of one type, evaluated or not */      \
  X(unsafePtrEquality_h)     /* any boxed objects, of possibly different types */ \
  X(sameArray_h)             /* Array# */                                         \
  X(sameMutableArray_h)      /* MutableArray# */                                  \
  X(sameSmallArray_h)        /* SmallArray# */                                    \
  X(sameSmallMutableArray_h) /* SmallMutableArray# */                             \
  X(sameByteArray_h)         /* ByteArray# */                                     \
  X(sameMutableByteArray_h)  /* MutableByteArray# */                              \
  X(sameMutVar_h)            /* MutVar# */                                        \
  X(sameTVar_h)              /* TVar# */                                          \
  X(sameMVar_h)              /* MVar# */                                          \
  X(sameIOPort_h)            /* IOPort# */                                        \
  X(samePromptTag_h)         /* PromptTag# */                                     \
  X(eqStableName_h)          /* StableName# */

#define KIV_PTR_EQ_DECLARE(name)                                                    \
  inline int64_t name(rts::Ref a, rts::Ref b) { return int64_t(a.bits == b.bits); } \
  extern const rts::Ref name##_closure;
KIV_PTR_EQ_MEMBERS(KIV_PTR_EQ_DECLARE)
#undef KIV_PTR_EQ_DECLARE

}  // namespace Kiv::Prim::PtrEq
